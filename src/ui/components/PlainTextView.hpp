#pragma once
// A block of text from outside (the back end, a device, an address) shown as it is: never read as
// markup and never a link to follow, wrapped at word boundaries and, where one word is longer than
// the line, inside it, so no text can widen its window. Selectable for copying. Its height follows
// its width; given a maximum height it scrolls past it. Colours follow the appearance.
//
// Main thread only. Owned by its parent widget.
#include <QTextEdit>

#include "ui/theme/Theme.hpp"

namespace norvale {

class PlainTextView : public QTextEdit {
public:
    PlainTextView(const QFont& font, ThemedColor color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    // The height the whole text takes at `width`, without scrolling.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedColor color_;
};

}  // namespace norvale
