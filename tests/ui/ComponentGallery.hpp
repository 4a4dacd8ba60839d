/*
 * Builds one fixed page of sample widgets in its constructor, stacked from top to bottom: heading,
 * status strip, card of setting rows, glyph strip and button strip. Widgets are made with new and
 * handed to a layout, so Qt's parent ownership deletes them with the gallery. Only the status dot
 * stays reachable by name afterwards.
 */
#pragma once
// Every small component and style on one page-coloured window, for the gallery images and the idle
// benchmark. Header-only: the benchmark includes it without the test framework.
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/components/AppGlyph.hpp"
#include "ui/components/Badge.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/Card.hpp"
#include "ui/components/CursorGlyph.hpp"
#include "ui/components/IconTile.hpp"
#include "ui/components/SectionTitle.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/components/StatusDot.hpp"
#include "ui/components/TechChip.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale::test {

class ComponentGallery : public QWidget {
    // A strip of widgets side by side, `spacing` apart, pushed to the leading edge.
    static QWidget* strip(int spacing, std::initializer_list<QWidget*> widgets) {
        // Has no parent yet: the caller must add it to a layout, which takes ownership.
        auto* strip = new QWidget;
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(spacing);
        // The layout is already installed on the strip, so each widget is reparented to it here,
        // in list order from left to right.
        for (QWidget* widget : widgets) row->addWidget(widget);
        row->addStretch(1);
        return strip;
    }

public:
    explicit ComponentGallery(bool pulsing = false) {
        auto* page = new QVBoxLayout(this);
        page->setContentsMargins(28, 24, 28, 28);
        page->setSpacing(18);
        page->addWidget(new SectionTitle(QStringLiteral("Overview"),
                                         QStringLiteral("Phones and tablets on your Wi\u2011Fi can see and control this "
                                                        "computer\u2019s screen once you let them in.")));

        // Set before the list below is built, since the list copies the pointer; any later and the
        // strip would receive null.
        dot = new StatusDot(ThemeColor::ok, pulsing);
        page->addWidget(strip(10, {dot, new Badge(QStringLiteral("Listening"), ThemeColor::ok, true),
                                   new Badge(QStringLiteral("2 devices"), ThemeColor::signal, false),
                                   new Badge(QStringLiteral("Off"), ThemeColor::danger, true),
                                   new TechChip(QStringLiteral("192.168.1.24:7400"), true),
                                   new TechChip(QStringLiteral("Living room"), false)}));

        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(8);
        rowsLayout->addWidget(new SettingRow(QStringLiteral("cup.and.saucer"), QStringLiteral("Keep computer awake while connected"),
                                             QStringLiteral("Stops the display from sleeping while a device is connected."),
                                             ThemeColor::signal, new Button(QStringLiteral("Change"), SecondaryButtonStyle{})));
        // With nullopt the row has no detail label, so the card shows both forms of a row.
        rowsLayout->addWidget(new SettingRow(QStringLiteral("network"), QStringLiteral("Network port"), std::nullopt, ThemeColor::ok,
                                             Button::icon(QStringLiteral("xmark"), IconButtonStyle{28, ThemeColor::muted})));
        page->addWidget(Card::card(rows, 20, ThemeColor::surface));

        auto* cursor = new CursorGlyph(ThemeColor::signal, ThemeColor::signal, false);
        // The glyph draws from its shorter side and is given no size when constructed, so without
        // this the layout would decide its scale.
        cursor->setFixedSize(64, 64);
        // 64 and 24 show both forms of the app glyph: its cursor casts a shadow only above 24.
        page->addWidget(strip(16, {new AppGlyph(64), new AppGlyph(24), cursor,
                                   new IconTile(QStringLiteral("lock.shield"), ThemeColor::signal, 34),
                                   new IconTile(QStringLiteral("iphone"), ThemeColor::signal, 34),
                                   new IconTile(QStringLiteral("globe"), ThemeColor::signal, 34),
                                   new IconTile(QStringLiteral("light.max"), ThemeColor::signal, 34)}));

        // Needs a name because setEnabled returns nothing and cannot be called inside the list.
        // The style matches "Allow", so the two differ only in state and text.
        auto* disabled = new Button(QStringLiteral("Disabled"), PrimaryButtonStyle{false});
        disabled->setEnabled(false);
        page->addWidget(strip(12, {new Button(QStringLiteral("Get started"), PrimaryButtonStyle{true}),
                                   new Button(QStringLiteral("Allow"), PrimaryButtonStyle{false}),
                                   new Button(QStringLiteral("Not now"), SecondaryButtonStyle{true}),
                                   new Button(QStringLiteral("Revoke"), SecondaryButtonStyle{false, ThemeColor::danger}),
                                   disabled,
                                   Button::icon(QStringLiteral("arrow.clockwise"), IconButtonStyle{28, ThemeColor::text})}));
        // Takes the spare height, so a taller window leaves the sections together at the top.
        page->addStretch(1);
    }

    // Not owned through this pointer: its strip is the parent, so it is valid only while the
    // gallery lives.
    StatusDot* dot = nullptr;

protected:
    // The colour is looked up at every paint, so one instance can be rendered in light and then in
    // dark.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::bg()); }
};

}  // namespace norvale::test
