#pragma once
// The keycodes the XTest sink borrows to type characters the layout has no key for. The layout
// watcher asks here so that the sink's own rebinding is not taken for a change of layout.
#include <cstdint>
#include <mutex>
#include <set>

namespace norvale {

class ScratchKeycodes {
public:
    void assign(std::set<uint32_t> keycodes) {
        std::lock_guard guard(lock_);
        keycodes_ = std::move(keycodes);
    }
    // Whether every keycode of [first, first + count) is a scratch keycode (false for an empty range).
    bool coversRange(uint32_t first, uint32_t count) const {
        std::lock_guard guard(lock_);
        if (count == 0) return false;
        for (uint32_t k = first; k < first + count; ++k)
            if (!keycodes_.count(k)) return false;
        return true;
    }

private:
    mutable std::mutex lock_;
    std::set<uint32_t> keycodes_;
};

}  // namespace norvale
