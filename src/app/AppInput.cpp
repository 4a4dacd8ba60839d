#include "app/AppInput.hpp"

#include "input/InputInjector.hpp"
#include "input/RecordingSink.hpp"
#include "linux/x11/DesktopCommandRunner.hpp"
#include "linux/x11/ScratchKeycodes.hpp"
#include "linux/x11/X11KeymapSource.hpp"
#include "linux/x11/XSettings.hpp"
#include "linux/x11/XTestEventSink.hpp"
#include "linux/x11/XkbLayoutWatcher.hpp"

namespace norvale {

AppInput AppInput::make(const AppConfig& config, std::optional<Point> mainCenter,
                        SerialQueue& hostQueue, std::shared_ptr<MainQueue> mainQueue) {
    AppInput input;
    // The desktop's own double-click interval, so that clicks count as the user's toolkit counts them.
    std::optional<double> interval = XSettings::doubleClickInterval();
    input.layoutSource = std::make_shared<X11KeymapSource>();
    input.scratch = std::make_shared<ScratchKeycodes>();
    input.keyMap = std::make_shared<KeyNameMap>(input.layoutSource);
    if (config.inputSink.isRecord()) {
        input.sink = std::make_shared<RecordingSink>(config.inputSink.log(), mainCenter.value_or(Point{720, 450}),
                                                     !config.simulateNoAccessibility);
    } else {
        auto runner = std::make_shared<DesktopCommandRunner>(std::string(), mainQueue);
        XTestEventSink::Options options;
        if (interval) options.doubleClickInterval = *interval;
        input.sink = XTestEventSink::make(options, input.keyMap, runner, &hostQueue, input.scratch);
    }
    input.injector = InputInjector::make(input.sink, input.keyMap, hostQueue);
    if (interval) input.injector->setDoubleClickInterval(*interval);
    return input;
}

void AppInput::watchLayout(std::function<void()> changed) {
    layoutWatcher = std::make_shared<XkbLayoutWatcher>(std::string(), scratch, std::move(changed));
}

void AppInput::reloadKeyMap() { keyMap->reload(); }

bool AppInput::isTrusted() const { return sink->isTrusted(); }

Point AppInput::pointerLocation() const { return sink->pointerLocation(); }

void AppInput::releaseAll() const { injector->releaseAll(); }

}  // namespace norvale
