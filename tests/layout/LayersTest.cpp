// Each library folder under src/ includes only from itself and the folders below it, as
// docs/ARCHITECTURE.md lays out; this reads every source file and holds it to that table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each folder maps to the folders it may include from. The sets are written out in full rather
// than worked out by following them down, so a new folder needs its own row and an entry in the
// row of each folder above it. input and capture sit side by side: neither lists the other.
const std::map<std::string, std::set<std::string>> mayUse = {
    {"kit", {}},
    {"config", {"kit"}},
    {"trust", {"kit", "config"}},
    {"services", {"kit", "config", "trust"}},
    {"input", {"kit", "config", "trust", "services"}},
    {"capture", {"kit", "config", "trust", "services"}},
    {"server", {"kit", "config", "trust", "services", "input", "capture"}},
    {"linux", {"kit", "config", "trust", "services", "input", "capture", "server"}},
    {"app", {"kit", "config", "trust", "services", "input", "capture", "server", "linux"}},
    {"ui", {"kit", "config", "trust", "services", "input", "capture", "server", "linux", "app"}},
    {"main", {"kit", "config", "trust", "services", "input", "capture", "server", "linux", "app", "ui"}},
};

TEST(Layers, EveryIncludeStaysInItsLayerOrBelow) {
    const fs::path src = fs::path(NORVALE_SOURCE_DIR) / "src";
    // Only quoted includes with a folder before the first slash match, so "kit/Log.hpp" yields
    // kit, while angle-bracket includes and bare file names are passed over.
    const std::regex include(R"(^\s*#\s*include\s*"([A-Za-z0-9_]+)/)");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp" && ext != ".in") continue;
        // The first part of the path below src/ names the layer, so src/linux/curl/A.cpp belongs
        // to linux. A file lying directly in src/ yields its own file name, which has no row and
        // stops the test.
        const std::string folder = fs::relative(entry.path(), src).begin()->string();
        auto allowed = mayUse.find(folder);
        ASSERT_NE(allowed, mayUse.end()) << "folder without a layer: src/" << folder;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string used = m[1];
            // A prefix without a row is taken for something outside the layers, such as a
            // library's header folder, and is not judged.
            if (used == folder || !mayUse.count(used)) continue;
            EXPECT_TRUE(allowed->second.count(used))
                << fs::relative(entry.path(), src).string() << " reaches up into " << used << ": " << line;
        }
    }
    // Guards against a pass that checked next to nothing, for instance after the sources moved or
    // the extension filter stopped matching.
    EXPECT_GT(files, 100);
}

// Inside the views the same holds one floor down: the theme, then the components every screen builds
// from, then the screens (none reaching into another), then the shell that shows them, and the
// snapshots that draw them all.
const std::set<std::string> screens = {"menubar", "main", "onboarding", "approval", "glow", "support"};

// Works by elimination: what is neither theme, components nor a screen gets the six screens and
// the two folders below them, and snapshots gets shell on top. An unknown name would be treated
// like shell, so the caller checks the name against its list first.
std::set<std::string> viewsBelow(const std::string& folder) {
    if (folder == "theme") return {};
    if (folder == "components") return {"theme"};
    if (screens.count(folder)) return {"theme", "components"};
    std::set<std::string> below = screens;
    below.insert({"theme", "components"});
    if (folder == "snapshots") below.insert("shell");
    return below;
}

TEST(Layers, EveryViewIncludeStaysInItsFloorOrBelow) {
    const fs::path ui = fs::path(NORVALE_SOURCE_DIR) / "src" / "ui";
    // Repeats the names in screens, so a new screen goes into both. Listed only here, it would get
    // the rights of the shell and could include other screens.
    const std::set<std::string> floors = {"theme", "components", "menubar", "main", "onboarding", "approval",
                                          "glow", "support", "shell", "snapshots"};
    const std::regex include(R"(^\s*#\s*include\s*"ui/([A-Za-z0-9_]+)/)");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(ui)) {
        if (!entry.is_regular_file()) continue;
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        const fs::path relative = fs::relative(entry.path(), ui);
        // For a file directly in src/ui the first path part is the whole path, so the two being
        // equal means it has no folder.
        ASSERT_NE(relative.begin()->string(), relative.string()) << "a view outside every floor: src/ui/" << relative;
        const std::string folder = relative.begin()->string();
        ASSERT_TRUE(floors.count(folder)) << "a floor without a place: src/ui/" << folder;
        const std::set<std::string> allowed = viewsBelow(folder);
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            // Unlike the test above, an unknown folder is not skipped: whatever follows "ui/" must
            // be the file's own folder or one of those allowed.
            if (!std::regex_search(line, m, include) || m[1] == folder) continue;
            EXPECT_TRUE(allowed.count(m[1])) << "src/ui/" << relative.string() << " reaches into " << m[1] << ": " << line;
        }
    }
    EXPECT_GT(files, 100);
}

}  // namespace
