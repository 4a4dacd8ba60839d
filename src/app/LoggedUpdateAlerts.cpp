#include "app/LoggedUpdateAlerts.hpp"

#include <cstdio>

#include "kit/Log.hpp"

namespace norvale {

namespace {

const Logger log("app");

std::string escaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\x%02X", c);
                    out += code;
                } else {
                    out += char(c);
                }
        }
    }
    return out;
}

}  // namespace

std::string LoggedUpdateAlerts::line(const UpdateAlert& alert) {
    return "update check: " + escaped(alert.messageText) + " — " + escaped(alert.informativeText);
}

void LoggedUpdateAlerts::show(const UpdateAlert& alert, std::function<void(std::optional<size_t>)> closed) {
    log.notice(line(alert));
    closed(std::nullopt);
}

}  // namespace norvale
