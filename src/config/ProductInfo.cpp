#include "config/ProductInfo.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "ProductBuildInfo.hpp"
#include "config/StandardPaths.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/RegularFile.hpp"

namespace norvale {

namespace {

// The string stored under `key` in the user defaults file, read afresh, so an override made while
// the host runs takes effect at the next read. Whatever stands there is read only as far as a
// settings file goes (readRegularFile); the settings store says what is wrong with it.
std::optional<std::string> userDefaultsString(std::string_view key) {
    std::string text;
    if (readRegularFile(StandardPaths::userDefaultsFile(), text, StandardPaths::settingsFileMaxBytes).status !=
        RegularFileRead::Status::read)
        return std::nullopt;
    auto json = NorvaleJSON::parseObject(view(text));
    if (!json) return std::nullopt;
    auto it = json->find(std::string(key));
    if (it == json->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isURLCharacter(char c) {
    if (isAlpha(c) || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

}  // namespace

std::string ProductInfo::version() { return buildinfo::version.empty() ? "1.0.0" : std::string(buildinfo::version); }

std::string ProductInfo::build() { return buildinfo::build.empty() ? "1" : std::string(buildinfo::build); }

std::string ProductInfo::iosAppURL() { return url("NorvaleIOSAppURL", buildinfo::iosAppURL, siteDownloadURL); }

std::string ProductInfo::androidAppURL() {
    return url("NorvaleAndroidAppURL", buildinfo::androidAppURL, siteDownloadURL);
}

std::string ProductInfo::downloadURL() { return url("NorvaleDownloadURL", buildinfo::downloadURL, siteDownloadURL); }

bool ProductInfo::isURL(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size() || !isAlpha(text[0])) return false;
    for (char c : text.substr(1, colon - 1))
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!isURLCharacter(c)) {
            return false;
        }
    }
    return true;
}

std::string ProductInfo::resolveURL(const std::optional<std::string>& fromDefaults, std::string_view fromBuild,
                                    std::string_view fallback) {
    if (fromDefaults && isURL(*fromDefaults)) return *fromDefaults;
    if (!fromBuild.empty() && isURL(fromBuild)) return std::string(fromBuild);
    // The fallbacks are constants of this program; a bad one is a programming error.
    if (!isURL(fallback)) std::abort();
    return std::string(fallback);
}

std::string ProductInfo::url(std::string_view key, std::string_view fromBuild, std::string_view fallback) {
    return resolveURL(userDefaultsString(key), fromBuild, fallback);
}

}  // namespace norvale
