#pragma once
// The input injector as the host server sees it: plain callables, so a session needs neither the
// injector nor its sink, and a host without input leaves them empty.
#include <filesystem>
#include <functional>
#include <memory>

#include "kit/ClientMessage.hpp"
#include "kit/Geometry.hpp"
#include "kit/SerialQueue.hpp"

namespace norvale {

class InputInjector;
class InputSink;

struct InputHandler {
    // Whether synthetic input may be posted.
    std::function<bool()> isTrusted;
    // Carries out an input command against the device's display bounds (points); on the host queue.
    std::function<void(const ClientMessage& command, const Rect& bounds)> handle;
    std::function<void()> releaseAll;

    static InputHandler make(std::shared_ptr<InputInjector> injector, std::shared_ptr<InputSink> sink);
    // An injector over a sink that appends every event to `log` (one JSON line each) instead of posting it.
    static InputHandler recording(const std::filesystem::path& log, bool trusted, SerialQueue& queue);
};

}  // namespace norvale
