#pragma once
// Building the input side of the wiring. Kept in a translation unit of its own: the input
// library's geometry and the capture library's are separate types of the same names.
#include <memory>
#include <optional>
#include <utility>

#include "app/config/AppConfig.hpp"
#include "kit/SerialQueue.hpp"

namespace norvale {

class InputInjector;
class InputSink;
class KeyNameMap;

struct AppInput {
    std::shared_ptr<InputSink> sink;
    std::shared_ptr<InputInjector> injector;

    // The sink chosen by the configuration and the injector on it. `mainCenter` is the centre of the
    // main display, where a recording pointer starts (absent without a display).
    static AppInput make(const AppConfig& config, std::optional<std::pair<double, double>> mainCenter,
                         std::shared_ptr<KeyNameMap> keyMap, SerialQueue& hostQueue);
    static bool isTrusted(const InputSink& sink);
};

}  // namespace norvale
