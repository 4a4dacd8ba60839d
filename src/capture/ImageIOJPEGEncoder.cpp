#include "capture/ImageIOJPEGEncoder.hpp"

#include "capture/JPEGEncodeError.hpp"

#include <turbojpeg.h>

namespace norvale {
namespace {

// Compresses into `buffer` (grown to the worst case for the size, then reused, so a steady
// stream allocates nothing in the encoder) and returns a copy of the JPEG. TurboJPEG, told not to
// reallocate, takes any buffer for a worst-case one, so it cannot write into right-sized bytes of
// the caller's: this copy is the only one, since the video record seals the returned bytes in place.
Bytes compress(tjhandle handle, const PixelView& image, double quality, unsigned char*& buffer,
               unsigned long& capacity) {
    checkPixelView(image);
    if (handle == nullptr) throw JPEGEncodeError::imageFailed();
    const unsigned long needed = tjBufSize(image.width, image.height, TJSAMP_420);
    if (needed == static_cast<unsigned long>(-1)) throw JPEGEncodeError::imageFailed();
    if (capacity < needed) {
        tjFree(buffer);
        buffer = tjAlloc(static_cast<int>(needed));
        capacity = buffer != nullptr ? needed : 0;
        if (buffer == nullptr) throw JPEGEncodeError::imageFailed();
    }
    unsigned long size = capacity;
    const int rc = tjCompress2(handle, image.data, image.width, static_cast<int>(image.bytesPerRow),
                               image.height, TJPF_BGRX, &buffer, &size, TJSAMP_420,
                               jpegQualityPercent(quality), TJFLAG_NOREALLOC);
    if (rc != 0 || size == 0) throw JPEGEncodeError::imageFailed();
    return Bytes(buffer, buffer + size);
}

}  // namespace

ImageIOJPEGEncoder::ImageIOJPEGEncoder() : handle_(tjInitCompress()) {}

ImageIOJPEGEncoder::~ImageIOJPEGEncoder() {
    tjFree(buffer_);
    if (handle_ != nullptr) tjDestroy(handle_);
}

Bytes ImageIOJPEGEncoder::encode(const PixelView& image, double quality) {
    return compress(handle_, image, quality, buffer_, capacity_);
}

Bytes ImageIOJPEGEncoder::jpeg(const PixelView& image, double quality) {
    ImageIOJPEGEncoder once;
    return once.encode(image, quality);
}

}  // namespace norvale
