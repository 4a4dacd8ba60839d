/*
 * Turns the text of a few system files and the host name into short descriptions of this computer.
 * The functions without arguments do the reading, and pass what they got to the matching "From"
 * function, which picks a value and touches no file. An unreadable file travels as an absent
 * optional, and a value that is blank after trimming counts as missing, so each description falls
 * through to a fixed word rather than coming out empty.
 */
#include "server/SystemInfo.hpp"

#include <array>
#include <cctype>
#include <sstream>

#include <unistd.h>

#include "trust/StateFile.hpp"

namespace norvale::SystemInfo {

namespace {

std::optional<std::string> readFile(const char* path) {
    std::string text;
    if (StateFile::readWhole(path, text) != StateFile::ReadStatus::read) return std::nullopt;
    return text;
}

std::string trimmed(std::string_view s) {
    // The cast matters: isspace is undefined for a negative char, which a byte of UTF-8 text can
    // be.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Keeps malformed lines out of the map: "export NAME=x" gives the key "export NAME", whose space
// fails here, so the line is skipped.
bool isKey(std::string_view key) {
    if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// One shell-style word: quoted stretches lose their quotes, a backslash outside single quotes
// takes the next character as it is.
std::string unquoted(std::string_view v) {
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (quote == '\'') {
            // Inside single quotes a backslash is plain text, so this branch must come before the
            // backslash one.
            if (c == '\'') quote = 0;
            else out += c;
        } else if (c == '\\' && i + 1 < v.size()) {
            // Steps over the escaped character, so an escaped quote neither opens nor closes a
            // stretch: "a\"b" in double quotes gives a"b. A backslash at the very end has nothing
            // to escape and is kept.
            out += v[++i];
        } else if (quote == '"') {
            if (c == '"') quote = 0;
            else out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string valueOf(const std::map<std::string, std::string>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

}  // namespace

std::map<std::string, std::string> parseAssignments(std::string_view text) {
    std::map<std::string, std::string> out;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        std::string l = trimmed(line);
        if (l.empty() || l[0] == '#') continue;
        // Splits at the first equals sign, so A=b=c gives the key A and the value b=c.
        size_t eq = l.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trimmed(std::string_view(l).substr(0, eq));
        if (!isKey(key)) continue;
        out[key] = unquoted(trimmed(std::string_view(l).substr(eq + 1)));
    }
    return out;
}

std::string computerNameFrom(const std::optional<std::string>& machineInfo, const std::optional<std::string>& hostName) {
    if (machineInfo) {
        std::string pretty = trimmed(valueOf(parseAssignments(*machineInfo), "PRETTY_HOSTNAME"));
        if (!pretty.empty()) return pretty;
    }
    if (hostName) {
        std::string name = trimmed(*hostName);
        if (!name.empty()) return name;
    }
    return "Linux";
}

std::string hardwareModelFrom(const std::optional<std::string>& productName) {
    std::string model = productName ? trimmed(*productName) : std::string();
    return model.empty() ? "PC" : model;
}

std::string osDescriptionFrom(const std::optional<std::string>& osRelease) {
    if (!osRelease) return "Linux";
    auto fields = parseAssignments(*osRelease);
    std::string pretty = trimmed(valueOf(fields, "PRETTY_NAME"));
    if (!pretty.empty()) return pretty;
    std::string name = trimmed(valueOf(fields, "NAME"));
    // NAME=Debian with VERSION_ID=12 gives "Debian 12"; VERSION_ID=12 alone gives "Linux 12".
    if (name.empty()) name = "Linux";
    std::string version = trimmed(valueOf(fields, "VERSION_ID"));
    return version.empty() ? name : name + " " + version;
}

std::string computerName() {
    std::optional<std::string> hostName;
    std::array<char, 256> buffer{};
    // One byte less than the zeroed buffer is offered, so a terminator remains even if the name is
    // cut short.
    if (gethostname(buffer.data(), buffer.size() - 1) == 0) hostName = std::string(buffer.data());
    return computerNameFrom(readFile("/etc/machine-info"), hostName);
}

std::string hardwareModel() { return hardwareModelFrom(readFile("/sys/class/dmi/id/product_name")); }

std::optional<std::string> osRelease() {
    auto release = readFile("/etc/os-release");
    return release ? release : readFile("/usr/lib/os-release");
}

std::string osDescription() { return osDescriptionFrom(osRelease()); }

}  // namespace norvale::SystemInfo
