#pragma once

// The particle system: up to maxParticles particles in packets of 16, kept
// as a ring of live particles in birth order, emitted in bursts from a
// shaped emitter, aged every frame and removed when their life ends. A
// particle is a fast particle drawn by the back end from its birth record
// and age, a child effect sequence, an entity or an immediate-mode sprite.
//
// The type data is 16 bytes: flags, a reserved word and the offsets of
// part A (the emitter and particle settings, 16-aligned) and part B (the
// renderer's 144 bytes, 64-aligned) from the start of the data. Patching
// checks both against the block; the instance reads them where they lie.
// The fields the library writes into loaded data are scalars: the init
// flags' packet decision, the maxParticles floor and the red tint of the
// Debug configuration's fallback texture.
//
// Packets come from one library-wide pool of 260 made at post-load; a system
// sized while the pool is short carries its packets in its own memory. An
// instance's memory is the record, one pointer per packet, for child and
// entity systems one object slot per particle, then carried packets.
// Main thread only.

#include <cstdint>

#include "pyra/src/teffect.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/vfxhandle.h"

class Entity;
class FXObjectHandle;
struct QvTexture;
struct SplinePath;
struct VFXPool;

enum : uint8_t {
    kParticleType_Fast = 0,
    kParticleType_Effect = 1,
    kParticleType_Entity = 2,
    kParticleType_Distortion = 3,
    kParticleType_Sprite = 4,
};

// Birth record of one particle, eight words. Word 3 holds the angle (a float
// for fast particles; for the others the angle and the spin as two signed
// 16-bit values with 12 fraction bits) and word 7 the spin of fast particles.
struct TFastParticleBirth {
    float pos[3];
    float angle;
    float vel[3];
    float spin;
};

struct TFastParticlePacket {
    static constexpr int32_t kSlots = 16;
    float age[kSlots];
    float size[kSlots];
    float alphaRate[kSlots];
    TFastParticleBirth birth[kSlots];
    uint16_t colour[kSlots];
};
static_assert(sizeof(TFastParticlePacket) == 736, "a packet is the pool's 736-byte entry");

// Byte offsets of the type data, part A and part B.
namespace PrtLayout {
constexpr uint32_t kInitSize = 16;
constexpr uint32_t kFlags = 0;
constexpr uint32_t kPartA = 8;
constexpr uint32_t kPartB = 12;
constexpr uint32_t kPartASize = 0xE8;
constexpr uint32_t kPartBSize = 9 * 16;

namespace TFastParticleInitPartA {
constexpr uint32_t lifetime = 0x00, spin = 0x04, size = 0x08, sizeRange = 0x0C, burstInterval = 0x10,
                   duration = 0x14, speed = 0x18, speedRange = 0x1C, radius = 0x20, radiusRange = 0x24,
                   elevation = 0x28, elevationRange = 0x2C, rotationX = 0x30, rotationY = 0x34, rotationZ = 0x38,
                   rotationSpeedX = 0x3C, rotationSpeedY = 0x40, maxTotal = 0x44, maxParticles = 0x46, flags = 0x48,
                   flags2 = 0x4C, offsetX = 0x50, offsetY = 0x54, offsetZ = 0x58, killTime = 0x60,
                   burstCount = 0x64, burstCountRange = 0x66, alphaRateRange = 0x68, angle = 0x6C, offset = 0x70,
                   azimuthRange = 0x7C, colour = 0x80, angleRange = 0x8C, colourRange = 0x90,
                   intervalRange = 0x9C, inheritVelocity = 0xA4, particleType = 0xA8, rotationAxis = 0xAB,
                   rotationMode = 0xAC, flagBitMode = 0xAD, alphaRef = 0xAE, phasePeriod = 0xB0, phaseRate = 0xB4,
                   radiusSpeed = 0xB8, radiusSlowTime = 0xBC, name = 0xC0, detailStart = 0xE0, detailFull = 0xE4;
}  // namespace TFastParticleInitPartA

namespace TFastParticleInitPartB {
constexpr uint32_t terminal = 0x00, phaseScale = 0x0C, colourRate = 0x10, alphaRate = 0x1C, colourMin = 0x20,
                   colourMax = 0x30, colourStart = 0x40, wind = 0x50, spinSlowAge = 0x58, spinSlow = 0x5C,
                   drag = 0x60, sizeMax = 0x64, sizeRate = 0x68, dragDistance = 0x6C, animRateU = 0x70,
                   animRateV = 0x74, alphaFade = 0x78, alphaStart = 0x7C, framesU = 0x80, framesV = 0x84,
                   frameU = 0x88, frameV = 0x8C;
}  // namespace TFastParticleInitPartB
}  // namespace PrtLayout

// Init flags (type data word 0).
enum : uint32_t {
    kPrtInitFlag_Bit0 = 1u << 0,
    kPrtInitFlag_Carried = 1u << 1,
};

