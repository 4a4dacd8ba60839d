/*
 * Frames pile up in arrival order in a vector that the source's callback fills, and the waiting
 * test reads it under the same lock. Nothing is removed, so frame() and count() do not depend on
 * how far waitFor() has looked.
 */
#include "support/FrameInbox.hpp"

#include <chrono>

namespace norvale::test {

FrameInbox::FrameInbox(FrameSource& source) : state_(std::make_shared<State>()) {
    source.setOnFrame([state = state_](const CapturedFrame& frame) {
        std::lock_guard guard(state->lock);
        state->frames.push_back(frame);
        state->arrived.notify_all();
    });
}

std::optional<CapturedFrame> FrameInbox::frame(size_t count) {
    std::unique_lock guard(state_->lock);
    if (!state_->arrived.wait_for(guard, std::chrono::seconds(10), [&] { return state_->frames.size() >= count; }))
        return std::nullopt;
    // Counting starts at one: frame(3) returns frames[2], at once if three frames are already
    // there.
    return state_->frames[count - 1];
}

std::optional<CapturedFrame> FrameInbox::waitFor(const std::function<bool(const PixelBuffer&)>& accept) {
    std::unique_lock guard(state_->lock);
    std::optional<CapturedFrame> found;
    state_->arrived.wait_for(guard, std::chrono::seconds(10), [&] {
        for (; seen_ < state_->frames.size(); ++seen_)
            if (accept(*state_->frames[seen_].pixelBuffer)) {
                // Returning here skips the loop's own increment, so the match is stepped over by
                // hand; otherwise the next call would find it again.
                found = state_->frames[seen_++];
                return true;
            }
        return false;
    });
    return found;
}

size_t FrameInbox::count() {
    std::lock_guard guard(state_->lock);
    return state_->frames.size();
}

}  // namespace norvale::test
