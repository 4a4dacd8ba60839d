#pragma once
// Building the input side of the wiring: the sink chosen by the configuration, the keyboard
// layout source, the injector and the layout watcher.
#include <functional>
#include <memory>
#include <optional>

#include "config/AppConfig.hpp"
#include "kit/Geometry.hpp"
#include "kit/MainQueue.hpp"
#include "kit/SerialQueue.hpp"

namespace norvale {

class InputInjector;
class InputSink;
class KeyNameMap;
class KeyboardLayoutSource;
class ScratchKeycodes;
class XkbLayoutWatcher;

struct AppInput {
    std::shared_ptr<KeyboardLayoutSource> layoutSource;
    std::shared_ptr<ScratchKeycodes> scratch;
    std::shared_ptr<KeyNameMap> keyMap;
    std::shared_ptr<InputSink> sink;
    std::shared_ptr<InputInjector> injector;
    std::shared_ptr<XkbLayoutWatcher> layoutWatcher;

    // The key map on the desktop's current layout, the sink chosen by the configuration and the
    // injector on it. `mainCenter` is the centre of the main display, where a recording pointer
    // starts (absent without a display).
    static AppInput make(const AppConfig& config, std::optional<Point> mainCenter,
                         SerialQueue& hostQueue, std::shared_ptr<MainQueue> mainQueue);
    // Calls `changed` (on a thread of the watcher's own) whenever the keyboard layout changes.
    void watchLayout(std::function<void()> changed);
    void reloadKeyMap();
    bool isTrusted() const;
    // The pointer in global display points.
    Point pointerLocation() const;
    // Lets go of every held button; on the host queue.
    void releaseAll() const;
};

}  // namespace norvale
