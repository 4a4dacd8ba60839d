/*
 * Checks how the machine's name, model and system description are derived from text. The functions
 * ending in From take their input as an argument, so parsing and fallbacks are tested with fixed
 * strings, while the last test asks the real machine.
 */
#include "server/SystemInfo.hpp"

#include <gtest/gtest.h>

using namespace norvale;
using std::nullopt;

namespace {

TEST(SystemInfo, OsDescription) {
    struct Case {
        std::optional<std::string> osRelease;
        std::string want;
    };
    // A non-empty PRETTY_NAME wins. Otherwise NAME is joined with VERSION_ID when there is one, so
    // Fedora and 40 give "Fedora 40". Input with neither name gives "Linux", the same as absent
    // input.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"# comment\nNAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
        {"NAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=\"\"\nNAME=Alpine\nVERSION_ID=3.20.1\n", "Alpine 3.20.1"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"\n", "Say \"hi\" \\ $HOME"},
        {"ID=debian\n", "Linux"},
        {"", "Linux"},
        {nullopt, "Linux"},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemInfo::osDescriptionFrom(c.osRelease), c.want) << c.want;
}

TEST(SystemInfo, ComputerNameAndModel) {
    EXPECT_EQ(SystemInfo::computerNameFrom("PRETTY_HOSTNAME=\"Anna’s Desk\"\nCHASSIS=desktop\n", "anna-desk"),
              "Anna’s Desk");
    EXPECT_EQ(SystemInfo::computerNameFrom("CHASSIS=laptop\n", "anna-desk"), "anna-desk");
    EXPECT_EQ(SystemInfo::computerNameFrom("PRETTY_HOSTNAME=\n", "anna-desk"), "anna-desk");
    EXPECT_EQ(SystemInfo::computerNameFrom(nullopt, "anna-desk"), "anna-desk");
    EXPECT_EQ(SystemInfo::computerNameFrom(nullopt, ""), "Linux");
    EXPECT_EQ(SystemInfo::computerNameFrom(nullopt, nullopt), "Linux");

    EXPECT_EQ(SystemInfo::hardwareModelFrom("ThinkPad X1 Carbon Gen 11\n"), "ThinkPad X1 Carbon Gen 11");
    EXPECT_EQ(SystemInfo::hardwareModelFrom("\n"), "PC");
    EXPECT_EQ(SystemInfo::hardwareModelFrom(nullopt), "PC");
}

// These values differ from machine to machine, so only their being non-empty can be asserted.
TEST(SystemInfo, ThisMachineAnswers) {
    EXPECT_FALSE(SystemInfo::computerName().empty());
    EXPECT_FALSE(SystemInfo::hardwareModel().empty());
    EXPECT_FALSE(SystemInfo::osDescription().empty());
}

}  // namespace
