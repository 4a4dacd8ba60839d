/*
 * Covers the desktop entry that starts the host at login: its text, its place under
 * XDG_CONFIG_HOME, and turning it on and off. Tests that touch the disk point that variable at a
 * temporary place first, because LaunchAtLogin works out its paths from the environment when
 * called. A host with its own state folder gets a separate entry, whose options are derived from a
 * parsed AppConfig and parsed again to prove that they lead to the same ports. The last tests deal
 * with failure, with odd files at the entry's path, and with what counts as on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "config/AppConfig.hpp"
#include "kit/Log.hpp"
#include "services/LaunchAtLogin.hpp"
#include "support/TestServers.hpp"
#include "support/Watchdog.hpp"

using namespace norvale;

namespace {

// Gives an empty string if the file cannot be opened, so a missing entry shows up as a text
// mismatch.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LaunchAtLogin, ExecLineQuotesThePathAsDesktopEntriesRequire) {
    struct Case {
        std::string path, exec;
    } cases[] = {
        {"/usr/bin/norvale", "Exec=\"/usr/bin/norvale\"\n"},
        {"/opt/My Apps/norvale", "Exec=\"/opt/My Apps/norvale\"\n"},
        // Quoting escapes " ` $ \ with a backslash; the string escapes then double every backslash.
        {"/tmp/a\"b", "Exec=\"/tmp/a\\\\\"b\"\n"},
        {"/tmp/$HOME`x`", "Exec=\"/tmp/\\\\$HOME\\\\`x\\\\`\"\n"},
        {"/tmp/back\\slash", "Exec=\"/tmp/back\\\\\\\\slash\"\n"},
        {"/tmp/100%", "Exec=\"/tmp/100%%\"\n"},
    };
    // One backslash in the path ends up as four: quoting makes it two, and the string escape
    // doubles those. A percent sign is doubled because a single one starts a field code in an Exec
    // line.
    for (const auto& c : cases) {
        auto entry = LaunchAtLogin::desktopEntry(c.path);
        EXPECT_NE(entry.find(c.exec), std::string::npos) << entry;
        // Searching backwards from position 0 can only match at the start, so this checks that the
        // entry begins with these lines.
        EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
    }
}

TEST(LaunchAtLogin, WritesAndRemovesTheAutostartEntry) {
    test::TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    auto entry = config.file("autostart/app.norvale.mac.desktop");
    ASSERT_EQ(LaunchAtLogin::entryPath(), entry);

    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    ASSERT_TRUE(LaunchAtLogin::set(true));
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    // set() takes no program path, so the entry must name the running executable, which here is
    // the test binary itself.
    auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(readFile(entry), LaunchAtLogin::desktopEntry(self));
    struct stat info {};
    ASSERT_EQ(stat(entry.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission and special bits, so the mode must be
    // exactly 0644: writable by the owner, readable by everyone.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_TRUE(LaunchAtLogin::set(true));  // again: still one entry, same text
    EXPECT_EQ(readFile(entry), LaunchAtLogin::desktopEntry(self));

    EXPECT_TRUE(LaunchAtLogin::set(false));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    // Turning off an entry that does not exist is a success, not an error.
    EXPECT_TRUE(LaunchAtLogin::set(false));  // already off
    unsetenv("XDG_CONFIG_HOME");
}

// A host on a state folder of its own starts again on that folder, through an entry of its own.
TEST(LaunchAtLogin, AnIsolatedHostHasItsOwnEntryThatStartsItOnItsFolder) {
    test::TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // The folders contain a space and differ only in their last word, so the entry names have to
    // tell whole paths apart.
    const std::filesystem::path lab = "/srv/hosts/lab one", other = "/srv/hosts/lab two";
    ASSERT_TRUE(LaunchAtLogin::set(true));
    // Both entries exist from here on, which lets the end of the test show that removing one
    // leaves the other.
    ASSERT_TRUE(LaunchAtLogin::set(true, lab));

    const auto entry = LaunchAtLogin::entryPath(lab);
    EXPECT_EQ(entry.parent_path(), LaunchAtLogin::autostartDirectory());
    EXPECT_NE(entry, LaunchAtLogin::entryPath());
    EXPECT_NE(entry, LaunchAtLogin::entryPath(other));
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto text = readFile(entry);
    EXPECT_NE(text.find("\nExec=\"" + self + "\" --state-dir \"/srv/hosts/lab one\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=Ombrelune (/srv/hosts/lab one)\n"), std::string::npos) << text;
    EXPECT_TRUE(LaunchAtLogin::isEnabled(lab));
    EXPECT_FALSE(LaunchAtLogin::isEnabled(other));

    ASSERT_TRUE(LaunchAtLogin::set(false, lab));
    EXPECT_FALSE(LaunchAtLogin::isEnabled(lab));
    EXPECT_TRUE(LaunchAtLogin::isEnabled()) << "the default host's entry stays";
    EXPECT_EQ(readFile(LaunchAtLogin::entryPath()), LaunchAtLogin::desktopEntry(self));
    unsetenv("XDG_CONFIG_HOME");
}

// An isolated host's entry starts it on its folder with the ports it runs with, never the default
// ones or a stored port that an isolated host ignores; the default host's entry names no port, so
// that its stored preference still decides.
TEST(LaunchAtLogin, AnIsolatedEntryListensWhereItsHostDoes) {
    // Port 0 is kept as an option rather than taken for "not given". Naming 47800 and 47880
    // explicitly adds nothing, just like giving no flags, because the host ends up on the same
    // ports either way.
    struct Case {
        std::vector<std::string> flags;
        std::string options;  // in the Exec line, after the folder
    } cases[] = {
        {{}, ""},
        {{"--port", "49000"}, R"( "--port" "49000")"},
        {{"--web-port", "49080"}, R"( "--web-port" "49080")"},
        {{"--port", "0", "--no-web"}, R"( "--port" "0" "--no-web")"},
        {{"--no-web", "--web-port", "49080"}, R"( "--no-web")"},  // no gateway, so no port for it
        {{"--port", "47800", "--web-port", "47880"}, ""},
    };
    // The dollar sign and quotes make the folder go through the same two escape steps as the
    // program path, hence two backslashes before each in the expected line.
    const std::string folder = "/srv/hosts/$lab \"one\"";
    for (const auto& c : cases) {
        std::vector<std::string> args = {"norvale", "--state-dir", folder};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const AppConfig config = AppConfig::parse(args);
        const auto host = LaunchAtLogin::hostOf(config);
        ASSERT_TRUE(host);
        EXPECT_EQ(host->folder, folder);
        const auto entry = LaunchAtLogin::desktopEntry("/usr/bin/norvale", host);
        const std::string exec =
            R"(Exec="/usr/bin/norvale" --state-dir "/srv/hosts/\\$lab \\"one\\"")" + c.options + "\n";
        EXPECT_NE(entry.find("\n" + exec), std::string::npos) << entry;
        // The entry's name depends on the folder alone. If ports took part, a host started with
        // other ports would not find its earlier entry.
        EXPECT_EQ(LaunchAtLogin::entryPath(host), LaunchAtLogin::entryPath(LaunchAtLogin::Isolated(folder)))
            << "one entry per folder, whatever its ports";

        // Started with those options, the host listens where this one does.
        std::vector<std::string> again = {"norvale", "--state-dir", host->folder.string()};
        // Uses the options as separate arguments, not the quoted Exec text: the check above fixes
        // how they are spelled, this one what they mean.
        again.insert(again.end(), host->options.begin(), host->options.end());
        const AppConfig atLogin = AppConfig::parse(again);
        EXPECT_EQ(atLogin.port, config.port) << entry;
        EXPECT_EQ(atLogin.web, config.web) << entry;
        // Without the web gateway its port is left out of the options, so the two configurations
        // need not agree on it.
        if (config.web) {
            EXPECT_EQ(atLogin.webPort, config.webPort) << entry;
        }
    }
    // Ports alone do not make a host isolated; without a state folder there is no host value and
    // the default entry applies.
    EXPECT_FALSE(LaunchAtLogin::hostOf(AppConfig::parse({"norvale", "--port", "49000", "--no-web"})));
}

TEST(LaunchAtLogin, FailureIsLoggedAndGivesFalse) {
    test::TempDir dir;
    // A plain file stands where the configuration folder should be, so nothing can be created
    // beneath it. Unlike removed permissions, this also fails for root.
    std::ofstream(dir.file("not-a-folder")) << "x";
    setenv("XDG_CONFIG_HOME", dir.file("not-a-folder").c_str(), 1);
    std::mutex lock;
    std::vector<std::string> errors;
    // Keeps only errors of the "services" category, so other messages cannot disturb the count of
    // one. The lock covers messages logged from another thread.
    setLogSink([&](LogLevel level, std::string_view category, std::string_view message) {
        std::lock_guard guard(lock);
        if (level == LogLevel::error && category == "services") errors.emplace_back(message);
    });
    EXPECT_FALSE(LaunchAtLogin::set(true));
    // The sink refers to local variables, so it has to be taken out before they go away.
    setLogSink(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("launch at login: ", 0), 0u) << errors[0];
}

// What stands at the entry's name may be no entry: it is not waited for nor read past a small size,
// it counts as off, and turning the item on replaces it.
TEST(LaunchAtLogin, AnEntryThatIsNoSmallFileCountsAsOffAndIsReplaced) {
    test::TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const auto entry = LaunchAtLogin::entryPath();
    std::filesystem::create_directories(entry.parent_path());
    // Opening a pipe for reading normally blocks until a writer appears, hence the watchdog around
    // the calls below. The large file starts with a valid group and hides nothing, so its content
    // alone would count as on; only its size makes it off.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
        {"a 1 MiB file", [&] { std::ofstream(entry) << "[Desktop Entry]\n#" << std::string(1 << 20, 'x') << "\n"; }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        // Clears what the previous case left, since mkfifo fails if the name is taken. On the
        // first round there is nothing to remove, which is no error.
        std::filesystem::remove(entry);
        make();
        EXPECT_FALSE(test::withWatchdog<bool>(what, [] { return LaunchAtLogin::isEnabled(); }));
        EXPECT_TRUE(test::withWatchdog<bool>(what, [] { return LaunchAtLogin::set(true); }));
        // symlink_status does not follow links, so the entry itself must now be a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(entry)));
        EXPECT_TRUE(LaunchAtLogin::isEnabled());
    }
    unsetenv("XDG_CONFIG_HOME");
}

TEST(LaunchAtLogin, AnEntryCountsAsOnUnlessItsMainGroupHidesIt) {
    // Only the exact key Hidden with the value true, inside the main group, turns an entry off.
    // Spaces around the equals sign and CRLF line ends are accepted, while HiddenX or a Hidden
    // line in an action group changes nothing.
    const std::pair<const char*, bool> cases[] = {
        {"[Desktop Entry]\nType=Application\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\r\nHidden = true\r\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nHidden=True\n", true},  // values are case-sensitive
        {"[Desktop Action x]\nHidden=true\n", true},
        {"[Desktop Entry]\nHiddenX=true\n", true},
        {"", true},
    };
    for (const auto& [text, enabled] : cases) EXPECT_EQ(LaunchAtLogin::isEnabledEntry(text), enabled) << text;
}

}  // namespace
