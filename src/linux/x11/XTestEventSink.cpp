/*
 * Turns synthetic events into XTEST requests. post() takes the lock, catches up with keymap
 * changes, hands the event to the method for its kind and flushes; system commands other than key
 * chords go to the runner once the lock is free. The handlers share the sets of held keys, buttons
 * and modifiers, and syncModifiers() brings the modifiers in line before the input that depends on
 * them. Characters and keys missing from the keymap borrow a spare keycode through bindScratch(),
 * and a timer gives it back later. The private methods expect lock_ to be held already, except
 * during construction and destruction.
 */
#include "linux/x11/XTestEventSink.hpp"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cmath>
#include <xkbcommon/xkbcommon.h>

#include "input/MacKeyCodes.hpp"
#include "input/UnicodeText.hpp"
#include "kit/Log.hpp"
#include "kit/Overloaded.hpp"
#include "linux/x11/X11ErrorTrap.hpp"

namespace norvale {
namespace {

const Logger logger("input");

constexpr size_t maxScratchKeycodes = 16;

unsigned buttonFor(SynthEvent::MouseKind kind) {
    using K = SynthEvent::MouseKind;
    switch (kind) {
    case K::leftDown: case K::leftUp: case K::leftDragged: case K::moved: return 1;
    case K::rightDown: case K::rightUp: case K::rightDragged: return 3;
    case K::otherDown: case K::otherUp: case K::otherDragged: return 2;
    }
    return 1;
}

// Key types not listed give NoSymbol, which postMedia() drops.
unsigned long mediaKeysym(int32_t keyType) {
    switch (keyType) {
    case 16: return XF86XK_AudioPlay;
    case 17: return XF86XK_AudioNext;
    case 18: return XF86XK_AudioPrev;
    case 0: return XF86XK_AudioRaiseVolume;
    case 1: return XF86XK_AudioLowerVolume;
    case 7: return XF86XK_AudioMute;
    case 2: return XF86XK_MonBrightnessUp;
    case 3: return XF86XK_MonBrightnessDown;
    default: return NoSymbol;
    }
}

}  // namespace

// keysyms is a flat table with perKeycode entries for each keycode, and only the first entry of
// each is compared, so the key found needs no Shift. With minKeycode 8 and perKeycode 7, a match
// at index 210 is k = 30, keycode 38. A keysym present only on a shifted level counts as not
// found.
std::optional<unsigned> XTestEventSink::Mapping::keycodeFor(unsigned long keysym) const {
    if (perKeycode <= 0) return std::nullopt;
    size_t count = keysyms.size() / size_t(perKeycode);
    for (size_t k = 0; k < count; ++k)
        if (keysyms[k * size_t(perKeycode)] == keysym) return unsigned(minKeycode + int(k));
    return std::nullopt;
}

// The sink must be owned by a shared_ptr, because scheduleScratchRestore() relies on
// weak_from_this().
std::shared_ptr<XTestEventSink> XTestEventSink::make(Options options, std::shared_ptr<KeyNameMap> keyMap,
                                                     std::shared_ptr<SystemCommandRunner> runner, SerialQueue* queue,
                                                     std::shared_ptr<ScratchKeycodes> scratch) {
    return std::shared_ptr<XTestEventSink>(
        new XTestEventSink(std::move(options), std::move(keyMap), std::move(runner), queue, std::move(scratch)));
}

XTestEventSink::XTestEventSink(Options options, std::shared_ptr<KeyNameMap> keyMap,
                               std::shared_ptr<SystemCommandRunner> runner, SerialQueue* queue,
                               std::shared_ptr<ScratchKeycodes> scratch)
    : options_(std::move(options)),
      keyMap_(std::move(keyMap)),
      runner_(std::move(runner)),
      queue_(queue),
      scratch_(std::move(scratch)) {
    installX11ErrorHandler();
    display_ = XOpenDisplay(options_.display.empty() ? nullptr : options_.display.c_str());
    if (!display_) {
        logger.error("input control is unavailable: the X display cannot be opened");
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        logger.error("input control is unavailable: the X server has no XTEST extension");
        // The display stays open here, so pointerLocation() still works while post() does nothing.
        return;
    }
    trusted_ = true;
    // An unknown key name gives NoSymbol, which syncModifiers() skips; the command flag then holds
    // no key.
    commandKeysym_ = XStringToKeysym(options_.commandKey.c_str());
    // Our input must reach the desktop even while another client holds a server grab.
    XTestGrabControl(display_, True);
    // Keycodes without any keysym are free to borrow; the highest ones are the least likely to be
    // wanted by anybody else.
    const Mapping& map = mapping();
    size_t count = map.perKeycode > 0 ? map.keysyms.size() / size_t(map.perKeycode) : 0;
    // Walks down from the top: with keycodes 8 to 255 there are 248 entries, and the first one
    // tried is k = 247, keycode 255.
    for (size_t k = count; k-- > 0 && spareKeycodes_.size() < maxScratchKeycodes;) {
        bool empty = true;
        // A keysym on any level means the key is in use, so every column has to be empty.
        for (int c = 0; c < map.perKeycode; ++c)
            if (map.keysyms[k * size_t(map.perKeycode) + size_t(c)] != NoSymbol) empty = false;
        if (empty && map.minKeycode + int(k) > 8) spareKeycodes_.push_back(unsigned(map.minKeycode + int(k)));
    }
    if (scratch_) scratch_->assign({spareKeycodes_.begin(), spareKeycodes_.end()});
    // Starting from the current generation keeps the first drainEvents() from discarding the
    // mapping just read.
    if (keyMap_) seenGeneration_ = keyMap_->generation();
}

// Whatever is still pressed is released here, since no later event could do it. The sync makes the
// server process the releases and the keymap changes before the connection closes.
XTestEventSink::~XTestEventSink() {
    if (scratchRestore_) scratchRestore_->cancel();
    if (!display_) return;
    if (trusted_) {
        for (unsigned key : heldKeys_) XTestFakeKeyEvent(display_, key, False, CurrentTime);
        for (unsigned button : heldButtons_) XTestFakeButtonEvent(display_, button, False, CurrentTime);
        for (unsigned key : heldModifiers_) XTestFakeKeyEvent(display_, key, False, CurrentTime);
        restoreScratch();
        XSync(display_, False);
    }
    XCloseDisplay(display_);
}

Point XTestEventSink::pointerLocation() {
    std::lock_guard guard(lock_);
    if (!display_) return {0, 0};
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // XQueryPointer returns False when the pointer is on another screen than this root window's.
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return {0, 0};
    return {double(rootX), double(rootY)};
}

// Runs before each event is handled, so that lookups use the current keymap. The server sends
// MappingNotify to clients without being asked, also for the changes bindScratch() makes. Dropping
// mapping_ costs nothing until the next lookup, which reads the table again.
void XTestEventSink::drainEvents() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            mapping_.reset();
        }
    }
    if (keyMap_) {
        uint64_t generation = keyMap_->generation();
        if (generation != seenGeneration_) {
            seenGeneration_ = generation;
            mapping_.reset();
        }
    }
}

