#pragma once
// The "chevron.right" at the end of a row that opens something in place, turned a quarter clockwise
// as it opens: setTurn(0) closed, 1 open, and anything between (or a little past 1) while the
// opening follows its spring. It takes no clicks: the row does.
//
// Main thread only. Owned by its parent widget.
#include <QWidget>

namespace norvale {

class DisclosureChevron : public QWidget {
public:
    explicit DisclosureChevron(QWidget* parent = nullptr);

    void setTurn(qreal turn);
    qreal degrees() const { return 90 * turn_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal turn_ = 0;
};

}  // namespace norvale
