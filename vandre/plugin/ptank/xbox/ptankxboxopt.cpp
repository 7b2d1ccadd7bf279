// The point-sprite path of particle tanks: the lock and the point writers,
// and the sprite render.
#include "vandre/plugin/ptank/xbox/ptankxboxopt.h"

#include <cstring>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/plugin/ptank/ptank.h"
#include "vandre/plugin/ptank/xbox/ptankxbox.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace gfx = platform::gfx;

namespace {

// The record of the latest point lock, shared by all point-sprite tanks. The writers and the
// render both work from it, so locking a second tank makes the first one's points undrawable.
QpPTankXboxLockData g_lock = {};

// Point sprites take their texture coordinates on the last stage.
constexpr uint32_t spriteStage = 3;
// Engine blend functions.
constexpr int32_t blendSrcAlpha = 5;
constexpr int32_t blendInvSrcAlpha = 6;

// Render states are 32-bit integers, and Direct3D reads the float ones by bit pattern: 1.0f must
// go in as 0x3F800000, not as 1.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The point of a held lock, or null (asserted).
uint8_t* Point(QpAtomic* ptank, int32_t index) {
    QVCHECK(QpAtomicIsPTank(ptank), nullptr);
    QVCHECK(0 != g_lock.vbLock, nullptr);
    // The count is the one taken at the lock, so raising the tank's active count afterwards does
    // not widen the range. With 16-byte points, index 3 lies 48 bytes in.
    QVCHECK(index >= 0 && index < g_lock.count, nullptr);
    return g_lock.vbLock + static_cast<intptr_t>(index) * g_lock.stride;
}

}  // namespace

const QpPTankXboxLockData* _qpPTankXboxGetLockData() { return &g_lock; }

// Opens the buffer for the point writers and records whose points it holds. The expected order is
// lock, updates, unlock, render, with no other lock of the dynamic buffer before the render.
void QpPTankAtomicXboxLock(QpAtomic* ptank) {
    QVCHECK(QpAtomicIsPTank(ptank));
    QpPTankAtomicData* tank = QPATOMICPTANKPLUGINDATA(ptank);
    QpPTankXboxLockData* userData = &g_lock;
    // The render finds the record through this pointer, which stays null until the tank's first
    // lock.
    tank->publicData.userData = userData;
    const bool perParticle = (tank->publicData.format.dataFlags & qpPTANKDFLAGPARTCOLOR) != 0;
    // A point is a 12-byte position, plus a 4-byte colour when particles have their own. The
    // render tells the two layouts apart by this stride.
    userData->stride = perParticle ? 16 : 12;
    userData->useConstantColor = perParticle ? 0 : 1;
    userData->count = tank->activePCount;
    userData->vbLock = QvXboxLockDynamicVertexBuffer(static_cast<uint32_t>(userData->stride) *
                                                     static_cast<uint32_t>(tank->activePCount));
    // After a failed lock no tank is named and the count drops to 0, so the render draws nothing.
    userData->tank = userData->vbLock != nullptr ? ptank : nullptr;
    userData->generation = QvXboxDynamicLockGeneration();
    if (userData->vbLock == nullptr) userData->count = 0;
    QVASSERT(0 != userData->vbLock);
}

void QpPTankAtomicXboxUnlock(QpAtomic* ptank) {
    QVCHECK(QpAtomicIsPTank(ptank));
    QVASSERT(0 != g_lock.vbLock);
    // Only the write pointer is cleared, which makes later updates fail their check. Tank, count,
    // stride and generation must survive, because the render runs after the unlock.
    g_lock.vbLock = nullptr;
}

void QpPTankAtomicXboxUpdatePosition(QpAtomic* ptank, const QvV3d* pos, int32_t index) {
    QVCHECK(pos != nullptr);
    uint8_t* at = Point(ptank, index);
    if (at != nullptr) std::memcpy(at, pos, sizeof *pos);
}

void QpPTankAtomicXboxUpdateColor(QpAtomic* ptank, const QvRGBA* color, int32_t index) {
    QVCHECK(color != nullptr);
    uint8_t* at = Point(ptank, index);
    if (at == nullptr) return;
    // A point without its own colour is 12 bytes long, so writing at offset 12 would overwrite the
    // next point's position.
    QVCHECK(g_lock.useConstantColor == 0);
    const uint32_t device = _qpPTankDeviceColor(*color);
    std::memcpy(at + 12, &device, sizeof device);
}

bool qpPTankXboxOptCreate(QpAtomic*, QpPTankPublicData* publicData) {
    publicData->userData = nullptr;
    return true;
}

