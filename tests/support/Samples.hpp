#pragma once
// What the server hands the model, as tests want it: a session and an approval request with the
// plain values most tests need, and named fields for the ones a test is about.
#include <cstdint>
#include <string>
#include <utility>

#include "server/ApprovalRequest.hpp"
#include "server/SessionSnapshot.hpp"

namespace norvale::test {

// How a sample session differs from a signed-in, idle one.
struct SessionSample {
    SessionSnapshot::Phase phase = SessionSnapshot::Phase::connected;
    bool streaming = false;
    double fps = 0;
    bool extended = false;
    std::string deviceID;  // empty: "device-<id>"
};

inline SessionSnapshot sampleSession(int64_t id, std::string name, std::string platform = "ios",
                                     SessionSample sample = {}) {
    SessionSnapshot s;
    s.id = id;
    s.deviceID = sample.deviceID.empty() ? "device-" + std::to_string(id) : std::move(sample.deviceID);
    s.name = std::move(name);
    s.platform = std::move(platform);
    s.phase = sample.phase;
    s.streaming = sample.streaming;
    s.fps = sample.fps;
    s.extended = sample.extended;
    return s;
}

// A signed-in session as the server reports it, not streaming.
inline SessionSnapshot signedInSession(int64_t id, std::string name, std::string platform = "ios") {
    return sampleSession(id, std::move(name), std::move(platform));
}

// How a sample approval request differs from Maya’s iPhone asking with code 105 772.
struct RequestSample {
    std::string deviceName = "Maya’s iPhone";
    std::string platform = "ios";
    std::string sas = "105 772";
    ApprovalRequest::Date deadline{};
    bool outdatedApp = false;
};

inline ApprovalRequest sampleRequest(int64_t id, RequestSample sample = {}) {
    ApprovalRequest r;
    r.id = id;
    r.deviceName = std::move(sample.deviceName);
    r.platform = std::move(sample.platform);
    r.sas = std::move(sample.sas);
    r.deadline = sample.deadline;
    r.outdatedApp = sample.outdatedApp;
    return r;
}

}  // namespace norvale::test
