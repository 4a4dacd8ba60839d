/*
 * Encodes BGRA frames of one fixed size to JPEG on the GPU through VA-API. The constructor opens a
 * render node and builds the display, config, surface, context and coded buffer in that order,
 * each needing the ones before it. The encode method then reuses them: it uploads the pixels into
 * the surface, submits the parameters and header, waits for the GPU and copies the coded bytes
 * out. Setup errors are thrown as sessionFailed, driver errors of a frame as encodeFailed. Frames
 * share one surface and one coded buffer with no lock, so one encode has to finish before the next
 * begins.
 */
#include "linux/vaapi/VaapiJPEGSession.hpp"

#include "capture/JPEGEncodeError.hpp"
#include "capture/JPEGEncoding.hpp"
#include "linux/vaapi/JPEGHeader.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <libyuv/convert_from_argb.h>
#include <va/va.h>
#include <va/va_drm.h>
#include <va/va_enc_jpeg.h>

namespace norvale::vaapi {

// Each handle starts at its invalid value, which tells the destructor what was really created. The
// session's state_ member is complete before the constructor body runs, so a throw halfway through
// setup still releases what exists by then.
struct VaapiJPEGSession::State {
    int fd = -1;
    VADisplay display = nullptr;
    bool initialized = false;
    VAConfigID config = VA_INVALID_ID;
    VASurfaceID surface = VA_INVALID_SURFACE;
    VAContextID context = VA_INVALID_ID;
    VABufferID coded = VA_INVALID_ID;
    int width = 0;
    int height = 0;
    int quality = 50;

    // Releases in the reverse order of creation: buffer, context, surface and config need a live
    // display, and the display works through fd, which therefore closes last.
    ~State() {
        if (coded != VA_INVALID_ID) vaDestroyBuffer(display, coded);
        if (context != VA_INVALID_ID) vaDestroyContext(display, context);
        if (surface != VA_INVALID_SURFACE) vaDestroySurfaces(display, &surface, 1);
        if (config != VA_INVALID_ID) vaDestroyConfig(display, config);
        if (initialized) vaTerminate(display);
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// For setup steps; encodeCheck is its counterpart for the steps of a frame, so callers can tell a
// session that cannot exist from a frame that failed.
void check(VAStatus status) {
    if (status != VA_STATUS_SUCCESS) throw JPEGEncodeError::sessionFailed(static_cast<std::int32_t>(status));
}

// Returns the first render node that opens, starting at renderD128, and the caller owns the
// descriptor. A node that exists but refuses to open is passed over for the next one. On failure
// the code thrown is the negated errno of the last attempt, so -ENOENT on a machine with no node.
int openRenderNode() {
    int lastError = ENOENT;
    for (int minor = 128; minor < 192; ++minor) {
        const std::string path = "/dev/dri/renderD" + std::to_string(minor);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) return fd;
        lastError = errno;
        if (errno == ENOENT) break;  // render nodes are numbered without gaps
    }
    throw JPEGEncodeError::sessionFailed(-lastError);
}

// The list is sized by vaMaxNumEntrypoints because the query fills it without being told its
// length. A driver that does not know the JPEG profile fails the query, which counts as no
// support.
bool hasJPEGEncode(VADisplay display) {
    std::vector<VAEntrypoint> entrypoints(static_cast<std::size_t>(vaMaxNumEntrypoints(display)));
    int count = 0;
    if (vaQueryConfigEntrypoints(display, VAProfileJPEGBaseline, entrypoints.data(), &count) != VA_STATUS_SUCCESS) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (entrypoints[static_cast<std::size_t>(i)] == VAEntrypointEncPicture) return true;
    }
    return false;
}

// Parameter buffers live for one picture; this destroys them whichever way the encode ends.
struct FrameBuffers {
    VADisplay display;
    std::vector<VABufferID> ids;
    ~FrameBuffers() {
        for (auto id : ids) vaDestroyBuffer(display, id);
    }
    // vaCreateBuffer copies the data, so the caller's struct may change afterwards. The id is
    // recorded only on success, so the destructor never sees an invalid one; the order of the
    // calls is the order in which the buffers are submitted.
    void add(VAContextID context, VABufferType type, unsigned size, void* data) {
        VABufferID id = VA_INVALID_ID;
        const VAStatus status = vaCreateBuffer(display, context, type, size, 1, data, &id);
        if (status != VA_STATUS_SUCCESS) throw JPEGEncodeError::encodeFailed(static_cast<std::int32_t>(status));
        ids.push_back(id);
    }
};

void encodeCheck(VAStatus status) {
    if (status != VA_STATUS_SUCCESS) throw JPEGEncodeError::encodeFailed(static_cast<std::int32_t>(status));
}

}  // namespace

