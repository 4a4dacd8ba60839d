#pragma once
// The desktop's XSETTINGS (published by its settings daemon on the _XSETTINGS_S<screen> selection).
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

struct XSettings {
    // "Net/DoubleClickTime" in seconds; absent when no settings daemon runs or it sets none.
    static std::optional<double> doubleClickInterval(const std::string& display = "");
    // An integer setting out of the _XSETTINGS_SETTINGS property bytes; absent when it is missing
    // or the bytes are malformed.
    static std::optional<int32_t> integer(std::string_view property, std::string_view name);
};

}  // namespace norvale
