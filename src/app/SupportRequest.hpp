#pragma once
// One message for the support team, as the support form builds it, with its topic and the optional
// details of this program and computer; and the form's e-mail check. Plain values, any thread.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kit/WireEnums.hpp"

namespace norvale {

struct SupportRequest {
    enum class Kind { problem, question, idea };

    struct Diagnostics {
        std::string appVersion;
        std::string build;
        std::string osVersion;  // the system's name and version, "Debian GNU/Linux 12"
        std::string model;
        std::string locale;

        bool operator==(const Diagnostics&) const = default;

        // This program and computer, now. `model` is the computer's hardware model as the host tells
        // devices (the model's hostModel).
        static Diagnostics current(std::string model);
        // "Ombrelune 1.2.0 (45) · Debian GNU/Linux 12 · model · en_US".
        std::string summary() const;

        // The system's name and version from os-release's text: NAME and VERSION_ID, the version
        // without a final ".0" patch number (3.19.0 gives 3.19); "Linux" when nothing is known.
        static std::string osVersionFrom(const std::optional<std::string>& osRelease);
        // The locale's identifier ("en_US") from the locale variables' values, first set first;
        // "en_US_POSIX" for the C locale or none.
        static std::string localeFrom(const std::array<const char*, 3>& lcAllMessagesLang);
    };

    std::string product = "ombrelune";
    Kind kind = Kind::problem;
    std::string email;
    std::optional<std::string> subject;
    std::string message;
    std::optional<Diagnostics> diagnostics;

    bool operator==(const SupportRequest&) const = default;

    // The compact JSON body, members in the order the back end documents, absent optionals left out.
    // Throws nlohmann::json's error for a text that is not UTF-8.
    std::string jsonBody() const;

    // The label the form shows for a topic.
    static std::string_view label(Kind kind);
    // Whether the trimmed text looks like one e-mail address: no white space, one "@" with something
    // before it, and after it a dot that is neither first nor last. Over Unicode code points; a text
    // that is not UTF-8 is refused.
    static bool isValidEmail(std::string_view text);
};

template <> struct WireEnum<SupportRequest::Kind> {
    using K = SupportRequest::Kind;
    using P = std::pair<K, std::string_view>;
    static constexpr auto table = std::to_array<P>({{K::problem, "problem"}, {K::question, "question"}, {K::idea, "idea"}});
};

}  // namespace norvale
