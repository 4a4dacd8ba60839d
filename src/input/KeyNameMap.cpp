/*
 * Resolves key names against fixed tables and a table probed from the keyboard layout. reload
 * builds a new table and swaps it in under the lock; currentTable hands out a shared pointer to
 * it, which the caller passes to the static resolve. Lookups therefore run without the lock, on a
 * table that does not change under them.
 */
#include "input/KeyNameMap.hpp"

#include <algorithm>
#include <unordered_map>

#include "input/SynthEvent.hpp"
#include "input/UnicodeText.hpp"
#include "kit/Ascii.hpp"

namespace norvale {
namespace {

constexpr uint64_t fn = modflag::function;
constexpr uint64_t fnPad = modflag::function | modflag::numericPad;

// Keys here are lower case because resolve lowers the name before looking. These entries win over
// the layout, so the keys keep their codes on every layout.
const std::unordered_map<std::string, KeyResolution>& functional() {
    static const std::unordered_map<std::string, KeyResolution> table = {
        {"return", {36, 0}},  {"enter", {36, 0}},         {"tab", {48, 0}},      {"space", {49, 0}},
        {"delete", {51, 0}},  {"backspace", {51, 0}},     {"forwarddelete", {117, fn}},
        {"escape", {53, 0}},  {"esc", {53, 0}},           {"left", {123, fnPad}}, {"right", {124, fnPad}},
        {"up", {126, fnPad}}, {"down", {125, fnPad}},     {"home", {115, fn}},   {"end", {119, fn}},
        {"pageup", {116, fn}}, {"pagedown", {121, fn}},   {"f1", {122, fn}},     {"f2", {120, fn}},
        {"f3", {99, fn}},     {"f4", {118, fn}},          {"f5", {96, fn}},      {"f6", {97, fn}},
        {"f7", {98, fn}},     {"f8", {100, fn}},          {"f9", {101, fn}},     {"f10", {109, fn}},
        {"f11", {103, fn}},   {"f12", {111, fn}},
    };
    return table;
}

// These names give a character and not a key code, so the layout still decides which key types it.
const std::unordered_map<std::string, std::string>& punctuation() {
    static const std::unordered_map<std::string, std::string> table = {
        {"minus", "-"}, {"equal", "="}, {"leftbracket", "["}, {"rightbracket", "]"},
        {"backslash", "\\"}, {"semicolon", ";"}, {"quote", "'"}, {"comma", ","},
        {"period", "."}, {"slash", "/"}, {"grave", "`"},
    };
    return table;
}

const std::unordered_map<std::string, uint16_t>& ansi() {
    static const std::unordered_map<std::string, uint16_t> table = [] {
        std::unordered_map<std::string, uint16_t> t;
        const std::string letters = "abcdefghijklmnopqrstuvwxyz";
        // Listed in alphabetical order and paired by index: letter 1, "b", gets code 11.
        const uint16_t letterCodes[] = {0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46,
                                        45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,  16, 6};
        for (size_t i = 0; i < letters.size(); ++i) t[std::string(1, letters[i])] = letterCodes[i];
        // Starts at digit 0, so "0" gets 29 and "1" gets 18.
        const uint16_t digitCodes[] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        for (int d = 0; d < 10; ++d) t[std::string(1, char('0' + d))] = digitCodes[d];
        const std::pair<const char*, uint16_t> signs[] = {{"-", 27}, {"=", 24}, {"[", 33}, {"]", 30},
                                                          {"\\", 42}, {";", 41}, {"'", 39}, {",", 43},
                                                          {".", 47}, {"/", 44}, {"`", 50}};
        for (const auto& [c, code] : signs) t[c] = code;
        return t;
    }();
    return table;
}

}  // namespace

const std::vector<uint16_t>& KeyNameMap::characterKeyCodes() {
    static const std::vector<uint16_t> codes = [] {
        std::vector<uint16_t> c;
        for (uint16_t k = 0; k <= 50; ++k)
            if (k != 36 && k != 48 && k != 49) c.push_back(k);
        // The order of this list matters: buildTable keeps the first key that types a character,
        // so under equal modifiers these two lose to the keys above.
        c.push_back(93);
        c.push_back(94);
        return c;
    }();
    return codes;
}

// table_ starts as an empty table, so currentTable never returns null, even when the first reload
// finds no source or layout.
KeyNameMap::KeyNameMap(std::shared_ptr<KeyboardLayoutSource> source)
    : source_(std::move(source)), table_(std::make_shared<LayoutTable>()) {
    reload();
}

void KeyNameMap::reload() {
    if (!source_) return;
    auto layout = source_->currentLayout();
    if (!layout) return;
    // The table is built before the lock is taken, so probing the layout does not hold up readers.
    auto table = std::make_shared<const LayoutTable>(buildTable(*layout, layout->id()));
    std::lock_guard guard(lock_);
    // Table and counter change under one lock. A reader that holds the old table keeps it alive
    // until it lets go.
    table_ = std::move(table);
    generation_ += 1;
}

std::shared_ptr<const KeyNameMap::LayoutTable> KeyNameMap::currentTable() const {
    std::lock_guard guard(lock_);
    return table_;
}

uint64_t KeyNameMap::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

KeyNameMap::LayoutTable KeyNameMap::buildTable(const KeyboardLayoutTranslating& layout, const std::string& id) {
    struct Combination {
        uint32_t state;
        uint64_t flags;
    };
    // Option types what AltGr types here; the right-Option bit tells the sink to use that key.
    const Combination combinations[] = {
        {0, 0},
        {2, modflag::shift},
        {8, modflag::option | modflag::rightOption},
        {10, modflag::shift | modflag::option | modflag::rightOption},
    };
    LayoutTable table;
    table.layoutID = id;
    // Base 1 adds the command bit to the modifier state, so shift is probed as 2 for plain and 3
    // for command. This gives command its own table for layouts that type other characters while
    // it is held.
    for (uint32_t base : {0u, 1u}) {
        auto& dictionary = base == 0 ? table.plain : table.command;
        // Combinations run from no modifier to shift with option, and try_emplace keeps the first
        // entry. A character typed both by a bare key and by another key with shift thus resolves
        // to the bare key.
        for (const auto& combination : combinations) {
            for (uint16_t code : characterKeyCodes()) {
                auto text = layout.translate(code, combination.state + base);
                if (!text) continue;
                // Text that is empty or contains a control character (below 32, or 127) names no
                // character and is skipped.
                auto scalars = unicode::codePoints(*text);
                if (scalars.empty() ||
                    std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return c < 32 || c == 127; }))
                    continue;
                dictionary.try_emplace(*text, KeyResolution{code, combination.flags});
            }
        }
    }
    return table;
}

