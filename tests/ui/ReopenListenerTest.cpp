// The socket a second launch asks through, as any program of the user could use it: a real local
// socket, real clients, the Qt event loop turning in between.
#include "ui/shell/ReopenListener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <QSocketNotifier>
#include <gmock/gmock.h>

#include "UiTest.hpp"
#include "app/SingleInstance.hpp"
#include "kit/Log.hpp"
#include "support/CapturedLog.hpp"
#include "support/OutOfDescriptors.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using test::runEventsUntil;
using ::testing::HasSubstr;

namespace {

// A client end of the socket, non-blocking so that the test thread can go on turning the loop.
class Peer {
public:
    explicit Peer(const std::filesystem::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Takes in what has come; true once the other end has closed.
    bool closedByListener() {
        char buffer[256];
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) received.append(buffer, size_t(n));
            else return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    std::string received;

private:
    int fd_ = -1;
    bool connected_ = false;
};

class ReopenListenerTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    std::filesystem::path socket_ = dir_.file("reopen.socket");
    int reopened_ = 0;
    std::function<void()> reopen_ = [this] { ++reopened_; };

    // A second launch asking as main() does, answered while this thread turns the loop.
    bool askToShow() {
        auto asked = std::async(std::launch::async,
                                [this] { return SingleInstance::askToShow(socket_) == SingleInstance::Answer::shown; });
        runEventsUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return asked.get();
    }
};

}  // namespace

TEST(SingleInstanceRequest, OneShortLineInPiecesOfAnySize) {
    using Verdict = SingleInstance::RequestReader::Verdict;
    struct Case {
        std::vector<std::string> pieces;
        Verdict verdict;
    };
    const std::string longest(SingleInstance::maxLine - 1, 'x');
    for (const auto& c : std::vector<Case>{
             {{"show\n"}, Verdict::show},
             {{"s", "ho", "w", "\n"}, Verdict::show},
             {{"show\nand more after it"}, Verdict::show},
             {{"show"}, Verdict::waiting},
             {{""}, Verdict::waiting},
             {{"\n"}, Verdict::refused},
             {{"shown\n"}, Verdict::refused},
             {{"SHOW\n"}, Verdict::refused},
             {{"show\r\n"}, Verdict::refused},
             {{longest}, Verdict::waiting},
             {{longest + "\n"}, Verdict::refused},
             {{longest, "xx"}, Verdict::refused},
             {{std::string(10 << 20, 'x')}, Verdict::refused},
             {{"hello\n", "show\n"}, Verdict::refused},
         }) {
        SingleInstance::RequestReader reader;
        Verdict verdict = Verdict::waiting;
        for (const auto& piece : c.pieces) verdict = reader.take(piece);
        EXPECT_EQ(verdict, c.verdict) << c.pieces.front().substr(0, 40) << " in " << c.pieces.size() << " piece(s)";
    }
}

TEST_F(ReopenListenerTest, ASecondLaunchIsAnsweredAndAnythingElseIsClosed) {
    ReopenListener listener(reopen_);
    ASSERT_TRUE(listener.listen(socket_));
    EXPECT_TRUE(askToShow());
    EXPECT_EQ(reopened_, 1);

    Peer wrong(socket_), overlong(socket_);
    wrong.send("open\n");
    // More than a line without a line break: closed once the line is too long, not when it ends.
    overlong.send(std::string(4 * SingleInstance::maxLine, 'x'));
    EXPECT_TRUE(runEventsUntil([&] { return wrong.closedByListener() && overlong.closedByListener(); }));
    EXPECT_EQ(wrong.received, "");
    EXPECT_EQ(reopened_, 1);
}

