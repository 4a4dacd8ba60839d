/*
 * Checks the paths in the configuration and gives back the first problem as a message that names
 * the option at fault, or nothing when they pass. An option that is not set is not checked.
 */
#include "app/StartupChecks.hpp"

#include "capture/FixtureFrameSource.hpp"

namespace norvale::StartupChecks {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::optional<std::string> testPatternProblem(const fs::path& path) {
    std::error_code ec;
    // With the error code a failed lookup does not throw; it ends in one of the two messages
    // below. Links are followed, so a link to an image passes.
    auto status = fs::status(path, ec);
    if (!fs::exists(status)) return "--test-pattern: " + quoted(path) + " does not exist";
    if (!fs::is_regular_file(status)) return "--test-pattern: " + quoted(path) + " is not a file";
    // Decoding now also fills the decoder's cache, so the first frame costs nothing more.
    if (!FixtureFrameSource::decode(path))
        return "--test-pattern: " + quoted(path) + " cannot be read as a PNG or JPEG image";
    return std::nullopt;
}

std::optional<std::string> qrFileProblem(const fs::path& path) {
    // Only the folder is looked at: for /tmp/out/qr.png that is /tmp/out, and the file itself may
    // be absent.
    const auto folder = path.parent_path();
    std::error_code ec;
    auto status = fs::status(folder, ec);
    if (!fs::exists(status)) return "--qr-file: the folder " + quoted(folder) + " does not exist";
    if (!fs::is_directory(status)) return "--qr-file: " + quoted(folder) + " is not a folder";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> problem(const AppConfig& config) {
    if (config.testPattern)
        if (auto p = testPatternProblem(*config.testPattern)) return p;
    if (config.qrFile)
        if (auto p = qrFileProblem(*config.qrFile)) return p;
    return std::nullopt;
}

}  // namespace norvale::StartupChecks
