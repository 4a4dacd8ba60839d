#pragma once
// The one way a view reaches the desktop shell's actions (everything else it does goes through the
// model): quitting through the orderly stop (every device told, the server stopped, then the event
// loop ended; Quit in the panel, the tray menu and Ctrl+Q), the update check (every "Check for
// Updates" button and row), opening a link for a
// view without a model (the onboarding's "Open download page") and telling the user of a link that
// nothing on the desktop opened, with its address. The shell installs its handlers at start and
// removes them at its end. Until a handler is installed, and in programs without a shell (the tests,
// the snapshot renderer), a quit request ends the event loop and an update-check or link request
// does nothing.
//
// Main thread only.
#include <functional>
#include <string>

#include "ui/components/AlertDialog.hpp"

namespace norvale {

void requestOrderlyQuit();
// Replaces the handler; an empty function puts the plain event-loop quit back.
void setOrderlyQuitHandler(std::function<void()> handler);

void requestUpdateCheck();
// Replaces the handler; an empty function makes requests do nothing again.
void setUpdateCheckHandler(std::function<void()> handler);

// Hands the link to the desktop the way the model's links go, so a failure is told alike.
void requestOpenLink(const std::string& url);
// Replaces the handler; an empty function makes requests do nothing again.
void setOpenLinkHandler(std::function<void(const std::string&)> handler);

// The alert for a link nothing opened: what could not be opened, and the address to open by hand.
AlertDialog::Content unopenedLinkAlert(const std::string& url);
// Shows that alert; while one is up for the same address, a repeat only brings it to the front.
void reportUnopenedLink(const std::string& url);

}  // namespace norvale
