#pragma once
// The input sink of the X11 desktop: every synthetic event becomes XTest input on a connection of
// its own, used only from the host queue.
//
// - Buttons: left 1, middle 2, right 3; a dragged event is motion with the button down.
// - Click state: a down whose click state k > 1 does not follow the sink's own k - 1 quick presses
//   is preceded by k - 1 press/release pairs, so that toolkits count the clicks themselves.
// - Modifier flags: before each event the sink presses or releases modifier keys so that the keys
//   it holds equal the event's flags (shift, control, option as Alt, command as the configured key,
//   Control by default; option with the right-Option bit as ISO_Level3_Shift). It lets them go
//   once it holds no button or key, so a lost command can never leave a modifier stuck.
// - Scroll: pixel deltas feed an accumulator per axis that posts wheel buttons 4/5 and 6/7.
// - Text: each character by the layout's own key when the key map has one, otherwise by binding
//   its keysym to a spare keycode for a while.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/InputSink.hpp"
#include "input/KeyNameMap.hpp"
#include "input/SystemCommandRunner.hpp"
#include "kit/SerialQueue.hpp"
#include "linux/x11/ScratchKeycodes.hpp"

typedef struct _XDisplay Display;

namespace norvale {

class XTestEventSink final : public InputSink, public std::enable_shared_from_this<XTestEventSink> {
public:
    struct Options {
        std::string display;                  // "" for $DISPLAY
        std::string commandKey = "Control_L";  // the keysym the command flag holds down
        double doubleClickInterval = 0.5;     // seconds
        double pixelsPerWheelClick = 40;
        int maxWheelClicksPerEvent = 10;
        std::chrono::milliseconds scratchRestoreDelay{2000};
    };

    // `queue` is the host queue on which the sink is used; spare keycodes are restored there after
    // a quiet spell. Each of `keyMap`, `runner`, `scratch` may be null.
    static std::shared_ptr<XTestEventSink> make(Options options, std::shared_ptr<KeyNameMap> keyMap,
                                                std::shared_ptr<SystemCommandRunner> runner, SerialQueue* queue,
                                                std::shared_ptr<ScratchKeycodes> scratch = nullptr);
    ~XTestEventSink() override;
    XTestEventSink(const XTestEventSink&) = delete;
    XTestEventSink& operator=(const XTestEventSink&) = delete;

    // The display opened and has XTEST. Fixed at construction; the reason is logged when false.
    bool isTrusted() const override { return trusted_; }
    Point pointerLocation() override;
    void post(const SynthEvent& event) override;

private:
    XTestEventSink(Options options, std::shared_ptr<KeyNameMap> keyMap, std::shared_ptr<SystemCommandRunner> runner,
                   SerialQueue* queue, std::shared_ptr<ScratchKeycodes> scratch);

    struct Mapping {
        int minKeycode = 0;
        int perKeycode = 0;
        std::vector<unsigned long> keysyms;
        // The keycode whose unshifted keysym is `keysym`.
        std::optional<unsigned> keycodeFor(unsigned long keysym) const;
    };

    void drainEvents();
    const Mapping& mapping();
    std::optional<unsigned> keycodeForKeysym(unsigned long keysym);
    unsigned bindScratch(unsigned long keysym);
    void scheduleScratchRestore();
    void restoreScratch();

    void syncModifiers(uint64_t flags);
    void releaseModifiersIfIdle();
    void moveTo(Point location);
    void postMouse(const SynthEvent::Mouse& mouse);
    void postKey(const SynthEvent::Key& key);
    void postText(const std::string& text);
    void postScroll(const SynthEvent::Scroll& scroll);
    void postMedia(const SynthEvent::SystemDefined& media);
    void postChord(const std::vector<std::string>& keys);
    void tapKeycode(unsigned keycode);
    void fakeKey(unsigned keycode, bool down);
    void fakeButton(unsigned button, bool down);

    Options options_;
    std::shared_ptr<KeyNameMap> keyMap_;
    std::shared_ptr<SystemCommandRunner> runner_;
    SerialQueue* queue_;
    std::shared_ptr<ScratchKeycodes> scratch_;

    std::mutex lock_;  // the display; pointerLocation may come from another thread
    Display* display_ = nullptr;
    bool trusted_ = false;
    unsigned long commandKeysym_ = 0;  // options_.commandKey, looked up once

    std::optional<Mapping> mapping_;
    std::set<unsigned> heldModifiers_;
    std::set<unsigned> heldKeys_;
    std::set<unsigned> heldButtons_;
    struct LastDown {
        unsigned button = 0;
        int64_t count = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<LastDown> lastDown_;
    double wheelRemainder1_ = 0;
    double wheelRemainder2_ = 0;
    uint64_t seenGeneration_ = 0;

    std::vector<unsigned> spareKeycodes_;                // least recently bound first
    std::map<unsigned, unsigned long> boundScratch_;     // keycode → keysym we bound
    ScheduledWorkHandle scratchRestore_;
};

}  // namespace norvale
