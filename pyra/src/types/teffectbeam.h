#pragma once

// The beam effect: a textured ribbon between two points of the effect's
// space, turned to face the camera it is drawn for. Its init data is 120
// bytes, read field by field. Main thread only.

#include "pyra/src/teffect.h"

struct QvIm3DVertex;
struct QvTexture;

class TEffectBeam : public TEffect {
public:
    static constexpr uint32_t kInitSize = 120;
    enum : uint16_t {
        kFlag_BeamTexture = 1u << 0,  // u across, v along; clear: world-axis projection
        kFlag_SpreadWidth = 1u << 1,  // world-axis mode: coordinates spread over the width
        kFlag_SwapUV = 1u << 2,
        kFlag_UnitStep = 1u << 3,     // world-axis mode: step along the unit direction
        kFlag_Reverse = 1u << 4,
        kFlag_OpaqueEdges = 1u << 5,
    };
    // The init fields, as stored.
    struct Init {
        uint16_t flags;
        int8_t blendMode;
        int8_t uvAxis;
        float duration;
        float startWidth;
        float endWidth;
        float colour[4];
        float start[3];
        float end[3];
        float fade;
        float scroll;
        float tiling;
    };
    static Init ReadInit(const void* data);

    TEffectBeam(CreateParams* params, const void* data);
    TType* GetType() override;
    void Update(float dt) override;
    void Render() override;
    void Stop() override;
    void Restart() override;
    void RelinkTextures() override;

    // The eight strip vertices seen from `camera` (world space); false when
    // the camera lies on the beam's line and nothing is drawn.
    bool BuildVertices(const vec4flt& camera, QvIm3DVertex* out) const;

    const uint8_t* pInit;
    QvTexture* texture;
    float age;
};

// The type record ("Beam", ".bem").
TEffect::TType* VFXBeamType();
