#include "kit/JPEGInfo.hpp"

#include <algorithm>

namespace norvale::JPEGInfo {

std::optional<std::pair<int, int>> size(ByteView jpeg) {
    const size_t n = std::min<size_t>(jpeg.size(), 65536);
    const uint8_t* d = jpeg.data();
    if (n <= 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
    size_t p = 2;
    for (;;) {
        if (p + 9 >= n) return std::nullopt;   // a frame header needs 10 bytes from p
        if (d[p] != 0xFF) return std::nullopt;
        const uint8_t marker = d[p + 1];
        const uint16_t length = be::read16(d + p + 2);
        // C4 (DHT), C8 (JPG) and CC (DAC) share the high nibble but are not frame headers.
        if ((marker & 0xF0) == 0xC0 && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return std::pair<int, int>{be::read16(d + p + 7), be::read16(d + p + 5)};
        p += 2 + size_t(length);
    }
}

bool isComplete(ByteView jpeg) {
    const size_t n = jpeg.size();
    return n >= 5 && jpeg[0] == 0xFF && jpeg[1] == 0xD8 && jpeg[n - 2] == 0xFF && jpeg[n - 1] == 0xD9;
}

}  // namespace norvale::JPEGInfo
