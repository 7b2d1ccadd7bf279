#pragma once

// The trail effect: a ribbon behind its effect's position. The head's world
// position is recorded every `segment` of distance in a ring of points kept
// behind the instance record; the length grows with the distance travelled
// and shrinks with time. Drawn as one camera-facing strip. Its init data is
// 116 bytes, read field by field; stored trails have 4 to 65 strip vertices
// (a trail outside that is discarded at creation). Main thread only.

#include "pyra/src/teffect.h"

struct QvIm3DVertex;
struct QvTexture;

class alignas(16) TEffectTrail : public TEffect {
public:
    static constexpr uint32_t kInitSize = 116;
    static constexpr int32_t kMinVerts = 4;
    static constexpr int32_t kMaxVerts = 65;
    // The head and at most 32 points behind it, two vertices each.
    static constexpr int32_t kMaxStripVertices = 66;
    enum : uint32_t {
        kFlag_RepeatPerSegment = 1u << 0,
        kFlag_Persistent = 1u << 1,
        kFlag_Additive = 1u << 2,
        kFlag_Wobble = 1u << 4,
        kFlag_Flicker = 1u << 5,
        kFlag_VerticalWidth = 1u << 6,
        kFlag_SmoothWidths = 1u << 7,
        kFlag_StopAtMaxLength = 1u << 8,
        kFlag_Frozen = 1u << 30,
    };

    // Rises from 0 at t = 0 over in x span, falls to 0 at t = span over the
    // last (1 - out) x span; within [0, 1].
    static float Envelope(float t, float in, float out, float span);
    // The strip vertices a trail of `verts` needs room for: 0 outside 4-65.
    static int32_t RingPoints(int32_t verts);

    TEffectTrail(CreateParams* params, const void* data);
    TType* GetType() override;
    void Update(float dt) override;
    void Render() override;
    void Stop() override;
    void Restart() override;
    void RelinkTextures() override;

    // The next ring slot (moving the tail when the ring is full; the first
    // point of an empty ring is its tail too).
    vec4flt* AddPoint();
    // The strip seen through `view`, back in world space through
    // `cameraWorld`; answers the number of vertices (0: nothing to draw).
    // Trims the ring to the drawn length.
    int32_t BuildStrip(const mat44flt& view, const mat44flt& cameraWorld, QvIm3DVertex* out);

    vec4flt* points;
    vec4flt headPosition;
    const uint8_t* pInit;
    int16_t tail;
    int16_t head;
    int16_t count;
    int16_t iMaxTrailPoints;
    int32_t added;
    QvTexture* texture;
    float age;
    float intensity;
    float carry;
    float length;
    float shrinkRate;
    float segment;
};

// The type record ("Trail", ".trl", version 2).
TEffect::TType* VFXTrailType();
