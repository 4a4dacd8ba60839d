/*
 * Carries out each input command by visiting its payload and posting the resulting events to the
 * sink in order. Down and Up record held buttons in held_ and heldFlags_; moveTo reads both to
 * choose between a plain move and a drag, and releaseAll empties them. Scroll steps go through
 * scroll_, whose momentum is closed by a timer that each further momentum step restarts. The state
 * has no lock, so commands and the timer must run on the same queue.
 */
#include "input/InputInjector.hpp"

#include <algorithm>
#include <cmath>

#include "input/CoordinateMapper.hpp"
#include "input/TextChunker.hpp"
#include "kit/Log.hpp"
#include "kit/Overloaded.hpp"
#include "kit/Utf8.hpp"

namespace norvale {
namespace {

const Logger logger("input");

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The constructor is private so that each injector is owned by a shared_ptr, which weak_from_this
// needs in scheduleMomentumEnd. An empty clock is replaced by steadySeconds.
std::shared_ptr<InputInjector> InputInjector::make(std::shared_ptr<InputSink> sink, std::shared_ptr<KeyNameMap> keyMap,
                                                   SerialQueue& queue, Clock clock) {
    return std::shared_ptr<InputInjector>(
        new InputInjector(std::move(sink), std::move(keyMap), queue, clock ? std::move(clock) : steadySeconds));
}

InputInjector::InputInjector(std::shared_ptr<InputSink> sink, std::shared_ptr<KeyNameMap> keyMap, SerialQueue& queue,
                             Clock clock)
    : sink_(std::move(sink)), keyMap_(std::move(keyMap)), queue_(queue), clock_(std::move(clock)),
      folded_("input", queue) {}

void InputInjector::setDoubleClickInterval(double seconds) {
    // NaN fails the comparison too and so gives 0.5.
    press_.interval = seconds > 0 ? seconds : 0.5;
}

void InputInjector::setActionChords(ActionChords chords) { chords_ = std::move(chords); }

void InputInjector::moveTo(Point point, Point current) {
    // The delta is the distance really travelled, after clamping: on a display 1920 wide at origin
    // 0, a pointer at x 1919 pushed right by 50 stays at 1919 and reports a delta of 0.
    Vector delta{point.x - current.x, point.y - current.y};
    // One move posts one event. With several buttons held, the first in this order names the drag,
    // and its press count goes along.
    for (MouseButton button : {MouseButton::left, MouseButton::right, MouseButton::middle}) {
        auto it = held_.find(button);
        if (it == held_.end()) continue;
        uint64_t flags = 0;
        // The modifiers of all held buttons are joined, not just those of the button that names
        // the drag.
        for (const auto& [_, f] : heldFlags_) flags |= f;
        sink_->post(SynthEvent::Mouse{SynthEvent::dragged(button), point, button, it->second, flags, delta});
        return;
    }
    sink_->post(SynthEvent::Mouse{SynthEvent::MouseKind::moved, point, MouseButton::left, 0, 0, delta});
}

void InputInjector::postScroll(const ScrollMapper::Out& out) {
    sink_->post(SynthEvent::Scroll{out.wheel1, out.wheel2, out.phase, out.momentum, 0});
}

void InputInjector::scheduleMomentumEnd() {
    // Only the newest timer may stay pending, so momentum ends 120 ms after the last momentum step
    // and not after the first.
    if (momentumEnd_) momentumEnd_->cancel();
    // The timer holds a weak pointer, so a pending one neither keeps the injector alive nor
    // touches it once it is gone.
    std::weak_ptr<InputInjector> weak = weak_from_this();
    momentumEnd_ = queue_.postAfter(momentumEndDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto end = self->scroll_.endMomentum()) self->postScroll(*end);
    });
}

