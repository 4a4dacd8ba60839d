/*
 * Converts session phases to and from text and derives reduced copies of a snapshot, leaving the
 * original as it is.
 */
#include "server/ServerSnapshot.hpp"

namespace norvale {

std::string_view SessionSnapshot::rawValue(Phase phase) {
    switch (phase) {
        case Phase::connecting: return "connecting";
        case Phase::awaitingApproval: return "awaitingApproval";
        case Phase::connected: return "connected";
    }
    return "connecting";
}

std::optional<SessionSnapshot::Phase> SessionSnapshot::phaseFromRawValue(std::string_view text) {
    // Searches through rawValue, so the spellings live in one place. A new phase must be added to
    // this list too, or its text will not be recognized.
    for (auto phase : {Phase::connecting, Phase::awaitingApproval, Phase::connected})
        if (rawValue(phase) == text) return phase;
    return std::nullopt;
}

ServerSnapshot ServerSnapshot::empty(Date now) {
    ServerSnapshot snapshot;
    snapshot.qrExpiresAt = now;
    return snapshot;
}

std::vector<SessionSnapshot> ServerSnapshot::authenticated() const {
    std::vector<SessionSnapshot> result;
    for (const auto& session : sessions)
        if (session.phase == SessionSnapshot::Phase::connected) result.push_back(session);
    return result;
}

ServerSnapshot ServerSnapshot::forViews() const {
    ServerSnapshot result = *this;
    // Sessions awaiting approval stay in, unlike in authenticated().
    std::erase_if(result.sessions,
                  [](const SessionSnapshot& session) { return session.phase == SessionSnapshot::Phase::connecting; });
    return result;
}

}  // namespace norvale
