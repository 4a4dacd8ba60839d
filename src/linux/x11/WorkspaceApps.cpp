/*
 * Lists the desktop's running applications from the windows an X11 window manager publishes, and
 * activates, hides or quits one of them on request. Each listing is a fresh scan: window
 * properties are read from the server and windows are grouped by process id into apps, so no app
 * record outlives the call that made it. A command scans, sends its window messages, flushes, and
 * then waits without blocking, because the window manager and the app answer in their own time.
 * Waiting commands share one list and one timed poll, which rescans and finishes those whose
 * condition holds or whose deadline has passed. Names and icons are cached between scans, since
 * they cost file reads or image encoding.
 */
#include "linux/x11/WorkspaceApps.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <xcb/xcb.h>

#include "kit/Ascii.hpp"
#include "kit/Base64.hpp"
#include "kit/Log.hpp"
#include "linux/x11/EwmhMessage.hpp"
#include "linux/x11/XcbReply.hpp"

namespace norvale {
namespace {

const Logger log("services");
using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// The ICCCM value of an iconified window, used in both directions: scan() compares WM_STATE with
// it and iconify() asks for it.
constexpr uint32_t kIconicState = 3;

// Directories in order of precedence, the user's own first, so a personal entry wins over a system
// one of the same id. Relative paths are dropped: a relative XDG_DATA_HOME falls back to HOME, and
// "/a::b:/c" in XDG_DATA_DIRS yields /a/applications and /c/applications.
std::vector<std::filesystem::path> applicationDirectories() {
    std::vector<std::filesystem::path> dirs;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && dataHome[0] == '/')
        dirs.emplace_back(std::filesystem::path(dataHome) / "applications");
    else if (home && *home)
        dirs.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty() && dir[0] == '/') dirs.emplace_back(std::filesystem::path(dir) / "applications");
    return dirs;
}

// The unlocalised Name of a desktop entry file, when it has one.
std::optional<std::string> desktopName(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    bool inEntry = false;
    for (std::string line; std::getline(in, line);) {
        // Other groups, such as desktop actions, carry Name keys of their own, so a key counts
        // only while the entry's main group is open.
        if (!line.empty() && line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        // "Name[de]=" does not match this prefix, which is what keeps translations out. An empty
        // "Name=" is exactly 5 characters long and is passed over.
        if (inEntry && line.rfind("Name=", 0) == 0 && line.size() > 5) return line.substr(5);
    }
    return std::nullopt;
}

}  // namespace

struct WorkspaceApps::Window {
    uint32_t id = 0;
    bool iconified = false;
    // Whether the window lists WM_DELETE_WINDOW in WM_PROTOCOLS; quit sends its request only to
    // such windows.
    bool acceptsDelete = false;
};

// One process and its listed windows. It is created on finding the first window of a pid, so
// `windows` has at least one element in whatever scan() returns.
struct WorkspaceApps::App {
    int32_t pid = 0;
    std::vector<Window> windows;
    std::optional<std::string> name;  // from the desktop entry, WM_CLASS or the window title
    // The desktop entry's id when one matched, otherwise the window class; unset for a window
    // without a class. It is also the preferred key of the icon cache.
    std::optional<std::string> bundle;
    bool active = false;
    bool hidden = false;
};

