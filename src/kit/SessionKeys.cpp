/*
 * Formats the session's code for display through NorvaleCrypto.
 */
#include "kit/SessionKeys.hpp"

#include "kit/NorvaleCrypto.hpp"

namespace norvale {

std::string SessionKeys::formattedSAS() const { return NorvaleCrypto::formatSAS(sas); }

}  // namespace norvale
