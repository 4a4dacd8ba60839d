/*
 * Lets a pipeline stream into a NorvaleConnection by forwarding every VideoSink call unchanged;
 * the connection is shared, so it lives at least as long as this sink.
 */
#include "capture/VideoSink.hpp"

#include "kit/NorvaleConnection.hpp"

namespace norvale {

ConnectionVideoSink::ConnectionVideoSink(std::shared_ptr<NorvaleConnection> connection)
    : connection_(std::move(connection)) {}

void ConnectionVideoSink::sendVideo(const VideoHeader& header, SharedBytes image, Completion completion) {
    connection_->sendVideo(header, std::move(image), std::move(completion));
}

std::size_t ConnectionVideoSink::queuedBytes() const { return connection_->queuedBytes(); }

bool ConnectionVideoSink::isClosed() const { return connection_->isClosed(); }

}  // namespace norvale
