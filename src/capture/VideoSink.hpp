#pragma once
// What a video pipeline needs of the connection it streams into. NorvaleConnection satisfies it
// through ConnectionVideoSink; tests hand in a fake that records sends and answers them by hand.
#include <cstddef>
#include <functional>
#include <memory>

#include "kit/SharedBytes.hpp"
#include "kit/VideoHeader.hpp"

namespace norvale {

class NorvaleConnection;

class VideoSink {
public:
    using Completion = std::function<void(bool)>;
    virtual ~VideoSink() = default;
    // Queues one video record, sealing the image where it lies and letting go of it once sealed;
    // `completion` runs on the pipeline's queue with true once the network took the bytes.
    virtual void sendVideo(const VideoHeader& header, SharedBytes image, Completion completion) = 0;
    // Bytes written and not yet reported sent: the back-pressure signal.
    virtual std::size_t queuedBytes() const = 0;
    virtual bool isClosed() const = 0;
};

class ConnectionVideoSink final : public VideoSink {
public:
    explicit ConnectionVideoSink(std::shared_ptr<NorvaleConnection> connection);
    void sendVideo(const VideoHeader& header, SharedBytes image, Completion completion) override;
    std::size_t queuedBytes() const override;
    bool isClosed() const override;

private:
    std::shared_ptr<NorvaleConnection> connection_;
};

}  // namespace norvale
