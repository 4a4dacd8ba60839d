#pragma once
// `norvale --snapshot-dir DIR`: every screen drawn into DIR, light and dark, from fixed sample data,
// with the placeholder frame, on the offscreen platform; then "snapshots written to <DIR>" and status
// 0, or each image that could not be made or written on standard error and status 1. The program's
// entry calls it in place of the start-up (no checks, folder lock, services or tray).
//
// Main thread, before anything else of the host is made; the caller ends the process with the result.
#include "config/AppConfig.hpp"

namespace norvale {

int renderViewSnapshots(const AppConfig& config);

}  // namespace norvale