bool qpPTankXboxOptInstance(QpAtomic* atomic, QpPTankPublicData*, int32_t, uint32_t instFlags) {
    QpPTankAtomicData* tank = QPATOMICPTANKPLUGINDATA(atomic);
    QVCHECK(tank != nullptr, false);
    // There is nothing to build here, as the application writes the points itself between lock and
    // unlock.
    tank->instFlags = instFlags;
    return true;
}

bool qpPTankXboxOptRenderCallBack(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t activePCount) {
    const auto* lock = static_cast<const QpPTankXboxLockData*>(publicData->userData);
    // Only the points this tank wrote, in the buffer it locked.
    if (lock == nullptr || lock->tank != atomic || lock->generation != QvXboxDynamicLockGeneration()) return true;
    // The active count may have grown since the lock. With 50 points locked and 80 now active, 50
    // are drawn, and the unwritten memory behind them is not read.
    if (activePCount > lock->count) activePCount = lock->count;
    const QpMaterial* material = QpGeometryGetMaterial(atomic->geometry, 0);
    QVCHECK(material != nullptr, true);

    _qpPTankXboxBeginDraw(atomic);
    QvXboxSetCachedRenderState(gfx::D3DRS_POINTSPRITEENABLE, 1);
    QvXboxSetCachedRenderState(gfx::D3DRS_POINTSCALEENABLE, 1);
    QvXboxSetCachedRenderState(gfx::D3DRS_POINTSIZE_MIN, FloatBits(1.0f));
    QvXboxSetCachedRenderState(gfx::D3DRS_POINTSIZE_MAX, FloatBits(64.0f));
    // Sprites are square, so the width alone sets the size. Direct3D scales it to viewport height
    // x size x sqrt(1 / (A + B x d + C x d x d)). For height 480, size 0.1 and distance 10 that is
    // 48 x sqrt(1 / 50), about 6.8 pixels; at distance 1 it would be 67.9 and is held to 64.
    QvXboxSetCachedRenderState(gfx::D3DRS_POINTSIZE, FloatBits(publicData->cSize.x));
    QvXboxSetCachedRenderState(gfx::D3DRS_POINTSCALE_A, FloatBits(0.0f));
    QvXboxSetCachedRenderState(gfx::D3DRS_POINTSCALE_B, FloatBits(0.0f));
    QvXboxSetCachedRenderState(gfx::D3DRS_POINTSCALE_C, FloatBits(0.5f));
    QvXboxSetCurrentPixelShader(nullptr);
    QvXboxSetCurrentVertexShader(lock->stride == 16 ? gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE : gfx::D3DFVF_XYZ);
    QvXboxRenderStateSetTexture(material->texture, spriteStage);

    QpPTankXboxBlend blend = {};
    const QvRaster* raster = material->texture != nullptr ? QvTextureGetRaster(material->texture) : nullptr;
    // The tank's own blend modes come first. Failing that, a texture with alpha gets ordinary
    // alpha blending, and in the remaining case blending is off.
    if (publicData->vertexAlpha)
        blend = _qpPTankXboxBlendSet(publicData->srcBlendMode, publicData->dstBlendMode);
    else if (raster != nullptr && QvXboxRasterGetExtension(const_cast<QvRaster*>(raster))->hasAlpha)
        blend = _qpPTankXboxBlendSet(blendSrcAlpha, blendInvSrcAlpha);
    else
        QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, nullptr);
    // The stages before the sprite stage pass the vertex colour through
    // untouched, so that stage 3 alone decides the result.
    QvXboxRenderStateSetTexture(nullptr, 0);
    // Direct3D stops at the first stage whose colour operation is disabled, so stages 0 to 2 must
    // all be active for the sprite stage to be reached.
    for (uint32_t stage = 0; stage < spriteStage; ++stage) {
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_COLORARG1, gfx::D3DTA_CURRENT);
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_CURRENT);
    }
    // Points without a colour of their own take the constant colour from the texture factor.
    _qpPTankXboxStageCombiner(spriteStage, material->texture != nullptr, publicData->vertexAlpha != 0, lock->useConstantColor == 1,
                              publicData->cColor);
    QvXboxSetCurrentStream(static_cast<uint32_t>(lock->stride));
    QvXboxDrawVertices(gfx::D3DPT_POINTLIST, 0, static_cast<uint32_t>(activePCount));

    // Sprite mode, the last stage's texture and stages 1 to 3 are switched off again, or later
    // draws would still run through them. Stage 0 keeps its pass-through; the quad render sets
    // that stage anew for itself.
    QvXboxSetCachedRenderState(gfx::D3DRS_POINTSPRITEENABLE, 0);
    QvXboxRenderStateSetTexture(nullptr, spriteStage);
    QvXboxSetCachedTextureStageState(spriteStage, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    for (uint32_t stage = 1; stage < spriteStage; ++stage) {
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
    }
    _qpPTankXboxBlendRestore(blend);
    return true;
}
