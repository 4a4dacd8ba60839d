// DNS-SD registration through the Avahi daemon. The client runs on Avahi's threaded poll; every
// callback comes on that thread with the poll's lock held, and stop() ends that thread before it
// frees anything.
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>


#include "kit/Log.hpp"
#include "linux/avahi/AvahiServiceAdvertiser.hpp"

namespace norvale {

namespace {

constexpr Logger log("server");

// Holds at most one registration. The group is made the first time the daemon is ready and then
// reused: each new attempt resets it, fills it and commits it.
class AvahiServiceAdvertiser final : public ServiceAdvertiser {
public:
    ~AvahiServiceAdvertiser() override { stop(); }

    void start(AdvertisedService service, RegistrationHandler onChange) override {
        // Ends an earlier registration first; otherwise its thread would still be reading service_
        // and onChange_ while they are replaced.
        stop();
        service_ = std::move(service);
        onChange_ = std::move(onChange);
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return;
        int error = 0;
        // NO_FAIL: without a daemon the client waits for one instead of failing, so a daemon that
        // starts later still gets our registration.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &clientCallback, this, &error);
        // The poll is freed and cleared here so that a non-null `poll_` means that a client exists
        // and the thread was started, which stop() relies on.
        if (!client_) {
            log.notice("DNS-SD unavailable: ", avahi_strerror(error));
            avahi_threaded_poll_free(poll_);
            poll_ = nullptr;
            return;
        }
        avahi_threaded_poll_start(poll_);
    }

    // Does nothing when not started, so repeated calls are harmless. It must not be called from
    // the onChange handler: that runs on the poll thread, which cannot wait for its own end.
    void stop() override {
        if (!poll_) return;
        avahi_threaded_poll_stop(poll_);
        onChange_ = nullptr;
        // The group goes before the client, because freeing a client also frees its groups and
        // would leave `group_` dangling.
        if (group_) avahi_entry_group_free(group_);
        group_ = nullptr;
        if (client_) avahi_client_free(client_);
        client_ = nullptr;
        avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
    }

private:
    static void clientCallback(AvahiClient* client, AvahiClientState state, void* context) {
        static_cast<AvahiServiceAdvertiser*>(context)->clientChanged(client, state);
    }
    static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
        static_cast<AvahiServiceAdvertiser*>(context)->groupChanged(group, state);
    }

    // Passes on changes only. As `registered_` starts out false, the failures and resets before a
    // first success stay silent.
    void report(bool registered) {
        if (registered == registered_) return;
        registered_ = registered;
        if (onChange_) onChange_(registered);
    }

    // Avahi may call back before avahi_client_new has returned, so the handle is taken from the
    // argument and not from `client_`.
    void clientChanged(AvahiClient* client, AvahiClientState state) {
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                addService(client);
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The host name is being settled, so the entries are withdrawn but the group is
                // kept; the next RUNNING state fills it again.
                if (group_) avahi_entry_group_reset(group_);
                report(false);
                break;
            case AVAHI_CLIENT_FAILURE:
                // The daemon went away; the group dies with the client.
                report(false);
                if (group_) avahi_entry_group_free(group_);
                // Cleared so that stop() does not free it a second time.
                group_ = nullptr;
                break;
            case AVAHI_CLIENT_CONNECTING:
                break;
        }
    }

    void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state) {
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                report(true);
                break;
            // Another machine on the network holds the name. This shows up only after the commit,
            // unlike the local clash that addService sees at once.
            case AVAHI_ENTRY_GROUP_COLLISION:
                report(false);
                renameAfterCollision();
                addService(avahi_entry_group_get_client(group));
                break;
            case AVAHI_ENTRY_GROUP_FAILURE:
                report(false);
                break;
            default:
                break;
        }
    }

    void renameAfterCollision() {
        char* alternative = avahi_alternative_service_name(service_.name.c_str());
        if (alternative) {
            log.info("DNS-SD name in use, now ", alternative);
            // The new name replaces the old one for good, so later registrations start from it.
            // Avahi counts upwards: "Desk" becomes "Desk #2", then "Desk #3". The string is
            // Avahi's own allocation and needs avahi_free.
            service_.name = alternative;
            avahi_free(alternative);
        }
    }

    void addService(AvahiClient* client) {
        if (!group_) group_ = avahi_entry_group_new(client, &groupCallback, this);
        if (!group_) return;
        // Drops entries left from an earlier attempt, which would otherwise be added twice when
        // the daemon becomes ready again.
        avahi_entry_group_reset(group_);
        AvahiStringList* txt = nullptr;
        // Each added pair goes to the front of the list, so walking backwards keeps the records in
        // the order of service_.txt.
        for (auto it = service_.txt.rbegin(); it != service_.txt.rend(); ++it)
            txt = avahi_string_list_add_pair(txt, it->first.c_str(), it->second.c_str());
        // Each local name clash renames and tries again; the bound keeps a run of taken names from
        // holding up the poll thread.
        for (int attempt = 0; attempt < 16; ++attempt) {
            int result = avahi_entry_group_add_service_strlst(
                group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), service_.name.c_str(),
                service_.type.c_str(), service_.domain.empty() ? nullptr : service_.domain.c_str(), nullptr,
                service_.port, txt);
            if (result == AVAHI_ERR_COLLISION) {
                renameAfterCollision();
                continue;
            }
            // The commit only starts the registration; success is reported later, when
            // groupChanged sees ESTABLISHED.
            if (result >= 0) avahi_entry_group_commit(group_);
            else log.error("DNS-SD registration failed: ", avahi_strerror(result));
            break;
        }
        // The list is shared by all attempts and so is freed once, after the loop.
        avahi_string_list_free(txt);
    }

    AdvertisedService service_;
    RegistrationHandler onChange_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    bool registered_ = false;
};

}  // namespace

std::unique_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser() { return std::make_unique<AvahiServiceAdvertiser>(); }

}  // namespace norvale
