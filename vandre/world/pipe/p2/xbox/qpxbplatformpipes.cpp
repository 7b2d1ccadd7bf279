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

namespace {

// The one-node pipeline as the platform's and the current default of its kind.
bool CreatePlatformPipeline(QxNodeDefinition* definition, QxPipeline* QxPipelineGlobals::*platform,
                            QxPipeline* (*setDefault)(QxPipeline*)) {
    QxPipelineGlobals* globals = _qxPipelineGlobals();
    QVCHECK(globals != nullptr, false);
    QxPipeline* pipe = CreateOneNodePipeline(definition);
    if (pipe == nullptr) return false;
    globals->*platform = pipe;
    setDefault(pipe);
    return true;
}

}  // namespace

bool _qpCreatePlatformAtomicPipelines() {
    return CreatePlatformPipeline(QxNodeDefinitionGetXboxAtomicAllInOne(),
                                  &QxPipelineGlobals::platformDefaultAtomicPipeline,
                                  QpAtomicSetDefaultPipeline);
}

bool _qpCreatePlatformWorldSectorPipelines() {
    return CreatePlatformPipeline(QxNodeDefinitionGetXboxWorldSectorAllInOne(),
                                  &QxPipelineGlobals::platformDefaultWorldSectorPipeline,
                                  QpWorldSetDefaultSectorPipeline);
}

namespace {

// Both the platform's pointer and the default are cleared before the
// destruction, so that neither names a destroyed pipeline.
void DestroyPlatformPipeline(QxPipeline* QxPipelineGlobals::*platform,
                             QxPipeline* QxPipelineGlobals::*current) {
    QxPipelineGlobals* globals = _qxPipelineGlobals();
    QVCHECK(globals != nullptr);
    QxPipeline* pipe = globals->*platform;
    globals->*platform = nullptr;
    globals->*current = nullptr;
    _qxPipelineDestroy(pipe);
}

}  // namespace

void _qpDestroyPlatformWorldSectorPipelines() {
    DestroyPlatformPipeline(&QxPipelineGlobals::platformDefaultWorldSectorPipeline,
                            &QxPipelineGlobals::currentWorldSectorPipeline);
    QvXboxLightsEnable(0, true);
}

void _qpDestroyPlatformAtomicPipelines() {
    _qpXboxMaterialPixelShaderClose();
    DestroyPlatformPipeline(&QxPipelineGlobals::platformDefaultAtomicPipeline,
                            &QxPipelineGlobals::currentAtomicPipeline);
}

void _qpDestroyPlatformMaterialPipelines() {}
