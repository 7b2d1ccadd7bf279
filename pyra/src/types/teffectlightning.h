#pragma once

// The lightning effect: every instance is a node with a name and a weight;
// one that names a target fires bolts at random intervals to a node of that
// name chosen by weight. A bolt is a jagged line of points ending exactly at
// its target, that flickers, fades and dies, optionally starting a strike
// effect at its source and the target's hit effect at its end; bolts are
// drawn as camera-facing ribbons of at most 25 points. A dying target
// leaves its bolts fixed at their last end. All live instances are in one
// library-wide list. Its 168-byte init is read field by field. Main thread
// only.

#include "pyra/src/teffect.h"

struct QvTexture;
struct QvCamera;

class TEffectLightning : public TEffect {
public:
    static constexpr uint32_t kInitSize = 168;
    static constexpr int32_t kMaxCandidates = 30;
    static constexpr int32_t kMaxDrawnPoints = 25;
    static constexpr int32_t kMaxDrawnVertices = (kMaxDrawnPoints - 1) * 6;
    enum : uint32_t {
        kFlag_Follow = 1u << 0,
        kFlag_NoRotation = 1u << 1,
    };
    enum : uint32_t {
        kState_NoBolts = 1u << 0,
        kState_Stopping = 1u << 31,
    };

    struct BoltPoint {
        float x, y, t;
        uint32_t strip;
    };
    struct Bolt {
        enum : uint32_t { kFree = 1u << 0 };
        vec4flt side, up, direction, start;
        vec4flt startOffset;  // jitter of the start when following, else the start itself
        vec4flt endOffset;    // jitter of the end when the target follows, else the end itself
        BoltPoint* points;
        int32_t capacity;
        int32_t count;
        float life;
        float alpha;
        float flickerTimer;
        uint32_t flags;
        TEffectLightning* target;
        TFXSequencer* strike;  // handles: the library nulls them when the effects go
        TFXSequencer* hit;
    };

    // Discarded (with its reports) when bolt memory runs out or would pass
    // 256 KiB.
    TEffectLightning(CreateParams* params, const void* data);
    ~TEffectLightning() override;
    TType* GetType() override;
    void GatherStats(VFXStats* stats) override;
    void Render() override;
    void Update(float dt) override;
    void Stop() override;
    void RelinkTextures() override;

    // The candidate of the list for this instance's target name, by weight
    // (r in [0, 1) scales the total); null when there is none.
    TEffectLightning* ChooseTarget(float r) const;
    // Starts a bolt to `target` in the first free slot; false when none is free.
    bool StartBolt(TEffectLightning* target);
    // Fills the bolt's points for a capacity and amplitude; the last point is
    // always (0, 0, 1).
    static void MakePoints(Bolt* bolt, float amplitude, uint32_t strips);
    static void SetFrame(Bolt* bolt, const vec4flt& s, const vec4flt& e);
    // Builds a bolt's camera-facing triangles in world space; answers the
    // vertices written (at most kMaxDrawnVertices).
    int32_t BuildVertices(const Bolt& bolt, const mat44flt& view, const mat44flt& cameraWorld,
                          struct QvIm3DVertex* out) const;

    // The head of the library-wide list (newest first).
    static TEffectLightning* First();

    TEffectLightning* pNext;
    const uint8_t* pInit;
    QvTexture* texture;
    uint32_t state;
    float nextBolt;
    Bolt* bolts;
    int32_t liveBolts;
    int32_t maxBolts;
    float fadeRate;
    float lifeRate;
    float stripWidth;
    float lifeLeft;

private:
    void FreeBolt(Bolt* bolt);
    void UpdateBolt(Bolt* bolt, float dt);
    void ReleaseBolts();
    vec4flt Position() const { return {{worldMatrix.m[12], worldMatrix.m[13], worldMatrix.m[14]}, 1.0f}; }
};

// The type record ("Lightning", ".ltg").
TEffect::TType* VFXLightningType();
