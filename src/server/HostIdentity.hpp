#pragma once
// Who this host is on the wire: a stable id kept in "host.json" in the state directory, and the
// computer's name, model and system, read afresh at every start.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "trust/StateLocation.hpp"

namespace norvale {

struct HostIdentity {
    std::string hostID;  // an upper-case UUID when this host made it
    std::string name;
    std::string model;
    std::string os;

    bool operator==(const HostIdentity&) const = default;

    // Keeps the id stored in "host.json" in the state directory when it is a valid UUID (exactly as
    // stored); otherwise makes a new one and writes it there. Never fails: an unwritable directory
    // just means a new id on every run.
    static HostIdentity load(const StateLocation& state);

    // The stored id, or a new one written back; `makeID` draws the new one.
    static std::string loadHostID(const std::filesystem::path& stateDirectory,
                                  const std::function<std::string()>& makeID);
    static std::string randomUUID();
    // 8-4-4-4-12 hexadecimal digits, either case.
    static bool isValidUUID(std::string_view text);
};

}  // namespace norvale
