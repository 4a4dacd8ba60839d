#pragma once
// The one owner of the extended displays: at most one per device, reused when the same device
// asks again, kept a while after its session ends so that a reconnecting device finds it, removed
// when no longer wanted or when the system ends it. Everything runs on the main queue.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "capture/VirtualDisplayBackend.hpp"
#include "capture/VirtualDisplayProviding.hpp"
#include "capture/VirtualDisplayRegistry.hpp"
#include "kit/MainQueue.hpp"

namespace norvale {

class VirtualDisplays final : public VirtualDisplayProviding, public std::enable_shared_from_this<VirtualDisplays> {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr uint32_t vendorID = 0x3A91;
    static constexpr uint32_t productID = 23829;

    struct Entry {
        std::unique_ptr<VirtualDisplay> display;
        ExtendRequest request;
        ScheduledWorkHandle lingering;
        int64_t generation = 0;
        std::optional<DisplayArrangement> before;
    };

    // `mainQueue` and `registry` must outlive the service.
    static std::shared_ptr<VirtualDisplays> make(std::shared_ptr<VirtualDisplayBackend> backend, MainQueue& mainQueue,
                                                 VirtualDisplayRegistry& registry = VirtualDisplayRegistry::shared(),
                                                 Clock clock = {});

    bool isAvailable() override;
    void acquire(const ExtendRequest& request, std::function<void(ExtendResult)> completion) override;
    void release(const std::string& deviceID, int64_t session, double linger) override;
    void abandon(const ExtendRequest& request) override;
    void removeAll() override;

    // Called on the main queue after each removal.
    std::function<void()> onRemove;

    static VirtualDisplaySettings settings(const ExtendRequest& request);
    // FNV-1a over the lower-cased id; never 0.
    static uint32_t serial(const std::string& deviceID);
    static VirtualDisplayDescriptor descriptor(const ExtendRequest& request);

    // For tests: the entry of a device, if any.
    const Entry* entry(const std::string& deviceID) const;

private:
    VirtualDisplays(std::shared_ptr<VirtualDisplayBackend> backend, MainQueue& mainQueue,
                    VirtualDisplayRegistry& registry, Clock clock);
    void requireMainQueue() const;
    void selectMode(const std::string& key, int64_t generation, std::chrono::steady_clock::time_point started,
                    std::function<void(ExtendResult)> completion);
    void remove(const std::string& key);
    void terminated(uint32_t id);
    void place(uint32_t id, ExtendSide side, Size size, const std::optional<DisplayArrangement>& before);

    std::shared_ptr<VirtualDisplayBackend> backend_;
    MainQueue& mainQueue_;
    VirtualDisplayRegistry& registry_;
    Clock clock_;
    std::optional<bool> available_;
    std::map<std::string, Entry> entries_;
};

}  // namespace norvale
