#pragma once
// The fixed ASCII labels mixed into the transcript hash, the key derivation, the codes and the
// commitment. Both ends must use exactly these bytes; the lengths are part of the protocol.
#include <string_view>

namespace norvale::labels {

inline constexpr std::string_view transcript = "NVL1 hash";
inline constexpr std::string_view sessionKeys = "NVL1 session keys hkdf";
inline constexpr std::string_view sas = "NVL1 sas code";
inline constexpr std::string_view committedSAS = "NVL1 csas code";
inline constexpr std::string_view commitment = "NVL1 sas commit hash";

static_assert(transcript.size() == 9);
static_assert(sessionKeys.size() == 22);
static_assert(sas.size() == 13);
static_assert(committedSAS.size() == 14);
static_assert(commitment.size() == 20);

}  // namespace norvale::labels
