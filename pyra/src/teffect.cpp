// Effect type records, the registry, instance creation and deferred destruction.
#include "pyra/src/teffect.h"

#include <array>
#include <cmath>
#include <new>

#include "common/assert.h"
#include "pyra/src/glue/teffecttemplate.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectbeam.h"
#include "pyra/src/types/teffectcorona.h"
#include "pyra/src/types/teffectdistortion.h"
#include "pyra/src/types/teffectefe.h"
#include "pyra/src/types/teffectflare.h"
#include "pyra/src/types/teffectfunction.h"
#include "pyra/src/types/teffectimpact.h"
#include "pyra/src/types/teffectlight.h"
#include "pyra/src/types/teffectlightbeam.h"
#include "pyra/src/types/teffectlightning.h"
#include "pyra/src/types/teffectmotion.h"
#include "pyra/src/types/teffectparticlesystem.h"
#include "pyra/src/types/teffectscreen.h"
#include "pyra/src/types/teffectshape.h"
#include "pyra/src/types/teffectsound.h"
#include "pyra/src/types/teffecttrail.h"
#include "pyra/src/types/teffectvfe.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxinit.h"

// Keeps the registry of effect types and carries instances from creation to delayed destruction.
// An event names its type, which reports its sizes and builds the instance in a block allocated
// here; the base constructor then takes its flags and matrices from the sequencer. Released
// instances wait on their type's dead list until a purge has passed over them once and a later one
// destroys them. Opening registers the built-in types before opening each type, and closing
// empties the dead lists before closing them.
vec4flt VFXMotionOffset = {{0.0f, 0.0f, 0.0f}, 1.0f};

