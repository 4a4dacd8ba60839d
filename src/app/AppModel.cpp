/*
 * Holds the state the views show and tells observers which property was set. Once attach() has
 * run, values arrive from the services through callbacks, while changes made in the views go out
 * to the settings, the server or the platform. A field is always set before its property is
 * published, so an observer that reads it back gets the new value. Before attach() the platform
 * answers the permission questions and the steps that need services are skipped. During
 * syncSettings() the syncing_ flag stops values read from the store from being written back to it.
 */
#include "app/AppModel.hpp"

#include <algorithm>

#include "app/AppServices.hpp"
#include "app/HostPlatform.hpp"
#include "app/UnicodeText.hpp"
#include "kit/Ascii.hpp"
#include "server/SystemInfo.hpp"
#include "services/SystemSettingsLinks.hpp"

namespace norvale {

namespace {

// Lets observe() take a plain function where the list expects an Observer.
class FunctionObserver final : public AppModel::Observer {
public:
    explicit FunctionObserver(std::function<void(AppModel::Property)> f) : f_(std::move(f)) {}
    void published(AppModel::Property property) override { f_(property); }

private:
    std::function<void(AppModel::Property)> f_;
};

}  // namespace

std::string_view propertyName(AppModel::Property property) {
    using P = AppModel::Property;
    switch (property) {
        case P::server: return "server";
        case P::devices: return "devices";
        case P::accessibilityGranted: return "accessibilityGranted";
        case P::screenRecordingGranted: return "screenRecordingGranted";
        case P::screenRecordingAsked: return "screenRecordingAsked";
        case P::approvals: return "approvals";
        case P::hostName: return "hostName";
        case P::hostModel: return "hostModel";
        case P::hostID: return "hostID";
        case P::launchAtLogin: return "launchAtLogin";
        case P::launchAtLoginNeedsApproval: return "launchAtLoginNeedsApproval";
        case P::selection: return "selection";
        case P::allowNewDevices: return "allowNewDevices";
        case P::allowBrowser: return "allowBrowser";
        case P::allowExtend: return "allowExtend";
        case P::allowAudio: return "allowAudio";
        case P::pairingQR: return "pairingQR";
        case P::keepAwake: return "keepAwake";
        case P::glowEnabled: return "glowEnabled";
        case P::maxFPS: return "maxFPS";
        case P::defaultQuality: return "defaultQuality";
        case P::preferredPort: return "preferredPort";
        case P::stayReachable: return "stayReachable";
        case P::reachableHeld: return "reachableHeld";
    }
    // Reached only by a value outside the enumeration, which gets an empty name. The switch has no
    // default, so a compiler can warn when a new property is left out.
    return {};
}

std::shared_ptr<AppModel> AppModel::make(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<HostPlatform> platform,
                                         Now now) {
    // An empty clock is replaced before construction, because the constructor already calls now_()
    // for the first snapshot and calling an empty std::function throws.
    if (!now) now = [] { return std::chrono::system_clock::now(); };
    return std::shared_ptr<AppModel>(new AppModel(std::move(mainQueue), std::move(platform), std::move(now)));
}

// Name and model come from the machine itself until attach() replaces them with the identity of
// the services.
AppModel::AppModel(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<HostPlatform> platform, Now now)
    : mainQueue_(std::move(mainQueue)),
      platform_(std::move(platform)),
      now_(std::move(now)),
      server_(ServerSnapshot::empty(now_())),
      hostName_(SystemInfo::computerName()),
      hostModel_(SystemInfo::hardwareModel()) {}

AppModel::~AppModel() = default;

// Duplicates are not looked for: an observer added twice is told twice, and one removeObserver()
// call takes out both entries.
void AppModel::addObserver(std::weak_ptr<Observer> observer) { observers_.push_back(std::move(observer)); }

// Entries whose observer has gone are swept out in the same pass.
void AppModel::removeObserver(const Observer* observer) {
    std::erase_if(observers_, [observer](const std::weak_ptr<Observer>& o) {
        auto locked = o.lock();
        return !locked || locked.get() == observer;
    });
}

// The list holds only a weak pointer, so the returned pointer is the subscription itself: the
// caller keeps it for as long as it wants to be told, and releasing it ends the calls.
std::shared_ptr<AppModel::Observer> AppModel::observe(std::function<void(Property)> onPublished) {
    auto observer = std::make_shared<FunctionObserver>(std::move(onPublished));
    addObserver(observer);
    return observer;
}

// An observer that is removed during a round but still alive is told once more, and one added
// during the round first hears the next property.
void AppModel::publish(Property property) {
    // An observer may subscribe or leave while it is told, so tell a copy.
    auto observers = observers_;
    bool gone = false;
    for (const auto& weak : observers) {
        if (auto observer = weak.lock())
            observer->published(property);
        else
            gone = true;
    }
    // The sweep works on the live list, not on the copy, so entries added or removed during the
    // round are respected.
    if (gone) std::erase_if(observers_, [](const std::weak_ptr<Observer>& o) { return o.expired(); });
}

// Stays silent when nothing changed, which suits answers that are polled again and again;
// assignMirrored() below publishes every time.
template <typename T> void AppModel::assignIfDifferent(T& field, const T& value, Property property) {
    if (field == value) return;
    field = value;
    publish(property);
}

void AppModel::setSelection(SidebarItem item) {
    selection_ = item;
    publish(Property::selection);
}

void AppModel::setPairingQR(PairingQRKind kind) {
    pairingQR_ = kind;
    publish(Property::pairingQR);
}

// Every assignment publishes, also of the value held already; syncing stops there; attached, the
// setting is written (the store then tells the services, which rebroadcast). True when the caller's
// own follow-up (a callback, the keeper) is due.
template <typename T>
bool AppModel::assignMirrored(T& field, T value, Property property, void (HostSettings::*write)(T)) {
    field = value;
    publish(property);
    // While syncing, the value has just come from the store, so neither a write nor the caller's
    // follow-up is due.
    if (syncing_) return false;
    // Observers have been told by now, so one that reads HostSettings directly while being told
    // still finds the old value there; the model's own field is already new.
    if (services_) (*services_->settings().*write)(value);
    return true;
}

void AppModel::setAllowNewDevices(bool value) {
    assignMirrored(allowNewDevices_, value, Property::allowNewDevices, &HostSettings::setAllowNewDevices);
}

void AppModel::setAllowBrowser(bool value) {
    assignMirrored(allowBrowser_, value, Property::allowBrowser, &HostSettings::setAllowBrowser);
}

void AppModel::setAllowExtend(bool value) {
    assignMirrored(allowExtend_, value, Property::allowExtend, &HostSettings::setAllowExtend);
}

void AppModel::setAllowAudio(bool value) {
    assignMirrored(allowAudio_, value, Property::allowAudio, &HostSettings::setAllowAudio);
}

// The callback also runs before attach(), when there is no store to write to; only a sync holds it
// back.
void AppModel::setKeepAwake(bool value) {
    if (assignMirrored(keepAwake_, value, Property::keepAwake, &HostSettings::setKeepAwake) && onKeepAwakeChanged)
        onKeepAwakeChanged();
}

void AppModel::setGlowEnabled(bool value) {
    if (assignMirrored(glowEnabled_, value, Property::glowEnabled, &HostSettings::setGlowEnabled) && onGlowChanged)
        onGlowChanged();
}

void AppModel::setMaxFPS(int64_t value) { assignMirrored(maxFPS_, value, Property::maxFPS, &HostSettings::setMaxFPS); }

void AppModel::setDefaultQuality(StreamQuality value) {
    assignMirrored(defaultQuality_, value, Property::defaultQuality, &HostSettings::setDefaultQuality);
}

void AppModel::setPreferredPort(int64_t value) {
    assignMirrored(preferredPort_, value, Property::preferredPort, &HostSettings::setPreferredPort);
}

// The setting is written first and the keeper gets its mode afterwards. A mode that comes in
// through syncSettings() is shown but not passed to the keeper from here.
void AppModel::setStayReachable(StayReachable value) {
    if (assignMirrored(stayReachable_, value, Property::stayReachable, &HostSettings::setStayReachable) && services_)
        services_->reachable().setMode(value);
}

// Goes through the ordinary setters, so all ten properties are published even where the value is
// the same.
void AppModel::syncSettings() {
    if (!services_) return;
    const auto& settings = *services_->settings();
    // The flag covers everything that happens until it is cleared, including setters that an
    // observer calls in response: such a value would be published but not saved, so observers
    // should not change settings while being told of them.
    syncing_ = true;
    setAllowNewDevices(settings.allowNewDevices());
    setAllowBrowser(settings.allowBrowser());
    setAllowExtend(settings.allowExtend());
    setAllowAudio(settings.allowAudio());
    setKeepAwake(settings.keepAwake());
    setGlowEnabled(settings.glowEnabled());
    setMaxFPS(settings.maxFPS());
    setDefaultQuality(settings.defaultQuality());
    setPreferredPort(settings.preferredPort());
    setStayReachable(settings.stayReachable());
    syncing_ = false;
}

// Copies the current state first and then installs the callbacks. The services must not be null,
// and the model must already be owned by a shared_ptr, or the weak pointer below is empty. The
// callbacks hold the model weakly because the model owns the services and the services hold the
// callbacks; a strong pointer would keep both alive for good.
void AppModel::attach(std::shared_ptr<AppServices> services) {
    services_ = std::move(services);
    const auto& identity = services_->identity();
    hostName_ = identity.name;
    publish(Property::hostName);
    hostModel_ = identity.model;
    publish(Property::hostModel);
    hostID_ = identity.hostID;
    publish(Property::hostID);
    syncSettings();
    devices_ = services_->trust()->all();
    publish(Property::devices);
    refreshPermissions();

    std::weak_ptr<AppModel> weak = weak_from_this();
    auto mainQueue = mainQueue_;
    // The store reports on the writing thread (as a rule the host queue); the list is copied over.
    services_->trust()->setOnChange([weak, mainQueue](const std::vector<TrustedDevice>& list) {
        // The queue is captured by itself so that the writing thread need not touch the model; the
        // model is locked only once the task runs on the main queue.
        mainQueue->post([weak, list] {
            if (auto self = weak.lock()) {
                self->devices_ = list;
                self->publish(Property::devices);
            }
        });
    });

    setReachableHeld(services_->reachable().isHeld(), services_->reachable().failure());
    // Weak for the same reason: the keeper is reached through the services, so a strong pointer in
    // its callback would keep them alive.
    std::weak_ptr<AppServices> weakServices = services_;
    services_->reachable().onChange = [weak, weakServices] {
        auto self = weak.lock();
        auto services = weakServices.lock();
        if (!self || !services) return;
        const auto& keeper = services->reachable();
        // The failure text has no property of its own. A change in it alone, with the keeper held
        // or not as before, is published as reachableHeld too.
        if (self->reachableHeld_ != keeper.isHeld() || self->reachableFailure_ != keeper.failure())
            self->setReachableHeld(keeper.isHeld(), keeper.failure());
    };

    auto& server = *services_->server();
    // Unlike the trust store's callback, the three server callbacks change the model directly
    // without posting, so they depend on being called on the main queue.
    server.setOnSnapshot([weak](ServerSnapshot snapshot) {
        if (auto self = weak.lock()) self->apply(snapshot);
    });
    server.setOnApprovalRequested([weak](ApprovalRequest request) {
        if (auto self = weak.lock()) self->approvalRequested(std::move(request));
    });
    server.setOnApprovalEnded([weak](int64_t sessionID) {
        if (auto self = weak.lock()) self->approvalEnded(sessionID);
    });

    // The flags follow the services' permission poll rather than a timer of their own.
    services_->onPermissionsPolled = [weak] {
        if (auto self = weak.lock()) self->refreshPermissions();
    };
}

// inUse() is worked out from server_, so it has to be read once before the snapshot is replaced
// and once after. The callback runs only on a change between none and some: going from no
// connected session to one reports true, from one to two reports nothing, and from one back to
// none reports false. Observers hear of the new snapshot before that callback runs.
void AppModel::apply(const ServerSnapshot& snapshot) {
    bool wasInUse = inUse();
    if (!(snapshot == server_)) {
        server_ = snapshot;
        publish(Property::server);
    }
    bool nowInUse = inUse();
    if (wasInUse != nowInUse && onInUseChanged) onInUseChanged(nowInUse);
}

// Attached, the services' answers, which the devices hear too; before that the desktop's own.
bool AppModel::inputTrustedNow() const { return services_ ? services_->inputTrusted() : platform_->accessibilityTrusted(); }

bool AppModel::captureAllowedNow() const {
    return services_ ? services_->captureAllowed() : platform_->screenCaptureAllowed();
}

void AppModel::refreshPermissions() {
    assignIfDifferent(accessibilityGranted_, inputTrustedNow(), Property::accessibilityGranted);
    assignIfDifferent(screenRecordingGranted_, captureAllowedNow(), Property::screenRecordingGranted);
    // One login item status feeds two flags: requiresApproval reads as not launching at login,
    // with the approval flag set.
    assignIfDifferent(launchAtLogin_, platform_->loginItemStatus() == HostPlatform::LoginItemStatus::enabled,
                      Property::launchAtLogin);
    assignIfDifferent(launchAtLoginNeedsApproval_,
                      platform_->loginItemStatus() == HostPlatform::LoginItemStatus::requiresApproval,
                      Property::launchAtLoginNeedsApproval);
}

// The first request under an id wins. If 7 is listed and another request with id 7 comes in, the
// list stays as it is and nothing is published.
void AppModel::approvalRequested(ApprovalRequest request) {
    if (std::any_of(approvals_.begin(), approvals_.end(), [&](const ApprovalRequest& r) { return r.id == request.id; }))
        return;
    approvals_.push_back(std::move(request));
    publish(Property::approvals);
}

void AppModel::approvalEnded(int64_t sessionID) {
    // Nothing listed under that id (decide() took it already): nothing changes, nothing is told.
    if (std::erase_if(approvals_, [sessionID](const ApprovalRequest& r) { return r.id == sessionID; }) == 0) return;
    publish(Property::approvals);
}

// The request leaves the list before the server hears the answer, so an approvalEnded() for the
// same id then finds nothing and does not publish again. The argument must not refer to an element
// of approvals_, because its id is read again after the erase.
void AppModel::decide(const ApprovalRequest& request, bool allow) {
    std::erase_if(approvals_, [&](const ApprovalRequest& r) { return r.id == request.id; });
    publish(Property::approvals);
    if (services_) services_->server()->decide(request.id, allow);
}

// Device ids are compared without regard to ASCII case, so "AB12" finds a session of "ab12". The
// result is a copy and stays valid when apply() replaces the snapshot.
std::optional<SessionSnapshot> AppModel::isConnected(const TrustedDevice& device) const {
    for (const auto& session : server_.authenticated())
        if (ascii::equalsIgnoringCase(session.deviceID, device.id)) return session;
    return std::nullopt;
}

// The device disappears from the list at once, without waiting for the trust store; a later report
// from the store replaces the whole list.
void AppModel::revoke(const TrustedDevice& device) {
    if (services_) services_->server()->revoke(device.id);
    std::erase_if(devices_, [&](const TrustedDevice& d) { return d.id == device.id; });
    publish(Property::devices);
}

// The flag is not set from the argument but read back from the platform, so a change that did not
// take effect is not shown as if it had. If the platform wants approval first, the matching
// settings page opens.
void AppModel::setLaunchAtLogin(bool on) {
    platform_->setLoginItem(on);
    refreshPermissions();
    if (platform_->loginItemStatus() == HostPlatform::LoginItemStatus::requiresApproval)
        platform_->openURL(SystemSettingsLinks::loginItems());
}

void AppModel::requestScreenRecording() {
    screenRecordingAsked_ = true;
    publish(Property::screenRecordingAsked);
    platform_->activateApplication();
    // Nobody can be asked on X11: reading the screen comes with the display. A fresh check at least
    // shows a permission that has come meanwhile; the help page explains the rest.
    assignIfDifferent(screenRecordingGranted_, captureAllowedNow(), Property::screenRecordingGranted);
    // The delayed task holds the platform rather than the model, so the page still opens if the
    // model has gone by then.
    auto platform = platform_;
    mainQueue_->postAfter(screenRecordingLinkDelay,
                          [platform] { platform->openURL(std::string(SystemSettingsLinks::screenRecording)); });
}

void AppModel::askScreenRecordingAgain() {
    // There is no stored refusal to reset here; check again, then ask as at first.
    refreshPermissions();
    requestScreenRecording();
}

// The settings page opens even when the fresh check finds the permission granted.
void AppModel::requestAccessibility() {
    assignIfDifferent(accessibilityGranted_, inputTrustedNow(), Property::accessibilityGranted);
    platform_->openURL(std::string(SystemSettingsLinks::accessibility));
}

void AppModel::openLocalNetworkSettings() { platform_->openURL(std::string(SystemSettingsLinks::localNetwork)); }

void AppModel::revealAppInFinder() { platform_->revealApplication(); }

void AppModel::disconnect(int64_t sessionID) {
    if (services_ && services_->server()) services_->server()->disconnect(sessionID);
}

void AppModel::newPairingCode() {
    if (services_ && services_->server()) services_->server()->rotateQR();
}

void AppModel::openLink(const std::string& url) { platform_->openURL(url); }

std::optional<int64_t> AppModel::configuredPort() const {
    if (!services_) return std::nullopt;
    return services_->config().port;
}

bool AppModel::isolated() const { return services_ && services_->config().isIsolated(); }

// False only when the services have virtual displays that report themselves unavailable; before
// attach(), or with no such object, the answer is true.
bool AppModel::canAddDisplays() const {
    return !services_ || !services_->virtualDisplays() || services_->virtualDisplays()->isAvailable();
}

// The three values are published one after another, so an observer told of the name still reads
// the earlier model and id.
void AppModel::setHostIdentity(std::string name, std::string model, std::string hostID) {
    hostName_ = std::move(name);
    publish(Property::hostName);
    hostModel_ = std::move(model);
    publish(Property::hostModel);
    hostID_ = std::move(hostID);
    publish(Property::hostID);
}

void AppModel::setDevices(std::vector<TrustedDevice> devices) {
    devices_ = std::move(devices);
    publish(Property::devices);
}

// Sets the flags without asking anyone; the next refreshPermissions() replaces the first two with
// the live answers.
void AppModel::setPermissions(bool accessibility, bool screenRecording, bool screenRecordingAsked) {
    accessibilityGranted_ = accessibility;
    publish(Property::accessibilityGranted);
    screenRecordingGranted_ = screenRecording;
    publish(Property::screenRecordingGranted);
    screenRecordingAsked_ = screenRecordingAsked;
    publish(Property::screenRecordingAsked);
}

void AppModel::setReachableHeld(bool held, std::string failure) {
    reachableHeld_ = held;
    reachableFailure_ = std::move(failure);
    publish(Property::reachableHeld);
}

bool AppModel::inUse() const {
    return std::any_of(server_.sessions.begin(), server_.sessions.end(),
                       [](const SessionSnapshot& s) { return s.phase == SessionSnapshot::Phase::connected; });
}

// An error counts here only while the server is not listening; a server that listens in spite of
// one still shows its devices.
std::string AppModel::statusTitle() const {
    if (!server_.listening && server_.error) return "Not available";
    auto signedIn = server_.authenticated();
    if (signedIn.empty()) return "Ready for devices";
    // The name as one isolated line: right-to-left letters in it would otherwise carry the count
    // after it into their own run ("In use by 2 + <name> more").
    const std::string name = UnicodeText::oneLine(signedIn.front().name);
    if (signedIn.size() == 1) return "In use by " + name;
    // The first device is named and the others are counted: with three signed in and "Phone"
    // first, 3 - 1 gives "In use by Phone + 2 more".
    return "In use by " + name + " + " + std::to_string(signedIn.size() - 1) + " more";
}

// Follows the same order as statusTitle(), so the two lines agree. One streaming device among
// several is enough for the streaming text.
std::string AppModel::statusDetail() const {
    if (server_.error && !server_.listening) return *server_.error;
    auto signedIn = server_.authenticated();
    if (signedIn.empty()) return "Open the app on your phone to connect.";
    if (std::any_of(signedIn.begin(), signedIn.end(), [](const SessionSnapshot& s) { return s.streaming; }))
        return "Streaming this computer’s screen";
    return "Connected";
}

// A connected session decides the colour before the listening state is looked at.
ThemeColorToken AppModel::statusColor() const {
    if (inUse()) return ThemeColorToken::signal;
    return server_.listening ? ThemeColorToken::ok : ThemeColorToken::warn;
}

// Listening alone is not enough: until the snapshot carries a pairing link there is nothing a
// browser could open.
bool AppModel::browserReady() const {
    return allowBrowser_ && server_.webListening && !server_.browserPairURL.empty();
}

// The order decides which reason is seen. Switched off hides any web error, and an error is
// reported even if browserReady() would be true. What remains, such as a listener whose pairing
// link is still empty, reads as starting.
std::optional<std::string> AppModel::browserUnavailableReason() const {
    if (!allowBrowser_) return "Browser access is off";
    if (server_.webError) return *server_.webError;
    if (browserReady()) return std::nullopt;
    return "Starting…";
}

}  // namespace norvale
