#pragma once
// Where an extended display sits beside its neighbour. Its wire texts travel in the "extend"
// command and in the host state's display list.
#include <string_view>

namespace norvale {

enum class ExtendSide { left, right, top, bottom };

constexpr std::string_view wireText(ExtendSide side) {
    switch (side) {
    case ExtendSide::left: return "left";
    case ExtendSide::right: return "right";
    case ExtendSide::top: return "top";
    case ExtendSide::bottom: return "bottom";
    }
    return "left";
}

}  // namespace norvale
