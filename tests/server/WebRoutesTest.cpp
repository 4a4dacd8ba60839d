/*
 * Runs two lookup-like functions of WebRoutes against tables: one decides whether a request's
 * Origin fits the Host it came with, the other picks a content type from a file name. Neither
 * needs a running server, so a row is one direct call and one comparison.
 */
#include "server/WebRoutes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace norvale;

namespace {

TEST(WebRoutes, OriginMustNameTheHostItWasSentTo) {
    struct Case {
        std::optional<std::string> origin, host;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "10.0.0.2:47880", true},
        {"http://10.0.0.2:47880", "10.0.0.2:47880", true},
        {"  HTTP://Studio.Local:47880 ", "studio.local:47880", true},
        {"http://10.0.0.2:80", "10.0.0.2", true},
        {"https://10.0.0.2:443", "10.0.0.2", true},
        {"https://10.0.0.2:80", "10.0.0.2", false},
        {"http://[fe80::1]:47880", "[fe80::1]:47880", true},
        {"http://10.0.0.2:47880", "10.0.0.3:47880", false},
        {"http://10.0.0.2", "10.0.0.2:47880", false},
        {"http://10.0.0.2:47880", std::nullopt, false},
        {"null", "10.0.0.2:47880", false},
        {"", "10.0.0.2:47880", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.value_or("(none)") + " vs " + c.host.value_or("(none)"));
        EXPECT_EQ(WebRoutes::originAllowed(c.origin, c.host), c.allowed);
    }
}

// The last extension decides, whatever its case: "x.js.map" is JSON, not script. Unknown or absent
// extensions fall back to plain bytes.
TEST(WebRoutes, ContentTypesByExtension) {
    for (const auto& [file, type] : std::vector<std::pair<std::string, std::string>>{
             {"a.HTM", "text/html; charset=utf-8"},
             {"m.mjs", "text/javascript; charset=utf-8"},
             {"x.js.map", "application/json"},
             {"site.webmanifest", "application/manifest+json"},
             {"i.svg", "image/svg+xml"},
             {"f.woff2", "font/woff2"},
             {"w.wasm", "application/wasm"},
             {"README", "application/octet-stream"},
             {"archive.tar.gz", "application/octet-stream"}}) {
        EXPECT_EQ(WebRoutes::contentType(file), type) << file;
    }
}

}  // namespace