VaapiJPEGSession::VaapiJPEGSession(int width, int height) : state_(std::make_unique<State>()) {
    auto& s = *state_;
    // Checked before any device is opened. The upper limit also keeps both sides within the 16-bit
    // picture fields that encode fills, and the coded buffer size within 32 bits.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) check(VA_STATUS_ERROR_INVALID_PARAMETER);
    s.width = width;
    s.height = height;
    s.fd = openRenderNode();
    s.display = vaGetDisplayDRM(s.fd);
    if (s.display == nullptr) check(VA_STATUS_ERROR_INVALID_DISPLAY);
    // Null callbacks silence libva's own messages; failures reach the caller as exceptions
    // instead.
    vaSetErrorCallback(s.display, nullptr, nullptr);
    vaSetInfoCallback(s.display, nullptr, nullptr);
    int major = 0, minor = 0;
    check(vaInitialize(s.display, &major, &minor));
    // Set only after success, so that the destructor does not terminate a display that was never
    // initialised.
    s.initialized = true;
    if (!hasJPEGEncode(s.display)) check(VA_STATUS_ERROR_UNSUPPORTED_ENTRYPOINT);

    VAConfigAttrib format{VAConfigAttribRTFormat, VA_RT_FORMAT_YUV420};
    check(vaCreateConfig(s.display, VAProfileJPEGBaseline, VAEntrypointEncPicture, &format, 1, &s.config));
    // Pins the surface to NV12, since encode writes exactly that layout; with only the 4:2:0
    // format given, the driver could pick another plane arrangement.
    VASurfaceAttrib fourcc{};
    fourcc.type = VASurfaceAttribPixelFormat;
    fourcc.flags = VA_SURFACE_ATTRIB_SETTABLE;
    fourcc.value.type = VAGenericValueTypeInteger;
    fourcc.value.value.i = VA_FOURCC_NV12;
    check(vaCreateSurfaces(s.display, VA_RT_FORMAT_YUV420, unsigned(width), unsigned(height), &s.surface, 1, &fourcc, 1));
    check(vaCreateContext(s.display, s.config, width, height, VA_PROGRESSIVE, &s.surface, 1, &s.context));
    // Worst case for 4:2:0 plus the headers; a frame never needs more than its raw size.
    const unsigned codedSize = unsigned(width) * unsigned(height) * 3 / 2 + 4096;
    // For 1920 x 1080 the size is 3110400 + 4096 = 3114496 bytes.
    check(vaCreateBuffer(s.display, s.context, VAEncCodedBufferType, codedSize, 1, nullptr, &s.coded));
}

VaapiJPEGSession::~VaapiJPEGSession() = default;

// Takes effect with the next encode, which builds its tables and header anew from the stored
// percentage.
void VaapiJPEGSession::setQuality(double quality) { state_->quality = jpegQualityPercent(quality); }

