#pragma once

// The visual effects' start-up and shutdown and their debug menu. So far
// only the state the services switch. Main thread only.

#include <cstdint>

#include "pyra/xbox/vfxdebug.h"

namespace VFX {
struct ServicesState {
    bool started = false;
    bool debugMenu = false;
};
inline ServicesState& GetServicesState() {
    static ServicesState state;
    return state;
}
}  // namespace VFX

inline void VFXStartup() { VFX::GetServicesState().started = true; }
inline void VFXShutdown() { VFX::GetServicesState().started = false; }
// The effects' page of the debug menu, made and deleted with the game services.
inline void VFXAddDebugMenu() {
    VFX::GetServicesState().debugMenu = true;
    VFXDebug_BuildMenu();
}
inline void VFXRemoveDebugMenu() {
    VFXDebug_DestroyMenu();
    VFX::GetServicesState().debugMenu = false;
}
