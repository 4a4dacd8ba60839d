#include "ui/shell/ReopenListener.hpp"

#include <sys/stat.h>

#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/SingleInstance.hpp"
#include "kit/Log.hpp"

namespace norvale {

namespace {

const Logger log("app");

}  // namespace

ReopenListener::ReopenListener(std::function<void()> reopen, Limits limits, QObject* parent)
    : QObject(parent), reopen_(std::move(reopen)), limits_(limits) {
    // Connections beyond what is taken at once wait in the kernel, not here.
    server_.setMaxPendingConnections(limits_.peers);
    QObject::connect(&server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

ReopenListener::~ReopenListener() { close(); }

bool ReopenListener::listen(const std::filesystem::path& socket) {
    const QString name = QString::fromStdString(socket.string());
    // Qt removes a stale socket file but reports a directory in its place only as an error number.
    struct stat info {};
    if (::lstat(socket.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        log.warning("a second launch cannot reach this one: a directory stands where its socket goes (",
                    privateValue(socket.string()), ")");
        return false;
    }
    // Only the holder of the folder's lock gets here, so a socket file left by a host that died is stale.
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name)) {
        log.warning("a second launch cannot reach this one: ", server_.errorString().toStdString());
        return false;
    }
    return true;
}

void ReopenListener::close() {
    server_.close();
    for (auto& peer : peers_)
        if (peer) peer->abort();
}

int ReopenListener::peers() {
    std::erase_if(peers_, [](const QPointer<QLocalSocket>& peer) { return !peer; });
    return int(peers_.size());
}

void ReopenListener::accept() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (peers() >= limits_.peers) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        peers_.emplace_back(peer);
        serve(peer);
    }
}

void ReopenListener::serve(QLocalSocket* peer) {
    // Qt would otherwise read all that is sent into memory before a line is looked at.
    peer->setReadBufferSize(qint64(SingleInstance::maxLine) + 1);
    auto reader = std::make_shared<SingleInstance::RequestReader>();
    auto* idle = new QTimer(peer);
    idle->setSingleShot(true);
    QObject::connect(idle, &QTimer::timeout, peer, [peer] { peer->abort(); });
    idle->start(limits_.idle);
    QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer, reader, idle] {
        using Verdict = SingleInstance::RequestReader::Verdict;
        auto verdict = Verdict::waiting;
        while (verdict == Verdict::waiting && peer->bytesAvailable() > 0) {
            const QByteArray bytes = peer->read(qint64(SingleInstance::maxLine) + 1);
            verdict = reader->take(std::string_view(bytes.constData(), size_t(bytes.size())));
        }
        if (verdict == Verdict::waiting) return;
        idle->stop();
        if (verdict == Verdict::refused) {
            peer->abort();
            return;
        }
        reopen_();
        peer->write(SingleInstance::reply);
        peer->disconnectFromServer();
    });
}

}  // namespace norvale
