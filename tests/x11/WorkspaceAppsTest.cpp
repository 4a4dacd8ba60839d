// The running-applications service under Xvfb with openbox, against helper windows in processes of
// their own (this program started again as a window client).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <fstream>
#include <future>
#include <unistd.h>

#include "kit/Base64.hpp"
#include "kit/MainQueue.hpp"
#include "linux/x11/AppIconEncoder.hpp"
#include "linux/x11/WorkspaceApps.hpp"
#include "support/ManualMainQueue.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// --- the helper window client -------------------------------------------------------------------
// NORVALE_TEST_WINDOW: "polite" closes on WM_DELETE_WINDOW, "stubborn" takes it and stays,
// "stuck" does not take it, "agent" stays out of the task bar.
int runWindowClient(const std::string& mode) {
    // A null name makes Xlib read DISPLAY, which window() puts into the child's environment.
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    Window root = DefaultRootWindow(d);
    Window w = XCreateSimpleWindow(d, root, 10, 10, 200, 100, 0, 0, 0xffffff);
    auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
    if (const char* klass = std::getenv("NORVALE_TEST_CLASS")) {
        // XClassHint wants two writable strings, instance and class. Both carry the same text
        // here, and without the variable the window has no class at all.
        std::string instance = klass;
        XClassHint hint{instance.data(), const_cast<char*>(klass)};
        XSetClassHint(d, w, &hint);
    }
    if (const char* title = std::getenv("NORVALE_TEST_TITLE"))
        XChangeProperty(d, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
    // Xlib takes 32-bit property data as an array of long, even where long has 64 bits, so the pid
    // must not be passed as an int. The tests find the window's application by this pid.
    long pid = getpid();
    XChangeProperty(d, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    Atom deleteWindow = atom("WM_DELETE_WINDOW");
    // Without this protocol on the window, a client cannot politely ask it to close, which is the
    // case "stuck" stands for.
    if (mode != "stuck") XSetWMProtocols(d, w, &deleteWindow, 1);
    if (mode == "agent") {
        // Written straight to the property because the window is not mapped yet; once it is
        // mapped, a state change has to be requested from the window manager.
        long skip = long(atom("_NET_WM_STATE_SKIP_TASKBAR"));
        XChangeProperty(d, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&skip), 1);
    }
    if (std::getenv("NORVALE_TEST_ICON")) {
        // A 2x2 red icon and a larger 8x8 blue one: the larger is the one to show.
        std::vector<long> icon{2, 2};
        // The property is one flat array: width, height and then the ARGB pixels of each image in
        // turn. Here that is 2 + 4 and 2 + 64 values, 72 in all.
        icon.insert(icon.end(), 4, 0xffff0000L);
        icon.push_back(8);
        icon.push_back(8);
        icon.insert(icon.end(), 64, 0xff0000ffL);
        XChangeProperty(d, w, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(icon.data()), int(icon.size()));
    }
    // Mapping comes after all properties are set, so the window manager finds them complete when
    // it takes the window on.
    XMapWindow(d, w);
    XFlush(d);
    while (true) {
        XEvent event;
        XNextEvent(d, &event);
        // Only "polite" leaves the loop, with exit code 0 that the tests check. "stubborn"
        // receives the same message and simply waits for the next event.
        if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == deleteWindow && mode == "polite") {
            XDestroyWindow(d, w);
            XCloseDisplay(d);
            return 0;
        }
    }
}

// Runs during static initialisation, before main, so a process started as a window client never
// gets to running tests. _exit ends it without running static destructors or exit handlers. In the
// ordinary test program the variable is unset and this is just false.
[[maybe_unused]] const bool windowClient = [] {
    if (const char* mode = std::getenv("NORVALE_TEST_WINDOW")) _exit(runWindowClient(mode));
    return false;
}();

// --- the tests ----------------------------------------------------------------------------------

class WorkspaceAppsTest : public ::testing::Test {
protected:
    // Runs work on the main queue and blocks until it is done, handing back its result or
    // rethrowing its exception. The task can be captured by reference because this frame waits for
    // it. Work that itself runs on the main queue must not call this, as it would wait for its own
    // turn.
    template <typename F> auto onMain(F&& work) {
        std::packaged_task<decltype(work())()> task(std::forward<F>(work));
        auto result = task.get_future();
        main_.post([&task] { task(); });
        return result.get();
    }

