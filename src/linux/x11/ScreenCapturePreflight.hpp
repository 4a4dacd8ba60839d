#pragma once
// Whether the screen can be read now: the X display opens and a pixel of its root window can be
// fetched. Never prompts anyone; every call asks afresh.
#include <string>

namespace norvale {

struct ScreenCapturePreflight {
    // `display` empty means $DISPLAY.
    static bool check(const std::string& display = {});
};

}  // namespace norvale
