/*
 * Works out where a new display goes and which others must move back. plan() first rebuilds the
 * arrangement as it was before the display appeared, then hands the reference rectangle and all
 * the rebuilt rectangles to origin(). That function centres the display on the chosen side and
 * slides it outwards until it overlaps nothing. No state is kept between calls; y grows downwards,
 * so top means a smaller y.
 */
#include "capture/ExtendPlacement.hpp"

#include <algorithm>
#include <cmath>

namespace norvale::ExtendPlacement {

ExtendSide side(const Rect& d, const Rect& r) {
    // For d spanning x 0 to 100 and r spanning 150 to 300 at the same height, the left gap is 50
    // and the others are negative, so the answer is left.
    const std::pair<ExtendSide, double> gaps[] = {
        {ExtendSide::left, r.minX() - d.maxX()},
        {ExtendSide::right, d.minX() - r.maxX()},
        {ExtendSide::top, r.minY() - d.maxY()},
        {ExtendSide::bottom, d.minY() - r.maxY()},
    };
    auto best = gaps[0];
    // The strict comparison is what lets the earlier side win a tie.
    for (const auto& gap : gaps)
        if (gap.second > best.second) best = gap;
    return best.first;
}

std::optional<uint32_t> reference(uint32_t display, std::optional<uint32_t> main, const std::vector<uint32_t>& all) {
    if (main && *main != display && std::find(all.begin(), all.end(), *main) != all.end()) return main;
    for (uint32_t id : all)
        if (id != display) return id;
    return std::nullopt;
}

namespace {

// Strict comparisons: rectangles that only share an edge do not overlap, so a display may sit
// flush against its reference.
bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

Point origin(ExtendSide side, Size size, const Rect& r, const std::vector<Rect>& others) {
    // An 800 x 600 display right of a 1512 x 982 one at (0, 0) starts at (1512, 191).
    const double w = std::round(size.width), h = std::round(size.height);
    Point p;
    switch (side) {
    case ExtendSide::left: p = {r.minX() - w, std::round(r.midY() - 0.5 * h)}; break;
    case ExtendSide::right: p = {r.maxX(), std::round(r.midY() - 0.5 * h)}; break;
    case ExtendSide::top: p = {std::round(r.midX() - 0.5 * w), r.minY() - h}; break;
    case ExtendSide::bottom: p = {std::round(r.midX() - 0.5 * w), r.maxY()}; break;
    }
    // Every pass with a hit moves strictly outwards past all rectangles hit, so none of them is
    // hit again and the loop needs no more passes than stated. Continuing the example, an 800 wide
    // display already at x = 1512 pushes the new one to 2312.
    for (size_t pass = 0; pass <= others.size(); ++pass) {
        const Rect candidate(p.x, p.y, w, h);
        std::vector<Rect> hit;
        for (const auto& other : others)
            if (overlaps(other, candidate)) hit.push_back(other);
        if (hit.empty()) break;
        auto by = [&](auto key, bool smallest) {
            double v = key(hit.front());
            for (const auto& o : hit) v = smallest ? std::min(v, key(o)) : std::max(v, key(o));
            return v;
        };
        switch (side) {
        case ExtendSide::left: p.x = by([](const Rect& o) { return o.minX(); }, true) - w; break;
        case ExtendSide::right: p.x = by([](const Rect& o) { return o.maxX(); }, false); break;
        case ExtendSide::top: p.y = by([](const Rect& o) { return o.minY(); }, true) - h; break;
        case ExtendSide::bottom: p.y = by([](const Rect& o) { return o.maxY(); }, false); break;
        }
    }
    return p;
}

std::optional<Plan> plan(uint32_t display, ExtendSide side, Size size, uint32_t reference,
                         const DisplayArrangement& before, const DisplayArrangement& now) {
    DisplayArrangement current = now;
    // The display's own present rectangle must not count as an obstacle to itself.
    current.erase(display);
    Plan result;
    // Displays that have gone since are skipped; ones that appeared since keep their present
    // place. Only origins are put back, so a changed size stays as it is now.
    for (const auto& [id, old] : before) {
        if (id == display) continue;
        auto it = current.find(id);
        if (it == current.end()) continue;
        if (it->second.origin.x != old.origin.x || it->second.origin.y != old.origin.y) {
            result.restore[id] = old.origin;
            it->second.origin = old.origin;
        }
    }
    // Looked up after the loop, so the new display is placed against the reference's restored
    // position.
    auto ref = current.find(reference);
    if (ref == current.end()) return std::nullopt;
    std::vector<Rect> others;
    for (const auto& [id, rect] : current) others.push_back(rect);
    result.origin = origin(side, size, ref->second, others);
    return result;
}

}  // namespace norvale::ExtendPlacement
