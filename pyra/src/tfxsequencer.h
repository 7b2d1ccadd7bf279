#pragma once

// Sequencers: one running instance of a patched init placed in the world,
// optionally attached to an entity or one of its bones, with its own clock.
// Each update fires the events whose time has come (one effect instance per
// event), advances and retires instances and decides when the sequence is
// done, loops, stops or dies; each render tests it against the cameras,
// picks a detail level and submits its instances. All sequencers live in
// one library-wide list in creation order. A sequencer and its run-time
// events are one allocation. Main thread only.

#include <cstdint>

#include "common/assert.h"
#include "common/safeptr.h"
#include "pyra/src/teffect.h"
#include "pyra/src/vfxinit.h"
#include "pyra/src/vfxrcbase.h"
#include "rt_math/umatflt.h"

class Entity;
struct AnimViewInfo;
struct EmitterTree;
struct QvCamera;

// Run-time state of one init event.
struct VFXEvent {
    uint32_t flags;
    TEffect* pEffectInstance;
    TEffect::TType* pEffectType;
    void* pEffectInit;  // the type data; null for a disabled event
    int32_t countdown;
};

// What a sequencer is attached to: for one-per-attachment spawns and stops.
struct VFXAttachKey {
    Entity* owner;
    int32_t bone;
    bool operator==(const VFXAttachKey& o) const { return owner == o.owner && bone == o.bone; }
};

// Spawn flags.
enum : uint32_t {
    kVFXSpawnFlag_Dormant = 1u << 0,
    kVFXSpawnFlag_WaitToBeSeen = 1u << 1,
    kVFXSpawnFlag_FindOnly = 1u << 10,
};

// Sequencer flags.
enum : uint32_t {
    kSeqFlag_Dormant = 1u << 6,
    kSeqFlag_DebugDraw = 1u << 9,
    kSeqFlag_NoScale = 1u << 10,
    kSeqFlag_Culled = 1u << 12,
    kSeqFlag_Remove = 1u << 13,
    kSeqFlag_AllFinished = 1u << 14,
    kSeqFlag_Hidden = 1u << 15,
    kSeqFlag_Stopped = 1u << 18,
    kSeqFlag_Killed = 1u << 19,
    kSeqFlag_Released = 1u << 20,
    kSeqFlag_InitBit9 = 1u << 30,
    kSeqFlag_Endless = 1u << 31,
};

enum : int16_t {
    kAttach_None = 0,
    kAttach_Entity = 1,
    kAttach_Bone = 2,
    kAttach_EmitterTree = 3,
};

class TFXSequencer {
public:
    // Validates the block, then patches it in place; false (with a warning
    // naming the init, the block untouched) for a bad or already patched block.
    static bool PatchInit(VFXInit* init);

    static TFXSequencer* Spawn(VFXInit* init, const mat44flt* matrix, uint32_t spawnFlags,
                               VFXAttachKey key, const vec4flt* offset = nullptr);
    static TFXSequencer* Create(VFXInit* init);
    // Makes spares of the blocks a sequencer of the patched init and its
    // events' instances take, a few of each size: the effect manager does as
    // it loads an init, so that the first effect of a kind takes no memory
    // in a frame.
    static void ReserveBlocks(const VFXInit* init);
    static void Destroy(TFXSequencer* seq);

    static void UpdateAll(float dt);
    static void CullAll();

    void Stop();
    void Restart();
    void Resume();
    void Release();
    // Inline: culling sets it for every sequencer every pass, and it mostly
    // stays within the band of the level the instances last saw.
    void SetDetail(float level) {
        if (level > appliedDetail + 0.05f || level < appliedDetail * 0.95f) ApplyDetail(level);
        detail = level;
    }

    static void ReplaceInit(VFXInit* oldInit, VFXInit* newInit);
    static void KillByInit(VFXInit* init);
    static void ReleaseReloaded(VFXInit* init);
    static void StopByAttachment(VFXInit* init, VFXAttachKey key);
    static void TakeHandle(TFXSequencer* newSeq, TFXSequencer* oldSeq);
    // Cuts the handle loose: the handle becomes null, the sequencer runs on.
    void CutHandle();

    // Reads 0.0 for an index outside the events or an event without instance.
    void GetEventParam(int32_t index, uintptr_t selector, float* out);
    static int32_t FindEventByParam(VFXInit* init, const VFXGuid& name);

    void SetIntensity(float intensity);
    void RelinkTextures();
    static void RelinkAllTextures();
    void OnChainedByte(uint8_t value);
    bool OnChainedRequest(uintptr_t request);
    uintptr_t OnChainedQuery(uintptr_t id);
    // To the events after `index` while they carry event flag bit 5.
    bool OnChainedRequestFollowers(int32_t index, uintptr_t request);
    void GatherStats(VFXStats* stats);

    bool IsSeen();
    VFXEvent* Events() { return reinterpret_cast<VFXEvent*>(this + 1); }
    const VFXEvent* Events() const { return reinterpret_cast<const VFXEvent*>(this + 1); }
    Entity* Owner() const;

    // The library-wide list, its head first.
    static TFXSequencer* First();
    // The event being fired or updated, for the effect types.
    static int32_t CurrentEvent();

    TFXSequencer** ppHandle;
    uint32_t flags;
    VFXInit* pInit;
    TFXSequencer* next;
    VFXRCPtr pcontext;
    mat44flt matrix;
    vec4flt offset;
    VFXAttachKey key;
    float time;
    int32_t unseen;
    int32_t numEvents;
    uint32_t serial;  // unique per run
    float detail;
    float appliedDetail;
    int16_t attachMode;
    int16_t attachBone;
    AnimViewInfo* pAnimViewInfo;
    EmitterTree* pEmitterTree;
    SafePtr<Entity> owner;

private:
    explicit TFXSequencer(VFXInit* init);
    ~TFXSequencer();
    void Attach(Entity* entity, int32_t bone);
    void ComputeAttachment();
    void Detach();
    // Destruction of a sequencer already out of the list.
    void Teardown();
    void Update(float dt);
    void Submit(float sortKey);
    // Drops the instances that the new level no longer allows; the level
    // becomes the applied one.
    void ApplyDetail(float level);
    void ReleaseInstances();
    static void RemoveReleased();
};

// Visibility of an effect for one camera.
bool VFXTestVisibility(VFXInit* init, QvCamera* camera, const vec4flt* position, float* depth,
                       float* detail, float* distance);

// The render callback the sequencer submits with each event.
int32_t VFXSequencerRenderCallback(void* event);

// The sequence's context object (its user object).
inline VFXRCBase* GetSequenceContext(TFXSequencer* seq) {
    VFXRCBase* p = seq != nullptr ? seq->pcontext.Get() : nullptr;
    ZU_ASSERT(p);
    return p;
}
