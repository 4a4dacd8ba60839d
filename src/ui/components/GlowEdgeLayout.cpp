/*
 * Computes the glow as a list of strokes, halo rings first and the edge line last, so that
 * painting in list order puts the line on top.
 */
#include "ui/components/GlowEdgeLayout.hpp"

#include <algorithm>
#include <cmath>

namespace norvale {

double GlowEdgeLayout::ringOpacity(int i, int n, double intensity) {
    return std::pow(1.0 - double(i) / double(n), 2.2) * intensity;
}

int GlowEdgeLayout::ringCount(double width) { return std::max(1, int(std::round(width))); }

std::vector<GlowStroke> GlowEdgeLayout::strokes(double w, double h, double cornerRadius, double width, double line,
                                                double intensity) {
    std::vector<GlowStroke> out;
    const int n = ringCount(width);
    for (int i = 0; i < n; ++i) {
        // The half point centres a one-point stroke: with a line of 3, ring 0 has inset 3.5 and
        // covers 3 to 4, right against the edge line.
        double inset = i + line + 0.5;
        if (w - 2 * inset <= 0 || h - 2 * inset <= 0) break;
        out.push_back({inset, std::max(0.0, cornerRadius - inset), 1.0, ringOpacity(i, n, intensity)});
    }
    out.push_back({line / 2, std::max(0.0, cornerRadius - line / 2), line, 1.0});
    return out;
}

}  // namespace norvale
