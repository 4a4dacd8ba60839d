#include "capture/ExtendPlacement.hpp"

namespace norvale::ExtendPlacement {

ExtendSide side(const Rect& d, const Rect& r) {
    const std::pair<ExtendSide, double> gaps[] = {
        {ExtendSide::left, r.minX() - d.maxX()},
        {ExtendSide::right, d.minX() - r.maxX()},
        {ExtendSide::top, r.minY() - d.maxY()},
        {ExtendSide::bottom, d.minY() - r.maxY()},
    };
    auto best = gaps[0];
    for (const auto& gap : gaps)
        if (gap.second > best.second) best = gap;
    return best.first;
}

}  // namespace norvale::ExtendPlacement
