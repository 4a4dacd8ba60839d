#pragma once
// The one observable object through which every view reads the host's state and acts: it mirrors the
// server's latest snapshot, the pending approvals, the remembered devices, the persisted settings, the
// permission flags and the login item. Made before any service exists (every property at its initial
// value), then attached once to the service set.
//
// Main queue only: every member is used there, every observer is told there. Every assignment to a
// published property tells the observers, naming the property, also when the value did not change
// (the few "only when it differs" assignments below say so). Handlers the model installs on the
// services hold it weakly. Owned by the application (delegate or headless host), shared with the views.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ThemeColorToken.hpp"
#include "kit/MainQueue.hpp"
#include "kit/WireEnums.hpp"
#include "server/ApprovalRequest.hpp"
#include "server/ServerSnapshot.hpp"
#include "server/SessionSnapshot.hpp"
#include "services/HostSettings.hpp"
#include "services/StayReachable.hpp"
#include "trust/TrustedDevice.hpp"

namespace norvale {

class AppServices;
class HostPlatform;

// Which pairing code the views show.
enum class PairingQRKind { app, browser };

template <> struct WireEnum<PairingQRKind> {
    using P = std::pair<PairingQRKind, std::string_view>;
    static constexpr auto table = std::to_array<P>({{PairingQRKind::app, "app"}, {PairingQRKind::browser, "browser"}});
};

class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    using Date = std::chrono::system_clock::time_point;
    using Now = std::function<Date()>;

    // The pages of the main window, in sidebar order.
    enum class SidebarItem { overview, devices, permissions, streaming, general };

    // Every published property, in declaration order.
    enum class Property {
        server,
        devices,
        accessibilityGranted,
        screenRecordingGranted,
        screenRecordingAsked,
        approvals,
        hostName,
        hostModel,
        hostID,
        launchAtLogin,
        launchAtLoginNeedsApproval,
        selection,
        allowNewDevices,
        allowBrowser,
        allowExtend,
        allowAudio,
        pairingQR,
        keepAwake,
        glowEnabled,
        maxFPS,
        defaultQuality,
        preferredPort,
        stayReachable,
        reachableHeld,
    };

