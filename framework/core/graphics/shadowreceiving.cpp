// The shadow's receiving elements, pipeline and pass.
#include "framework/core/graphics/shadowreceiving.h"

#include <new>

#include "common/assert.h"
#include "framework/core/graphics/stagestates.h"
#include "framework/core/memory/fastpool.h"
#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"

namespace {

using namespace stagestates;

// The shader plug-in's id stamps the pipeline.
constexpr uint32_t kShaderPluginId = 0xC445;
// Texture-transform flag: two transformed coordinates (the device's value;
// its header names only one and four).
constexpr uint32_t kTransformCount2 = 2;

// Everything the receiving pass keeps between engine open and close, with null standing for a part
// not made. pPool points into pPoolMemory, so the pool has no allocation of its own.
// pCurrentTexture is how ShadowReceivingRender hands the shadow texture to the render callback,
// whose parameters have no place for it.
struct ReceivingModule {
    FastPool* pPool = nullptr;
    uint8_t* pPoolMemory = nullptr;
    QxPipeline* pPipeline = nullptr;
    QvTexture* pCurrentTexture = nullptr;  // during a receiving pass
};
ReceivingModule g_receiving;

// Size of the FastPool object rounded up to the element's alignment, so that the elements can
// follow it in one allocation. With a pool of 30 bytes and an alignment of 4, (30 + 3) & ~3 gives
// 32.
constexpr uint32_t kPoolHeader = (sizeof(FastPool) + alignof(ShadowReceivingDisplayElement) - 1) &
                                 ~uint32_t(alignof(ShadowReceivingDisplayElement) - 1);

// Also serves an open that failed halfway, hence the test on each part. The pool was built by
// placement new, so its destructor is called by hand before the bytes under it are deleted.
// Clearing the module at the end makes a second call do nothing.
void FreeModule() {
    if (g_receiving.pPool != nullptr) {
        g_receiving.pPool->~FastPool();
        delete[] g_receiving.pPoolMemory;
    }
    if (g_receiving.pPipeline != nullptr) _qxPipelineDestroy(g_receiving.pPipeline);
    g_receiving = ReceivingModule{};
}

gfx::D3DMATRIX ToDevice(const QvMatrix& m) {
    // Rows right, up, at, position; the fourth column is (0, 0, 0, 1).
    return {{{m.right.x, m.right.y, m.right.z, 0.0f},
             {m.up.x, m.up.y, m.up.z, 0.0f},
             {m.at.x, m.at.y, m.at.z, 0.0f},
             {m.pos.x, m.pos.y, m.pos.z, 1.0f}}};
}

// Camera space to shadow texture space: camera space to world (the
// receiving camera's frame, its right vector turned to the device's
// handedness), world to the shadow camera, then the shadow camera's view
// window to 0..1.
void ShadowReceivingSetup(const ShadowReceivingDisplayElement& de) {
    QvFrame* receivingFrame = QvCameraGetFrame(de.m_receivingCamera);
    QvFrame* shadowFrame = QvCameraGetFrame(de.m_shadowCamera);
    if (receivingFrame == nullptr || shadowFrame == nullptr) return;
    // A copy, because the flip of the right vector must not reach the camera's own frame.
    QvMatrix c = *QvFrameGetLTM(receivingFrame);
    c.right = {-c.right.x, -c.right.y, -c.right.z};
    QvMatrix s;
    // This is the frame's own matrix, not its LTM: the inverse leads from world space only while
    // the shadow camera's frame has no parent.
    QvMatrixInvert(&s, QvFrameGetMatrix(shadowFrame));
    // The window's x half-size serves both axes, so the shadow camera's window has to be square.
    const float w = QvCameraGetViewWindow(de.m_shadowCamera)->x;
    const QvV3d scale = {-0.5f / w, -0.5f / w, 1.0f / (de.m_projectionDepth + w)};
    const QvV3d half = {0.5f, 0.5f, 0.0f};
    // Scale goes before the offset, or the half would be scaled too. With w = 2 the x scale is
    // -0.25: a point at x = 2 lands on -0.5 + 0.5 = 0, and one at x = -2 on 1.
    QvMatrixScale(&s, &scale, qvCOMBINE_POST);
    QvMatrixTranslate(&s, &half, qvCOMBINE_POST);
    QvMatrix m;
    // Vectors are rows, so the left matrix acts first: camera space to world, then world to shadow
    // texture.
    QvMatrixMultiply(&m, &c, &s);
    const gfx::D3DMATRIX device = ToDevice(m);
    platform::gfx::D3DDevice_SetTransform(platform::gfx::D3DTS_TEXTURE0, &device);
}

void ShadowReceivingRenderCallBack(QxXboxInstancedHeader* header, void* object, uint8_t objectType, uint32_t flags) {
    if (header == nullptr) return;
    gfx::D3DDevice_SetStreamSource(0, header->vertexBuffer, header->stride);
    _qxXbDefaultRenderFFPObjectSetUp(header, object, objectType, flags);
    // The shadow's states come after the default object setup, so that they have the last word.
    SetVertexAlpha(true);
    // The result is frame colour times texel: white leaves the frame alone, black blackens it, and
    // a texel of 0.5 turns a frame value of 200 into 100.
    State(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_ZERO);
    State(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_SRCCOLOR);
    QvXboxRenderStateSetTexture(g_receiving.pCurrentTexture, 0);
    Stage(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
    Stage(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
    Stage(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_CURRENT);
    Stage(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
    Stage(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
    Stage(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_CURRENT);
    Stage(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, kTransformCount2);
    // Coordinates are generated from the camera space position, which is what the matrix set by
    // ShadowReceivingSetup expects, so the meshes need no texture coordinates for the shadow.
    Stage(0, gfx::D3DTSS_TEXCOORDINDEX, gfx::D3DTSS_TCI_CAMERASPACEPOSITION);
    QvXboxSetCurrentPixelShader(nullptr);
    ShadowDrawMeshes(header);
    Disable(0);
    Stage(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_DISABLE);
    Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
}

}  // namespace

// Calls the default render callback directly, so a callback set on the atomic itself does not run.
// The atomic's pipeline is put back whatever the render answers.
QpAtomic* ShadowRenderAtomicThrough(QpAtomic* atomic, QxPipeline* pipeline) {
    QxPipeline* own = nullptr;
    QpAtomicGetPipeline(atomic, &own);
    QpAtomicSetPipeline(atomic, pipeline);
    QpAtomic* result = AtomicDefaultRenderCallBack(atomic);
    QpAtomicSetPipeline(atomic, own);
    return result;
}

void ShadowDrawMeshes(QxXboxInstancedHeader* header) {
    const uint32_t previous = QvXboxGetCurrentVertexShader();
    uint32_t current = previous;
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) {
        _qxXbDefaultRenderFFPMeshSetUp(mesh);
        if (mesh->vertexShader != current) {
            current = mesh->vertexShader;
            QvXboxSetCurrentVertexShader(current);
        }
        // Cached state writes must reach the device before the draw that depends on them.
        _qvXbFlushCacheBuffer();
        QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
    }
    if (current != previous) QvXboxSetCurrentVertexShader(previous);
}

ShadowReceivingDisplayElement* ShadowReceivingElementAlloc() {
    // An exhausted pool without a failure handler is fatal: ask first.
    FastPool* pool = g_receiving.pPool;
    // Covers a missing pool as well as an exhausted one.
    void* block = pool != nullptr && pool->GetNumFree() > 0 ? pool->Allocate() : nullptr;
    ZU_CHECK_MSG(block, nullptr, "Allocation of ShadowReceivingDisplayElement failed");
    // The braces zero the block, so a reused one starts with an empty list rather than its last
    // user's count.
    return new (block) ShadowReceivingDisplayElement{};
}

void ShadowReceivingElementFree(ShadowReceivingDisplayElement* de) {
    if (de != nullptr && g_receiving.pPool != nullptr) g_receiving.pPool->Free(de);
}

uint32_t ShadowReceivingElementsInUse() { return g_receiving.pPool != nullptr ? g_receiving.pPool->GetNumUsed() : 0; }

bool ShadowReceivingAddAtomic(ShadowReceivingDisplayElement* de, QpAtomic* atomic) {
    // An atomic in several sectors of the volume is listed once: drawn
    // twice, the shadow would multiply the frame twice.
    for (uint32_t i = 0; i < de->m_numShadowedAtomics; ++i)
        if (de->m_shadowedAtomics[i] == atomic) return true;
    // The scan comes first, so an atomic already listed still answers true when the list is full;
    // only a 101st different one is refused.
    ZU_CHECK_MSG((de->m_numShadowedAtomics < QPSHADERXBOXMAXSHADOWEDATOMICS), false,
                 "Max Atomics in ShadowReceivingDisplayElement reached");
    de->m_shadowedAtomics[de->m_numShadowedAtomics++] = atomic;
    return true;
}

void ShadowReceivingRender(ShadowReceivingDisplayElement* de) {
    if (de == nullptr || g_receiving.pPipeline == nullptr) return;
    // Must be set before the first draw, since the callback reads it for every atomic.
    g_receiving.pCurrentTexture = de->m_shadowTexture;
    // Once is enough for all atomics: the matrix depends on the two cameras, not on the object
    // drawn.
    ShadowReceivingSetup(*de);
    for (uint32_t i = 0; i < de->m_numShadowedAtomics; ++i)
        ShadowRenderAtomicThrough(de->m_shadowedAtomics[i], g_receiving.pPipeline);
    QvXboxRenderStateSetTexture(nullptr, 0);
    SetVertexAlpha(false);
    g_receiving.pCurrentTexture = nullptr;
}

QxPipeline* GetShadowReceivingPipeline() { return g_receiving.pPipeline; }

namespace QpShaderShadowReceiving {

void* EngineOpen(void* instance, int32_t, int32_t) {
    const uint64_t regionSize =
        FastPool::GetRegionSize(sizeof(ShadowReceivingDisplayElement), alignof(ShadowReceivingDisplayElement),
                                SHADOW_RECEIVING_POOL_ENTRIES);
    uint8_t* pFastPoolMemory = new (std::nothrow) uint8_t[kPoolHeader + regionSize];
    ZU_CHECK_MSG(pFastPoolMemory, nullptr, "QpShaderShadowReceiving::EngineOpen failed");
    g_receiving.pPoolMemory = pFastPoolMemory;
    g_receiving.pPool = new (pFastPoolMemory) FastPool();
    // pPool is already stored at this point, so FreeModule can take the pool down if Create fails.
    void* pRet = g_receiving.pPool->Create(pFastPoolMemory + kPoolHeader, uint32_t(regionSize),
                                           sizeof(ShadowReceivingDisplayElement),
                                           alignof(ShadowReceivingDisplayElement));
    if (pRet != nullptr) {
        g_receiving.pPipeline = _qxXboxAllInOnePipelineCreate(QxNodeDefinitionGetXboxAtomicAllInOne(), kShaderPluginId,
                                                              0, ShadowReceivingRenderCallBack, nullptr);
        pRet = g_receiving.pPipeline;
    }
    if (pRet == nullptr) {
        // Runs before the check, which returns from the function.
        FreeModule();
        ZU_CHECK_MSG(pRet, nullptr, "QpShaderShadowReceiving::EngineOpen failed");
    }
    return instance;
}

// No element may be used after this, as its block lies in the memory freed here.
void* EngineClose(void* instance, int32_t, int32_t) {
    FreeModule();
    return instance;
}

}  // namespace QpShaderShadowReceiving
