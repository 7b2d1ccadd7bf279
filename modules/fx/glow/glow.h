#pragma once

// The glow: a placed entity that gives the whole picture a bloom on every
// render message. It grabs the screen into a small square raster, keeps the
// part brighter than its threshold, scales it by its intensity (optionally
// from luminance), blurs it with one of three filters and adds the result
// over the picture; two preview panels show the grab and the result.
//
// The passes talk to the device beside the engine and put back what they
// touch: the grab and threshold passes through a state block, the camera
// passes by saving the engine states they set. The threshold is clamped to
// 0..1. Defaults where a packet is silent: threshold 0, intensity 1, one
// pass, blur type 0, greyscale off, raster size 256. Main thread only.

#include <cstdint>

#include "framework/core/entity/base.h"
#include "modules/fx/glow/screengrab.h"
#include "platform/gfx/shaderdefs.h"

struct QvCamera;

// The glow's device resources: four pixel shaders, the vertex shader of the
// screen quad and the quad's vertex buffer, and the blur itself.
class GlowXbox {
public:
    enum : uint32_t { SHADER_LUMINANCE_SCALE, SHADER_COLOUR_SCALE, SHADER_WEIGHTED_SUM, SHADER_AVERAGE, NUM_SHADERS };
    enum : int32_t { BLUR_BOX = 0, BLUR_SEPARABLE_BOX = 1, BLUR_SEPARABLE_WEIGHTED = 2 };
    static constexpr uint32_t kQuadBytes = 80;

    GlowXbox() = default;
    ~GlowXbox();
    GlowXbox(const GlowXbox&) = delete;
    GlowXbox& operator=(const GlowXbox&) = delete;

    // False when the vertex shader or the vertex buffer cannot be made.
    bool Init();
    void Release();

    // Scales work texture 0 into 1, then runs the blur passes alternating
    // between the two; `*pResult` gets the index of the work raster holding
    // the result. The camera's rasters are put back.
    void Blur(int32_t blurType, bool greyscale, float intensity, int32_t passes, QvCamera* pCamera,
              ScreenRaster (&work)[2], int32_t* pResult);

    const platform::gfx::D3DPixelShader* Shader(uint32_t which) const { return m_shaders[which]; }
    const platform::gfx::D3DPIXELSHADERDEF& Definition(uint32_t which) const { return m_definitions[which]; }

    // The program-wide pass counter that orders the separable blurs.
    static uint32_t s_passCounter;

private:
    bool BeginPass(QvCamera* pCamera, QvRaster* pTarget, const float taps[4][2]);
    void EndPass(QvCamera* pCamera);

    platform::gfx::D3DPIXELSHADERDEF m_definitions[NUM_SHADERS] = {};
    platform::gfx::D3DPixelShader* m_shaders[NUM_SHADERS] = {};
    uint32_t m_vertexShader = 0;
    platform::gfx::D3DVertexBuffer* m_quad = nullptr;
};

class Glow : public Base {
public:
    static const ClassID s_classId;  // "Glow"
    enum : uint32_t {
        CMD_Threshold = 2,
        CMD_BlurPasses = 3,
        CMD_BlurType = 4,
        CMD_Intensity = 5,
        CMD_Greyscale = 6,
        CMD_RasterSize = 7,
    };
    enum : int32_t { SMALL_RASTER = 128, LARGE_RASTER = 256 };

    explicit Glow(const AttributePacket* pPacket);
    ~Glow() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    // One glow frame over the camera's picture.
    void Render(QvCamera* pCamera);

    float threshold = 0.0f;
    float intensity = 1.0f;
    int32_t blurPasses = 1;
    int32_t blurType = GlowXbox::BLUR_BOX;
    uint32_t greyscale = 0;
    int32_t GetRasterSize() const { return m_rasterSize; }
    // The work raster the last frame composited.
    int32_t GetResultIndex() const { return m_result; }
    ScreenRaster& GetWorkRaster(int32_t i) { return m_work[i]; }
    ScreenRaster& GetGrabRaster() { return m_grab; }

private:
    bool MakeRasters(int32_t side);
    void DestroyRasters();
    // The glow over the picture, the previews, and the states put back.
    void Composite(QvCamera* pCamera, QvRaster* pResult, const EffectStateScope& states);

    ScreenGrabDevice m_grabDevice;
    ScreenGrabDevice m_glowDevice;
    GlowXbox m_xbox;
    CEventId m_renderMsg;
    int32_t m_rasterSize = LARGE_RASTER;
    ScreenRaster m_grab;
    ScreenRaster m_work[2];
    int32_t m_result = 1;
    ScreenPoint m_topLeft = {0.0f, 0.0f};
    ScreenPoint m_bottomRight = {1.0f, 1.0f};
};

// Draws a raster's texture over a rectangle of the camera raster (pixels),
// flipped top to bottom as the grabbed rasters need, at the near depth
// with the given engine blends; depth test and writes are off during the
// draw when asked. Inside the camera's update.
void DrawRasterPanel(QvCamera* pCamera, QvRaster* pRaster, float x0, float y0, float x1, float y1,
                     uint32_t srcBlend, uint32_t destBlend, bool noDepth);
