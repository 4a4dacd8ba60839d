/*
 * Checks how a command line becomes a configuration and how the product links are chosen. Good
 * arguments are compared field by field, while bad ones must end in an exception that carries an
 * exit status and a message. Links are looked up in a settings file, then in the build's value,
 * then in a fixed fallback. Tests that change the environment or the log sink clear them again
 * afterwards or work in a child process, because both are shared by the whole process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "config/AppConfig.hpp"
#include "config/ProductInfo.hpp"
#include "config/StandardPaths.hpp"
#include "kit/Log.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using ::testing::HasSubstr;
using Mode = AppConfig::InputSinkMode;

namespace {

AppConfig parseArgs(std::vector<std::string> args) {
    args.insert(args.begin(), "norvale");
    return AppConfig::parse(args);
}

}  // namespace

TEST(AppConfig, DefaultsAndEmptyCommandLine) {
    AppConfig c;
    EXPECT_EQ(c.port, 47800);
    EXPECT_EQ(c.webPort, 47880);
    EXPECT_TRUE(c.web);
    EXPECT_TRUE(c.bonjour);
    EXPECT_EQ(c.inputSink, Mode::system());
    for (auto* path : {&c.webRoot, &c.stateDirectory, &c.qrFile, &c.snapshotDirectory, &c.perfLog, &c.testPattern})
        EXPECT_FALSE(path->has_value());
    // These are optionals, so the test is for presence. An override holding `false` would fail
    // here too.
    EXPECT_FALSE(c.apiURL || c.pasteboardName || c.jpegEncoder || c.allowNewDevicesOverride);
    EXPECT_FALSE(c.autoApprove || c.simulateNoAccessibility || c.noUI || c.simulateNoCapture ||
                 c.fakeSecondDisplay || c.glowShareable || c.testAudio);
    EXPECT_EQ(c.autoQualityWindow, 1.0);
    EXPECT_EQ(c.approvalTimeout, 60.0);
    EXPECT_EQ(c.handshakeBurst, 20);
    EXPECT_EQ(c.handshakeInterval, 3.0);
    EXPECT_EQ(c.idleTimeout, 15.0);
    EXPECT_EQ(c.qrLifetime, 600.0);
    EXPECT_FALSE(c.isIsolated());

    EXPECT_EQ(parseArgs({}), c);
    // The first read fixes the configuration for the process, which is why `setCurrent` is refused
    // below. This needs a process in which no earlier test has set another one.
    EXPECT_EQ(AppConfig::current(), c);
    // Once read, the process's configuration stays what it was.
    AppConfig other;
    other.port = 1234;
    EXPECT_FALSE(AppConfig::setCurrent(other));
    EXPECT_EQ(AppConfig::current().port, 47800);
}

// Two record modes are equal only if their paths match too, and having no path differs from having
// one.
TEST(AppConfig, InputSinkModeEquality) {
    EXPECT_EQ(Mode::record(), Mode::record());
    EXPECT_NE(Mode::record(), Mode::record("/tmp/log.jsonl"));
    EXPECT_NE(Mode::record(), Mode::system());
    EXPECT_EQ(Mode::record("/tmp/a"), Mode::record("/tmp/a"));
    EXPECT_NE(Mode::record("/tmp/a"), Mode::record("/tmp/b"));
}

TEST(AppConfig, EveryFlagSetsItsField) {
    // Values are given both as `--flag=value` and as a separate argument. The burst of 1 is the
    // lowest accepted, as the next test has 0 refused, whereas the interval may be 0.
    auto c = parseArgs({"--port=5000", "--web-port", "5001", "--no-web", "--web-root=/srv/web",
                        "--state-dir=/tmp/state/../state2", "--input-sink=record:/tmp/in.jsonl", "--auto-approve",
                        "--qr-file=/tmp/qr", "--no-bonjour", "--api-url=https://api.example.test/v1",
                        "--simulate-no-accessibility", "--no-ui", "--snapshot-dir=/tmp/snap", "--perf-log=/tmp/perf",
                        "--pasteboard-name=nvtest", "--simulate-no-capture", "--fake-second-display",
                        "--glow-shareable", "--allow-new-devices=false", "--test-pattern=/tmp/p.png", "--test-audio",
                        "--jpeg-encoder=imageio", "--auto-quality-window=0.5", "--approval-timeout=5",
                        "--handshake-burst=1", "--handshake-interval=0", "--idle-timeout=2.5", "--qr-lifetime=30"});
    EXPECT_EQ(c.port, 5000);
    EXPECT_EQ(c.webPort, 5001);
    EXPECT_FALSE(c.web);
    EXPECT_EQ(c.webRoot, std::filesystem::path("/srv/web"));
    EXPECT_EQ(c.stateDirectory, std::filesystem::path("/tmp/state2"));
    EXPECT_TRUE(c.isIsolated());
    EXPECT_EQ(c.inputSink, Mode::record("/tmp/in.jsonl"));
    EXPECT_TRUE(c.autoApprove);
    EXPECT_EQ(c.qrFile, std::filesystem::path("/tmp/qr"));
    EXPECT_FALSE(c.bonjour);
    EXPECT_EQ(c.apiURL, "https://api.example.test/v1");
    EXPECT_TRUE(c.simulateNoAccessibility && c.noUI && c.simulateNoCapture && c.fakeSecondDisplay &&
                c.glowShareable && c.testAudio);
    EXPECT_EQ(c.snapshotDirectory, std::filesystem::path("/tmp/snap"));
    EXPECT_EQ(c.perfLog, std::filesystem::path("/tmp/perf"));
    EXPECT_EQ(c.pasteboardName, "nvtest");
    // Comparing the optional with `false` passes only if it holds `false`; an unset override would
    // fail.
    EXPECT_EQ(c.allowNewDevicesOverride, false);
    EXPECT_EQ(c.testPattern, std::filesystem::path("/tmp/p.png"));
    EXPECT_EQ(c.jpegEncoder, "imageio");
    EXPECT_EQ(c.autoQualityWindow, 0.5);
    EXPECT_EQ(c.approvalTimeout, 5.0);
    EXPECT_EQ(c.handshakeBurst, 1);
    EXPECT_EQ(c.handshakeInterval, 0.0);
    EXPECT_EQ(c.idleTimeout, 2.5);
    EXPECT_EQ(c.qrLifetime, 30.0);

    EXPECT_EQ(parseArgs({"--input-sink=record"}).inputSink, Mode::record());
    EXPECT_EQ(parseArgs({"--input-sink=system"}).inputSink, Mode::system());
    EXPECT_EQ(parseArgs({"--allow-new-devices=on"}).allowNewDevicesOverride, true);
    // Relative paths are pinned to the working directory at start-up.
    EXPECT_EQ(parseArgs({"--state-dir=rel"}).stateDirectory, std::filesystem::current_path() / "rel");
}

TEST(AppConfig, RefusesBadValuesWithStatusTwo) {
    struct Case { std::vector<std::string> args; const char* message; };
    // Each message is a fragment that the text must contain. `inf` and `nan` are read as numbers
    // and then refused as durations, while `soon` already fails as a number. The burst of
    // 99999999999999999999 is beyond 64 bits, whose unsigned limit is about 1.8 × 10^19, so it
    // must be refused rather than wrapped round.
    for (const auto& c : std::vector<Case>{
             {{"--port=65536"}, "--port: 65536 is not a port number (0 to 65535)"},
             {{"--web-port=-1"}, "--web-port: -1 is not a port number"},
             {{"--port=80x"}, "--port: \"80x\" is not a whole number"},
             {{"--idle-timeout=-0.5"}, "--idle-timeout: -0.5 is not a duration"},
             {{"--qr-lifetime=inf"}, "--qr-lifetime: inf is not a duration"},
             {{"--approval-timeout=nan"}, "--approval-timeout: nan is not a duration"},
             {{"--handshake-interval=soon"}, "--handshake-interval: \"soon\" is not a number of seconds"},
             {{"--auto-quality-window=-1"}, "--auto-quality-window: -1 is not a duration"},
             {{"--handshake-burst=0"}, "--handshake-burst: 0 is below 1"},
             {{"--handshake-burst=99999999999999999999"}, "is not a whole number"},
             {{"--input-sink=replay"}, "--input-sink: \"replay\" is neither system, record nor record:PATH"},
             {{"--input-sink=record:"}, "--input-sink: the path is empty"},
             {{"--allow-new-devices=maybe"}, "is neither true nor false"},
             {{"--api-url=ftp://x"}, "is not an http or https address"},
             {{"--api-url=https://"}, "is not an http or https address"},
             {{"--state-dir="}, "--state-dir"},
             {{"--frobnicate"}, "--frobnicate"},
             {{"stray"}, "stray"},
             {{"--port"}, "--port"},
         }) {
        try {
            parseArgs(c.args);
            ADD_FAILURE() << "accepted " << c.args[0];
        } catch (const AppConfig::CommandLineExit& e) {
            EXPECT_EQ(e.status(), 2) << c.args[0];
            EXPECT_THAT(e.text(), HasSubstr(c.message));
        }
    }
}

TEST(AppConfig, HelpListsEveryFlag) {
    try {
        parseArgs({"--help"});
        FAIL() << "--help did not stop";
    } catch (const AppConfig::CommandLineExit& e) {
        // Help leaves by the same exception as an error, and the status of 0 tells the two apart.
        EXPECT_EQ(e.status(), 0);
        for (const char* flag :
             {"--port", "--web-port", "--no-web", "--web-root", "--state-dir", "--input-sink", "system|record[:PATH]",
              "--auto-approve", "--qr-file", "--no-bonjour", "--api-url", "--simulate-no-accessibility", "--no-ui",
              "--snapshot-dir", "--perf-log", "--pasteboard-name", "--simulate-no-capture", "--fake-second-display",
              "--glow-shareable", "--allow-new-devices", "--test-pattern", "--test-audio", "--jpeg-encoder",
              "--auto-quality-window", "--approval-timeout", "--handshake-burst", "--handshake-interval",
              "--idle-timeout", "--qr-lifetime", "--help", "imageio (TurboJPEG)", "coreimage (libjpeg)",
              "videotoolbox (VA-API)"})
            EXPECT_THAT(e.text(), HasSubstr(flag));
    }
}

// `parseOrExit` ends the process, so `EXPECT_EXIT` runs it in a child and checks the exit status
// and what was written to standard error.
TEST(AppConfigDeathTest, ExitStatusesOfTheCommandLine) {
    const char* bad[] = {"norvale", "--port=70000"};
    EXPECT_EXIT(AppConfig::parseOrExit(2, bad), ::testing::ExitedWithCode(2), "not a port number");
    const char* help[] = {"norvale", "--help"};
    EXPECT_EXIT(AppConfig::parseOrExit(2, help), ::testing::ExitedWithCode(0), "");
}

TEST(AppConfig, AutoApproveWarnsAndComesOnlyFromTheCommandLine) {
    std::mutex m;
    std::vector<std::string> warnings;
    // The sink holds references to `m` and `warnings`, so it has to be removed before they go out
    // of scope. Nothing that can return early, such as an `ASSERT`, may come before that.
    setLogSink([&](LogLevel level, std::string_view, std::string_view message) {
        std::lock_guard l(m);
        if (level == LogLevel::warning) warnings.emplace_back(message);
    });
    ::setenv("NORVALE_AUTO_APPROVE", "1", 1);
    ::setenv("AUTO_APPROVE", "1", 1);
    // Both variables are set, yet the flag stays off: approval isn't taken from the environment.
    EXPECT_FALSE(parseArgs({}).autoApprove);
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(parseArgs({"--auto-approve"}).autoApprove);
    setLogSink(nullptr);
    ::unsetenv("NORVALE_AUTO_APPROVE");
    ::unsetenv("AUTO_APPROVE");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("--auto-approve"));
}

TEST(AppConfigDeathTest, TestRunIsJudgedByKeyPresence) {
    // Each child computes the answer afresh; a key with an empty value still counts.
    auto check = [](const char* key, const char* value) {
        // Keys inherited from the parent are cleared first, so that the one set below decides
        // alone.
        for (const char* k : {"XCTestConfigurationFilePath", "XCTestBundlePath", "XCTestSessionIdentifier"})
            ::unsetenv(k);
        if (key) ::setenv(key, value, 1);
        std::exit(AppConfig::isRunningTests() ? 0 : 1);
    };
    EXPECT_EXIT(check("XCTestBundlePath", ""), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(check("XCTestSessionIdentifier", "x"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(check("XCTestConfigurationFilePath", "/x"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(check(nullptr, nullptr), ::testing::ExitedWithCode(1), "");
}

TEST(ProductInfo, URLResolutionOrder) {
    const std::string fallback(ProductInfo::siteDownloadURL);
    struct Case { std::optional<std::string> defaults; std::string build; std::string expected; };
    for (const auto& c : std::vector<Case>{
             {"https://example.test/a", "https://build.test/b", "https://example.test/a"},
             {"not a url", "https://build.test/b", "https://build.test/b"},
             {"", "https://build.test/b", "https://build.test/b"},
             {std::nullopt, "https://build.test/b", "https://build.test/b"},
             {"https://bad host", "also bad", fallback},
             {std::nullopt, "", fallback},
         })
        EXPECT_EQ(ProductInfo::resolveURL(c.defaults, c.build, fallback), c.expected);

    // The scheme needn't be http, and `mailto:` shows that the two slashes aren't required either.
    for (const char* good : {"https://x.test/#download", "itms-apps://apps.test/app/id1?x=%20", "mailto:a@b.test"})
        EXPECT_TRUE(ProductInfo::isURL(good)) << good;
    // Refused are a missing scheme or one starting with a digit, nothing after the colon, raw
    // spaces, angle brackets and non-ASCII bytes, and a percent sign without two hex digits, as in
    // `%4` and `%zz`.
    for (const char* bad : {"", "plain", ":nothing", "https:", "1http://x", "https://a b", "https://x/%zz",
                            "https://x/%4", "https://x/\xC3\xA9", "https://x/<tag>"})
        EXPECT_FALSE(ProductInfo::isURL(bad)) << bad;
}

TEST(ProductInfo, LinksFollowTheUserDefaultsFileAtEveryRead) {
    test::TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    auto file = StandardPaths::userDefaultsFile();
    EXPECT_EQ(file, std::filesystem::path(dir.path()) / "Ombrelune" / "settings.json");

    // The build leaves the links unset, so each one falls back to the download section.
    EXPECT_EQ(ProductInfo::downloadURL(), ProductInfo::siteDownloadURL);
    // Opening a file for writing doesn't create its directories, and the stream would fail without
    // an exception.
    std::filesystem::create_directories(file.parent_path());
    // The unnamed stream closes at the end of the statement, so the text is written out before the
    // next read. The three links are judged one by one: a valid address is used, while text that
    // is no address and a number both fall back.
    std::ofstream(file) << R"({"NorvaleDownloadURL": "https://mirror.test/get", "NorvaleIOSAppURL": "no url",
                              "NorvaleAndroidAppURL": 7})";
    EXPECT_EQ(ProductInfo::downloadURL(), "https://mirror.test/get");
    EXPECT_EQ(ProductInfo::iosAppURL(), ProductInfo::siteDownloadURL);
    EXPECT_EQ(ProductInfo::androidAppURL(), ProductInfo::siteDownloadURL);
    // Opening truncates the file, so the earlier valid address is gone. The fallback below shows
    // that the last good value isn't kept in memory.
    std::ofstream(file) << "{broken";
    EXPECT_EQ(ProductInfo::downloadURL(), ProductInfo::siteDownloadURL);
    ::unsetenv("XDG_CONFIG_HOME");

    EXPECT_FALSE(ProductInfo::version().empty());
    EXPECT_EQ(ProductInfo::build(), "1");
}
