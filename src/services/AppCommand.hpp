#pragma once
#include <string>
#include <string_view>

namespace norvale {

enum class AppCommand { activate, hide, quit };

// The outcome of an AppCommand; `text` tells the user why when the command was refused.
struct AppCommandResult {
    enum class Kind { refused, done, notFound };
    Kind kind = Kind::done;
    std::string text;

    static AppCommandResult refused(std::string why) { return {Kind::refused, std::move(why)}; }
    static AppCommandResult done() { return {Kind::done, {}}; }
    static AppCommandResult notFound() { return {Kind::notFound, {}}; }
    bool operator==(const AppCommandResult&) const = default;
};

inline std::string_view appCommandName(AppCommand command) {
    switch (command) {
        case AppCommand::activate: return "activate";
        case AppCommand::hide: return "hide";
        case AppCommand::quit: return "quit";
    }
    return "unknown";
}

}  // namespace norvale
