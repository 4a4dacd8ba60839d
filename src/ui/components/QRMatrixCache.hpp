#pragma once
// The QR matrices of the texts the views have shown, so that a redraw (every animation frame, every
// resize) only draws shapes and never encodes again. There is no eviction order: a new text that
// arrives while more than eight are kept empties the whole cache first, so it never holds more
// than nine. A text that cannot be encoded is not kept and is tried again at the next draw.
//
// Main thread only, like the views that use it; no lock. `QRCodeView::cache()` is the process's one.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "ui/components/QRMatrix.hpp"

namespace norvale {

class QRMatrixCache {
public:
    // The first version after 6 whose middle holds no alignment pattern.
    static constexpr int clearMiddleVersion = 14;

    // The matrix of `text` at error-correction level "Q", skipping versions 7 to 13 (their middle
    // is where the glyph goes); null when it cannot be encoded.
    std::shared_ptr<const QRMatrix> matrix(const std::string& text);
    size_t size() const { return entries_.size(); }
    bool holds(const std::string& text) const { return entries_.contains(text); }

private:
    static constexpr size_t kEmptyAbove = 8;
    std::unordered_map<std::string, std::shared_ptr<const QRMatrix>> entries_;
};

}  // namespace norvale
