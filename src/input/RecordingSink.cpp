/*
 * Keeps input events in memory and mirrors them to a log file when one could be opened. The
 * constructor settles the descriptor; from then on post() does the work: under the mutex it moves
 * the remembered pointer, queues the event, advances the counter and appends the JSON built by
 * json(). The getters take the same mutex, so they see a whole post or none of it. A missing or
 * unopenable log costs the file output, not the recording in memory.
 */
#include "input/RecordingSink.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/ModifierMapping.hpp"
#include "kit/AtomicFile.hpp"
#include "kit/Log.hpp"
#include "kit/Overloaded.hpp"

namespace norvale {
namespace {

const Logger logger("input");

// Values below 9.0e15 in size lie under 2^53, where a double still holds whole numbers exactly, so
// the cast loses nothing: 10.0 becomes 10, while 10.5 stays a double. NaN and infinity fail the
// isfinite test and never reach the cast, which would be undefined for them.
nlohmann::json number(double value) {
    // Whole numbers print without a fraction, as the log's readers expect ("x":10).
    double whole = 0;
    if (std::isfinite(value) && std::modf(value, &whole) == 0.0 && std::fabs(value) < 9.0e15)
        return static_cast<int64_t>(value);
    return value;
}

}  // namespace

RecordingSink::RecordingSink(std::optional<std::filesystem::path> logPath, Point initialLocation, bool trusted)
    : location_(initialLocation), trusted_(trusted) {
    if (!logPath) return;
    // A failure to create the directory is not reported here; it shows up when the open below
    // fails.
    std::error_code ignored;
    if (logPath->has_parent_path()) std::filesystem::create_directories(logPath->parent_path(), ignored);
    // The mode counts only when the file is created, and O_CLOEXEC keeps the descriptor out of
    // programs this process executes.
    fd_ = ::open(logPath->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        logger.error("input recording log cannot be opened: ", std::strerror(errno));
        return;
    }
    // A log left by an earlier run may have been created with a wider mode.
    ::fchmod(fd_, 0600);
}

RecordingSink::~RecordingSink() {
    if (fd_ >= 0) ::close(fd_);
}

Point RecordingSink::pointerLocation() {
    std::lock_guard guard(lock_);
    return location_;
}

// The copy is made under the lock, oldest event first, so the caller can walk it while posting
// goes on.
std::vector<SynthEvent> RecordingSink::recorded() const {
    std::lock_guard guard(lock_);
    return {recorded_.begin(), recorded_.end()};
}

int64_t RecordingSink::counter() const {
    std::lock_guard guard(lock_);
    return counter_;
}

void RecordingSink::post(const SynthEvent& event) {
    std::lock_guard guard(lock_);
    if (const auto* mouse = event.get<SynthEvent::Mouse>()) location_ = mouse->location;
    // The oldest events leave first. After 10001 posts the queue holds 10000 events and the
    // counter reads 10001.
    recorded_.push_back(event);
    while (recorded_.size() > capacity) recorded_.pop_front();
    counter_ += 1;
    if (fd_ < 0) return;
    nlohmann::json line = json(event);
    line["i"] = counter_;
    line["ts"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    std::string bytes;
    try {
        // nlohmann writes object keys sorted and never escapes "/".
        bytes = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        // Text that is not valid UTF-8 makes the strict dump throw. The event stays in memory and
        // its number is used up, so the log shows a gap in "i".
        return;
    }
    bytes.push_back('\n');
    writeAll(fd_, view(bytes));
}

nlohmann::json RecordingSink::json(const SynthEvent& event) {
    return std::visit(
        Overloaded{
            [](const SynthEvent::Mouse& m) {
                nlohmann::json j = {{"type", SynthEvent::name(m.kind)},
                                    {"x", number(m.location.x)},
                                    {"y", number(m.location.y)},
                                    {"button", wireText(m.button)},
                                    {"flags", ModifierMapping::names(m.flags)}};
                if (m.kind != SynthEvent::MouseKind::moved) j["clickState"] = m.clickState;
                // Both parts are written when either is non-zero: a move by (3, 0) logs dx 3 and
                // dy 0, and a zero delta logs neither.
                if (m.delta.dx != 0 || m.delta.dy != 0) {
                    j["dx"] = number(m.delta.dx);
                    j["dy"] = number(m.delta.dy);
                }
                return j;
            },
            [](const SynthEvent::Key& k) {
                return nlohmann::json{{"type", k.down ? "keyDown" : "keyUp"},
                                      {"keyCode", k.code},
                                      {"flags", ModifierMapping::names(k.flags)}};
            },
            [](const SynthEvent::Unicode& u) {
                return nlohmann::json{
                    {"type", "unicode"}, {"unicode", u.text}, {"flags", ModifierMapping::names(u.flags)}};
            },
            [](const SynthEvent::Scroll& s) {
                return nlohmann::json{{"type", "scroll"},
                                      {"wheel1", s.wheel1},
                                      {"wheel2", s.wheel2},
                                      {"phase", SynthEvent::name(s.phase)},
                                      {"momentum", SynthEvent::name(s.momentum)},
                                      {"flags", ModifierMapping::names(s.flags)}};
            },
            [](const SynthEvent::SystemDefined& s) {
                return nlohmann::json{
                    {"type", "systemDefined"}, {"subtype", 8}, {"nxKeyType", s.keyType}, {"down", s.down}};
            },
            [](const SynthEvent::Command& c) {
                nlohmann::json j = {{"type", "command"}, {"command", SynthEvent::name(c.command)}};
                // Commands that carry data add it here; the generic lambda catches the others,
                // because an exact non-template overload wins over it.
                std::visit(Overloaded{
                               [&](const SynthEvent::OpenApplication& o) {
                                   j["path"] = o.path;
                                   j["args"] = o.arguments;
                               },
                               [&](const SynthEvent::Run& r) {
                                   j["path"] = r.path;
                                   j["args"] = r.arguments;
                               },
                               [&](const SynthEvent::KeyChord& k) { j["keys"] = k.keys; },
                               [](const auto&) {},
                           },
                           c.command);
                return j;
            },
        },
        event.payload);
}

}  // namespace norvale
