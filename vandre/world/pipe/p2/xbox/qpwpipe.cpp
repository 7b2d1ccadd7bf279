#include "vandre/world/pipe/p2/xbox/qpwpipe.h"

#include <algorithm>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpworldsector.h"

namespace {

constexpr uint32_t scratchHint = 0x10503;

}  // namespace

QpMaterial* QpMaterialSetPipeline(QpMaterial* material, QxPipeline* pipeline) {
    QVCHECK(material != nullptr, nullptr);
    material->pipeline = pipeline;
    return material;
}

QpMaterial* QpMaterialGetPipeline(QpMaterial* material, QxPipeline** pipeline) {
    QVCHECK(material != nullptr, nullptr);
    QVCHECK(pipeline != nullptr, nullptr);
    *pipeline = material->pipeline;
    return material;
}

QpAtomic* QpAtomicSetPipeline(QpAtomic* atomic, QxPipeline* pipeline) {
    QVCHECK(atomic != nullptr, nullptr);
    atomic->pipeline = pipeline;
    return atomic;
}

QpAtomic* QpAtomicGetPipeline(QpAtomic* atomic, QxPipeline** pipeline) {
    QVCHECK(atomic != nullptr && pipeline != nullptr, nullptr);
    *pipeline = atomic->pipeline;
    return atomic;
}

namespace {

// A cleared default falls back to the device's pipeline of its kind.
QxPipeline* SetDefault(QxPipeline* QxPipelineGlobals::*current,
                       QxPipeline* QxPipelineGlobals::*platform, QxPipeline* pipeline,
                       [[maybe_unused]] const char* assertion) {
    QxPipelineGlobals* globals = _qxPipelineGlobals();
    QVCHECK(globals != nullptr, nullptr);
    globals->*current = pipeline != nullptr ? pipeline : globals->*platform;
#if QVDEBUG
    if (globals->*current == nullptr)
        _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__, assertion);
#endif
    return globals->*current;
}

QxPipeline* GetDefault(QxPipeline* QxPipelineGlobals::*current) {
    const QxPipelineGlobals* globals = _qxPipelineGlobals();
    return globals != nullptr ? globals->*current : nullptr;
}

}  // namespace

QxPipeline* QpAtomicSetDefaultPipeline(QxPipeline* pipeline) {
    return SetDefault(&QxPipelineGlobals::currentAtomicPipeline,
                      &QxPipelineGlobals::platformDefaultAtomicPipeline, pipeline,
                      "NULL != QXPIPELINEGLOBAL(currentAtomicPipeline)");
}

QxPipeline* QpAtomicGetDefaultPipeline() { return GetDefault(&QxPipelineGlobals::currentAtomicPipeline); }

QxPipeline* QpMaterialSetDefaultPipeline(QxPipeline* pipeline) {
    return SetDefault(&QxPipelineGlobals::currentMaterialPipeline,
                      &QxPipelineGlobals::platformDefaultMaterialPipeline, pipeline,
                      "NULL != QXPIPELINEGLOBAL(currentMaterialPipeline)");
}

QxPipeline* QpMaterialGetDefaultPipeline() {
    return GetDefault(&QxPipelineGlobals::currentMaterialPipeline);
}

QxPipeline* QpWorldSetDefaultSectorPipeline(QxPipeline* pipeline) {
    return SetDefault(&QxPipelineGlobals::currentWorldSectorPipeline,
                      &QxPipelineGlobals::platformDefaultWorldSectorPipeline, pipeline,
                      "NULL != QXPIPELINEGLOBAL(currentWorldSectorPipeline)");
}

