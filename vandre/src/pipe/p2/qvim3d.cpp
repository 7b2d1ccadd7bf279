/*
 * Keeps one module-wide batch and runs pipelines over it. Open places the state in a slice of the
 * engine's instance memory, builds one transform and one render pipeline and installs them as
 * current. QvIm3DTransform then fills the pool, the draw calls check their input and complete the
 * pool's stash for each primitive, and QvIm3DEnd clears the pool. Render pipelines are looked up
 * by primitive type in a current set, and a platform set holds the fallbacks. Calls outside open
 * and close are refused, since the state is reached through a pointer that is null then.
 */
#include "vandre/src/pipe/p2/qvim3d.h"

#include <cstring>

#include "vandre/src/pipe/p2/qxheap.h"
#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"

namespace {

// The globals pointer aims into the instance memory passed to open, so this module never frees it.
// numInstances is 0 or 1, because open refuses a second instance.
struct Im3DModule {
    QVIMMEDIGLOBAL* globals;
    int32_t globalsOffset;
    int32_t numInstances;
};

Im3DModule _qvIm3DModule = {nullptr, -1, 0};

// Dereferences without a test: callers check ModuleOpen first or run inside open or close, where
// the pointer is set.
QVIMMEDIGLOBAL& Globals() { return *_qvIm3DModule.globals; }

bool ModuleOpen() { return _qvIm3DModule.numInstances > 0 && _qvIm3DModule.globals != nullptr; }

// The slot of a render type in a pipeline set; null for a type outside 1-6.
QxPipeline** RenderSlot(QvIm3DRenderPipelines& set, int32_t primType) {
    // The address of the slot is returned, not its content, so the same lookup serves reading and
    // replacing a pipeline.
    switch (primType) {
        case qvPRIMTYPELINELIST: return &set.lineList;
        case qvPRIMTYPEPOLYLINE: return &set.polyLine;
        case qvPRIMTYPETRILIST: return &set.triList;
        case qvPRIMTYPETRISTRIP: return &set.triStrip;
        case qvPRIMTYPETRIFAN: return &set.triFan;
        case qvPRIMTYPEPOINTS: return &set.pointList;
        default: return nullptr;
    }
}

// A pipeline of one node of `definition`, built for this module; null on failure.
QxPipeline* OneNodePipeline(QxNodeDefinition* definition) {
    // The caller owns the result. The steps run in order and stop at the first failure: the node
    // can only be added while the pipeline is locked, and a pipeline that fails at any step is
    // destroyed rather than returned half built.
    QxPipeline* pipeline = QxPipelineCreate();
    if (pipeline == nullptr) return nullptr;
    pipeline->pluginId = 1;
    if (QxPipelineLock(pipeline) == nullptr ||
        QxLockedPipeAddFragment(pipeline, nullptr, definition, nullptr) == nullptr ||
        QxLockedPipeUnlock(pipeline) == nullptr) {
        _qxPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

bool _qvIm3DCreatePlatformTransformPipeline() {
    QxPipeline* pipeline = OneNodePipeline(QxNodeDefinitionGetXboxImmInstance());
    if (pipeline == nullptr) return false;
    // The pipeline is stored twice: as the current one, which callers may replace, and as the
    // platform one, which a later set to null brings back.
    Globals().platformTransformPipeline = pipeline;
    Globals().im3DTransformPipeline = pipeline;
    return true;
}

bool _qvIm3DCreatePlatformRenderPipelines() {
    QxPipeline* pipeline = OneNodePipeline(QxNodeDefinitionGetXboxSubmitNoLight());
    if (pipeline == nullptr) return false;
    QvIm3DRenderPipelines& platform = Globals().platformRenderPipelines;
    // Five slots share one pipeline and the last, pointList, stays null. Setting null for the
    // point type therefore leaves its slot null, and ExecuteRender then answers false.
    platform = {pipeline, pipeline, pipeline, pipeline, pipeline, nullptr};
    for (int32_t type = qvPRIMTYPELINELIST; type <= qvPRIMTYPETRIFAN; ++type)
        QvIm3DSetRenderPipeline(pipeline, type);
    return true;
}

// Puts the platform pipelines back as current, destroys them and forgets
// them. The render pipeline is one pipeline shared by five slots.
void DestroyPlatformPipelines() {
    // Pipelines that callers installed are only dropped from the slots, not destroyed here. The
    // shared render pipeline is destroyed once, through triList; going through each slot would
    // destroy it five times.
    QVIMMEDIGLOBAL& g = Globals();
    for (int32_t type = qvPRIMTYPELINELIST; type <= qvPRIMTYPETRIFAN; ++type)
        *RenderSlot(g.im3DRenderPipelines, type) = *RenderSlot(g.platformRenderPipelines, type);
    g.im3DTransformPipeline = g.platformTransformPipeline;
    _qxPipelineDestroy(g.platformRenderPipelines.triList);
    _qxPipelineDestroy(g.platformTransformPipeline);
    g.platformRenderPipelines = QvIm3DRenderPipelines{};
    g.platformTransformPipeline = nullptr;
}

// The current pipeline's slot of a type; null (reported when the type is
// invalid) otherwise.
QxPipeline** CurrentRenderSlot(int32_t primType) {
    if (!ModuleOpen()) return nullptr;
    QxPipeline** slot = RenderSlot(Globals().im3DRenderPipelines, primType);
    if (slot == nullptr) QVERROR(qvIM3DPLUGINID, E_QX_INVALIDPRIMTYPE, primType);
    return slot;
}

bool BatchActive() {
    // A closed module and an open one without a batch are reported with the same error.
    if (ModuleOpen() && Globals().curPool.elements != nullptr) return true;
    QVERROR(qvIM3DPLUGINID, E_QX_IM3DNOTACTIVE);
    return false;
}

// The checks every draw makes, in every build: a known type and enough
// vertices or indices for one primitive.
bool CheckDraw(int32_t primType, uint32_t count) {
    // A minimum of 0 marks an unknown type. This test must come before ExecuteRender, which
    // dereferences the type's slot without checking it.
    const uint32_t minimum = static_cast<uint32_t>(QvPrimTypeMinVertices(primType));
    if (minimum == 0) {
        QVERROR(qvIM3DPLUGINID, E_QX_INVALIDPRIMTYPE, primType);
        return false;
    }
    if (count < minimum) {
        QVERROR(qvIM3DPLUGINID, E_QX_NOVERTS);
        return false;
    }
    return true;
}

// Every index must name a transformed vertex, or the device would read
// beyond the caller's array.
bool validate_vertices(const uint16_t* indices, uint32_t numIndices, uint32_t numVertices) {
    // The index must be strictly below the count: with 4 vertices, 3 passes and 4 is refused. With
    // the largest batch of 65536 vertices every 16-bit index passes.
    for (uint32_t i = 0; i < numIndices; ++i) {
        const bool valid = indices[i] < numVertices;
        QVASSERT(valid);
        if (!valid) {
            QVERROR(qvIM3DPLUGINID, E_QX_NOVERTS);
            return false;
        }
    }
    return true;
}

// Runs the type's current pipeline on the stash, as it now stands.
bool ExecuteRender(int32_t primType, uint16_t* indices, uint32_t numIndices) {
    // The stash already holds the batch's matrix and flags from the transform; only the fields of
    // the current primitive are replaced here. An empty slot is a plain false, without an error
    // report.
    QvIm3DStash& stash = Globals().curPool.stash;
    QxPipeline* pipeline = *RenderSlot(Globals().im3DRenderPipelines, primType);
    stash.primType = primType;
    stash.indices = indices;
    stash.numIndices = numIndices;
    stash.pipeline = pipeline;
    if (pipeline == nullptr) return false;
    return QxPipelineExecute(pipeline, &stash, false) != nullptr;
}

// A line or triangle by index: the indices live on the pipeline heap for the
// draw only.
bool RenderByIndex(int32_t primType, const uint32_t* verts, uint32_t count) {
    if (!BatchActive()) return false;
    // The range is tested on the 32-bit values, before they are narrowed. A batch has at most
    // 65536 vertices, so an accepted index is at most 65535 and survives the cast; unchecked,
    // 65536 would become 0 and draw the wrong vertex.
    const uint32_t numVertices = Globals().curPool.numElements;
    for (uint32_t i = 0; i < count; ++i) {
        QVASSERT(verts[i] < numVertices);
        if (verts[i] >= numVertices) {
            QVERROR(qvIM3DPLUGINID, E_QX_NOVERTS);
            return false;
        }
    }
    QxHeap* heap = QxHeapGetGlobalHeap();
    auto* indices =
        static_cast<uint16_t*>(QxHeapAlloc(heap, static_cast<uint32_t>(count * sizeof(uint16_t))));
    if (indices == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) indices[i] = static_cast<uint16_t>(verts[i]);
    const bool ok = ExecuteRender(primType, indices, count);
    QvIm3DStash& stash = Globals().curPool.stash;
    // The stash belongs to the module and outlives this call, so it must not keep pointing at the
    // index memory that is about to be freed.
    stash.indices = nullptr;
    stash.numIndices = 0;
    QxHeapFree(heap, indices);
    return ok;
}

}  // namespace

QvIm3DPool* _qvIm3DGetPool() { return ModuleOpen() ? &Globals().curPool : nullptr; }

// ---------------------------------------------------------------- batches

QvIm3DVertex* QvIm3DTransform(QvIm3DVertex* vertices, uint32_t numVertices, QvMatrix* ltm,
                              uint32_t flags) {
    QVASSERT(ModuleOpen());
    QVASSERT(vertices);
    if (!ModuleOpen() || vertices == nullptr) return nullptr;
    // The limit keeps every vertex reachable by a 16-bit index. A count of 0 is accepted and
    // starts a batch, but each draw from it is then refused.
    if (numVertices > qvIM3DMAXVERTICES) {
        QVERROR(qvIM3DPLUGINID, E_QX_TOOMANYVERTS);
        QVMESSAGE("Pipeline execution failed");
        return nullptr;
    }
    // A failed run must leave the former batch as it was.
    QvIm3DPool& pool = Globals().curPool;
    // The pool is changed before the run because the pipeline receives it as its input. This copy
    // restores all of it, stash included, when the run fails or no pipeline is set.
    const QvIm3DPool former = pool;
    pool.numElements = numVertices;
    pool.elements = vertices;
    pool.stride = static_cast<int32_t>(sizeof(QvIm3DVertex));
    pool.stash.ltm = ltm;
    // For example, caller flags 0x01 are stored as 0x19.
    pool.stash.flags = flags | qvIM3DTRANSFORMADDEDFLAGS;
    QxPipeline* pipeline = Globals().im3DTransformPipeline;
    if (pipeline != nullptr && QxPipelineExecute(pipeline, &pool, true) != nullptr)
        return vertices;
    pool = former;
    QVMESSAGE("Pipeline execution failed");
    return nullptr;
}

bool QvIm3DEnd() {
    if (!ModuleOpen() || Globals().curPool.elements == nullptr) return false;
    // A fresh pool has null elements, which is what marks the batch as ended, and it also drops
    // the pointers to the caller's vertices and matrix.
    Globals().curPool = QvIm3DPool{};
    return true;
}

bool QvIm3DRenderPrimitive(int32_t primType) {
    if (!BatchActive()) return false;
    const uint32_t count = Globals().curPool.numElements;
    if (!CheckDraw(primType, count)) return false;
    // Leftover vertices of a list make no whole primitive.
    QVASSERT(primType != qvPRIMTYPELINELIST || count % 2 == 0);
    QVASSERT(primType != qvPRIMTYPETRILIST || count % 3 == 0);
    // Without indices the stash's numIndices carries the vertex count.
    return ExecuteRender(primType, nullptr, count);
}

bool QvIm3DRenderIndexedPrimitive(int32_t primType, uint16_t* indices, uint32_t numIndices) {
    QVASSERT(indices);
    if (indices == nullptr) {
        QVERROR(qvIM3DPLUGINID, E_QV_NULLP);
        return false;
    }
    if (!BatchActive()) return false;
    uint32_t count = numIndices;
    // Whole primitives only: 5 line indices become 4 and 8 triangle indices become 6. The cut
    // comes before the checks, so a single line index becomes 0 and is refused, and leftover
    // indices are not range-checked because they are not drawn.
    if (primType == qvPRIMTYPELINELIST) count -= count % 2;
    if (primType == qvPRIMTYPETRILIST) count -= count % 3;
    if (!CheckDraw(primType, count)) return false;
    if (!validate_vertices(indices, count, Globals().curPool.numElements)) return false;
    return ExecuteRender(primType, indices, count);
}

bool QvIm3DRenderTriangle(uint32_t vert1, uint32_t vert2, uint32_t vert3) {
    const uint32_t verts[] = {vert1, vert2, vert3};
    return RenderByIndex(qvPRIMTYPETRILIST, verts, 3);
}

bool QvIm3DRenderLine(uint32_t vert1, uint32_t vert2) {
    const uint32_t verts[] = {vert1, vert2};
    return RenderByIndex(qvPRIMTYPELINELIST, verts, 2);
}

// ---------------------------------------------------------------- pipelines

QxPipeline* QvIm3DGetTransformPipeline() {
    return ModuleOpen() ? Globals().im3DTransformPipeline : nullptr;
}

QxPipeline* QvIm3DSetTransformPipeline(QxPipeline* pipeline) {
    if (!ModuleOpen()) return nullptr;
    // Only the pointer is stored; a caller's pipeline stays the caller's and must live as long as
    // it is set.
    Globals().im3DTransformPipeline =
        pipeline != nullptr ? pipeline : Globals().platformTransformPipeline;
    return Globals().im3DTransformPipeline;
}

QxPipeline* QvIm3DGetRenderPipeline(int32_t primType) {
    QxPipeline** slot = CurrentRenderSlot(primType);
    return slot != nullptr ? *slot : nullptr;
}

QxPipeline* QvIm3DSetRenderPipeline(QxPipeline* pipeline, int32_t primType) {
    QxPipeline** slot = CurrentRenderSlot(primType);
    if (slot == nullptr) return nullptr;
    *slot = pipeline != nullptr ? pipeline : *RenderSlot(Globals().platformRenderPipelines, primType);
    return *slot;
}

// ---------------------------------------------------------------- module

void* _qvIm3DOpen(void* instance, int32_t offset, int32_t size) {
    QVCHECK(instance != nullptr && offset >= 0 &&
                size >= static_cast<int32_t>(sizeof(QVIMMEDIGLOBAL)) &&
                _qvIm3DModule.numInstances == 0,
            nullptr);
    _qvIm3DModule.globalsOffset = offset;
    _qvIm3DModule.globals =
        reinterpret_cast<QVIMMEDIGLOBAL*>(static_cast<unsigned char*>(instance) + offset);
    // The instance count must be set before the pipelines are built, since QvIm3DSetRenderPipeline
    // answers null while the module counts as closed. Clearing the memory also comes first: it
    // leaves no batch active and the slots empty.
    _qvIm3DModule.numInstances = 1;
    std::memset(static_cast<void*>(_qvIm3DModule.globals), 0, sizeof(QVIMMEDIGLOBAL));
    if (!_qvIm3DCreatePlatformTransformPipeline() || !_qvIm3DCreatePlatformRenderPipelines()) {
        QVMESSAGE(
            "Failed to create generic and/or platform-specific default Im3D transform/render "
            "pipelines");
        _qvIm3DClose(instance, offset, size);
        return nullptr;
    }
    return instance;
}

void* _qvIm3DClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    if (_qvIm3DModule.numInstances == 0) return instance;
    // The pipelines and the pool live in the globals, so they are dealt with before the pointer is
    // cleared. Closing a closed module changes nothing.
    DestroyPlatformPipelines();
    Globals().curPool = QvIm3DPool{};
    _qvIm3DModule.numInstances = 0;
    _qvIm3DModule.globals = nullptr;
    return instance;
}
