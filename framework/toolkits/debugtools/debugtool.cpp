// The console commands, the screenshot module and the texture find callback.
#include "framework/toolkits/debugtools/debugtool.h"

#include "vandre/src/qvtexture.h"

namespace {

struct DebugToolState {
    bool cpuGpuRegistered = false;
    bool snapshotOpen = false;
    QvTextureCallBackFind savedTextureFind = nullptr;
};

DebugToolState g_state;

// Textures named by reference resolve through the callback that was
// installed before this one.
QvTexture* FindTextureByReference(const char* name) {
    return g_state.savedTextureFind != nullptr ? g_state.savedTextureFind(name) : nullptr;
}

}  // namespace

void RegisterCpuGpuCommand() { g_state.cpuGpuRegistered = true; }
void UnregisterCpuGpuCommand() { g_state.cpuGpuRegistered = false; }
bool IsCpuGpuCommandRegistered() { return g_state.cpuGpuRegistered; }

void TOVU::SNAPSHOT::OpenModule() { g_state.snapshotOpen = true; }
void TOVU::SNAPSHOT::CloseModule() { g_state.snapshotOpen = false; }
bool TOVU::SNAPSHOT::IsModuleOpen() { return g_state.snapshotOpen; }

void InstallTextureFindCallBack() {
    const QvTextureCallBackFind current = QvTextureGetFindCallBack();
    // Installing twice must not make the callback find through itself.
    if (current == FindTextureByReference) return;
    g_state.savedTextureFind = current;
    QvTextureSetFindCallBack(FindTextureByReference);
}
