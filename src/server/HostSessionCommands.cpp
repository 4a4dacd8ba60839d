// What a signed-in device asks of the host: every record after sign-in comes through here.
#include <nlohmann/json.hpp>

#include "capture/FrameSizing.hpp"
#include "capture/StreamSettings.hpp"
#include "capture/VideoPipeline.hpp"
#include "capture/VideoSink.hpp"
#include "kit/ClientMessage.hpp"
#include "kit/Log.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/Overloaded.hpp"
#include "server/HostSession.hpp"
#include "services/PermissionSteps.hpp"

namespace norvale {

namespace {

// Turns each record into a typed command and carries it out on the host queue, or hands it to the
// main thread when it touches the clipboard or the applications. Such work goes through
// onMainThenBack and postToMain, and its result returns to the host queue as a function that is
// given the session. Session state is therefore touched on the host queue alone; the main thread
// sees only shared objects captured by value. Flags merge repeated clipboard and application list
// requests, and a counter bounds the commands under way, holding the connection's reading when it
// is full.
const Logger log("server");

const std::string noScreenRecordingText =
    "Allow Screen Recording for Ombrelune on the computer to see the screen: " +
    std::string(PermissionSteps::screenRecording) + ".";
const std::string noAccessibilityText = "Ombrelune needs Accessibility permission on the computer to control it: " +
                                        std::string(PermissionSteps::accessibility) + ".";

}  // namespace

void HostSession::dispatchCommand(const Bytes& json) {
    // One parse: the command is read from the same object that the stream's "quality" and the
    // ping's echo look at.
    auto object = NorvaleJSON::parseObject(json);
    // A record that is not a JSON object, or not a known command, is dropped without an answer and
    // the session goes on.
    if (!object) return;
    auto parsed = ClientMessage::fromObject(*object);
    if (!parsed) return;
    const ClientMessage& message = *parsed;
    using M = ClientMessage;
    auto forInput = [&](const auto&) { input(message); };
    std::visit(Overloaded{
                   [&](const M::Stream& c) { stream(c, object->contains("quality")); },
                   [&](const M::StreamStop&) { stopStream(); },
                   [&](const M::Extend& c) { extend(c.w, c.h, c.hiDPI, c.side); },
                   [&](const M::ExtendStop&) { stopExtending(); },
                   [&](const M::Audio&) { startAudio(); },
                   [&](const M::AudioStop&) { stopAudio(); },
                   [&](const M::Ack& c) {
                       // Acks and refreshes may come before the first stream command, when there
                       // is no pipeline yet; they are then ignored.
                       if (pipeline_) pipeline_->ack(c.seq);
                   },
                   [&](const M::Refresh&) {
                       if (pipeline_) pipeline_->refresh();
                   },
                   [&](const M::Move& c) { forInput(c); },
                   [&](const M::MoveBy& c) { forInput(c); },
                   [&](const M::Down& c) { forInput(c); },
                   [&](const M::Up& c) { forInput(c); },
                   [&](const M::Click& c) { forInput(c); },
                   [&](const M::Scroll& c) { forInput(c); },
                   [&](const M::Key& c) { forInput(c); },
                   [&](const M::Text& c) { forInput(c); },
                   [&](const M::Media& c) { forInput(c); },
                   [&](const M::Action& c) { forInput(c); },
                   [&](const M::ClipboardSet& c) { setClipboard(c.text); },
                   [&](const M::ClipboardGet&) { sendClipboard(); },
                   [&](const M::AppsGet&) { sendApps(); },
                   [&](const M::AppActivate& c) { appCommand(AppCommand::activate, c.pid); },
                   [&](const M::AppHide& c) { appCommand(AppCommand::hide, c.pid); },
                   [&](const M::AppQuit& c) { appCommand(AppCommand::quit, c.pid); },
                   [&](const M::Ping&) {
                       // The reply echoes the values as they came, whatever their JSON type.
                       nlohmann::json pong = {{"t", "pong"},
                                              {"id", object->contains("id") ? (*object)["id"] : nlohmann::json(0)},
                                              {"ts", object->contains("ts") ? (*object)["ts"] : nlohmann::json(0)}};
                       if (phase_ != Phase::closed) connection_->sendJSON(toBytes(pong.dump()));
                   },
                   [&](const M::Bye&) { end(); },
               },
               message.payload);
}

// Stops the pipeline but keeps the object, so the next stream command configures it again instead
// of creating one.
void HostSession::stopStream() {
    if (pipeline_) pipeline_->stop();
    changed();
}

void HostSession::setClipboard(std::string text) {
    if (!deps_->clipboard || !deps_->mainQueue) return;
    // The write is queued behind a read already on its way: that read may not show it.
    if (clipboardReading_) clipboardWrittenSinceRead_ = true;
    {
        std::lock_guard lock(clipboardWrite_->lock);
        // Looked up and replaced under one lock, so the main thread cannot take the old text in
        // between. If "a" still waits when "b" arrives, one write puts "b" on the clipboard and
        // one notice goes out.
        const bool waiting = clipboardWrite_->text.has_value();
        clipboardWrite_->text = std::move(text);
        // The write waiting on the main thread takes this text instead, and its notice answers both.
        if (waiting) return;
    }
    auto clipboard = deps_->clipboard;
    onMainThenBack(MainJob::write, [clipboard, pending = clipboardWrite_](const Reply& reply) {
        std::optional<std::string> text;
        {
            std::lock_guard lock(pending->lock);
            // Taking the text empties the slot, so a set that arrives from here on posts a write
            // of its own. The lock is released before the clipboard is written, which keeps the
            // host queue from waiting on that write.
            text = std::exchange(pending->text, std::nullopt);
        }
        if (!text) return;
        clipboard->writeText(*text);
        reply([](HostSession& session) {
            session.send(Notice{"notice", "info", "clipboard_set", "Copied to the computer clipboard"});
        });
    });
}

void HostSession::sendClipboard() {
    if (!deps_->clipboard || !deps_->mainQueue) return;
    // A read per request would let a device fill the main thread with reads and the host with
    // their answers; the read under way answers every request made meanwhile, and while an answer
    // waits to go out, the requests share the next read.
    if (clipboardReading_) {
        // Only a request that follows this device's own write needs another read, as the current
        // one may predate that write. Get, set, get gives two answers; get, get gives one.
        if (clipboardWrittenSinceRead_) clipboardReadWanted_ = true;
    } else if (clipboardAnswerUnsent_) {
        clipboardReadWanted_ = true;
    } else {
        readClipboard();
    }
}

void HostSession::readClipboard() {
    // The flags are reset before the read is posted, so a write or request arriving while it runs
    // is noted for the next one. Callers make sure that no read is under way.
    clipboardReading_ = true;
    clipboardWrittenSinceRead_ = false;
    clipboardReadWanted_ = false;
    auto clipboard = deps_->clipboard;
    onMainThenBack(MainJob::answer, [clipboard](const Reply& reply) {
        reply([text = clipboard->readText()](HostSession& session) {
            session.clipboardReading_ = false;
            session.answerClipboard(text);
        });
    });
}

void HostSession::answerClipboard(std::optional<std::string> text) {
    if (phase_ == Phase::closed) return;
    // Set before sending, since the callback that clears it runs once the answer has left. Between
    // the two, requests only mark that another read is wanted.
    clipboardAnswerUnsent_ = true;
    std::weak_ptr<HostSession> weak = weak_from_this();
    connection_->send(ClipboardContent{"clipboard", std::move(text)}, [weak](bool sent) {
        auto session = weak.lock();
        if (!session) return;
        session->clipboardAnswerUnsent_ = false;
        // The follow-up read starts here and not when the previous one came back, so a device has
        // one unsent answer at most. After a failed send there is no further read.
        if (sent && session->clipboardReadWanted_ && session->phase_ != Phase::closed) session->readClipboard();
    });
}

void HostSession::stream(const ClientMessage::Stream& command, bool hasQuality) {
    if (!deps_->displays) return;
    const auto& deps = *deps_;
    auto list = deps.displays->displays();
    auto holds = [&](uint32_t wanted) {
        return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.id == wanted; });
    };
    // The display is chosen in order: the one asked for, the one already in use, the main one, the
    // first in the list. With displays 1 (main) and 5 and 5 in use, asking for 7 stays on 5; once
    // 5 is gone, the same request gives 1.
    if (command.display && holds(*command.display)) displayID_ = *command.display;
    if (!displayID_ || !holds(*displayID_)) {
        auto main = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.isMain; });
        if (main != list.end()) displayID_ = main->id;
        else if (!list.empty()) displayID_ = list.front().id;
        else {
            displayID_.reset();
            return;
        }
    }
    auto display = deps.displays->display(*displayID_);
    if (!display) return;
    // The host's default applies only when the record had no "quality" at all, which the parsed
    // command alone would not tell.
    StreamQuality quality = hasQuality ? command.quality
                                       : (deps.settings ? deps.settings->defaultQuality() : StreamQuality::automatic);
    int hostMax = deps.settings ? int(deps.settings->maxFPS()) : 60;
    StreamSettings settings;
    settings.quality = quality;
    settings.fps = FrameSizing::fps(int(command.fps), quality, hostMax);
    settings.maxW = int(command.maxW);
    settings.maxH = int(command.maxH);
    // Made once per session and reused; later stream commands only configure it with a new display
    // or settings.
    if (!pipeline_) {
        VideoPipeline::Options options;
        options.sessionID = id_;
        options.perfLog = deps.perfLog;
        options.autoWindow = deps.config.autoQualityWindow;
        options.encoderKind = deps.config.jpegEncoder;
        // Without a permission check, capture counts as not allowed, here and for the warning
        // below.
        auto captureAllowed = deps.captureAllowed ? deps.captureAllowed : [] { return false; };
        pipeline_ = VideoPipeline::create(queue_, std::make_shared<ConnectionVideoSink>(connection_),
                                         deps.makeFrameSource, captureAllowed, options);
    }
    pipeline_->configure(*display, settings);
    bool allowed = deps.captureAllowed ? deps.captureAllowed() : false;
    // Warned once per session; the pipeline is configured all the same.
    if (!allowed && !warnedNoCapture_) {
        warnedNoCapture_ = true;
        send(warn("no_screen_recording", noScreenRecordingText));
    }
    sendStateIfChanged(false);
    changed();
}

