#pragma once
// The one way a view that is not handed the update check asks for one (the support form's "Check
// for Updates"). The desktop shell installs its update checker's checkForUpdates(); until then, and
// in programs without a shell (the tests, the snapshot renderer), a request does nothing.
//
// Main thread only.
#include <functional>

namespace norvale {

void requestUpdateCheck();

// Replaces the handler; an empty function makes requests do nothing again.
void setUpdateCheckHandler(std::function<void()> handler);

}  // namespace norvale
