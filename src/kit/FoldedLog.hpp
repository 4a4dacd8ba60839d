#pragma once
// Log lines that a peer can make us repeat without end (a refused hello, a refused connection, a
// timed-out request head) are folded: the first one of a kind is written in full, and the repeats are
// counted and written at most once a second as "N more <what> in the last second". A kind that stays
// quiet for a whole second starts over with a full line. That keeps a flood from filling the journal.
//
// Lives on one serial queue (its owner's, the host queue): note() is called there and the once-a-second
// summaries run there. The owner holds it; summaries still due when it goes are dropped.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "kit/Log.hpp"
#include "kit/SerialQueue.hpp"

namespace norvale {

class FoldedLog {
public:
    static constexpr auto window = std::chrono::seconds(1);

    FoldedLog(std::string_view category, SerialQueue& queue);
    ~FoldedLog();
    FoldedLog(const FoldedLog&) = delete;
    FoldedLog& operator=(const FoldedLog&) = delete;

    // `key` names the kind (and usually the remote address); `line` is written when the kind is new;
    // otherwise the repeat is counted toward "N more `what` in the last second".
    void note(LogLevel level, const std::string& key, std::string_view line, std::string_view what);

private:
    struct Kind {
        LogLevel level;
        std::string what;
        long count = 0;
    };
    struct State {
        std::string category;
        std::map<std::string, Kind> kinds;
    };
    void scheduleFlush(const std::string& key);

    std::shared_ptr<State> state_;
    SerialQueue& queue_;
};

}  // namespace norvale
