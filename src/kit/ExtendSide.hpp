#pragma once
// Where an extended display sits beside its neighbour. Its wire texts travel in the "extend"
// command and in the host state's display list.
#include <array>
#include <optional>
#include <string_view>

namespace norvale {

enum class ExtendSide { left, right, top, bottom };

inline constexpr std::array<ExtendSide, 4> allExtendSides{ExtendSide::left, ExtendSide::right, ExtendSide::top,
                                                          ExtendSide::bottom};

constexpr std::string_view wireText(ExtendSide side) {
    switch (side) {
    case ExtendSide::left: return "left";
    case ExtendSide::right: return "right";
    case ExtendSide::top: return "top";
    case ExtendSide::bottom: return "bottom";
    }
    return "left";
}

constexpr std::optional<ExtendSide> extendSideFromWire(std::string_view text) {
    for (ExtendSide side : allExtendSides)
        if (wireText(side) == text) return side;
    return std::nullopt;
}

}  // namespace norvale
