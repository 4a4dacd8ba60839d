#pragma once
// What a user does on this desktop when Ombrelune lacks a permission, in the words every text uses:
// the permissions page, the card streamed in place of the screen and the notices devices get; and
// what the settings say a feature uses where another desktop would name a permission. On X11
// nothing is switched on in a settings pane: reading the screen comes with the desktop session's
// display, and input with that display's XTest extension.
#include <string_view>

namespace norvale::PermissionSteps {

// Each finishes a sentence such as "On the computer, …" or "…: …", without the full stop.
inline constexpr std::string_view screenRecording =
    "make sure Ombrelune runs in your desktop session on X11 (DISPLAY is set and the display lets it connect)";
inline constexpr std::string_view accessibility =
    "make sure Ombrelune runs in your desktop session on X11 and the X server offers the XTest extension";

// What sharing the computer's sound takes here, a whole sentence: no permission, only the sound
// server's monitor of the output everything plays to (PipeWire's Pulse server offers it too).
inline constexpr std::string_view computerAudio = "Uses the PulseAudio monitor of your default output.";

}  // namespace norvale::PermissionSteps