Bytes VaapiJPEGSession::encode(const PixelView& image, std::int64_t) {
    checkPixelView(image);
    auto& s = *state_;
    // The surface, context and coded buffer were made for one size, so a resized source needs a
    // new session.
    if (image.width != s.width || image.height != s.height) throw JPEGEncodeError::encodeFailed(VA_STATUS_ERROR_INVALID_PARAMETER);

    // Upload: BGRA to the surface's NV12 planes.
    VAImage surfaceImage{};
    // A derived image is a view of the surface's own memory, so writing to it fills the surface
    // with no further copy.
    encodeCheck(vaDeriveImage(s.display, s.surface, &surfaceImage));
    void* mapped = nullptr;
    // A failed map is not thrown at once: the image has to be destroyed first, and encodeCheck
    // reports the status after that.
    VAStatus status = vaMapBuffer(s.display, surfaceImage.buf, &mapped);
    if (status == VA_STATUS_SUCCESS) {
        auto* base = static_cast<std::uint8_t*>(mapped);
        // libyuv's ARGB names the little-endian word, which is B, G, R, A in memory. Offsets and
        // pitches come from the driver, as it may pad rows and planes.
        libyuv::ARGBToNV12(image.data, int(image.bytesPerRow), base + surfaceImage.offsets[0], int(surfaceImage.pitches[0]),
                           base + surfaceImage.offsets[1], int(surfaceImage.pitches[1]), image.width, image.height);
        vaUnmapBuffer(s.display, surfaceImage.buf);
    }
    vaDestroyImage(s.display, surfaceImage.image_id);
    encodeCheck(status);

    VAEncPictureParameterBufferJPEG picture{};
    picture.reconstructed_picture = s.surface;
    picture.picture_width = std::uint16_t(s.width);
    picture.picture_height = std::uint16_t(s.height);
    picture.coded_buf = s.coded;
    picture.pic_flags.bits.profile = 0;
    picture.pic_flags.bits.progressive = 0;
    picture.pic_flags.bits.huffman = 1;
    picture.pic_flags.bits.interleaved = 0;
    picture.pic_flags.bits.differential = 0;
    picture.sample_bit_depth = 8;
    picture.num_scan = 1;
    picture.num_components = 3;
    // Components 1, 2 and 3 are Y, Cb and Cr; Y quantises with table 0 and both chroma components
    // share table 1. The slice parameters below repeat the same ids.
    const std::uint8_t ids[3] = {1, 2, 3}, selectors[3] = {0, 1, 1};
    std::memcpy(picture.component_id, ids, 3);
    std::memcpy(picture.quantiser_table_selector, selectors, 3);
    picture.quality = std::uint8_t(s.quality);

    VAQMatrixBufferJPEG matrix{};
    matrix.load_lum_quantiser_matrix = 1;
    matrix.load_chroma_quantiser_matrix = 1;
    // The header is built from the same s.quality, because a decoder must dequantise with the
    // tables the encoder used.
    const auto luma = JPEGTables::quantLuma(s.quality), chroma = JPEGTables::quantChroma(s.quality);
    std::memcpy(matrix.lum_quantiser_matrix, luma.data(), 64);
    std::memcpy(matrix.chroma_quantiser_matrix, chroma.data(), 64);

    VAHuffmanTableBufferJPEGBaseline huffman{};
    const JPEGTables::Huffman* dc[2] = {&JPEGTables::dcLuma(), &JPEGTables::dcChroma()};
    const JPEGTables::Huffman* ac[2] = {&JPEGTables::acLuma(), &JPEGTables::acChroma()};
    // Table 0 is luma and table 1 chroma, as the slice selects them. The copies rely on valueCount
    // staying within the 12 DC and 162 AC values that the VA struct holds.
    for (int t = 0; t < 2; ++t) {
        huffman.load_huffman_table[t] = 1;
        auto& table = huffman.huffman_table[t];
        std::memcpy(table.num_dc_codes, dc[t]->bits.data(), 16);
        std::memcpy(table.dc_values, dc[t]->values, dc[t]->valueCount);
        std::memcpy(table.num_ac_codes, ac[t]->bits.data(), 16);
        std::memcpy(table.ac_values, ac[t]->values, ac[t]->valueCount);
    }

    VAEncSliceParameterBufferJPEG slice{};
    slice.restart_interval = 0;
    slice.num_components = 3;
    for (int c = 0; c < 3; ++c) {
        slice.components[c].component_selector = std::uint8_t(c + 1);
        slice.components[c].dc_table_selector = c == 0 ? 0 : 1;
        slice.components[c].ac_table_selector = c == 0 ? 0 : 1;
    }

    Bytes header = jpegHeader(s.width, s.height, s.quality);
    VAEncPackedHeaderParameterBuffer packed{};
    packed.type = VAEncPackedHeaderRawData;
    // The length is in bits, so a 600-byte header gives 4800.
    packed.bit_length = std::uint32_t(header.size() * 8);
    packed.has_emulation_bytes = 0;

    FrameBuffers buffers{s.display, {}};
    buffers.add(s.context, VAEncPictureParameterBufferType, sizeof picture, &picture);
    buffers.add(s.context, VAQMatrixBufferType, sizeof matrix, &matrix);
    buffers.add(s.context, VAHuffmanTableBufferType, sizeof huffman, &huffman);
    buffers.add(s.context, VAEncSliceParameterBufferType, sizeof slice, &slice);
    // The packed header's parameters go directly before its data, since they describe the data
    // buffer that follows.
    buffers.add(s.context, VAEncPackedHeaderParameterBufferType, sizeof packed, &packed);
    buffers.add(s.context, VAEncPackedHeaderDataBufferType, unsigned(header.size()), header.data());

    encodeCheck(vaBeginPicture(s.display, s.context, s.surface));
    status = vaRenderPicture(s.display, s.context, buffers.ids.data(), int(buffers.ids.size()));
    // The picture is ended even when rendering failed, so the reused context is not left with an
    // open one. The render status is checked first, being the earlier cause.
    const VAStatus ended = vaEndPicture(s.display, s.context);
    encodeCheck(status);
    encodeCheck(ended);
    // Submission is asynchronous; the coded buffer holds the finished frame only after this wait.
    encodeCheck(vaSyncSurface(s.display, s.surface));

    void* segments = nullptr;
    encodeCheck(vaMapBuffer(s.display, s.coded, &segments));
    Bytes out;
    // The driver may split its output into a linked list of segments. They are joined in order and
    // copied, because their pointers are valid only while the buffer is mapped.
    for (auto* segment = static_cast<VACodedBufferSegment*>(segments); segment != nullptr;
         segment = static_cast<VACodedBufferSegment*>(segment->next)) {
        const auto* bytes = static_cast<const std::uint8_t*>(segment->buf);
        out.insert(out.end(), bytes, bytes + segment->size);
    }
    vaUnmapBuffer(s.display, s.coded);
    if (out.empty()) throw JPEGEncodeError::noOutput();
    // Some drivers stop after the scan; the stream is only complete with its end marker.
    if (out.size() < 2 || out[out.size() - 2] != 0xFF || out.back() != 0xD9) {
        out.push_back(0xFF);
        out.push_back(0xD9);
    }
    return out;
}

std::unique_ptr<HardwareJPEGSession> makeJPEGSession(int width, int height) {
    return std::make_unique<VaapiJPEGSession>(width, height);
}

}  // namespace norvale::vaapi
