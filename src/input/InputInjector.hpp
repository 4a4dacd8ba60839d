#pragma once
// Turns the input commands of signed-in devices into synthetic events: pointer moves and drags,
// presses with double- and triple-click counting, clicks, scrolling with gesture and momentum
// phases, keys by name, typed text, media keys and desktop actions. One injector serves every
// session; it runs on the host queue, where its momentum-end timer runs too.
#include <functional>
#include <map>
#include <memory>

#include "input/InputSink.hpp"
#include "input/KeyNameMap.hpp"
#include "input/PressTracker.hpp"
#include "input/ScrollMapper.hpp"
#include "input/SystemActionMapping.hpp"
#include "kit/ClientMessage.hpp"
#include "kit/FoldedLog.hpp"
#include "kit/SerialQueue.hpp"

namespace norvale {

class InputInjector : public std::enable_shared_from_this<InputInjector> {
public:
    using Clock = std::function<double()>;
    static constexpr std::chrono::milliseconds momentumEndDelay{120};
    // The most characters one text command types; the rest is dropped, with a log line. Typing
    // runs on the host queue, where every session's records wait: at this length one command
    // takes milliseconds, where a command of megabytes held every device for seconds. Longer
    // texts travel as clipboard data.
    static constexpr size_t maxTextCharacters = 4096;

    // `clock` gives seconds of a monotonic clock; the default is the steady clock.
    static std::shared_ptr<InputInjector> make(std::shared_ptr<InputSink> sink, std::shared_ptr<KeyNameMap> keyMap,
                                               SerialQueue& queue, Clock clock = {});

    // Carries out an input command against the bounds of the device's display; other commands
    // are ignored. On the host queue.
    void handle(const ClientMessage& message, const Rect& bounds);
    // Releases every held button and ends any scroll gesture; on the host queue.
    void releaseAll();

    // The desktop's double-click interval in seconds; values not above 0 keep 0.5.
    void setDoubleClickInterval(double seconds);
    void setActionChords(ActionChords chords);

    bool isHeld(MouseButton button) const { return held_.count(button) != 0; }

private:
    InputInjector(std::shared_ptr<InputSink> sink, std::shared_ptr<KeyNameMap> keyMap, SerialQueue& queue,
                  Clock clock);
    // `current` is the sink's pointer location. A relative move has just read it and passes it on:
    // asking the sink again costs a round trip to the display server for nothing.
    void moveTo(Point point, Point current);
    void postScroll(const ScrollMapper::Out& out);
    void scheduleMomentumEnd();
    void type(const std::string& text);

    std::shared_ptr<InputSink> sink_;
    std::shared_ptr<KeyNameMap> keyMap_;
    SerialQueue& queue_;
    Clock clock_;
    std::map<MouseButton, int64_t> held_;
    std::map<MouseButton, uint64_t> heldFlags_;
    PressTracker press_;
    ScrollMapper scroll_;
    ScheduledWorkHandle momentumEnd_;
    ActionChords chords_ = ActionChords::defaults();
    FoldedLog folded_;
};

}  // namespace norvale
