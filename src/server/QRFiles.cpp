#include "server/QRFiles.hpp"

#include "kit/AtomicFile.hpp"

namespace norvale::QRFiles {

std::filesystem::path browserFile(const std::filesystem::path& qrFile) {
    auto path = qrFile;
    path += ".web";
    return path;
}

void write(const std::filesystem::path& qrFile, const std::string& appLink,
           const std::optional<std::string>& browserLink) {
    writeFileAtomically(qrFile, std::string_view(appLink), 0600);
    auto web = browserFile(qrFile);
    if (browserLink) {
        writeFileAtomically(web, std::string_view(*browserLink), 0600);
    } else {
        std::error_code ignored;
        std::filesystem::remove(web, ignored);
    }
}

}  // namespace norvale::QRFiles
