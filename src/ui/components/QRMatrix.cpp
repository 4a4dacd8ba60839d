#include "ui/components/QRMatrix.hpp"

#include <qrencode.h>

#include <memory>

namespace norvale {

namespace {

std::optional<QRecLevel> level(std::string_view correction) {
    if (correction == "L") return QR_ECLEVEL_L;
    if (correction == "M") return QR_ECLEVEL_M;
    if (correction == "Q") return QR_ECLEVEL_Q;
    if (correction == "H") return QR_ECLEVEL_H;
    return std::nullopt;
}

}  // namespace

std::optional<QRMatrix> QRMatrix::make(std::string_view text, std::string_view correction, int minimumVersion) {
    auto ec = level(correction);
    if (!ec || text.empty()) return std::nullopt;
    // 8-bit mode with an explicit length: the bytes go in as they are, a NUL included, and no
    // mode switching can change what a reader gets back.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), minimumVersion, *ec),
        &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;

    QRMatrix matrix;
    matrix.size = code->width;
    const size_t count = size_t(code->width) * size_t(code->width);
    matrix.modules.resize(count);
    // The lowest bit of each byte is the module's colour; the other bits say what part of the
    // symbol it belongs to, which the drawing does not need.
    for (size_t i = 0; i < count; ++i) matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

}  // namespace norvale
