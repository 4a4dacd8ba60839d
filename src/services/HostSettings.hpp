#pragma once
// The user's persistent choices, typed, over a SettingsBackend: the user defaults normally,
// "settings.json" in the state directory when isolated. A missing value or one of the wrong type
// reads as the default. Every setter reports itself through `onChange`, also when the value did
// not change; the callback runs on the writing thread after the lock is released, so it may read
// settings again.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kit/WireEnums.hpp"
#include "services/StayReachable.hpp"
#include "trust/SettingsBackend.hpp"

namespace norvale {

class HostSettings {
public:
    explicit HostSettings(std::shared_ptr<SettingsBackend> backend);

    // Replaces the change callback; it may be called from any thread.
    void setOnChange(std::function<void()> onChange);
    // Takes in what another program wrote to the store meanwhile. Calls no change callback. False
    // when the store could not be read now; the settings stay as they were.
    bool reload();

    bool allowNewDevices() const;  // default true
    void setAllowNewDevices(bool value);
    bool allowBrowser() const;  // default true
    void setAllowBrowser(bool value);
    bool allowExtend() const;  // default true
    void setAllowExtend(bool value);
    bool allowAudio() const;  // default true
    void setAllowAudio(bool value);
    bool keepAwake() const;  // default true
    void setKeepAwake(bool value);
    bool glowEnabled() const;  // default true
    void setGlowEnabled(bool value);
    bool onboardingDone() const;  // default false
    void setOnboardingDone(bool value);
    // The frame-rate cap, default 60. A stored number outside what the host streams (1 to 60 frames
    // a second) is clamped into it, a value of another type reads as the default; either is logged
    // once per stored value.
    std::int64_t maxFPS() const;
    static constexpr std::int64_t lowestFPS = 1;
    static constexpr std::int64_t highestFPS = 60;
    void setMaxFPS(std::int64_t value);
    std::int64_t preferredPort() const;  // default 47800
    void setPreferredPort(std::int64_t value);
    StreamQuality defaultQuality() const;  // default automatic ("auto")
    void setDefaultQuality(StreamQuality value);
    StayReachable stayReachable() const;  // default onPower
    void setStayReachable(StayReachable value);
    // The reply address of the last support message that got through; empty when none.
    std::string supportEmail() const;
    void setSupportEmail(const std::string& value);

    // The integer a stored number stands for: fractions are cut toward zero; a number that no
    // 64-bit integer can hold (too large, or not finite) gives absent, so it reads as the default.
    static std::optional<std::int64_t> integerValue(const nlohmann::json& value);

private:
    std::optional<nlohmann::json> read(const char* key) const;
    void write(const char* key, nlohmann::json value);
    bool readBool(const char* key, bool fallback) const;
    std::int64_t readInteger(const char* key, std::int64_t fallback) const;
    // Logs `what` about the stored `value` of `key`, unless it was said about that same value last time.
    void reportOnce(const char* key, const nlohmann::json& value, const std::string& what) const;
    template <typename E> E readEnum(const char* key, E fallback) const;

    std::shared_ptr<SettingsBackend> backend_;
    mutable std::mutex lock_;
    mutable std::mutex callbackLock_;
    std::function<void()> onChange_;
    mutable std::mutex reportLock_;
    mutable std::map<std::string, std::string> reported_;
};

}  // namespace norvale