// Owns the X connection and does the protocol work. A failed connection leaves `c_` null, and the
// methods that talk to the server do not check for that: callers must test ok() first.
class WorkspaceApps::Connection {
public:
    explicit Connection(const std::string& display) {
        c_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        // xcb_connect returns an object even on failure, so the error has to be queried, and the
        // failed object still has to be disconnected.
        if (xcb_connection_has_error(c_)) {
            xcb_disconnect(c_);
            c_ = nullptr;
            log.error("applications: cannot open the X display ", display.empty() ? "$DISPLAY" : display);
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const std::pair<uint32_t*, const char*> names[] = {
            {&clientList_, "_NET_CLIENT_LIST"}, {&stacking_, "_NET_CLIENT_LIST_STACKING"},
            {&activeWindow_, "_NET_ACTIVE_WINDOW"}, {&pidAtom_, "_NET_WM_PID"},
            {&type_, "_NET_WM_WINDOW_TYPE"}, {&typeNormal_, "_NET_WM_WINDOW_TYPE_NORMAL"},
            {&state_, "_NET_WM_STATE"}, {&stateHidden_, "_NET_WM_STATE_HIDDEN"},
            {&skipTaskbar_, "_NET_WM_STATE_SKIP_TASKBAR"}, {&wmState_, "WM_STATE"}, {&wmClass_, "WM_CLASS"},
            {&netName_, "_NET_WM_NAME"}, {&utf8_, "UTF8_STRING"}, {&protocols_, "WM_PROTOCOLS"},
            {&deleteWindow_, "WM_DELETE_WINDOW"}, {&changeState_, "WM_CHANGE_STATE"}, {&icon_, "_NET_WM_ICON"},
            {&clientMachine_, "WM_CLIENT_MACHINE"}};
        // All requests go out before the first reply is read, so interning the whole table costs
        // about one round trip instead of one per name. An atom that could not be interned stays
        // 0.
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const auto& [slot, name] : names)
            cookies.push_back(xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name));
        for (size_t i = 0; i < cookies.size(); ++i) {
            XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c_, cookies[i], nullptr));
            *names[i].first = reply ? reply->atom : 0;
        }
        // The buffer is zeroed and its last byte withheld from gethostname, so a truncated name
        // still ends in a null. If the call fails, hostname_ stays empty and scan() skips windows
        // that name a machine.
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0) hostname_ = host;
    }
    ~Connection() {
        if (c_) xcb_disconnect(c_);
    }

    bool ok() const { return c_ != nullptr; }

    std::vector<App> scan() {
        drainErrors();
        std::vector<App> apps;
        auto clientsAsked = ask(root_, clientList_, XCB_ATOM_WINDOW);
        auto activeAsked = ask(root_, activeWindow_, XCB_ATOM_WINDOW);
        auto clients = cardinals(take(clientsAsked));
        auto active = cardinals(take(activeAsked));
        // 0 is no window's id, so without an active window no app is marked active.
        uint32_t activeWindow = active.empty() ? 0 : active[0];
        int32_t ownPid = int32_t(getpid());
        // Every window's properties are asked for at once and then read: the list costs one wait for
        // the X server, not several for each window, and it is read again and again while commands wait.
        struct Asked {
            xcb_get_property_cookie_t pid, machine, types, states, icccmState, protocols;
        };
        // asked[i] holds the requests for clients[i]; the two lists must stay in step.
        std::vector<Asked> asked;
        asked.reserve(clients.size());
        for (uint32_t window : clients)
            asked.push_back({ask(window, pidAtom_, XCB_ATOM_CARDINAL), ask(window, clientMachine_, XCB_ATOM_STRING, textWords),
                             ask(window, type_, XCB_ATOM_ATOM), ask(window, state_, XCB_ATOM_ATOM),
                             ask(window, wmState_, wmState_), ask(window, protocols_, XCB_ATOM_ATOM)});
        for (size_t i = 0; i < clients.size(); ++i) {
            const uint32_t window = clients[i];
            // Every reply is taken, wanted or not: none may be left waiting in the connection.
            auto pid = cardinals(take(asked[i].pid));
            auto machine = text(take(asked[i].machine));
            auto types = cardinals(take(asked[i].types));
            auto states = cardinals(take(asked[i].states));
            auto icccmState = cardinals(take(asked[i].icccmState));
            auto protocols = cardinals(take(asked[i].protocols));
            // A window without a process id cannot be tied to an app. Values above the signed
            // 32-bit range turn negative in the cast and are dropped along with 0, and this
            // process leaves itself out.
            if (pid.empty() || int32_t(pid[0]) <= 0 || int32_t(pid[0]) == ownPid) continue;
            // A process id from another machine names some other process here.
            if (machine && !machine->empty() && *machine != hostname_) continue;
            // A window that declares no type counts as normal. One that declares several passes if
            // the normal type is among them.
            if (!types.empty() && std::find(types.begin(), types.end(), typeNormal_) == types.end()) continue;
            if (std::find(states.begin(), states.end(), skipTaskbar_) != states.end()) continue;

            Window w;
            w.id = window;
            // Either sign is enough: the EWMH hidden state or the ICCCM iconic state, since window
            // managers differ in which they set.
            w.iconified = std::find(states.begin(), states.end(), stateHidden_) != states.end() ||
                          (!icccmState.empty() && icccmState[0] == kIconicState);
            w.acceptsDelete = std::find(protocols.begin(), protocols.end(), deleteWindow_) != protocols.end();

            // Windows of one process merge into a single app, named after whichever of them comes
            // first in the client list. name() makes blocking requests of its own, so it runs once
            // per app and not once per window.
            auto it = std::find_if(apps.begin(), apps.end(), [&](const App& a) { return a.pid == int32_t(pid[0]); });
            if (it == apps.end()) {
                App app;
                app.pid = int32_t(pid[0]);
                name(window, app);
                apps.push_back(std::move(app));
                it = std::prev(apps.end());
            }
            it->windows.push_back(w);
            if (window == activeWindow) it->active = true;
        }
        // Decided only after all windows are gathered: one window that is not iconified keeps the
        // app visible.
        for (auto& app : apps)
            app.hidden = std::all_of(app.windows.begin(), app.windows.end(), [](const Window& w) { return w.iconified; });
        return apps;
    }

    // The largest icon of the first of the windows that has one.
    std::optional<ArgbImage> icon(const App& app) {
        for (const auto& window : app.windows) {
            auto data = cardinals(window.id, icon_, XCB_ATOM_CARDINAL);
            std::optional<ArgbImage> best;
            // The property is a run of images, each a width, a height and then width × height
            // pixels. With 16×16 followed by 32×32 the data has 1284 words: `at` goes from 0 to
            // 258 to 1284, where the loop ends.
            for (size_t at = 0; at + 2 <= data.size();) {
                uint64_t w = data[at], h = data[at + 1];
                // The loop condition guarantees two header words, so the subtraction cannot wrap.
                // A bad or truncated image ends the walk, because the start of the next one is
                // then unknown; the best image found so far is still used.
                if (w == 0 || h == 0 || w > 4096 || h > 4096 || w * h > data.size() - at - 2) break;
                if (!best || uint64_t(best->width) * uint64_t(best->height) < w * h)
                    best = ArgbImage{int(w), int(h), {data.begin() + long(at + 2), data.begin() + long(at + 2 + w * h)}};
                at += 2 + w * h;
            }
            if (best) return best;
        }
        return std::nullopt;
    }

    // Bottom to top in the window manager's stacking order.
    std::vector<Window> stacked(const std::vector<Window>& windows) {
        auto order = cardinals(root_, stacking_, XCB_ATOM_WINDOW);
        std::vector<Window> sorted = windows;
        // A window missing from the stacking list ranks past its end and so sorts as topmost. If
        // the property is absent altogether all ranks are equal, and the stable sort keeps the
        // given order.
        auto rank = [&](const Window& w) { return std::find(order.begin(), order.end(), w.id) - order.begin(); };
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Window& a, const Window& b) { return rank(a) < rank(b); });
        return sorted;
    }

    void activate(const Window& window) {
        // Source 2: a request on the user's behalf; window managers also restore an iconified window.
        sendToRoot(window.id, activeWindow_, {2, XCB_CURRENT_TIME, 0, 0, 0});
    }
    void iconify(const Window& window) { sendToRoot(window.id, changeState_, {kIconicState, 0, 0, 0, 0}); }
    // A request, not a kill: the client decides what to do with it and may put up a dialog first.
    // Unlike the other messages it goes to the window itself and not to the root.
    void askToClose(const Window& window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window.id;
        event.type = protocols_;
        event.data.data32[0] = deleteWindow_;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the X server delivers the event to the client that created the
        // window.
        xcb_send_event(c_, 0, window.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    }
    void flush() { xcb_flush(c_); }

private:
    void sendToRoot(uint32_t window, uint32_t type, std::array<uint32_t, 5> data) {
        sendEwmhMessage(c_, root_, window, type, data);
    }

    // Errors of requests without replies (a window gone meanwhile) arrive as events; nothing waits for them.
    void drainErrors() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
    }

    // Texts are read up to 16 KiB, lists of numbers whole.
    static constexpr uint32_t textWords = 4096;
    xcb_get_property_cookie_t ask(uint32_t window, uint32_t atom, uint32_t type, uint32_t maxWords = 1 << 22) {
        return xcb_get_property(c_, 0, window, atom, type, 0, maxWords);
    }
    // Waits for the reply and folds every failure into null: a vanished window, a lost connection
    // or a property that is not set. The readers below turn null into an empty list or no text.
    XcbReply<xcb_get_property_reply_t> take(xcb_get_property_cookie_t cookie) {
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c_, cookie, &error));
        std::free(error);  // a window that went away reads as having nothing
        if (reply && reply->type == XCB_ATOM_NONE) return nullptr;
        return reply;
    }

    // Values of another format give an empty list. The length is in bytes, so 12 bytes make three
    // numbers.
    static std::vector<uint32_t> cardinals(const XcbReply<xcb_get_property_reply_t>& reply) {
        if (!reply || reply->format != 32) return {};
        auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return {data, data + xcb_get_property_value_length(reply.get()) / 4};
    }
    std::vector<uint32_t> cardinals(uint32_t window, uint32_t atom, uint32_t type) {
        return cardinals(take(ask(window, atom, type)));
    }

    static std::optional<std::string> text(const XcbReply<xcb_get_property_reply_t>& reply) {
        if (!reply || reply->format != 8) return std::nullopt;
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           size_t(xcb_get_property_value_length(reply.get())));
    }
    std::optional<std::string> text(uint32_t window, uint32_t atom, uint32_t type) {
        return text(take(ask(window, atom, type, textWords)));
    }

    // WM_CLASS holds two null-terminated strings, instance then class: "editor\0TextEditor\0"
    // splits at index 6 into "editor" and "TextEditor". Without a class the window title becomes
    // the name and the bundle stays unset.
    void name(uint32_t window, App& app) {
        std::string instance, klass;
        if (auto wmClass = text(window, wmClass_, XCB_ATOM_STRING)) {
            instance = wmClass->substr(0, wmClass->find('\0'));
            if (auto end = wmClass->find('\0'); end != std::string::npos) {
                klass = wmClass->substr(end + 1);
                klass = klass.substr(0, klass.find('\0'));
            }
        }
        if (!klass.empty()) {
            if (auto entry = desktopEntry(instance, klass)) {
                app.bundle = entry->first;
                app.name = entry->second;
                return;
            }
            app.bundle = klass;
            app.name = klass;
            return;
        }
        if (auto title = text(window, netName_, utf8_); title && !title->empty()) app.name = *title;
    }

    // The desktop entry named after the window's class (as most desktops match them): its id and Name.
    std::optional<std::pair<std::string, std::string>> desktopEntry(const std::string& instance,
                                                                   const std::string& klass) {
        // The null between the parts keeps pairs apart that would otherwise join to the same text,
        // such as "ab" with "c" and "a" with "bc".
        std::string key = instance + '\0' + klass;
        // Failed lookups are cached too, so a class without an entry does not search the
        // directories on every scan. An entry installed later is therefore not noticed by this
        // connection.
        if (auto it = desktopCache_.find(key); it != desktopCache_.end()) return it->second;
        std::optional<std::pair<std::string, std::string>> found;
        // Candidates from most to least specific: for class "TextEditor" and instance "editor",
        // the ids tried are TextEditor, texteditor and editor. Each is looked for in all
        // directories before the next one.
        for (const auto& id : {klass, ascii::lowered(klass), instance}) {
            // The id comes from another client's window and becomes part of a file path; a slash
            // or a leading dot could lead outside the directory or to a hidden file.
            if (id.empty() || id.find('/') != std::string::npos || id[0] == '.') continue;
            for (const auto& dir : applicationDirectories()) {
                if (auto name = desktopName(dir / (id + ".desktop"))) {
                    found = std::make_pair(id, *name);
                    break;
                }
            }
            if (found) break;
        }
        desktopCache_[key] = found;
        return found;
    }

    xcb_connection_t* c_ = nullptr;
    uint32_t root_ = 0;
    uint32_t clientList_ = 0, stacking_ = 0, activeWindow_ = 0, pidAtom_ = 0, type_ = 0, typeNormal_ = 0, state_ = 0,
             stateHidden_ = 0, skipTaskbar_ = 0, wmState_ = 0, wmClass_ = 0, netName_ = 0, utf8_ = 0, protocols_ = 0,
             deleteWindow_ = 0, changeState_ = 0, icon_ = 0, clientMachine_ = 0;
    std::string hostname_;
    std::map<std::string, std::optional<std::pair<std::string, std::string>>> desktopCache_;
};

