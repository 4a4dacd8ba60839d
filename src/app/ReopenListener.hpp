#pragma once
// The listening side of the single-instance exchange (app/SingleInstance): a local socket on which a
// second launch for the same state folder asks for the main window. Any program of the user can
// connect, so a peer costs little and not for long: a handful at a time (more are closed at once), a
// couple of seconds to send its line, and no more than a line held.
//
// The socket is the application's for its whole run: when no descriptor is left for a new peer (a
// flood of devices took them all), accepting pauses for a moment and tries again, with the socket
// and its file kept, so that a second launch is answered once descriptors are free.
//
// On the main queue it is given, which watches the socket and its peers (Qt's event loop in the
// desktop application); owned by the desktop application for its whole run.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/SingleInstance.hpp"
#include "kit/MainQueue.hpp"

namespace norvale {

// How many peers at once, and how long each may take to send its line.
struct ReopenLimits {
    int peers = 4;
    std::chrono::milliseconds idle{2000};
};

class ReopenListener {
public:
    using Limits = ReopenLimits;

    // `reopen` runs on each request, before the answer goes out.
    ReopenListener(std::shared_ptr<MainQueue> main, std::function<void()> reopen, Limits limits = {});
    ~ReopenListener();
    ReopenListener(const ReopenListener&) = delete;
    ReopenListener& operator=(const ReopenListener&) = delete;

    // Listens at `socket`, replacing what a host that died left there. False, with one warning that
    // says why, when it cannot.
    bool listen(const std::filesystem::path& socket);
    // Stops listening, removes the socket's file and closes every peer.
    void close();

    // Peers connected now.
    int peers() const { return int(peers_.size()); }

private:
    struct Peer {
        int fd = -1;
        SingleInstance::RequestReader reader;
        DescriptorWatchHandle readable;
        ScheduledWorkHandle idle;
    };

    void watchIncoming();
    void accept();
    void serve(int fd);
    void read(Peer& peer);
    void drop(const Peer& peer);

    std::shared_ptr<MainQueue> main_;
    std::function<void()> reopen_;
    Limits limits_;
    int fd_ = -1;
    std::filesystem::path path_;
    DescriptorWatchHandle incoming_;
    // Accepting again after a pause for want of descriptors.
    ScheduledWorkHandle resume_;
    // Logged once per run of failed accepts; a later run is logged again.
    bool exhausted_ = false;
    std::vector<std::unique_ptr<Peer>> peers_;
};

}  // namespace norvale
