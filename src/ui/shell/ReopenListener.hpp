#pragma once
// The listening side of the single-instance exchange (app/SingleInstance): a local socket on which a
// second launch for the same state folder asks for the main window. Any program of the user can
// connect, so a peer costs little and not for long: a handful at a time (more are closed at once), a
// couple of seconds to send its line, and no more than a line held.
//
// The socket is the application's for its whole run: when no descriptor is left for a new peer (a
// flood of devices took them all), accepting pauses for a moment and tries again, with the socket
// and its file kept, so that a second launch is answered once descriptors are free. (QLocalServer
// closes its socket and removes the file on the first failed accept, for good.)
//
// Main thread; owned by the desktop application for its whole run.
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace norvale {

// How many peers at once, and how long each may take to send its line.
struct ReopenLimits {
    int peers = 4;
    std::chrono::milliseconds idle{2000};
};

class ReopenListener : public QObject {
public:
    using Limits = ReopenLimits;

    // `reopen` runs on each request, before the answer goes out.
    explicit ReopenListener(std::function<void()> reopen, Limits limits = {}, QObject* parent = nullptr);
    ~ReopenListener() override;

    // Listens at `socket`, replacing what a host that died left there. False, with one warning that
    // says why, when it cannot.
    bool listen(const std::filesystem::path& socket);
    // Stops listening and removes the socket's file.
    void close();

    // Peers connected now.
    int peers();

private:
    void accept();
    void serve(QLocalSocket* peer);

    std::function<void()> reopen_;
    Limits limits_;
    int fd_ = -1;
    std::filesystem::path path_;
    std::unique_ptr<QSocketNotifier> incoming_;
    // Accepting again after a pause for want of descriptors.
    QTimer resume_;
    bool exhausted_ = false;  // logged once per run of exhaustion
    std::vector<QPointer<QLocalSocket>> peers_;
};

}  // namespace norvale
