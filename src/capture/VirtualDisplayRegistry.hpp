#pragma once
// The ids of the extended displays this process created and has not removed yet; the display
// list marks them as extended.
#include <cstdint>
#include <mutex>
#include <set>

namespace norvale {

class VirtualDisplayRegistry {
public:
    static VirtualDisplayRegistry& shared();

    VirtualDisplayRegistry() = default;
    VirtualDisplayRegistry(const VirtualDisplayRegistry&) = delete;
    VirtualDisplayRegistry& operator=(const VirtualDisplayRegistry&) = delete;

    void insert(uint32_t id);
    void remove(uint32_t id);
    bool contains(uint32_t id) const;

private:
    mutable std::mutex lock_;
    std::set<uint32_t> ids_;
};

}  // namespace norvale
