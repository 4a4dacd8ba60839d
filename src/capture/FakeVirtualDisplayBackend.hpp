#pragma once
// A virtual-display backend in memory, for tests of the extended-display service without a
// display server: displays appear to the right of the others, offer their requested mode after a
// chosen number of looks, and can be told to refuse settings or to end on their own.
#include <memory>
#include <mutex>
#include <vector>

#include "capture/VirtualDisplayBackend.hpp"

namespace norvale {

class FakeVirtualDisplayBackend final : public VirtualDisplayBackend,
                                        public std::enable_shared_from_this<FakeVirtualDisplayBackend> {
public:
    struct Made {
        VirtualDisplayDescriptor descriptor;
        uint32_t id = 0;
        std::vector<VirtualDisplaySettings> applied;
        bool alive = true;
    };

    bool available = true;
    bool failCreate = false;
    bool refuseSettings = false;
    // Looks at modes() before the requested mode is offered; -1: never.
    int modeDelay = 0;
    int selectResult = 0;
    std::optional<uint32_t> main = 1;
    DisplayArrangement displays{{1, Rect(0, 0, 1512, 982)}};
    std::vector<std::map<uint32_t, Point>> moves;
    std::vector<Made> made;

    bool isAvailable() override { return available; }
    std::unique_ptr<VirtualDisplay> create(const VirtualDisplayDescriptor& descriptor) override;
    DisplayArrangement arrangement() override { return displays; }
    std::optional<uint32_t> mainDisplayID() override { return main; }
    MoveOutcome move(const std::map<uint32_t, Point>& origins) override;

    // Ends a display as the system would, calling its termination handler.
    void terminate(uint32_t id);
    Made* find(uint32_t id);

private:
    class Display;
    uint32_t nextID_ = 100;
};

}  // namespace norvale
