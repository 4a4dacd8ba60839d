#include "ui/components/QRMatrixCache.hpp"

namespace norvale {

std::shared_ptr<const QRMatrix> QRMatrixCache::matrix(const std::string& text) {
    if (auto found = entries_.find(text); found != entries_.end()) return found->second;
    auto made = QRMatrix::make(text, "Q");
    // Versions 7 to 13 have an alignment pattern in the very middle, where the views cut the hole
    // for the glyph. A reader that looks for it there finds the glyph, takes it for the pattern and
    // misreads a quarter of the symbol; from version 14 on no pattern stands in the middle.
    if (made && made->version() >= 7 && made->version() < clearMiddleVersion)
        made = QRMatrix::make(text, "Q", clearMiddleVersion);
    if (!made) return nullptr;
    if (entries_.size() > kEmptyAbove) entries_.clear();
    auto shared = std::make_shared<const QRMatrix>(std::move(*made));
    entries_.emplace(text, shared);
    return shared;
}

}  // namespace norvale
