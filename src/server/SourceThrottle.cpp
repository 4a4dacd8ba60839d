#include "server/SourceThrottle.hpp"

#include <algorithm>

namespace norvale {

SourceThrottle::SourceThrottle(double burst, double interval, Clock::time_point now)
    : shared_(burst, interval, now),
      quiet_(std::max(1.0, shared_.burst() / addressShare), shared_.interval(), now),
      known_(shared_.burst(), shared_.interval(), now) {}

double SourceThrottle::quietWindow() const {
    return std::max(quietSeconds, 2 * shared_.interval() * double(perAddress_.size()));
}

HandshakeThrottle& SourceThrottle::bucketOf(Lane lane) {
    switch (lane) {
        case Lane::quiet:
            return quiet_;
        case Lane::known:
            return known_;
        case Lane::shared:
            break;
    }
    return shared_;
}

SourceThrottle::Answer SourceThrottle::hello(const std::string& source, Clock::time_point now) {
    // At most once a second: a crowd of sources must not make every hello walk the whole table.
    if (perAddress_.size() > pruneAbove && now - pruned_ >= std::chrono::seconds(1)) prune(now);
    auto it = perAddress_.find(source);
    bool quiet = it == perAddress_.end();
    if (quiet) {
        double burst = std::max(1.0, shared_.burst() / addressShare);
        it = perAddress_
                 .emplace(source, Source{HandshakeThrottle(burst, shared_.interval() * addressShare, now), now,
                                         HandshakeThrottle(hostBusyRefundsPerSecond, 1 / hostBusyRefundsPerSecond, now)})
                 .first;
    } else {
        quiet = std::chrono::duration<double>(now - it->second.lastAsked).count() >= quietWindow();
        // Every hello counts as asking, answered or not: a source that keeps trying is never quiet.
        it->second.lastAsked = now;
    }
    auto& own = it->second.bucket;
    auto ownAnswer = own.hello(now);
    if (ownAnswer.isRefused()) return {ownAnswer, Lane::shared};

    Lane lane = isKnown(source) ? Lane::known : quiet ? Lane::quiet : Lane::shared;
    auto decision = bucketOf(lane).hello(now);
    // A lane only ever adds turns: what it cannot answer at once, the shared bucket answers when it can.
    if (lane != Lane::shared && (decision.isRefused() || (decision.after() > 0 && shared_.hasToken(now)))) {
        if (!decision.isRefused()) bucketOf(lane).refund(now);
        lane = Lane::shared;
        decision = shared_.hello(now);
    }
    if (decision.isRefused()) {
        // Nothing is taken from a hello that is not answered.
        own.refund(now);
        return {decision, lane};
    }
    return {Decision::proceed(std::max(ownAnswer.after(), decision.after())), lane};
}

void SourceThrottle::refund(const std::string& source, Lane lane, Clock::time_point now) {
    bucketOf(lane).refund(now);
    if (auto it = perAddress_.find(source); it != perAddress_.end()) it->second.bucket.refund(now);
}

void SourceThrottle::signedIn(const std::string& source, Lane lane, Clock::time_point now) {
    refund(source, lane, now);
    if (!signedIn_.contains(source) && signedIn_.size() >= rememberedSignIns) {
        auto oldest = std::min_element(signedIn_.begin(), signedIn_.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
        signedIn_.erase(oldest);
    }
    signedIn_[source] = now;
}

void SourceThrottle::hostBusy(const std::string& source, Clock::time_point now) {
    auto it = perAddress_.find(source);
    if (it == perAddress_.end()) return;
    auto& refunds = it->second.hostBusyRefunds;
    if (!refunds.hasToken(now)) return;
    refunds.hello(now);
    it->second.bucket.refund(now);
}

void SourceThrottle::prune(Clock::time_point now) {
    pruned_ = now;
    // A full bucket remembers nothing that a fresh one would not, once its source has been quiet long
    // enough to count as quiet again.
    const double window = quietWindow();
    std::erase_if(perAddress_, [now, window](const auto& entry) {
        return entry.second.bucket.isFull(now) &&
               std::chrono::duration<double>(now - entry.second.lastAsked).count() >= window;
    });
    // Past the hard bound the table starts over: every address then has a fresh bucket, and the
    // shared one still holds the host as a whole.
    if (perAddress_.size() > forgetAbove) perAddress_.clear();
}

}  // namespace norvale
