#pragma once

#include "capture/ImageIOJPEGEncoder.hpp"
#include "capture/JPEGEncoding.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace norvale {

// The pipeline's encoder: picks a back-end, calibrates the stream's quality for the software
// back-ends and falls back to the TurboJPEG back-end when the preferred one fails.
class StreamJPEGEncoder final : public JPEGEncoding {
public:
    enum class Kind { imageIO, coreImage, videoToolbox };

    static std::optional<Kind> kindFromString(std::string_view raw);  // exact match only
    static std::string_view rawValue(Kind kind);

    // How the lazily made back-ends are built; tests substitute failing or misbehaving ones.
    struct Backends {
        std::function<std::unique_ptr<JPEGEncoding>()> makeCoreImage;
        std::function<std::unique_ptr<JPEGEncoding>()> makeVideoToolbox;
        static Backends standard();
    };

    explicit StreamJPEGEncoder(Kind kind);
    StreamJPEGEncoder(Kind kind, Backends backends);

    std::string name() const override;
    // Only the TurboJPEG back-end's error ever leaves here.
    using JPEGEncoding::encode;
    using JPEGEncoding::encodeShared;
    Bytes encode(const PixelView& image, double quality) override;
    // What the stream sends: the libjpeg back-end's own buffer, sealed where it lies.
    SharedBytes encodeShared(const PixelView& image, double quality) override;

    // True for a complete JPEG whose first frame header is sequential (SOF0/SOF1).
    static bool isBaselineJPEG(ByteView data);

    Kind kind() const { return kind_; }
    bool vtFailed() const { return vtFailed_; }

private:
    // The hardware back-end's JPEG when that kind is chosen and has not failed; a failure gives it
    // up for good.
    std::optional<Bytes> encodeInHardware(const PixelView& image, double quality);
    // The stream's quality calibrated for the software back-ends.
    static double softwareQuality(double quality);
    // The libjpeg back-end when it is the chosen kind, made on first use.
    JPEGEncoding* preferredSoftware();

    Kind kind_;
    ImageIOJPEGEncoder imageIO_;
    std::unique_ptr<JPEGEncoding> coreImage_;
    std::unique_ptr<JPEGEncoding> videoToolbox_;
    bool vtFailed_ = false;  // once set, never cleared
    Backends backends_;
};

}  // namespace norvale
