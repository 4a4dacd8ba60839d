/*
 * Adds deltas to running remainders, posts their whole part and wraps the result in phases. map()
 * leaves at most one of inGesture and inMomentum set: it closes the open state before starting the
 * other, so the ending event goes out first even when a device leaves it out.
 */
#include "input/ScrollMapper.hpp"

#include <algorithm>
#include <cmath>

namespace norvale {
namespace {

using Phase = SynthEvent::ScrollPhaseValue;
using Momentum = SynthEvent::MomentumPhaseValue;

// Truncation goes toward zero, so the rest keeps its sign: 2.7 gives 2 and leaves 0.7, -2.7 gives
// -2 and leaves -0.7.
int32_t takeWhole(double& remainder) {
    double whole = std::trunc(remainder);
    remainder -= whole;
    return static_cast<int32_t>(std::clamp(whole, -100000.0, 100000.0));
}

}  // namespace

ScrollMapper::Deltas ScrollMapper::deltas(double dx, double dy) {
    // A NaN added here would stay in the remainder and spoil later steps, so non-finite input
    // counts as 0.
    remainderX += std::isfinite(dx) ? dx : 0;
    remainderY += std::isfinite(dy) ? dy : 0;
    Deltas d;
    d.wheel2 = takeWhole(remainderX);
    d.wheel1 = takeWhole(remainderY);
    return d;
}

std::optional<ScrollMapper::Out> ScrollMapper::endMomentum() {
    if (!inMomentum) return std::nullopt;
    inMomentum = false;
    remainderX = 0;
    remainderY = 0;
    return Out{0, 0, Phase::none, Momentum::end};
}

std::vector<ScrollMapper::Out> ScrollMapper::map(double dx, double dy, std::optional<ScrollPhase> phase) {
    std::vector<Out> out;
    if (!phase) {
        if (auto end = endMomentum()) out.push_back(*end);
        Deltas d = deltas(dx, dy);
        if (d.nonZero()) out.push_back({d.wheel1, d.wheel2, Phase::none, Momentum::none});
        return out;
    }
    switch (*phase) {
    case ScrollPhase::began: {
        if (auto end = endMomentum()) out.push_back(*end);
        // A second start without an end closes the earlier gesture first.
        if (inGesture) out.push_back({0, 0, Phase::ended, Momentum::none});
        remainderX = 0;
        remainderY = 0;
        inGesture = true;
        Deltas d = deltas(dx, dy);
        out.push_back({d.wheel1, d.wheel2, Phase::began, Momentum::none});
        break;
    }
    case ScrollPhase::changed: {
        if (auto end = endMomentum()) out.push_back(*end);
        if (!inGesture) {
            inGesture = true;
            out.push_back({0, 0, Phase::began, Momentum::none});
        }
        Deltas d = deltas(dx, dy);
        out.push_back({d.wheel1, d.wheel2, Phase::changed, Momentum::none});
        break;
    }
    case ScrollPhase::ended: {
        Deltas d = deltas(dx, dy);
        if (!inGesture) break;
        // The last movement goes out as changed, since the ended event carries zero deltas.
        if (d.nonZero()) out.push_back({d.wheel1, d.wheel2, Phase::changed, Momentum::none});
        out.push_back({0, 0, Phase::ended, Momentum::none});
        inGesture = false;
        break;
    }
    case ScrollPhase::momentum: {
        if (inGesture) {
            out.push_back({0, 0, Phase::ended, Momentum::none});
            inGesture = false;
        }
        Deltas d = deltas(dx, dy);
        // The flag is still false for the first momentum event, which makes it begin; later ones
        // continue.
        out.push_back({d.wheel1, d.wheel2, Phase::none, inMomentum ? Momentum::continuePhase : Momentum::begin});
        inMomentum = true;
        break;
    }
    }
    return out;
}

}  // namespace norvale
