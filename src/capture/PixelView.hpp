#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/PixelBuffers.hpp"

namespace norvale {

// A borrowed view of 32-bit BGRA pixels (B, G, R, A in memory order). The encoders read it in
// place; whoever owns the memory keeps it alive and unchanged for the duration of the call.
struct PixelView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
};

inline PixelView viewOf(const PixelBuffer& buffer) {
    return {buffer.data(), buffer.width(), buffer.height(), buffer.bytesPerRow()};
}

}  // namespace norvale