// Loads the table on first use and again after a reset. The reference is good only until mapping_
// is next reset.
const XTestEventSink::Mapping& XTestEventSink::mapping() {
    if (mapping_) return *mapping_;
    Mapping map;
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display_, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &per);
    map.minKeycode = minKeycode;
    if (syms) {
        map.perKeycode = per;
        map.keysyms.assign(syms, syms + size_t(per) * size_t(maxKeycode - minKeycode + 1));
        XFree(syms);
    }
    // A new keymap (another layout) drops what we had bound.
    for (auto it = boundScratch_.begin(); it != boundScratch_.end();) {
        // Position of the keycode's first entry: keycode 255 with minKeycode 8 and 7 entries per
        // keycode is 247 * 7 = 1729. If our keysym is no longer there, the binding is forgotten,
        // so that restoreScratch() does not blank a key that now belongs to somebody else.
        size_t index = size_t(int(it->first) - minKeycode) * size_t(std::max(per, 1));
        bool kept = per > 0 && index < map.keysyms.size() && map.keysyms[index] == it->second;
        it = kept ? std::next(it) : boundScratch_.erase(it);
    }
    mapping_ = std::move(map);
    return *mapping_;
}

std::optional<unsigned> XTestEventSink::keycodeForKeysym(unsigned long keysym) {
    return mapping().keycodeFor(keysym);
}

