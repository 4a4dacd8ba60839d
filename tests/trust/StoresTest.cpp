/*
 * Runs the stores for secrets, settings and paired devices against real files in temporary
 * folders, checking exact bytes, permission bits and the handling of damaged, hostile or
 * unreadable content. Small helpers read and write the files directly, so a test can act as
 * another program or look at a result without going through the store. One helper process watches
 * permissions while files are being written, and another helper redirects environment variables
 * for the length of a test. The outage checks record the folder's contents, make reading fail, use
 * the stores, and compare the contents once reading works again. Root is not bound by file modes,
 * so under root the last check starts a copy of this program as an ordinary user.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "config/ProductInfo.hpp"
#include "config/StandardPaths.hpp"
#include "kit/Log.hpp"
#include "services/HostSettings.hpp"
#include "support/CapturedLog.hpp"
#include "support/OutOfDescriptors.hpp"
#include "support/TestServers.hpp"
#include "support/Watchdog.hpp"
#include "trust/FileSecretStore.hpp"
#include "trust/JSONFileBackend.hpp"
#include "trust/StateLocation.hpp"
#include "trust/TrustStore.hpp"
#include "trust/UserDefaultsBackend.hpp"

using namespace norvale;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected text fails instead of throwing.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes in place and keeps an existing file's mode. The temporary stream closes at the end of the
// statement, so the next line already sees the whole text.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A failed stat gives 07777, which equals neither 0600 nor 0700, so a missing file fails the mode
// checks.
mode_t modeOf(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

using test::CapturedLog;

// Watches `dir` from a second process and reports the permission bits of every file that appears
// there (temporary files included) as soon as it sees it.
class ModeWatcher {
public:
    // Forks the watcher and returns only once it reports that its watch is in place; files made
    // after that cannot slip by before the watch begins. Three pipes link the two processes:
    // ready, stop and result.
    explicit ModeWatcher(const fs::path& dir) {
        int ready[2], stop[2], result[2];
        if (::pipe(ready) || ::pipe(stop) || ::pipe(result)) throw std::runtime_error("pipe");
        // Made before the fork, because the child must not allocate memory.
        std::string dirText = dir.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            ::close(result[0]);
            watch(dirText.c_str(), ready[1], stop[0], result[1]);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        ::close(result[1]);
        // This process has closed its copy of the result pipe's write end, so finish() reaches end
        // of file when the child exits.
        stopFd_ = stop[1];
        resultFd_ = result[0];
        char byte;
        // If the child dies before writing its byte, the pipe closes and read() returns 0 instead
        // of blocking.
        if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("watcher did not start");
        ::close(ready[0]);
    }

    // Ends the watch; returns "name mode" lines.
    std::vector<std::pair<std::string, mode_t>> finish() {
        ::close(stopFd_);
        // Closing the stop pipe tells the child to finish. The results are read to the end before
        // waitpid(), since a child blocked on a full pipe would never exit and both processes
        // would hang.
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(resultFd_, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        ::close(resultFd_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        std::vector<std::pair<std::string, mode_t>> seen;
        std::istringstream lines(out);
        std::string name;
        // Read back in octal as the child printed it: the text 600 becomes 0600, which is 384 in
        // decimal.
        unsigned mode;
        while (lines >> name >> std::oct >> mode) seen.emplace_back(name, mode_t(mode));
        return seen;
    }

private:
    // Runs in the forked child: no allocation, raw system calls only.
    static void watch(const char* dir, int readyFd, int stopFd, int resultFd) {
        // Non-blocking, because poll() also wakes for the stop pipe, and a read with no events
        // waiting would then hang.
        int in = ::inotify_init1(IN_NONBLOCK);
        ::inotify_add_watch(in, dir, IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
        (void)!::write(readyFd, "r", 1);
        // The buffer is read as inotify_event records below, so it needs their alignment.
        alignas(inotify_event) char events[8192];
        // Once this is set, the loop polls without waiting and goes on until the queue is empty,
        // so changes made just before finish() are still reported.
        bool stopping = false;
        while (true) {
            pollfd fds[2] = {{in, POLLIN, 0}, {stopFd, POLLIN, 0}};
            ::poll(fds, 2, stopping ? 0 : -1);
            ssize_t n = ::read(in, events, sizeof events);
            if (n <= 0 && stopping) return;
            // Closing the other end raises POLLHUP, which poll() reports even though only POLLIN
            // was asked for.
            if (fds[1].revents) stopping = true;
            for (ssize_t off = 0; n > 0 && off < n;) {
                auto* e = reinterpret_cast<inotify_event*>(events + off);
                // Records vary in length: a 16-byte header, then a name padded with zero bytes.
                // For "s.json" the padded name takes 16 bytes, so the next record starts 32 bytes
                // on.
                off += ssize_t(sizeof(inotify_event) + e->len);
                // A record without a name points to no file in the folder that could be looked up.
                if (!e->len) continue;
                char path[4096];
                size_t dl = ::strlen(dir), nl = ::strlen(e->name);
                // The two extra bytes are for the slash and the closing zero.
                if (dl + nl + 2 > sizeof path) continue;
                ::memcpy(path, dir, dl);
                path[dl] = '/';
                ::memcpy(path + dl + 1, e->name, nl + 1);
                // The mode is the one at the time of looking, not at the time of the event. A file
                // can be listed several times, as it is created, closed and moved.
                struct stat st{};
                if (::stat(path, &st) != 0) continue;  // already renamed away
                char line[4200];
                int len = ::snprintf(line, sizeof line, "%s %o\n", e->name, unsigned(st.st_mode & 07777));
                (void)!::write(resultFd, line, size_t(len));
            }
        }
    }

    pid_t pid_ = -1;
    int stopFd_ = -1;
    int resultFd_ = -1;
};

// Sets an environment variable for the length of a scope. A variable that was unset before is
// unset again afterwards, not left empty.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv(), which may invalidate the pointer that getenv() returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(StateLocation, ProductFolderOrIsolatedDirectory) {
    test::TempDir tmp;
    ScopedEnv data("XDG_DATA_HOME", tmp.file("data"));
    // Counts how often a location asks for the system store, which shows where tokenStore() gets
    // its store from.
    int systemStoresMade = 0;
    auto makeSystem = [&]() -> std::shared_ptr<SecretStore> {
        ++systemStoresMade;
        return std::make_shared<FileSecretStore>("/nonexistent/system-stand-in");
    };

    auto normal = StateLocation::make(std::nullopt);
    EXPECT_EQ(normal.directory, fs::path(tmp.file("data")) / "Ombrelune");
    EXPECT_FALSE(normal.isolated);
    EXPECT_EQ(modeOf(normal.directory), 0700u);
    normal.tokenStore(makeSystem);
    EXPECT_EQ(systemStoresMade, 1);

    auto stateDirectory = fs::path(tmp.file("deep/state"));
    auto isolated = StateLocation::make(stateDirectory);
    EXPECT_EQ(isolated.directory, stateDirectory);
    EXPECT_TRUE(isolated.isolated);
    EXPECT_TRUE(fs::is_directory(isolated.directory));
    auto store = isolated.tokenStore(makeSystem);
    // Still 1: an isolated location does not call the factory but keeps its secrets in a file in
    // its own folder.
    EXPECT_EQ(systemStoresMade, 1);
    ASSERT_TRUE(store->set(view("tok"), "dev1"));
    EXPECT_TRUE(fs::exists(isolated.directory / "secrets-devices.json"));
    // Making it again over an existing directory is fine.
    EXPECT_EQ(StateLocation::make(stateDirectory), isolated);
}

TEST(StateLocation, StartTightensAnExistingFolderAndClearsInterruptedWrites) {
    test::TempDir tmp;
    auto folder = fs::path(tmp.file("state"));
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    // The set mixes two store files, an unrelated JSON file, two leftovers ending in ".tmp-" with
    // two numbers, and "notes.tmp", which resembles a leftover but lacks the numbers.
    for (const char* name : {"devices.json", "host.json", "settings.json", "devices.json.tmp-123-456", "qr.txt.tmp-9-1",
                             "notes.tmp"}) {
        std::ofstream(folder / name) << "{}";
        ::chmod((folder / name).c_str(), 0644);
    }
    // Contains ".tmp-" like a leftover, but is a folder with no numbers after it, so the clearing
    // must pass it by.
    fs::create_directory(folder / "kept.tmp-dir");

    auto location = StateLocation::make(folder);
    EXPECT_EQ(modeOf(location.directory), 0700u);
    EXPECT_EQ(modeOf(folder / "devices.json"), 0600u);
    EXPECT_EQ(modeOf(folder / "host.json"), 0600u);
    EXPECT_FALSE(fs::exists(folder / "devices.json.tmp-123-456"));
    EXPECT_FALSE(fs::exists(folder / "qr.txt.tmp-9-1"));
    // Only what an atomic write leaves behind goes.
    EXPECT_TRUE(fs::exists(folder / "settings.json"));
    EXPECT_TRUE(fs::exists(folder / "notes.tmp"));
    EXPECT_TRUE(fs::is_directory(folder / "kept.tmp-dir"));
}

TEST(FileSecretStore, FileFormatModeAndRoundTrip) {
    test::TempDir tmp;
    auto path = fs::path(tmp.file("sub/secrets-devices.json"));
    FileSecretStore store(path);
    EXPECT_FALSE(store.data("a"));
    // Removing from a missing file writes an empty object.
    store.remove("nobody");
    EXPECT_EQ(readText(path), "{}\n");

    Bytes binary{0x00, 0xff, 0x10, 0x80};
    ASSERT_TRUE(store.set(view("foo"), "zeta"));
    ASSERT_TRUE(store.set(binary, "alpha"));
    // Keys are sorted, so "alpha" comes first although it was set second. Values are base64: the
    // bytes 00 ff 10 80 become AP8QgA==, with two padding signs because four bytes leave one over
    // after a group of three.
    EXPECT_EQ(readText(path), "{\n  \"alpha\": \"AP8QgA==\",\n  \"zeta\": \"Zm9v\"\n}\n");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(store.data("alpha"), binary);
    // A new store has nothing in memory, so this value must come from the file.
    EXPECT_EQ(FileSecretStore(path).data("zeta"), Bytes({'f', 'o', 'o'}));

    auto before = readText(path);
    store.remove("missing");
    EXPECT_EQ(readText(path), before);
    store.remove("zeta");
    EXPECT_FALSE(store.data("zeta"));
    EXPECT_EQ(readText(path), "{\n  \"alpha\": \"AP8QgA==\"\n}\n");
}

TEST(FileSecretStore, WrongShapesReadAsAbsent) {
    test::TempDir tmp;
    auto path = fs::path(tmp.file("s.json"));
    // In order: an array as the root, a number as the value, a stray character after good base64,
    // missing padding, a space inside the base64, a string as the root, an empty file, and an
    // object that is never closed.
    for (const char* content : {"[\"Zm9v\"]", "{\"k\": 5, \"other\": \"Zm9v\"}", "{\"k\": \"Zm9v!\"}", "{\"k\": \"Zm9\"}",
                                "{\"k\": \"Zm 9v\"}", "\"Zm9v\"", "", "{\"k\": \"Zm9v\""}) {
        writeText(path, content);
        EXPECT_FALSE(FileSecretStore(path).data("k")) << content;
    }
    // An undecodable value does not affect its neighbours: "x" is not base64, yet "k" still reads.
    writeText(path, R"({"k": "Zm9v", "x": "!!"})");
    EXPECT_EQ(FileSecretStore(path).data("k"), Bytes({'f', 'o', 'o'}));
}

TEST(FileSecretStore, DamagedFileIsMovedAsideBeforeTheFirstWrite) {
    test::TempDir tmp;
    CapturedLog log;
    // Cut-off JSON, a root that is not an object, and an object whose value is not a string. The
    // last one parses, yet its file is set aside as well.
    for (std::string content : {"{\"dev1\": \"dG9r\"", "[1, 2]", "{\"dev1\": 7}"}) {
        auto path = fs::path(tmp.file("secrets.json"));
        // Removes the copy left by the previous round; otherwise the check that reading creates
        // none would fail.
        fs::remove(path.string() + ".corrupt");
        writeText(path, content);
        FileSecretStore store(path);
        EXPECT_FALSE(store.data("dev1"));
        EXPECT_FALSE(fs::exists(path.string() + ".corrupt")) << "reading must not touch the file";
        ASSERT_TRUE(store.set(view("new"), "dev2"));
        EXPECT_EQ(readText(path.string() + ".corrupt"), content);
        // Nothing is carried over from the damaged file: the new one holds only "dev2", whose
        // value bmV3 is base64 for "new".
        EXPECT_EQ(readText(path), "{\n  \"dev2\": \"bmV3\"\n}\n");
        // The file is sound now: the next write leaves the copy alone.
        writeText(path.string() + ".corrupt", "first copy");
        ASSERT_TRUE(store.set(view("x"), "dev3"));
        EXPECT_EQ(readText(path.string() + ".corrupt"), "first copy");
    }
    EXPECT_THAT(log.text, HasSubstr("moved the damaged secrets.json aside to secrets.json.corrupt"));

    // A file that cannot be read at all (here: a folder in its place) is kept aside too.
    auto path = fs::path(tmp.file("unreadable.json"));
    // A folder cannot be read as a file even by root, so this case works for any user. It is moved
    // whole, with its contents.
    fs::create_directory(path);
    writeText(path / "inside", "kept");
    FileSecretStore store(path);
    EXPECT_FALSE(store.data("k"));
    ASSERT_TRUE(store.set(view("v"), "k"));
    EXPECT_EQ(readText(path.string() + ".corrupt/inside"), "kept");
    EXPECT_EQ(store.data("k"), Bytes({'v'}));
}

TEST(FileSecretStore, OwnerOnlyFromCreationAsSeenByAnotherProcess) {
    test::TempDir tmp;
    auto path = fs::path(tmp.file("secrets-devices.json"));
    // With no umask to narrow it, a file created with a wider mode and tightened afterwards would
    // show its extra bits to the watcher.
    mode_t old = ::umask(0);  // the most permissive umask must not matter
    // Must start before the first write, and needs the folder to exist already.
    ModeWatcher watcher(tmp.path());
    FileSecretStore store(path);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store.set(Bytes(32, std::uint8_t(i)), "dev" + std::to_string(i)));
    auto seen = watcher.finish();
    ::umask(old);
    size_t temporaries = 0;
    for (const auto& [name, mode] : seen) {
        EXPECT_EQ(mode, 0600u) << name;
        if (name != path.filename()) ++temporaries;
    }
    // Recorded, not required: a temporary file may be renamed before the watcher can look at it,
    // so the number depends on timing.
    RecordProperty("temporary_files_seen", int(temporaries));
    // Without this, a watcher that saw nothing would let the loop above pass without checking a
    // single mode.
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(FileSecretStore, ConcurrentWritersLoseNothing) {
    test::TempDir tmp;
    FileSecretStore store(tmp.file("s.json"));
    std::vector<std::thread> threads;
    // Four threads write 15 keys each, "0-0" to "3-14", through one store. If two writers started
    // from the same old contents, the later one would drop the other's key and one of the 60
    // lookups below would fail.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) store.set(view("x"), std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& t : threads) t.join();
    // Reads through a new store, so the keys must have reached the file and not just the writers'
    // memory.
    FileSecretStore reader(tmp.file("s.json"));
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 15; ++i) EXPECT_TRUE(reader.data(std::to_string(t) + "-" + std::to_string(i)));
}

TEST(JSONFileBackend, CacheFileFormatAndDamagedFile) {
    test::TempDir tmp;
    auto path = fs::path(tmp.file("nested/settings.json"));
    {
        JSONFileBackend backend(path);
        EXPECT_FALSE(backend.value("maxFPS"));
        backend.set(nlohmann::json(30), "maxFPS");
        backend.set(nlohmann::json("a/b"), "defaultQuality");
        backend.set(nlohmann::json(false), "allowAudio");
        EXPECT_EQ(readText(path),
                  "{\n  \"allowAudio\": false,\n  \"defaultQuality\": \"a/b\",\n  \"maxFPS\": 30\n}\n");
        EXPECT_EQ(modeOf(path), 0600u);
        // Setting no value removes the key from the file; it does not store a null.
        backend.set(std::nullopt, "allowAudio");
        EXPECT_FALSE(backend.value("allowAudio"));
        EXPECT_EQ(readText(path), "{\n  \"defaultQuality\": \"a/b\",\n  \"maxFPS\": 30\n}\n");
        // The file is read once; what another program writes meanwhile is not seen, then overwritten.
        writeText(path, R"({"maxFPS": 10})");
        EXPECT_EQ(backend.value("maxFPS"), nlohmann::json(30));
        backend.set(nlohmann::json(true), "keepAwake");
        EXPECT_THAT(readText(path), HasSubstr("\"defaultQuality\""));
    }
    // The 10 written from outside is gone: the backend wrote its own cached 30 back along with
    // "keepAwake".
    EXPECT_EQ(JSONFileBackend(path).value("maxFPS"), nlohmann::json(30));

    CapturedLog log;
    // Text that does not parse, then two valid JSON values that are not objects; all three count
    // as damaged.
    for (const char* damaged : {"{not json", "[1]", "42"}) {
        fs::remove(path.string() + ".corrupt");
        writeText(path, damaged);
        JSONFileBackend backend(path);
        // The key "0" must not be taken as an index into the array [1].
        EXPECT_FALSE(backend.value("0"));
        EXPECT_EQ(readText(path), damaged) << "making the backend must not touch the file";
        backend.set(nlohmann::json(1), "onlyKey");
        EXPECT_EQ(readText(path), "{\n  \"onlyKey\": 1\n}\n");
        EXPECT_EQ(readText(path.string() + ".corrupt"), damaged);
    }
    EXPECT_THAT(log.text, HasSubstr("settings.json.corrupt"));
}

TEST(UserDefaultsBackend, SharedFileUnderConfigHome) {
    test::TempDir tmp;
    ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config"));
    // Two backends on one file stand for two programs: a change made through one has to show in
    // the other.
    UserDefaultsBackend a, b;
    auto path = fs::path(tmp.file("config/Ombrelune/settings.json"));
    EXPECT_EQ(a.file(), path);
    EXPECT_FALSE(a.value("glowEnabled"));
    a.set(nlohmann::json(false), "glowEnabled");
    EXPECT_EQ(b.value("glowEnabled"), nlohmann::json(false));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(readText(path), "{\n  \"glowEnabled\": false\n}\n");

    // Another program's edit is seen at the next read, and kept by the next write.
    writeText(path, R"({"glowEnabled": true, "NorvaleDownloadURL": "https://x.test/"})");
    EXPECT_EQ(a.value("glowEnabled"), nlohmann::json(true));
    b.set(std::nullopt, "glowEnabled");
    EXPECT_FALSE(a.value("glowEnabled"));
    // Removing "glowEnabled" keeps the key that only the outside edit had added, so the write
    // started from the file's current contents and not from an older cached copy.
    EXPECT_EQ(readText(path), "{\n  \"NorvaleDownloadURL\": \"https://x.test/\"\n}\n");

    CapturedLog log;
    writeText(path, "{\"maxFPS\": 3");
    EXPECT_FALSE(a.value("maxFPS"));
    a.set(nlohmann::json(5), "maxFPS");
    EXPECT_EQ(readText(path.string() + ".corrupt"), "{\"maxFPS\": 3");
    EXPECT_EQ(b.value("maxFPS"), nlohmann::json(5));
}

namespace {

using test::withWatchdog;

// Something to put in place of the settings file: `make` creates it at a path that must be free,
// and `said` is the phrase the log has to contain.
struct HostileTarget {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* said;
};

// Each would take the reader somewhere a settings file never goes; the last two are valid JSON that
// would change "maxFPS" if they were read at all.
std::vector<HostileTarget> hostileTargets() {
    // Opening the pipe for reading would wait for a writer, and /dev/zero never ends. The padding
    // of 2 << 20 is 2097152 bytes, twice the size limit. The 100000 brackets each way make only
    // about 200 KB, so that file passes the size limit and is refused for its depth alone.
    return {
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "is a device"},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a named pipe"},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "is a directory"},
        {"a 2 MiB file",
         [](const fs::path& p) { writeText(p, R"({"maxFPS": 10, "pad": ")" + std::string(2 << 20, 'x') + "\"}"); },
         "is larger than 1 MiB"},
        {"deep nesting",
         [](const fs::path& p) {
             writeText(p, R"({"maxFPS": 10, "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}");
         },
         "nests deeper than 64 levels"},
    };
}

}  // namespace

// What the settings follower rereads: whatever stands at the settings path is read without waiting
// and within bounds, is said in one line, and leaves the last good settings in place; the next write
// sets it aside and writes a sound file.
TEST(SettingsFiles, HostileTargetsLeaveTheLastGoodSettings) {
    struct Backend {
        const char* name;
        std::function<std::shared_ptr<SettingsBackend>(const fs::path&)> make;
    };
    const Backend backends[] = {
        {"JSONFileBackend", [](const fs::path& p) { return std::make_shared<JSONFileBackend>(p); }},
        {"UserDefaultsBackend", [](const fs::path& p) { return std::make_shared<UserDefaultsBackend>(p); }},
    };
    for (const auto& backend : backends) {
        for (const auto& target : hostileTargets()) {
            SCOPED_TRACE(std::string(backend.name) + ", " + target.name);
            test::TempDir tmp;
            // The user defaults' path, which the product links read too.
            ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config"));
            // Depends on XDG_CONFIG_HOME, so it has to be asked for after the variable is set.
            const fs::path path = StandardPaths::userDefaultsFile();
            fs::create_directories(path.parent_path());
            writeText(path, R"({"maxFPS": 30, "keepAwake": false, "NorvaleDownloadURL": "https://example.test/get"})");
            // Good values are loaded before the file is replaced; they are the ones that must
            // survive the reload.
            HostSettings settings(backend.make(path));
            ASSERT_EQ(settings.maxFPS(), 30);
            ASSERT_EQ(ProductInfo::downloadURL(), "https://example.test/get");

            fs::remove(path);
            target.make(path);
            CapturedLog log;
            EXPECT_TRUE(withWatchdog<bool>(target.name, [&] { return settings.reload(); }));
            EXPECT_EQ(settings.maxFPS(), 30);
            EXPECT_FALSE(settings.keepAwake());
            // Checked before downloadURL() runs, because that call reads the same path and could
            // log a line of its own.
            EXPECT_EQ(log.count("settings.json"), 1u) << log.text;
            EXPECT_THAT(log.text, HasSubstr(target.said));
            EXPECT_THAT(log.text, HasSubstr("the last settings stay"));
            // The link keeps no earlier value: once the file is unusable, the address it held is
            // no longer returned.
            EXPECT_NE(withWatchdog<std::string>(target.name, [] { return ProductInfo::downloadURL(); }),
                      "https://example.test/get");

            settings.setGlowEnabled(false);
            // symlink_status does not follow links, so a link to /dev/zero still standing here
            // would not pass as a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            EXPECT_TRUE(fs::exists(fs::symlink_status(path.string() + ".corrupt")));
            // A new object on a new backend shows that the file itself holds the last good values
            // together with the change just made.
            HostSettings again(std::make_shared<JSONFileBackend>(path));
            EXPECT_EQ(again.maxFPS(), 30);
            EXPECT_FALSE(again.keepAwake());
            EXPECT_FALSE(again.glowEnabled());
        }
    }
}

namespace {

// What makes the stores' files in a folder unreadable for a while, from `begin` to `end`; `reason`
// is how the log names it.
struct Outage {
    const char* what;
    // `end` must undo what `begin` did, since the same stores are used again afterwards and the
    // temporary folder has to be removed.
    std::function<void(const fs::path& dir)> begin, end;
    const char* reason;
};

void setModes(const fs::path& dir, mode_t mode) {
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) ::chmod(entry.path().c_str(), mode);
}
// The folder itself stays writable, so a store could still rename or create files in it. That
// gives the check that nothing was moved or written its force.
const Outage filesModeTakenAway{"the files' mode taken away", [](const fs::path& dir) { setModes(dir, 0); },
                                [](const fs::path& dir) { setModes(dir, 0600); }, "Permission denied"};
// Without search permission on the folder, no path beneath it can be reached, including the
// settings in the "defaults" subfolder.
const Outage folderModeTakenAway{"the folder's mode taken away", [](const fs::path& dir) { ::chmod(dir.c_str(), 0); },
                                 [](const fs::path& dir) { ::chmod(dir.c_str(), 0700); }, "Permission denied"};

// A store whose file cannot be read is neither empty nor damaged: that is an error for the call at
// hand, a paired device's token is "not known now", no device can be remembered, and nothing is
// written, moved or set aside from it; once the file reads again the same objects go on.
void checkAReadThatFailsWritesNothing(const Outage& outage) {
    SCOPED_TRACE(outage.what);
    test::TempDir tmp;
    const fs::path secretsPath = tmp.file("secrets-devices.json");
    const fs::path devicesPath = tmp.file("devices.json");
    const fs::path settingsPath = tmp.file("settings.json");
    const fs::path defaultsPath = tmp.file("defaults/settings.json");
    const Bytes token(32, 7);
    auto sharedSecrets = std::make_shared<FileSecretStore>(secretsPath);
    // Each device is added through a new TrustStore, so the second add has to find the first
    // device in the file.
    for (const char* id : {"dev1", "dev2"})
        ASSERT_TRUE(
            TrustStore(devicesPath, sharedSecrets).add(TrustedDevice{id, "Phone", "ios", "x", {}, {}, "qr"}, token));
    writeText(settingsPath, R"({"maxFPS": 30})");
    JSONFileBackend readBefore(settingsPath);
    UserDefaultsBackend defaults(defaultsPath);
    defaults.set(nlohmann::json(30), "maxFPS");
    // Changed behind the backend's back: the next use must read it again.
    writeText(defaultsPath, R"({"maxFPS": 24})");
    // Maps each regular file's path to its bytes, so a new, missing, renamed or altered file makes
    // two snapshots differ.
    auto contents = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
            if (entry.is_regular_file()) files[entry.path().string()] = readText(entry.path());
        return files;
    };
    const auto before = contents();

    CapturedLog log;
    FileSecretStore secrets(secretsPath);
    // This store is made while its list can be read; trustDuring is made during the outage. Both
    // have to recover afterwards.
    TrustStore trustBefore(devicesPath, sharedSecrets);
    EXPECT_EQ(secrets.data("dev1"), token);
    EXPECT_EQ(readBefore.value("maxFPS"), nlohmann::json(30));
    // Declared outside the block so that the objects made during the outage outlive it and can be
    // checked once files read again.
    std::optional<TrustStore> trustDuring;
    std::optional<JSONFileBackend> readDuring;
    {
        // Ends the outage when the block is left, even by an exception, so the folder can be read
        // and removed again.
        struct During {
            const Outage& outage;
            fs::path dir;
            ~During() { outage.end(dir); }
        } during{outage, tmp.path()};
        outage.begin(tmp.path());
        EXPECT_FALSE(secrets.data("dev1"));
        // Told apart from a key that is not there.
        EXPECT_TRUE(secrets.lookup("dev1").unavailable);
        EXPECT_FALSE(secrets.set(view("new"), "dev3"));
        // Returns nothing to check here; that "dev2" is still among the keys after the outage
        // shows the removal did not happen.
        secrets.remove("dev2");
        // No list at all, which differs from an empty list that would mean no secrets are stored.
        EXPECT_FALSE(secrets.keys());

        // Read before: a paired device is not known now, which is not "not trusted".
        EXPECT_TRUE(trustBefore.lookupToken("dev1").unavailable);
        EXPECT_FALSE(trustBefore.canRemember("dev3"));
        EXPECT_FALSE(trustBefore.add(TrustedDevice{"dev3", "Tablet", "ipados", "x", {}, {}, "qr"}, token));
        // Made now: the list itself is not known.
        trustDuring.emplace(devicesPath, sharedSecrets);
        EXPECT_TRUE(trustDuring->all().empty());
        EXPECT_TRUE(trustDuring->lookupToken("dev2").unavailable);
        EXPECT_FALSE(trustDuring->add(TrustedDevice{"dev3", "Tablet", "ipados", "x", {}, {}, "qr"}, token));

        readDuring.emplace(settingsPath);
        EXPECT_FALSE(readDuring->value("maxFPS"));
        // The file cannot be read, so this change stays in memory. It is still there after the
        // outage, next to the 30 that is then read from the file.
        readDuring->set(nlohmann::json(false), "glowEnabled");
        EXPECT_FALSE(readBefore.reload());
        EXPECT_EQ(readBefore.value("maxFPS"), nlohmann::json(30));

        EXPECT_FALSE(defaults.reload());
        // The file says 24 by now, but it cannot be read, so the 30 from the last good read stays.
        EXPECT_EQ(defaults.value("maxFPS"), nlohmann::json(30));
        defaults.set(nlohmann::json(false), "keepAwake");
    }
    // Taken after the outage, because the snapshot has to read the files itself.
    EXPECT_EQ(contents(), before) << "nothing is written, moved or set aside";
    EXPECT_THAT(log.text, HasSubstr(std::string("secrets-devices.json cannot be read (") + outage.reason + ")"));
    EXPECT_THAT(log.text, HasSubstr("nothing is written from this read"));

    EXPECT_EQ(secrets.data("dev1"), token);
    EXPECT_EQ(secrets.lookup("dev1").secret, token);
    // With the file readable again, a missing key is known to be missing: neither unavailable nor
    // holding a secret.
    EXPECT_FALSE(secrets.lookup("dev3").unavailable);
    EXPECT_FALSE(secrets.lookup("dev3").secret);
    EXPECT_EQ(secrets.keys(), (std::vector<std::string>{"dev1", "dev2"}));
    for (auto* trust : {&trustBefore, &*trustDuring}) {
        EXPECT_EQ(trust->token("dev1"), token);
        EXPECT_EQ(trust->all().size(), 2u);
        EXPECT_TRUE(trust->canRemember("dev3"));
    }
    EXPECT_EQ(readDuring->value("maxFPS"), nlohmann::json(30));
    EXPECT_EQ(readDuring->value("glowEnabled"), nlohmann::json(false));
    // The same reload that failed during the outage now succeeds and picks up the 24 written
    // before it.
    EXPECT_TRUE(defaults.reload());
    EXPECT_EQ(defaults.value("maxFPS"), nlohmann::json(24));
}

// Modes bind every user but root: as root, the cases run again as an ordinary user. Descriptors run
// out last: the sanitizer build checks each type the first time through a pipe, which cannot be
// made then, and the cases before have shown it every type.
void checkEveryOutage() {
    checkAReadThatFailsWritesNothing(filesModeTakenAway);
    checkAReadThatFailsWritesNothing(folderModeTakenAway);
    // Lives outside the two functions because one fills it and the other empties it: the shortage
    // lasts as long as it holds a value.
    std::optional<test::OutOfDescriptors> none;
    checkAReadThatFailsWritesNothing({"no descriptor left", [&](const fs::path&) { none.emplace(); },
                                      [&](const fs::path&) { none.reset(); }, "Too many open files"});
}

}  // namespace

TEST(StateFiles, AFileThatCannotBeReadFailsThatCallAndWritesNothing) {
    // File modes do not stop root from reading, so under root the two permission outages would not
    // happen at all.
    if (::geteuid() != 0) return checkEveryOutage();
    // A copy that the ordinary user can reach: the build folder may sit in root's own home.
    test::TempDir reachable;
    const fs::path program = fs::path(reachable.path()) / "stores-test";
    fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
    // Mode 0711 lets another user pass through the folder to a known name without listing it.
    // Executing the program needs no read permission either.
    fs::permissions(reachable.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    std::string output;
    // Clearing the groups drops root's supplementary groups, which could still grant access.
    // TMPDIR is set to /tmp so that the ordinary user can create its temporary folders.
    const int status = test::runCommand({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                                         program.string(), "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=StateFilesAsAUser.*"},
                                        &output, {{"TMPDIR", "/tmp"}});
    EXPECT_EQ(status, 0) << output;
    // A filter that matches no test also exits with 0, so only this line proves that the test ran
    // and passed.
    EXPECT_THAT(output, HasSubstr("[       OK ] StateFilesAsAUser.DISABLED_EveryOutage")) << output;
}

// The prefix keeps this out of normal runs; the test above starts it by name with disabled tests
// allowed.
TEST(StateFilesAsAUser, DISABLED_EveryOutage) {
    // Stops at once if the change of user did not take effect, since the permission outages would
    // then test nothing.
    ASSERT_NE(::geteuid(), 0u);
    checkEveryOutage();
}
