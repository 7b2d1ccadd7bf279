/*
 * Ties rendering pipelines to materials, atomics, world sectors and worlds, and regroups geometry
 * so that each material's vertices lie together. The per-object calls just store or read a pointer
 * on the object. The defaults live in the shared pipeline globals, as a current and a platform
 * pipeline for each of three kinds. _qpWorldPipelineOpen clears these and has the platform
 * pipelines created, so it must run before a default is set, and _qpWorldPipelineClose destroys
 * them. The geometry part stands apart from this: one function tests whether the vertices are
 * already grouped by material, the other builds a regrouped copy and leaves its source as it was.
 */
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
    // Null is stored like any other value, and the pipeline replaced is not destroyed. The other
    // per-object setters behave the same.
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
    // The two member pointers pick the pair of globals to work on, so one body serves all three
    // kinds.
    QxPipelineGlobals* globals = _qxPipelineGlobals();
    QVCHECK(globals != nullptr, nullptr);
    // Passing null is thus the way back to the platform's pipeline. The result is what is now in
    // force, which may differ from the argument.
    globals->*current = pipeline != nullptr ? pipeline : globals->*platform;
#if QVDEBUG
    if (globals->*current == nullptr)
        _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__, assertion);
#endif
    return globals->*current;
}

// Unlike the setter, this records no error when the globals are absent; it just returns null.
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

// Judges by counting. Each material spans the vertices from its smallest to its largest index, and
// spans that do not overlap cannot add up to more than the vertex count. With 8 vertices, spans
// 0..3 and 4..7 give 4 + 4 = 8, sorted; 0..3 and 2..7 give 4 + 6 = 10, not sorted. The return
// value tells only whether an answer was given; on null, sorted is left unwritten.
const QpGeometry* QpGeometryIsCorrectlySorted(const QpGeometry* geometry, bool* sorted) {
    QVCHECK(geometry != nullptr && sorted != nullptr, nullptr);
    // Native geometry is reported as sorted without a look at its triangles.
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
        // Starting with smallest above largest lets the first vertex set both, and marks a
        // material without triangles so that the sum below skips it.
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
    // 64 bits, since a 16-bit material index and spans of up to 65536 vertices could together
    // reach 2^32.
    int64_t sum = 0;
    for (int32_t i = 0; i < numMaterials; ++i)
        if (ranges[i].smallest <= ranges[i].largest)
            sum += ranges[i].largest - ranges[i].smallest + 1;
    if (ranges != nullptr) QvFree(ranges);
    *sorted = sum <= geometry->numVertices;
    return geometry;
}

namespace {

// One corner of one triangle: the corner (0 to 2) in the key's top two bits
// and the triangle below them.
struct SortEntry {
    // Corner 2 of triangle 5 is stored as 0x80000005. The key leads each sorted entry back to the
    // place its new index belongs.
    uint32_t key;
    uint16_t material;
    uint16_t vertex;
};
constexpr uint32_t cornerShift = 30;
constexpr uint32_t triangleMask = (1u << cornerShift) - 1;

// Orders by material, then by old vertex, which brings all uses of one pair together. Materials
// compare as signed 16-bit numbers, so indices from 32768 up come first; the grouping is
// unaffected. The key is left out because entries equal here become the same new vertex, in
// whatever order they stand.
bool SortVertsByMaterialCB(const SortEntry& a, const SortEntry& b) {
    const auto materialA = static_cast<int16_t>(a.material);
    const auto materialB = static_cast<int16_t>(b.material);
    if (materialA != materialB) return materialA < materialB;
    return a.vertex < b.vertex;
}

// Frees the scratch arrays of a sort on every path.
struct SortScratch {
    SortEntry* table = nullptr;
    uint16_t* remap = nullptr;
    ~SortScratch() {
        if (table != nullptr) QvFree(table);
        if (remap != nullptr) QvFree(remap);
    }
};

template <typename T>
void CopyVertices(T* to, const T* from, const uint16_t* remap, uint32_t count) {
    // An array that either geometry lacks, such as colours or normals, is skipped.
    if (to == nullptr || from == nullptr) return;
    // The remap runs from new to old: entry v names the source vertex that new vertex v is copied
    // from.
    for (uint32_t v = 0; v < count; ++v) to[v] = from[remap[v]];
}

}  // namespace

