#pragma once
// The input side of the wiring: the key map, the sink the configuration chose, the injector on it,
// and the pieces of the keyboard layout they were built from. The platform makes it
// (HostPlatform::makeInput); the services keep it for the run.
#include <memory>

#include "kit/Geometry.hpp"

namespace norvale {

class InputInjector;
class InputSink;
class KeyNameMap;
class KeyboardLayoutSource;
class ScratchKeycodes;

struct AppInput {
    std::shared_ptr<KeyboardLayoutSource> layoutSource;
    // Spare key codes the sink and the layout watcher share; absent where the platform has none.
    std::shared_ptr<ScratchKeycodes> scratch;
    std::shared_ptr<KeyNameMap> keyMap;
    std::shared_ptr<InputSink> sink;
    std::shared_ptr<InputInjector> injector;

    void reloadKeyMap();
    // Whether the sink can post events (a recording sink always can).
    bool isTrusted() const;
    // The pointer in global display points.
    Point pointerLocation() const;
    // Lets go of every held button; on the host queue.
    void releaseAll() const;
};

}  // namespace norvale
