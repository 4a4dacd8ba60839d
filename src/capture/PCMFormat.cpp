/*
 * Accepts or refuses a reported stream layout, checking the general properties and the rate first,
 * then the sample type, and copying the numbers last, so a caller never receives a half-filled
 * format.
 */
#include "capture/PCMFormat.hpp"

#include <cmath>

namespace norvale {

std::optional<PCMFormat> PCMFormat::from(const AudioStreamDescription& d) {
    if (!d.linearPCM || d.channelsPerFrame == 0 || d.isBigEndian) return std::nullopt;
    // Checked before rounding: converting a huge or NaN double to an integer is undefined.
    if (!(d.sampleRate >= double(minSampleRate) - 0.5 && d.sampleRate < double(maxSampleRate) + 0.5))
        return std::nullopt;
    PCMFormat format;
    if (d.isFloat) {
        if (d.bitsPerChannel != 32) return std::nullopt;
        format.sample = Sample::float32;
    } else {
        // The signedness flag is consulted for integers only; a float stream may leave it unset.
        if (!d.isSignedInteger) return std::nullopt;
        if (d.bitsPerChannel == 16)
            format.sample = Sample::int16;
        else if (d.bitsPerChannel == 32)
            format.sample = Sample::int32;
        else
            return std::nullopt;
    }
    // The range check above allows half a hertz either way, so rounding stays inside the limits:
    // 7999.5 becomes 8000 and 192000.4 becomes 192000.
    format.sampleRate = int64_t(std::round(d.sampleRate));
    format.channels = d.channelsPerFrame;
    format.interleaved = !d.isNonInterleaved;
    return format;
}

}  // namespace norvale
