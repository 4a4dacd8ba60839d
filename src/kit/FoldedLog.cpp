/*
 * An entry in `kinds` means that a window is open for that key, and exactly one flush is then
 * pending. With five notes inside a window, the first is logged at once and the flush reports "4
 * more".
 */
#include "kit/FoldedLog.hpp"

namespace norvale {

FoldedLog::FoldedLog(std::string_view category, SerialQueue& queue)
    : state_(std::make_shared<State>(State{std::string(category), {}})), queue_(queue) {}

FoldedLog::~FoldedLog() = default;

void FoldedLog::note(LogLevel level, const std::string& key, std::string_view line, std::string_view what) {
    auto it = state_->kinds.find(key);
    if (it != state_->kinds.end()) {
        ++it->second.count;
        return;
    }
    state_->kinds.emplace(key, Kind{level, std::string(what), 0});
    logMessage(level, state_->category, line);
    scheduleFlush(key);
}

void FoldedLog::scheduleFlush(const std::string& key) {
    std::weak_ptr<State> weak = state_;
    // Only the FoldedLog owns the state, so a failed lock means that the object is gone; `this`
    // must not be touched before that test.
    queue_.postAfter(window, [weak, key, this] {
        auto state = weak.lock();
        if (!state) return;
        auto it = state->kinds.find(key);
        if (it == state->kinds.end()) return;
        if (it->second.count == 0) {
            state->kinds.erase(it);
            return;
        }
        logMessage(it->second.level, state->category,
                   std::to_string(it->second.count) + " more " + it->second.what + " in the last second");
        it->second.count = 0;
        scheduleFlush(key);
    });
}

}  // namespace norvale
