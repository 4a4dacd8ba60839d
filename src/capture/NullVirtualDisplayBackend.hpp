#pragma once
// The virtual-display backend of a desktop that cannot add displays (no X display to add them to):
// never available, so the extended-display service turns every request down before it asks for more.
#include "capture/VirtualDisplayBackend.hpp"

namespace norvale {

class NullVirtualDisplayBackend final : public VirtualDisplayBackend {
public:
    bool isAvailable() override { return false; }
    std::unique_ptr<VirtualDisplay> create(const VirtualDisplayDescriptor&) override { return nullptr; }
    DisplayArrangement arrangement() override { return {}; }
    std::optional<uint32_t> mainDisplayID() override { return std::nullopt; }
    MoveOutcome move(const std::map<uint32_t, Point>&) override { return {false, 0}; }
};

}  // namespace norvale