// Gives every distinct pair of material and old vertex a new vertex, so a vertex shared by two
// materials is duplicated and an unused one dropped. Take triangles (0,1,2) of material 1 and
// (2,1,3) of material 0: the remap becomes 1,2,3,0,1,2 and the triangles (3,4,5) and (1,0,2), so 4
// vertices grow to 6. The caller owns the result; null means failure.
QpGeometry* QpGeometrySortByMaterial(QpGeometry* source, QpGeometrySortByMaterialCallBack callback) {
    QVCHECK(source != nullptr, nullptr);
    QVCHECK(!(source->flags & qpGEOMETRYNATIVE) && source->numTriangles >= 0, nullptr);
    const uint32_t numTriangles = source->triangles != nullptr ? static_cast<uint32_t>(source->numTriangles) : 0;
    // The triangle number has to fit in the 30 bits below the corner in the sort key.
    QVCHECK(numTriangles <= triangleMask, nullptr);
    SortScratch scratch;
    // Computed in 64 bits: at 24 bytes a triangle, the count allowed above could pass what the
    // allocator's 32-bit size can hold.
    const uint64_t tableBytes = uint64_t{3} * numTriangles * sizeof(SortEntry);
    if (tableBytes > 0) {
        QVCHECK(tableBytes <= UINT32_MAX, nullptr);
        scratch.table = static_cast<SortEntry*>(QvMalloc(static_cast<uint32_t>(tableBytes), scratchHint));
        if (scratch.table == nullptr) {
            QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(tableBytes));
            return nullptr;
        }
    }
    const int32_t numMaterials = source->matList.numMaterials;
    for (uint32_t t = 0; t < numTriangles; ++t) {
        const QpTriangle& triangle = source->triangles[t];
        QVASSERT(triangle.matIndex < numMaterials);
        if (triangle.matIndex >= numMaterials) return nullptr;
        for (uint32_t corner = 0; corner < 3; ++corner)
            scratch.table[3 * t + corner] = {corner << cornerShift | t, triangle.matIndex,
                                             triangle.vertIndex[corner]};
    }
    // Without triangles both table and end are null, and the sort and the loops below have nothing
    // to do.
    SortEntry* const end = scratch.table + 3 * uint64_t{numTriangles};
    std::sort(scratch.table, end, SortVertsByMaterialCB);

    // A first pass only counts, because the remap and the new geometry need their size before they
    // can be filled.
    uint64_t numVertices = 0;
    for (const SortEntry* e = scratch.table; e != end; ++e)
        if (e == scratch.table || e->material != e[-1].material || e->vertex != e[-1].vertex)
            ++numVertices;
    // The remap and the callback count new vertices in 16 bits.
    QVCHECK(numVertices <= qpGEOMETRYMAXVERTICES, nullptr);
    if (numVertices > 0) {
        scratch.remap = static_cast<uint16_t*>(QvMalloc(static_cast<uint32_t>(2 * numVertices), scratchHint));
        if (scratch.remap == nullptr) return nullptr;
    }
    // Bits 16 to 23 of the format carry the number of texture coordinate sets: two sets give
    // 0x00020000. Whatever the source's flags hold there is cleared first.
    const uint32_t format = (source->flags & ~0x00FF0000u) |
                            static_cast<uint32_t>(source->numTexCoordSets) << 16;
    QpGeometry* sorted = QpGeometryCreate(static_cast<int32_t>(numVertices), static_cast<int32_t>(numTriangles), format);
    if (sorted == nullptr) return nullptr;
    // From here on the new geometry belongs to this function, so each failure has to destroy it
    // before returning.
    if (QpGeometryLock(sorted, qpGEOMETRYLOCKALL) == nullptr) {
        QpGeometryDestroy(sorted);
        return nullptr;
    }

    // Starts at -1 so that the first entry opens vertex 0. The test for a new vertex must stay the
    // same as in the counting loop, or the remap would be filled past its end or left short.
    int64_t newVertex = -1;
    for (const SortEntry* e = scratch.table; e != end; ++e) {
        if (e == scratch.table || e->material != e[-1].material || e->vertex != e[-1].vertex)
            scratch.remap[++newVertex] = e->vertex;
        const uint32_t t = e->key & triangleMask;
        // Triangles keep their number and their corners keep their order, so the winding is
        // preserved; just the vertex numbers change.
        sorted->triangles[t].vertIndex[e->key >> cornerShift] = static_cast<uint16_t>(newVertex);
        sorted->triangles[t].matIndex = source->triangles[t].matIndex;
    }

    const int32_t extra = source->numMorphTargets - sorted->numMorphTargets;
    if (extra > 0) QpGeometryAddMorphTargets(sorted, extra);
    // Comparing the counts catches a failed addition as well as a new geometry that started with
    // more targets than the source.
    if (sorted->numMorphTargets != source->numMorphTargets) {
        QpGeometryDestroy(sorted);
        return nullptr;
    }
    const auto count = static_cast<uint32_t>(numVertices);
    CopyVertices(sorted->preLitColors, source->preLitColors, scratch.remap, count);
    for (int32_t m = 0; m < source->numMorphTargets; ++m) {
        CopyVertices(sorted->morphTarget[m].verts, source->morphTarget[m].verts, scratch.remap, count);
        CopyVertices(sorted->morphTarget[m].normals, source->morphTarget[m].normals, scratch.remap, count);
        QvSphere sphere;
        // The sphere is computed afresh from the vertices that were carried over, as unused ones
        // have been dropped.
        QpMorphTargetCalcBoundingSphere(&sorted->morphTarget[m], &sphere);
        QpMorphTargetSetBoundingSphere(&sorted->morphTarget[m], &sphere);
    }
    for (int32_t set = 0; set < source->numTexCoordSets && set < qvMAXTEXTURECOORDS; ++set) {
        QVASSERT(sorted->texCoords[set] != nullptr && source->texCoords[set] != nullptr);
        CopyVertices(sorted->texCoords[set], source->texCoords[set], scratch.remap, count);
    }
    // The triangles took over their material indices unchanged, so these must mean the same
    // entries in the new list.
    if (_qpMaterialListCopy(&sorted->matList, &source->matList) == nullptr) {
        QpGeometryDestroy(sorted);
        return nullptr;
    }
    // Each extension copies its own data: one that owns memory must not
    // end up shared by two geometries.
    _qvPluginRegistryCopyObject(&geometryTKList, sorted, source);

    // Called while the new geometry is still locked and complete with materials and extensions.
    // The remap is freed on return from this function, so a callback that needs it later must copy
    // it; it is null when there are no vertices.
    if (callback != nullptr) callback(source, sorted, scratch.remap, static_cast<uint16_t>(count));
    // A failure here still yields null although the callback has already seen the new geometry, so
    // the callback must not rely on keeping its pointer.
    if (QpGeometryUnlock(sorted) == nullptr) {
        QpGeometryDestroy(sorted);
        return nullptr;
    }
    return sorted;
}

