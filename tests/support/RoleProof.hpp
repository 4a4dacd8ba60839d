#pragma once
// A sign-in proof computed here straight from its definition, HMAC-SHA256 over the transcript hash
// and the role's name, so tests check the host against something other than its own code.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string_view>

#include "kit/Bytes.hpp"

namespace norvale::test {

inline Bytes roleProof(ByteView key, ByteView transcriptHash, std::string_view role) {
    Bytes message(transcriptHash.begin(), transcriptHash.end());
    append(message, view(role));
    Bytes out(32);
    unsigned length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), message.data(), message.size(), out.data(), &length);
    return out;
}

// What a device sends to prove it holds `key`.
inline Bytes clientProof(ByteView key, ByteView transcriptHash) { return roleProof(key, transcriptHash, "client"); }

}  // namespace norvale::test
