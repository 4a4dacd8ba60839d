/*
 * Tests the raw bytes, since a 16-bit sample is zero exactly when both its bytes are.
 */
#include "capture/AudioPacket.hpp"

#include <algorithm>

namespace norvale {

bool AudioPacket::isSilent() const {
    return std::all_of(samples.begin(), samples.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace norvale