namespace {

constexpr uint32_t kDefaultAlignment = 16;
constexpr float kDefaultDetailThreshold = 0.05f;
// Keeps the division finite for a zero-length row.
constexpr float kTinyLength = 1.1754944e-38f;

// Types fill the first `count` slots without gaps, in the order they were registered, which is
// also the order in which they are opened and ticked.
struct Registry {
    TEffect::TType* types[EFFECTTYPES_MAX] = {};
    int32_t count = 0;
};

Registry g_registry;

// The built-in records in their fixed order.
constexpr std::array<TEffect::TType* (*)(), 18> kBuiltinTypes{
    VFXParticleSystemType, VFXShapeType,     VFXTrailType,     VFXMotionType, VFXFunctionType, VFXSoundType,
    VFXLightType,          VFXLightningType, VFXLightBeamType, VFXEFEType,    VFXVFEType,      VFXCoronaType,
    VFXFlareType,          VFXScreenType,    VFXImpactType,    VFXBeamType,   VFXDistortionType, VFXTemplateType};

// Uses division, so the alignment need not be a power of two: 20 at 16 gives 32. An alignment of 0
// leaves the value alone.
uint32_t RoundUp(uint32_t value, uint32_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// S with its three axis rows divided by their first row's length, when that
// length is not 1.
void RemoveScale(mat44flt* s) {
    // The first row stands for all three, so a uniform scale goes completely, while rows of
    // different lengths keep their proportions. A first row of length 2 halves everything but the
    // translation.
    const float length = std::sqrt(s->m[0] * s->m[0] + s->m[1] * s->m[1] + s->m[2] * s->m[2]);
    // Skips matrices that are already close to unit scale, so tiny rounding differences do not
    // alter them.
    if (length >= 0.999f && length <= 1.001f) return;
    const float inverse = 1.0f / (length + kTinyLength);
    for (int i = 0; i < 12; ++i) s->m[i] *= inverse;
}

}  // namespace

// ---------------------------------------------------------------------------
// Type record base

TEffect::TType::TType(const char* name_, uint32_t type_, uint32_t flags_, uint32_t version_)
    : name(name_), type(type_), flags(flags_), version(version_), pDeadList(nullptr) {}

TEffect::TType::~TType() { pDeadList = nullptr; }

// Types without an extra part inherit this: no bytes, at the default alignment.
uint32_t TEffect::TType::GetExtraSize(uint32_t* alignment) {
    *alignment = kDefaultAlignment;
    return 0;
}

uint32_t TEffect::TType::GetInstanceSize(const void*, uint32_t* alignment) {
    *alignment = kDefaultAlignment;
    return 0;
}

// A type that does not override this makes no instances, as TEffect::Create takes null for a
// refusal.
TEffect* TEffect::TType::CreateInstance(CreateParams*, void*) { return nullptr; }
void TEffect::TType::DestroyInstance(TEffect*) {}
void TEffect::TType::PatchInit(void*) {}
float TEffect::TType::GetDetailThreshold(const void*) { return kDefaultDetailThreshold; }
void TEffect::TType::Reserved8() {}
void TEffect::TType::Reserved9(uintptr_t, uintptr_t) {}
void TEffect::TType::Open() {}
void TEffect::TType::Close() {}
void TEffect::TType::PostLoad() {}
void TEffect::TType::Tick(float) {}
void TEffect::TType::BindInitParams(VFXInit*, void*) {}
bool TEffect::TType::ProvidesParam(const VFXGuid&, const void*) { return false; }
void TEffect::TType::RelinkTextures() {}
const char* TEffect::TType::CheckInit(const uint8_t*, uint64_t) { return nullptr; }

// ---------------------------------------------------------------------------
// Instance base

TEffect::TEffect(const CreateParams* params)
    : next(nullptr), effectFlags(0), blockBytes(0), pSeq(params->pSeq), layer(0), argument(params->arg) {
    mat44flt_Identity(&localMatrix);
    mat44flt_Identity(&worldMatrix);
    // A sequencer may have no init and an instance no event; either then adds no flags.
    const uint32_t initFlags = pSeq->pInit != nullptr ? pSeq->pInit->Flags() : 0;
    const uint32_t eventFlags = params->pEvent != nullptr ? params->pEvent->flags : 0;
    layer = static_cast<uint16_t>(pSeq->pInit != nullptr ? pSeq->pInit->DisplayLayer() : 0);
    // Init and event can each ask for following, and following the world wins over following
    // locally when both are set.
    if ((initFlags & kVFXInitFlag_FollowWorld) || (eventFlags & kVFXEventFlag_FollowWorld))
        effectFlags |= kSFXEffectFlag_FollowWorld;
    else if ((initFlags & kVFXInitFlag_Follow) || (eventFlags & kVFXEventFlag_Follow))
        effectFlags |= kSFXEffectFlag_FollowLocal;
    if (pSeq->flags & kSeqFlag_NoScale) effectFlags |= kSFXEffectFlag_NoScale;
    if (eventFlags & kVFXEventFlag_Leader) effectFlags |= kSFXEffectFlag_Leader;
    if (eventFlags & kVFXEventFlag_Follower) effectFlags |= kSFXEffectFlag_Follower;
    if (eventFlags & kVFXEventFlag_PositionOnly) effectFlags |= kSFXEffectFlag_PositionOnly;
    // Comes last because it reads the flags and the local matrix set above. A later change to the
    // local matrix needs another call to show in the world matrix.
    ComputeWorldMatrix();
}

TEffect::~TEffect() {
    next = nullptr;
    pSeq = nullptr;
}

void TEffect::GatherStats(VFXStats*) {}
void TEffect::Reserved1(uintptr_t, uintptr_t) {}
void TEffect::Render() {}
void TEffect::Update(float) {}
void TEffect::Stop() {}
void TEffect::Restart() {}
void TEffect::GetParam(uintptr_t, float* out) { *out = 0.0f; }
bool TEffect::DetailChanged(float, float) { return false; }
bool TEffect::OnChainedRequest(uintptr_t) { return false; }
void TEffect::OnChainedByte(uint8_t) {}
uintptr_t TEffect::OnChainedQuery(uintptr_t) { return 0; }
void TEffect::OnInitReloaded(VFXEvent*, VFXInit*, VFXInit*) {}
void TEffect::SetIntensity(float) {}
void TEffect::RelinkTextures() {}

void TEffect::ComputeWorldMatrix() {
    // Only the translation row of the local matrix changes on its way in, and
    // the sequencer's matrix is copied only when its scale must go: this runs
    // for every instance every frame.
    const float t[3] = {localMatrix.m[12] + (VFXMotionOffset.x + pSeq->offset.x),
                        localMatrix.m[13] + (VFXMotionOffset.y + pSeq->offset.y),
                        localMatrix.m[14] + (VFXMotionOffset.z + pSeq->offset.z)};
    // Points at the sequencer's own matrix, which must not be modified; the unscaled copy below
    // takes its place when needed.
    const mat44flt* s = &pSeq->matrix;
    mat44flt unscaled;
    if (effectFlags & kSFXEffectFlag_NoScale) {
        unscaled = pSeq->matrix;
        RemoveScale(&unscaled);
        s = &unscaled;
    }
    const bool positionOnly = (effectFlags & kSFXEffectFlag_PositionOnly) != 0;
    if (effectFlags & (kSFXEffectFlag_FollowLocal | kSFXEffectFlag_FollowWorld)) {
        if (!positionOnly) {
            mat44flt local = localMatrix;
            // The offsets go into the translation before the multiplication, so the sequencer's
            // rotation and scale act on them too.
            local.m[12] = t[0], local.m[13] = t[1], local.m[14] = t[2], local.m[15] = 1.0f;
            Matrix44Multiply(&local, s, &worldMatrix);
            return;
        }
        // Here only the axes are combined; the position is filled in at the end of the method.
        mat44flt_MulRotation(&localMatrix, s, &worldMatrix);
    } else {
        // An instance that does not follow keeps its own axes, yet its position is still carried
        // through the sequencer's matrix unless it is position-only.
        for (int i = 0; i < 12; ++i) worldMatrix.m[i] = localMatrix.m[i];
        if (!positionOnly) {
            const vec4flt point = {{t[0], t[1], t[2]}, 1.0f};
            vec4flt moved;
            mat44flt_TransformVec4(s, &point, &moved);
            worldMatrix.m[12] = moved.x;
            worldMatrix.m[13] = moved.y;
            worldMatrix.m[14] = moved.z;
            worldMatrix.m[15] = 1.0f;
            return;
        }
    }
    // Reached by position-only instances: the offset is added without being turned. With the
    // sequencer at (10, 0, 0), a quarter turn from x to y and an offset of (1, 0, 0), the result
    // is (11, 0, 0), where the other branches give (10, 1, 0).
    worldMatrix.m[12] = s->m[12] + t[0];
    worldMatrix.m[13] = s->m[13] + t[1];
    worldMatrix.m[14] = s->m[14] + t[2];
    worldMatrix.m[15] = 1.0f;
}

namespace {

// The block an instance of the type over the data is made in: the
// instance, then the type's extra part at its alignment.
uint32_t InstanceBlock(TEffect::TType* type, const void* data, uint32_t* alignment) {
    // Set beforehand so that an override which leaves the alignment alone still gets the default.
    uint32_t extraAlignment = kDefaultAlignment;
    const uint32_t extra = type->GetExtraSize(&extraAlignment);
    uint32_t instanceAlignment = kDefaultAlignment;
    const uint32_t instance = type->GetInstanceSize(data, &instanceAlignment);
    *alignment = extraAlignment > instanceAlignment ? extraAlignment : instanceAlignment;
    // The instance size is rounded up so that the extra part starts aligned: 100 bytes plus 40
    // extra at 16 make 112 + 40 = 152.
    return RoundUp(instance, extraAlignment) + extra;
}

}  // namespace

void TEffect::ReserveBlock(TType* type, const void* data) {
    // The same refusals as in TEffect::Create, and the same size calculation below, so what is
    // reserved matches what creation later asks for.
    if (type == nullptr || data == nullptr || (type->flags & kSFXTypeFlag_NoInstances)) return;
    uint32_t alignment = kDefaultAlignment;
    const uint32_t size = InstanceBlock(type, data, &alignment);
    VFXReserve(size, alignment, kVFXReservePerBlock);
}

TEffect* TEffect::Create(TFXSequencer* seq, VFXEvent* event, int32_t index) {
    TType* type = event->pEffectType;
    if (type == nullptr || event->pEffectInit == nullptr || (type->flags & kSFXTypeFlag_NoInstances)) return nullptr;
    uint32_t alignment = kDefaultAlignment;
    const uint32_t size = InstanceBlock(type, event->pEffectInit, &alignment);
    void* memory = nullptr;
    // A size of 0 means that the type allocates for itself, and CreateInstance is then given null
    // memory.
    if (size != 0) {
        memory = VFXAlloc(size, alignment);
        if (memory == nullptr) return nullptr;
    }
    CreateParams params{seq, event, static_cast<uint16_t>(index), 0};
    TEffect* effect = type->CreateInstance(&params, memory);
    // A type can turn an instance down by returning null or by setting `discard`; the block is
    // then handed back.
    if (params.discard != 0 || effect == nullptr) {
        VFXRecycle(memory, size);
        return nullptr;
    }
    // Records the size only when the instance sits at the start of this block. VFXPurgeDeadLists
    // reads it to choose between recycling and freeing, so 0 must stay for instances allocated
    // elsewhere.
    if (effect == memory) effect->blockBytes = size;
    return effect;
}

void TEffect::Release(TEffect* instance) {
    if (instance == nullptr) return;
    TType* type = instance->GetType();
    ZU_ASSERT(type);
    if (type == nullptr) return;
    // Nothing is destroyed yet. The dead list reuses `next`, so the instance must already be off
    // any other list linked through it.
    instance->next = type->pDeadList;
    type->pDeadList = instance;
}

// ---------------------------------------------------------------------------
// Registry

bool VFXRegisterEffectType(TEffect::TType* type) {
    ZU_ASSERT(g_registry.count < EFFECTTYPES_MAX);
    if (g_registry.count >= EFFECTTYPES_MAX) return false;
    ZU_ASSERT(type && !GetType(type->type));
    // Ids must be unique, since look-ups stop at the first match.
    if (type == nullptr || GetType(type->type) != nullptr) return false;
    g_registry.types[g_registry.count++] = type;
    return true;
}

void VFXUnregisterEffectType(uint32_t id) {
    for (int32_t i = 0; i < g_registry.count; ++i) {
        if (g_registry.types[i]->type != id) continue;
        // Closes the gap by moving later types down, which keeps their order but changes their
        // indices.
        for (int32_t k = i + 1; k < g_registry.count; ++k) g_registry.types[k - 1] = g_registry.types[k];
        g_registry.types[--g_registry.count] = nullptr;
        return;
    }
}

TEffect::TType* GetType(uint32_t id) {
    for (int32_t i = 0; i < g_registry.count; ++i)
        if (g_registry.types[i]->type == id) return g_registry.types[i];
    return nullptr;
}

int32_t VFXNumEffectTypes() { return g_registry.count; }

TEffect::TType* VFXGetEffectType(int32_t index) {
    // An index out of range gives null.
    return index >= 0 && index < g_registry.count ? g_registry.types[index] : nullptr;
}

void VFXRegisterBuiltinTypes() {
    for (TEffect::TType* (*builtin)() : kBuiltinTypes) VFXRegisterEffectType(builtin());
}

void VFXPurgeDeadLists() {
    for (int32_t i = 0; i < g_registry.count; ++i) {
        TEffect::TType* type = g_registry.types[i];
        // Follows the address of the link rather than the instance, so removing the head needs no
        // special case.
        TEffect** link = &type->pDeadList;
        while (TEffect* instance = *link) {
            // The first purge to meet an instance only marks it, and the next one destroys it. An
            // instance released during a frame therefore outlives the purge at the start of the
            // next tick.
            if (!(instance->effectFlags & kSFXEffectFlag_Purgable)) {
                instance->effectFlags |= kSFXEffectFlag_Purgable;
                link = &instance->next;
                continue;
            }
            *link = instance->next;
            // Read before the destruction, after which the instance's fields may no longer be
            // used.
            const uint32_t bytes = instance->blockBytes;
            type->DestroyInstance(instance);
            if (bytes != 0)
                VFXRecycle(instance, bytes);
            else
                VFXFree(instance);
        }
    }
}

void VFXLibraryOpen() {
    // Covers types that were registered before the library opened; the built-in ones are added
    // next, so that the loop below opens both kinds.
    for (int32_t i = 0; i < g_registry.count; ++i) g_registry.types[i]->pDeadList = nullptr;
    VFXRegisterBuiltinTypes();
    for (int32_t i = 0; i < g_registry.count; ++i) g_registry.types[i]->Open();
    Glue_InitModule();
}

void VFXLibraryClose() {
    // Two passes are needed: the first marks what was just released, and the second destroys it.
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
    // Follows the purges because they hand blocks back through VFXRecycle.
    VFXReleaseSpares();
    for (int32_t i = 0; i < g_registry.count; ++i) {
        g_registry.types[i]->pDeadList = nullptr;
        g_registry.types[i]->Close();
    }
    // The next open registers them again.
    for (TEffect::TType* (*builtin)() : kBuiltinTypes) VFXUnregisterEffectType(builtin()->type);
    Glue_ShutdownModule();
}

void VFXTickTypes(float dt) {
    // Purges before ticking, once per call, which sets the pace of the two-step destruction.
    VFXPurgeDeadLists();
    for (int32_t i = 0; i < g_registry.count; ++i) g_registry.types[i]->Tick(dt);
}

void VFXPostLoadTypes() {
    for (int32_t i = 0; i < g_registry.count; ++i) g_registry.types[i]->PostLoad();
}

void VFXRelinkTypeTextures() {
    for (int32_t i = 0; i < g_registry.count; ++i) g_registry.types[i]->RelinkTextures();
}
