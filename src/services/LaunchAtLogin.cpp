/*
 * Turns launch at login on and off by writing or removing one autostart file, and reads the state
 * back from that file, with no copy kept in memory. hostOf() reduces a configuration to the folder
 * and options the host needs; entryPath() picks the file from the folder, and desktopEntry()
 * builds the command line from both. Failures while writing or removing end in set(), which logs
 * them and returns false.
 */
#include "services/LaunchAtLogin.hpp"

#include <cerrno>
#include <system_error>
#include <unistd.h>

#include "config/AppConfig.hpp"
#include "config/StandardPaths.hpp"
#include "kit/AtomicFile.hpp"
#include "kit/Log.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/RegularFile.hpp"

namespace norvale {
namespace {

const Logger log("services");

// An entry this program writes is a few hundred bytes.
constexpr size_t maxEntryBytes = 64 * 1024;

// The string escapes of every desktop-entry value.
std::string escapedValue(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// The two layers add up: a$b becomes "a\$b" by quoting and "a\\$b" after the string escapes, and a
// single backslash ends up as four. A reader undoes the string escapes first, so swapping the
// layers here would change the argument it gets.
std::string quotedArgument(const std::string& argument) {
    // The Exec key's quoting first, then the string escapes.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A lone % would start a field code in Exec, so 50% is written as 50%%.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapedValue(quoted);
}

std::string ownExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // set() catches this, so no entry is written without a program to start.
    if (error) throw std::system_error(error, "cannot find the host's own program");
    return path.string();
}

}  // namespace

LaunchAtLogin::StateFolder LaunchAtLogin::hostOf(const AppConfig& config) {
    if (!config.stateDirectory) return std::nullopt;
    std::vector<std::string> options;
    // Without a flag an isolated host takes the default ports (never a stored one), so only what
    // differs from them needs saying.
    if (config.port != Norvale::defaultPort) options.insert(options.end(), {"--port", std::to_string(config.port)});
    // With the web side off, a changed webPort is left out, as --no-web takes its place.
    if (!config.web)
        options.emplace_back("--no-web");
    else if (config.webPort != Norvale::defaultWebPort)
        options.insert(options.end(), {"--web-port", std::to_string(config.webPort)});
    return Isolated(*config.stateDirectory, std::move(options));
}

std::filesystem::path LaunchAtLogin::autostartDirectory() { return StandardPaths::userConfigHome() / "autostart"; }

std::filesystem::path LaunchAtLogin::entryPath(const StateFolder& isolated) {
    if (!isolated) return autostartDirectory() / "app.norvale.mac.desktop";
    static constexpr char hex[] = "0123456789abcdef";
    const Bytes digest = NorvaleCrypto::sha256(view(isolated->folder.string()));
    std::string name = "app.norvale.mac-";
    // Each byte gives two digits, high half first: 0xa7 adds "a7", so eight bytes make 16 digits.
    // Changing this would leave entries already written under names that are no longer looked up.
    for (size_t i = 0; i < 8; ++i) name += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return autostartDirectory() / (name + ".desktop");
}

std::string LaunchAtLogin::desktopEntry(const std::string& executable, const StateFolder& isolated) {
    std::string name = "Ombrelune";
    std::string exec = quotedArgument(executable);
    if (isolated) {
        name += " (" + isolated->folder.string() + ")";
        exec += " --state-dir " + quotedArgument(isolated->folder.string());
        // Each option is quoted by itself, so --port and its number reach the program as two
        // arguments.
        for (const auto& option : isolated->options) exec += " " + quotedArgument(option);
    }
    // escapedValue() keeps a line break in the folder's name from starting a new line of the
    // entry.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + escapedValue(name) + "\n"
           "Exec=" + exec + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool LaunchAtLogin::isEnabled(const StateFolder& isolated) {
    // Read on the main thread: a pipe or a huge file put in the entry's place must not hold it.
    std::string text;
    const auto path = entryPath(isolated);
    const RegularFileRead read = readRegularFile(path, text, maxEntryBytes);
    if (read.status == RegularFileRead::Status::read) return isEnabledEntry(text);
    if (read.status != RegularFileRead::Status::missing)
        log.warning("the autostart entry ", path.filename().string(), " ", read.problem, "; launch at login shows off");
    return false;
}

bool LaunchAtLogin::isEnabledEntry(std::string_view entryText) {
    bool inMainGroup = false;
    size_t start = 0;
    while (start < entryText.size()) {
        // A last line without a line break runs to the end of the text.
        size_t end = entryText.find('\n', start);
        if (end == std::string_view::npos) end = entryText.size();
        std::string_view line = entryText.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with('[')) {
            // Any other group header switches this off, so a Hidden key in a later group does not
            // count.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || !line.starts_with("Hidden")) continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        auto key = line.substr(0, equals);
        auto value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        // The prefix test above also lets longer keys such as HiddenX through; the exact
        // comparison drops them.
        if (key == "Hidden" && value == "true") return false;
    }
    return true;
}

bool LaunchAtLogin::set(bool on, const StateFolder& isolated) {
    try {
        auto path = entryPath(isolated);
        if (on) {
            std::filesystem::create_directories(path.parent_path());
            if (!writeFileAtomically(path, desktopEntry(ownExecutable(), isolated), 0644))
                throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
        } else {
            std::filesystem::remove(path);  // an entry that is not there is already off
        }
        return true;
    } catch (const std::exception& e) {
        log.error("launch at login: ", e.what());
        return false;
    }
}

}  // namespace norvale
