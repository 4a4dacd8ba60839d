#pragma once
// Where synthetic input goes: the X server through XTest, or a recording for unattended runs.
#include "input/SynthEvent.hpp"

namespace norvale {

class InputSink {
public:
    virtual ~InputSink() = default;
    // Whether synthetic input can be posted; may be read from any thread.
    virtual bool isTrusted() const = 0;
    // The pointer in global display coordinates.
    virtual Point pointerLocation() = 0;
    virtual void post(const SynthEvent& event) = 0;
};

}  // namespace norvale
