/*
 * Takes the smallest of request, preset cap and host maximum: 0 requested at low quality on a 144
 * host gives min(144, 30, 30) = 30.
 */
#include "capture/FrameSizing.hpp"

#include <algorithm>

namespace norvale::FrameSizing {

int fps(int requested, StreamQuality quality, int hostMax) {
    const int rate = requested <= 0 ? 30 : requested;
    const int cap = quality == StreamQuality::low ? 30 : 60;
    return std::max(1, std::min({hostMax, rate, cap}));
}

}  // namespace norvale::FrameSizing
