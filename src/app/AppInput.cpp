/*
 * Passes each call on to the key map, sink or injector, which must be set beforehand because the
 * pointers are used unchecked.
 */
#include "app/AppInput.hpp"

#include "input/InputInjector.hpp"
#include "input/InputSink.hpp"
#include "input/KeyNameMap.hpp"

namespace norvale {

void AppInput::reloadKeyMap() { keyMap->reload(); }

bool AppInput::isTrusted() const { return sink->isTrusted(); }

Point AppInput::pointerLocation() const { return sink->pointerLocation(); }

void AppInput::releaseAll() const { injector->releaseAll(); }

}  // namespace norvale
