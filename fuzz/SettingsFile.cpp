// Arbitrary bytes as "settings.json", read as the settings follower reads it: made, reloaded, then
// every typed setting and the action chords read from it. Nothing may crash, every typed value must
// be one the host can use, and a file that is refused must leave the last settings in place.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "input/SystemActionMapping.hpp"
#include "services/HostSettings.hpp"
#include "support/MemoryFile.hpp"
#include "trust/JSONFileBackend.hpp"
#include "trust/StateFile.hpp"

using namespace norvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file;
    static const uint8_t good[] = R"({"maxFPS": 24})";
    auto backend = std::make_shared<JSONFileBackend>(file.holding(good, sizeof good - 1));
    HostSettings settings(backend);
    if (settings.maxFPS() != 24) std::abort();

    file.holding(data, size);
    if (!settings.reload()) std::abort();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!StateFile::parse(text) && settings.maxFPS() != 24) std::abort();

    const auto fps = settings.maxFPS();
    if (fps < HostSettings::lowestFPS || fps > HostSettings::highestFPS) std::abort();
    (void)settings.allowNewDevices();
    (void)settings.allowBrowser();
    (void)settings.allowExtend();
    (void)settings.allowAudio();
    (void)settings.keepAwake();
    (void)settings.glowEnabled();
    (void)settings.onboardingDone();
    (void)settings.preferredPort();
    (void)settings.defaultQuality();
    (void)settings.stayReachable();
    (void)settings.supportEmail();
    auto chords = ActionChords::fromSettings(*backend);
    for (const auto& [action, chord] : chords.chords) (void)chords.keys(action);

    // Read afresh, as at start-up.
    JSONFileBackend fresh(file.holding(data, size));
    (void)ActionChords::fromSettings(fresh);
    return 0;
}
