// The clipboard against an independent X client (xclip) reading and writing the same selection.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <xcb/xcb.h>

#include "kit/Log.hpp"
#include "linux/x11/SystemClipboard.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// Runs SystemClipboard against the fixture's X server, with xclip or a bare xcb connection as the
// other client on the same display. Text written on one side is read on the other, so both owning
// a selection and requesting one are exercised. Log messages of the category "services" are
// collected alongside, because the text alone does not show whether it travelled in chunks or why
// a read came back absent. Every TEST_F test gets a fixture of its own, and so starts with no
// selection owner and an empty log.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogSink([this](LogLevel, std::string_view category, std::string_view message) {
            std::lock_guard guard(logLock_);
            if (category == "services") log_.emplace_back(message);
        });
    }
    // The sink captures this fixture, so it has to go before the fixture does.
    void TearDown() override { setLogSink(nullptr); }

    // Matches a whole message, not a part of one.
    bool logged(const std::string& text) {
        std::lock_guard guard(logLock_);
        return std::find(log_.begin(), log_.end(), text) != log_.end();
    }

    // What xclip reads from the clipboard, or absent when it finds no text there.
    std::optional<std::string> xclipRead(const char* target = "UTF8_STRING") {
        std::string out;
        int rc = runCommand({"xclip", "-o", "-selection", "clipboard", "-t", target}, &out,
                            {{"DISPLAY", x_.display()}});
        if (rc != 0) return std::nullopt;
        return out;
    }

    // xclip owning the clipboard with `text`, in the foreground until another client takes it.
    ChildProcess xclipOwn(const std::string& text) {
        // A new file name per call (in-0, in-1), so a later owner does not overwrite the text of
        // an earlier one.
        std::string file = dir_.file("in-" + std::to_string(files_++));
        std::ofstream(file, std::ios::binary) << text;
        return ChildProcess({"xclip", "-i", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", file},
                            {{"DISPLAY", x_.display()}});
    }

    static std::string bigText(size_t size) {
        std::string text;
        while (text.size() < size) text += "line " + std::to_string(text.size()) + " … ’quoted’\n";
        return text;
    }

    XServer x_;
    TempDir dir_;
    int files_ = 0;
    std::mutex logLock_;
    std::vector<std::string> log_;
};

TEST_F(ClipboardTest, EmptyClipboardReadsAbsent) {
    SystemClipboard clipboard(std::nullopt, x_.display());
    EXPECT_EQ(clipboard.readText(), std::nullopt);
}

TEST_F(ClipboardTest, RoundTripWithAnotherClient) {
    SystemClipboard clipboard(std::nullopt, x_.display());
    const std::string text = "Grüße “quoted” text…\nsecond line";
    clipboard.writeText(text);
    EXPECT_EQ(clipboard.readText(), text);
    EXPECT_EQ(xclipRead(), text);
    auto targets = xclipRead("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos) << *targets;

    auto other = xclipOwn("from the other client ’");
    // xclip takes the selection some time after its process starts, hence the polling.
    EXPECT_TRUE(waitUntil([&] { return clipboard.readText() == "from the other client ’"; }));

    // Taking the clipboard back ends the other owner.
    clipboard.writeText("ours again");
    EXPECT_GE(other.waitExit(std::chrono::seconds(10)), 0);
    EXPECT_EQ(xclipRead(), "ours again");
}

TEST_F(ClipboardTest, TextLargerThanOneRequestTravelsInChunks) {
    SystemClipboard clipboard(std::nullopt, x_.display());
    const std::string big = bigText(1 << 20);
    clipboard.writeText(big);
    EXPECT_EQ(xclipRead(), big);
    EXPECT_TRUE(logged("clipboard: sending the text in chunks"));

    // xclip sends in chunks only above its own (larger) request limit.
    const std::string huge = bigText(24 << 20);
    auto other = xclipOwn(huge);
    std::optional<std::string> read;
    // The predicate keeps the last text read, so a failure can print how many bytes arrived.
    EXPECT_TRUE(waitUntil([&] { return (read = clipboard.readText()) == huge; }, std::chrono::seconds(30)))
        << (read ? read->size() : 0);
    EXPECT_TRUE(logged("clipboard: receiving the selection in chunks"));
}

TEST_F(ClipboardTest, PrivatePasteboardLeavesTheClipboardAlone) {
    SystemClipboard board(std::string("NORVALE_TEST_BOARD"), x_.display());
    SystemClipboard reader(std::string("NORVALE_TEST_BOARD"), x_.display());
    EXPECT_EQ(board.selectionName(), "NORVALE_TEST_BOARD");
    board.writeText("private");
    EXPECT_EQ(reader.readText(), "private");
    EXPECT_EQ(xclipRead(), std::nullopt);
}

TEST_F(ClipboardTest, OwnerThatNeverAnswersReadsAbsent) {
    // A client that takes the clipboard and then never reads its requests.
    xcb_connection_t* silent = xcb_connect(x_.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(silent));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(silent)).data;
    xcb_window_t window = xcb_generate_id(silent);
    // A selection is owned by a window; this one is never mapped.
    xcb_create_window(silent, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    // 9 is the length of "CLIPBOARD", which xcb wants passed explicitly.
    auto* atom = xcb_intern_atom_reply(silent, xcb_intern_atom(silent, 0, 9, "CLIPBOARD"), nullptr);
    xcb_set_selection_owner(silent, window, atom->atom, XCB_CURRENT_TIME);
    free(atom);
    // Waiting for any reply flushes the requests and proves the server has handled the earlier
    // ones, so the silent client owns the clipboard before the read below.
    free(xcb_get_input_focus_reply(silent, xcb_get_input_focus(silent), nullptr));

    SystemClipboard clipboard(std::nullopt, x_.display(), std::chrono::milliseconds(200));
    EXPECT_EQ(clipboard.readText(), std::nullopt);
    EXPECT_TRUE(logged("clipboard: the selection owner did not answer in time"));
    // Writing takes the selection from the silent client, so the next read no longer depends on
    // it.
    clipboard.writeText("still works");
    EXPECT_EQ(clipboard.readText(), "still works");
    xcb_disconnect(silent);
}

TEST(ClipboardWithoutDisplay, ReadsAbsentAndIgnoresWrites) {
    SystemClipboard clipboard(std::nullopt, ":9999");
    clipboard.writeText("nowhere");
    EXPECT_EQ(clipboard.readText(), std::nullopt);
}

}  // namespace
