#pragma once
// A row that wraps: its items stand left to right on a line, and an item that does not fit in what
// is left of the width starts the next line. A title with its control, or a run of chips, keeps every
// item whole in a narrow window instead of cutting it or widening the page; where there is room it
// lays out exactly as a row would.
//
// Items added after addStretch() keep to the trailing edge, as items after a flexible space in a
// row do: on a line they share with earlier items they stand at its end, and lines of their own end
// at the trailing edge too. Each item takes its preferred width (at most the line's, never less
// than its minimum) and, as in a row, the line's height up to its own maximum, centred.
//
// A layout that shares its lines lets its items give way before any goes down a line, as a row of
// texts does: on a line too narrow for all of them each gets what it asks for up to an even share,
// so the widest give way first and none is cut below its minimum; an item starts the next line only
// when the line could not give it and those before it their minimums.
//
// Main thread only. Owns its items like any layout.
#include <QLayout>
#include <QList>

namespace norvale {

class FlowLayout : public QLayout {
public:
    FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The items added from now on keep to the trailing edge.
    void addStretch();
    void setSharesLines(bool shares);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // All on one line.
    QSize sizeHint() const override;
    // As narrow as its widest item allows; as low as one line, as a wrapping label is.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (moving them when `apply`) and answers the height they take.
    int arrange(const QRect& rect, bool apply) const;

    int horizontalSpacing_;
    int verticalSpacing_;
    QList<QLayoutItem*> items_;
    // The index of the first trailing item; -1 while there is none.
    int trailingFrom_ = -1;
    bool sharesLines_ = false;
};

}  // namespace norvale
