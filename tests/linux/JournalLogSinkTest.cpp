// Where log lines go: to standard error whenever someone reads it, to the journal otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "linux/journal/JournalLogSink.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

namespace {

std::string streamName(int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

TEST(JournalLogSink, StandardErrorWinsWhereSomeoneReadsIt) {
    test::TempDir dir;
    int file = ::open(dir.file("log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(devNull, 0);

    ::unsetenv("JOURNAL_STREAM");
    EXPECT_TRUE(JournalLogSink::isReadStream(file)) << "a file the caller keeps";
    EXPECT_TRUE(JournalLogSink::isReadStream(pipeEnds[1])) << "a pipe to the caller";
    EXPECT_FALSE(JournalLogSink::isReadStream(devNull)) << "nobody reads /dev/null";
    EXPECT_FALSE(JournalLogSink::isReadStream(-1)) << "a closed standard error";

    // The stream systemd connected to the journal is the journal, not a reader.
    ::setenv("JOURNAL_STREAM", streamName(pipeEnds[1]).c_str(), 1);
    EXPECT_FALSE(JournalLogSink::isReadStream(pipeEnds[1]));
    EXPECT_TRUE(JournalLogSink::isReadStream(file));
    ::unsetenv("JOURNAL_STREAM");

    for (int fd : {file, devNull, pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

}  // namespace
