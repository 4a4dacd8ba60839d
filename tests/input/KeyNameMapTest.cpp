/*
 * Checks how a key name becomes a key code with modifier flags, on the us and de layouts, on a
 * small hand-written layout and with no layout at all. buildTable turns a layout into a
 * LayoutTable, and resolve looks a name up in such a table. KeyNameMap takes its layout from a
 * KeyboardLayoutSource and holds the current table, which reload replaces when the source has
 * another layout to give.
 */
#include <gtest/gtest.h>

#include "input/KeyNameMap.hpp"
#include "input/SynthEvent.hpp"
#include "input/XkbKeyboardLayout.hpp"

using namespace norvale;

namespace {

constexpr uint64_t fn = modflag::function;
// AltGr sets the general option bit and the right-hand one together.
constexpr uint64_t altGr = modflag::option | modflag::rightOption;

struct FixedSource : KeyboardLayoutSource {
    std::shared_ptr<const KeyboardLayoutTranslating> layout;
    std::shared_ptr<const KeyboardLayoutTranslating> currentLayout() override { return layout; }
};

// A layout whose command layer types other characters, as some layouts do.
struct CommandLayerLayout : KeyboardLayoutTranslating {
    // State 0 is the bare key and state 1 the key with command held, so q sits on key 0 alone and
    // on key 12 under command.
    std::optional<std::string> translate(uint16_t code, uint32_t state) const override {
        if (state == 0 && code == 0) return "q";
        if (state == 1 && code == 12) return "q";
        if (state == 2 && code == 1) return "\x7f";  // a control character is never entered
        return std::nullopt;
    }
    std::string id() const override { return "test.command"; }
};

std::optional<KeyResolution> on(const KeyNameMap::LayoutTable& table, const std::string& name,
                                std::vector<KeyModifier> mods = {}) {
    return KeyNameMap::resolve(name, mods, table);
}

}  // namespace

TEST(KeyNameMap, ResolvesOnLayoutsBuiltByName) {
    auto us = XkbKeyboardLayout::fromNames("us");
    auto de = XkbKeyboardLayout::fromNames("de");
    // Both pointers are dereferenced below, so the test has to stop here if either layout is
    // missing.
    ASSERT_TRUE(us && de) << "xkbcommon could not compile the us and de layouts (xkb-data missing?)";
    const auto usTable = KeyNameMap::buildTable(*us, us->id());
    const auto deTable = KeyNameMap::buildTable(*de, de->id());
    EXPECT_EQ(usTable.layoutID, "us");

    struct Case {
        const KeyNameMap::LayoutTable* table;
        std::string name;
        std::optional<KeyResolution> expected;
    };
    // Letter case is no request for shift: "A" gives the same key as "a", without flags. "!" needs
    // a shifted key and brings the shift flag with it. Codes name positions, so on de z gives 16
    // and y gives 6, the places where us has y and z.
    const Case cases[] = {
        {&usTable, "a", KeyResolution{0, 0}},
        {&usTable, "A", KeyResolution{0, 0}},
        {&usTable, "!", KeyResolution{18, modflag::shift}},
        {&usTable, "minus", KeyResolution{27, 0}},
        {&usTable, "Minus", KeyResolution{27, 0}},
        {&usTable, "RETURN", KeyResolution{36, 0}},
        {&usTable, "enter", KeyResolution{36, 0}},
        {&usTable, "f12", KeyResolution{111, fn}},
        {&usTable, "up", KeyResolution{126, fn | modflag::numericPad}},
        {&usTable, "ab", std::nullopt},
        {&usTable, "\xE2\x82\xAC", std::nullopt},  // no euro sign on us
        {&deTable, "z", KeyResolution{16, 0}},
        {&deTable, "y", KeyResolution{6, 0}},
        {&deTable, "\xC3\xA4", KeyResolution{39, 0}},   // ä where the US quote is
        {&deTable, "\xC3\x84", KeyResolution{39, 0}},   // Ä resolves like ä
        {&deTable, "@", KeyResolution{12, altGr}},      // AltGr+q
        {&deTable, "\xE2\x82\xAC", KeyResolution{14, altGr}},  // AltGr+e
        {&deTable, "!", KeyResolution{18, modflag::shift}},
        {&deTable, "minus", KeyResolution{44, 0}},      // "-" sits on the US slash key
        {&deTable, "^", std::nullopt},                  // a dead key types nothing by itself
        {&deTable, "grave", KeyResolution{50, 0}},      // only a dead key types it: the ANSI position
    };
    for (const auto& c : cases) EXPECT_EQ(on(*c.table, c.name), c.expected) << c.table->layoutID << " " << c.name;
}

TEST(KeyNameMap, CommandLayerAndFallbacks) {
    const auto table = KeyNameMap::buildTable(CommandLayerLayout{}, "test.command");
    EXPECT_EQ(on(table, "q"), (KeyResolution{0, 0}));
    // The modifiers passed in choose the layer to search. cmd is not added to the flags of the
    // result, which stay 0 because key 12 needs nothing more.
    EXPECT_EQ(on(table, "q", {KeyModifier::cmd}), (KeyResolution{12, 0}));
    EXPECT_EQ(table.plain.count("\x7f"), 0u);

    // No layout at all: named keys and ANSI characters still resolve.
    KeyNameMap empty(std::make_shared<FixedSource>());
    EXPECT_EQ(empty.currentTable()->plain.size(), 0u);
    EXPECT_EQ(on(*empty.currentTable(), "a"), (KeyResolution{0, 0}));
    EXPECT_EQ(on(*empty.currentTable(), "esc"), (KeyResolution{53, 0}));
}

TEST(KeyNameMap, ReloadSwapsTheTableAndKeepsItWhenTheLayoutIsGone) {
    auto source = std::make_shared<FixedSource>();
    source->layout = XkbKeyboardLayout::fromNames("us");
    ASSERT_TRUE(source->layout);
    KeyNameMap map(source);
    EXPECT_EQ(map.currentTable()->layoutID, "us");
    auto before = map.currentTable();
    source->layout = XkbKeyboardLayout::fromNames("de");
    map.reload();
    EXPECT_EQ(map.currentTable()->layoutID, "de");
    EXPECT_EQ(before->layoutID, "us");  // a copy taken earlier is not changed under its user
    // With no layout to build from, reload keeps the last table, so names still resolve as on de.
    source->layout = nullptr;
    map.reload();
    EXPECT_EQ(map.currentTable()->layoutID, "de");
    EXPECT_EQ(map.generation(), 2u);
}
