#pragma once
// One session's video stream: keeps the newest captured frame, scales and encodes it on the
// session's encode queue and sends it with a VideoHeader, braked by the in-flight window, the
// connection's unsent bytes and, in the auto preset, the quality controller. One frame is encoded
// at a time unless Options::parallelEncodes lets a few overlap (each with its own encoder, on the
// shared encode workers); frames still leave in the order they were captured.
//
// Every public operation runs on the host queue handed in at creation. Encode jobs and frame
// callbacks hold the pipeline weakly and only hop back to that queue, so the pipeline is always
// destroyed there, never on an encode or capture thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/AutoQuality.hpp"
#include "capture/CapturedFrame.hpp"
#include "capture/DisplayDescriptor.hpp"
#include "capture/FlowControl.hpp"
#include "capture/FrameSizing.hpp"
#include "capture/FrameSource.hpp"
#include "capture/PerfLog.hpp"
#include "capture/StreamJPEGEncoder.hpp"
#include "capture/StreamSettings.hpp"
#include "capture/StreamStats.hpp"
#include "capture/VideoSink.hpp"
#include "kit/OnQueue.hpp"
#include "kit/RepeatingTimer.hpp"
#include "kit/SerialQueue.hpp"
#include "kit/SharedBytes.hpp"

namespace norvale {

class PixelBufferScaler;

class VideoPipeline : public std::enable_shared_from_this<VideoPipeline> {
public:
    using MakeSource = std::function<std::shared_ptr<FrameSource>(bool captureAllowed, const DisplayDescriptor&)>;
    using CaptureAllowed = std::function<bool()>;

    // Clocks and the encode queue; the defaults are the real ones, tests hand in their own.
    struct Environment {
        std::function<double()> uptime;            // seconds, monotonic
        std::function<std::uint64_t()> frameClock;  // nanoseconds on the frames' time base
        // Runs work on the encode queue: in order, or on any free worker when encodes may overlap.
        std::function<void(std::function<void()>)> encode;
        bool repeatingTimer = true;                 // off: the owner calls tick() itself
    };

    struct Options {
        std::int64_t sessionID = 0;
        std::shared_ptr<PerfLog> perfLog;
        double autoWindow = 1.0;
        // The JPEG-encoder setting; absent or unknown selects the coreImage kind.
        std::optional<std::string> encoderKind;
        // Encodes that may run at once; never more than the in-flight window holds. With more than
        // one, a host that captures faster than one encoder keeps up (a high refresh rate) uses
        // more workers instead of dropping frames; 1 encodes strictly one frame after the other.
        int parallelEncodes = 1;
        // Seconds from one source made to the next. Making a source starts a capture thread with a
        // display connection of its own, and replacing it joins that thread on the queue: a device
        // toggling its stream as fast as it can gets a new source at this pace, for its newest
        // request, instead of one per request.
        double sourceInterval = 0.25;
    };

    static std::shared_ptr<VideoPipeline> create(SerialQueue& queue, std::shared_ptr<VideoSink> connection,
                                                 MakeSource makeSource, CaptureAllowed captureAllowed,
                                                 Options options);
    static std::shared_ptr<VideoPipeline> create(SerialQueue& queue, std::shared_ptr<VideoSink> connection,
                                                 MakeSource makeSource, CaptureAllowed captureAllowed,
                                                 Options options, Environment environment);
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // On the queue only.
    void configure(const DisplayDescriptor& display, const StreamSettings& settings);
    void ack(std::uint32_t seq);
    void refresh();
    void stop();
    void tick();
    // For the host server's permission check: the source no longer matches the permission.
    void replaceSource();
    // The windows left out of capture changed: the running source follows in place.
    void updateExclusions() {
        NORVALE_ASSERT_ON(queue_);
        if (source_) source_->updateExclusions();
    }

