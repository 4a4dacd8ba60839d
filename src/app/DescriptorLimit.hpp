#pragma once
// The limit on open descriptors (RLIMIT_NOFILE). The host holds one for every device, browser, X
// connection, sound stream, bus and file it works with, and the toolkit, GLib and Asio each make
// their own at start; the soft limit a session hands on (often 1024, far less after `ulimit -n`) is
// only a default that a program may raise up to the hard one, as long-running servers do. Below a
// floor those libraries fail at start in ways that abort or hang the application, so the program
// stops first with one line instead. The programs the host starts get the soft limit it was started
// with (kit/Subprocess), not the raised one.
//
// Main thread, first thing in main(), before anything opens a descriptor.
#include <sys/resource.h>

#include <optional>
#include <string>

namespace norvale::DescriptorLimit {

// What the desktop application needs to start, serve a few devices and quit in order, with room
// to spare: it starts with about 35 open, and aborts or hangs below 32.
inline constexpr rlim_t floor = 64;

// Raises the soft limit to the hard one, keeping the one it replaces for the programs the host
// starts; returns the soft limit in force afterwards.
rlim_t raise();

// One line for a limit below the floor (the hard one, as raise() leaves it), naming both and what can
// raise it; absent when it is enough.
std::optional<std::string> problem(rlim_t limit);

}  // namespace norvale::DescriptorLimit
