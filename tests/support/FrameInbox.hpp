#pragma once
// Collects the frames a source delivers and waits for them with a bounded timeout. Its state is
// shared with the callback, which a source (or its capture thread) may still be running after the
// test has let go of the inbox.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/FrameSource.hpp"

namespace norvale::test {

class FrameInbox {
public:
    explicit FrameInbox(FrameSource& source);

    // Waits until `count` frames have arrived and returns the count-th; nullopt after 10 s.
    std::optional<CapturedFrame> frame(size_t count);
    // Waits for a frame that `accept` takes, looking only at frames not looked at before;
    // nullopt after 10 s.
    std::optional<CapturedFrame> waitFor(const std::function<bool(const PixelBuffer&)>& accept);
    size_t count();

private:
    struct State {
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<CapturedFrame> frames;
    };
    std::shared_ptr<State> state_;
    size_t seen_ = 0;
};

}  // namespace norvale::test
