#pragma once
// The desktop as tests want it: the permissions, the login item and links answer what the test sets
// and do nothing else; the wiring finds the displays the test lists, no power services, a fake
// virtual-display backend, no keyboard layout to follow, no GPU, no DNS-SD or address watch, and a
// user-activity notice that only counts. Everything else (clipboard, running applications, capture sources, the input sink the
// configuration picks) is the Linux desktop's own.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/LinuxHostPlatform.hpp"
#include "capture/FakeVirtualDisplayBackend.hpp"
#include "support/FakePower.hpp"

namespace norvale::test {

class CountedActivity final : public UserActivity {
public:
    void declare(std::string_view) override { ++declared; }
    int declared = 0;
};

class TestPlatform : public LinuxHostPlatform {
public:
    explicit TestPlatform(bool input = true, bool screen = true) : input(input), screen(screen) {}

    bool accessibilityTrusted() override { return input; }
    bool screenCaptureAllowed() override { return screen; }
    LoginItemStatus loginItemStatus() override { return login; }
    void setLoginItem(bool on) override { login = on ? LoginItemStatus::enabled : LoginItemStatus::notRegistered; }
    void openURL(const std::string& url) override { opened.push_back(url); }
    void revealApplication() override { ++revealed; }
    void activateApplication() override { ++activated; }

    std::vector<DisplayDescriptor> queryDisplays() override { return displays; }
    std::unique_ptr<DisplayChangeWatcher> makeDisplayWatcher() override { return nullptr; }
    std::shared_ptr<PowerAssertions> makePowerAssertions() override { return std::make_shared<NoPower>(); }
    std::shared_ptr<PowerSourceWatching> makePowerSource(MainQueue&) override { return std::make_shared<MainsPower>(); }
    std::shared_ptr<VirtualDisplayBackend> makeVirtualDisplayBackend() override {
        return std::make_shared<FakeVirtualDisplayBackend>();
    }
    HardwareJPEGSessionFactory hardwareJPEGSessions() override { return jpegSessions; }
    std::shared_ptr<void> watchKeyboardLayout(const AppInput&, std::function<void()>) override { return nullptr; }
    std::unique_ptr<ServiceAdvertiser> makeAdvertiser() override { return advertiser ? advertiser() : nullptr; }
    std::unique_ptr<PathMonitor> makePathMonitor(asio::io_context& io) override {
        return pathMonitor ? pathMonitor(io) : nullptr;
    }
    std::shared_ptr<UserActivity> makeUserActivity() override { return activity; }

    // The screen may be asked about from the main queue's thread while the test changes it.
    std::atomic<bool> input;
    std::atomic<bool> screen;
    LoginItemStatus login = LoginItemStatus::notRegistered;
    std::vector<std::string> opened;
    int revealed = 0;
    int activated = 0;
    std::vector<DisplayDescriptor> displays;
    HardwareJPEGSessionFactory jpegSessions;
    // None unless the test brings its own.
    std::function<std::unique_ptr<ServiceAdvertiser>()> advertiser;
    std::function<std::unique_ptr<PathMonitor>(asio::io_context&)> pathMonitor;
    std::shared_ptr<CountedActivity> activity = std::make_shared<CountedActivity>();
};

}  // namespace norvale::test
