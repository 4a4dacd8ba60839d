#pragma once
// The pairing links as text files for tools outside the application. They carry the live pairing
// secret, so only the user may read them.
#include <filesystem>
#include <optional>
#include <string>

namespace norvale::QRFiles {

// The browser link's file: the QR file's path with ".web" added ("qr.txt" -> "qr.txt.web").
std::filesystem::path browserFile(const std::filesystem::path& qrFile);

// Writes the app link (no line end) atomically with mode 0600, and the browser link beside it, or
// deletes the browser file without one. Best effort: failures are ignored.
void write(const std::filesystem::path& qrFile, const std::string& appLink,
           const std::optional<std::string>& browserLink);

}  // namespace norvale::QRFiles
