#pragma once
// The pairing links as text files for tools outside the application. They carry the live pairing
// secret, so only the user may read them. They belong to the host that writes them: it rewrites
// them whenever the link changes and removes them when it stops, so no dead link stays behind.
// Called on the host queue.
#include <filesystem>
#include <optional>
#include <string>

namespace norvale::QRFiles {

// The browser link's file: the QR file's path with ".web" added ("qr.txt" -> "qr.txt.web").
std::filesystem::path browserFile(const std::filesystem::path& qrFile);

// Writes the app link (no line end) atomically with mode 0600, and the browser link beside it, or
// deletes the browser file without one. Each file that cannot be written is logged as an error
// naming it, every time; false when any write failed.
bool write(const std::filesystem::path& qrFile, const std::string& appLink,
           const std::optional<std::string>& browserLink);

// Removes both files; a file that is already gone is no failure.
void remove(const std::filesystem::path& qrFile);

}  // namespace norvale::QRFiles
