// Texts from devices and the back end shown in the order they were written: direction controls go,
// right-to-left paragraphs come isolated, and paragraph breaks stay (or become blanks on one line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/UnicodeText.hpp"

using namespace norvale;

namespace {

const std::string FSI = "\u2068", PDI = "\u2069";

struct Case {
    const char* what;
    std::string text;
    std::string isolated;
    std::string oneLine;
};

}  // namespace

TEST(UnicodeText, IsolatesEachParagraphAndDropsDirectionControls) {
    const std::string longText(100'000, 'x');
    for (const Case& c : std::vector<Case>{
             {"an override", "\u202ERLO-txt.exe\u202C", "RLO-txt.exe", "RLO-txt.exe"},
             {"every embedding, override and isolate", "a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i",
              "abcdefghi", "abcdefghi"},
             {"an isolate left open before a break", "\u2067one\ntwo", "one\ntwo", "one two"},
             {"markup is text", "<b>x</b> <img src=\"/proc/self/fd/0\">", "<b>x</b> <img src=\"/proc/self/fd/0\">",
              "<b>x</b> <img src=\"/proc/self/fd/0\">"},
             {"left to right as it is", "Faster \u00B7 calmer", "Faster \u00B7 calmer", "Faster \u00B7 calmer"},
             {"Hebrew with a number", "\u05E9\u05DC\u05D5\u05DD 2", FSI + "\u05E9\u05DC\u05D5\u05DD 2" + PDI,
              FSI + "\u05E9\u05DC\u05D5\u05DD 2" + PDI},
             // Each paragraph by itself: a break ends every isolate, so one around the whole would not hold.
             {"one Arabic line among others", "Fixes:\n\u0625\u0635\u0644\u0627\u062D 1\r\nDone",
              "Fixes:\n" + FSI + "\u0625\u0635\u0644\u0627\u062D 1" + PDI + "\r\nDone",
              FSI + "Fixes: \u0625\u0635\u0644\u0627\u062D 1  Done" + PDI},
             {"an override hiding Hebrew", "\u202E\u05D0bc\u202C", FSI + "\u05D0bc" + PDI, FSI + "\u05D0bc" + PDI},
             {"breaks, tabs and separators", "a\tb\u2028c\u2029d\x1B", "a\tb\u2028c\u2029d\x1B", "a b c d "},
             {"a stray byte stays", "ab\xFF\u202E", "ab\xFF", "ab\xFF"},
             {"empty", "", "", ""},
             {"very long", longText + "\u202E", longText, longText},
         }) {
        EXPECT_EQ(UnicodeText::isolated(c.text), c.isolated) << c.what;
        EXPECT_EQ(UnicodeText::oneLine(c.text), c.oneLine) << c.what;
    }
}
