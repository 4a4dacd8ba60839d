/*
 * Records the default sink's monitor through a chain of Pulse callbacks: `start` connects the
 * context, the ready context opens the stream, and the readable stream feeds the packetizer, whose
 * packets go to `onPacket`. The callbacks run on the loop's thread with its lock held, and other
 * threads take that lock before they touch the stream. `stop` closes only the stream; the context
 * and the loop live until the destructor.
 */
#include "linux/pulse/ScreenCaptureAudioSource.hpp"

#include <pulse/pulseaudio.h>

#include <cstdio>

#include "capture/PCMFormat.hpp"
#include "kit/Log.hpp"

namespace norvale {

namespace {

const Logger logger("audio");

constexpr uint32_t captureRate = 48000;
constexpr int captureChannels = 2;

// Translates Pulse's sample format into the description that `PCMFormat` is built from. When the
// result is empty, `streamReadable` skips the fragment.
std::optional<PCMFormat> formatOf(const pa_sample_spec& spec) {
    AudioStreamDescription d;
    d.channelsPerFrame = spec.channels;
    d.sampleRate = spec.rate;
    switch (spec.format) {
    case PA_SAMPLE_FLOAT32LE: d.isFloat = true, d.bitsPerChannel = 32; break;
    case PA_SAMPLE_FLOAT32BE: d.isFloat = true, d.bitsPerChannel = 32, d.isBigEndian = true; break;
    case PA_SAMPLE_S16LE: d.isSignedInteger = true, d.bitsPerChannel = 16; break;
    case PA_SAMPLE_S16BE: d.isSignedInteger = true, d.bitsPerChannel = 16, d.isBigEndian = true; break;
    case PA_SAMPLE_S32LE: d.isSignedInteger = true, d.bitsPerChannel = 32; break;
    case PA_SAMPLE_S32BE: d.isSignedInteger = true, d.bitsPerChannel = 32, d.isBigEndian = true; break;
    case PA_SAMPLE_S24LE: case PA_SAMPLE_S24_32LE: d.isSignedInteger = true, d.bitsPerChannel = 24; break;
    // Unsigned samples are described by leaving both the float and the signed flag unset.
    case PA_SAMPLE_U8: d.bitsPerChannel = 8; break;
    default: d.linearPCM = false; break;
    }
    return PCMFormat::from(d);
}

}  // namespace

// The packetizer is told the same rate that `openStream` asks the server for.
ScreenCaptureAudioSource::ScreenCaptureAudioSource() { packetizer_.sampleRate = captureRate; }

ScreenCaptureAudioSource::~ScreenCaptureAudioSource() {
    // Without a loop there is no context and no stream either, since both are made after it.
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    stopped_ = true;
    closeStream();
    if (context_) {
        // Disconnecting moves the context to its terminated state, which `contextStateChanged`
        // would report as a failure, so the callback goes first.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // The lock must be released before the loop is stopped: stopping waits for the loop's thread,
    // which may need the lock to finish.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void ScreenCaptureAudioSource::start() {
    // A source starts once: a second call, or one after `stop`, does nothing, even if the first
    // start failed.
    if (started_ || stopped_) return;
    started_ = true;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        fail("the sound server’s event loop could not be made");
        return;
    }
    pa_threaded_mainloop_set_name(loop_, "app.norvale.audio.samples");
    // The lock is held until the setup is complete, so no callback runs on the new thread before
    // then.
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Norvale");
    if (!context_) {
        pa_threaded_mainloop_unlock(loop_);
        fail("the sound server’s context could not be made");
        return;
    }
    pa_context_set_state_callback(context_, &ScreenCaptureAudioSource::contextStateChanged, this);
    // The null server name means the default server, and NOAUTOSPAWN keeps the library from
    // launching one when none runs.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // The text is fetched under the lock, while the owner is told after the unlock, on the
        // caller's thread.
        std::string message = pa_strerror(pa_context_errno(context_));
        pa_threaded_mainloop_unlock(loop_);
        fail(message);
        return;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_unlock(loop_);
        fail("the sound server’s event loop could not start");
        return;
    }
    pa_threaded_mainloop_unlock(loop_);
}