    void SetUp() override {
        // Set before the service is made, so desktop entries come from a folder the test fills
        // itself.
        setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        std::filesystem::create_directories(data_.file("applications"));
        wm_ = ChildProcess({"openbox"}, {{"DISPLAY", x_.display()}});
        // A window manager that follows the EWMH convention puts this property on the root window,
        // so its appearance shows that openbox is ready. Helper windows started earlier could be
        // mapped with nobody managing them.
        bool managed = waitUntil([&] {
            std::string out;
            x_.run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out);
            return out.find("window id") != std::string::npos;
        }, std::chrono::seconds(20));
        if (!managed) throw std::runtime_error("openbox did not start");
        // The queue has to turn before the first onMain, which would otherwise wait for a task
        // nobody runs.
        main_.runInBackground();
        apps_ = onMain([&] { return std::make_unique<WorkspaceApps>(main_, x_.display()); });
    }
    void TearDown() override {
        // The service is destroyed on the queue it was made on, and before stop(), since a task
        // posted to a stopped queue may never run and onMain would hang.
        onMain([&] { apps_.reset(); return 0; });
        main_.stop();
        unsetenv("XDG_DATA_HOME");
    }

    ChildProcess window(const std::string& mode, const std::string& klass, const std::string& title = "",
                        bool icon = false) {
        // Empty class and title are left out of the environment rather than passed as empty
        // strings, because the client tests for the variables' presence and would otherwise set
        // empty properties.
        std::map<std::string, std::string> env{{"DISPLAY", x_.display()}, {"NORVALE_TEST_WINDOW", mode}};
        if (!klass.empty()) env["NORVALE_TEST_CLASS"] = klass;
        if (!title.empty()) env["NORVALE_TEST_TITLE"] = title;
        if (icon) env["NORVALE_TEST_ICON"] = "1";
        return ChildProcess({"/proc/self/exe"}, env);
    }

    std::vector<AppInfo> list() {
        return onMain([&] { return apps_->runningApps(); });
    }
    // Takes a fresh reading on each call, so it can be polled; an application that has gone gives
    // nullopt.
    std::optional<AppInfo> find(int pid) {
        for (auto& app : list())
            if (app.pid == pid) return app;
        return std::nullopt;
    }
    // Checks all pids against a single reading, so they must be listed at the same time and not
    // merely one after another.
    bool listed(std::initializer_list<int> pids) {
        auto now = list();
        return std::all_of(pids.begin(), pids.end(), [&](int pid) {
            return std::any_of(now.begin(), now.end(), [&](const AppInfo& a) { return a.pid == pid; });
        });
    }

    // Turns the asynchronous command into a blocking call and checks that it completes exactly
    // once. The promise and the counter are shared with the callback, so they still exist if it
    // fires after the 20 s wait has given up. Only the first completion sets the promise, as a
    // second set_value would throw; the counter still records the later ones.
    AppCommandResult perform(AppCommand command, int pid) {
        auto result = std::make_shared<std::promise<AppCommandResult>>();
        auto answer = result->get_future();
        auto calls = std::make_shared<std::atomic<int>>(0);
        main_.post([&, result, calls] {
            apps_->perform(command, pid, [result, calls](AppCommandResult r) {
                if (calls->fetch_add(1) == 0) result->set_value(std::move(r));
            });
        });
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            throw std::runtime_error("perform never completed");
        auto r = answer.get();
        onMain([] { return 0; });  // let any further completion surface
        EXPECT_EQ(calls->load(), 1);
        return r;
    }

    // Members are destroyed from the bottom up: service, queue, window manager, X server, data
    // folder. Keep this order, so that each goes before the things it depends on.
    TempDir data_;
    XServer x_;
    ChildProcess wm_;
    AsioMainQueue main_;
    std::unique_ptr<WorkspaceApps> apps_;
};

// A window of this very process, which the list leaves out.
void showOwnWindow(const std::string& display, Display*& d) {
    // The connection comes back through the reference because ASSERT_NE needs a function returning
    // void. The caller closes it, and the window lasts until then.
    d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XClassHint hint{const_cast<char*>("self"), const_cast<char*>("Self")};
    XSetClassHint(d, w, &hint);
    long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(d, w);
    // The service reads over another connection, so the window must have reached the server before
    // this returns.
    XSync(d, False);
}

