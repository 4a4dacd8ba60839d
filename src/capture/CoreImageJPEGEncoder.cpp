#include "capture/CoreImageJPEGEncoder.hpp"

#include "capture/JPEGEncodeError.hpp"

#include <csetjmp>
#include <cstdio>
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

// Destination writing straight into the bytes the caller gets, which the video record then takes
// over: the JPEG is never copied out of a scratch buffer. The vector's memory is reserved up front
// from the size of earlier frames, and it is grown (and so cleared) a chunk at a time, so little
// more than the JPEG itself is ever written twice.
struct VectorDestination {
    jpeg_destination_mgr pub;
    Bytes* out;
};

constexpr std::size_t destinationChunk = 64 * 1024;

void initDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->out->resize(destinationChunk);
    dest->pub.next_output_byte = dest->out->data();
    dest->pub.free_in_buffer = dest->out->size();
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    const std::size_t used = dest->out->size();
    try {
        // Within the reserved capacity nothing moves; beyond it the vector grows geometrically.
        dest->out->resize(used + destinationChunk);
    } catch (...) {
        // No exception may cross libjpeg's C frames; report it the library's own way.
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    dest->pub.next_output_byte = dest->out->data() + used;
    dest->pub.free_in_buffer = dest->out->size() - used;
    return TRUE;
}

void termDestination(j_compress_ptr) {}

}  // namespace

struct CoreImageJPEGEncoder::Context {
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    VectorDestination dest{};
    std::vector<JSAMPROW> rows;
    std::size_t lastSize = 0;  // of the last JPEG, to reserve memory for the next one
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

Bytes CoreImageJPEGEncoder::encode(const PixelView& image, double quality) {
    checkPixelView(image);
    auto& c = *context_;
    c.rows.resize(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // libjpeg's row type is non-const, but compression only reads the rows.
        c.rows[static_cast<std::size_t>(y)] =
            const_cast<JSAMPROW>(image.data + static_cast<std::size_t>(y) * image.bytesPerRow);
    }
    // Room for a frame half as large again as the last one, so that a change of scene rarely
    // moves the bytes written so far.
    Bytes out;
    out.reserve(c.lastSize + c.lastSize / 2 + destinationChunk);
    c.dest.out = &out;
    const bool compressed = compressRows(&c.cinfo, &c.errors, image, c.rows.data(), jpegQualityPercent(quality));
    c.dest.out = nullptr;
    if (!compressed) throw JPEGEncodeError::imageFailed();
    const std::size_t written = out.size() - c.dest.pub.free_in_buffer;
    if (written == 0) throw JPEGEncodeError::noOutput();
    out.resize(written);
    c.lastSize = written;
    return out;
}

}  // namespace norvale
