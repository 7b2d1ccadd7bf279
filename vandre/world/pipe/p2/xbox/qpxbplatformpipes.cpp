// The device's default pipelines: one all-in-one node each for atomics and
// world sectors, none for materials.
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbsectornode.h"

namespace {

// The builder id of the device's own pipelines.
constexpr uint32_t platformPipelinePluginId = 2;

// A pipeline of the one node, or null with nothing left behind.
QxPipeline* CreateOneNodePipeline(QxNodeDefinition* definition) {
    QxPipeline* pipe = QxPipelineCreate();
    if (pipe == nullptr) return nullptr;
    pipe->pluginId = platformPipelinePluginId;
    QxPipeline* locked = QxPipelineLock(pipe);
    if (locked == nullptr ||
        QxLockedPipeAddFragment(locked, nullptr, definition, static_cast<QxNodeDefinition*>(nullptr)) == nullptr) {
        _qxPipelineDestroy(pipe);
        return nullptr;
    }
    QxPipeline* unlocked = QxLockedPipeUnlock(locked);
    QVASSERT(unlocked == nullptr || unlocked == pipe);
    if (unlocked == nullptr) {
        _qxPipelineDestroy(pipe);
        return nullptr;
    }
    return unlocked;
}

}  // namespace

bool _qpCreatePlatformMaterialPipelines() { return true; }

bool _qpCreatePlatformAtomicPipelines() {
    QxPipelineGlobals* globals = _qxPipelineGlobals();
    QVCHECK(globals != nullptr, false);
    QxPipeline* pipe = CreateOneNodePipeline(QxNodeDefinitionGetXboxAtomicAllInOne());
    if (pipe == nullptr) return false;
    globals->platformDefaultAtomicPipeline = pipe;
    QpAtomicSetDefaultPipeline(pipe);
    return true;
}

bool _qpCreatePlatformWorldSectorPipelines() {
    QxPipelineGlobals* globals = _qxPipelineGlobals();
    QVCHECK(globals != nullptr, false);
    QxPipeline* pipe = CreateOneNodePipeline(QxNodeDefinitionGetXboxWorldSectorAllInOne());
    if (pipe == nullptr) return false;
    globals->platformDefaultWorldSectorPipeline = pipe;
    QpWorldSetDefaultSectorPipeline(pipe);
    return true;
}

void _qpDestroyPlatformWorldSectorPipelines() {
    QxPipelineGlobals* globals = _qxPipelineGlobals();
    QVCHECK(globals != nullptr);
    // Both cleared before the destruction, so that neither the default nor
    // its fallback names a destroyed pipeline.
    QxPipeline* pipe = globals->platformDefaultWorldSectorPipeline;
    globals->platformDefaultWorldSectorPipeline = nullptr;
    globals->currentWorldSectorPipeline = nullptr;
    _qxPipelineDestroy(pipe);
    QvXboxLightsEnable(0, true);
}

void _qpDestroyPlatformAtomicPipelines() {
    QxPipelineGlobals* globals = _qxPipelineGlobals();
    QVCHECK(globals != nullptr);
    _qpXboxMaterialPixelShaderClose();
    QxPipeline* pipe = globals->platformDefaultAtomicPipeline;
    globals->platformDefaultAtomicPipeline = nullptr;
    globals->currentAtomicPipeline = nullptr;
    _qxPipelineDestroy(pipe);
}

void _qpDestroyPlatformMaterialPipelines() {}
