#pragma once
// SIGTERM and SIGINT end the host in order. The program blocks both in every thread before any
// thread exists, so a signal that arrives while the host is still starting waits; the main queue then
// reads them from a descriptor of its own, whatever loop runs it (Asio for the headless host, Qt's
// event loop for the desktop application).
namespace norvale::StopSignals {

// Once, first thing in main(): every thread made afterwards inherits the mask.
void blockInEveryThread();
// A non-blocking, close-on-exec descriptor that reads the blocked signals as signalfd_siginfo
// records; -1 with errno set when the system refuses one.
int openDescriptor();

}  // namespace norvale::StopSignals
