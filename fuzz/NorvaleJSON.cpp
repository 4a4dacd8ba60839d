// Every typed decoder of the control messages, plus the "t" reader, over arbitrary bytes; whatever
// decodes must encode again without loss of validity.
#include <cstddef>
#include <cstdint>

#include "kit/Messages.hpp"
#include "kit/NorvaleJSON.hpp"

using namespace norvale;

namespace {

template <typename T> void tryRecord(ByteView bytes) {
    if (auto record = NorvaleJSON::tryDecode<T>(bytes)) {
        Bytes again = NorvaleJSON::encode(*record);
        if (!NorvaleJSON::tryDecode<T>(again)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteView bytes(data, size);
    (void)NorvaleJSON::messageType(bytes);
    tryRecord<ClientHello>(bytes);
    tryRecord<ServerHello>(bytes);
    tryRecord<ErrorMessage>(bytes);
    tryRecord<AuthRequest>(bytes);
    tryRecord<AuthOK>(bytes);
    tryRecord<AuthFail>(bytes);
    tryRecord<HostState>(bytes);
    tryRecord<Pong>(bytes);
    tryRecord<CursorPosition>(bytes);
    tryRecord<AppsList>(bytes);
    tryRecord<ClipboardContent>(bytes);
    tryRecord<Notice>(bytes);
    tryRecord<Bye>(bytes);
    tryRecord<StreamRequest>(bytes);
    tryRecord<Ack>(bytes);
    tryRecord<Ping>(bytes);
    return 0;
}