    const StreamStats& stats() const { return stats_; }
    bool streaming() const { return streaming_; }
    const std::optional<DisplayDescriptor>& display() const { return display_; }
    const StreamSettings& settings() const { return settings_; }
    bool usingPlaceholder() const { return usingPlaceholder_; }
    FrameSizing::Size target() const { return target_; }
    const FlowControl& flow() const { return flow_; }
    const AutoQuality& autoQuality() const { return auto_; }
    double avgFrameBytes() const { return avgFrameBytes_; }
    bool hasPending() const { return pending_.has_value(); }
    // Whether a source runs, and whether one waits for its turn to be made.
    bool hasSource() const { return source_ != nullptr; }
    bool sourceWanted() const { return sourceWanted_; }
    bool encoding() const { return encodes_ > 0; }
    const std::string& encodeQueueName() const { return encodeQueueName_; }

    // Tests drive the controller and the smoothed size directly.
    AutoQuality& autoQualityForTesting() { return auto_; }
    void setAvgFrameBytesForTesting(double value) { avgFrameBytes_ = value; }

    // The size frames are scaled to for a display, the requested settings and the controller's step.
    static FrameSizing::Size targetSize(const std::optional<DisplayDescriptor>& display,
                                        const StreamSettings& settings, const AutoQuality& autoQuality);

private:
    struct EncodeTools;
    class WayBack;
    // What an encode job hands back to the queue.
    struct Encoded {
        SharedBytes data;
        int width = 0;
        int height = 0;
        std::uint32_t displayID = 0;
        CapturedFrame frame;
        double encodeMs = 0;
        double quality = 0;
        std::string encoderName;
        std::uint64_t generation = 0;
        std::uint64_t order = 0;
        std::shared_ptr<EncodeTools> tools;
    };

    VideoPipeline(SerialQueue& queue, std::shared_ptr<VideoSink> connection, MakeSource makeSource,
                  CaptureAllowed captureAllowed, Options options, Environment environment);

    void frameArrived(const CapturedFrame& frame);
    void pump();
    void startEncode();
    void sendStep(Encoded encoded);
    void sendInOrder(Encoded encoded);
    void confirmed(std::uint32_t seq, int width, int height, std::int64_t bytes, double quality, double encodeMs,
                   const CapturedFrame& frame);
    void resetAuto();
    // Makes the wanted source unless the last one was made less than the source interval ago;
    // the timer's tick then makes it.
    void makeSourceWhenDue();
    void startTimer();
    void cancelTimer();

    SerialQueue& queue_;
    std::string encodeQueueName_;
    std::shared_ptr<VideoSink> connection_;
    MakeSource makeSource_;
    CaptureAllowed captureAllowed_;
    std::shared_ptr<PerfLog> perfLog_;
    std::int64_t sessionID_;
    std::optional<DisplayDescriptor> display_;
    StreamSettings settings_;
    bool streaming_ = false;
    bool usingPlaceholder_ = false;
    FrameSizing::Size target_;
    FlowControl flow_;
    AutoQuality auto_;
    StreamStats stats_;
    std::shared_ptr<FrameSource> source_;
    // A source for display_ and settings_ is due; the newest configure is the one it follows.
    bool sourceWanted_ = false;
    std::optional<double> lastSourceMade_;
    double sourceInterval_;
    std::optional<CapturedFrame> pending_;
    std::optional<CapturedFrame> last_;
    // Frames taken for encoding whose send step has not run yet, counted against the window.
    int encodes_ = 0;
    int parallelEncodes_ = 1;
    // Encodes finish in any order when they overlap; each is numbered when it starts, and a
    // finished one waits here until those started before it have gone out.
    std::uint64_t nextEncodeOrder_ = 0;
    std::uint64_t nextSendOrder_ = 0;
    std::map<std::uint64_t, Encoded> finished_;
    RepeatingTimer timer_{queue_};
    double fpsWindowStart_ = 0;
    std::int64_t fpsWindowFrames_ = 0;
    double lastStatsLog_ = 0;
    double avgFrameBytes_ = 0;
    double autoWindow_;
    // Raised by every configure and stop; an encode made under an older one is not sent, so a
    // frame of the previous display or stream never goes out under the new one's header.
    std::uint64_t generation_ = 0;
    // Encoders and scalers not in use, one set per encode that may run at once: a job takes a set
    // with it (the pipeline holds none while it runs) and the send step puts it back.
    std::vector<std::shared_ptr<EncodeTools>> idleTools_;
    std::shared_ptr<WayBack> wayBack_;
    Environment env_;
};

}  // namespace norvale
