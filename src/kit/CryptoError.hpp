#pragma once
// A failure inside OpenSSL itself (not a fault of the peer's data), with OpenSSL's error text.
#include <stdexcept>
#include <string>

namespace norvale {

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws CryptoError naming the operation and the first queued OpenSSL error; clears the queue.
[[noreturn]] void throwCryptoError(const char* operation);

}  // namespace norvale
