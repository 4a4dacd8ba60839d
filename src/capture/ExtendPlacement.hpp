#pragma once
// Geometry rules for extended displays.
#include "capture/Geometry.hpp"
#include "kit/ExtendSide.hpp"

namespace norvale::ExtendPlacement {

// The side of `reference` on which `display` lies: the side with the largest gap between the two
// rectangles (gaps are negative where they overlap). Ties keep the earlier of left, right, top,
// bottom.
ExtendSide side(const Rect& display, const Rect& reference);

}  // namespace norvale::ExtendPlacement
