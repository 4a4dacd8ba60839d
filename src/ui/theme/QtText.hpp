#pragma once
// Below the views text travels as UTF-8 std::string; Qt wants QString. One short name, because
// nearly every value a view shows from the model passes through it.
#include <QString>
#include <string>

namespace norvale {

inline QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace norvale