    // Told after each assignment to a published property, on the main queue. An observer may read
    // the model and change it from inside the call.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void published(Property property) = 0;
    };

    // How long requestScreenRecording() waits before it opens the settings page.
    static constexpr auto screenRecordingLinkDelay = std::chrono::seconds(1);

    // Every property at its initial value and no service. `now` dates the initial snapshot's QR expiry.
    static std::shared_ptr<AppModel> make(std::shared_ptr<MainQueue> mainQueue,
                                          std::shared_ptr<HostPlatform> platform, Now now = {});
    ~AppModel();
    AppModel(const AppModel&) = delete;
    // The clock the model was made with; views that count down or date things read it too.
    Date now() const { return now_(); }
    AppModel& operator=(const AppModel&) = delete;

    // Observers are held weakly: one that is gone is skipped and dropped.
    void addObserver(std::weak_ptr<Observer> observer);
    void removeObserver(const Observer* observer);
    // The same as a function; the returned token keeps the subscription alive.
    std::shared_ptr<Observer> observe(std::function<void(Property)> onPublished);

    // Connects the model to the services; once, on the main queue, before the services start.
    void attach(std::shared_ptr<AppServices> services);
    bool isAttached() const { return services_ != nullptr; }
    // The service set the model acts through, for the application that made it (the in-use handler,
    // the settings follower); views act through the actions below and never reach past the model.
    const std::shared_ptr<AppServices>& attachedServices() const { return services_; }

    // Published properties.
    const ServerSnapshot& server() const { return server_; }
    const std::vector<TrustedDevice>& devices() const { return devices_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    bool screenRecordingGranted() const { return screenRecordingGranted_; }
    bool screenRecordingAsked() const { return screenRecordingAsked_; }
    const std::vector<ApprovalRequest>& approvals() const { return approvals_; }
    const std::string& hostName() const { return hostName_; }
    const std::string& hostModel() const { return hostModel_; }
    const std::string& hostID() const { return hostID_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    // Always false on Linux: an autostart entry needs nobody's approval.
    bool launchAtLoginNeedsApproval() const { return launchAtLoginNeedsApproval_; }
    SidebarItem selection() const { return selection_; }
    bool allowNewDevices() const { return allowNewDevices_; }
    bool allowBrowser() const { return allowBrowser_; }
    bool allowExtend() const { return allowExtend_; }
    bool allowAudio() const { return allowAudio_; }
    PairingQRKind pairingQR() const { return pairingQR_; }
    bool keepAwake() const { return keepAwake_; }
    bool glowEnabled() const { return glowEnabled_; }
    int64_t maxFPS() const { return maxFPS_; }
    StreamQuality defaultQuality() const { return defaultQuality_; }
    int64_t preferredPort() const { return preferredPort_; }
    StayReachable stayReachable() const { return stayReachable_; }
    bool reachableHeld() const { return reachableHeld_; }
    // Why the stay-reachable mode wants the computer awake and it could not be kept so (no system
    // bus, logind refused); empty otherwise. Published with reachableHeld.
    const std::string& reachableFailure() const { return reachableFailure_; }

    // What the views set directly.
    void setSelection(SidebarItem item);
    void setPairingQR(PairingQRKind kind);

    // The settings mirror: each publishes; unless syncing, writes the setting when attached (and for
    // stayReachable sets the keeper's mode); keepAwake and glowEnabled then call their callback.
    void setAllowNewDevices(bool value);
    void setAllowBrowser(bool value);
    void setAllowExtend(bool value);
    void setAllowAudio(bool value);
    void setKeepAwake(bool value);
    void setGlowEnabled(bool value);
    void setMaxFPS(int64_t value);
    void setDefaultQuality(StreamQuality value);
    void setPreferredPort(int64_t value);
    void setStayReachable(StayReachable value);

    // Plain fields, filled in by the application; views call the last two and do nothing without them.
    std::function<void()> onGlowChanged;
    std::function<void()> onKeepAwakeChanged;
    std::function<void(bool inUse)> onInUseChanged;
    std::function<void(std::optional<SidebarItem>)> openMainWindow;
    std::function<void()> openSupportWindow;
    bool syncing() const { return syncing_; }

    // Actions.
    void decide(const ApprovalRequest& request, bool allow);
    // The signed-in session of that device, its id compared without letter case.
    std::optional<SessionSnapshot> isConnected(const TrustedDevice& device) const;
    void revoke(const TrustedDevice& device);
    void setLaunchAtLogin(bool on);
    void refreshPermissions();
    void requestScreenRecording();
    void askScreenRecordingAgain();
    void requestAccessibility();
    // Opens the help page on letting devices through the firewall.
    void openLocalNetworkSettings();
    void revealAppInFinder();
    // Ends that device's session; nothing without a running host.
    void disconnect(int64_t sessionID);
    // A fresh pairing secret, and with it new links; nothing without a running host.
    void newPairingCode();
    // Hands a link to the desktop (a store page, a help page).
    void openLink(const std::string& url);
    // The port this run asked to listen on (the launch configuration's); absent before attach.
    std::optional<int64_t> configuredPort() const;
    // Whether this run keeps its state in a folder of its own (--state-dir), where a stored port is
    // never used; false before attach.
    bool isolated() const;
    // Whether this desktop can add displays for devices; true until the services say otherwise.
    bool canAddDisplays() const;

    // A model that is never attached (the snapshot samples) gets here what the services and the
    // permission checks would otherwise bring. Each publishes what it sets.
    void setHostIdentity(std::string name, std::string model, std::string hostID);
    void setDevices(std::vector<TrustedDevice> devices);
    void setPermissions(bool accessibility, bool screenRecording, bool screenRecordingAsked);
    void setReachableHeld(bool held, std::string failure = {});

    // Derived texts, worked out at every read.
    bool inUse() const;
    // "In use by " and the first signed-in name: the name comes as one line, isolated
    // (UnicodeText::oneLine), so a view shows the title as it is.
    std::string statusTitle() const;
    std::string statusDetail() const;
    ThemeColorToken statusColor() const;
    bool browserReady() const;
    std::optional<std::string> browserUnavailableReason() const;

    // The snapshot mirror: publishes only a snapshot that differs, and reports 0 <-> n signed-in
    // sessions through onInUseChanged. The server's snapshot callback lands here.
    void apply(const ServerSnapshot& snapshot);
    // Copies the ten settings in without writing any back or calling anything; nothing when detached.
    void syncSettings();
    // The server's approval callbacks land here: a request whose id is listed already is ignored;
    // an end removes every entry of that session.
    void approvalRequested(ApprovalRequest request);
    void approvalEnded(int64_t sessionID);

private:
    AppModel(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<HostPlatform> platform, Now now);

    void publish(Property property);
    bool inputTrustedNow() const;
    bool captureAllowedNow() const;
    template <typename T> void assignIfDifferent(T& field, const T& value, Property property);
    template <typename T> bool assignMirrored(T& field, T value, Property property, void (HostSettings::*write)(T));

    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<HostPlatform> platform_;
    Now now_;
    std::vector<std::weak_ptr<Observer>> observers_;

    ServerSnapshot server_;
    std::vector<TrustedDevice> devices_;
    bool accessibilityGranted_ = false;
    bool screenRecordingGranted_ = false;
    bool screenRecordingAsked_ = false;
    std::vector<ApprovalRequest> approvals_;
    std::string hostName_;
    std::string hostModel_;
    std::string hostID_;
    bool launchAtLogin_ = false;
    bool launchAtLoginNeedsApproval_ = false;
    SidebarItem selection_ = SidebarItem::overview;
    bool allowNewDevices_ = true;
    bool allowBrowser_ = true;
    bool allowExtend_ = true;
    bool allowAudio_ = true;
    PairingQRKind pairingQR_ = PairingQRKind::app;
    bool keepAwake_ = true;
    bool glowEnabled_ = true;
    int64_t maxFPS_ = 60;
    StreamQuality defaultQuality_ = StreamQuality::automatic;
    int64_t preferredPort_ = 47800;
    StayReachable stayReachable_ = StayReachable::onPower;
    bool reachableHeld_ = false;
    std::string reachableFailure_;

    std::shared_ptr<AppServices> services_;
    bool syncing_ = false;
};

template <> struct WireEnum<AppModel::SidebarItem> {
    using S = AppModel::SidebarItem;
    using P = std::pair<S, std::string_view>;
    static constexpr auto table = std::to_array<P>({{S::overview, "overview"},
                                                    {S::devices, "devices"},
                                                    {S::permissions, "permissions"},
                                                    {S::streaming, "streaming"},
                                                    {S::general, "general"}});
};

// The property's name as the model declares it ("server", "allowNewDevices", ...).
std::string_view propertyName(AppModel::Property property);

}  // namespace norvale
