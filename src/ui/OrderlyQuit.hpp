#pragma once
// The one way a view asks the application to quit. The desktop shell installs its orderly stop
// (every device told, the server stopped, then the event loop ended); until a handler is installed,
// and in programs without a shell (the tests, the snapshot renderer), a request ends the event loop.
//
// Main thread only.
#include <functional>

namespace norvale {

void requestOrderlyQuit();

// Replaces the handler; an empty function puts the plain event-loop quit back.
void setOrderlyQuitHandler(std::function<void()> handler);

}  // namespace norvale
