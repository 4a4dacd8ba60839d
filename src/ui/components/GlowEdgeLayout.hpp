#pragma once
// The strokes that make up the edge glow, as numbers: a solid line along the very edge and, inside
// it, one-point rings whose opacity falls off from the edge inwards. GlowEdge paints them; kept
// apart from Qt so that the formula is checked on its own. Pure functions, any thread.
#include <vector>

namespace norvale {

struct GlowStroke {
    double inset = 0;         // from each side of the canvas to the middle of the stroke
    double cornerRadius = 0;  // of the stroked rounded rectangle
    double lineWidth = 0;
    double opacity = 0;
};

struct GlowEdgeLayout {
    // Opacity of halo ring `i` of `n`: (1 - i/n)^2.2 times `intensity`.
    static double ringOpacity(int i, int n, double intensity);
    // The number of halo rings for a halo `width` deep: rounded half away from zero, at least 1.
    static int ringCount(double width);
    // The strokes of a canvas `w` x `h`, in drawing order: the halo rings from the edge inwards
    // (stopping at the first ring with no area left), then the edge line at full opacity.
    static std::vector<GlowStroke> strokes(double w, double h, double cornerRadius, double width, double line,
                                           double intensity);
};

}  // namespace norvale
