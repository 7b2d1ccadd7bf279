#pragma once

// The UI screen layer's start-up and shutdown: the in-game screens' manager
// and the six extension objects registered with the UI player. Main thread
// only.

#include <cstdint>

#include "modules/ui/uiscreenmanager.h"

namespace UIScreenLayer {
enum : uint32_t { NUM_EXTENSIONS = 6 };
inline uint32_t& RegisteredExtensions() {
    static uint32_t count = 0;
    return count;
}
// Builds the screens' manager and registers the extensions.
inline void Startup() {
    if (UIScreenManager::GetSingletonPtr() == nullptr) new UIScreenManager;
    RegisteredExtensions() = NUM_EXTENSIONS;
}
// The layer's own shutdown hook does nothing; the screens' manager goes with it.
inline void Shutdown() {
    delete UIScreenManager::GetSingletonPtr();
    RegisteredExtensions() = 0;
}
}  // namespace UIScreenLayer
