#pragma once

// The tracer effect: a textured, camera-facing ribbon that runs from a start
// point to an end point at a fixed speed and each frame covers the stretch
// of the path travelled during that frame. Bullet shots start tracers as
// ordinary effects; the effect's sequence context gives the two points.
//
// The type ("Tracer", ".tra") is one static record, registered with the
// effects library while the game services live. Its 64-byte parameter block
// sits in the effect's init data and is only ever read, field by field.
// Main thread only.

#include <cstdint>

#include "pyra/src/teffect.h"

struct QvTexture;

// The type record: init size 64, instances of sizeof (TracerEffect) placed
// at 16-byte alignment in the memory the library gives.
class TracerEffectType : public TEffect::TType {
public:
    static constexpr uint32_t kId = VFXTypeId(".tra");
    static constexpr uint32_t kInitSize = 64;

    TracerEffectType();
    ~TracerEffectType() override;
    uint32_t GetInitSize() override;
    uint32_t GetInstanceSize(const void* data, uint32_t* alignment) override;
    TEffect* CreateInstance(TEffect::CreateParams* params, void* memory) override;
    void DestroyInstance(TEffect* instance) override;
};

// The parameter block's fields, as read.
struct TracerParams {
    uint8_t texture[16];  // packed name; all zero: no texture
    float speed;          // units per second
    float red, green, blue;
    float startAlpha, alphaChange, minAlpha, maxAlpha;
    float startWidth, endWidth;
};

class alignas(16) TracerEffect : public TEffect {
public:
    // Offsets of the fields in the parameter block.
    enum : uint32_t {
        kTextureAt = 0,
        kSpeedAt = 16,
        kRedAt = 20,
        kGreenAt = 24,
        kBlueAt = 28,
        kStartAlphaAt = 36,
        kAlphaChangeAt = 40,
        kMinAlphaAt = 44,
        kMaxAlphaAt = 48,
        kStartWidthAt = 52,
        kEndWidthAt = 56,
    };
    static TracerParams ReadParams(const void* block);

    // Without a sequence context the request's discard flag is set. A path
    // shorter than 1.0 is killed at once. A speed below FLT_EPSILON counts
    // as FLT_EPSILON (the block keeps what it holds). A named texture that
    // is not loaded gives the warning "Tracer effect missing texture %s";
    // the tracer then draws untextured.
    TracerEffect(CreateParams* params, const void* block);
    ~TracerEffect() override;

    TType* GetType() override;
    void Render() override;
    void Update(float dt) override;
    // The library's stop and texture reload.
    void Stop() override { Kill(); }
    void RelinkTextures() override { RefreshTexture(); }

    void Kill();
    bool IsDead() const { return (effectFlags & kSFXEffectFlag_Finished) != 0; }
    // Looks the texture up again when there was one; kills the tracer when
    // it is gone.
    void RefreshTexture();

    QvTexture* m_texture = nullptr;
    const uint8_t* m_params = nullptr;
    vec4flt m_start{};
    vec4flt m_end{};
    float m_startTime = 0.0f;
    float m_now = 0.0f;
    float m_lifeTime = 0.0f;
    uint8_t m_tailAlpha = 0, m_headAlpha = 0;
    float m_tailWidth = 0.0f, m_headWidth = 0.0f;
    vec4flt m_tail{};
    vec4flt m_head{};
};

// Hands the type to the effects library (after the effect manager exists),
// and takes it back at shutdown.
void RegisterTracerEffect();
void UnregisterTracerEffect();
TracerEffectType* GetTracerEffectType();
