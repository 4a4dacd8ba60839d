/*
 * Converts the UTF-8 result of UnicodeText::oneLine into a QString.
 */
#include "ui/components/OneLine.hpp"

#include "app/UnicodeText.hpp"

namespace norvale {

QString oneLine(const std::string& text) { return QString::fromStdString(UnicodeText::oneLine(text)); }

}  // namespace norvale
