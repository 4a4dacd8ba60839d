/*
 * Keeps a mutex-guarded set of display ids, one instance of it shared by the process; inserting an
 * id twice or removing an absent one changes nothing.
 */
#include "capture/VirtualDisplayRegistry.hpp"

namespace norvale {

VirtualDisplayRegistry& VirtualDisplayRegistry::shared() {
    static VirtualDisplayRegistry instance;
    return instance;
}

void VirtualDisplayRegistry::insert(uint32_t id) {
    std::lock_guard guard(lock_);
    ids_.insert(id);
}

void VirtualDisplayRegistry::remove(uint32_t id) {
    std::lock_guard guard(lock_);
    ids_.erase(id);
}

bool VirtualDisplayRegistry::contains(uint32_t id) const {
    std::lock_guard guard(lock_);
    return ids_.count(id) != 0;
}

}  // namespace norvale
