#pragma once
// The `--snapshot-dir` run as the program's entry starts it: every screen drawn into the configured
// folder by SnapshotRenderer, on the offscreen platform, then "snapshots written to <folder>" and
// status 0, or each failure on standard error and status 1. Free of Qt, so the entry (which also
// sees Xlib's macros) can include it anywhere.
//
// Main thread, before anything else of the host is made; the caller ends the process with the result.

namespace norvale {

struct AppConfig;

int runSnapshots(const AppConfig& config);

}  // namespace norvale