const QpGeometry* QpGeometryIsCorrectlySorted(const QpGeometry* geometry, bool* sorted) {
    QVCHECK(geometry != nullptr && sorted != nullptr, nullptr);
    if (geometry->flags & qpGEOMETRYNATIVE) {
        *sorted = true;
        return geometry;
    }
    const int32_t numMaterials = geometry->matList.numMaterials;
    struct Range {
        uint16_t smallest;
        uint16_t largest;
    };
    Range* ranges = nullptr;
    if (numMaterials > 0) {
        const uint32_t bytes = static_cast<uint32_t>(numMaterials) * sizeof(Range);
        ranges = static_cast<Range*>(QvMalloc(bytes, scratchHint));
        if (ranges == nullptr) {
            QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
            return nullptr;
        }
        for (int32_t i = 0; i < numMaterials; ++i) ranges[i] = {0xFFFF, 0};
    }
    for (int32_t t = 0; geometry->triangles != nullptr && t < geometry->numTriangles; ++t) {
        const QpTriangle& triangle = geometry->triangles[t];
        QVASSERT(triangle.matIndex < numMaterials);
        // A material index past the list makes the geometry unusable: no
        // answer rather than one about memory that is not there.
        if (triangle.matIndex >= numMaterials) {
            if (ranges != nullptr) QvFree(ranges);
            return nullptr;
        }
        Range& range = ranges[triangle.matIndex];
        for (uint16_t vertex : triangle.vertIndex) {
            range.smallest = std::min(range.smallest, vertex);
            range.largest = std::max(range.largest, vertex);
        }
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < numMaterials; ++i)
        if (ranges[i].smallest <= ranges[i].largest)
            sum += ranges[i].largest - ranges[i].smallest + 1;
    if (ranges != nullptr) QvFree(ranges);
    *sorted = sum <= geometry->numVertices;
    return geometry;
}

QpWorld* QpWorldSetSectorPipeline(QpWorld* world, QxPipeline* pipeline) {
    QVCHECK(world != nullptr, nullptr);
    world->pipeline = pipeline;
    return world;
}

QpWorld* QpWorldGetSectorPipeline(QpWorld* world, QxPipeline** pipeline) {
    QVCHECK(world != nullptr && pipeline != nullptr, nullptr);
    *pipeline = world->pipeline;
    return world;
}

QpWorldSector* QpWorldSectorSetPipeline(QpWorldSector* sector, QxPipeline* pipeline) {
    QVCHECK(sector != nullptr, nullptr);
    sector->pipeline = pipeline;
    return sector;
}

QpWorldSector* QpWorldSectorGetPipeline(QpWorldSector* sector, QxPipeline** pipeline) {
    QVCHECK(sector != nullptr && pipeline != nullptr, nullptr);
    *pipeline = sector->pipeline;
    return sector;
}

QxPipeline* QpWorldGetDefaultSectorPipeline() {
    return GetDefault(&QxPipelineGlobals::currentWorldSectorPipeline);
}

bool _qpWorldPipeAttach() { return true; }

bool _qpWorldPipelineOpen() {
    QxPipelineGlobals* globals = _qxPipelineGlobals();
    QVCHECK(globals != nullptr, false);
    globals->currentAtomicPipeline = nullptr;
    globals->currentWorldSectorPipeline = nullptr;
    globals->currentMaterialPipeline = nullptr;
    globals->platformDefaultAtomicPipeline = nullptr;
    globals->platformDefaultWorldSectorPipeline = nullptr;
    globals->platformDefaultMaterialPipeline = nullptr;
    if (_qpCreatePlatformMaterialPipelines() && _qpCreatePlatformAtomicPipelines() &&
        _qpCreatePlatformWorldSectorPipelines())
        return true;
    QVMESSAGE("Failed to create platform-specific default atomic/world-sector/material pipelines");
    _qpWorldPipelineClose();
    return false;
}

void _qpWorldPipelineClose() {
    if (_qxPipelineGlobals() == nullptr) return;
    _qpDestroyPlatformWorldSectorPipelines();
    _qpDestroyPlatformAtomicPipelines();
    _qpDestroyPlatformMaterialPipelines();
}

bool _qxWorldDevicePluginAttach() {
    // Each failure is the plug-in's own to report: the world attaches anyway.
    _qpXboxMaterialPixelShaderOpen();
    _qpXboxVtxFmtPluginAttach();
    return true;
}