QpWorld* QpWorldSetSectorPipeline(QpWorld* world, QxPipeline* pipeline) {
    QVCHECK(world != nullptr, nullptr);
    // Kept on the world itself; its sectors are not visited, and a sector's own pipeline is set
    // separately.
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
    // Cleared before the creators run, so that nothing left from an earlier opening is taken for a
    // pipeline of this one.
    globals->currentAtomicPipeline = nullptr;
    globals->currentWorldSectorPipeline = nullptr;
    globals->currentMaterialPipeline = nullptr;
    globals->platformDefaultAtomicPipeline = nullptr;
    globals->platformDefaultWorldSectorPipeline = nullptr;
    globals->platformDefaultMaterialPipeline = nullptr;
    // The creators run in this order and stop at the first failure. The close that follows then
    // calls the destroyers of all three kinds, including those whose creator was not reached.
    if (_qpCreatePlatformMaterialPipelines() && _qpCreatePlatformAtomicPipelines() &&
        _qpCreatePlatformWorldSectorPipelines())
        return true;
    QVMESSAGE("Failed to create platform-specific default atomic/world-sector/material pipelines");
    _qpWorldPipelineClose();
    return false;
}

void _qpWorldPipelineClose() {
    // Without the globals there is nothing to destroy, and no error is recorded.
    if (_qxPipelineGlobals() == nullptr) return;
    // The kinds are destroyed in the reverse order of their creation.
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
