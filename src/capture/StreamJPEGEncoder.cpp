/*
 * Encodes one image at a time as JPEG, trying the chosen back-end first and ending at imageIO_
 * when that one yields nothing. encode() and encodeShared() take the same path and differ only in
 * how they return the bytes. The hardware attempt gets the caller's quality as it is, while both
 * software back-ends get the calibrated one. Back-ends made on first use and the vtFailed_ flag
 * carry over from frame to frame without a lock, so one instance must not encode on two threads at
 * once.
 */
#include "capture/StreamJPEGEncoder.hpp"

#include "capture/CoreImageJPEGEncoder.hpp"
#include "capture/JPEGCalibration.hpp"
#include "capture/JPEGEncodeError.hpp"
#include "capture/VideoToolboxJPEGEncoder.hpp"

#include <algorithm>
#include <cmath>

namespace norvale {

std::optional<StreamJPEGEncoder::Kind> StreamJPEGEncoder::kindFromString(std::string_view raw) {
    if (raw == "imageio") return Kind::imageIO;
    if (raw == "coreimage") return Kind::coreImage;
    if (raw == "videotoolbox") return Kind::videoToolbox;
    return std::nullopt;
}

std::string_view StreamJPEGEncoder::rawValue(Kind kind) {
    switch (kind) {
        case Kind::imageIO: return "imageio";
        case Kind::coreImage: return "coreimage";
        case Kind::videoToolbox: return "videotoolbox";
    }
    return "";
}

StreamJPEGEncoder::Backends StreamJPEGEncoder::Backends::standard() {
    return {
        [] { return std::make_unique<CoreImageJPEGEncoder>(); },
        [] { return std::make_unique<VideoToolboxJPEGEncoder>(); },
    };
}

StreamJPEGEncoder::StreamJPEGEncoder(Kind kind) : StreamJPEGEncoder(kind, Backends::standard()) {}

StreamJPEGEncoder::StreamJPEGEncoder(Kind kind, Backends backends) : kind_(kind), backends_(std::move(backends)) {}

std::string StreamJPEGEncoder::name() const {
    switch (kind_) {
        case Kind::imageIO: return "ImageIO (calibrated)";
        case Kind::coreImage: return "Core Image (calibrated)";
        case Kind::videoToolbox: return vtFailed_ ? "ImageIO (calibrated)" : "VideoToolbox (uncalibrated)";
    }
    return "";
}

// An empty result sends the caller on to the software path. Nothing thrown in the try block as a
// std::exception gets out, and each way of failing ends at vtFailed_, after which the first line
// returns at once for later frames.
std::optional<Bytes> StreamJPEGEncoder::encodeInHardware(const PixelView& image, double quality) {
    if (kind_ != Kind::videoToolbox || vtFailed_) return std::nullopt;
    try {
        if (!videoToolbox_ && backends_.makeVideoToolbox) videoToolbox_ = backends_.makeVideoToolbox();
        // A missing factory, or one that returned null, counts as a failure like any other: the
        // catch below takes this throw.
        if (!videoToolbox_) throw JPEGEncodeError::sessionFailed(-1);
        Bytes bytes = videoToolbox_->encode(image, quality);
        // Output that fails the check is dropped and falls through to the flag, just as an
        // exception does.
        if (isBaselineJPEG(bytes)) return bytes;
    } catch (const std::exception&) {
        // Dropped on purpose: the hardware path is given up for good below.
    }
    vtFailed_ = true;
    return std::nullopt;
}

double StreamJPEGEncoder::softwareQuality(double quality) {
    double q = JPEGCalibration::imageIOQuality(quality);
    // std::clamp would hand a NaN straight back, because its comparisons with NaN are false, so it
    // is replaced first.
    if (std::isnan(q)) q = 0.05;
    return std::clamp(q, 0.05, 0.95);
}

JPEGEncoding* StreamJPEGEncoder::preferredSoftware() {
    if (kind_ != Kind::coreImage) return nullptr;
    if (!coreImage_ && backends_.makeCoreImage) coreImage_ = backends_.makeCoreImage();
    return coreImage_.get();
}

Bytes StreamJPEGEncoder::encode(const PixelView& image, double quality) {
    if (auto bytes = encodeInHardware(image, quality)) return std::move(*bytes);
    const double q = softwareQuality(quality);
    try {
        if (auto* preferred = preferredSoftware()) return preferred->encode(image, q);
    } catch (const std::exception&) {
        // This frame only: the next one tries the libjpeg back-end again.
    }
    return imageIO_.encode(image, q);
}

SharedBytes StreamJPEGEncoder::encodeShared(const PixelView& image, double quality) {
    if (auto bytes = encodeInHardware(image, quality)) return SharedBytes(std::move(*bytes));
    const double q = softwareQuality(quality);
    try {
        if (auto* preferred = preferredSoftware()) return preferred->encodeShared(image, q);
    } catch (const std::exception&) {
        // This frame only: the next one tries the libjpeg back-end again.
    }
    return SharedBytes(imageIO_.encode(image, q));
}

// Walks the segments from just after the two-byte start marker until a frame header decides.
bool StreamJPEGEncoder::isBaselineJPEG(ByteView data) {
    const std::size_t n = data.size();
    if (n < 5 || data[0] != 0xFF || data[1] != 0xD8 || data[n - 2] != 0xFF || data[n - 1] != 0xD9) return false;
    const std::size_t limit = std::min<std::size_t>(n, 262144);
    std::size_t offset = 2;
    // The bound keeps both length bytes inside the data.
    while (offset + 3 < limit) {
        if (data[offset] != 0xFF) return false;
        const std::uint8_t marker = data[offset + 1];
        if (marker == 0xC0 || marker == 0xC1) return true;
        if (marker == 0xC2 || marker == 0xDA) return false;
        // 0xFF may be repeated as padding before a marker, so step one byte and look again.
        if (marker == 0xFF) {
            offset += 1;
            continue;
        }
        // The length counts its own two bytes but not the marker: a segment at offset 2 with
        // length 16 puts the next marker at 20.
        offset += 2 + be::read16(&data[offset + 2]);
    }
    return false;
}

}  // namespace norvale
