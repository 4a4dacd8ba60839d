#pragma once
// A name or text from a device or the network as one line of plain text: every line break, tab and
// other control character becomes a blank, so it can never take a second line in a row; embeddings,
// overrides and isolates are dropped, so it reads in the order it was written; and a text with
// right-to-left letters comes as one isolated run (U+2068 … U+2069), which cannot reorder what a
// view puts around it (UnicodeText::oneLine). Every view that shows a device's name takes it through
// here.
//
// Pure; any thread.
#include <QString>
#include <string>

namespace norvale {

QString oneLine(const std::string& text);

}  // namespace norvale
