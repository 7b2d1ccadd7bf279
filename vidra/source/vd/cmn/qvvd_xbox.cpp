/*
 * Shows VP6 movie pictures on Xbox by converting the planar frame to packed YUY2 in a texture and
 * drawing that texture as a screen-space quad. The constructor takes the texture size from the
 * first frame, Update converts a new picture, gives the frame back to the decoder and draws, and
 * Update with null draws the last converted picture again. SetPosition and SetScale only rebuild
 * the quad's vertices. The driver owns both the raster and the texture; the raster merely points
 * at the texture through its extension, which dictates the order of teardown.
 */
#include "vidra/source/vd/cmn/qvvd_xbox.h"

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "trellis/shape/shape.h"
#include "trellis/shape/shapeelement.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/renderstatescope.h"
#include "vidra/source/decoder/cmn/vidrasys.h"
#include "vidra/source/vd/cmn/yuvconvert.h"

namespace gfx = platform::gfx;

namespace Vidra {

namespace {

constexpr int32_t kRasterDepth = 16;
// A raster whose texture the driver makes and releases itself.
constexpr int32_t kRasterFlags = qvXBRASTERNOTALLOCATED;
constexpr int32_t kLockWriteDiscard = 5;
constexpr uint32_t kTextureAddressClamp = 3;
constexpr uint32_t kShadeGouraud = 2;
constexpr float kQuadDepthBias = 0.02f;
// The engine's cull mode that draws both windings.
constexpr uintptr_t kCullNone = 1;

void* AsValue(uintptr_t value) { return reinterpret_cast<void*>(value); }

}  // namespace

QV_VD_DRIVER_XBOX* QV_VD_DRIVER_XBOX::Create(DECODER* decoder, FRAME* first, uint32_t convertMode,
                                             QvCamera* camera) {
    return VidraNew<QV_VD_DRIVER_XBOX>("Vidra::QV_VD_DRIVER_XBOX", decoder, first, convertMode, camera);
}

void QV_VD_DRIVER_XBOX::operator delete(void* block) { vidra_sys.Free(block); }

QV_VD_DRIVER_XBOX::QV_VD_DRIVER_XBOX(DECODER* decoder, FRAME* first, uint32_t convertMode, QvCamera* camera)
    : VD_DRIVER(decoder), m_pCamera(camera) {
    Trellis::ShapeElement* texture =
        first != nullptr ? Trellis::Shape::FindTextureElement(first->GetShape()) : nullptr;
    if (texture != nullptr) {
        m_Width = static_cast<float>(Trellis::TextureElement::GetWidth(texture));
        m_Height = static_cast<float>(Trellis::TextureElement::GetHeight(texture));
    }
    // Reports another conversion mode but carries on: the texture is YUY2 whatever was asked for.
    VIDRA_ASSERT(convertMode == Vidra::VD_YUY2, "Vidra Error: Unsupported Conversion");
    QvXboxGetCurrentD3DDevice();
    const int32_t w = static_cast<int32_t>(m_Width), h = static_cast<int32_t>(m_Height);
    m_pRaster = QvRasterCreate(w, h, kRasterDepth, kRasterFlags);
    QvXboxRasterExt* ext = m_pRaster != nullptr ? QvXboxRasterGetExtension(m_pRaster) : nullptr;
    // The raster comes without pixels of its own, so the texture is attached through the
    // extension. If any step fails, m_pTexture ends up null, and Convert then skips its work
    // instead of locking a raster with nothing behind it.
    if (ext != nullptr && w > 0 && h > 0 &&
        gfx::D3DDevice_CreateTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, 0, gfx::D3DFMT_YUY2, 0,
                                     &m_pTexture) == gfx::D3D_OK)
        ext->resource = m_pTexture;
    else
        m_pTexture = nullptr;
    BuildQuad();
}

