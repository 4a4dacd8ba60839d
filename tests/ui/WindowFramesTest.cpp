// The main window's frame file: the INI form that files of earlier runs have, and what stands at its
// name when it is not the file the host wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <QSettings>

#include "support/CapturedLog.hpp"
#include "support/TestServers.hpp"
#include "support/Watchdog.hpp"
#include "ui/shell/WindowFrames.hpp"

using namespace norvale;
using namespace norvale::test;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

const QString key = QStringLiteral("NorvaleMain/geometry");

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Byte arrays that take every escape of the form: each byte value, a numeric escape followed by a
// hex digit, the characters that make the value quoted, and a saved frame as the widgets library
// writes one.
std::vector<QByteArray> frames() {
    QByteArray every, reversed;
    for (int i = 0; i < 256; ++i) {
        every.append(char(i));
        reversed.prepend(char(i));
    }
    return {
        every,
        reversed,
        QByteArray("\x01\xd9\xd0\xcb\x00\x03\x00\x00\x00\x00\x00\x46", 12),
        QByteArray("\0" "1\x1f" "a\x7f" "F\x80" "9", 9),
        QByteArray("a;b,c=d\"e\\f\ng\rh\ti"),
        QByteArray("  spaces at both ends  "),
        QByteArray("x"),
    };
}

std::string printable(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

}  // namespace

// A file written by the settings class of earlier runs loads, and what is saved now reads back the
// same through that class and through load().
TEST(WindowFrames, TheFileKeepsTheSettingsClassesForm) {
    TempDir dir;
    for (const QByteArray& frame : frames()) {
        SCOPED_TRACE(printable(frame));
        const std::string earlier = dir.file("earlier.ini");
        fs::remove(earlier);
        {
            QSettings written(QString::fromStdString(earlier), QSettings::IniFormat);
            written.setValue("Other/before", QByteArray("other;value"));
            written.setValue(key, frame);
            written.setValue("NorvaleMain/after", QStringLiteral("x"));
            written.setValue("Zed/geometry", QByteArray("not this one"));
        }
        EXPECT_EQ(printable(WindowFrames::load(earlier, key)), printable(frame));

        const std::string now = dir.file("now.ini");
        WindowFrames::save(now, key, frame);
        EXPECT_EQ(printable(WindowFrames::load(now, key)), printable(frame));
        EXPECT_EQ(printable(QSettings(QString::fromStdString(now), QSettings::IniFormat).value(key).toByteArray()),
                  printable(frame));
    }
}

// Text a person or another program may have put in the file: comments, spacing, continued lines,
// other escapes. What the settings class reads as a byte array is what load() gives.
TEST(WindowFrames, HandWrittenTextReadsAsTheSettingsClassReadsIt) {
    TempDir dir;
    const std::string file = dir.file("window-frames.ini");
    for (const std::string text : {
             "; a comment\n[NorvaleMain]\n  geometry = @ByteArray(abc)  ; trailing\n",
             "[NorvaleMain]\r\ngeometry=\"@ByteArray(a;b,c)\"\r\n",
             "[NorvaleMain]\ngeometry=@ByteArray(\\x41\\102\\x\\q\\\"\\'\\?)\n",
             "[NorvaleMain]\ngeometry=@ByteArray(one\\\ntwo)\n",
             "[NorvaleMain]\ngeometry=@ByteArray(first)\ngeometry=@ByteArray(second)\n",
             "[Other]\ngeometry=@ByteArray(elsewhere)\n[NorvaleMain]\nother=1\n",
             "[NorvaleMain]\ngeometry=plain text\n",
             "[NorvaleMain]\ngeometry=@ByteArray(a), @ByteArray(b)\n",
             "[NorvaleMain]\ngeometry=\"@ByteArray(unclosed\n",
             "[NorvaleMain\ngeometry=@ByteArray(x)\n",
             "",
         }) {
        SCOPED_TRACE(text);
        writeText(file, text);
        const QVariant byQt = QSettings(QString::fromStdString(file), QSettings::IniFormat).value(key);
        const QByteArray expected = byQt.typeId() == QMetaType::QByteArray ? byQt.toByteArray() : QByteArray();
        EXPECT_EQ(printable(WindowFrames::load(file, key)), printable(expected));
    }
}

// What stands at the file's name may be no file of the host's. Loading reads none of it and does not
// wait; saving replaces it with a regular owner-only file and never writes through a link.
TEST(WindowFrames, WhatStandsAtTheNameIsReplacedNeverFollowedOrWaitedFor) {
    TempDir dir;
    const fs::path outside = dir.file("precious.txt");
    const std::string precious = "precious data\n";
    const QByteArray frame("\x01\xd9\xd0\xcb saved", 11);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* said;  // in the log line of load(); empty when nothing is said
        bool replaced;      // save() leaves a regular file with the frame in its place
    };
    const std::vector<Case> cases = {
        {"a link to a file outside the folder", [&](const fs::path& p) { fs::create_symlink(outside, p); }, "", true},
        {"a link to a named pipe",
         [&](const fs::path& p) {
             ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
             fs::create_symlink(dir.file("pipe"), p);
         },
         "is a named pipe", true},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a named pipe", true},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "is a device", true},
        {"a 1 MiB file",
         [](const fs::path& p) {
             writeText(p, "[NorvaleMain]\ngeometry=@ByteArray(big)\n; " + std::string(1 << 20, 'x') + "\n");
         },
         "is larger than", true},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "is a directory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(outside, precious);
        ::chmod(outside.c_str(), 0644);
        const fs::path file = dir.file("window-frames.ini");
        fs::remove_all(file);
        fs::remove(dir.file("pipe"));
        c.make(file);

        CapturedLog log;
        const QByteArray loaded =
            withWatchdog<QByteArray>(std::string("load ") + c.what, [&] { return WindowFrames::load(file, key); });
        EXPECT_TRUE(loaded.isEmpty());
        if (*c.said) {
            EXPECT_THAT(log.text, HasSubstr(c.said));
            EXPECT_THAT(log.text, HasSubstr("window-frames.ini"));
        }

        withWatchdog<bool>(std::string("save ") + c.what, [&] {
            WindowFrames::save(file, key, frame);
            return true;
        });
        EXPECT_EQ(readText(outside), precious);
        struct stat outsideInfo {};
        ASSERT_EQ(::stat(outside.c_str(), &outsideInfo), 0);
        EXPECT_EQ(outsideInfo.st_mode & 0777, 0644u);
        struct stat info {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        if (c.replaced) {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            EXPECT_EQ(printable(WindowFrames::load(file, key)), printable(frame));
        } else {
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_THAT(log.text, HasSubstr("could not be saved"));
        }
        // No temporary file is left beside it.
        size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.path().filename() != "pipe";
        EXPECT_EQ(entries, 2u);
    }
    // The device is still a device.
    struct stat zero {};
    ASSERT_EQ(::stat("/dev/zero", &zero), 0);
    EXPECT_TRUE(S_ISCHR(zero.st_mode));
}
