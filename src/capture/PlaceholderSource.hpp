#pragma once
// The card streamed in place of the screen while capture is not allowed (or for the debug
// display, which is never captured): one rendered frame per start and per size change.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/FrameSource.hpp"
#include "kit/SerialQueue.hpp"

namespace norvale {

namespace PlaceholderRenderer {

// The card at that size naming `displayName`; absent when no buffer or drawing surface can be had.
std::optional<PixelBufferRef> render(int width, int height, const std::string& displayName);

// The family of both texts: the views' own (fonts-inter), which fontconfig finds where the package
// installed it.
inline constexpr const char* fontFamily = "Inter";

// The card's two texts.
inline constexpr const char* title = "Allow Screen Recording on your computer";
std::string body(const std::string& displayName);

}  // namespace PlaceholderRenderer

// Cards are rendered and delivered on the serial queue "app.norvale.placeholder", which all
// placeholder sources share and which lives until the process exits, so a source may be released
// anywhere, that queue included. Create with std::make_shared: the queued rendering holds the
// source weakly.
class PlaceholderSource final : public FrameSource, public std::enable_shared_from_this<PlaceholderSource> {
public:
    PlaceholderSource();

    void start(const DisplayDescriptor& display, int width, int height, int fps) override;
    void reconfigure(int width, int height, int fps) override;
    void updateExclusions() override {}
    // A card already being rendered is still delivered.
    void stop() override;

private:
    void emit(int width, int height);

    std::mutex lock_;
    std::optional<DisplayDescriptor> display_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace norvale
