#pragma once

#include "kit/Bytes.hpp"

#include <array>
#include <cstdint>

namespace norvale::vaapi {

// The standard baseline tables (ITU T.81 Annex K) that the hardware session hands the driver and
// writes into the stream's header, so that any decoder reads the hardware's scan data.
namespace JPEGTables {

struct Huffman {
    std::array<std::uint8_t, 16> bits;  // number of codes of each length 1...16
    const std::uint8_t* values;
    std::size_t valueCount;
};

extern const std::array<std::uint8_t, 64> zigzag;  // natural index of each zigzag position
const Huffman& dcLuma();
const Huffman& dcChroma();
const Huffman& acLuma();
const Huffman& acChroma();

// Luma and chroma quantisation tables in zigzag order, scaled for a 1...100 quality the way
// libjpeg scales them.
std::array<std::uint8_t, 64> quantLuma(int quality);
std::array<std::uint8_t, 64> quantChroma(int quality);

}  // namespace JPEGTables

// SOI, DQT, SOF0 (three components, 4:2:0), DHT and SOS of a baseline frame; the encoder's scan
// data and EOI follow.
Bytes jpegHeader(int width, int height, int quality);

}  // namespace norvale::vaapi
