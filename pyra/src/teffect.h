#pragma once

// Effect types and effect instances.
//
// Every kind of effect is a statically allocated type record derived from
// TEffect::TType, registered under a four-character id; a registry of at
// most EFFECTTYPES_MAX records is searched when inits are patched. A type
// creates running instances (derived from TEffect) in memory the library
// provides. A released instance goes on its type's dead list and is
// destroyed at the second purge after its release, so the display lists of
// the current and the previous frame never point at freed instances.
// Main thread only.

#include <cstdint>

#include "common/assert.h"
#include "pyra/shared/vfxguid.h"
#include "rt_math/umatflt.h"

class TFXSequencer;
class VFXInit;
struct VFXEvent;

// The debug tools' statistics record.
struct VFXStats {
    uint32_t numSequencers;
    uint32_t numEvents;
    uint32_t numParticles;
    uint32_t bytesUsed;
};

constexpr int32_t EFFECTTYPES_MAX = 32;

// Four-character id: the first character in the most significant byte.
constexpr uint32_t VFXTypeId(const char (&id)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(id[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(id[3]));
}

// Effect flags of an instance.
enum : uint32_t {
    kSFXEffectFlag_Finished = 1u << 0,
    kSFXEffectFlag_FollowLocal = 1u << 2,  // follows, contents in the effect's space
    kSFXEffectFlag_Leader = 1u << 3,
    kSFXEffectFlag_Follower = 1u << 4,
    kSFXEffectFlag_PositionOnly = 1u << 5,
    kSFXEffectFlag_FollowWorld = 1u << 6,  // follows, contents in world space
    kSFXEffectFlag_NoScale = 1u << 7,
    kSFXEffectFlag_NoSubmit = 1u << 29,
    kSFXEffectFlag_Purgable = 1u << 30,
};

// Type record flags.
enum : uint32_t {
    kSFXTypeFlag_NoSubmit = 1u << 0,
    kSFXTypeFlag_NoInstances = 1u << 31,
};

class TEffect {
public:
    // What CreateInstance is given; a constructor sets `discard` to 1 when the
    // new instance must not be kept.
    struct CreateParams {
        TFXSequencer* pSeq;
        VFXEvent* pEvent;
        uint16_t arg;
        uint32_t discard;
    };

    class TType {
    public:
        TType(const char* name, uint32_t type, uint32_t flags, uint32_t version);
        virtual ~TType();
        TType(const TType&) = delete;
        TType& operator=(const TType&) = delete;

        virtual uint32_t GetInitSize() = 0;
        virtual uint32_t GetExtraSize(uint32_t* alignment);
        virtual uint32_t GetInstanceSize(const void* data, uint32_t* alignment);
        virtual TEffect* CreateInstance(CreateParams* params, void* memory);
        virtual void DestroyInstance(TEffect* instance);
        virtual void PatchInit(void* data);
        virtual float GetDetailThreshold(const void* data);
        virtual void Reserved8();
        virtual void Reserved9(uintptr_t a, uintptr_t b);
        virtual void Open();
        virtual void Close();
        virtual void PostLoad();
        virtual void Tick(float dt);
        virtual void BindInitParams(VFXInit* init, void* data);
        virtual bool ProvidesParam(const VFXGuid& name, const void* data);
        virtual void RelinkTextures();
        // Why type data of `room` bytes to the block's end cannot be used,
        // or null when it can; asked before anything of the block is patched.
        virtual const char* CheckInit(const uint8_t* data, uint64_t room);

        const char* name;
        uint32_t type;
        uint32_t flags;
        uint32_t version;
        TEffect* pDeadList;
    };

    explicit TEffect(const CreateParams* params);
    virtual void GatherStats(VFXStats* stats);
    virtual void Reserved1(uintptr_t a, uintptr_t b);
    virtual ~TEffect();
    TEffect(const TEffect&) = delete;
    TEffect& operator=(const TEffect&) = delete;

    virtual TType* GetType() = 0;
    virtual void Render();
    virtual void Update(float dt);
    virtual void Stop();
    virtual void Restart();
    virtual void GetParam(uintptr_t selector, float* out);
    // True releases the instance.
    virtual bool DetailChanged(float previous, float level);
    virtual bool OnChainedRequest(uintptr_t request);
    virtual void OnChainedByte(uint8_t value);
    virtual uintptr_t OnChainedQuery(uintptr_t id);
    virtual void OnInitReloaded(VFXEvent* event, VFXInit* oldInit, VFXInit* newInit);
    virtual void SetIntensity(float intensity);
    virtual void RelinkTextures();

    // The instance of event `index` of the sequencer, or null when nothing
    // was created (no type or data, a type without instances, no memory, or
    // the type declined).
    static TEffect* Create(TFXSequencer* seq, VFXEvent* event, int32_t index);
    // Makes a spare of the block Create takes for an instance of the type
    // over the data (none for a type without instances): a level's load does
    // for the effects it loads.
    static void ReserveBlock(TType* type, const void* data);
    // Puts a live instance on its type's dead list; nothing for null.
    static void Release(TEffect* instance);

    // Recomputes the world matrix and updates; nothing when dt is negative.
    // Inline: the update pass advances every live instance every frame.
    void Advance(float dt) {
        ZU_ASSERT(!(effectFlags & kSFXEffectFlag_Purgable));
        if (dt < 0.0f || (effectFlags & kSFXEffectFlag_Purgable)) return;
        ComputeWorldMatrix();
        Update(dt);
    }
    void ComputeWorldMatrix();

    mat44flt localMatrix;
    mat44flt worldMatrix;
    TEffect* next;
    uint32_t effectFlags;
    // The size of the library block the instance was made in, for handing
    // the block on when the instance is purged; 0 when it has none.
    uint32_t blockBytes;
    TFXSequencer* pSeq;
    uint16_t layer;
    uint16_t argument;
};

// Added to every effect's translation; (0, 0, 0, 1) outside sequencer updates.
extern vec4flt VFXMotionOffset;

// The registry. Registration refuses (with its report) a 33rd record, a null
// record or a second record with an id already registered.
bool VFXRegisterEffectType(TEffect::TType* type);
void VFXUnregisterEffectType(uint32_t id);
TEffect::TType* GetType(uint32_t id);
int32_t VFXNumEffectTypes();
TEffect::TType* VFXGetEffectType(int32_t index);
// The built-in records present, in their fixed order.
void VFXRegisterBuiltinTypes();

// Library start and stop, made by the effect manager once per run.
void VFXLibraryOpen();
void VFXLibraryClose();
// Purges the dead lists, then ticks every type in registry order.
void VFXTickTypes(float dt);
void VFXPostLoadTypes();
void VFXRelinkTypeTextures();
// One purge of every registered type's dead list.
void VFXPurgeDeadLists();
