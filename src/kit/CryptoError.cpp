/*
 * OpenSSL's error queue is per thread and keeps entries until they are read, so clearing it here
 * stops leftovers from showing up in the message of a later, unrelated failure.
 */
#include "kit/CryptoError.hpp"

#include <openssl/err.h>

namespace norvale {

void throwCryptoError(const char* operation) {
    std::string message = std::string(operation) + " failed";
    if (unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        message += ": ";
        message += text;
    }
    ERR_clear_error();
    throw CryptoError(message);
}

}  // namespace norvale