// Part A flags.
enum : uint32_t {
    kPrtFlag_RandomAngle = 1u << 0,
    kPrtFlag_RandomSpin = 1u << 1,
    kPrtFlag_RandomSize = 1u << 2,
    kPrtFlag_RandomSpeed = 1u << 3,
    kPrtFlag_SqrtRadius = 1u << 4,
    kPrtFlag_RandomRadius = 1u << 5,
    kPrtFlag_RandomElevation = 1u << 6,
    kPrtFlag_Additive = 1u << 7,
    kPrtFlag_BlendMode2 = 1u << 8,
    kPrtFlag_Offset = 1u << 9,
    kPrtFlag_OffsetBall = 1u << 10,
    kPrtFlag_BallFilled = 1u << 11,
    kPrtFlag_InitOnce = 1u << 12,
    kPrtFlag_EmitterTree = 1u << 13,
    kPrtFlag_AlongVelocity = 1u << 14,
    kPrtFlag_WorldSpace = 1u << 15,
    kPrtFlag_BurstSpread = 1u << 17,
    kPrtFlag_RandomInterval = 1u << 18,
    kPrtFlag_Prewarm = 1u << 20,
    kPrtFlag_RandomAlphaRate = 1u << 21,
    kPrtFlag_OneSidedSpin = 1u << 22,
    kPrtFlag_EmitterColour = 1u << 23,
    kPrtFlag_RandomColour = 1u << 24,
    kPrtFlag_SymmetricAngle = 1u << 26,
    kPrtFlag_RandomGrey = 1u << 27,
    kPrtFlag_DepthWrite = 1u << 28,
    kPrtFlag_RandomPhase = 1u << 29,
    kPrtFlag_Trail = 1u << 30,
};

// Part A flags2.
enum : uint32_t {
    kPrtFlag2_NoDepthTest = 1u << 0,
    kPrtFlag2_PhaseLifetime = 1u << 1,
    kPrtFlag2_NoAgeOffset = 1u << 2,
    kPrtFlag2_FaceCamera = 1u << 3,
    kPrtFlag2_FaceCameraUpright = 1u << 4,
    kPrtFlag2_ChildColour = 1u << 5,
    kPrtFlag2_DeathEvents = 1u << 8,
    kPrtFlag2_EventNoPosition = 1u << 10,
    kPrtFlag2_EventNoVelocity = 1u << 11,
    kPrtFlag2_RequestUnlimited = 1u << 12,
    kPrtFlag2_AzimuthSpread = 1u << 13,
    kPrtFlag2_ElevationSpread = 1u << 14,
    kPrtFlag2_Lattice = 1u << 15,
    kPrtFlag2_Hollow = 1u << 16,
    kPrtFlag2_SpinSlows = 1u << 17,
    kPrtFlag2_SpriteFacing = 1u << 19,
    kPrtFlag2_SpriteUpright = 1u << 20,
    kPrtFlag2_InheritVelocity = 1u << 30,
    kPrtFlag2_RotatingEmitter = 1u << 31,
};

// Instance state bits.
enum : uint32_t {
    kPrtState_OneShot = 1u << 2,
    kPrtState_Empty = 1u << 3,
    kPrtState_Emitted = 1u << 4,
    kPrtState_Constructed = 1u << 5,
    kPrtState_Carried = 1u << 9,
    kPrtState_Stopped = 1u << 11,
    kPrtState_NoTexture = 1u << 13,
    kPrtState_Bit14 = 1u << 14,
    kPrtState_Finished = 1u << 15,
    kPrtState_ColourSampled = 1u << 16,
};

// The effect flag of a system that runs until stopped.
constexpr uint32_t kSFXEffectFlag_Endless = 1u << 1;

// What chained events carry and FstPart_EmitOnRequest serves.
struct VFXEmitRequest {
    uint32_t flags;  // bit 0: add the velocity instead of replacing it
    const float* position;
    const float* velocity;
    const float* speedScale;
    float time;
    int32_t count;
};

class alignas(16) TEffectParticleSystem : public TEffect {
public:
    static constexpr uint32_t kInitSize = PrtLayout::kInitSize;
    static constexpr uint32_t kPacketBytes = sizeof(TFastParticlePacket);

    // The object of a child or entity particle.
    struct ObjectSlot {
        VFXBaseHandle child;
        Entity* entity = nullptr;
    };

    TEffectParticleSystem(CreateParams* params, void* data);
    ~TEffectParticleSystem() override;

    void GatherStats(VFXStats* stats) override;
    TType* GetType() override;
    void Render() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;
    bool DetailChanged(float previous, float level) override;
    bool OnChainedRequest(uintptr_t request) override;
    void OnChainedByte(uint8_t value) override;
    void OnInitReloaded(VFXEvent* event, VFXInit* oldInit, VFXInit* newInit) override;
    void SetIntensity(float value) override;
    void RelinkTextures() override;

