/*
 * Keeps one set of window IDs per group behind a lock and answers queries with copies. set
 * compares before it stores, then notifies after the lock is released.
 */
#include "capture/CaptureExclusions.hpp"

namespace norvale {

CaptureExclusions& CaptureExclusions::shared() {
    static CaptureExclusions instance;
    return instance;
}

void CaptureExclusions::set(const std::set<uint32_t>& windows, const std::string& group) {
    std::function<void()> callback;
    {
        std::lock_guard guard(lock_);
        auto it = groups_.find(group);
        // An unregistered group counts as empty, so clearing it again is no change and stays
        // quiet.
        bool changed = it == groups_.end() ? !windows.empty() : it->second != windows;
        if (windows.empty())
            groups_.erase(group);
        else
            groups_[group] = windows;
        if (!changed) return;
        // Copied under the lock so the callback can itself call windowIDs or setOnChange without
        // deadlock.
        callback = onChange_;
    }
    if (callback) callback();
}

std::set<uint32_t> CaptureExclusions::windowIDs() const {
    std::lock_guard guard(lock_);
    std::set<uint32_t> all;
    for (const auto& [name, windows] : groups_) all.insert(windows.begin(), windows.end());
    return all;
}

std::set<uint32_t> CaptureExclusions::windowIDs(const std::string& group) const {
    std::lock_guard guard(lock_);
    auto it = groups_.find(group);
    return it == groups_.end() ? std::set<uint32_t>{} : it->second;
}

void CaptureExclusions::setOnChange(std::function<void()> callback) {
    std::lock_guard guard(lock_);
    onChange_ = std::move(callback);
}

}  // namespace norvale
