#pragma once
// Whether the machine is kept from idle sleep so that devices can keep reaching it. Stored as its
// raw text; reading accepts exactly these texts (case-sensitive).
#include "kit/WireEnums.hpp"

namespace norvale {

enum class StayReachable { off, onPower, always };

template <> struct WireEnum<StayReachable> {
    using P = std::pair<StayReachable, std::string_view>;
    static constexpr auto table = std::to_array<P>(
        {{StayReachable::off, "off"}, {StayReachable::onPower, "onPower"}, {StayReachable::always, "always"}});
};

}  // namespace norvale
