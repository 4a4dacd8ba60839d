#pragma once
// Read-only bytes shared by reference, for payloads too large to copy on their way to the wire (an
// encoded video frame). Every copy keeps the bytes alive; nobody writes into them while any copy
// is held, so the owner that lent them may reuse the memory once the last copy is gone. A value
// type: safe to copy and let go on any thread.
#include <memory>
#include <utility>

#include "kit/Bytes.hpp"

namespace norvale {

class SharedBytes {
public:
    SharedBytes() = default;
    // Takes the bytes over without copying them.
    explicit SharedBytes(Bytes bytes) {
        auto owned = std::make_shared<const Bytes>(std::move(bytes));
        view_ = *owned;
        owner_ = std::move(owned);
    }
    // `view` lies in memory that `owner` keeps alive and unchanged for as long as it is held.
    SharedBytes(std::shared_ptr<const void> owner, ByteView view) : owner_(std::move(owner)), view_(view) {}

    ByteView view() const { return view_; }
    const uint8_t* data() const { return view_.data(); }
    std::size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }

private:
    std::shared_ptr<const void> owner_;
    ByteView view_;
};

}  // namespace norvale
