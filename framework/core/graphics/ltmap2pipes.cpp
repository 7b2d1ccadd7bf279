// The lightmap pipelines: one all-in-one node each, drawn by the lightmap
// render callback.
#include "common/assert.h"
#include "framework/core/graphics/ltmap2.h"
#include "framework/core/graphics/ltmap2pipes.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/pipe/p2/xbox/qxxbsectornode.h"

namespace {
// The engine lightmap plug-in's id stamps both pipelines.
constexpr uint32_t kEngineLightmapPluginId = 0x114;
}  // namespace

QxPipeline* CreateLightmapPipeline(int32_t kind) {
    QxNodeDefinition* definition = nullptr;
    if (kind == -1) {
        definition = QxNodeDefinitionGetXboxWorldSectorAllInOne();
    } else if (kind == 1) {
        definition = QxNodeDefinitionGetXboxAtomicAllInOne();
    } else {
        ZU_WARNING(false, "CreateLightmapPipeline: unknown type (%d)", kind);
        return nullptr;
    }
    QxPipeline* pipe = _qxXboxAllInOnePipelineCreate(definition, kEngineLightmapPluginId, 0, LightmapRenderCallBack,
                                                     nullptr);
    ZU_ASSERT(pipe);
    return pipe;
}

void LightmapRenderCallBack(QxXboxInstancedHeader* header, void* object, uint8_t objectType, uint32_t flags) {
    _qxXbDefaultRenderCallback(header, object, objectType, flags);
}
