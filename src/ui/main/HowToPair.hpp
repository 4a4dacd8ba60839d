#pragma once
// The overview page's last block: how pairing works, in three tiles of equal width (scan to pair,
// confirm a code, private by design). Fixed texts; reads nothing.
//
// Main thread only. Owned by the overview page.
#include <QWidget>

namespace norvale {

class HowToPair : public QWidget {
public:
    explicit HowToPair(QWidget* parent = nullptr);

private:
    static QWidget* tile(const QString& symbol, const QString& title, const QString& text, QWidget* parent);
};

}  // namespace norvale