// `self_` is a handle for delayed polls. They keep only a weak reference to it, so one that fires
// after this object is destroyed finds nothing and returns.
WorkspaceApps::WorkspaceApps(MainQueue& mainQueue, std::string display)
    : mainQueue_(mainQueue), x_(std::make_unique<Connection>(display)), self_(std::make_shared<WorkspaceApps*>(this)) {}

WorkspaceApps::~WorkspaceApps() = default;

// Without a display the list is empty. The other methods use the connection only for apps taken
// from this list, which keeps them from touching a null connection.
std::vector<WorkspaceApps::App> WorkspaceApps::apps() { return x_->ok() ? x_->scan() : std::vector<App>{}; }

std::vector<AppInfo> WorkspaceApps::runningApps() {
    std::vector<AppInfo> list;
    for (const auto& app : apps()) {
        AppInfo info;
        info.pid = app.pid;
        info.name = app.name.value_or(app.bundle.value_or("App"));
        info.bundle = app.bundle;
        info.active = app.active;
        info.hidden = app.hidden;
        info.icon = icon(app);
        list.push_back(std::move(info));
    }
    return list;
}

// Returns the icon as base64 text. Only successes are cached, so an app that sets its icon late
// gets it on a later call. Apps with the same bundle share one icon; those without a bundle are
// keyed by pid.
std::optional<std::string> WorkspaceApps::icon(const App& app) {
    std::string key = app.bundle ? *app.bundle : "pid:" + std::to_string(app.pid);
    if (auto it = iconCache_.find(key); it != iconCache_.end()) return it->second;
    auto image = x_->icon(app);
    if (!image) return std::nullopt;
    auto png = AppIconEncoder::png64(*image);
    if (!png) return std::nullopt;
    std::string text = base64::encode(*png);
    iconCache_.emplace(key, text);
    return text;
}

