/*
 * Maps the theme's colours onto Qt's palette roles, so that widgets painting from their palette
 * match the views that read the theme directly. The palette holds colours resolved when it was
 * built, so it has to be built and applied again after the appearance changes.
 */
#include "ui/theme/ThemePalette.hpp"

#include <QWidget>

#include "ui/theme/Theme.hpp"

namespace norvale {

QPalette themePalette() {
    QPalette p;
    const QColor bg = Theme::bg(), surface = Theme::surface(), surface2 = Theme::surface2(), text = Theme::text(),
                 muted = Theme::muted(), line = Theme::line();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, bg);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, surface2);
        // Only Text and ButtonText fade when disabled; WindowText keeps the full text colour in
        // all three groups.
        p.setColor(group, QPalette::Text, group == QPalette::Disabled ? muted : text);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Button, surface2);
        p.setColor(group, QPalette::ButtonText, group == QPalette::Disabled ? muted : text);
        p.setColor(group, QPalette::Highlight, Theme::signal());
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Light, surface);
        p.setColor(group, QPalette::Midlight, surface2);
        p.setColor(group, QPalette::Mid, line);
        p.setColor(group, QPalette::Dark, line);
        p.setColor(group, QPalette::Shadow, line);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Link, Theme::signal());
    }
    return p;
}

void applyThemePalette(QWidget& widget) {
    const QPalette wanted = themePalette();
    const QPalette& current = widget.palette();
    // Three roles stand in for the whole palette: each differs between light and dark, as Window
    // does with 0xF7F4EF and 0x0E0D0C. Returning early spares the widget the palette change event
    // that setPalette can send.
    if (current.color(QPalette::Window) == wanted.color(QPalette::Window) &&
        current.color(QPalette::Base) == wanted.color(QPalette::Base) &&
        current.color(QPalette::Text) == wanted.color(QPalette::Text))
        return;
    widget.setPalette(wanted);
}

}  // namespace norvale
