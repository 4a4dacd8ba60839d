#include "ui/components/QRCodeLayout.hpp"

#include <algorithm>
#include <cmath>

namespace norvale {

QRCodeLayout QRCodeLayout::make(int size, bool showsLogo, double width, double height) {
    QRCodeLayout l;
    l.size = size;
    if (showsLogo) {
        // About a fifth of the symbol, odd so that it sits on the middle module; error correction Q
        // restores what the hole takes away.
        l.logoModules = int(std::lround(0.22 * size)) | 1;
        const int start = (size - l.logoModules) / 2;
        l.holeFirst = start - 1;
        l.holeLast = start + l.logoModules;
    }
    l.side = std::max(0.0, std::min(width, height));
    l.cardX = (width - l.side) / 2;
    l.cardY = (height - l.side) / 2;
    l.module = size > 0 ? l.side / (size + 2 * quietModules) : 0;
    return l;
}

bool QRCodeLayout::inFinder(int row, int column) const {
    const int far = size - finderModules;
    return (row < finderModules && column < finderModules) || (row < finderModules && column >= far) ||
           (row >= far && column < finderModules);
}

}  // namespace norvale
