// What a signed-in device asks of the host: every record after sign-in comes through here.
#include <nlohmann/json.hpp>

#include "capture/FrameSizing.hpp"
#include "capture/StreamSettings.hpp"
#include "capture/VideoPipeline.hpp"
#include "capture/VideoSink.hpp"
#include "kit/ClientMessage.hpp"
#include "kit/Log.hpp"
#include "server/HostServer.hpp"
#include "server/HostSession.hpp"

namespace norvale {

namespace {

const Logger log("server");

const char* const noScreenRecordingText =
    "Allow Screen Recording for Ombrelune on the computer to see the screen: Settings \u203a Privacy & "
    "Security \u203a Screen & System Audio Recording.";
const char* const noAccessibilityText =
    "Ombrelune needs Accessibility permission on the computer to control it: Settings \u203a Privacy & "
    "Security \u203a Accessibility.";

Notice warn(std::string code, std::string text) { return Notice{"notice", "warn", std::move(code), std::move(text)}; }

}  // namespace

void HostSession::dispatchCommand(const Bytes& json) {
    auto parsed = ClientMessage::parse(json);
    if (!parsed) return;
    const ClientMessage& message = *parsed;
    const auto& p = message.payload;
    if (auto* c = std::get_if<ClientMessage::Stream>(&p)) {
        auto object = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
        stream(*c, object.is_object() && object.contains("quality"));
    } else if (std::holds_alternative<ClientMessage::StreamStop>(p)) {
        if (pipeline) pipeline->stop();
        if (auto s = server()) s->publish();
    } else if (auto* c = std::get_if<ClientMessage::Extend>(&p)) {
        extend(c->w, c->h, c->hiDPI, c->side);
    } else if (std::holds_alternative<ClientMessage::ExtendStop>(p)) {
        stopExtending();
    } else if (std::holds_alternative<ClientMessage::Audio>(p)) {
        startAudio();
    } else if (std::holds_alternative<ClientMessage::AudioStop>(p)) {
        stopAudio();
    } else if (auto* c = std::get_if<ClientMessage::Ack>(&p)) {
        if (pipeline) pipeline->ack(c->seq);
    } else if (std::holds_alternative<ClientMessage::Refresh>(p)) {
        if (pipeline) pipeline->refresh();
    } else if (message.isInput()) {
        input(message);
    } else if (auto* c = std::get_if<ClientMessage::ClipboardSet>(&p)) {
        auto s = server();
        if (!s || !s->deps().clipboard || !s->deps().mainQueue) return;
        auto clipboard = s->deps().clipboard;
        auto text = c->text;
        onMainThenBack([clipboard, text]() -> std::function<void(HostSession&)> {
            clipboard->writeText(text);
            return [](HostSession& session) {
                session.send(Notice{"notice", "info", "clipboard_set", "Copied to the computer clipboard"});
            };
        });
    } else if (std::holds_alternative<ClientMessage::ClipboardGet>(p)) {
        auto s = server();
        if (!s || !s->deps().clipboard || !s->deps().mainQueue) return;
        auto clipboard = s->deps().clipboard;
        onMainThenBack([clipboard]() -> std::function<void(HostSession&)> {
            auto text = clipboard->readText();
            return [text](HostSession& session) { session.send(ClipboardContent{"clipboard", text}); };
        });
    } else if (std::holds_alternative<ClientMessage::AppsGet>(p)) {
        sendApps();
    } else if (auto* c = std::get_if<ClientMessage::AppActivate>(&p)) {
        appCommand(AppCommand::activate, c->pid);
    } else if (auto* c = std::get_if<ClientMessage::AppHide>(&p)) {
        appCommand(AppCommand::hide, c->pid);
    } else if (auto* c = std::get_if<ClientMessage::AppQuit>(&p)) {
        appCommand(AppCommand::quit, c->pid);
    } else if (std::holds_alternative<ClientMessage::Ping>(p)) {
        // The reply echoes the values as they came, whatever their JSON type.
        auto object = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
        if (!object.is_object()) object = nlohmann::json::object();
        nlohmann::json pong = {{"t", "pong"},
                               {"id", object.contains("id") ? object["id"] : nlohmann::json(0)},
                               {"ts", object.contains("ts") ? object["ts"] : nlohmann::json(0)}};
        if (phase != Phase::closed) connection->sendJSON(toBytes(pong.dump()));
    } else if (std::holds_alternative<ClientMessage::Bye>(p)) {
        end();
    }
}

void HostSession::stream(const ClientMessage::Stream& command, bool hasQuality) {
    auto s = server();
    if (!s || !s->deps().displays) return;
    const auto& deps = s->deps();
    auto list = deps.displays->displays();
    auto holds = [&](uint32_t wanted) {
        return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.id == wanted; });
    };
    if (command.display && holds(*command.display)) displayID = *command.display;
    if (!displayID || !holds(*displayID)) {
        auto main = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.isMain; });
        if (main != list.end()) displayID = main->id;
        else if (!list.empty()) displayID = list.front().id;
        else {
            displayID.reset();
            return;
        }
    }
    auto display = deps.displays->display(*displayID);
    if (!display) return;
    StreamQuality quality = hasQuality ? command.quality
                                       : (deps.settings ? deps.settings->defaultQuality() : StreamQuality::automatic);
    int hostMax = deps.settings ? int(deps.settings->maxFPS()) : 60;
    StreamSettings settings;
    settings.quality = quality;
    settings.fps = FrameSizing::fps(int(command.fps), quality, hostMax);
    settings.maxW = int(command.maxW);
    settings.maxH = int(command.maxH);
    if (!pipeline) {
        VideoPipeline::Options options;
        options.sessionID = id;
        options.perfLog = deps.perfLog;
        options.autoWindow = deps.config.autoQualityWindow;
        options.encoderKind = deps.config.jpegEncoder;
        auto captureAllowed = deps.captureAllowed ? deps.captureAllowed : [] { return false; };
        pipeline = VideoPipeline::create(s->queue(), std::make_shared<ConnectionVideoSink>(connection),
                                         deps.makeFrameSource, captureAllowed, options);
    }
    pipeline->configure(*display, settings);
    bool allowed = deps.captureAllowed ? deps.captureAllowed() : false;
    if (!allowed && !warnedNoCapture) {
        warnedNoCapture = true;
        send(warn("no_screen_recording", noScreenRecordingText));
    }
    sendStateIfChanged(false);
    s->publish();
}

