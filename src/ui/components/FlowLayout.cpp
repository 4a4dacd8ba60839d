#include "ui/components/FlowLayout.hpp"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace norvale {

namespace {

// One item on its line, and the width it is given there.
struct Placed {
    QLayoutItem* item;
    int minimum;
    // Its preferred width, at most the line's and never below its minimum.
    int wanted;
    int width;
    bool trailing;
};

// Gives each item what it wants up to an even share of `room`, never less than its minimum: the
// items that want more than the share are cut to one level, the highest at which all fit, and the
// points left over go one each to the first of them. Items that fit as they are keep their widths.
void share(std::vector<Placed>& line, int room) {
    const auto takenAt = [&line](int level) {
        int sum = 0;
        for (const Placed& p : line) sum += std::clamp(level, p.minimum, p.wanted);
        return sum;
    };
    int widest = 0;
    for (const Placed& p : line) widest = std::max(widest, p.wanted);
    if (takenAt(widest) <= room) return;
    if (takenAt(0) >= room) {
        for (Placed& p : line) p.width = p.minimum;
        return;
    }
    int low = 0, high = widest;  // takenAt(low) < room <= takenAt(high) throughout
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        (takenAt(middle) < room ? low : high) = middle;
    }
    int left = room - takenAt(low);
    for (Placed& p : line) {
        p.width = std::clamp(low, p.minimum, p.wanted);
        if (left > 0 && p.minimum <= low && low < p.wanted) {
            ++p.width;
            --left;
        }
    }
}

}  // namespace

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addStretch() { trailingFrom_ = int(items_.size()); }

void FlowLayout::setSharesLines(bool shares) {
    sharesLines_ = shares;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    if (trailingFrom_ > index) --trailingFrom_;
    invalidate();
    return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
    int width = 0, height = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? horizontalSpacing_ : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
    int width = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) width = std::max(width, item->minimumSize().width());
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), sizeHint().height()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const int width = std::max(0, area.width());
    std::vector<std::vector<Placed>> lines(1);
    // What the line holds so far: the items' wanted widths, or their minimums where lines are shared.
    int used = 0;
    for (int i = 0; i < items_.size(); ++i) {
        QLayoutItem* item = items_[i];
        if (item->isEmpty()) continue;
        const int minimum = item->minimumSize().width();
        const int wanted = std::max(minimum, std::min(item->sizeHint().width(), width));
        const int takes = sharesLines_ ? minimum : wanted;
        if (!lines.back().empty() && used + horizontalSpacing_ + takes > width) {
            lines.emplace_back();
            used = 0;
        }
        used += (lines.back().empty() ? 0 : horizontalSpacing_) + takes;
        lines.back().push_back({item, minimum, wanted, wanted, trailingFrom_ >= 0 && i >= trailingFrom_});
    }
    if (sharesLines_)
        for (auto& line : lines)
            if (!line.empty()) share(line, width - horizontalSpacing_ * int(line.size() - 1));

    int y = area.top();
    bool firstLine = true;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        if (!firstLine) y += verticalSpacing_;
        firstLine = false;
        int height = 0, trailingWidth = 0;
        for (const Placed& p : line) {
            const QLayoutItem* item = p.item;
            height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(p.width) : item->sizeHint().height());
            if (p.trailing) trailingWidth += (trailingWidth > 0 ? horizontalSpacing_ : 0) + p.width;
        }
        if (apply) {
            int x = area.left();
            bool inTrailing = false;
            for (const Placed& p : line) {
                if (p.trailing && !inTrailing) {
                    inTrailing = true;
                    x = std::max(x, area.left() + width - trailingWidth);
                }
                // As in a row: the item takes the line's height up to its maximum, centred.
                p.item->setGeometry(QRect(x, y, p.width, height));
                x += p.width + horizontalSpacing_;
            }
        }
        y += height;
    }
    return y - area.top() + margins.top() + margins.bottom();
}

}  // namespace norvale
