// What a signed-in device asks of the host: every record after sign-in comes through here.
#include "kit/ClientMessage.hpp"
#include "server/HostServer.hpp"
#include "server/HostSession.hpp"

namespace norvale {

void HostSession::dispatchCommand(const Bytes& json) {
    auto type = NorvaleJSON::messageType(json);
    if (!type) return;
    if (*type == "ping") {
        // A command that does not decode is ignored.
        if (auto ping = NorvaleJSON::tryDecode<Ping>(json)) send(Pong{"pong", ping->id, ping->ts});
    } else if (*type == "bye") {
        if (phase != Phase::closed) {
            finish();
            connection->close(true);
        }
    }
}

void HostSession::sendStateIfChanged(bool force) {
    auto s = server();
    if (!s || phase != Phase::ready) return;
    HostState state;
    if (s->deps().displays) {
        for (const auto& d : s->deps().displays->displays()) {
            double scale = d.bounds.size.width > 0 ? d.pixelWidth / d.bounds.size.width : 1;
            state.displays.push_back(DisplayInfo::make(d.id, d.name, d.bounds.size.width, d.bounds.size.height, scale,
                                                       d.isMain, d.isVirtual ? std::optional<bool>(true) : std::nullopt,
                                                       d.side));
        }
    }
    state.display = displayID.value_or(0);
    state.capture = s->deps().captureAllowed ? s->deps().captureAllowed() : false;
    state.keepAwake = s->deps().settings ? s->deps().settings->keepAwake() : false;
    if (!force && lastState == state) return;
    lastState = state;
    send(state);
}

}  // namespace norvale
