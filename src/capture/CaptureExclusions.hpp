#pragma once
// Windows that screen capture must leave out, by owner group ("approval" panels, edge "glow"
// windows). An X11 capture reads the root window's pixels and cannot leave a window out: the
// screen source paints over the "approval" windows itself and leaves the glow in the stream.
// Any thread; the lock guards the groups only.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace norvale {

class CaptureExclusions {
public:
    static CaptureExclusions& shared();

    CaptureExclusions() = default;
    CaptureExclusions(const CaptureExclusions&) = delete;
    CaptureExclusions& operator=(const CaptureExclusions&) = delete;

    // Replaces the group's set; an empty set clears it. Calls onChange on this thread, outside the
    // lock, only when the set differs from the group's previous one.
    void set(const std::set<uint32_t>& windows, const std::string& group);
    // The union of all groups.
    std::set<uint32_t> windowIDs() const;
    // One group's windows; empty when the group is not registered.
    std::set<uint32_t> windowIDs(const std::string& group) const;

    void setOnChange(std::function<void()> callback);

private:
    mutable std::mutex lock_;
    std::map<std::string, std::set<uint32_t>> groups_;
    std::function<void()> onChange_;
};

}  // namespace norvale