void ScreenCaptureAudioSource::stop() {
    if (!loop_) {
        // Setting this before any `start` makes a later `start` do nothing.
        stopped_ = true;
        return;
    }
    // Every callback runs under the loop's lock, so once stopped_ is set under it nothing more
    // reaches the owner. From the loop's own thread the lock is already ours.
    const bool inLoop = pa_threaded_mainloop_in_thread(loop_);
    if (!inLoop) pa_threaded_mainloop_lock(loop_);
    const bool wasStopped = stopped_;
    stopped_ = true;
    // `closeStream` stands first in the condition so that it runs even when the source was already
    // stopped; the line is logged for the first stop that closes a stream.
    if (closeStream() && !wasStopped) logger.info("audio capture stopped");
    if (!inLoop) pa_threaded_mainloop_unlock(loop_);
}

bool ScreenCaptureAudioSource::closeStream() {
    if (!stream_) return false;
    // Callbacks are cleared before the disconnect, so the state change it causes does not come
    // back into this object.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    return true;
}

void ScreenCaptureAudioSource::fail(const std::string& message) {
    // Read under the lock when called from a callback, this check keeps failures from the owner
    // after `stop`.
    if (stopped_) return;
    if (onFailure) onFailure(message);
}

void ScreenCaptureAudioSource::failToStart(const std::string& message) {
    logger.error("audio capture start failed: ", message);
    fail(message);
}

void ScreenCaptureAudioSource::contextStateChanged(pa_context* context, void* opaque) {
    auto* self = static_cast<ScreenCaptureAudioSource*>(opaque);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: self->openStream(); break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: self->failToStart(pa_strerror(pa_context_errno(context))); break;
    default: break;
    }
}

void ScreenCaptureAudioSource::openStream() {
    // `stop` may have come while the context was still connecting; in that case no stream is
    // opened.
    if (stopped_ || stream_) return;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, captureRate, captureChannels};
    stream_ = pa_stream_new(context_, "Desktop sound", &spec, nullptr);
    if (!stream_) {
        failToStart(pa_strerror(pa_context_errno(context_)));
        return;
    }
    pa_stream_set_state_callback(stream_, &ScreenCaptureAudioSource::streamStateChanged, this);
    pa_stream_set_read_callback(stream_, &ScreenCaptureAudioSource::streamReadable, this);
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. Only `fragsize` is set, as the other three on the
    // next line matter for playback alone. At 48000 frames of 2 channels and 4 bytes, a second is
    // 384000 bytes, so 20 ms is 7680 bytes.
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(20'000, &spec));
    // The monitor of whatever sink is the default: what the user hears.
    if (pa_stream_connect_record(stream_, "@DEFAULT_MONITOR@", &attr, PA_STREAM_ADJUST_LATENCY) < 0)
        failToStart(pa_strerror(pa_context_errno(context_)));
}

void ScreenCaptureAudioSource::streamStateChanged(pa_stream* stream, void* opaque) {
    auto* self = static_cast<ScreenCaptureAudioSource*>(opaque);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: {
        const char* device = pa_stream_get_device_name(stream);
        logger.info("audio capture started (", device ? device : "default monitor", ")");
        break;
    }
    // The failed stream stays in `stream_` until `stop` or the destructor closes it.
    case PA_STREAM_FAILED: {
        std::string message = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
        logger.error("audio stream stopped: ", message);
        self->fail(message);
        break;
    }
    default: break;
    }
}

void ScreenCaptureAudioSource::streamReadable(pa_stream* stream, size_t, void* opaque) {
    auto* self = static_cast<ScreenCaptureAudioSource*>(opaque);
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        // No bytes means the queue is empty, and there is then nothing to drop. A hole has bytes
        // but no data, and still has to be dropped below, or the next peek would return it again.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // A hole in the stream (data absent) carries nothing to play: dropped.
        if (data && spec && !self->stopped_) {
            if (!self->loggedFormat_) {
                self->loggedFormat_ = true;
                char flags[16];
                std::snprintf(flags, sizeof flags, "%x", unsigned(spec->format));
                logger.info("audio format: ", spec->rate, " Hz, ", unsigned(spec->channels), " ch, ",
                            pa_sample_size(spec) * 8, " bit, format 0x", flags);
            }
            if (auto format = formatOf(*spec)) {
                // The buffer only views Pulse's memory, which is valid until `pa_stream_drop`, so
                // the packetizer has to run before that call.
                AudioPacketizer::Buffer buffer{ByteView(static_cast<const uint8_t*>(data), bytes), int(spec->channels)};
                for (const auto& packet : self->packetizer_.append({buffer}, *format))
                    if (!packet.isSilent() && self->onPacket && !self->stopped_) self->onPacket(packet);
            }
        }
        pa_stream_drop(stream);
    }
}

}  // namespace norvale
