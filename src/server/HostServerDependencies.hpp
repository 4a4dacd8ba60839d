#pragma once
// The collaborators of the host server, filled once by the service wiring and kept unchanged for
// the server's whole life. The server shares them with its sessions, read-only, on the host queue.
#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/AppConfig.hpp"
#include "capture/DisplayDescriptor.hpp"
#include "capture/DisplayManager.hpp"
#include "capture/FrameSource.hpp"
#include "capture/AudioSource.hpp"
#include "capture/PerfLog.hpp"
#include "capture/VirtualDisplayProviding.hpp"
#include "input/InputHandler.hpp"
#include "kit/Geometry.hpp"
#include "kit/Messages.hpp"
#include "kit/MainQueue.hpp"
#include "kit/SerialQueue.hpp"
#include "server/HostIdentity.hpp"
#include "server/PathMonitor.hpp"
#include "server/ServiceAdvertiser.hpp"
#include "services/AppsProviding.hpp"
#include "services/ClipboardProviding.hpp"
#include "services/HostSettings.hpp"
#include "trust/TrustStore.hpp"

namespace norvale {

struct HostServerDependencies {
    AppConfig config;
    HostIdentity identity;
    std::shared_ptr<TrustStore> trust;
    std::shared_ptr<HostSettings> settings;
    std::shared_ptr<DisplayManager> displays;
    // Where the pointer is (global display points; absent when it cannot be read).
    std::function<std::optional<Point>()> pointerLocation;
    std::shared_ptr<ClipboardProviding> clipboard;
    std::shared_ptr<AppsProviding> apps;
    std::function<bool()> captureAllowed;
    std::function<std::shared_ptr<FrameSource>(bool captureAllowed, const DisplayDescriptor&)> makeFrameSource;
    // The local addresses for the pairing links, asked afresh at every use.
    std::function<std::vector<std::string>()> addresses;
    std::function<bool()> screenLocked;
    // What the sessions need for input, sound, extended displays and the stream's timing log;
    // absent input callables drop input, an absent audio factory means no sound.
    InputHandler input;
    std::function<std::shared_ptr<AudioSource>()> makeAudioSource;
    std::shared_ptr<VirtualDisplayProviding> virtualDisplays;
    std::shared_ptr<PerfLog> perfLog;
    // Where the callbacks toward the views run.
    std::shared_ptr<MainQueue> mainQueue;
    // The platform's advertiser and address watcher, chosen by the wiring; absent means none: the
    // listener is not advertised, and the pairing addresses are not read again when they change.
    std::function<std::unique_ptr<ServiceAdvertiser>()> makeAdvertiser;
    std::function<std::unique_ptr<PathMonitor>(asio::io_context&)> makePathMonitor;

    // `addresses` from the machine's interfaces, as the pairing links want them.
    static std::vector<std::string> currentPairingAddresses();

    // What the host can do for a device right now.
    bool canExtend() const;
    bool canAudio() const;
    // Whether device input may be posted: what `input.isTrusted` answers (the wiring folds the
    // configuration's simulated refusal into it, so the views and the devices hear the same).
    bool canInput() const;
    // What a device is told about the host, for the display it views and the display it extends to.
    HostState hostState(std::optional<uint32_t> displayID, std::optional<uint32_t> extendedID) const;
};

}  // namespace norvale
