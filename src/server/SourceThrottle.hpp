#pragma once
// The handshake throttle with a bucket per source (ConnectionRoom::sourceOf: an address, an IPv6
// peer by its /64) in front of the host's shared one. One source alone cannot spend the shared
// bucket (unless the host keeps telling it to try again, below): its own holds a quarter of the
// burst and earns back at a quarter of the rate, so however hard it pushes, a device on another
// address still has most of the shared bucket for its hello.
// A hello must pass its source's bucket and then a lane's; a device that signs in hands the token
// back to both.
//
// A crowd of sources can still empty the shared bucket first-come, so two kinds of source have a
// lane of their own beside it, each a bucket with a bounded rate:
// - a source from which a device signed in before (remembered, a bounded number of them): the crowd
//   cannot take its turn, since a peer cannot answer from an address that is not its own. The hello's
//   device id would be no proof: it is claimed before anything is shown, and anyone may name a
//   paired device;
// - a quiet source, one that asked for no handshake for a while, as a new device does when it comes
//   to pair: sources that keep asking are the crowd, and wait in the shared lane. The while grows
//   with the number of sources remembered (two intervals each), so sources that come back just
//   quiet enough take at most half of this lane's rate; only sources never seen before can take
//   more, and a network has few of those to give.
// What a lane cannot answer at once goes to the shared bucket if that one can, so a lane only ever
// adds turns; the host as a whole answers at most the three buckets' rates.
//
// A hello that ends in "try again" because of the host itself (it could not read or keep its
// trusted devices) gives its source's own token back, so a device retrying through a passing fault
// keeps hearing "try again" at the pace of the lanes rather than meeting a closed door (its own
// bucket alone would refuse it after a few tries). The lane's token is not given back: anyone can
// earn that answer, and the host as a whole keeps the rate of its lanes during an outage as at any
// other time. A source gets its token back only `hostBusyRefundsPerSecond` times a second: a source
// that asks faster pays for the rest as usual.
//
// A value owned by the host server, read and changed on the host queue only.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "server/HandshakeThrottle.hpp"

namespace norvale {

class SourceThrottle {
public:
    using Clock = HandshakeThrottle::Clock;
    using Decision = HandshakeThrottle::Decision;

    enum class Lane { shared, quiet, known };
    // What a hello was told, and which lane's bucket answered it: a refund goes back there.
    struct Answer {
        Decision decision;
        Lane lane = Lane::shared;
        bool operator==(const Answer&) const = default;
    };

    // An address's share of the host's bucket, and the quiet lane's.
    static constexpr double addressShare = 4;
    // Past this many remembered addresses, those whose bucket has filled up again and which have
    // been quiet since are forgotten.
    static constexpr size_t pruneAbove = 256;
    static constexpr size_t forgetAbove = 4096;
    // Sources a device signed in from, the least recently used forgotten first.
    static constexpr size_t rememberedSignIns = 64;
    // A source is quiet once it asked for nothing for this long, or for two intervals per source the
    // throttle remembers, whichever is longer.
    static constexpr double quietSeconds = 30;
    // As many refunds at once, and then a second, for a source told to try again: two devices behind
    // one address (a household's IPv6 /64) that each retry every second are still let through.
    static constexpr double hostBusyRefundsPerSecond = 2;

    SourceThrottle(double burst, double interval, Clock::time_point now);

    Answer hello(const std::string& source, Clock::time_point now);
    // A hello that `lane` answered cost nothing after all (it was given up before its answer).
    void refund(const std::string& source, Lane lane, Clock::time_point now);
    // A device signed in from `source` on a hello that `lane` answered: the token goes back, and the
    // source is remembered for the known lane.
    void signedIn(const std::string& source, Lane lane, Clock::time_point now);
    // The host asked a device from `source` to try again for a reason of its own: the source's own
    // token goes back while its refunds for that last.
    void hostBusy(const std::string& source, Clock::time_point now);

    const HandshakeThrottle& shared() const { return shared_; }
    size_t addressCount() const { return perAddress_.size(); }
    bool isKnown(const std::string& source) const { return signedIn_.contains(source); }

private:
    struct Source {
        HandshakeThrottle bucket;
        Clock::time_point lastAsked;
        HandshakeThrottle hostBusyRefunds;
    };

    void prune(Clock::time_point now);
    double quietWindow() const;
    HandshakeThrottle& bucketOf(Lane lane);

    HandshakeThrottle shared_;
    HandshakeThrottle quiet_;
    HandshakeThrottle known_;
    std::map<std::string, Source> perAddress_;
    Clock::time_point pruned_{};
    // Source → when a device last signed in from it.
    std::map<std::string, Clock::time_point> signedIn_;
};

}  // namespace norvale
