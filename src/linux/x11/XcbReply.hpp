#pragma once
// xcb hands out replies allocated with malloc, for the caller to free.
#include <cstdlib>
#include <memory>

namespace norvale {

template <typename T> struct FreeXcbReply {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeXcbReply<T>>;

}  // namespace norvale
