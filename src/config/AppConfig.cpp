/*
 * Turns the command line into one checked configuration and holds the single copy that the process
 * shares. The CLI library only collects the raw text of each flag; the small parse helpers then
 * convert that text, and a bad value leaves through one exception that carries an exit status and
 * a message. The exit variant catches that exception, prints it and ends the process, while the
 * plain one leaves it to the caller. Parsing does not install its result: a caller has to pass it
 * to the setter before the first read of the shared copy, because that read freezes it.
 */
#include "config/AppConfig.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "kit/Log.hpp"

namespace norvale {

namespace {

const Logger appLog("app");

// The mutex guards both other members. Once `fixed` is true nothing here clears it or writes
// `config` again, and the reference handed out by `current` depends on that.
struct CurrentHolder {
    std::mutex mutex;
    AppConfig config;
    bool fixed = false;
};

// A function-local static is built on the first call, so code that runs during the static
// initialisation of another source file still finds a constructed mutex and the default
// configuration.
CurrentHolder& holder() {
    static CurrentHolder h;
    return h;
}

// Being `[[noreturn]]` lets the helpers below end in a call to it without a return value. Status 2
// makes `parseOrExit` write to standard error rather than standard output.
[[noreturn]] void refuse(const std::string& reason) { throw AppConfig::CommandLineExit(2, reason); }

// The whole text has to be consumed: for "12x" the conversion succeeds but `end` stops at the x,
// so it is refused. Empty text, a leading space, a leading plus sign and values beyond 64 bits are
// refused too. Negative numbers pass, so callers check their own range.
std::int64_t parseInteger(const std::string& flag, const std::string& text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        refuse(flag + ": \"" + text + "\" is not a whole number");
    return value;
}

// The range is checked on the 64-bit value, before narrowing. Cast first, 65536 would turn into 0
// and silently ask for any free port, and 70000 would become 4464.
std::uint16_t parsePort(const std::string& flag, const std::string& text) {
    auto value = parseInteger(flag, text);
    // 0 asks the system for any free port (tests and side-by-side runs).
    if (value < 0 || value > 65535) refuse(flag + ": " + text + " is not a port number (0 to 65535)");
    return static_cast<std::uint16_t>(value);
}

double parseSeconds(const std::string& flag, const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        refuse(flag + ": \"" + text + "\" is not a number of seconds");
    // The conversion accepts "inf" and "nan" as valid numbers, so they have to be caught here.
    // Testing for a negative value alone would let "nan" through, since every ordered comparison
    // with it is false. Zero is accepted.
    if (!std::isfinite(value) || value < 0)
        refuse(flag + ": " + text + " is not a duration (a finite number of seconds, 0 or more)");
    return value;
}

// Nothing checks that the path exists or can be written; that is left to whoever opens it. With
// /srv as the working directory, "logs/../a.txt" is stored as /srv/a.txt.
std::filesystem::path parsePath(const std::string& flag, const std::string& text) {
    if (text.empty()) refuse(flag + ": the path is empty");
    // Stored as absolute paths, so a later change of the working directory cannot move them.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(text, ec);
    if (ec) refuse(flag + ": \"" + text + "\" cannot be made an absolute path");
    return absolute.lexically_normal();
}

AppConfig::InputSinkMode parseInputSink(const std::string& text) {
    if (text == "system") return AppConfig::InputSinkMode::system();
    if (text == "record") return AppConfig::InputSinkMode::record();
    // The prefix is seven characters long, so "record:out.jsonl" yields the path "out.jsonl". A
    // bare "record:" yields empty text, which `parsePath` refuses instead of falling back to
    // recording without a log.
    if (text.starts_with("record:"))
        return AppConfig::InputSinkMode::record(parsePath("--input-sink", text.substr(7)));
    refuse("--input-sink: \"" + text + "\" is neither system, record nor record:PATH");
}

// Matching is exact and case-sensitive, so "True" is refused rather than read as false.
bool parseSwitch(const std::string& flag, const std::string& text) {
    for (const char* yes : {"true", "on", "yes", "1"})
        if (text == yes) return true;
    for (const char* no : {"false", "off", "no", "0"})
        if (text == no) return false;
    refuse(flag + ": \"" + text + "\" is neither true nor false");
}

// A base address for the back end: an absolute http or https URL with a host.
std::string parseBaseURL(const std::string& flag, const std::string& text) {
    // `rest` only borrows from `text` and holds what follows the scheme. The scheme must be in
    // lower case.
    std::string_view rest;
    if (text.starts_with("https://")) rest = std::string_view(text).substr(8);
    else if (text.starts_with("http://")) rest = std::string_view(text).substr(7);
    else refuse(flag + ": \"" + text + "\" is not an http or https address");
    // The emptiness test has to come first, because `front` on an empty view is undefined. A
    // slash, question mark or hash directly after the scheme means that the host is missing.
    bool hostPresent = !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
    bool clean = true;
    // The whole address is scanned, not just the host. Spaces, control characters and bytes
    // outside ASCII are refused, so such characters have to arrive already escaped.
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7f) clean = false;
    if (!hostPresent || !clean) refuse(flag + ": \"" + text + "\" is not an http or https address");
    return text;
}

std::string parseName(const std::string& flag, const std::string& text) {
    if (text.empty()) refuse(flag + ": the name is empty");
    return text;
}

}  // namespace

