#pragma once
// A source of sound packets. The owner sets both callbacks before start(); a source is started
// once and stopped once. No packet and no failure reaches the owner once stop() has returned.
#include <functional>
#include <string>

#include "capture/AudioPacket.hpp"

namespace norvale {

class AudioSource {
public:
    using PacketCallback = std::function<void(const AudioPacket&)>;
    using FailureCallback = std::function<void(const std::string&)>;

    virtual ~AudioSource() = default;

    PacketCallback onPacket;
    FailureCallback onFailure;

    virtual void start() = 0;
    virtual void stop() = 0;
};

}  // namespace norvale