// The completion may run before this returns, when the pid is unknown, the app can't be asked to
// quit or the condition already holds. Otherwise it runs from a later poll.
void WorkspaceApps::perform(AppCommand command, int32_t pid, std::function<void(AppCommandResult)> completion) {
    // Only a process id of the current list is acted on: 0, -1 or a stale id reaches nothing.
    auto list = apps();
    auto it = std::find_if(list.begin(), list.end(), [&](const App& a) { return a.pid == pid; });
    if (pid <= 0 || it == list.end()) {
        completion(AppCommandResult::notFound());
        return;
    }
    const App& app = *it;
    // Ignores how the wait ended, so activate and hide report done even when the timeout passes
    // first.
    auto done = [completion](const App*) { completion(AppCommandResult::done()); };
    switch (command) {
        case AppCommand::activate:
            // Raising from the bottom up keeps the windows' relative order and leaves the topmost
            // one activated last.
            for (const auto& window : x_->stacked(app.windows)) x_->activate(window);
            x_->flush();
            wait(app, [](const App* a) { return a && a->active; }, std::chrono::milliseconds(1200), done);
            return;
        case AppCommand::hide:
            for (const auto& window : app.windows) x_->iconify(window);
            x_->flush();
            // An app that has disappeared counts as hidden, so the wait does not run on to its
            // timeout.
            wait(app, [](const App* a) { return !a || a->hidden; }, std::chrono::milliseconds(1200), done);
            return;
        case AppCommand::quit: {
            // Copied because the completion can run long after `list`, and `app` with it, is gone.
            std::string name = app.name.value_or("The app");
            bool asked = false;
            for (const auto& window : app.windows) {
                if (!window.acceptsDelete) continue;
                x_->askToClose(window);
                asked = true;
            }
            x_->flush();
            if (!asked) {
                completion(AppCommandResult::refused(name + " can’t be quit."));
                return;
            }
            // A null app means that no listed window has this pid any more; the process itself is
            // not checked. If windows remain after three seconds, the command is refused.
            wait(app, [](const App* a) { return a == nullptr; }, std::chrono::milliseconds(3000),
                 [completion, name](const App* a) {
                     completion(a == nullptr
                                    ? AppCommandResult::done()
                                    : AppCommandResult::refused(name + " didn’t quit. It may be asking to save changes."));
                 });
            return;
        }
    }
}

