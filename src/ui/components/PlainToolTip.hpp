#pragma once
// A tooltip that shows its text as it is. Qt reads a tooltip as markup whenever it looks like markup,
// so a device named "<img src=…>" would have the tooltip load a picture from that path as the pointer
// rests on it (a named pipe or the terminal's input blocks the whole program) and "<a href=…>" would
// draw a link. Every tooltip that holds text from a device or the network is made here: the text is
// escaped and handed over as markup of literal characters, its blanks and line breaks kept, each
// line on one line as in a tooltip of plain text. A line wider than a tooltip may be is cut with "…".
//
// Main thread only (it measures in the tooltip's font).
#include <QString>

namespace norvale {

QString plainToolTip(const QString& text);

// The widest a line of such a tooltip is drawn.
inline constexpr int plainToolTipLineWidth = 480;

}  // namespace norvale
