#pragma once
// Standard Base64 with padding (inside JSON messages) and base64url without padding (inside links).
// Decoders are strict: no blanks, no line breaks, no stray padding, no non-zero trailing bits.
#include <optional>
#include <string>
#include <string_view>

#include "kit/Bytes.hpp"

namespace norvale::base64 {

std::string encode(ByteView data);
std::optional<Bytes> decode(std::string_view text);

std::string encodeURL(ByteView data);
std::optional<Bytes> decodeURL(std::string_view text);

}  // namespace norvale::base64
