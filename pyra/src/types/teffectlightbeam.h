#pragma once

// The light beam effect: translucent sheets from a light source to the
// nodes of the level shapes in range (at most 10 shapes, 30 nodes each),
// fading with distance, with the angle to the source's cone and where a
// sheet is seen edge-on; drawn segment by segment as 7-vertex strips from
// one scratch area. It may start a child effect, and while one runs it asks
// the sequence's particle systems for dust at random points of its shapes.
// Its 176-byte init is read field by field. Main thread only.

#include "pyra/src/sfxhub.h"
#include "pyra/src/teffect.h"
#include "vandre/src/pipe/p2/qvim3d.h"

class ShapeNodeSet;
struct QvCamera;
struct QvTexture;
struct ShapeNodeSetList;

class TEffectLightBeam : public TEffect {
public:
    static constexpr uint32_t kInitSize = 176;
    static constexpr uint32_t kWidthAt = 144;
    static constexpr uint32_t kAlphaAt = 160;
    static constexpr int32_t kMaxNodes = 30;
    static constexpr int32_t kStripVertices = 7;
    static constexpr int32_t kShapeListCapacity = 10;
    static constexpr float kEmitAge = 0.033f;
    enum : uint32_t {
        kFlag_AlphaPerNode = 1u << 0,
        kFlag_WidthPerNode = 1u << 1,
        kFlag_Fan = 1u << 2,
        kFlag_NoDepthTest = 1u << 3,
        kFlag_AlphaBlend = 1u << 4,
        kFlag_AddOffset = 1u << 6,
    };

    // Discarded when no shape is in range.
    TEffectLightBeam(CreateParams* params, const void* data);
    ~TEffectLightBeam() override;
    TType* GetType() override;
    void Render() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;
    void OnInitReloaded(VFXEvent* event, VFXInit* oldInit, VFXInit* newInit) override;
    void RelinkTextures() override;

    // Width and alpha of a node at `dist` from the source, before the edge-on
    // fade; `cone` is the cone factor.
    void NodeLight(float dist, float cone, float width, float alpha, float* outWidth, float* outAlpha) const;
    // Builds the 7-vertex strip of one segment into `strip`.
    void BuildSegment(const vec4flt& i0, const vec4flt& i1, const vec4flt& e0, const vec4flt& e1, float alpha0,
                      float alpha1, float t0, float s);
    // Draws one shape's sheets; answers the segments drawn.
    int32_t RenderShape(ShapeNodeSet* shape, QvCamera* camera);

    float lifeLeft;
    const uint8_t* pInit;
    QvTexture* texture;
    float coneCosine;
    QvIm3DVertex strip[kStripVertices];
    SFXHubBinding alphaBinding;
    SFXHubBinding widthBinding;
    float time;
    float alongOffset;
    float acrossOffset;
    ShapeNodeSetList* pShapes;
    TFXSequencer* pChild;  // the child's handle

private:
    void FindShapes();
};

// The type record ("LightBeam", ".lbm").
TEffect::TType* VFXLightBeamType();
