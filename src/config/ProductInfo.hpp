#pragma once
// The application's version and build, and the store and download links. The links can be
// overridden without rebuilding: the user defaults are asked first, then the build's own values,
// then the built-in fallback. Nothing is kept: every read looks the values up again.
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

struct ProductInfo {
    // The product web site's download section, the fallback of all three links.
    static constexpr std::string_view siteDownloadURL = "https://norvale.app/#download";

    static std::string version();  // the build's version, else "1.0.0"
    static std::string build();    // the build's number, else "1"

    static std::string iosAppURL();      // key "NorvaleIOSAppURL"
    static std::string androidAppURL();  // key "NorvaleAndroidAppURL"
    static std::string downloadURL();    // key "NorvaleDownloadURL"

    // Whether `text` is an absolute URL: a scheme, then only characters a URL may hold, with every
    // '%' starting an escape.
    static bool isURL(std::string_view text);
    // The first source that holds a URL: the user-defaults value, then the build's value (empty
    // means none), then the fallback.
    static std::string resolveURL(const std::optional<std::string>& fromDefaults, std::string_view fromBuild,
                                  std::string_view fallback);

private:
    static std::string url(std::string_view key, std::string_view fromBuild, std::string_view fallback);
};

}  // namespace norvale
