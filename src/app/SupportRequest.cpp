/*
 * Gathers the details of the program and computer, writes a support request as JSON and checks the
 * form's e-mail address. The details come from ProductInfo, the os-release text and the locale
 * variables; current() reads those sources and leaves the rules to osVersionFrom() and
 * localeFrom(), which work only on what they are given. The e-mail check decodes the text to code
 * points first, so that its white space and length rules count characters and not bytes.
 */
#include "app/SupportRequest.hpp"

#include <unicode/utf8.h>

#include <clocale>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/UnicodeText.hpp"
#include "config/ProductInfo.hpp"
#include "server/SystemInfo.hpp"

namespace norvale {

namespace {

// The code points of `text`, or absent when it is not UTF-8.
std::optional<std::vector<UChar32>> codePoints(std::string_view text) {
    std::vector<UChar32> out;
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        // Moves i past the sequence and sets a negative c for ill-formed bytes, so one bad byte
        // refuses the whole text.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

std::string trimmedASCII(std::string text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.back())) text.pop_back();
    // The end was cut first, so a text of blanks only is already empty here and gives an empty
    // result.
    size_t start = 0;
    while (start < text.size() && space(text[start])) ++start;
    return text.substr(start);
}

// "15.1.0" gives "15.1"; any other form is kept as it is.
std::string withoutZeroPatch(const std::string& version) {
    auto first = version.find('.');
    if (first == std::string::npos) return version;
    auto second = version.find('.', first + 1);
    if (second == std::string::npos || version.substr(second) != ".0") return version;
    return version.substr(0, second);
}

}  // namespace

std::string SupportRequest::Diagnostics::osVersionFrom(const std::optional<std::string>& osRelease) {
    if (!osRelease) return "Linux";
    auto fields = SystemInfo::parseAssignments(*osRelease);
    auto value = [&](const char* key) {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : trimmedASCII(it->second);
    };
    std::string name = value("NAME");
    // Name and version fall back separately: VERSION_ID 12 without a NAME gives "Linux 12", and a
    // NAME without a version stands alone.
    if (name.empty()) name = "Linux";
    std::string version = withoutZeroPatch(value("VERSION_ID"));
    return version.empty() ? name : name + " " + version;
}

std::string SupportRequest::Diagnostics::localeFrom(const std::array<const char*, 3>& lcAllMessagesLang) {
    for (const char* value : lcAllMessagesLang) {
        // A variable that is set but empty counts as unset, and the next one is asked.
        if (!value || !*value) continue;
        std::string id(value);
        // Drops the character set and the modifier: "de_DE.UTF-8@euro" gives "de_DE", and
        // "C.UTF-8" gives "C".
        id = id.substr(0, id.find_first_of(".@"));
        // Ends the search instead of going on: with LC_ALL=C the result is "en_US_POSIX" even when
        // LANG names a real locale.
        if (id.empty() || id == "C" || id == "POSIX") break;
        return id;
    }
    return "en_US_POSIX";
}

SupportRequest::Diagnostics SupportRequest::Diagnostics::current(std::string model) {
    return Diagnostics{ProductInfo::version(), ProductInfo::build(), osVersionFrom(SystemInfo::osRelease()),
                       std::move(model),
                       localeFrom({std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")})};
}

std::string SupportRequest::Diagnostics::summary() const {
    return "Ombrelune " + appVersion + " (" + build + ") · " + osVersion + " · " + model + " · " + locale;
}

std::string SupportRequest::jsonBody() const {
    // The ordered type keeps members as they are inserted; plain json would sort them by key.
    nlohmann::ordered_json body;
    body["product"] = product;
    body["kind"] = std::string(wireText(kind));
    body["email"] = email;
    if (subject) body["subject"] = *subject;
    body["message"] = message;
    if (diagnostics) {
        nlohmann::ordered_json d;
        d["appVersion"] = diagnostics->appVersion;
        d["build"] = diagnostics->build;
        d["osVersion"] = diagnostics->osVersion;
        d["model"] = diagnostics->model;
        d["locale"] = diagnostics->locale;
        body["diagnostics"] = std::move(d);
    }
    return body.dump();
}

std::string_view SupportRequest::label(Kind kind) {
    switch (kind) {
        case Kind::problem: return "Something isn’t working";
        case Kind::question: return "A question";
        case Kind::idea: return "A feature idea";
    }
    return {};
}

bool SupportRequest::isValidEmail(std::string_view text) {
    auto points = codePoints(text);
    if (!points) return false;
    auto begin = points->begin();
    auto end = points->end();
    while (begin != end && UnicodeText::isWhiteSpace(*begin)) ++begin;
    while (end != begin && UnicodeText::isWhiteSpace(*(end - 1))) --end;

    std::vector<UChar32> local, rest;
    int ats = 0;
    for (auto it = begin; it != end; ++it) {
        if (UnicodeText::isWhiteSpace(*it)) return false;
        // A second "@" is only counted here; the count after the loop refuses the text.
        if (*it == '@') {
            ++ats;
            continue;
        }
        (ats == 0 ? local : rest).push_back(*it);
    }
    // The shortest part after the "@" with a dot inside has three characters, as in "b.c".
    if (ats != 1 || local.empty() || rest.size() < 3) return false;
    for (size_t i = 1; i + 1 < rest.size(); ++i)
        if (rest[i] == '.') return true;
    return false;
}

}  // namespace norvale
