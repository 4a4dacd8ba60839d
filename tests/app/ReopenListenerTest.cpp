// The socket a second launch asks through, as any program of the user could use it: a real local
// socket, real clients, the main queue turned by the test's thread in between.
#include "app/ReopenListener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "app/SingleInstance.hpp"
#include "kit/Log.hpp"
#include "support/CapturedLog.hpp"
#include "support/OutOfDescriptors.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Answer = SingleInstance::Answer;

namespace {

// A client end of the socket, non-blocking so that the test thread can go on turning the queue.
class Peer {
public:
    explicit Peer(const std::filesystem::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const auto address = SingleInstance::address(socket);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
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
    // Turned by this thread only: the listener lives on it, as in the application.
    std::shared_ptr<AsioMainQueue> main_ = std::make_shared<AsioMainQueue>();
    int reopened_ = 0;
    std::function<void()> reopen_ = [this] { ++reopened_; };

    // Runs the main queue until `done`, for at most a few seconds.
    bool turnUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < end) main_->context().run_for(2ms);
        return done();
    }

    // A second launch asking as main() does, answered while this thread turns the queue.
    SingleInstance::Answer askToShow(std::chrono::milliseconds patience = SingleInstance::patience) {
        auto asked = std::async(std::launch::async, [&] { return SingleInstance::askToShow(socket_, patience); });
        turnUntil([&] { return asked.wait_for(0s) == std::future_status::ready; });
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
    ReopenListener listener(main_, reopen_);
    ASSERT_TRUE(listener.listen(socket_));
    EXPECT_EQ(askToShow(), Answer::shown);
    EXPECT_EQ(reopened_, 1);

    Peer wrong(socket_), overlong(socket_);
    wrong.send("open\n");
    // More than a line without a line break: closed once the line is too long, not when it ends.
    overlong.send(std::string(4 * SingleInstance::maxLine, 'x'));
    EXPECT_TRUE(turnUntil([&] { return wrong.closedByListener() && overlong.closedByListener(); }));
    EXPECT_EQ(wrong.received, "");
    EXPECT_EQ(reopened_, 1);
}

TEST_F(ReopenListenerTest, AHandfulOfPeersAtOnceEachForAShortWhile) {
    {
        ReopenListener listener(main_, reopen_, {.peers = 3, .idle = 10min});
        ASSERT_TRUE(listener.listen(socket_));
        std::vector<std::unique_ptr<Peer>> held;
        for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Peer>(socket_));
        ASSERT_TRUE(turnUntil([&] { return listener.peers() == 3; }));
        // Beyond the handful each is closed at once, while the ones held stay.
        std::vector<std::unique_ptr<Peer>> extra;
        for (int i = 0; i < 20; ++i) extra.push_back(std::make_unique<Peer>(socket_));
        EXPECT_TRUE(turnUntil([&] {
            return std::all_of(extra.begin(), extra.end(), [](auto& p) { return !p->connected() || p->closedByListener(); });
        }));
        for (auto& peer : held) EXPECT_FALSE(peer->closedByListener());
        EXPECT_EQ(listener.peers(), 3);
        // While they stay, a second launch is closed at each try and gives up once its patience is over.
        EXPECT_EQ(askToShow(300ms), Answer::noAnswer);
        // One leaving makes room for a second launch.
        held.pop_back();
        EXPECT_TRUE(turnUntil([&] { return listener.peers() == 2; }));
        EXPECT_EQ(askToShow(), Answer::shown);
        EXPECT_EQ(reopened_, 1);
    }
    // A peer that sends no full line in time is dropped.
    ReopenListener listener(main_, reopen_, {.peers = 3, .idle = 100ms});
    ASSERT_TRUE(listener.listen(socket_));
    Peer silent(socket_), partial(socket_);
    partial.send("sho");
    EXPECT_TRUE(turnUntil([&] { return silent.closedByListener() && partial.closedByListener(); }));
    EXPECT_TRUE(turnUntil([&] { return listener.peers() == 0; }));
    EXPECT_EQ(reopened_, 1);
}

// Other programs holding every place (they connect and say nothing) turn a second launch away at
// once; it keeps trying, and is answered when their time is up and a place comes free.
TEST_F(ReopenListenerTest, ASecondLaunchTurnedAwayKeepsTryingUntilAPlaceComesFree) {
    ReopenListener listener(main_, reopen_, {.peers = 2, .idle = 500ms});
    ASSERT_TRUE(listener.listen(socket_));
    Peer first(socket_), second(socket_);
    ASSERT_TRUE(turnUntil([&] { return listener.peers() == 2; }));
    EXPECT_EQ(askToShow(), Answer::shown);
    EXPECT_EQ(reopened_, 1);
}

// With no descriptor left (a flood of devices has taken them all) the listener cannot take in a
// second launch: it keeps its socket and the file, and answers once descriptors are free again.
// Each time they run out is logged, once.
TEST_F(ReopenListenerTest, OutOfDescriptorsItKeepsItsSocketAndAnswersOnceSomeAreFree) {
    test::CapturedLog log;
    ReopenListener listener(main_, reopen_);
    ASSERT_TRUE(listener.listen(socket_));
    // The sanitizer build checks a type the first time a member of it is called, through a pipe of
    // its own that cannot be made without descriptors: what the listener does while it waits (taking
    // a peer, a log line, its watch dropped, a timer) is done once before they run out.
    ASSERT_EQ(askToShow(), Answer::shown);
    Logger("app").info("descriptors run out next");

    const auto listening = [&] { return std::filesystem::is_socket(socket_); };
    for (int episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE(episode);
        // Made before the descriptors run out: it waits in the socket's backlog.
        Peer waiting(socket_);
        ASSERT_TRUE(waiting.connected());
        waiting.send(SingleInstance::request);
        bool paused = false, kept = false;
        {
            test::OutOfDescriptors none;
            paused = turnUntil([&] { return log.count("accepting again shortly") == size_t(episode) || !listening(); });
            kept = listening();
        }
        EXPECT_TRUE(paused);
        EXPECT_TRUE(kept) << "the socket's file is gone";
        EXPECT_TRUE(turnUntil([&] { return waiting.closedByListener(); }));
        EXPECT_EQ(waiting.received, SingleInstance::reply);
        EXPECT_EQ(askToShow(), Answer::shown);
    }
    EXPECT_EQ(reopened_, 5);
    EXPECT_EQ(log.count("accepting again shortly"), 2u) << log.text;
}

TEST_F(ReopenListenerTest, ADirectoryInPlaceOfTheSocketIsNamedInTheWarning) {
    std::filesystem::create_directory(socket_);
    test::CapturedLog log;
    ReopenListener listener(main_, reopen_);
    EXPECT_FALSE(listener.listen(socket_));
    EXPECT_THAT(log.text, HasSubstr("a second launch cannot reach this one: a directory stands where its socket goes"));
    EXPECT_EQ(log.count("\n"), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(socket_));
}