// Returns the keycode that now produces the keysym, or 0 when there is no spare one. A keysym that
// is already bound keeps its keycode, which moves to the back of the queue so that it is reused
// last.
unsigned XTestEventSink::bindScratch(unsigned long keysym) {
    for (const auto& [keycode, bound] : boundScratch_) {
        if (bound != keysym) continue;
        unsigned kc = keycode;
        auto it = std::find(spareKeycodes_.begin(), spareKeycodes_.end(), kc);
        if (it != spareKeycodes_.end()) std::rotate(it, it + 1, spareKeycodes_.end());
        return kc;
    }
    if (spareKeycodes_.empty()) return 0;
    // The front keycode is taken and goes to the back: 255, 254, 253 becomes 254, 253, 255. Once
    // every spare is bound, the next new keysym replaces the oldest binding.
    unsigned kc = spareKeycodes_.front();
    std::rotate(spareKeycodes_.begin(), spareKeycodes_.begin() + 1, spareKeycodes_.end());
    // The plain and the shifted level get the same keysym, so Shift does not change what is typed.
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, int(kc), 2, syms, 1);
    boundScratch_[kc] = keysym;
    // Updating the cached table in place lets the next lookup find the new binding without another
    // round trip to the server.
    if (mapping_ && mapping_->perKeycode > 0) {
        size_t index = size_t(int(kc) - mapping_->minKeycode) * size_t(mapping_->perKeycode);
        for (int c = 0; c < mapping_->perKeycode; ++c)
            mapping_->keysyms[index + size_t(c)] = c < 2 ? keysym : NoSymbol;
    }
    return kc;
}

// Applications look up the keysym when they handle the key event, so unbinding right after the tap
// could lose the character. Each call restarts the delay: with 2000 ms, bindings used at 0 and at
// 1500 ms are undone at 3500 ms. Without a queue they stay until restoreScratch() runs in the
// destructor.
void XTestEventSink::scheduleScratchRestore() {
    if (!queue_ || boundScratch_.empty()) return;
    if (scratchRestore_) scratchRestore_->cancel();
    // A weak pointer, so that pending work does not keep the sink alive.
    std::weak_ptr<XTestEventSink> weak = weak_from_this();
    scratchRestore_ = queue_->postAfter(options_.scratchRestoreDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard guard(self->lock_);
        self->restoreScratch();
        // The timer runs outside post(), so nothing else may come along to send the buffered
        // requests.
        XFlush(self->display_);
    });
}

void XTestEventSink::restoreScratch() {
    for (const auto& [keycode, keysym] : boundScratch_) {
        (void)keysym;
        // A key still down keeps its keysym until it is released; its entry stays in boundScratch_
        // for a later restore.
        if (heldKeys_.count(keycode)) continue;
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display_, int(keycode), 2, none, 1);
    }
    std::erase_if(boundScratch_, [&](const auto& entry) { return !heldKeys_.count(entry.first); });
    mapping_.reset();
}

void XTestEventSink::fakeKey(unsigned keycode, bool down) {
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the event is not held
    // back.
    XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
}

void XTestEventSink::fakeButton(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
}

void XTestEventSink::tapKeycode(unsigned keycode) {
    fakeKey(keycode, true);
    fakeKey(keycode, false);
}

// Sends only the difference between the modifiers held and those wanted, releases first. Going
// from shift to shift plus command presses just the command key, and repeating the same flags
// sends nothing.
void XTestEventSink::syncModifiers(uint64_t flags) {
    // A set of keycodes, because two flags can mean one key: control and command both map to
    // Control_L by default, and it must be pressed only once.
    std::set<unsigned> wanted;
    auto want = [&](unsigned long keysym) {
        if (keysym == NoSymbol) return;
        // A modifier missing from the keymap is left out; it does not borrow a spare keycode.
        if (auto kc = keycodeForKeysym(keysym)) wanted.insert(*kc);
    };
    if (flags & modflag::shift) want(XK_Shift_L);
    if (flags & modflag::control) want(XK_Control_L);
    if (flags & modflag::option) want(flags & modflag::rightOption ? XK_ISO_Level3_Shift : XK_Alt_L);
    if (flags & modflag::command) want(commandKeysym_);
    for (auto it = heldModifiers_.begin(); it != heldModifiers_.end();) {
        if (wanted.count(*it)) {
            ++it;
            continue;
        }
        fakeKey(*it, false);
        it = heldModifiers_.erase(it);
    }
    for (unsigned kc : wanted)
        if (heldModifiers_.insert(kc).second) fakeKey(kc, true);
}

// Modifiers stay down as long as a key or button does, so a shift-drag keeps Shift from the press
// to the release.
void XTestEventSink::releaseModifiersIfIdle() {
    if (heldButtons_.empty() && heldKeys_.empty()) syncModifiers(0);
}