TEST_F(ReopenListenerTest, AHandfulOfPeersAtOnceEachForAShortWhile) {
    {
        ReopenListener listener(reopen_, {.peers = 3, .idle = std::chrono::minutes(10)});
        ASSERT_TRUE(listener.listen(socket_));
        std::vector<std::unique_ptr<Peer>> held;
        for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Peer>(socket_));
        ASSERT_TRUE(runEventsUntil([&] { return listener.peers() == 3; }));
        // Beyond the handful each is closed at once, while the ones held stay.
        std::vector<std::unique_ptr<Peer>> extra;
        for (int i = 0; i < 20; ++i) extra.push_back(std::make_unique<Peer>(socket_));
        EXPECT_TRUE(runEventsUntil([&] {
            return std::all_of(extra.begin(), extra.end(), [](auto& p) { return !p->connected() || p->closedByListener(); });
        }));
        for (auto& peer : held) EXPECT_FALSE(peer->closedByListener());
        EXPECT_EQ(listener.peers(), 3);
        // One leaving makes room for a second launch.
        held.pop_back();
        EXPECT_TRUE(runEventsUntil([&] { return listener.peers() == 2; }));
        EXPECT_TRUE(askToShow());
        EXPECT_EQ(reopened_, 1);
    }
    // A peer that sends no full line in time is dropped.
    ReopenListener listener(reopen_, {.peers = 3, .idle = std::chrono::milliseconds(100)});
    ASSERT_TRUE(listener.listen(socket_));
    Peer silent(socket_), partial(socket_);
    partial.send("sho");
    EXPECT_TRUE(runEventsUntil([&] { return silent.closedByListener() && partial.closedByListener(); }));
    EXPECT_TRUE(runEventsUntil([&] { return listener.peers() == 0; }));
    EXPECT_EQ(reopened_, 1);
}

// With no descriptor left (a flood of devices has taken them all) the listener cannot take in a
// second launch: it keeps its socket and the file, and answers once descriptors are free again.
TEST_F(ReopenListenerTest, OutOfDescriptorsItKeepsItsSocketAndAnswersOnceSomeAreFree) {
    test::CapturedLog log;
    ReopenListener listener(reopen_);
    ASSERT_TRUE(listener.listen(socket_));
    // The sanitizer build checks a type the first time a member of it is called, through a pipe of
    // its own that cannot be made without descriptors: what the listener does while it waits (taking
    // a peer, a log line, its notifier turned off, a timer) is done once before they run out.
    ASSERT_TRUE(askToShow());
    Logger("app").info("descriptors run out next");
    QSocketNotifier(QSocketNotifier::Read).setEnabled(false);

    const auto listening = [&] { return std::filesystem::is_socket(socket_); };
    // Made before the descriptors run out: it waits in the socket's backlog.
    Peer waiting(socket_);
    ASSERT_TRUE(waiting.connected());
    waiting.send(SingleInstance::request);
    bool paused = false, kept = false;
    {
        test::OutOfDescriptors none;
        paused = runEventsUntil([&] { return log.count("accepting again shortly") > 0 || !listening(); });
        kept = listening();
    }
    EXPECT_TRUE(paused);
    EXPECT_TRUE(kept) << "the socket's file is gone";
    EXPECT_EQ(reopened_, 1);
    EXPECT_TRUE(runEventsUntil([&] { return waiting.closedByListener(); }));
    EXPECT_EQ(waiting.received, SingleInstance::reply);
    EXPECT_TRUE(askToShow());
    EXPECT_EQ(reopened_, 3);
    EXPECT_EQ(log.count("accepting again shortly"), 1u) << log.text;
}

TEST_F(ReopenListenerTest, ADirectoryInPlaceOfTheSocketIsNamedInTheWarning) {
    std::filesystem::create_directory(socket_);
    test::CapturedLog log;
    ReopenListener listener(reopen_);
    EXPECT_FALSE(listener.listen(socket_));
    EXPECT_THAT(log.text, HasSubstr("a second launch cannot reach this one: a directory stands where its socket goes"));
    EXPECT_EQ(log.count("\n"), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(socket_));
}
