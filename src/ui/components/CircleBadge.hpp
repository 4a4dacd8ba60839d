#pragma once
// A filled circle with a symbol or a short text on it: the numbered or checked badge of a permission
// row, the big check of a device that has just connected. The content can pop in, scaling up from
// nothing about the centre while fading in, on Theme.spring; the circle stays put.
//
// Main thread only. Owned by its parent widget.
#include <QFont>
#include <QWidget>

#include "ui/theme/Theme.hpp"

namespace norvale {

class SpringTransition;

class CircleBadge : public QWidget {
public:
    // `fillOpacity` scales the fill colour's alpha (0.12 for a soft wash).
    CircleBadge(qreal diameter, ThemedColor fill, qreal fillOpacity = 1, QWidget* parent = nullptr);

    void setFill(ThemedColor fill, qreal fillOpacity = 1);
    // A symbol at `pixelSize` in `tint`, at `weight` (Symbols::draw).
    void setSymbol(const QString& symbol, qreal pixelSize, ThemedColor tint, QFont::Weight weight = QFont::Normal);
    // A text in `font` and `tint`.
    void setText(const QString& text, const QFont& font, ThemedColor tint);
    // Starts the content's entrance from nothing, even while the badge is not shown yet: a badge
    // made the moment it pops in is shown by its layout a turn of the event loop later. Callers
    // pop in only what is on screen.
    void popIn();
    // How far the content has come in: 1 at rest.
    qreal contentScale() const;
    const QString& symbol() const { return symbol_; }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal diameter_;
    ThemedColor fill_;
    qreal fillOpacity_;
    QString symbol_;
    qreal symbolSize_ = 0;
    QFont::Weight symbolWeight_ = QFont::Normal;
    QString text_;
    QFont font_;
    ThemedColor tint_ = ThemeColor::text;
    SpringTransition* entrance_;
};

}  // namespace norvale