void InputInjector::handle(const ClientMessage& message, const Rect& bounds) {
    std::visit(
        Overloaded{
            [&](const ClientMessage::Move& m) {
                moveTo(CoordinateMapper::globalPoint(m.x, m.y, bounds), sink_->pointerLocation());
            },
            [&](const ClientMessage::MoveBy& m) {
                Point current = sink_->pointerLocation();
                // A pointer outside this display starts from its centre, while the delta is still
                // measured from where it was. On a display 1000 by 800 at the origin, a pointer at
                // (1500, 400) moved by dx 10 lands at (510, 400) with a delta of -990.
                Point base = bounds.contains(current) ? current : bounds.center();
                // A step that is not finite counts as 0 on its axis. Passed on, it would make
                // clamped throw the pointer to the minimum edge.
                double dx = std::isfinite(m.dx) ? m.dx : 0;
                double dy = std::isfinite(m.dy) ? m.dy : 0;
                moveTo(CoordinateMapper::clamped({base.x + dx, base.y + dy}, bounds), current);
            },
            [&](const ClientMessage::Down& d) {
                Point location = sink_->pointerLocation();
                int64_t count = press_.press(d.button, location, clock_());
                uint64_t flags = modifierFlags(d.mods);
                // The count and modifiers are kept so that drags and the release carry the same
                // values as this press.
                held_[d.button] = count;
                heldFlags_[d.button] = flags;
                sink_->post(SynthEvent::Mouse{SynthEvent::down(d.button), location, d.button, count, flags, {}});
            },
            [&](const ClientMessage::Up& u) {
                Point location = sink_->pointerLocation();
                // A release without a recorded press is still posted, with a count of 1 and only
                // its own modifiers.
                int64_t count = 1;
                uint64_t flags = modifierFlags(u.mods);
                if (auto it = held_.find(u.button); it != held_.end()) {
                    count = it->second;
                    held_.erase(it);
                }
                if (auto it = heldFlags_.find(u.button); it != heldFlags_.end()) {
                    // Modifiers given with the press stay on the release even when the device no
                    // longer names them.
                    flags |= it->second;
                    heldFlags_.erase(it);
                }
                sink_->post(SynthEvent::Mouse{SynthEvent::up(u.button), location, u.button, count, flags, {}});
            },
            [&](const ClientMessage::Click& c) {
                // Both coordinates are needed to move; with one or none the click lands where the
                // pointer is.
                if (c.x && c.y) moveTo(CoordinateMapper::globalPoint(*c.x, *c.y, bounds), sink_->pointerLocation());
                // A click brings its own count, so the press remembered from earlier Down commands
                // is dropped.
                press_.last.reset();
                // The location is read again after the move, so the click carries the position the
                // sink reports.
                Point location = sink_->pointerLocation();
                // A count of 0 becomes 1, and 7 becomes 3. The button is released at once, so
                // held_ is left alone.
                int64_t state = std::clamp<int64_t>(c.count, 1, 3);
                uint64_t flags = modifierFlags(c.mods);
                sink_->post(SynthEvent::Mouse{SynthEvent::down(c.button), location, c.button, state, flags, {}});
                sink_->post(SynthEvent::Mouse{SynthEvent::up(c.button), location, c.button, state, flags, {}});
            },
            [&](const ClientMessage::Scroll& s) {
                // The old timer goes before the step is mapped. If the step leaves momentum, no
                // new timer is set and none may linger.
                if (momentumEnd_) {
                    momentumEnd_->cancel();
                    momentumEnd_.reset();
                }
                for (const auto& out : scroll_.map(s.dx, s.dy, s.phase)) postScroll(out);
                if (scroll_.inMomentum) scheduleMomentumEnd();
            },
            [&](const ClientMessage::Key& k) {
                static const KeyNameMap::LayoutTable noLayout;
                // The shared pointer keeps this table alive through the lookup even if a reload
                // replaces it meanwhile. Without a key map the empty table sends characters to the
                // ANSI positions.
                auto table = keyMap_ ? keyMap_->currentTable() : nullptr;
                auto resolution = KeyNameMap::resolve(k.name, k.mods, table ? *table : noLayout);
                if (!resolution) {
                    logger.notice("unknown key name ", peerValue(k.name));
                    return;
                }
                // The layout may need modifiers the device did not send: a character found only
                // under shift gets the shift flag here.
                uint64_t flags = modifierFlags(k.mods) | resolution->extraFlags;
                sink_->post(SynthEvent::Key{resolution->keyCode, true, flags});
                sink_->post(SynthEvent::Key{resolution->keyCode, false, flags});
            },
            [&](const ClientMessage::Text& t) { type(t.text); },
            [&](const ClientMessage::Media& m) {
                int32_t type = MediaKeys::keyType(m.key);
                sink_->post(SynthEvent::SystemDefined{type, true});
                sink_->post(SynthEvent::SystemDefined{type, false});
            },
            [&](const ClientMessage::Action& a) {
                for (const auto& event : SystemActionMapping::events(a.action, chords_)) sink_->post(event);
            },
            [](const auto&) {},
        },
        message.payload);
}

void InputInjector::type(const std::string& text) {
    // Only the start that can be typed is looked at: a character takes at most four bytes, so the
    // window holds one character more than is typed whenever the text is longer.
    const std::string_view window = std::string_view(text).substr(0, (maxTextCharacters + 1) * 4);
    const std::string kept = utf8::truncated(window, maxTextCharacters);
    // Cutting at the limit and at one character more tells a longer text from one that just fits:
    // 4096 letters give 4096 bytes both times, while 5000 letters give 4096 and 4097. The log line
    // holds lengths, not the text.
    if (utf8::truncated(window, maxTextCharacters + 1).size() > kept.size())
        folded_.note(LogLevel::notice, "text cut",
                     "typed text cut to its first " + std::to_string(maxTextCharacters) + " characters (" +
                         std::to_string(text.size()) + " bytes came)",
                     "typed texts cut");
    // The pieces are taken by non-const reference because their text is moved into the event
    // below.
    for (auto& piece : TextChunker::pieces(kept)) {
        if (const auto* key = std::get_if<TextChunker::Key>(&piece)) {
            sink_->post(SynthEvent::Key{key->code, true, 0});
            sink_->post(SynthEvent::Key{key->code, false, 0});
        } else {
            sink_->post(SynthEvent::Unicode{std::move(std::get<TextChunker::Text>(piece).text), 0});
        }
    }
}

// Each release repeats the count and modifiers of its press. The maps are emptied only after the
// loop that reads them, so a second call posts no button releases.
void InputInjector::releaseAll() {
    Point location = sink_->pointerLocation();
    for (const auto& [button, count] : held_) {
        auto flags = heldFlags_.find(button);
        sink_->post(SynthEvent::Mouse{SynthEvent::up(button), location, button, count,
                                      flags == heldFlags_.end() ? 0 : flags->second, {}});
    }
    held_.clear();
    heldFlags_.clear();
    // The timer is cancelled because momentum is ended right here.
    if (momentumEnd_) {
        momentumEnd_->cancel();
        momentumEnd_.reset();
    }
    if (auto end = scroll_.endMomentum()) postScroll(*end);
    // A gesture still open is closed by a step of zero length with the ended phase.
    if (scroll_.inGesture)
        for (const auto& out : scroll_.map(0, 0, ScrollPhase::ended)) postScroll(out);
}

}  // namespace norvale
