#pragma once
// The launch configuration of one run of the host: read once at start-up from the command line and
// handed, unchanged, to every service that needs it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Norvale.hpp"

namespace norvale {

struct AppConfig {
    // Which input sink is built: the one that posts real events, or the recording one with an
    // optional JSON-lines log (without a log the events are kept in memory only).
    class InputSinkMode {
    public:
        enum class Kind { record, system };

        static InputSinkMode system() { return InputSinkMode(Kind::system, std::nullopt); }
        static InputSinkMode record(std::optional<std::filesystem::path> log = std::nullopt) {
            return InputSinkMode(Kind::record, std::move(log));
        }

        Kind kind() const { return kind_; }
        bool isRecord() const { return kind_ == Kind::record; }
        // Present only for `record` with a log.
        const std::optional<std::filesystem::path>& log() const { return log_; }

        friend bool operator==(const InputSinkMode&, const InputSinkMode&) = default;

    private:
        InputSinkMode(Kind kind, std::optional<std::filesystem::path> log) : kind_(kind), log_(std::move(log)) {}
        Kind kind_;
        std::optional<std::filesystem::path> log_;
    };

    std::uint16_t port = Norvale::defaultPort;
    std::uint16_t webPort = Norvale::defaultWebPort;
    bool web = true;
    std::optional<std::filesystem::path> webRoot;
    std::optional<std::filesystem::path> stateDirectory;
    InputSinkMode inputSink = InputSinkMode::system();
    bool autoApprove = false;
    std::optional<std::filesystem::path> qrFile;
    bool bonjour = true;
    std::optional<std::string> apiURL;
    bool simulateNoAccessibility = false;
    bool noUI = false;
    std::optional<std::filesystem::path> snapshotDirectory;
    std::optional<std::filesystem::path> perfLog;
    std::optional<std::string> pasteboardName;
    bool simulateNoCapture = false;
    bool fakeSecondDisplay = false;
    bool glowShareable = false;
    std::optional<bool> allowNewDevicesOverride;
    std::optional<std::filesystem::path> testPattern;
    bool testAudio = false;
    std::optional<std::string> jpegEncoder;
    double autoQualityWindow = 1.0;   // seconds
    double approvalTimeout = 60.0;    // seconds
    std::int64_t handshakeBurst = 20;
    double handshakeInterval = 3.0;   // seconds
    double idleTimeout = 15.0;        // seconds
    double qrLifetime = 600.0;        // seconds

    friend bool operator==(const AppConfig&, const AppConfig&) = default;

    // A private state directory means isolated mode: file-based settings and secrets.
    bool isIsolated() const { return stateDirectory.has_value(); }

    // The one configuration of the process. It is fixed on first use; until `setCurrent` installs
    // another, it holds the defaults.
    static const AppConfig& current();
    // Installs the configuration of this run. Returns false (and changes nothing) once `current`
    // has been read, since everything that read it must keep seeing the same values.
    static bool setCurrent(AppConfig config);

    // True when the process runs under the unit-test host (judged by the environment, once).
    static bool isRunningTests();

    // Thrown by `parse` when the process should stop instead of running: after --help (status 0,
    // `text` is the help for standard output) or for a refused command line (status 2, `text` is
    // the reason for standard error).
    class CommandLineExit : public std::runtime_error {
    public:
        CommandLineExit(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
        int status() const { return status_; }
        std::string_view text() const { return what(); }

    private:
        int status_;
    };

    // Builds the configuration from command-line flags (argv[0] is the program name). Nothing is
    // read from the environment or from files.
    static AppConfig parse(const std::vector<std::string>& args);
    // `parse`, printing the help or the reason and ending the process when it throws.
    static AppConfig parseOrExit(int argc, const char* const* argv);
};

}  // namespace norvale
