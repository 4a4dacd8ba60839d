/*
 * Wraps a shared injector and its sink in plain callables. Each callable captures a shared pointer
 * of its own, so the objects live as long as some copy of the handler does.
 */
#include "input/InputHandler.hpp"

#include "input/InputInjector.hpp"
#include "input/RecordingSink.hpp"

namespace norvale {

InputHandler InputHandler::make(std::shared_ptr<InputInjector> injector, std::shared_ptr<InputSink> sink) {
    InputHandler result;
    // A null sink counts as not trusted.
    result.isTrusted = [sink] { return sink && sink->isTrusted(); };
    result.handle = [injector](const ClientMessage& command, const Rect& bounds) { injector->handle(command, bounds); };
    result.releaseAll = [injector] { injector->releaseAll(); };
    return result;
}

InputHandler InputHandler::recording(const std::filesystem::path& log, bool trusted, SerialQueue& queue) {
    auto sink = std::make_shared<RecordingSink>(log, Point{0, 0}, trusted);
    // No key map is passed, so characters resolve by their ANSI positions.
    return make(InputInjector::make(sink, nullptr, queue), sink);
}

}  // namespace norvale
