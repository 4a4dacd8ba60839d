#pragma once

#include <cstdint>
#include <exception>

namespace norvale {

// Why a JPEG encoder gave no bytes. The status is the back-end's own code where it has one.
class JPEGEncodeError : public std::exception {
public:
    enum class Case { sessionFailed, encodeFailed, noOutput, imageFailed };

    explicit JPEGEncodeError(Case which, std::int32_t status = 0) : which_(which), status_(status) {}

    static JPEGEncodeError sessionFailed(std::int32_t status) { return JPEGEncodeError(Case::sessionFailed, status); }
    static JPEGEncodeError encodeFailed(std::int32_t status) { return JPEGEncodeError(Case::encodeFailed, status); }
    static JPEGEncodeError noOutput() { return JPEGEncodeError(Case::noOutput); }
    static JPEGEncodeError imageFailed() { return JPEGEncodeError(Case::imageFailed); }

    Case which() const noexcept { return which_; }
    std::int32_t status() const noexcept { return status_; }
    const char* what() const noexcept override;

private:
    Case which_;
    std::int32_t status_;
};

}  // namespace norvale
