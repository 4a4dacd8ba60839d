#pragma once
// Geometry rules for extended displays: which side of a reference a display lies on, which display
// to place a new one against, where it goes without overlapping any other display, and which
// displays to put back where they were before the new one appeared. Pure functions.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "kit/Geometry.hpp"
#include "kit/ExtendSide.hpp"

namespace norvale {

// Display id → bounds, in the global display space.
using DisplayArrangement = std::map<uint32_t, Rect>;

}  // namespace norvale

namespace norvale::ExtendPlacement {

// The side of `reference` on which `display` lies: the side with the largest gap between the two
// rectangles (gaps are negative where they overlap). Ties keep the earlier of left, right, top,
// bottom.
ExtendSide side(const Rect& display, const Rect& reference);

// The main display when it is another display than `display` and among `all`, else the first of
// `all` that is not `display`.
std::optional<uint32_t> reference(uint32_t display, std::optional<uint32_t> main, const std::vector<uint32_t>& all);

// Where a display of `size` goes on `side` of `main`, centred along that side and pushed outwards
// past every rectangle of `others` it would overlap (at most others.size() + 1 passes).
Point origin(ExtendSide side, Size size, const Rect& main, const std::vector<Rect>& others);

struct Plan {
    Point origin;
    std::map<uint32_t, Point> restore;  // displays to move back to where they were
    bool operator==(const Plan&) const = default;
};

// Places `display` against `reference`, treating every other display that moved since `before`
// as back at its old origin. Absent when `reference` is not among the other displays.
std::optional<Plan> plan(uint32_t display, ExtendSide side, Size size, uint32_t reference,
                         const DisplayArrangement& before, const DisplayArrangement& now);

}  // namespace norvale::ExtendPlacement