// The reference is used after the lock is released. That works because `fixed` is set under the
// same lock, after which `setCurrent` no longer writes the object.
const AppConfig& AppConfig::current() {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    h.fixed = true;
    return h.config;
}

// Before the first read, repeated calls succeed and the last one wins. Callers need to look at the
// result, since a late configuration is dropped without an exception or a log entry.
bool AppConfig::setCurrent(AppConfig config) {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    if (h.fixed) return false;
    h.config = std::move(config);
    return true;
}

bool AppConfig::isRunningTests() {
    // The static is initialised once, even with several threads calling, so later changes to the
    // environment go unnoticed.
    static const bool running = [] {
        // Only the presence of a key counts, not its value.
        for (const char* key : {"XCTestConfigurationFilePath", "XCTestBundlePath", "XCTestSessionIdentifier"})
            if (std::getenv(key) != nullptr) return true;
        return false;
    }();
    return running;
}

AppConfig AppConfig::parse(const std::vector<std::string>& args) {
    CLI::App app("Norvale host: turns phones, tablets and browsers on the local network into a touchscreen "
                 "and remote control for this desktop.",
                 args.empty() ? "norvale" : args.front());
    app.get_formatter()->column_width(34);

    // Every value arrives as text and is checked here, so each refusal names the flag and the reason.
    std::optional<std::string> port, webPort, webRoot, stateDir, inputSink, qrFile, apiURL, snapshotDir, perfLog,
        pasteboardName, allowNewDevices, testPattern, jpegEncoder, autoQualityWindow, approvalTimeout,
        handshakeBurst, handshakeInterval, idleTimeout, qrLifetime;
    bool noWeb = false, autoApprove = false, noBonjour = false, simulateNoAccessibility = false, noUI = false,
         simulateNoCapture = false, fakeSecondDisplay = false, glowShareable = false, testAudio = false;

    // The callback runs only when the flag is given, so an empty optional means "not given" and
    // the default stays. It stores through a reference to a local of `parse`, so `app` must not
    // parse after that function returns.
    auto text = [&](const char* name, std::optional<std::string>& into, const char* type, const char* help) {
        app.add_option_function<std::string>(name, [&into](const std::string& v) { into = v; }, help)
            ->type_name(type);
    };

    text("--port", port, "PORT", "TCP port of the device listener (default 47800; 0: any free port)");
    text("--web-port", webPort, "PORT", "HTTP port of the browser gateway (default 47880; 0: any free port)");
    app.add_flag("--no-web", noWeb, "never run the browser gateway");
    text("--web-root", webRoot, "DIR", "serve the browser client from this folder instead of the built-in one");
    text("--state-dir", stateDir, "DIR",
         "keep all state (settings and device tokens included) in this folder: isolated mode");
    text("--input-sink", inputSink, "system|record[:PATH]",
         "post input to the desktop (system, the default) or only record it, to a JSON-lines file when PATH "
         "is given");
    app.add_flag("--auto-approve", autoApprove,
                 "allow every new device without asking (anyone on the network gets in; for unattended tests)");
    text("--qr-file", qrFile, "FILE", "write the current pairing link into this file (the browser link into FILE.web)");
    app.add_flag("--no-bonjour", noBonjour, "do not advertise the listener by DNS-SD");
    text("--api-url", apiURL, "URL", "base address of the back end for support requests and update checks");
    app.add_flag("--simulate-no-accessibility", simulateNoAccessibility,
                 "treat input control as not allowed");
    app.add_flag("--no-ui", noUI, "show no approval panels and no onboarding window");
    text("--snapshot-dir", snapshotDir, "DIR", "render the screens as images into this folder and exit");
    text("--perf-log", perfLog, "FILE", "write the performance log to this file");
    text("--pasteboard-name", pasteboardName, "NAME", "use this private clipboard instead of the system one");
    app.add_flag("--simulate-no-capture", simulateNoCapture,
                 "treat screen capture as not allowed (unless --test-pattern is given)");
    app.add_flag("--fake-second-display", fakeSecondDisplay, "add a fake second display to the display list");
    app.add_flag("--glow-shareable", glowShareable, "let other programs capture the glow windows");
    text("--allow-new-devices", allowNewDevices, "true|false",
         "write this into the \"allowNewDevices\" setting at start-up");
    text("--test-pattern", testPattern, "FILE", "replay this image as the screen; capture then counts as allowed");
    app.add_flag("--test-audio", testAudio, "send a generated test tone instead of the desktop's sound");
    text("--jpeg-encoder", jpegEncoder, "NAME",
         "JPEG back-end for streaming: imageio (TurboJPEG), coreimage (libjpeg) or videotoolbox (VA-API); "
         "default and unknown: coreimage");
    text("--auto-quality-window", autoQualityWindow, "SECONDS",
         "length of one measuring window of the automatic stream quality (default 1.0)");
    text("--approval-timeout", approvalTimeout, "SECONDS",
         "how long an approval request waits for the user (default 60.0)");
    text("--handshake-burst", handshakeBurst, "COUNT", "burst size of the handshake throttle, 1 or more (default 20)");
    text("--handshake-interval", handshakeInterval, "SECONDS",
         "refill interval of the handshake throttle (default 3.0)");
    text("--idle-timeout", idleTimeout, "SECONDS", "close a device session idle for longer than this (default 15.0)");
    text("--qr-lifetime", qrLifetime, "SECONDS",
         "lifetime of the one-time pairing secret before it rotates (default 600.0)");

    std::vector<const char*> argv;
    if (args.empty()) argv.push_back("norvale");
    for (const auto& a : args) argv.push_back(a.c_str());
    try {
        // `CallForHelp` derives from `ParseError`, so its handler has to come first; otherwise
        // --help would end as a refusal with status 2. Values are converted only after this call,
        // so "--port abc --help" still shows the help.
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        throw CommandLineExit(0, app.help());
    } catch (const CLI::ParseError& e) {
        refuse(e.what());
    }

    // Starts from the defaults in the struct and overwrites only what was given. If several values
    // are bad, the first one in the order below is reported, whatever their order on the command
    // line.
    AppConfig c;
    if (port) c.port = parsePort("--port", *port);
    if (webPort) c.webPort = parsePort("--web-port", *webPort);
    c.web = !noWeb;
    if (webRoot) c.webRoot = parsePath("--web-root", *webRoot);
    if (stateDir) c.stateDirectory = parsePath("--state-dir", *stateDir);
    if (inputSink) c.inputSink = parseInputSink(*inputSink);
    c.autoApprove = autoApprove;
    if (qrFile) c.qrFile = parsePath("--qr-file", *qrFile);
    c.bonjour = !noBonjour;
    if (apiURL) c.apiURL = parseBaseURL("--api-url", *apiURL);
    c.simulateNoAccessibility = simulateNoAccessibility;
    c.noUI = noUI;
    if (snapshotDir) c.snapshotDirectory = parsePath("--snapshot-dir", *snapshotDir);
    if (perfLog) c.perfLog = parsePath("--perf-log", *perfLog);
    if (pasteboardName) c.pasteboardName = parseName("--pasteboard-name", *pasteboardName);
    c.simulateNoCapture = simulateNoCapture;
    c.fakeSecondDisplay = fakeSecondDisplay;
    c.glowShareable = glowShareable;
    if (allowNewDevices) c.allowNewDevicesOverride = parseSwitch("--allow-new-devices", *allowNewDevices);
    if (testPattern) c.testPattern = parsePath("--test-pattern", *testPattern);
    c.testAudio = testAudio;
    if (jpegEncoder) c.jpegEncoder = parseName("--jpeg-encoder", *jpegEncoder);
    if (autoQualityWindow) c.autoQualityWindow = parseSeconds("--auto-quality-window", *autoQualityWindow);
    if (approvalTimeout) c.approvalTimeout = parseSeconds("--approval-timeout", *approvalTimeout);
    if (handshakeBurst) {
        c.handshakeBurst = parseInteger("--handshake-burst", *handshakeBurst);
        // `parseInteger` lets zero and negative numbers through, so the lower bound is enforced
        // here.
        if (c.handshakeBurst < 1) refuse("--handshake-burst: " + *handshakeBurst + " is below 1");
    }
    if (handshakeInterval) c.handshakeInterval = parseSeconds("--handshake-interval", *handshakeInterval);
    if (idleTimeout) c.idleTimeout = parseSeconds("--idle-timeout", *idleTimeout);
    if (qrLifetime) c.qrLifetime = parseSeconds("--qr-lifetime", *qrLifetime);

    // Reached only when every value was accepted, so a refused command line does not log this
    // warning.
    if (c.autoApprove)
        appLog.warning("--auto-approve is on: every new device that asks is let in without a decision");
    return c;
}

// Only `CommandLineExit` is handled; other exceptions pass through to the caller. An `argc` of 0
// gives an empty list, which both `parse` and the error message below allow for.
AppConfig AppConfig::parseOrExit(int argc, const char* const* argv) {
    std::vector<std::string> args(argv, argv + argc);
    try {
        return parse(args);
    } catch (const CommandLineExit& e) {
        if (e.status() == 0) {
            std::cout << e.text() << std::flush;
        } else {
            std::cerr << (args.empty() ? std::string("norvale") : args.front()) << ": " << e.text() << "\n"
                      << "Run with --help for the list of flags.\n" << std::flush;
        }
        std::exit(e.status());
    }
}

}  // namespace norvale