QV_VD_DRIVER_XBOX::~QV_VD_DRIVER_XBOX() {
    // Draw leaves this raster set as the current texture, so the render state is cleared before
    // the raster is destroyed; otherwise it would still point at freed memory. This is done inside
    // a camera update, as in Draw, and is skipped if the update cannot begin.
    if (m_pCamera != nullptr && QvCameraBeginUpdate(m_pCamera) != nullptr) {
        QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
        QvCameraEndUpdate(m_pCamera);
    }
    // A non-null texture implies a non-null raster, because the constructor keeps the texture only
    // after attaching it to the raster's extension.
    if (m_pTexture != nullptr) {
        gfx::D3DResource_Release(m_pTexture);
        // The raster does not own it: it must not keep a released texture.
        if (QvXboxRasterExt* ext = QvXboxRasterGetExtension(m_pRaster)) ext->resource = nullptr;
        m_pTexture = nullptr;
    }
    if (m_pRaster != nullptr) {
        const bool rv = QvRasterDestroy(m_pRaster);
        VIDRA_ASSERT(rv, "Raster could not be destroyed");
        m_pRaster = nullptr;
    }
}

void QV_VD_DRIVER_XBOX::SetPosition(float x, float y, uint32_t /*z*/) {
    // The plain coordinates are kept because m_PositionX and m_PositionY already include the
    // scale. SetScale needs the originals to work out the position again, so the two setters can
    // be called in either order.
    m_OriginX = x;
    m_OriginY = y;
    m_PositionX = m_Width * m_ScaleX / 2 + x;
    m_PositionY = m_Height * m_ScaleY / 2 + y;
    BuildQuad();
}

void QV_VD_DRIVER_XBOX::SetScale(float x, float y) {
    m_ScaleX = x;
    m_ScaleY = y;
    m_PositionX = m_Width * x / 2 + m_OriginX;
    m_PositionY = m_Height * y / 2 + m_OriginY;
    BuildQuad();
}

// Depends on the size, scale, position and camera near plane, and stores the result in m_Quad.
// Draw uses the stored vertices as they are, so a change to any of these inputs shows only after
// another call.
void QV_VD_DRIVER_XBOX::BuildQuad() {
    const float z = QvIm2DGetNearScreenZ() + kQuadDepthBias;
    const float nearClip = m_pCamera != nullptr ? QvCameraGetNearClipPlane(m_pCamera) : 0.0f;
    // Puts the whole quad at the near plane's reciprocal depth. Without a camera, or with a near
    // plane of 0, it falls back to 1 rather than dividing by zero.
    const float rhw = nearClip != 0.0f ? 1.0f / nearClip : 1.0f;
    const float left = m_PositionX, right = m_Width * m_ScaleX + m_PositionX;
    const float top = m_PositionY, bottom = m_Height * m_ScaleY + m_PositionY;
    // Texture coordinates count texels rather than running from 0 to 1, as linear YUY2 textures
    // need on this hardware. A picture 640 wide is sampled from kCrop to 640 - kCrop.
    const float u0 = kCrop, u1 = m_Width - kCrop;
    // Texture row kCrop at the bottom edge when flipped.
    const float vBottom = kFlipVertically ? kCrop : m_Height - kCrop;
    const float vTop = kFlipVertically ? m_Height - kCrop : kCrop;
    // Strip order is bottom left, bottom right, top left, top right, so the two triangles share
    // the diagonal from bottom right to top left. The four arrays must keep the same order.
    const float xs[4] = {left, right, left, right};
    const float ys[4] = {bottom, bottom, top, top};
    const float us[4] = {u0, u1, u0, u1};
    const float vs[4] = {vBottom, vBottom, vTop, vTop};
    for (int i = 0; i < 4; ++i) m_Quad[i] = {xs[i], ys[i], z, rhw, 0xFFFFFFFFu, us[i], vs[i]};
}

