/*
 * Builds the display list in three steps: readings are filtered into pointers, one is chosen as
 * main, and a descriptor is made from each and sorted. The pointers refer into the caller's
 * vector, so main can later be recognised by address. The connector test is the fallback for a
 * reading without an EDID name, and the EDID parser yields a name of the kind such a reading
 * carries.
 */
#include "capture/DisplayQuery.hpp"

#include <algorithm>

namespace norvale::DisplayQuery {

std::vector<DisplayDescriptor> describe(const std::vector<MonitorReading>& readings,
                                        const VirtualDisplayRegistry& registry) {
    std::vector<const MonitorReading*> kept;
    for (const auto& r : readings) {
        // Runs before the mirror test and the choice of main, so an empty rectangle can become
        // neither.
        if (r.width <= 0 || r.height <= 0) continue;
        bool mirror = std::any_of(kept.begin(), kept.end(), [&](const MonitorReading* k) {
            return k->x == r.x && k->y == r.y && k->width == r.width && k->height == r.height;
        });
        if (!mirror) kept.push_back(&r);
    }
    if (kept.empty()) return {};

    const MonitorReading* main = nullptr;
    for (auto* k : kept)
        if (k->isPrimary) {
            main = k;
            break;
        }
    if (!main)
        for (auto* k : kept)
            if (k->x == 0 && k->y == 0) {
                main = k;
                break;
            }
    if (!main) main = kept.front();

    std::vector<DisplayDescriptor> list;
    for (auto* k : kept) {
        DisplayDescriptor d;
        d.id = k->id;
        // With main at (1920, 0), a monitor at (0, 0) gets x = -1920, so coordinates may be
        // negative.
        d.bounds = Rect(k->x - main->x, k->y - main->y, k->width, k->height);
        d.pixelWidth = k->width;
        d.pixelHeight = k->height;
        // An empty EDID name counts as none. The fallback number also counts displays that have
        // names: the third one kept is "Display 3" even if the first two are named.
        if (k->edidName && !k->edidName->empty())
            d.name = *k->edidName;
        else if (isBuiltInConnector(k->connector))
            d.name = "Built-in Display";
        else
            d.name = "Display " + std::to_string(list.size() + 1);
        d.isMain = k == main;
        d.isExtended = registry.contains(k->id);
        list.push_back(std::move(d));
    }
    std::stable_sort(list.begin(), list.end(), [](const DisplayDescriptor& a, const DisplayDescriptor& b) {
        if (a.isMain != b.isMain) return a.isMain;
        return a.bounds.minX() < b.bounds.minX();
    });
    return list;
}

std::optional<std::string> edidMonitorName(ByteView edid) {
    static const uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128 || !std::equal(std::begin(header), std::end(header), edid.begin())) return std::nullopt;
    // The four 18-byte descriptors of the base block; the last ends at byte 126, inside the 128
    // checked above.
    for (size_t offset : {54, 72, 90, 108}) {
        auto block = edid.subspan(offset, 18);
        // A timing descriptor starts with a non-zero pixel clock, so leading zeros mark a text or
        // other descriptor.
        if (block[0] != 0 || block[1] != 0 || block[2] != 0 || block[3] != 0xFC) continue;
        std::string name;
        // The text has at most 13 bytes and ends early at a line feed; unprintable bytes are
        // dropped.
        for (size_t i = 5; i < 18 && block[i] != 0x0A; ++i)
            if (block[i] >= 0x20 && block[i] < 0x7F) name.push_back(char(block[i]));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        if (name.empty()) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

bool isBuiltInConnector(const std::string& connector) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    for (const char* prefix : {"eDP", "LVDS", "DSI"})
        if (connector.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace norvale::DisplayQuery
