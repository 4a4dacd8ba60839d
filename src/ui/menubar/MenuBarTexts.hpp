#pragma once
// The texts and section rules of the menu-bar panel worked out from the model's values: what a
// device row says a session is doing, which permission warning stands at the top, whether the list
// of requests and devices shows, and the address line under the app code. Kept apart from the
// widgets so that the rules read (and test) as plain functions.
//
// Pure functions; any thread. The panel calls them on the main thread.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "server/ApprovalRequest.hpp"
#include "server/ServerSnapshot.hpp"
#include "server/SessionSnapshot.hpp"

namespace norvale::menubartexts {

// "Connected" while the session does not stream, else "Streaming" or "Second display", followed by
// " · 30 fps" while a finite rate above 0 is measured (rounded, halves away from zero).
std::string activityText(const SessionSnapshot& session);

// The warning for the missing permissions; none while both are granted.
std::optional<std::string> permissionWarning(bool screenRecordingGranted, bool accessibilityGranted);

// The list of requests and devices shows while anything waits or anyone is signed in.
bool showsDeviceList(const std::vector<ApprovalRequest>& approvals, const ServerSnapshot& server);

// "or connect to 192.168.1.20:47800" for the first address, an IPv6 one bracketed so the port
// cannot be read as part of it; none without an address or a port.
std::optional<std::string> connectLine(const ServerSnapshot& server);

}  // namespace norvale::menubartexts
