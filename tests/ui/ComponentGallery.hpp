#pragma once
// Every small component and style on one page-coloured window, for the gallery images and the idle
// benchmark. Header-only: the benchmark includes it without the test framework.
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/AppGlyph.hpp"
#include "ui/Badge.hpp"
#include "ui/Button.hpp"
#include "ui/Card.hpp"
#include "ui/CursorGlyph.hpp"
#include "ui/IconTile.hpp"
#include "ui/SectionTitle.hpp"
#include "ui/SettingRow.hpp"
#include "ui/StatusDot.hpp"
#include "ui/TechChip.hpp"
#include "ui/Theme.hpp"

namespace norvale::test {

class ComponentGallery : public QWidget {
public:
    explicit ComponentGallery(bool pulsing = false) {
        auto* page = new QVBoxLayout(this);
        page->setContentsMargins(28, 24, 28, 28);
        page->setSpacing(18);
        page->addWidget(new SectionTitle(QStringLiteral("Overview"),
                                         QStringLiteral("Phones and tablets on your Wi\u2011Fi can see and control this "
                                                        "computer\u2019s screen once you let them in.")));

        auto* status = new QWidget;
        auto* statusRow = new QHBoxLayout(status);
        statusRow->setContentsMargins(0, 0, 0, 0);
        statusRow->setSpacing(10);
        dot = new StatusDot(ThemeColor::ok, pulsing);
        statusRow->addWidget(dot);
        statusRow->addWidget(new Badge(QStringLiteral("Listening"), ThemeColor::ok, true));
        statusRow->addWidget(new Badge(QStringLiteral("2 devices"), ThemeColor::signal, false));
        statusRow->addWidget(new Badge(QStringLiteral("Off"), ThemeColor::danger, true));
        statusRow->addWidget(new TechChip(QStringLiteral("192.168.1.24:7400"), true));
        statusRow->addWidget(new TechChip(QStringLiteral("Living room"), false));
        statusRow->addStretch(1);
        page->addWidget(status);

        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(8);
        rowsLayout->addWidget(new SettingRow(QStringLiteral("cup.and.saucer"), QStringLiteral("Keep computer awake while connected"),
                                             QStringLiteral("Stops the display from sleeping while a device is connected."),
                                             ThemeColor::signal, new Button(QStringLiteral("Change"), SecondaryButtonStyle{})));
        rowsLayout->addWidget(new SettingRow(QStringLiteral("network"), QStringLiteral("Network port"), std::nullopt, ThemeColor::ok,
                                             Button::icon(QStringLiteral("xmark"), IconButtonStyle{28, ThemeColor::muted})));
        page->addWidget(Card::card(rows, 20, ThemeColor::surface));

        auto* glyphs = new QWidget;
        auto* glyphRow = new QHBoxLayout(glyphs);
        glyphRow->setContentsMargins(0, 0, 0, 0);
        glyphRow->setSpacing(16);
        glyphRow->addWidget(new AppGlyph(64));
        glyphRow->addWidget(new AppGlyph(24));
        auto* cursor = new CursorGlyph(ThemeColor::signal, ThemeColor::signal, false);
        cursor->setFixedSize(64, 64);
        glyphRow->addWidget(cursor);
        for (const char* symbol : {"lock.shield", "iphone", "globe", "light.max"}) {
            glyphRow->addWidget(new IconTile(QString::fromLatin1(symbol), ThemeColor::signal, 34));
        }
        glyphRow->addStretch(1);
        page->addWidget(glyphs);

        auto* buttons = new QWidget;
        auto* buttonRow = new QHBoxLayout(buttons);
        buttonRow->setContentsMargins(0, 0, 0, 0);
        buttonRow->setSpacing(12);
        buttonRow->addWidget(new Button(QStringLiteral("Get started"), PrimaryButtonStyle{true}));
        buttonRow->addWidget(new Button(QStringLiteral("Allow"), PrimaryButtonStyle{false}));
        buttonRow->addWidget(new Button(QStringLiteral("Not now"), SecondaryButtonStyle{true}));
        buttonRow->addWidget(new Button(QStringLiteral("Revoke"), SecondaryButtonStyle{false, ThemeColor::danger}));
        auto* disabled = new Button(QStringLiteral("Disabled"), PrimaryButtonStyle{false});
        disabled->setEnabled(false);
        buttonRow->addWidget(disabled);
        buttonRow->addWidget(Button::icon(QStringLiteral("arrow.clockwise"), IconButtonStyle{28, ThemeColor::text}));
        buttonRow->addStretch(1);
        page->addWidget(buttons);
        page->addStretch(1);
    }

    StatusDot* dot = nullptr;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::bg()); }
};

}  // namespace norvale::test
