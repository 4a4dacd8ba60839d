/*
 * Maps the error's case to a string literal, so what() allocates nothing and cannot throw. The
 * status is not in the text; callers read it through status().
 */
#include "capture/JPEGEncodeError.hpp"

namespace norvale {

const char* JPEGEncodeError::what() const noexcept {
    switch (which_) {
        case Case::sessionFailed: return "JPEGEncodeError.sessionFailed";
        case Case::encodeFailed: return "JPEGEncodeError.encodeFailed";
        case Case::noOutput: return "JPEGEncodeError.noOutput";
        case Case::imageFailed: return "JPEGEncodeError.imageFailed";
    }
    return "JPEGEncodeError";
}

}  // namespace norvale
