/*
 * Keeps one shared QR matrix per text, made on first request; a failed text returns null and is
 * tried again next time.
 */
#include "ui/QRMatrixCache.hpp"

namespace norvale {

std::shared_ptr<const QRMatrix> QRMatrixCache::matrix(const std::string& text) {
    if (auto found = entries_.find(text); found != entries_.end()) return found->second;
    auto made = QRMatrix::make(text, "Q");
    if (!made) return nullptr;
    // Matrices callers still hold survive this through their shared pointers.
    if (entries_.size() > kEmptyAbove) entries_.clear();
    auto shared = std::make_shared<const QRMatrix>(std::move(*made));
    entries_.emplace(text, shared);
    return shared;
}

}  // namespace norvale
