#pragma once

// The projected shadow of one caster clump, drawn every frame: the clump is
// rendered black into a small white texture as the first directional light
// of its world sees it, the texture is optionally blurred and lightened to
// the wanted intensity, and every atomic of other clumps inside the light's
// shadow volume is drawn once more with the texture projected onto it,
// multiplying the frame.
//
// One instance, owned by the shadow casters (shadowcaster.h), which apply
// the game's settings and call Render once per frame from the shadow layer,
// with the camera receiving the shadow current. A frame with no caster
// world, no directional light or no free receiving element is reported and
// draws no shadow. The rasters, the shadow camera and the pipelines are made
// at engine open: a frame allocates nothing. Main thread only (render pass).

#include <cstdint>

#include "vandre/src/qvcamera.h"

struct QpClump;
struct QpLight;
struct QvRaster;
struct QvTexture;
struct QxPipeline;

class ShadowCastingInfo {
public:
    enum : uint32_t {
        kDefaultRasterSizeExponent = 8,  // 256 x 256 shadow rasters
        kLightSlots = 4,
    };

    // Releases what is still held (an open that fails after the reset).
    virtual ~ShadowCastingInfo() { Release(); }

    // Start values (exponent 8, intensity 1, no blur, switches off, no
    // clump, rasters or lights), then the shadow camera with its frame and
    // rasters; false (reported) when any of them cannot be made, nothing
    // then kept.
    bool Reset();
    // The rasters and texture, then the shadow camera with its frame.
    void Release();
    // The caster; the shadow camera joins the clump's world when it is in
    // none.
    void SetClump(QpClump* pClump);
    // Below 0 or not a number gives 0; above 1 gives 1.
    void SetIntensity(float intensity);
    void SetBlurPasses(uint32_t passes) { m_blurPasses = passes; }
    void SetShowBoundingBox(uint32_t on) { m_showBoundingBox = on; }
    void SetShowBoundingSphere(uint32_t on) { m_showBoundingSphere = on; }
    // Stores the receiving camera and draws this frame's shadow.
    void Render(QvCamera* pCamera);

    QpClump* GetClump() const { return m_clump; }
    float GetIntensity() const { return m_intensity; }
    uint32_t GetBlurPasses() const { return m_blurPasses; }
    QvCamera* GetCamera() const { return m_pCamera; }
    QvCamera* GetShadowCamera() const { return m_shadowCamera; }
    // The shadow image (frame raster 0) and its texture.
    QvRaster* GetShadowRaster() const { return m_shadowRaster; }
    QvTexture* GetShadowTexture() const { return m_shadowTexture; }
    QpLight* GetShadowLight() const { return m_lightArray[0]; }
    const QvSphere& GetCasterSphere() const { return m_casterSphere; }

private:
    bool CreateShadowCamera();
    bool CreateRasters();
    void DestroyRasters();
    void Update();
    bool FindShadowLight();
    void SetShadowCameraFrustum();
    void RenderCaster();
    void BlurShadow();
    void ApplyIntensity();
    void RenderReceivers();
    void DrawDebug();

    QpClump* m_clump = nullptr;
    uint32_t m_rasterSizeExponent = kDefaultRasterSizeExponent;
    float m_intensity = 1.0f;
    uint32_t m_blurPasses = 0;
    uint32_t m_showBoundingBox = 0;
    uint32_t m_showBoundingSphere = 0;
    QvCamera* m_pCamera = nullptr;
    QvCamera* m_shadowCamera = nullptr;
    QvRaster* m_depthRasters[2] = {};
    QvRaster* m_frameRasters[2] = {};
    QvRaster* m_currentZRaster = nullptr;
    QvRaster* m_currentRaster = nullptr;
    QvRaster* m_blurRaster = nullptr;
    QvRaster* m_blurZRaster = nullptr;
    QvRaster* m_shadowRaster = nullptr;
    QvTexture* m_shadowTexture = nullptr;
    QvSphere m_casterSphere = {};
    QpLight* m_lightArray[kLightSlots] = {};
    uint32_t m_spare[4] = {};
    float m_debugBox[6] = {};
    uint32_t m_debugCount = 0;
};

// The pipeline the caster is drawn with (every covered pixel black, no
// lighting); made once, at engine open. False when it cannot be made.
bool CreateShadowCastingAtomicPipeline();
void DestroyShadowCastingAtomicPipeline();
QxPipeline* GetShadowCastingAtomicPipeline();
