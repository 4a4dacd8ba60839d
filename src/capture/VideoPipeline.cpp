/*
 * Carries frames from a capture source through JPEG encoding to a connection, holding just the
 * newest waiting frame when sending is slow. The pipeline's state belongs to one serial queue;
 * capture callbacks and encode jobs work on captured copies and come back through WayBack.
 * configure() sets up the source, frameArrived() stores a frame, pump() starts an encode when
 * window and backlog allow, and sendStep() restores the order before sendInOrder() sends.
 * confirmed(), ack() and tick() call pump() again as room appears. The generation number, raised
 * by configure() and stop(), makes results of earlier encodes be discarded.
 */
#include "capture/VideoPipeline.hpp"

#include "kit/OnQueue.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>

#include "capture/EncodeQueue.hpp"
#include "capture/PixelBufferScaler.hpp"
#include "kit/Log.hpp"

namespace norvale {

namespace {

constexpr Logger logger("video");
// Floor, in bytes, for the backlog limit in pump(), so that small frames or a missing average do
// not make it too tight.
constexpr std::int64_t minBacklogLimit = 256'000;
constexpr auto tickInterval = std::chrono::milliseconds(100);
constexpr double statsLogInterval = 10.0;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Milliseconds from `from` to `now` on the frame clock; 0 when `from` lies after `now`.
double millisSince(std::uint64_t from, std::uint64_t now) {
    return from > now ? 0.0 : double(now - from) / 1'000'000.0;
}

// An old value of 0 means no sample yet, so the first one is taken whole. After that, old 10,
// value 20 and weight 0.1 give 11.
double smoothed(double old, double value, double weight) { return old == 0 ? value : weight * value + (1 - weight) * old; }

// Runs snprintf twice, first to measure and then to write. The extra byte holds the terminating
// zero and is cut off afterwards; a formatting error (negative length) gives an empty string.
template <typename... Args> std::string format(const char* pattern, Args... args) {
    int n = std::snprintf(nullptr, 0, pattern, args...);
    std::string out(size_t(std::max(n, 0)) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, args...);
    out.resize(size_t(std::max(n, 0)));
    return out;
}

}  // namespace

// What one encode needs to itself. A set leaves idleTools_ for a job and comes back with its
// result, so no two jobs share an encoder or scaler.
struct VideoPipeline::EncodeTools {
    explicit EncodeTools(StreamJPEGEncoder::Kind kind) : encoder(kind) {}
    StreamJPEGEncoder encoder;
    PixelBufferScaler scaler;
};

// How the capture and encode threads hand work back to the pipeline's queue. A weak reference to
// the pipeline is no guard for that: it can expire, and the queue go with it, between the check
// and the post. The pipeline closes this on its way out, and its queue outlives it, so a hand-over
// under the lock always finds the queue; a later one is dropped.
class VideoPipeline::WayBack {
public:
    explicit WayBack(SerialQueue& queue) : queue_(&queue) {}
    void post(std::function<void()> work) {
        std::lock_guard guard(lock_);
        if (queue_) queue_->post(std::move(work));
    }
    // Waits for a post() already under way, because both take the lock. After it returns, no
    // hand-over touches the queue.
    void close() {
        std::lock_guard guard(lock_);
        queue_ = nullptr;
    }

private:
    std::mutex lock_;
    SerialQueue* queue_;
};

std::shared_ptr<VideoPipeline> VideoPipeline::create(SerialQueue& queue, std::shared_ptr<VideoSink> connection,
                                                     MakeSource makeSource, CaptureAllowed captureAllowed,
                                                     Options options) {
    // The encode function below holds the encode queue, which therefore lives as long as that
    // function does.
    auto encodeQueue = std::make_shared<EncodeQueue>("app.norvale.encode." + std::to_string(options.sessionID));
    const bool overlap = options.parallelEncodes > 1;
    Environment environment{
        steadySeconds,
        monotonicNanos,
        [encodeQueue, overlap](std::function<void()> work) {
            // Overlapping jobs each hold their own encoder; only the send step puts them in order.
            if (overlap)
                encodeQueue->postUnordered(std::move(work));
            else
                encodeQueue->post(std::move(work));
        },
        true,
    };
    return create(queue, std::move(connection), std::move(makeSource), std::move(captureAllowed), std::move(options),
                  std::move(environment));
}

// The pipeline has to be owned by a shared_ptr: its callbacks start from weak_from_this(), which
// would be expired without one.
std::shared_ptr<VideoPipeline> VideoPipeline::create(SerialQueue& queue, std::shared_ptr<VideoSink> connection,
                                                     MakeSource makeSource, CaptureAllowed captureAllowed,
                                                     Options options, Environment environment) {
    return std::shared_ptr<VideoPipeline>(new VideoPipeline(queue, std::move(connection), std::move(makeSource),
                                                            std::move(captureAllowed), std::move(options),
                                                            std::move(environment)));
}

VideoPipeline::VideoPipeline(SerialQueue& queue, std::shared_ptr<VideoSink> connection, MakeSource makeSource,
                             CaptureAllowed captureAllowed, Options options, Environment environment)
    : queue_(queue),
      encodeQueueName_("app.norvale.encode." + std::to_string(options.sessionID)),
      connection_(std::move(connection)),
      makeSource_(std::move(makeSource)),
      captureAllowed_(std::move(captureAllowed)),
      perfLog_(std::move(options.perfLog)),
      sessionID_(options.sessionID),
      sourceInterval_(options.sourceInterval),
      autoWindow_(options.autoWindow),
      env_(std::move(environment)) {
    auto kind = StreamJPEGEncoder::Kind::coreImage;
    // An unknown encoder name falls back to Core Image just as a missing one does.
    if (options.encoderKind)
        kind = StreamJPEGEncoder::kindFromString(*options.encoderKind).value_or(StreamJPEGEncoder::Kind::coreImage);
    // Encodes count against the in-flight window, so more of them than maxInFlight could not run
    // together anyway.
    parallelEncodes_ = std::clamp(options.parallelEncodes, 1, flow_.maxInFlight);
    for (int i = 0; i < parallelEncodes_; ++i) idleTools_.push_back(std::make_shared<EncodeTools>(kind));
    wayBack_ = std::make_shared<WayBack>(queue_);
    auto_.window = autoWindow_;
}

VideoPipeline::~VideoPipeline() {
    // Closed first, so that capture and encode threads can no longer post to the queue while the
    // rest is taken down.
    wayBack_->close();
    cancelTimer();
    if (source_) source_->stop();
}

// One ratio scales both sides, the smallest of the long-edge cap and the device's limits, and it
// starts at 1 so nothing is enlarged. A 3840x2160 display at balanced gives 0.5 and 1920x1080;
// with maxW 1280 the ratio drops to a third, giving 1280x720. An unknown or empty display yields
// 16x16, and 16 is also the least for either side.
FrameSizing::Size VideoPipeline::targetSize(const std::optional<DisplayDescriptor>& display,
                                            const StreamSettings& settings, const AutoQuality& autoQuality) {
    if (!display || display->pixelWidth <= 0 || display->pixelHeight <= 0) return {16, 16};
    int cap = 1920;
    switch (settings.quality) {
        case StreamQuality::high: cap = 2560; break;
        case StreamQuality::balanced: cap = 1920; break;
        case StreamQuality::low: cap = 1280; break;
        case StreamQuality::automatic: cap = autoQuality.step().longEdgeCap; break;
    }
    const double w = display->pixelWidth;
    const double h = display->pixelHeight;
    double r = std::min(1.0, cap / std::max(w, h));
    if (settings.maxW > 0) r = std::min(r, settings.maxW / w);
    if (settings.maxH > 0) r = std::min(r, settings.maxH / h);
    // std::lround rounds halves away from zero.
    return {int(std::max(16L, std::lround(w * r))), int(std::max(16L, std::lround(h * r)))};
}

// A fresh controller loses the configured window, so it is put back. Round-trip average and
// backlog events start over with it.
void VideoPipeline::resetAuto() {
    auto_ = AutoQuality{};
    auto_.window = autoWindow_;
}

// Applies a display and settings, and may be called again while streaming. The source is kept and
// merely resized unless the display changed or the permission no longer fits it. The target size
// comes after resetAuto(), because automatic quality takes its cap from the controller's step.
void VideoPipeline::configure(const DisplayDescriptor& display, const StreamSettings& settings) {
    NORVALE_ASSERT_ON(queue_);
    const bool allowed = captureAllowed_() && !display.isVirtual;
    const bool displayChanged = !display_ || *display_ != display;
    // usingPlaceholder_ == allowed means the wrong kind of source is running: a placeholder
    // although capture is allowed, or real capture although it is not.
    const bool newSource = !source_ || displayChanged || usingPlaceholder_ == allowed;
    if (!source_ || displayChanged || settings.quality != settings_.quality) resetAuto();

    display_ = display;
    settings_ = settings;
    target_ = targetSize(display_, settings_, auto_);
    // Frames sent before the change no longer take up room, so the first frame with the new
    // settings need not wait for their acknowledgements.
    flow_.inFlight.clear();
    streaming_ = true;
    stats_.width = target_.width;
    stats_.height = target_.height;
    // Encodes still running carry the old number, and sendInOrder() drops them.
    ++generation_;

    if (newSource) {
        if (source_) source_->stop();
        source_.reset();
        // The kept frames may show another display, or a screen that may no longer be captured, so
        // they go with the old source.
        last_.reset();
        pending_.reset();
        sourceWanted_ = true;
        makeSourceWhenDue();
    } else {
        source_->reconfigure(target_.width, target_.height, settings_.fps);
        // A still screen may deliver nothing new, so the last frame is sent again; startEncode()
        // scales it to the new target.
        if (!pending_) pending_ = last_;
    }
    startTimer();
    pump();
}

// Makes at most one source per sourceInterval_. When called too early it leaves sourceWanted_ set,
// and tick() tries again: with an interval of 1 s and a source made at 10.0, a request at 10.4 is
// met by the first tick from 11.0 on.
void VideoPipeline::makeSourceWhenDue() {
    const double now = env_.uptime();
    if (!sourceWanted_ || !display_ || (lastSourceMade_ && now - *lastSourceMade_ < sourceInterval_)) return;
    sourceWanted_ = false;
    lastSourceMade_ = now;
    // Asked again here, since the permission may have changed while the request waited.
    const bool allowed = captureAllowed_() && !display_->isVirtual;
    usingPlaceholder_ = !allowed;
    auto source = makeSource_(allowed, *display_);
    std::weak_ptr<VideoPipeline> weakSelf = weak_from_this();
    // The source holds this callback, so a strong reference to the source would keep it alive
    // through itself.
    std::weak_ptr<FrameSource> weakSource = source;
    source->setOnFrame([weakSelf, weakSource, wayBack = wayBack_](const CapturedFrame& frame) {
        // Only check here: locking would let the last reference go on the capture thread.
        if (weakSelf.expired()) return;
        wayBack->post([weakSelf, weakSource, frame] {
            auto self = weakSelf.lock();
            auto source = weakSource.lock();
            // A frame posted by a source that has since been replaced or stopped is dropped here.
            if (!self || !source || source != self->source_) return;
            self->frameArrived(frame);
        });
    });
    source_ = source;
    source->start(*display_, target_.width, target_.height, settings_.fps);
}

// Swaps real capture and placeholder after the permission changed. It does nothing when the stream
// is stopped, the display is virtual or the present kind still fits.
void VideoPipeline::replaceSource() {
    NORVALE_ASSERT_ON(queue_);
    if (!streaming_ || !display_ || display_->isVirtual) return;
    // Inequality means the kind is right already: allowed with real capture, or not allowed with
    // the placeholder.
    if (captureAllowed_() != usingPlaceholder_) return;
    if (source_) source_->stop();
    // Without a source, configure() takes its new-source path.
    source_.reset();
    // Copies, because configure() takes references and assigns to these same members.
    auto display = *display_;
    auto settings = settings_;
    configure(display, settings);
}

// A frame still waiting is replaced rather than queued, so a slow connection costs frames instead
// of delay. last_ keeps a copy for refresh() and configure() to send again.
void VideoPipeline::frameArrived(const CapturedFrame& frame) {
    if (!streaming_) return;
    if (pending_) ++stats_.droppedLatest;
    pending_ = frame;
    last_ = frame;
    pump();
}

// Starts as many encodes as the limits allow. On an early return the pending frame stays, and a
// later call sends it or a newer one.
void VideoPipeline::pump() {
    while (streaming_ && pending_ && encodes_ < parallelEncodes_ && !idleTools_.empty()) {
        // Frames in the encoder count against the window, so overlapping encodes never put more
        // frames on the way than the window allows; one at a time, this is the window alone.
        if (int(flow_.inFlight.size()) + encodes_ >= flow_.maxInFlight) {
            ++stats_.windowFull;
            return;
        }
        // One and a half average frames may be unsent, but at least the floor: an average of
        // 300,000 bytes allows 450,000, while 100,000 still allows 256,000.
        const auto limit = std::max(std::int64_t(1.5 * avgFrameBytes_), minBacklogLimit);
        if (std::int64_t(connection_->queuedBytes()) > limit) {
            ++stats_.backlog;
            // Also told to the quality controller, which picks the step for automatic quality.
            ++auto_.backlogEvents;
            return;
        }
        startEncode();
    }
}

// Hands the pending frame to the encode function. The job gets copies of whatever it needs,
// because the members may change on the queue while it runs. The caller must have checked that a
// frame and a set of tools are there.
void VideoPipeline::startEncode() {
    CapturedFrame frame = std::move(*pending_);
    pending_.reset();
    ++encodes_;
    auto tools = std::move(idleTools_.back());
    idleTools_.pop_back();
    const double quality = settings_.jpegQuality(auto_);
    const auto target = target_;
    const std::uint32_t displayID = display_ ? display_->id : 0;
    const std::uint64_t generation = generation_;
    // Numbers the jobs in starting order; sendStep() sends by this number, whichever finishes
    // first.
    const std::uint64_t order = nextEncodeOrder_++;
    std::weak_ptr<VideoPipeline> weakSelf = weak_from_this();
    auto uptime = env_.uptime;
    env_.encode([weakSelf, wayBack = wayBack_, tools = std::move(tools), frame, quality, target, displayID, generation,
                 order, uptime]() mutable {
        if (weakSelf.expired()) return;
        const double t0 = uptime();
        Encoded out;
        auto buffer = frame.pixelBuffer;
        if (buffer && (buffer->width() != target.width || buffer->height() != target.height)) {
            // If scaling fails, the frame is encoded at its own size; the width and height
            // reported below are those of the buffer used.
            if (auto scaled = tools->scaler.scale(buffer, target.width, target.height)) buffer = *scaled;
        }
        if (buffer) {
            try {
                out.data = tools->encoder.encodeShared(*buffer, quality);
            } catch (const std::exception&) {
                // Empty data still travels back. Without a result for this number, sendStep()
                // would wait for it and hold up later frames.
                out.data = {};
            }
            out.width = buffer->width();
            out.height = buffer->height();
        }
        // Let go of the pixels here, not when the job is destroyed: the capture gets its image back.
        buffer.reset();
        out.encodeMs = (uptime() - t0) * 1000;
        out.encoderName = tools->encoder.name();
        out.displayID = displayID;
        // Only its times, for the figures once sent: the pixels would otherwise stay held until the
        // network took the bytes, keeping a capture buffer from its pool all that while.
        out.frame = CapturedFrame{nullptr, frame.displayTime, frame.arrival};
        frame.pixelBuffer.reset();
        out.quality = quality;
        out.generation = generation;
        out.order = order;
        out.tools = std::move(tools);
        wayBack->post([weakSelf, out = std::move(out)]() mutable {
            if (auto self = weakSelf.lock()) self->sendStep(std::move(out));
        });
    });
}

// Stores a finished job and sends those whose turn has come. If job 7 finishes before job 6, it
// waits in finished_; when 6 arrives, both go out in that order.
void VideoPipeline::sendStep(Encoded encoded) {
    // The encoder is free for the next frame at once, even while this one waits for its turn.
    idleTools_.push_back(std::move(encoded.tools));
    const auto order = encoded.order;
    finished_.emplace(order, std::move(encoded));
    for (auto next = finished_.find(nextSendOrder_); next != finished_.end(); next = finished_.find(nextSendOrder_)) {
        Encoded ready = std::move(next->second);
        finished_.erase(next);
        ++nextSendOrder_;
        // Lowered only at the job's turn, so results waiting here still count in pump(). A frame
        // that is sent enters the window right after, which leaves the sum of the two unchanged.
        --encodes_;
        sendInOrder(std::move(ready));
    }
    pump();
}

// Sends one result and updates the figures. Failed encodes, results from an older generation and
// sides too long for the header's 16-bit fields are dropped before a sequence number is taken, so
// the numbers sent have no gaps.
void VideoPipeline::sendInOrder(Encoded encoded) {
    if (encoded.data.empty() || encoded.width >= 65536 || encoded.height >= 65536 || !streaming_ ||
        encoded.generation != generation_)
        return;
    const double now = env_.uptime();
    const auto bytes = std::int64_t(encoded.data.size());
    const std::uint32_t seq = flow_.nextSeq++;
    // Entered before sending, so that an acknowledgement finds its entry with the time it left.
    flow_.inFlight.push_back({seq, now, bytes});

    ++stats_.framesSent;
    stats_.bytesSent += bytes;
    avgFrameBytes_ = smoothed(avgFrameBytes_, double(bytes), 0.2);
    stats_.encodeMs = smoothed(stats_.encodeMs, encoded.encodeMs, 0.1);
    stats_.jpegQuality = encoded.quality;
    stats_.encoder = encoded.encoderName;
    stats_.width = encoded.width;
    stats_.height = encoded.height;

    // 0 means no measurement has begun. Later windows start at the frame that closed the one
    // before, without counting it: 30 more frames over 1.0 s give 30 fps.
    if (fpsWindowStart_ == 0) {
        fpsWindowStart_ = now;
        fpsWindowFrames_ = 1;
    } else {
        ++fpsWindowFrames_;
    }
    if (now - fpsWindowStart_ >= 1.0) {
        stats_.fps = double(fpsWindowFrames_) / (now - fpsWindowStart_);
        fpsWindowStart_ = now;
        fpsWindowFrames_ = 0;
    }

    VideoHeader header;
    header.seq = seq;
    header.displayID = encoded.displayID;
    header.width = std::uint16_t(encoded.width);
    header.height = std::uint16_t(encoded.height);
    header.codec = VideoHeader::jpeg;
    header.flags = 0;
    std::weak_ptr<VideoPipeline> weakSelf = weak_from_this();
    connection_->sendVideo(header, std::move(encoded.data),
                           [weakSelf, seq, w = encoded.width, h = encoded.height, bytes, q = encoded.quality,
                            encodeMs = encoded.encodeMs, frame = encoded.frame](bool sent) {
                               if (!sent) return;
                               if (auto self = weakSelf.lock()) self->confirmed(seq, w, h, bytes, q, encodeMs, frame);
                           });
}

// Runs when the connection reports the frame as sent. Both delays end now: captureToSendMs starts
// at the earlier of display time and arrival, pipelineMs at arrival.
void VideoPipeline::confirmed(std::uint32_t seq, int width, int height, std::int64_t bytes, double quality,
                              double encodeMs, const CapturedFrame& frame) {
    const std::uint64_t now = env_.frameClock();
    const double captureToSendMs = millisSince(std::min(frame.displayTime, frame.arrival), now);
    const double pipelineMs = millisSince(frame.arrival, now);
    stats_.captureToSendMs = smoothed(stats_.captureToSendMs, captureToSendMs, 0.1);
    stats_.pipelineMs = smoothed(stats_.pipelineMs, pipelineMs, 0.1);
    if (perfLog_) {
        perfLog_->write({{"kind", "frame"},
                         {"session", sessionID_},
                         {"seq", seq},
                         {"w", width},
                         {"h", height},
                         {"bytes", bytes},
                         {"q", quality},
                         {"encodeMs", encodeMs},
                         {"captureToSendMs", captureToSendMs},
                         {"pipelineMs", pipelineMs}});
    }
    // Bytes have left the connection, so a frame held back by the backlog may go now.
    pump();
}

// One acknowledgement can yield several round-trip times. Each moves the average by a fifth of the
// difference: 0.050 s followed by 0.100 s gives 0.060 s.
void VideoPipeline::ack(std::uint32_t seq) {
    NORVALE_ASSERT_ON(queue_);
    const double now = env_.uptime();
    for (double rtt : flow_.ack(seq, now)) {
        // A single NaN or infinite sample would stay in the running average for good.
        if (!std::isfinite(rtt) || rtt < 0) continue;
        auto_.rtt = auto_.rtt ? 0.2 * rtt + 0.8 * *auto_.rtt : rtt;
    }
    pump();
}

// Sends the last frame again for a viewer that needs a picture while the screen is still. A newer
// frame already waiting takes precedence, and before the first frame there is nothing to send.
void VideoPipeline::refresh() {
    NORVALE_ASSERT_ON(queue_);
    if (!streaming_) return;
    if (!pending_) pending_ = last_;
    pump();
}

// Jobs still encoding are left to finish: sendStep() takes back their tools and advances the
// order, and sendInOrder() drops their data. encodes_ and the order numbers therefore stay
// untouched, and configure() can start the stream again.
void VideoPipeline::stop() {
    NORVALE_ASSERT_ON(queue_);
    streaming_ = false;
    sourceWanted_ = false;
    ++generation_;
    if (source_) source_->stop();
    source_.reset();
    pending_.reset();
    last_.reset();
    cancelTimer();
    flow_.inFlight.clear();
}

// Does the work that no event triggers: making a delayed source, expiring unacknowledged frames,
// adjusting automatic quality and logging. Expiry comes before the controller's tick, so that its
// backlog event counts in the same round.
void VideoPipeline::tick() {
    NORVALE_ASSERT_ON(queue_);
    if (!streaming_) return;
    makeSourceWhenDue();
    const double now = env_.uptime();
    const auto expired = flow_.expire(now);
    if (!expired.empty()) {
        stats_.expired += std::int64_t(expired.size());
        // Frames that expire together count as one event for the controller, however many there
        // are.
        ++auto_.backlogEvents;
        std::string list;
        for (auto seq : expired) {
            if (!list.empty()) list += ",";
            list += std::to_string(seq);
        }
        logger.error(format("session %lld: frame(s) %s not acked within 2 s; dropping from the window",
                            static_cast<long long>(sessionID_), list.c_str()));
    }
    if (settings_.quality == StreamQuality::automatic && auto_.tick(now)) {
        auto size = targetSize(display_, settings_, auto_);
        if (size != target_) {
            // The generation stays the same, so frames being encoded at the old size are still
            // sent.
            target_ = size;
            if (source_) source_->reconfigure(target_.width, target_.height, settings_.fps);
        }
        logger.info(format("auto quality → q=%f cap=%ld rtt=%.*fms", auto_.step().quality,
                           long(auto_.step().longEdgeCap), 1, auto_.rtt.value_or(0) * 1000));
    }
    if (now - lastStatsLog_ > statsLogInterval && stats_.framesSent > 0) {
        lastStatsLog_ = now;
        logger.info(format("session %lld: %lldx%lld %.*f fps, encode %.*f ms (%s), capture→send %.*f ms, %lld frames, "
                           "dropped-for-newer %lld, window-full %lld, backlog %lld, expired %lld",
                           static_cast<long long>(sessionID_), static_cast<long long>(stats_.width),
                           static_cast<long long>(stats_.height), 1, stats_.fps, 2, stats_.encodeMs,
                           stats_.encoder.c_str(), 1, stats_.captureToSendMs,
                           static_cast<long long>(stats_.framesSent), static_cast<long long>(stats_.droppedLatest),
                           static_cast<long long>(stats_.windowFull), static_cast<long long>(stats_.backlog),
                           static_cast<long long>(stats_.expired)));
        if (perfLog_) {
            perfLog_->write({{"kind", "stats"},
                             {"session", sessionID_},
                             {"fps", stats_.fps},
                             {"encodeMs", stats_.encodeMs},
                             {"captureToSendMs", stats_.captureToSendMs},
                             {"frames", stats_.framesSent},
                             {"droppedLatest", stats_.droppedLatest},
                             {"windowFull", stats_.windowFull},
                             {"backlog", stats_.backlog},
                             {"expired", stats_.expired}});
        }
    }
    // Retries a frame held back by window or backlog, even when no acknowledgement or confirmation
    // comes in.
    pump();
}

void VideoPipeline::startTimer() {
    // Called on each configure(), so a running timer is left alone. With repeatingTimer off,
    // nothing here calls tick(), and whoever supplied the environment has to.
    if (timer_.isRunning() || !env_.repeatingTimer) return;
    std::weak_ptr<VideoPipeline> weakSelf = weak_from_this();
    timer_.start(tickInterval, [weakSelf] {
        if (auto self = weakSelf.lock()) self->tick();
    });
}

void VideoPipeline::cancelTimer() { timer_.stop(); }

}  // namespace norvale