void WorkspaceApps::wait(const App& app, Condition condition, Clock::duration timeout, Finish finish) {
    // Tested at once on the list the command was found in; the desktop shows its effect later.
    if (condition(&app)) {
        finish(&app);
        return;
    }
    // Stores the pid and not the app, which belongs to the caller's list; each poll looks the pid
    // up again in a new scan.
    waiting_.push_back(Waiting{app.pid, std::move(condition), Clock::now() + timeout, std::move(finish)});
    schedulePoll();
}

void WorkspaceApps::schedulePoll() {
    // At most one poll is pending however many commands wait, as a single scan serves them all.
    if (pollScheduled_) return;
    pollScheduled_ = true;
    std::weak_ptr<WorkspaceApps*> weak = self_;
    mainQueue_.postAfter(kPollInterval, [weak] {
        if (auto self = weak.lock()) (*self)->poll();
    });
}

void WorkspaceApps::poll() {
    // Cleared first, or the schedulePoll() below would return early and the remaining commands
    // would never be polled again.
    pollScheduled_ = false;
    const auto list = apps();
    const auto now = Clock::now();
    // The app pointers refer into `list`, which therefore has to stay alive and unchanged until
    // the completions have run.
    std::vector<std::pair<Finish, const App*>> finished;
    std::vector<Waiting> still;
    for (auto& waiting : std::exchange(waiting_, {})) {
        auto it = std::find_if(list.begin(), list.end(), [&](const App& a) { return a.pid == waiting.pid; });
        const App* app = it == list.end() ? nullptr : &*it;
        // A command past its deadline finishes like a successful one, with the app's present
        // state, and the finish function tells them apart if it needs to. Deadlines are noticed
        // only at a poll, so a wait can overrun by an interval plus the scan.
        if (waiting.condition(app) || now >= waiting.deadline) finished.emplace_back(std::move(waiting.finish), app);
        else still.push_back(std::move(waiting));
    }
    // Before the completions, which may start further commands that wait.
    waiting_ = std::move(still);
    if (!waiting_.empty()) schedulePoll();
    for (const auto& [finish, app] : finished) finish(app);
}

}  // namespace norvale