void XTestEventSink::moveTo(Point location) {
    // Screen -1 stands for the screen the pointer is on.
    XTestFakeMotionEvent(display_, -1, int(std::lround(location.x)), int(std::lround(location.y)), CurrentTime);
}

void XTestEventSink::postMouse(const SynthEvent::Mouse& mouse) {
    using K = SynthEvent::MouseKind;
    const unsigned button = buttonFor(mouse.kind);
    syncModifiers(mouse.flags);
    switch (mouse.kind) {
    case K::moved:
    case K::leftDragged:
    case K::rightDragged:
    case K::otherDragged: moveTo(mouse.location); break;
    case K::leftDown:
    case K::rightDown:
    case K::otherDown: {
        // The pointer moves first, so that the press lands at the event's own location.
        moveTo(mouse.location);
        const auto now = std::chrono::steady_clock::now();
        const auto interval = std::chrono::duration<double>(options_.doubleClickInterval);
        // A down with click state 2 continues our own click only if the last down had the same
        // button, count 1 and came within the interval, measured from press to press.
        const bool followsOwn = lastDown_ && lastDown_->button == button && lastDown_->count == mouse.clickState - 1 &&
                                now - lastDown_->at <= interval;
        if (mouse.clickState > 1 && !followsOwn) {
            // Makes up for clicks the application has not seen: a lone down with click state 2
            // gets one extra pair. The cap of 3 limits this to two pairs, so click state 5 gives
            // three presses in all.
            for (int64_t i = 1; i < std::min<int64_t>(mouse.clickState, 3); ++i) {
                fakeButton(button, true);
                fakeButton(button, false);
            }
        }
        fakeButton(button, true);
        heldButtons_.insert(button);
        // A click state of 0 is stored as 1, so a following down with click state 2 still counts
        // as its continuation.
        lastDown_ = LastDown{button, std::max<int64_t>(mouse.clickState, 1), now};
        break;
    }
    case K::leftUp:
    case K::rightUp:
    case K::otherUp:
        moveTo(mouse.location);
        fakeButton(button, false);
        heldButtons_.erase(button);
        break;
    }
    releaseModifiersIfIdle();
}

// A key code without an X keycode is dropped before the modifiers are touched. For command plus C,
// the modifier goes down before the C press and comes up after its release, when nothing else is
// held.
void XTestEventSink::postKey(const SynthEvent::Key& key) {
    auto kc = MacKeyCodes::xkbKeycode(key.code);
    if (!kc) return;
    syncModifiers(key.flags);
    fakeKey(*kc, key.down);
    if (key.down)
        heldKeys_.insert(*kc);
    else
        heldKeys_.erase(*kc);
    releaseModifiersIfIdle();
}

void XTestEventSink::postText(const std::string& text) {
    auto table = keyMap_ ? keyMap_->currentTable() : nullptr;
    for (char32_t c : unicode::codePoints(text)) {
        // Control characters, newline and tab among them, are not typed.
        if (c < 32 || c == 127) continue;
        if (table) {
            // The key map's entry comes first because it also carries the flags its character
            // needs. Neighbouring characters with the same flags share one modifier press.
            auto it = table->plain.find(unicode::encode(c));
            if (it != table->plain.end()) {
                if (auto kc = MacKeyCodes::xkbKeycode(it->second.keyCode)) {
                    syncModifiers(it->second.extraFlags);
                    tapKeycode(*kc);
                    continue;
                }
            }
        }
        xkb_keysym_t keysym = xkb_utf32_to_keysym(uint32_t(c));
        if (keysym == XKB_KEY_NoSymbol) continue;
        // The keys used from here on produce their character without modifiers, so a Shift left
        // over from the previous character must come up first.
        syncModifiers(0);
        auto kc = keycodeForKeysym(keysym);
        unsigned keycode = kc ? *kc : bindScratch(keysym);
        if (keycode == 0) {
            logger.notice("no spare keycode to type a character with");
            // Only this character is skipped; the rest of the text is still typed.
            continue;
        }
        tapKeycode(keycode);
    }
    releaseModifiersIfIdle();
    scheduleScratchRestore();
}

