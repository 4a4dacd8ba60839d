/*
 * Works out the panel's texts and visibility rules from the values passed in, keeping no state
 * between calls; the two optional texts are empty when there is nothing to say.
 */
#include "ui/menubar/MenuBarTexts.hpp"

#include <algorithm>
#include <cmath>

#include "kit/AddressText.hpp"

namespace norvale::menubartexts {

std::string activityText(const SessionSnapshot& session) {
    // Tested first, so that the extended flag and the rate are ignored without a stream.
    if (!session.streaming) return "Connected";
    std::string text = session.extended ? "Second display" : "Streaming";
    // A rate that is not a finite number says nothing about the stream: leave it out.
    if (std::isfinite(session.fps) && session.fps > 0)
        text += " \u00B7 " + std::to_string(std::llround(session.fps)) + " fps";
    return text;
}

std::optional<std::string> permissionWarning(bool screenRecordingGranted, bool accessibilityGranted) {
    // The case of both missing has to come first, or the next test would report just one of them.
    if (!screenRecordingGranted && !accessibilityGranted) return "Screen Recording and Accessibility are off";
    if (!screenRecordingGranted) return "Screen Recording is off \u2014 phones can\u2019t see the screen";
    if (!accessibilityGranted) return "Accessibility is off \u2014 taps and typing won\u2019t work";
    return std::nullopt;
}

bool showsDeviceList(const std::vector<ApprovalRequest>& approvals, const ServerSnapshot& server) {
    return !approvals.empty() || !server.authenticated().empty();
}

std::optional<std::string> connectLine(const ServerSnapshot& server) {
    // Guards front() and *server.port below, which are undefined on empty values.
    if (server.addresses.empty() || !server.port) return std::nullopt;
    return "or connect to " + addresstext::withPort(server.addresses.front(), *server.port);
}

}  // namespace norvale::menubartexts