TEST_F(WorkspaceAppsTest, ListsTaskBarApplicationsWithNamesAndIcons) {
    // The lower-case file name has to match the class "PoliteApp", and the Name in the second
    // group must not replace the first. The temporary stream closes at the end of the statement,
    // so the file is complete before any window starts.
    std::ofstream(data_.file("applications/politeapp.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Polite Editor\n\n[Desktop Action new]\nName=Other\n";
    Display* own = nullptr;
    showOwnWindow(x_.display(), own);
    auto agent = window("agent", "Agent");
    auto polite = window("polite", "PoliteApp", "", true);
    auto stuck = window("stuck", "Stuck");
    auto titled = window("stubborn", "", "Just a title", true);
    ASSERT_TRUE(waitUntil([&] { return listed({polite.pid(), stuck.pid(), titled.pid()}); }));

    auto apps = list();
    for (const auto& app : apps) {
        EXPECT_NE(app.pid, getpid()) << "the host itself is listed";
        EXPECT_NE(app.pid, agent.pid()) << "a window kept out of the task bar is listed";
    }
    // The three cover the sources of a name in turn: a desktop entry, the bare class when no entry
    // matches, and the window title when there is no class. In the last case there is no bundle
    // either.
    auto p = find(polite.pid()), s = find(stuck.pid()), t = find(titled.pid());
    ASSERT_TRUE(p && s && t);
    EXPECT_EQ(p->name, "Polite Editor");
    EXPECT_EQ(p->bundle, "politeapp");
    EXPECT_EQ(s->name, "Stuck");
    EXPECT_EQ(s->bundle, "Stuck");
    EXPECT_EQ(t->name, "Just a title");
    EXPECT_EQ(t->bundle, std::nullopt);

    ASSERT_TRUE(p->icon);
    auto png = base64::decode(*p->icon);
    ASSERT_TRUE(png);
    // A PNG starts with an 8-byte signature, then 4 bytes of chunk length and 4 of chunk type, so
    // width lies at 16 and height at 20. Reading both needs 24 bytes.
    ASSERT_GE(png->size(), 24u);
    EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
    EXPECT_EQ(be::read32(png->data() + 16), 64u);  // IHDR width
    EXPECT_EQ(be::read32(png->data() + 20), 64u);  // and height

    // Icons are kept under the bundle, or under "pid:" and the process id for an application
    // without one.
    auto cache = onMain([&] { return apps_->iconCache(); });
    EXPECT_EQ(cache.count("politeapp"), 1u);
    EXPECT_EQ(cache.count("pid:" + std::to_string(titled.pid())), 1u);
    EXPECT_EQ(find(polite.pid())->icon, p->icon);
    XCloseDisplay(own);
}

TEST_F(WorkspaceAppsTest, ActivateHideAndQuit) {
    auto polite = window("polite", "Polite");
    auto stubborn = window("stubborn", "Stubborn");
    auto stuck = window("stuck", "Stuck");
    auto agent = window("agent", "Agent");
    ASSERT_TRUE(waitUntil([&] { return listed({polite.pid(), stubborn.pid(), stuck.pid()}); }));

    EXPECT_EQ(perform(AppCommand::activate, polite.pid()), AppCommandResult::done());
    // Polled, because the focus change goes through the window manager and may show up after the
    // command has completed.
    EXPECT_TRUE(waitUntil([&] { return find(polite.pid())->active && !find(stuck.pid())->active; }));

    EXPECT_EQ(perform(AppCommand::hide, polite.pid()), AppCommandResult::done());
    // The window manager applies state changes in its own time.
    EXPECT_TRUE(waitUntil([&] { return find(polite.pid())->hidden; }));
    EXPECT_FALSE(find(stuck.pid())->hidden);

    // Activating a hidden application brings it back.
    EXPECT_EQ(perform(AppCommand::activate, polite.pid()), AppCommandResult::done());
    EXPECT_TRUE(waitUntil([&] {
        auto back = find(polite.pid());
        return back && !back->hidden && back->active;
    }));

    // The two refusals differ: "stuck" never offered to be closed, while "stubborn" was asked and
    // stayed.
    EXPECT_EQ(perform(AppCommand::quit, stuck.pid()), AppCommandResult::refused("Stuck can’t be quit."));
    EXPECT_EQ(perform(AppCommand::quit, stubborn.pid()),
              AppCommandResult::refused("Stubborn didn’t quit. It may be asking to save changes."));
    // A refused quit leaves the process alone; it is not killed.
    EXPECT_TRUE(stubborn.running());
    EXPECT_EQ(perform(AppCommand::quit, polite.pid()), AppCommandResult::done());
    // Exit code 0 comes from the client's own return after WM_DELETE_WINDOW, so the application
    // closed itself.
    EXPECT_EQ(polite.waitExit(std::chrono::seconds(10)), 0);
    EXPECT_FALSE(find(polite.pid()));

    // Nothing outside the current list is acted on, whatever the device sends.
    for (int pid : {polite.pid(), 0, -1, int(getpid()), agent.pid()})
        for (auto command : {AppCommand::activate, AppCommand::hide, AppCommand::quit})
            EXPECT_EQ(perform(command, pid), AppCommandResult::notFound()) << pid << " " << appCommandName(command);
    // The agent's pid belongs to a real window, yet being outside the list was enough to keep quit
    // from reaching it.
    EXPECT_TRUE(agent.running());
    EXPECT_TRUE(stuck.running());
}

// Commands that wait for the desktop share one reading of the list a tick, whoever sent them: on a
// main queue turned by hand, eighteen waiting commands keep one timer between them, and each ends
// with its own result.
TEST_F(WorkspaceAppsTest, WaitingCommandsShareOneReadingATick) {
    auto stubborn = window("stubborn", "Stubborn");
    auto polite = window("polite", "Polite");
    ASSERT_TRUE(waitUntil([&] { return listed({stubborn.pid(), polite.pid()}); }));
    // A second service on a hand-turned queue takes the commands. The fixture's own service keeps
    // running on its background queue and serves only listed().
    ManualMainQueue manual;
    WorkspaceApps apps(manual, x_.display());
    struct Command {
        AppCommand command;
        int pid;
        AppCommandResult expected;
    };
    std::vector<Command> commands(16, {AppCommand::quit, stubborn.pid(),
                                       AppCommandResult::refused("Stubborn didn’t quit. It may be asking to save changes.")});
    commands.push_back({AppCommand::hide, stubborn.pid(), AppCommandResult::done()});
    commands.push_back({AppCommand::quit, polite.pid(), AppCommandResult::done()});
    // Each command gets a list of results, so a completion that came twice would show as a second
    // entry.
    std::vector<std::vector<AppCommandResult>> results(commands.size());
    for (size_t i = 0; i < commands.size(); ++i)
        apps.perform(commands[i].command, commands[i].pid, [&results, i](AppCommandResult r) { results[i].push_back(r); });
    // Eighteen commands are waiting by now: sixteen quits that will be refused, one hide and one
    // quit that succeeds.
    EXPECT_EQ(manual.pendingTimers(), 1u);
    const auto allDone = [&] {
        return std::all_of(results.begin(), results.end(), [](const auto& r) { return !r.empty(); });
    };
    // The quits wait 3 s on the clock; the queue's own turns the ticks.
    ASSERT_TRUE(waitUntil([&] {
        manual.advance(std::chrono::milliseconds(50));
        EXPECT_LE(manual.pendingTimers(), 1u);
        return allDone();
    }, std::chrono::seconds(20)));
    // With no command left waiting, the shared timer must be gone as well.
    EXPECT_EQ(manual.pendingTimers(), 0u);
    for (size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(results[i], std::vector<AppCommandResult>{commands[i].expected}) << i;
    EXPECT_EQ(polite.waitExit(std::chrono::seconds(10)), 0);
    EXPECT_TRUE(stubborn.running());
}

TEST(AppIconEncoder, ScalesOverPremultipliedColour) {
    // Shrinking averages coverage; a transparent pixel adds no colour of its own.
    ArgbImage mixed{2, 1, {0x00ff0000, 0xff0000ff}};
    // Alpha averages (0 + 255) / 2, rounded to 0x80. The red of the transparent pixel has weight
    // 0, so the colour stays pure blue; averaging plain channels would have mixed red in.
    EXPECT_EQ(AppIconEncoder::scaled(mixed, 1, 1).pixels, std::vector<uint32_t>{0x800000ff});
    ArgbImage square{2, 2, {0xff000000, 0xffffffff, 0xffffffff, 0xff000000}};
    // Two black and two white opaque pixels average 127.5 a channel, rounded up to 0x80.
    EXPECT_EQ(AppIconEncoder::scaled(square, 1, 1).pixels, std::vector<uint32_t>{0xff808080});
    // Growing a single pixel keeps it.
    ArgbImage dot{1, 1, {0xff123456}};
    EXPECT_EQ(AppIconEncoder::scaled(dot, 3, 3).pixels, std::vector<uint32_t>(9, 0xff123456));

    // An empty image, and one whose pixel count does not fit its size (3 given, 4 x 4 = 16
    // needed), give no PNG.
    EXPECT_EQ(AppIconEncoder::png64(ArgbImage{}), std::nullopt);
    EXPECT_EQ(AppIconEncoder::png64(ArgbImage{4, 4, {1, 2, 3}}), std::nullopt);
    auto png = AppIconEncoder::png64(ArgbImage{300, 200, std::vector<uint32_t>(60000, 0xff00ff00)});
    ASSERT_TRUE(png);
    EXPECT_EQ(be::read32(png->data() + 16), 64u);
}

}  // namespace