void XTestEventSink::postScroll(const SynthEvent::Scroll& scroll) {
    syncModifiers(scroll.flags);
    // What an earlier gesture left over must not count towards a new one.
    if (scroll.phase == SynthEvent::ScrollPhaseValue::began) {
        wheelRemainder1_ = 0;
        wheelRemainder2_ = 0;
    }
    auto wheel = [&](int32_t delta, double& remainder, unsigned positive, unsigned negative) {
        if (delta == 0) return;
        // A change of direction starts afresh rather than first eating up the old remainder.
        if (remainder != 0 && std::signbit(remainder) != (delta < 0)) remainder = 0;
        // With 40 pixels per click, a delta of 30 posts nothing and leaves 30; another 30 makes
        // 60, which posts one click and leaves 20.
        remainder += delta;
        double clicks = std::trunc(remainder / options_.pixelsPerWheelClick);
        // The full number of clicks is subtracted, even those the limit then cuts. A delta of 1000
        // is 25 clicks: 10 are posted, and the other 15 are dropped instead of trickling out with
        // later events.
        remainder -= clicks * options_.pixelsPerWheelClick;
        int n = int(std::min<double>(std::fabs(clicks), options_.maxWheelClicksPerEvent));
        for (int i = 0; i < n; ++i) {
            // X has no scroll amount here: each step of the wheel is a press and release of its
            // button.
            fakeButton(clicks > 0 ? positive : negative, true);
            fakeButton(clicks > 0 ? positive : negative, false);
        }
    };
    wheel(scroll.wheel1, wheelRemainder1_, 4, 5);
    wheel(scroll.wheel2, wheelRemainder2_, 6, 7);
    releaseModifiersIfIdle();
}

void XTestEventSink::postMedia(const SynthEvent::SystemDefined& media) {
    unsigned long keysym = mediaKeysym(media.keyType);
    if (keysym == NoSymbol) return;
    syncModifiers(0);
    auto kc = keycodeForKeysym(keysym);
    unsigned keycode = kc ? *kc : bindScratch(keysym);
    if (keycode == 0) return;
    fakeKey(keycode, media.down);
    // Counting the key as held keeps restoreScratch() from unbinding a borrowed keycode between
    // the down and the up.
    if (media.down)
        heldKeys_.insert(keycode);
    else
        heldKeys_.erase(keycode);
    scheduleScratchRestore();
}

// Looks up every key before pressing the first, so an unknown name leaves no key down. The names
// are X keysym names such as Control_L.
void XTestEventSink::postChord(const std::vector<std::string>& keys) {
    std::vector<unsigned> keycodes;
    for (const auto& name : keys) {
        KeySym keysym = XStringToKeysym(name.c_str());
        if (keysym == NoSymbol) {
            logger.notice("key chord names an unknown key: ", name);
            return;
        }
        auto kc = keycodeForKeysym(keysym);
        unsigned keycode = kc ? *kc : bindScratch(keysym);
        if (keycode == 0) return;
        keycodes.push_back(keycode);
    }
    syncModifiers(0);
    for (unsigned kc : keycodes) fakeKey(kc, true);
    // Released in reverse, so the modifiers named first outlast the key they modify. Everything is
    // up again on return, so nothing goes into heldKeys_.
    for (auto it = keycodes.rbegin(); it != keycodes.rend(); ++it) fakeKey(*it, false);
    scheduleScratchRestore();
}

void XTestEventSink::post(const SynthEvent& event) {
    std::optional<SynthEvent::SystemCommand> forRunner;
    {
        std::lock_guard guard(lock_);
        if (!trusted_) return;
        drainEvents();
        std::visit(Overloaded{
                       [&](const SynthEvent::Mouse& m) { postMouse(m); },
                       [&](const SynthEvent::Key& k) { postKey(k); },
                       [&](const SynthEvent::Unicode& u) { postText(u.text); },
                       [&](const SynthEvent::Scroll& s) { postScroll(s); },
                       [&](const SynthEvent::SystemDefined& s) { postMedia(s); },
                       [&](const SynthEvent::Command& c) {
                           if (const auto* chord = std::get_if<SynthEvent::KeyChord>(&c.command))
                               postChord(chord->keys);
                           else
                               forRunner = c.command;
                       },
                   },
                   event.payload);
        // Xlib buffers requests; this sends them now without waiting for the server to answer.
        XFlush(display_);
    }
    // Runs after the lock is released, so that a slow command does not hold up pointerLocation()
    // on another thread.
    if (forRunner && runner_) runner_->run(*forRunner);
}

}  // namespace norvale
