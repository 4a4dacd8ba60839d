/*
 * Blocks SIGTERM and SIGINT and reads them through a signalfd, both from one shared set, because a
 * signalfd can only take signals that are not delivered the usual way first.
 */
#include "app/StopSignals.hpp"

#include <pthread.h>
#include <sys/signalfd.h>

#include <csignal>

namespace norvale::StopSignals {

namespace {
sigset_t stopSet() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}
}  // namespace

void blockInEveryThread() {
    const sigset_t signals = stopSet();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int openDescriptor() {
    const sigset_t signals = stopSet();
    return ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace norvale::StopSignals