void HostSession::input(const ClientMessage& command) {
    auto s = server();
    if (!s) return;
    const auto& deps = s->deps();
    if (!s->canInput()) {
        if (!warnedNoInput) {
            warnedNoInput = true;
            send(warn("no_accessibility", noAccessibilityText));
        }
        return;
    }
    if (!deps.displays || !deps.input.handle) return;
    std::optional<uint32_t> target = displayID;
    if (!target) {
        auto main = deps.displays->main();
        if (!main) return;
        target = main->id;
    }
    auto descriptor = deps.displays->display(*target);
    if (!descriptor) descriptor = deps.displays->main();
    if (!descriptor) return;
    if (command.get<ClientMessage::Down>()) pressedButtons = true;
    const auto& b = descriptor->bounds;
    deps.input.handle(command, b.origin.x, b.origin.y, b.size.width, b.size.height);
}

void HostSession::onMainThenBack(std::function<std::function<void(HostSession&)>()> work) {
    auto s = server();
    if (!s || !s->deps().mainQueue) return;
    std::weak_ptr<HostSession> weak = weak_from_this();
    SerialQueue* host = &s->queue();
    s->deps().mainQueue->post([weak, host, work = std::move(work)] {
        auto back = work();
        host->post([weak, back = std::move(back)] {
            if (auto session = weak.lock()) back(*session);
        });
    });
}

void HostSession::sendApps() {
    auto s = server();
    if (!s || !s->deps().apps) return;
    auto apps = s->deps().apps;
    onMainThenBack([apps]() -> std::function<void(HostSession&)> {
        auto list = apps->runningApps();
        return [list](HostSession& session) { session.send(AppsList{"apps", list}); };
    });
}

void HostSession::appCommand(AppCommand command, int32_t pid) {
    auto s = server();
    if (!s || !s->deps().apps || !s->deps().mainQueue) return;
    auto apps = s->deps().apps;
    std::weak_ptr<HostSession> weak = weak_from_this();
    SerialQueue* host = &s->queue();
    s->deps().mainQueue->post([weak, host, apps, command, pid] {
        apps->perform(command, pid, [weak, host, apps, command](AppCommandResult result) {
            auto list = apps->runningApps();
            host->post([weak, command, result, list] {
                auto session = weak.lock();
                if (!session) return;
                auto server = session->server();
                if (command == AppCommand::activate && server && server->deps().screenLocked &&
                    server->deps().screenLocked())
                    session->send(warn("screen_locked", "Unlock your computer to switch apps."));
                if (result.kind == AppCommandResult::Kind::notFound)
                    session->send(warn("app_not_found", "That app is no longer running."));
                else if (result.kind == AppCommandResult::Kind::refused)
                    session->send(warn("app_quit_refused", result.text));
                session->send(AppsList{"apps", list});
            });
        });
    });
}

void HostSession::sendStateIfChanged(bool force) {
    auto s = server();
    if (!s || phase != Phase::ready) return;
    HostState state = s->hostState(*this);
    if (!force && lastState == state) return;
    lastState = state;
    send(state);
}

}  // namespace norvale
