// The socket a second launch looks for: one per state folder however the folder is named, none
// without a runtime folder, and no answer where nothing listens (a headless host holds the folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/SingleInstance.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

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

    EXPECT_FALSE(SingleInstance::askToShow(*a)) << "nothing listens there";
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
