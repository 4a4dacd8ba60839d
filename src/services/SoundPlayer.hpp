#pragma once
// Short alert sounds of the desktop's sound theme, named by their theme event id
// ("message-new-instant"). The approval panels play one per new request. A missing sound, a
// missing theme or no sound server is not an error: the sound is simply not heard.
// Called on the main thread; the application delegate owns the player.
#include <string>

namespace norvale {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing and returns at once.
    virtual void play(const std::string& eventId) = 0;
};

// A player that plays nothing, for runs without sound and for tests.
class SilentSoundPlayer final : public SoundPlayer {
public:
    void play(const std::string&) override {}
};

}  // namespace norvale
