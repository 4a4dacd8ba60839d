/*
 * Defines the owning and the borrowed byte string, the conversions between them and text, and
 * integers stored most significant byte first. The put functions grow a buffer, while the write
 * and read functions work on a raw pointer whose room the caller guarantees.
 */
#pragma once
// Byte strings and big-endian integer access, used by every codec of the protocol.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string toString(ByteView b) { return std::string(b.begin(), b.end()); }
// Borrows the characters without copying, so the text must outlive the view.
inline ByteView view(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

inline void append(Bytes& out, ByteView b) { out.insert(out.end(), b.begin(), b.end()); }

namespace be {

inline void put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void put32(Bytes& out, uint32_t v) {
    // Takes the highest byte first: 0x01020304 is appended as 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
inline void put64(Bytes& out, uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
inline void write32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void write64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (56 - 8 * i));
}
inline uint16_t read16(const uint8_t* p) { return uint16_t((uint16_t(p[0]) << 8) | p[1]); }
inline uint32_t read32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t read64(const uint8_t* p) {
    uint64_t v = 0;
    // Each step moves the bytes read so far up by eight bits, so p[0] ends as the highest byte.
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace be
}  // namespace norvale
