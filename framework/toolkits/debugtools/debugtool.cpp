// The console commands and the texture find callback.
#include "framework/toolkits/debugtools/debugtool.h"

#include "framework/toolkits/world/texturelookup.h"
#include "vandre/src/qvtexture.h"

namespace {

struct DebugToolState {
    bool cpuGpuRegistered = false;
};

DebugToolState g_state;

// The engine's find callback is given the name that QvTextureRead was given.
QvTexture* FindTextureByName(const char* name) {
    return name != nullptr ? FindTextureByReference(reinterpret_cast<const uint8_t*>(name)) : nullptr;
}

}  // namespace

void RegisterCpuGpuCommand() { g_state.cpuGpuRegistered = true; }
void UnregisterCpuGpuCommand() { g_state.cpuGpuRegistered = false; }
bool IsCpuGpuCommandRegistered() { return g_state.cpuGpuRegistered; }


void InstallTextureFindCallBack() { QvTextureSetFindCallBack(FindTextureByName); }
