#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace norvale {

struct ModifierMapping {
    // The names of the set modifier bits: "cmd", "shift", "opt", "ctrl", "fn", "numpad", in that order.
    static std::vector<std::string> names(uint64_t flags);
};

}  // namespace norvale
