/*
 * Keeps up to two link files in step: writing without a browser link deletes the browser file, so
 * an earlier link does not linger.
 */
#include "server/QRFiles.hpp"

#include <cerrno>
#include <cstring>

#include "kit/AtomicFile.hpp"
#include "kit/Log.hpp"

namespace norvale::QRFiles {

namespace {
const Logger log("server");

bool writeOne(const std::filesystem::path& path, const std::string& text) {
    if (writeFileAtomically(path, std::string_view(text), 0600)) return true;
    log.error("cannot write the pairing link to ", path.string(), ": ", std::strerror(errno));
    return false;
}

void removeOne(const std::filesystem::path& path) {
    std::error_code ec;
    // A missing file sets no error code, so it is not logged.
    std::filesystem::remove(path, ec);
    if (ec) log.warning("cannot remove the pairing link ", path.string(), ": ", ec.message());
}
}  // namespace

std::filesystem::path browserFile(const std::filesystem::path& qrFile) {
    auto path = qrFile;
    path += ".web";
    return path;
}

bool write(const std::filesystem::path& qrFile, const std::string& appLink,
           const std::optional<std::string>& browserLink) {
    bool written = writeOne(qrFile, appLink);
    if (browserLink) {
        // The write stands before the && so that the browser file is written even when the first
        // one failed.
        written = writeOne(browserFile(qrFile), *browserLink) && written;
    } else {
        removeOne(browserFile(qrFile));
    }
    return written;
}

void remove(const std::filesystem::path& qrFile) {
    removeOne(qrFile);
    removeOne(browserFile(qrFile));
}

}  // namespace norvale::QRFiles
