#pragma once
// Untyped settings values by string key. A value is any JSON value; the typed store above
// (HostSettings) decides what each key means.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace norvale {

class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;
    virtual std::optional<nlohmann::json> value(const std::string& key) = 0;
    // An absent value removes the key.
    virtual void set(const std::optional<nlohmann::json>& value, const std::string& key) = 0;
    // Takes in what another program wrote meanwhile; a backend that reads afresh anyway has nothing to do.
    virtual void reload() {}
};

}  // namespace norvale
