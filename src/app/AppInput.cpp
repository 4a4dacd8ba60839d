#include "app/AppInput.hpp"

#include "input/InputInjector.hpp"
#include "input/RecordingSink.hpp"

namespace norvale {

AppInput AppInput::make(const AppConfig& config, std::optional<std::pair<double, double>> mainCenter,
                        std::shared_ptr<KeyNameMap> keyMap, SerialQueue& hostQueue) {
    AppInput input;
    if (config.inputSink.isRecord()) {
        Point start{720, 450};
        if (mainCenter) start = Point{mainCenter->first, mainCenter->second};
        input.sink = std::make_shared<RecordingSink>(config.inputSink.log(), start, !config.simulateNoAccessibility);
    } else {
        input.sink = std::make_shared<RecordingSink>(std::nullopt, Point{720, 450}, false);
    }
    input.injector = InputInjector::make(input.sink, std::move(keyMap), hostQueue);
    return input;
}

bool AppInput::isTrusted(const InputSink& sink) { return sink.isTrusted(); }

}  // namespace norvale
