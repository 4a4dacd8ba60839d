#pragma once
// One power assertion of a fixed type and name, held or not: the keep-awake and the stay-reachable
// keepers each own one. Setting the state already reached does nothing, so there is never a
// second assertion; the destructor releases a held one. Used on the main queue by its owner.
#include <cstdint>
#include <string>

#include "services/PowerAssertions.hpp"

namespace norvale {

class HeldAssertion {
public:
    HeldAssertion(PowerAssertions& assertions, PowerAssertionType type, std::string name)
        : assertions_(assertions), type_(type), name_(std::move(name)) {}
    ~HeldAssertion() { set(false); }
    HeldAssertion(const HeldAssertion&) = delete;
    HeldAssertion& operator=(const HeldAssertion&) = delete;

    void set(bool held);
    bool isHeld() const { return isHeld_; }
    // Why the last attempt to hold it failed; empty while held or not wanted.
    const std::string& failure() const { return failure_; }
    uint32_t id() const { return id_; }

private:
    PowerAssertions& assertions_;
    PowerAssertionType type_;
    std::string name_;
    uint32_t id_ = 0;
    bool isHeld_ = false;
    std::string failure_;
};

}  // namespace norvale