void HostSession::input(const ClientMessage& command) {
    const auto& deps = *deps_;
    if (!deps.canInput()) {
        // Input arrives in quick succession, so the missing permission is reported for the first
        // command only and the others are dropped silently.
        if (!warnedNoInput_) {
            warnedNoInput_ = true;
            send(warn("no_accessibility", noAccessibilityText));
        }
        return;
    }
    if (!deps.displays || !deps.input.handle) return;
    std::optional<uint32_t> target = displayID_;
    if (!target) {
        auto main = deps.displays->main();
        if (!main) return;
        target = main->id;
    }
    // The chosen display may have been unplugged since the stream began; input then falls back to
    // the main display's bounds.
    auto descriptor = deps.displays->display(*target);
    if (!descriptor) descriptor = deps.displays->main();
    if (!descriptor) return;
    if (command.get<ClientMessage::Down>()) pressedButtons_ = true;
    deps.input.handle(command, descriptor->bounds);
}

// Runs on the host queue, which guards the counter. Answers and writes skip the bound because
// their own flags or slot already limit them.
bool HostSession::onMainThenBack(MainJob kind, std::function<void(Reply)> work) {
    if (!deps_->mainQueue) return false;
    if (kind == MainJob::command || kind == MainJob::display) {
        if (mainThreadCommands_ >= maxMainThreadCommands) {
            // Nothing more is read from the device until this one has room: a command at a time
            // is dispatched, so one waits at most.
            waitingCommand_ = WaitingCommand{kind, std::move(work)};
            connection_->holdReading();
            return true;
        }
        ++mainThreadCommands_;
    }
    postToMain(kind, std::move(work));
    return true;
}

