/*
 * Tests the small building blocks that the rest of the kit stands on: text encodings, log
 * escaping, atomic file replacement and the two kinds of task queue. The encoding tests are tables
 * of inputs and expected outputs, with emphasis on what must be refused. The queue tests involve
 * timers or threads, so they wait with time limits, and a broken queue shows up as a failure
 * instead of a hang.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "kit/AtomicFile.hpp"
#include "kit/Base64.hpp"
#include "kit/Bytes.hpp"
#include "kit/Log.hpp"
#include "kit/MainQueue.hpp"
#include "kit/SerialQueue.hpp"
#include "kit/Utf8.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

TEST(Base64, StandardVectorsAndStrictness) {
    // Lengths 0 to 6 cover each remainder modulo 3: one byte left over ends in "==", two in "=",
    // none without padding.
    struct Case { const char* plain; const char* encoded; };
    for (auto c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                   Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}}) {
        EXPECT_EQ(base64::encode(view(c.plain)), c.encoded);
        auto back = base64::decode(c.encoded);
        // Must stop the test on failure, as the next line dereferences the result.
        ASSERT_TRUE(back) << c.encoded;
        EXPECT_EQ(toString(*back), c.plain);
    }
    // Missing or misplaced padding, white space and the URL alphabet are refused. "Zh==" is
    // subtler: h is 100001, and one byte uses only its first two bits, so the other four must be
    // zero as they are in "Zg==". Accepting it would give one byte two spellings.
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm 9v", "Zh==", "Z===", "====", "Zm9v====", "Zg==Zg==",
                            "Zm-v", "Zm_v"})
        EXPECT_FALSE(base64::decode(bad)) << bad;
}

TEST(Base64, URLAlphabetWithoutPadding) {
    // The 24 bits split into 62, 63, 63, 62, the two values whose characters differ between the
    // alphabets: "-__-" here, "+//+" in the standard one.
    Bytes b{0xfb, 0xff, 0xfe};
    EXPECT_EQ(base64::encodeURL(b), "-__-");
    EXPECT_EQ(base64::encodeURL(view("f")), "Zg");
    EXPECT_EQ(*base64::decodeURL("-__-"), b);
    // Padding and the standard alphabet are refused here. A single character carries only 6 bits,
    // too few for a byte, and "Zh" has spare bits set.
    for (const char* bad : {"Zg==", "+//+", "Z", "Zh"}) EXPECT_FALSE(base64::decodeURL(bad)) << bad;
}

TEST(Utf8, ValidationAndCleaning) {
    struct Case { std::string in; bool valid; std::string cleaned; };
    // U+FFFD, the replacement character, in UTF-8.
    const std::string R = "\xEF\xBF\xBD";
    for (const auto& c : std::vector<Case>{
             {"plain", true, "plain"},
             {"caf\xC3\xA9", true, "caf\xC3\xA9"},
             {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
             {"a\xFF" "b", false, "a" + R + "b"},
             {"\xC3", false, R},
             {"\xE2\x82", false, R},                 // truncated sequence is one replacement
             {"\xED\xA0\x80", false, R + R + R},     // surrogates are not UTF-8
             {"\xC0\xAF", false, R + R},             // overlong
             {"\xF4\x90\x80\x80", false, R + R + R + R},
         }) {
        EXPECT_EQ(utf8::isValid(c.in), c.valid) << c.in;
        EXPECT_EQ(utf8::cleaned(c.in), c.cleaned) << c.in;
    }
    // The limit counts characters: two of them are three bytes here.
    EXPECT_EQ(utf8::truncated("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(utf8::truncated("ab", 10), "ab");
    // Cut for reading: "…" only when something was left out, never after a stray byte alone.
    EXPECT_EQ(utf8::shortened("h\xC3\xA9llo", 2), "h\xC3\xA9\u2026");
    EXPECT_EQ(utf8::shortened("h\xC3\xA9llo", 5), "h\xC3\xA9llo");
    EXPECT_EQ(utf8::shortened("a\xFF", 2), "a" + R);
}

TEST(Log, PeerValuesStayOneShortStretchOfTheirLine) {
    struct Case { std::string in; std::string out; };
    const std::string tenK(10000, 'x');
    for (const auto& c : std::vector<Case>{
             {"Ana\u2019s iPhone \u00B7 \U0001F600", "Ana\u2019s iPhone \u00B7 \U0001F600"},
             {"Phone\nFORGED: [error] server: x", "Phone\\nFORGED: [error] server: x"},
             {"a\r\tb", "a\\r\\tb"},
             {"\x1B[31mred\x1B[0m\b\b", "\\x1B[31mred\\x1B[0m\\x08\\x08"},
             {std::string("cut\0here", 8), "cut\\x00here"},
             {"C1 \u0085 \u009B, DEL \x7F", "C1 \\u0085 \\u009B, DEL \\x7F"},
             {"Phone \u202Etxt.exe\u202C \u2028\u2066", "Phone \\u202Etxt.exe\\u202C \\u2028\\u2066"},
             {"back\\n", "back\\\\n"},  // a literal backslash cannot pass for an escape
             {"bad \xFF byte", "bad \uFFFD byte"},
             {tenK, std::string(peerValueMaxChars, 'x') + "\u2026"},
             {std::string(peerValueMaxChars, 'y'), std::string(peerValueMaxChars, 'y')},
         })
        EXPECT_EQ(peerValue(c.in), c.out) << c.in;
    // The cut counts characters, not bytes, and never splits one.
    EXPECT_EQ(peerValue("\u00E9\u00E9\u00E9", 2), "\u00E9\u00E9\u2026");
    // The limit applies before escaping: two line breaks are kept and print as four characters.
    EXPECT_EQ(peerValue(std::string(3, '\n'), 2), "\\n\\n\u2026");
}

TEST(AtomicFile, ReplacesWithExactModeAndNoLeftovers) {
    test::TempDir dir;
    auto path = dir.file("secret.json");
    ::umask(022);
    ASSERT_TRUE(writeFileAtomically(path, std::string_view("one"), 0600));
    ASSERT_TRUE(writeFileAtomically(path, std::string_view("two"), 0600));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "two");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    // Counts directory entries, so a temporary file left by either write would show.
    EXPECT_EQ(files, 1u);
    // A missing directory is reported through the return value; no exception and no new directory.
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/x"), std::string_view("x")));
}

TEST(SerialQueue, RunsInOrderOnItsThreadAndCancelsTimers) {
    SerialQueue q("app.norvale.test");
    // Needs no lock: it is changed on the queue's thread and read through sync.
    std::vector<int> order;
    std::promise<void> done;
    q.post([&] { order.push_back(1); });
    q.dispatch([&] { order.push_back(2); });
    // Due well before the 20 ms timer, so without the cancel 99 would come before 3.
    auto cancelled = q.postAfter(std::chrono::milliseconds(1), [&] { order.push_back(99); });
    cancelled->cancel();
    q.postAfter(std::chrono::milliseconds(20), [&] {
        EXPECT_TRUE(q.isCurrent());
        order.push_back(3);
        done.set_value();
    });
    EXPECT_FALSE(q.isCurrent());
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(q.sync([&] { return order; }), (std::vector<int>{1, 2, 3}));
}

// A watched descriptor is read on the main queue whenever something comes, until the watch is
// dropped, also from within its own call; the descriptor stays the caller's, open.
TEST(MainQueue, WatchesADescriptorUntilTheWatchIsDropped) {
    // No background thread runs here. Handlers run inside run_for, on the test's own thread, so
    // the counters need no lock.
    AsioMainQueue main;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    int calls = 0;
    bool onMain = true;
    // The callback refers to the handle being assigned here, which works because it first runs in
    // run_for below.
    DescriptorWatchHandle watch = main.watchReadable(fds[0], [&] {
        char byte;
        // Reads until the pipe is empty. This ends only because the pipe is non-blocking;
        // otherwise the last read would wait for more.
        while (::read(fds[0], &byte, 1) == 1) {
        }
        onMain = onMain && main.isCurrent();
        if (++calls == 2) watch.reset();
    });
    // The first two rounds wait up to 2000 turns of 5 ms, the third 20 turns. Expected calls are
    // 1, 2 and 2, since the second call drops the watch.
    for (int wanted : {1, 2, 3}) {
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        // The third write is given a moment to be read, which it never is.
        for (int turn = 0; turn < (wanted < 3 ? 2000 : 20) && calls < wanted; ++turn)
            main.context().run_for(std::chrono::milliseconds(5));
        EXPECT_EQ(calls, std::min(wanted, 2)) << "after write " << wanted;
    }
    EXPECT_TRUE(onMain);
    // F_GETFD fails on a closed descriptor, so this shows that dropping the watch did not close
    // it.
    EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(MainQueue, BackgroundRunAndIsCurrent) {
    AsioMainQueue main;
    main.runInBackground();
    std::promise<bool> onMain;
    main.postAfter(std::chrono::milliseconds(1), [&] { onMain.set_value(main.isCurrent()); });
    auto f = onMain.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(f.get());
    EXPECT_FALSE(main.isCurrent());

    // stop() waits for the handler that is running: what it uses may be released right after.
    std::promise<void> started;
    // Atomic because the test thread and the main queue's thread both use them.
    std::atomic<bool> release{false}, finished{false};
    main.post([&] {
        started.set_value();
        while (!release) std::this_thread::yield();
        // Leaves a gap after the release in which a stop() that did not wait would return with
        // `finished` still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    // Makes sure the handler is already running when stop() is called, which is the case under
    // test.
    started.get_future().wait();
    release = true;
    main.stop();
    EXPECT_TRUE(finished);
}
