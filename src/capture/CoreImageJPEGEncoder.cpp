#include "capture/CoreImageJPEGEncoder.hpp"

#include "capture/JPEGEncodeError.hpp"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace norvale {
namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(errors->jump, 1);
}

void silent(j_common_ptr) {}

// Destination writing into a buffer of the encoder's own, which the video record is then sealed
// from: the JPEG is never copied out. A buffer is reused once the stream has let go of it, and its
// memory is never cleared first: a frame larger than the room left grows it, copying only the
// part written so far, and the room kept is half as large again as the last frame (64 KiB at least).
struct OutputBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t capacity = 0;

    // Fresh memory of that size, left as it is (not cleared: libjpeg writes before anyone reads).
    void reserve(std::size_t size) {
        if (capacity >= size) return;
        bytes.reset(new uint8_t[size]);
        capacity = size;
    }
};

struct BufferDestination {
    jpeg_destination_mgr pub;
    OutputBuffer* out;
};

constexpr std::size_t minimumRoom = 64 * 1024;
// Buffers the stream may hold at once (one being sealed while the next is written, or a few more
// when encodes overlap); beyond that a frame gets one that is not kept.
constexpr std::size_t keptBuffers = 4;

void initDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<BufferDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->out->bytes.get();
    dest->pub.free_in_buffer = dest->out->capacity;
}

// Called with the buffer full.
boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<BufferDestination*>(cinfo->dest);
    OutputBuffer& out = *dest->out;
    const std::size_t used = out.capacity;
    const std::size_t grown = std::max(used * 2, minimumRoom);
    // No exception may cross libjpeg's C frames; a failure is reported the library's own way.
    auto* bigger = new (std::nothrow) uint8_t[grown];
    if (!bigger) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    if (used) std::memcpy(bigger, out.bytes.get(), used);
    out.bytes.reset(bigger);
    out.capacity = grown;
    dest->pub.next_output_byte = bigger + used;
    dest->pub.free_in_buffer = grown - used;
    return TRUE;
}

void termDestination(j_compress_ptr) {}

}  // namespace

struct CoreImageJPEGEncoder::Context {
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    BufferDestination dest{};
    std::vector<JSAMPROW> rows;
    std::size_t lastSize = 0;  // of the last JPEG, to keep room for the next one
    // Held here and by every SharedBytes of a frame written into it: a count of one means free.
    std::vector<std::shared_ptr<OutputBuffer>> outputs;

    std::shared_ptr<OutputBuffer> takeOutput() {
        std::shared_ptr<OutputBuffer> out;
        for (auto& candidate : outputs) {
            if (candidate.use_count() == 1) {
                // The stream let go on another thread: its reads happen before our writes.
                std::atomic_thread_fence(std::memory_order_acquire);
                out = candidate;
                break;
            }
        }
        if (!out) {
            out = std::make_shared<OutputBuffer>();
            if (outputs.size() < keptBuffers) outputs.push_back(out);
        }
        out->reserve(std::max(lastSize + lastSize / 2, minimumRoom));
        return out;
    }
};

CoreImageJPEGEncoder::CoreImageJPEGEncoder() : context_(std::make_unique<Context>()) {
    auto& c = *context_;
    c.cinfo.err = jpeg_std_error(&c.errors.pub);
    c.errors.pub.error_exit = errorExit;
    c.errors.pub.output_message = silent;
    jpeg_create_compress(&c.cinfo);
    c.dest.pub.init_destination = initDestination;
    c.dest.pub.empty_output_buffer = emptyOutputBuffer;
    c.dest.pub.term_destination = termDestination;
    c.cinfo.dest = &c.dest.pub;
}

CoreImageJPEGEncoder::~CoreImageJPEGEncoder() { jpeg_destroy_compress(&context_->cinfo); }

namespace {

// Only trivially destructible locals between setjmp and any longjmp back to it.
bool compressRows(jpeg_compress_struct* cinfo, ErrorManager* errors, const PixelView& image,
                  JSAMPROW* rows, int quality) {
    if (setjmp(errors->jump) != 0) {
        jpeg_abort_compress(cinfo);
        return false;
    }
    cinfo->image_width = static_cast<JDIMENSION>(image.width);
    cinfo->image_height = static_cast<JDIMENSION>(image.height);
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        jpeg_write_scanlines(cinfo, rows + cinfo->next_scanline, cinfo->image_height - cinfo->next_scanline);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

SharedBytes CoreImageJPEGEncoder::encodeShared(const PixelView& image, double quality) {
    checkPixelView(image);
    auto& c = *context_;
    c.rows.resize(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // libjpeg's row type is non-const, but compression only reads the rows.
        c.rows[static_cast<std::size_t>(y)] =
            const_cast<JSAMPROW>(image.data + static_cast<std::size_t>(y) * image.bytesPerRow);
    }
    auto out = c.takeOutput();
    c.dest.out = out.get();
    const bool compressed = compressRows(&c.cinfo, &c.errors, image, c.rows.data(), jpegQualityPercent(quality));
    c.dest.out = nullptr;
    if (!compressed) throw JPEGEncodeError::imageFailed();
    const std::size_t written = out->capacity - c.dest.pub.free_in_buffer;
    if (written == 0) throw JPEGEncodeError::noOutput();
    c.lastSize = written;
    const ByteView jpeg(out->bytes.get(), written);
    return SharedBytes(std::move(out), jpeg);
}

Bytes CoreImageJPEGEncoder::encode(const PixelView& image, double quality) {
    const SharedBytes jpeg = encodeShared(image, quality);
    return Bytes(jpeg.view().begin(), jpeg.view().end());
}

}  // namespace norvale
