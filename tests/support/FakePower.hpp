#pragma once
// Power services for tests that build a service set without a bus: every assertion is granted (and
// numbered), and the machine is always on its power adapter with no changes to follow.
#include <cstdint>
#include <functional>
#include <memory>

#include "services/PowerAssertions.hpp"

namespace norvale::test {

class NoPower final : public PowerAssertions {
public:
    std::optional<uint32_t> create(PowerAssertionType, std::string_view, std::string* = nullptr) override {
        return next++;
    }
    void release(uint32_t) override {}
    uint32_t next = 1;
};

class MainsPower final : public PowerSourceWatching {
public:
    bool onPowerAdapter() override { return true; }
    std::unique_ptr<Watch> watch(std::function<void()>) override { return nullptr; }
};

}  // namespace norvale::test
