#pragma once
// Two cheap inspections of a received JPEG byte string.
#include <optional>
#include <utility>

#include "kit/Bytes.hpp"

namespace norvale::JPEGInfo {

// (width, height) from the first start-of-frame segment, walking the segments from the start.
// Looks at no more than the first 64 KiB, however large the image.
std::optional<std::pair<int, int>> size(ByteView jpeg);

// Starts with a start-of-image marker and ends with an end-of-image marker.
bool isComplete(ByteView jpeg);

}  // namespace norvale::JPEGInfo