void HostSession::postToMain(MainJob kind, std::function<void(Reply)> work) {
    // The work and its reply hold the session weakly, so a queued job does not keep an ended
    // session alive.
    std::weak_ptr<HostSession> weak = weak_from_this();
    SerialQueue* host = &queue_;
    const bool counted = kind == MainJob::command || kind == MainJob::display;
    Reply reply = [weak, host, counted](Back back) {
        host->post([weak, counted, back = std::move(back)] {
            auto session = weak.lock();
            if (!session) return;
            // Runs before whenSent is asked for, so that the messages it queues are among those
            // waited on.
            back(*session);
            if (!counted) return;
            // Under way until its answer has left as well: a device that does not take its answers
            // is held like one whose commands outrun the main thread, and they cannot pile up here.
            session->connection_->whenSent([weak](bool) {
                if (auto answered = weak.lock()) answered->commandDone();
            });
        });
    };
    const bool outlivesSession = kind == MainJob::command || kind == MainJob::write;
    // The flag is captured as a shared pointer, so it can still be read when the session itself is
    // gone. A skipped display never replies and keeps its place in the count, which no longer
    // matters to an ended session.
    deps_->mainQueue->post([ended = ended_, outlivesSession, work = std::move(work), reply = std::move(reply)] {
        // Checked before the work, not only on the way back: an answer or a display that a gone
        // device left queued here costs the main thread nothing.
        if (!outlivesSession && ended->load()) return;
        work(reply);
    });
}

