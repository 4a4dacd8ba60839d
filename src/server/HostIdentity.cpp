/*
 * Assembles the host's identity: load() takes the id from loadHostID(), with randomUUID() as the
 * generator, and asks the system for the rest. A stored id must pass isValidUUID() before it is
 * used, and a failed write is logged rather than passed to the caller.
 */
#include "server/HostIdentity.hpp"

#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "kit/AtomicFile.hpp"
#include "kit/Log.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "server/SystemInfo.hpp"
#include "trust/StateFile.hpp"

namespace norvale {

namespace {
const Logger logger("server");
}

bool HostIdentity::isValidUUID(std::string_view t) {
    if (t.size() != 36) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        // isxdigit() is undefined for a negative char, so a byte from 0x80 up is cast to unsigned
        // char before the test.
        char c = t[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string HostIdentity::randomUUID() {
    Bytes b = NorvaleCrypto::randomBytes(16);
    // The masks keep the random low bits and set the marker above them: 0xAB becomes 0x4B here,
    // and 0x2B in b[8] becomes 0xAB.
    b[6] = (b[6] & 0x0F) | 0x40;  // version 4
    b[8] = (b[8] & 0x3F) | 0x80;  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string HostIdentity::loadHostID(const std::filesystem::path& stateDirectory,
                                     const std::function<std::string()>& makeID) {
    const std::filesystem::path file = stateDirectory / "host.json";
    const auto loaded = StateFile::load(file, nullptr, StateFile::settingsMaxBytes);
    const nlohmann::json& stored = loaded.object;
    auto it = stored.find("hostId");
    // is_string() has to come before get_ref(), which throws on a value of another type.
    if (it != stored.end() && it->is_string() && isValidUUID(it->get_ref<const std::string&>()))
        return it->get<std::string>();
    std::string id = makeID();
    // The stored id is there but could not be read now: this run goes by another, and keeps the file.
    if (loaded.failed) return id;
    std::string text = nlohmann::json{{"hostId", id}}.dump(2);
    if (!writeFileAtomically(file, text, 0600)) logger.error("could not write ", file.string(), "; the host id is new each run");
    return id;
}

HostIdentity HostIdentity::load(const StateLocation& state) {
    HostIdentity identity;
    identity.hostID = loadHostID(state.directory, randomUUID);
    identity.name = SystemInfo::computerName();
    identity.model = SystemInfo::hardwareModel();
    identity.os = SystemInfo::osDescription();
    return identity;
}

}  // namespace norvale
