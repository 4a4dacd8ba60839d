/*
 * Lays out a heading above a row of explanatory cards, all built once in the constructor from a
 * local table. Each table entry goes through tile(), which stacks icon, title and wrapped text and
 * wraps them in a card; nothing changes afterwards.
 */
#include "ui/main/HowToPair.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/components/Card.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/IconTile.hpp"
#include "ui/components/ThemedLabel.hpp"

namespace norvale {

HowToPair::HowToPair(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new ThemedLabel(QStringLiteral("How pairing works"), Fonts::system(15, QFont::Bold), ThemeColor::text, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    struct Tile { const char* symbol; const char* title; const char* text; };
    // The titles and texts are UTF-8 literals, hence fromUtf8. Every tile gets stretch 1, and
    // AlignTop lets each keep its own height instead of growing to the tallest.
    for (const Tile& t : {
             Tile{"qrcode.viewfinder", "Scan to pair",
                  "The QR code carries a one-time secret, so pairing is instant and nobody else can reuse it."},
             Tile{"number.square", "Or confirm a code",
                  "Tap your computer in the app. Check the 6-digit code matches on both screens, then click Allow here."},
             Tile{"lock.shield", "Private by design",
                  "End-to-end encrypted, directly over your Wi\u2011Fi. No account, no cloud. Revoke any device anytime."},
         })
        row->addWidget(tile(t.symbol, QString::fromUtf8(t.title), QString::fromUtf8(t.text), this), 1, Qt::AlignTop);
    column->addLayout(row);
}

QWidget* HowToPair::tile(const QString& symbol, const QString& title, const QString& text, QWidget* parent) {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(new IconTile(symbol, ThemeColor::signal, 34, content), 0, Qt::AlignLeft);
    stack->addWidget(new ThemedLabel(title, Fonts::system(13.5, QFont::DemiBold), ThemeColor::text, content));
    auto* body = new ThemedLabel(text, Fonts::system(12), ThemeColor::muted, content);
    body->setWordWrap(true);
    stack->addWidget(body);
    // Takes up the spare height, so icon, title and text stay together at the top of a short tile.
    stack->addStretch(1);
    content->setMinimumHeight(150);
    // Ignored drops the content's preferred width, so a longer text does not claim a wider tile
    // than its neighbours.
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return Card::card(content, 16, ThemeColor::surface, parent);
}

}  // namespace norvale