void HostSession::commandDone() {
    --mainThreadCommands_;
    if (auto waiting = std::exchange(waitingCommand_, std::nullopt)) {
        // The decrement has made room, so the waiting command is posted and not parked again: 16
        // falls to 15 and returns to 16. Reading resumes only afterwards, so a newly read command
        // cannot overtake it.
        onMainThenBack(waiting->kind, std::move(waiting->work));
        connection_->resumeReading();
    }
}

void HostSession::sendApps() {
    if (!deps_->apps || !deps_->mainQueue) return;
    if (appsReading_) return;
    appsReading_ = true;
    auto apps = deps_->apps;
    onMainThenBack(MainJob::answer, [apps](const Reply& reply) {
        reply([list = apps->runningApps()](HostSession& session) {
            // Cleared on the host queue just before the list is sent: a request handled after this
            // starts a fresh read.
            session.appsReading_ = false;
            session.send(AppsList{"apps", list});
        });
    });
}

void HostSession::appCommand(AppCommand command, int32_t pid) {
    if (!deps_->apps || !deps_->mainQueue) return;
    auto apps = deps_->apps;
    onMainThenBack(MainJob::command, [apps, command, pid, ended = ended_](const Reply& reply) {
        // The result comes through a callback, possibly later, and the reply is made from there.
        // Until then the command keeps its place among those under way.
        apps->perform(command, pid, [apps, command, reply, ended](AppCommandResult result) {
            // Nobody is left to show the list to.
            auto list = ended->load() ? std::vector<AppInfo>{} : apps->runningApps();
            reply([command, result, list](HostSession& session) {
                const auto& deps = *session.deps_;
                if (command == AppCommand::activate && deps.screenLocked && deps.screenLocked())
                    session.send(warn("screen_locked", "Unlock your computer to switch apps."));
                if (result.kind == AppCommandResult::Kind::notFound)
                    session.send(warn("app_not_found", "That app is no longer running."));
                else if (result.kind == AppCommandResult::Kind::refused)
                    session.send(warn("app_quit_refused", result.text));
                session.send(AppsList{"apps", list});
            });
        });
    });
}

void HostSession::sendStateIfChanged(bool force) {
    if (phase_ != Phase::ready) return;
    HostState state = deps_->hostState(displayID_, extendedID_);
    // Unforced calls compare with the last state sent, so callers may call this freely after any
    // change. A forced send is remembered too, and an identical state after it is not repeated.
    if (!force && lastState_ == state) return;
    lastState_ = state;
    send(state);
}

}  // namespace norvale
