#pragma once
// Qt's own controls (text fields, pop-up menus, check boxes) draw from the widget palette, not from
// the theme: this keeps a view's palette on the theme's current colours, so the controls inside it
// follow light and dark like the painted parts. A view calls it at the start of its paintEvent,
// before its children paint; nothing changes, and nothing is repainted, while the colours hold.
//
// Main thread only.
#include <QPalette>

class QWidget;

namespace norvale {

// The palette of the theme's current appearance.
QPalette themePalette();
// Sets themePalette() on `widget` (its children inherit it) when it differs from the one it has.
void applyThemePalette(QWidget& widget);

}  // namespace norvale
