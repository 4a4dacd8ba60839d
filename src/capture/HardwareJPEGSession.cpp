/*
 * Keeps one process-wide session factory behind a mutex. Readers receive a copy, so a later
 * installation does not change a factory already fetched.
 */
#include "capture/HardwareJPEGSession.hpp"

#include <mutex>

namespace norvale {
namespace {

std::mutex factoryLock;
// Built on first use, so calls made during static initialisation find it constructed.
HardwareJPEGSessionFactory& installedFactory() {
    static HardwareJPEGSessionFactory factory;
    return factory;
}

}  // namespace

void setDefaultHardwareJPEGSessionFactory(HardwareJPEGSessionFactory factory) {
    std::lock_guard lock(factoryLock);
    installedFactory() = std::move(factory);
}

HardwareJPEGSessionFactory defaultHardwareJPEGSessionFactory() {
    std::lock_guard lock(factoryLock);
    return installedFactory();
}

}  // namespace norvale