    bool FstPart_CreateSystem(void* data);
    bool FstPart_GetTextureInfo();
    float FstPart_EmitBurst(int32_t live, float ageOffset, int32_t* added);
    int32_t FstPart_AddParticles(int32_t count, float ageOffset);
    void FstPart_InitParticle(TFastParticleBirth* rec, float t, float step);
    float FstPart_GetLifetime(const TFastParticlePacket* packet, int32_t slot) const;
    bool FstPart_Update(float dt);
    void FstPart_StopEmitting();
    void FstPart_UpdateEmitterRotation(float dt);
    bool FstPart_EmitOnRequest(VFXEmitRequest* request);
    void FstPart_Destroy();
    void FstPart_SampleEmitterColour(const vec4flt* position, vec4flt* out);
    // 0 below the init's detail start, 1 from its full level, linear between.
    float FstPart_GetDetailRamp(float level) const {
        const float start = ReadA<float>(PrtLayout::TFastParticleInitPartA::detailStart),
                    full = ReadA<float>(PrtLayout::TFastParticleInitPartA::detailFull);
        if (level < start) return 0.0f;
        if (level >= full) return 1.0f;
        return (level - start) / (full - start);
    }
    void FstPart_AdvanceParticle(TFastParticlePacket* packet, int32_t slot, float dt);

    // Particle objects and sprites.
    // By ring index, which is also the index of the particle's object slot.
    bool FstPart_CreateObject(int32_t index);
    void FstPart_UpdateObject(int32_t index, float dt);
    void FstPart_ReleaseObject(int32_t index);
    void FstPart_ReleaseObjects();
    void FstPart_GetParticleColour(const TFastParticlePacket* packet, int32_t slot, float* out) const;
    float FstPart_GetParticleAngle(const TFastParticlePacket* packet, int32_t slot) const;
    void FstPart_GetParticleMatrix(const TFastParticlePacket* packet, int32_t slot, mat44flt* out) const;
    static void FstPart_BuildDirectionMatrix(const vec4flt* direction, float angle, mat44flt* out);
    void FstPart_RenderObjects();
    void FstPart_RenderSprites();
    void FstPart_RenderSprite(const TFastParticlePacket* packet, int32_t slot, float fade);
    float FstPart_GetSpriteFade() const;
    // The effects' default device state, for the back end's renderers.
    static void FstPart_SetDefaultRenderStates();

    TFastParticlePacket** Packets() { return reinterpret_cast<TFastParticlePacket**>(this + 1); }
    TFastParticlePacket* const* Packets() const { return reinterpret_cast<TFastParticlePacket* const*>(this + 1); }
    // Null for systems without objects.
    ObjectSlot* Objects() { return objects; }
    // Ring index i of the slot in use: packet and slot.
    TFastParticlePacket* PacketOf(int32_t i) { return Packets()[i / TFastParticlePacket::kSlots]; }
    int32_t LiveCount() const { return fi[0].nbUsed; }

    // Part A and part B of the type data (checked at patching).
    static uint8_t* PartAOf(void* data);
    static uint8_t* PartBOf(void* data);
    // Record, packet pointers and object slots, before any carried packets.
    static uint32_t HeadBytes(int32_t packets, uint8_t particleType);

    template <typename T>
    T ReadA(uint32_t at) const { return VFXInitRead<T>(pPartA, at); }
    template <typename T>
    T ReadB(uint32_t at) const { return VFXInitRead<T>(pPartB, at); }

    uint32_t state;
    float alpha;
    float factor;
    float lastDt;
    float burstTimer;
    float age;
    int32_t emitted;
    int32_t died;
    int16_t packets;
    uint8_t bufferToUpdate;
    uint8_t type;
    int16_t treeNode;
    int16_t capacity;
    void* target;
    struct {
        uint16_t nbUsed;
        uint16_t first;
    } fi[2];
    vec4flt emitterColour;
    vec4flt samplePosition;
    float sampleSpacing;
    vec4flt previousPosition;
    float sweep;
    float sweepRate;
    float angleX, angleY;
    float interval;
    float countScale;
    float currentRadius;
    float radiusSpeed;
    uint8_t* pPartA;
    uint8_t* pPartB;
    SplinePath* path;
    ObjectSlot* objects;
};

// The VFXRCBase a child sequence of an effect particle system carries: its
// particle's size as scale and, on request, its colour.
class VFXParticleUserObject : public VFXRCBase {
public:
    void SetColour(float r, float g, float b, float a) override;
    // Copies the colour when one was set; answers false in every case.
    bool GetColour(float* r, float* g, float* b, float* a) override;
    void SetScale(float value) override;
    float GetScale() override;

    float scale = 1.0f;
    float colour[4] = {};
    bool colourSet = false;
};

// The packet pool, null when absent, and its packet count.
extern VFXPool* gFastParticlePacketsPool;
extern int32_t gsNumberFastParticlePacketsInPool;
// The request being served, null at all other times.
extern VFXEmitRequest* gpParticleEmitRequest;

// The type record ("ParticleSystem", ".prt", version 5).
TEffect::TType* VFXParticleSystemType();
void ParticleSystem_PostLoad();
// Development builds: the texture report budgets start again (tests).
void ParticleSystem_ResetTextureBudgets();
