#pragma once
// Turns the key names devices send ("return", "f5", "minus", "a", "ä") into the key the current
// keyboard layout types them with. Named keys come from a fixed table; characters from a table
// built by asking the layout what each key types under shift and option; the US-ANSI positions
// are the last resort.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/KeyResolution.hpp"
#include "input/KeyboardLayout.hpp"
#include "kit/WireEnums.hpp"

namespace norvale {

class KeyNameMap {
public:
    struct LayoutTable {
        std::map<std::string, KeyResolution> plain;
        std::map<std::string, KeyResolution> command;
        std::string layoutID;
        bool operator==(const LayoutTable&) const = default;
    };

    // Builds the first table at once. Without a source only named keys and ANSI characters resolve.
    explicit KeyNameMap(std::shared_ptr<KeyboardLayoutSource> source);

    // Rebuilds the table for the layout the source reports now; a layout that cannot be read keeps
    // the table as it is.
    void reload();
    // The current table, shared: never changed after it was built.
    std::shared_ptr<const LayoutTable> currentTable() const;
    // Counts the successful rebuilds, so a user of the table can tell that the layout changed.
    uint64_t generation() const;

    static LayoutTable buildTable(const KeyboardLayoutTranslating& layout, const std::string& id);
    static std::optional<KeyResolution> resolve(const std::string& name, const std::vector<KeyModifier>& mods,
                                                const LayoutTable& table);

    // The keys probed for characters: 0 to 50 without Return, Tab and Space, then 93 and 94.
    static const std::vector<uint16_t>& characterKeyCodes();

private:
    std::shared_ptr<KeyboardLayoutSource> source_;
    mutable std::mutex lock_;
    std::shared_ptr<const LayoutTable> table_;
    uint64_t generation_ = 0;
};

}  // namespace norvale