// Every early return comes before the lock succeeds, so a locked raster always reaches the unlock
// at the end. A frame that is refused leaves the previous picture in the texture.
void QV_VD_DRIVER_XBOX::Convert(FRAME* frame) {
    if (!VIDRA_CHECK(frame->GetFrameType() == Vidra::FRAME_VP6, "XBox only does VP6")) return;
    const FRAME_PLANES& p = frame->GetPlanes();
    if (p.m_pY == nullptr || p.m_pU == nullptr || p.m_pV == nullptr || m_pRaster == nullptr ||
        m_pTexture == nullptr)
        return;
    uint8_t* pixels = QvRasterLock(m_pRaster, 0, kLockWriteDiscard);
    if (!VIDRA_CHECK(NULL != pixels, "Cannot lock raster")) return;
    const int32_t pitch = QvRasterGetStride(m_pRaster);
    // Never more than the texture holds, whatever the picture says.
    const int32_t w = p.m_YWidth < QvRasterGetWidth(m_pRaster) ? p.m_YWidth : QvRasterGetWidth(m_pRaster);
    const int32_t h = p.m_YHeight < QvRasterGetHeight(m_pRaster) ? p.m_YHeight : QvRasterGetHeight(m_pRaster);
    // With a luma stride of 720 and a chroma stride of 360 the whole picture goes in one call.
    // With any other ratio each call covers a single chroma row, so the converter never has to
    // step to a second one; a height of 5 gives calls of 2, 2 and 1 rows.
    if (p.m_UVStride * 2 == p.m_YStride) {
        ConvertYUV420(p.m_pY, p.m_pU, p.m_pV, p.m_YStride, w, h, pixels, pitch, YUV_MODE_YUY2);
    } else {
        // The converter takes chroma rows at half the luma stride: a picture
        // laid out otherwise goes one chroma row (two luma rows) at a time.
        for (int32_t r = 0; r < h; r += 2)
            ConvertYUV420(p.m_pY + static_cast<intptr_t>(r) * p.m_YStride,
                          p.m_pU + static_cast<intptr_t>(r / 2) * p.m_UVStride,
                          p.m_pV + static_cast<intptr_t>(r / 2) * p.m_UVStride, p.m_YStride & ~1, w,
                          h - r < 2 ? h - r : 2, pixels + static_cast<intptr_t>(r) * pitch, pitch, YUV_MODE_YUY2);
    }
    QvRaster* raster = QvRasterUnlock(m_pRaster);
    VIDRA_ASSERT(NULL != raster, "Cannot unlock raster");
}

// Takes over the caller's reference to the frame. It is released even when Convert refuses the
// picture, since the codec's pool would otherwise run out of free frames, and only after
// converting, because a released frame may be decoded into again.
void QV_VD_DRIVER_XBOX::Update(FRAME* frame) {
    if (frame != nullptr) {
        Convert(frame);
        if (m_pdecoder != nullptr) m_pdecoder->ReleaseFrame(frame);
    }
    Draw();
}

void QV_VD_DRIVER_XBOX::Draw() {
    // Returns before any render state has been touched, so a camera that cannot begin its update
    // leaves nothing to restore.
    if (m_pCamera == nullptr || QvCameraBeginUpdate(m_pCamera) == nullptr) return;
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, m_pRaster);
    QvRenderStateSet(qvRENDERSTATETEXTUREADDRESS, AsValue(kTextureAddressClamp));
    QvRenderStateSet(qvRENDERSTATESHADEMODE, AsValue(kShadeGouraud));
    // Makes the hardware turn YUY2 texels into RGB while sampling. It has to be switched off again
    // after the quad, or later draws with ordinary RGB textures would be converted as well.
    QvXboxSetCachedRenderState(gfx::D3DRS_YUVENABLE, 1);
    {
        // The quad is flipped to show the picture upright, which turns its
        // winding: the cull mode the frame left would hide it.
        const RenderStateValue noCulling[1] = {{qvRENDERSTATECULLMODE, kCullNone}};
        RenderStateScope states(noCulling);
        QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, m_Quad, 4);
    }
    QvCameraEndUpdate(m_pCamera);
    QvXboxSetCachedRenderState(gfx::D3DRS_YUVENABLE, 0);
}

}  // namespace Vidra
