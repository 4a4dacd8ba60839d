/*
 * Lists modifier names by testing the flags against a fixed table, whose order is the order of the
 * result.
 */
#include "input/ModifierMapping.hpp"

#include <utility>

#include "input/SynthEvent.hpp"

namespace norvale {

std::vector<std::string> ModifierMapping::names(uint64_t flags) {
    static const std::pair<uint64_t, const char*> order[] = {
        {modflag::command, "cmd"}, {modflag::shift, "shift"},    {modflag::option, "opt"},
        {modflag::control, "ctrl"}, {modflag::function, "fn"}, {modflag::numericPad, "numpad"},
    };
    std::vector<std::string> result;
    // Bits without an entry are passed over, and flags of 0 give an empty list.
    for (const auto& [bit, name] : order)
        if (flags & bit) result.emplace_back(name);
    return result;
}

}  // namespace norvale
