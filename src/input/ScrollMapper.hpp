#pragma once
// Turns a device's scroll deltas and gesture phases into scroll-wheel events with gesture and
// momentum phases, keeping the fractions of a point that were not posted yet.
#include <cstdint>
#include <optional>
#include <vector>

#include "input/SynthEvent.hpp"

namespace norvale {

struct ScrollMapper {
    struct Out {
        int32_t wheel1 = 0;  // vertical
        int32_t wheel2 = 0;  // horizontal
        SynthEvent::ScrollPhaseValue phase = SynthEvent::ScrollPhaseValue::none;
        SynthEvent::MomentumPhaseValue momentum = SynthEvent::MomentumPhaseValue::none;
        bool operator==(const Out&) const = default;
    };

    bool inGesture = false;
    bool inMomentum = false;
    double remainderX = 0;
    double remainderY = 0;

    std::vector<Out> map(double dx, double dy, std::optional<ScrollPhase> phase);
    // Ends momentum scrolling: the event to post, or none when there was no momentum.
    std::optional<Out> endMomentum();

private:
    struct Deltas {
        int32_t wheel1 = 0;
        int32_t wheel2 = 0;
        bool nonZero() const { return wheel1 != 0 || wheel2 != 0; }
    };
    Deltas deltas(double dx, double dy);
};

}  // namespace norvale
