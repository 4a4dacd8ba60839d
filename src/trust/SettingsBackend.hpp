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
    // False when the store could not be read now (no access, an I/O error): the values stay as they
    // were and a later reload may succeed.
    virtual bool reload() { return true; }
};

}  // namespace norvale
