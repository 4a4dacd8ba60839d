#pragma once
// The desktop's sound: records the monitor of the default PulseAudio sink (also served by
// PipeWire's Pulse server) as 48 kHz stereo in fragments of about 20 ms, on a Pulse threaded main
// loop, and hands on the packets that are not silent.
#include <string>

#include "capture/AudioPacketizer.hpp"
#include "capture/AudioSource.hpp"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace norvale {

class ScreenCaptureAudioSource final : public AudioSource {
public:
    ScreenCaptureAudioSource();
    // Never destroy the source from one of its own callbacks.
    ~ScreenCaptureAudioSource() override;
    ScreenCaptureAudioSource(const ScreenCaptureAudioSource&) = delete;
    ScreenCaptureAudioSource& operator=(const ScreenCaptureAudioSource&) = delete;

    // Connects to the sound server; packets and failures come from the Pulse loop's thread.
    void start() override;
    // After it returns, no packet and no failure reaches the owner; the source never starts again.
    void stop() override;

private:
    static void contextStateChanged(pa_context* context, void* self);
    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamReadable(pa_stream* stream, size_t bytes, void* self);
    void openStream();
    // Detaches and drops the stream, under the loop's lock; false when there was none.
    bool closeStream();
    void fail(const std::string& message);
    void failToStart(const std::string& message);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool started_ = false;
    bool stopped_ = false;  // under the loop's lock once the loop runs
    bool loggedFormat_ = false;
    AudioPacketizer packetizer_;
};

}  // namespace norvale
