#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "UiTest.hpp"
#include "ui/PairingTexts.hpp"

using namespace norvale;
using namespace std::chrono_literals;

TEST(PairingTexts, AddressItems) {
    struct Case {
        const char* why;
        std::vector<std::string> addresses;
        std::optional<uint16_t> port;
        std::vector<std::string> items;
    };
    for (const auto& c : std::vector<Case>{
             {"none", {}, 47800, {"No network connection"}},
             {"five, three shown",
              {"192.168.1.20", "10.0.0.7", "172.16.4.2", "fd7a::5", "2001:db8::1"},
              47800,
              {"192.168.1.20:47800", "10.0.0.7:47800", "172.16.4.2:47800"}},
             {"IPv6 bracketed", {"fe80::1", "fd7a::5"}, 47800, {"[fe80::1]:47800", "[fd7a::5]:47800"}},
             {"zone left out", {"fe80::1%wlp2s0"}, 47801, {"[fe80::1]:47801"}},
             {"missing port", {"192.168.1.20", "fd7a::5"}, std::nullopt, {"192.168.1.20:47800", "[fd7a::5]:47800"}},
         }) {
        ServerSnapshot server;
        server.addresses = c.addresses;
        server.port = c.port;
        EXPECT_EQ(pairingtexts::addressItems(server), c.items) << c.why;
    }
}

TEST(PairingTexts, CountdownCutsToWholeSeconds) {
    const auto now = std::chrono::system_clock::time_point(1'800'000'000s);
    struct Case { std::chrono::milliseconds ahead; const char* text; };
    for (auto c : {Case{754'000ms, "Refreshes in 12:34"}, Case{75'900ms, "Refreshes in 1:15"},
                   Case{59'999ms, "Refreshes in 0:59"}, Case{600'000ms, "Refreshes in 10:00"},
                   Case{900ms, "Refreshes in 0:00"}, Case{0ms, "Refreshes in 0:00"},
                   Case{-5'000ms, "Refreshes in 0:00"}, Case{-3'600'000ms, "Refreshes in 0:00"},
                   Case{6'000'000ms, "Refreshes in 100:00"}})
        EXPECT_EQ(pairingtexts::expiryText(now + c.ahead, now), c.text) << c.ahead.count();
}
