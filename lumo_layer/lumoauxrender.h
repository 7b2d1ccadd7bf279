#pragma once

// The game's drawing back end for the UI player. Once a frame the module
// hands LumoRender the full-screen camera; it brackets the player's frame
// with the camera, the 2D toolkit and twelve render states (read, set, put
// back in order), and serves the player's render entries: vertex matrix,
// colour transform, render units drawn as immediate 2D triangle strips,
// masks drawn into the depth buffer alone, and custom controls. It also
// registers the "VideoPlay" and "VideoEnd" commands. Main thread only;
// drawing allocates nothing.
//
// Depth: every unit drawn outside a mask is one step (0.001 of the screen z
// range) nearer than the one before, from the middle of the range. A mask
// fills the depth buffer one step nearer than the content and writes its
// own shape one step farther, so content drawn at the unmasked step shows
// only inside the mask (nested masks add their shapes: the masked area is
// their union). Past about 500 steps the screen z stops short of the near
// end (reported once).
//
// Failures are development reports and the frame goes on: a bad render-unit
// id answers null, a null unit draws nothing, a strip past 32 vertices is
// cut to 32, a texture without a raster draws untextured.

#include <cstdint>

#include "common/singleton.h"
#include "lumo/cih.h"
#include "vandre/driver/xbox/qvxbim2d.h"
#include "vandre/src/qvmatrix.h"

struct QvCamera;
struct QvTexture;

namespace Lumo {
struct RenderUnit;
}

class LumoRender : public Singleton<LumoRender> {
public:
    static constexpr int32_t NUM_SAVED_STATES = 12;
    // Draw modes of pfnDrawRenderingUnit.
    static constexpr uintptr_t MODE_DRAW = 0;
    static constexpr uintptr_t MODE_MASK_ON = 1;

    // Installs the render and stage entries and adds the video commands.
    explicit LumoRender(bool flowText);
    ~LumoRender() override;

    // Before Init: the stage the movies are authored for.
    static void SetStageSize(float width, float height);
    // The render size from the camera's depth raster, the aspect, the scale
    // from stage to render pixels and the full-screen triangles.
    void Init(QvCamera* pCamera);
    // One frame of the player into the camera.
    void Render(QvCamera* pCamera);
    // The frame's depth clear alone, for a frame whose screens are not
    // drawn: what was drawn in front this frame must not hide the next.
    static void ClearDepth(QvCamera* pCamera);

    bool GetFlowText() const { return m_FlowText; }
    int32_t GetRenderWidth() const { return m_RenderWidth; }
    int32_t GetRenderHeight() const { return m_RenderHeight; }
    float GetAspect() const { return m_Aspect; }
    const QvMatrix& GetVertexMatrix() const { return m_VertexMatrix; }
    // The draw buffer: the last strip drawn, from slot 0.
    const QvIm2DVertex* GetDrawBuffer() const { return m_Buffer; }

    // The shared renderer state the entries and the text drawing read.
    static float GetStageWidth();
    static float GetStageHeight();
    static const LumoColourTransform& GetColourTransform();
    static int32_t GetDepthCounter();
    static int32_t GetMaskLevel();
    // (far - near screen z) x (0.5 - depth counter x 0.001), held short of
    // the near end.
    static float ScreenZ();
    // Steps the depth counter and gives the 2D toolkit the matching layer
    // depth; the layer depth is left when the screen z equals the camera's
    // z shift or there is no current camera.
    static void SetScreenDepth(int32_t delta);
    // The vertex of one (x, y) of a unit under the vertex matrix at the
    // current screen z, with the current colour (and the texture matrix when
    // textured).
    QvIm2DVertex MakeVertex(float x, float y, bool textured) const;

    // The render entries (the player's calls).
    static void SetVertexMatrix(const float* matrix);
    static void SetColourTransform(const float* transform);
    static uintptr_t LoadRenderingUnit(uintptr_t animation, int32_t id);
    static void FreeRenderingUnit(uintptr_t unit);
    static void DrawRenderingUnit(uintptr_t unit, uintptr_t mode);
    static void CustomControlRender(uintptr_t type, uintptr_t target, uintptr_t unit, uintptr_t textForm);
    static bool CustomControlQuery(uintptr_t unit);

private:
    void DrawUnit(const Lumo::RenderUnit& unit);
    void DrawStrips(const uint8_t* record, uint32_t size, bool textured);
    void FillDepth(int32_t level);
    bool SetTextureMatrix(const uint8_t* record, QvTexture* texture);

    QvMatrix m_VertexMatrix;
    QvMatrix m_TextureMatrix;
    bool m_FlowText;
    int32_t m_RenderWidth = 0;
    int32_t m_RenderHeight = 0;
    float m_Aspect = 1.0f;
    uint32_t m_VertexColour = 0;
    // The draw buffer and the two full-screen triangles, made once.
    QvIm2DVertex m_Buffer[32] = {};
    QvIm2DVertex m_FullScreen[6] = {};
    uint32_t m_SavedStates[NUM_SAVED_STATES] = {};
};

// The video commands: the parameter text to the module's video handler's
// start, and its close. Nothing without a handler.
uint32_t LUMOCommand_VideoPlay(const char* szParm);
uint32_t LUMOCommand_VideoEnd(const char* szParm);
