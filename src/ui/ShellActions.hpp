#pragma once
// The actions a view asks of the desktop shell without being handed them: quitting through the
// orderly stop (every device told, the server stopped, then the event loop ended; the panel's and the
// tray menu's Quit) and the update check (the support form's "Check for Updates"). The shell installs
// its handlers at start and removes them at its end. Until a handler is installed, and in programs
// without a shell (the tests, the snapshot renderer), a quit request ends the event loop and an
// update-check request does nothing.
//
// Main thread only.
#include <functional>

namespace norvale {

void requestOrderlyQuit();
// Replaces the handler; an empty function puts the plain event-loop quit back.
void setOrderlyQuitHandler(std::function<void()> handler);

void requestUpdateCheck();
// Replaces the handler; an empty function makes requests do nothing again.
void setUpdateCheckHandler(std::function<void()> handler);

}  // namespace norvale
