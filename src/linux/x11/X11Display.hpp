#pragma once
// Whether an X display can be reached at all: the program's entry uses it to choose between the
// desktop application and the headless host. Any thread.
#include <string>

namespace norvale {

// Opens and closes a connection to `display` ($DISPLAY when empty); false when it does not open.
bool x11DisplayOpens(const std::string& display = {});

}  // namespace norvale
