// The socket a second launch looks for: one per state folder however the folder is named, none
// without a runtime folder; and what the launch learns there when it is not answered.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/SingleInstance.hpp"
#include "support/OutOfDescriptors.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using Answer = SingleInstance::Answer;

namespace {

TEST(SingleInstance, OneSocketPerStateFolderInTheRuntimeFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("state/a"));
    std::filesystem::create_directory_symlink(dir.file("state/a"), dir.file("link"));

    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(SingleInstance::socketPath(dir.file("state/a")));

    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    auto a = SingleInstance::socketPath(dir.file("state/a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->parent_path(), std::filesystem::path(dir.path()));
    EXPECT_EQ(SingleInstance::socketPath(dir.file("state/./a")), a);
    EXPECT_EQ(SingleInstance::socketPath(dir.file("link")), a);
    EXPECT_NE(SingleInstance::socketPath(dir.file("state/b")), a);

    EXPECT_EQ(SingleInstance::askToShow(*a), Answer::nobodyListens);
    unsetenv("XDG_RUNTIME_DIR");
}

// Nobody listens where there is no socket, or only the file of an application that ended (a
// headless host holds the folder); one that listens but takes nobody in, or whose backlog is full,
// does not answer in time. The launch never waits for good, and never blames the other for its own
// want of descriptors.
TEST(SingleInstance, TellsASocketNobodyListensAtFromOneThatDoesNotAnswer) {
    test::TempDir dir;
    const std::string path = dir.file("app.socket");
    EXPECT_EQ(SingleInstance::askToShow(path, 100ms), Answer::nobodyListens) << "no file";

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = SingleInstance::address(path);
    ASSERT_TRUE(address);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    // Room for one connection that is never taken in.
    ASSERT_EQ(::listen(fd, 0), 0);
    EXPECT_EQ(SingleInstance::askToShow(path, 100ms), Answer::noAnswer) << "never taken in";
    EXPECT_EQ(SingleInstance::askToShow(path, 100ms), Answer::noAnswer) << "a full backlog";
    // Nothing is known of the other when this launch cannot even make a socket to ask with.
    Answer withoutDescriptors{};
    int error = 0;
    {
        test::OutOfDescriptors none;
        withoutDescriptors = SingleInstance::askToShow(path, 100ms);
        error = errno;
    }
    EXPECT_EQ(withoutDescriptors, Answer::cannotAsk);
    EXPECT_EQ(error, EMFILE);

    ::close(fd);
    ASSERT_TRUE(std::filesystem::is_socket(path));
    EXPECT_EQ(SingleInstance::askToShow(path, 100ms), Answer::nobodyListens) << "the file of one that ended";
}

}  // namespace
