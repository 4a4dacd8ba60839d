/*
 * Hands event ids to libcanberra and returns once the sound has been started or refused, without
 * waiting for it to end. One context, made by the first play that manages to, serves the later
 * plays.
 */
#include "linux/canberra/CanberraSoundPlayer.hpp"

#include <canberra.h>

#include "kit/Log.hpp"

namespace norvale {

namespace {
const Logger log("app");
}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (context_) ca_context_destroy(context_);
}

void CanberraSoundPlayer::play(const std::string& eventId) {
    if (!context_) {
        lastResult_ = ca_context_create(&context_);
        if (lastResult_ != CA_SUCCESS) {
            // The next play tests this null, so a failed creation is tried again then and the
            // destructor has nothing to free.
            context_ = nullptr;
            log.debug("alert sound unavailable: ", ca_strerror(lastResult_));
            return;
        }
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Ombrelune", CA_PROP_APPLICATION_ID,
                                "app.norvale.mac", nullptr);
    }
    lastResult_ = ca_context_play(context_, 0, CA_PROP_EVENT_ID, eventId.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL,
                                  "volatile", nullptr);
    if (lastResult_ != CA_SUCCESS) log.debug("alert sound ", eventId, " not played: ", ca_strerror(lastResult_));
}

}  // namespace norvale