// With an empty table, "minus" misses the named keys, becomes "-", misses the dictionary and ends
// at ANSI code 27 without extra flags.
std::optional<KeyResolution> KeyNameMap::resolve(const std::string& name, const std::vector<KeyModifier>& mods,
                                                 const LayoutTable& table) {
    std::string lower = ascii::lowered(name);
    if (auto it = functional().find(lower); it != functional().end()) return it->second;
    std::string character;
    if (auto it = punctuation().find(lower); it != punctuation().end()) {
        character = it->second;
    } else {
        // Anything else must be a single grapheme, so an unknown word gives no result. The
        // original name is used and lowered as Unicode, so "Ä" finds "ä". "A" likewise finds the
        // key of "a", and shift has to come from the device's modifiers.
        auto clusters = unicode::graphemes(name);
        if (clusters.size() != 1) return std::nullopt;
        character = unicode::lowercased(clusters.front());
    }
    // Command selects the table but is not part of the result's flags; the caller adds it from the
    // device's modifiers.
    const bool command = std::find(mods.begin(), mods.end(), KeyModifier::cmd) != mods.end();
    const auto& dictionary = command ? table.command : table.plain;
    if (auto it = dictionary.find(character); it != dictionary.end()) return it->second;
    if (auto it = ansi().find(character); it != ansi().end()) return KeyResolution{it->second, 0};
    return std::nullopt;
}

}  // namespace norvale
