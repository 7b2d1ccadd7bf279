// Sequencers: spawning, attachment, the update and render passes, state changes.
#include "pyra/src/tfxsequencer.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "common/assert.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/sfxemittertree.h"
#include "pyra/src/vfxalloc.h"
#include "rt_cct/highlevel/chrcntl.h"

namespace {

// One below kUnseenLimit: a new sequencer gets a single update, which raises the count to 30, and
// from then on the limits in Update apply unless CullAll has seen it and set the count back to 0.
constexpr int32_t kUnseenAtCreation = 29;
constexpr int32_t kUnseenLimit = 30;
// Counts the update that notices the finished instance: that one takes the countdown from 3 to 2,
// the next to 1, and the third releases the instance.
constexpr int32_t kRetireCountdown = 3;
// Detail below this counts as 0 in the visibility test.
constexpr float kDetailFloor = 0.025f;
constexpr float kSortKeyBase = 1000.0f;
// Gives the events of one sequencer separate keys: at depth 5 the first gets 1005.00 and the
// second 1005.01.
constexpr float kSortKeyStep = 0.01f;
constexpr float kTinyLength = 1.1754944e-38f;
constexpr uint32_t kSequencerAlignment = 16;

// Singly linked in spawn order. The tail allows appending without a walk, and both ends are null
// when the list is empty.
struct SequencerList {
    TFXSequencer* head = nullptr;
    TFXSequencer* tail = nullptr;
    int32_t currentEvent = 0;
    uint32_t nextSerial = 1;
};

SequencerList g_list;

static_assert(sizeof(TFXSequencer) % alignof(VFXEvent) == 0, "events follow the sequencer");

// One block holds the sequencer with its events directly behind it. Create, ReserveBlocks and
// Teardown must agree on this size, since the block is handed back by it.
uint32_t AllocationSize(int32_t numEvents) {
    return static_cast<uint32_t>(sizeof(TFXSequencer) + static_cast<size_t>(numEvents) * sizeof(VFXEvent));
}

void ResetMotionOffset() { vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, &VFXMotionOffset); }

// The bone's world matrix under the owner's, when the view has it.
bool BoneMatrix(const AnimViewInfo* info, int32_t bone, const mat44flt* ownerMatrix, mat44flt* out) {
    // On failure `out` is left untouched, so the caller can keep its last good matrix.
    if (info == nullptr || info->boneMatrices == nullptr || bone < 0 || bone >= info->maxBones) return false;
    Matrix44Multiply(&info->boneMatrices[bone], ownerMatrix, out);
    return true;
}

// Unlinks `seq`, whose predecessor is `prev` (null for the head).
void Unlink(TFXSequencer* prev, TFXSequencer* seq) {
    if (prev == nullptr)
        g_list.head = seq->next;
    else
        prev->next = seq->next;
    // Removing the last entry makes its predecessor the tail, or null when the list becomes empty.
    // Without this the next Spawn would link onto a block already given back.
    if (g_list.tail == seq) g_list.tail = prev;
    seq->next = nullptr;
}

}  // namespace

TFXSequencer* TFXSequencer::First() { return g_list.head; }

int32_t TFXSequencer::CurrentEvent() { return g_list.currentEvent; }

TFXSequencer::TFXSequencer(VFXInit* init)
    : ppHandle(nullptr),
      flags(0),
      pInit(init),
      next(nullptr),
      key{nullptr, -1},
      time(0.0f),
      unseen(kUnseenAtCreation),
      numEvents(init->NumEvents()),
      serial(g_list.nextSerial++),
      detail(1.0f),
      appliedDetail(1.0f),
      attachMode(kAttach_None),
      attachBone(-1),
      pAnimViewInfo(nullptr),
      pEmitterTree(nullptr) {
    // The init's flags are copied into the sequencer's own because these change while it runs:
    // Stop clears the endless flag and Resume may set it again.
    const uint32_t initFlags = init->Flags();
    if (initFlags & kVFXInitFlag_Bit9) flags |= kSeqFlag_InitBit9;
    if (initFlags & kVFXInitFlag_Endless) flags |= kSeqFlag_Endless;
    mat44flt_Identity(&matrix);
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, &offset);
    VFXEvent* events = Events();
    for (int32_t i = 0; i < numEvents; ++i) {
        void* data = init->EventData(i);
        // The slot lies in the memory behind this object. An event without data gets a null type
        // too, and Update marks it done instead of starting it.
        events[i] = {init->EventFlags(i), nullptr, data != nullptr ? init->EventType(i) : nullptr, data, 0};
    }
}

TFXSequencer::~TFXSequencer() = default;

// Makes a sequencer that is not yet in the list; Spawn links it once it is set up. Returns null
// for an unpatched init or when memory runs out.
TFXSequencer* TFXSequencer::Create(VFXInit* init) {
    ZU_ASSERT(init && init->NumEvents() >= 0);
    if (init == nullptr || !init->IsPatched()) return nullptr;
    void* memory = VFXAlloc(AllocationSize(init->NumEvents()), kSequencerAlignment);
    if (memory == nullptr) return nullptr;
    return new (memory) TFXSequencer(init);
}

void TFXSequencer::ReserveBlocks(const VFXInit* init) {
    if (init == nullptr || !init->IsPatched()) return;
    // Size and alignment must be those Create asks for, so that the spare fits a later sequencer
    // of this init.
    VFXReserve(AllocationSize(init->NumEvents()), kSequencerAlignment, kVFXReservePerBlock);
    for (int32_t i = 0; i < init->NumEvents(); ++i) TEffect::ReserveBlock(init->EventType(i), init->EventData(i));
}

void TFXSequencer::Destroy(TFXSequencer* seq) {
    ZU_ASSERT(seq);
    if (seq == nullptr) return;
    TFXSequencer* prev = nullptr;
    // The walk is needed to find the predecessor. A sequencer that was never linked, such as one
    // Spawn rejects as unseen, is not found and goes straight to teardown.
    for (TFXSequencer* s = g_list.head; s != nullptr; prev = s, s = s->next) {
        if (s != seq) continue;
        Unlink(prev, seq);
        break;
    }
    seq->Teardown();
}

// The caller must have unlinked the sequencer, and must not touch it afterwards. Instances are
// only put on their types' dead lists here, not destroyed.
void TFXSequencer::Teardown() {
    Detach();
    ReleaseInstances();
    pcontext.Release();
    owner.Release();
    if (ppHandle != nullptr) {
        // The handle is the holder's own pointer variable; nulling it tells the holder that the
        // sequencer is gone.
        ZU_ASSERT(*ppHandle == this);
        *ppHandle = nullptr;
        ppHandle = nullptr;
    }
    // The sequencer and its events are one block: end it, then give it back
    // for the next sequencer of as many events.
    void* memory = this;
    // Read while the object is still alive, and from its own event count, because `pInit` may
    // already be null after a reload or kill.
    const uint32_t bytes = AllocationSize(numEvents);
    this->~TFXSequencer();
    VFXRecycle(memory, bytes);
}

// Returns null when the init is unusable, memory runs out, a find-only search has no match, or no
// camera sees a sequencer that must be seen to start. Callers have to accept null.
TFXSequencer* TFXSequencer::Spawn(VFXInit* init, const mat44flt* m, uint32_t spawnFlags, VFXAttachKey attachKey,
                                  const vec4flt* spawnOffset) {
    if (init == nullptr || !init->IsPatched()) return nullptr;
    const uint32_t initFlags = init->Flags();
    if ((initFlags & kVFXInitFlag_OnePerAttachment) || (spawnFlags & kVFXSpawnFlag_FindOnly)) {
        for (TFXSequencer* s = g_list.head; s != nullptr; s = s->next) {
            // A released or killed sequencer dies at the next pass: never hand it out.
            if (!(s->key == attachKey) || (s->flags & (kSeqFlag_Released | kSeqFlag_Killed))) continue;
            // The earlier holder's pointer is nulled before the sequencer goes to a new caller, so
            // two holders never share one handle.
            s->CutHandle();
            return s;
        }
        if (spawnFlags & kVFXSpawnFlag_FindOnly) return nullptr;
    }
    TFXSequencer* seq = Create(init);
    if (seq == nullptr) return nullptr;
    seq->key = attachKey;
    if (m != nullptr) seq->matrix = *m;
    if (spawnOffset != nullptr) seq->offset = *spawnOffset;
    // Attachment comes after the given matrix and may overwrite it. Both must be settled before
    // the visibility test below, which uses the resulting position.
    seq->Attach(attachKey.owner, attachKey.bone);
    seq->ComputeAttachment();
    if (spawnFlags & kVFXSpawnFlag_WaitToBeSeen) {
        // These two flags together are what CullAll looks for when it resumes a sequencer that has
        // come into view.
        seq->flags |= kSeqFlag_Dormant | kSeqFlag_Stopped;
    } else if ((spawnFlags & kVFXSpawnFlag_Dormant) || (initFlags & kVFXInitFlag_Endless)) {
        seq->flags |= kSeqFlag_Dormant;
        if (!(initFlags & kVFXInitFlag_AlwaysUpdate)) seq->flags |= kSeqFlag_Stopped;
    } else if (!(initFlags & kVFXInitFlag_AlwaysUpdate) && !seq->IsSeen()) {
        // Not linked yet, so nothing else has seen it. Dormant sequencers took an earlier branch
        // and do not need to be visible.
        Destroy(seq);
        return nullptr;
    }
    if (g_list.tail != nullptr)
        g_list.tail->next = seq;
    else
        g_list.head = seq;
    // Appended last, so a sequencer spawned during UpdateAll is still reached by that same pass.
    g_list.tail = seq;
    return seq;
}

// ---------------------------------------------------------------------------
// Attachment

void TFXSequencer::Attach(Entity* entity, int32_t bone) {
    // Starts with following the entity as a whole and refines that to a bone or an emitter tree if
    // it can. Without a bone, without view info, or when the tree cannot be made, it stays with
    // the entity.
    if (entity == nullptr) return;
    owner.Set(VFXGlue_EntitySafeTarget(entity));
    attachMode = kAttach_Entity;
    AnimViewInfo* info = VFXGlue_GetAnimViewInfo(entity);
    const bool needsBones = (pInit->Flags() & kVFXInitFlag_NeedsBones) != 0;
    // An init that needs bones cannot do without a starting bone, so a bone of -1 becomes bone 0
    // and the tree is built from there.
    if (needsBones && bone < 0) bone = 0;
    if (bone < 0 || info == nullptr) return;
    pAnimViewInfo = info;
    if (needsBones) {
        pEmitterTree = SFXHub_CreateEmitterTreeFromSkeleton(info, bone, SFXHub_GetEmitterTreeSettings());
        if (pEmitterTree != nullptr) attachMode = kAttach_EmitterTree;
        return;
    }
    attachMode = kAttach_Bone;
    attachBone = static_cast<int16_t>(bone);
}

// Refreshes `matrix` from whatever is followed. When the entity or bone cannot be read, the matrix
// keeps its last value and the effect stays where it was; plain entity mode also drops to no
// attachment.
void TFXSequencer::ComputeAttachment() {
    Entity* entity = VFXGlue_EntityOfSafeTarget(owner.GetTarget());
    switch (attachMode) {
        case kAttach_Entity:
            if (entity == nullptr)
                attachMode = kAttach_None;
            else
                VFXGlue_GetEntityMatrix(entity, &matrix);
            break;
        case kAttach_Bone:
            if (entity != nullptr) {
                mat44flt ownerMatrix;
                VFXGlue_GetEntityMatrix(entity, &ownerMatrix);
                mat44flt boneMatrix;
                if (BoneMatrix(pAnimViewInfo, attachBone, &ownerMatrix, &boneMatrix)) matrix = boneMatrix;
            }
            break;
        case kAttach_EmitterTree:
            if (entity != nullptr) {
                VFXGlue_GetEntityMatrix(entity, &matrix);
                if (pAnimViewInfo != nullptr && pEmitterTree != nullptr) {
                    ZU_ASSERT(pEmitterTree->pAnimInfo == pAnimViewInfo);
                    SFXHub_UpdateEmitterTree(pEmitterTree);
                }
            }
            break;
        default: break;
    }
}

void TFXSequencer::Detach() {
    // The tree is owned by the sequencer and exists only in this mode. `matrix` is left alone, so
    // a detached sequencer keeps its last place.
    if (attachMode == kAttach_EmitterTree) SFXHub_DestroyEmitterTree(pEmitterTree);
    pEmitterTree = nullptr;
    owner.Release();
    attachMode = kAttach_None;
}

// ---------------------------------------------------------------------------
// Update pass

void TFXSequencer::Update(float dt) {
    ZU_ASSERT(pInit);
    if (pInit == nullptr) return;
    // The first update of a killed sequencer only stops it. Later ones find it stopped and run on,
    // which lets its instances come to their end.
    if ((flags & kSeqFlag_Killed) && !(flags & kSeqFlag_Stopped)) {
        Stop();
        return;
    }
    // Out of sight for too long: a dormant sequencer is stopped so that it can be resumed when
    // seen, any other is given up and torn down in the next pass.
    if ((flags & kSeqFlag_Culled) && unseen >= kUnseenLimit) {
        if (flags & kSeqFlag_Dormant)
            Stop();
        else
            flags |= kSeqFlag_AllFinished | kSeqFlag_Released;
        return;
    }
    const uint32_t initFlags = pInit->Flags();
    // A running endless sequencer freezes while unseen: neither its time nor `unseen` advances,
    // and it goes on from the same point once CullAll sets the count to 0.
    if (!(initFlags & kVFXInitFlag_AlwaysUpdate) && !(flags & kSeqFlag_Stopped) && (flags & kSeqFlag_Endless) &&
        unseen >= kUnseenLimit)
        return;
    // Counts updates since a camera last saw the sequencer; CullAll resets it.
    ++unseen;
    const float t0 = time;
    const float t1 = t0 + dt;
    ResetMotionOffset();
    // A free sequencer (most of them) has nothing to follow.
    if (attachMode != kAttach_None) ComputeAttachment();
    if (!(flags & kSeqFlag_AllFinished)) {
        bool allDone = true;
        VFXEvent* events = Events();
        for (int32_t i = 0; i < numEvents; ++i) {
            // Lets code called from the instance's creation or update ask which event is being
            // handled, through CurrentEvent.
            g_list.currentEvent = i;
            VFXEvent& e = events[i];
            if (e.pEffectInit == nullptr) {
                e.countdown = 0;
                e.flags |= kVFXEventFlag_Done | kVFXEventFlag_Idle;
                continue;
            }
            ZU_ASSERT(!e.pEffectInstance || e.pEffectInstance->pSeq == this);
            const float at = pInit->EventTime(i);
            // The window includes its start but not its end, so an event on a boundary fires once.
            // With steps of 0.5, an event at 0.5 is skipped in [0, 0.5) and fires in [0.5, 1.0). A
            // step of 0 fires nothing.
            bool due = t0 <= at && at < t1;
            // An event dropped for low detail may start again after its time has passed. This
            // holds only while it has no instance; afterwards the normal window applies, so it is
            // not restarted at each update.
            if (e.pEffectInstance == nullptr && (initFlags & kVFXInitFlag_LateStart) &&
                (e.flags & kVFXEventFlag_DetailDropped))
                due = at < t1;
            if (!(e.flags & kVFXEventFlag_Stopped) && due) {
                if (e.pEffectInstance == nullptr) {
                    // The threshold must be strictly below the detail to start an instance, while
                    // ApplyDetail drops one only when the threshold is above it. At 0.3 against
                    // 0.3 nothing new starts but a running instance stays.
                    if (e.pEffectType->GetDetailThreshold(e.pEffectInit) < detail) {
                        e.pEffectInstance = TEffect::Create(this, &e, i);
                        if (e.pEffectInstance != nullptr) e.flags &= ~kVFXEventFlag_DetailDropped;
                    }
                } else {
                    e.pEffectInstance->Restart();
                }
                e.flags &= ~kVFXEventFlag_Idle;
                e.countdown = 0;
            } else if (e.pEffectInstance != nullptr) {
                // Endless sequencers do not begin to retire finished instances. Stop clears the
                // endless flag, which lets the countdown start.
                if ((e.pEffectInstance->effectFlags & kSFXEffectFlag_Finished) && !(flags & kSeqFlag_Endless) &&
                    e.countdown == 0)
                    e.countdown = kRetireCountdown;
                if (e.countdown > 0 && --e.countdown < 1) {
                    e.countdown = 0;
                    e.flags |= kVFXEventFlag_Done | kVFXEventFlag_Idle;
                    TEffect::Release(e.pEffectInstance);
                    e.pEffectInstance = nullptr;
                }
            }
            if (e.pEffectInstance != nullptr) {
                allDone = false;
                // Also reached by an instance created just above, which gets the whole step at
                // once.
                e.pEffectInstance->Advance(dt);
            }
        }
        // Having no live instance does not mean finished while the first event is still ahead:
        // with event 0 at 0.5 and `t1` at 0.1 the sequence goes on. Equality counts as ahead too,
        // since the window leaves out its end. A sequence without events finishes at once.
        if (allDone && !(numEvents != 0 && t1 <= pInit->EventTime(0))) {
            flags |= kSeqFlag_AllFinished;
            // Without a duration there is no end time to wait for, so the check below would never
            // release it.
            if (pInit->Duration() <= 0.0f) flags |= kSeqFlag_Released;
        }
    }
    // Back to neutral, so a world matrix computed outside this pass gets no leftover offset.
    ResetMotionOffset();
    time = t1;
    const float duration = pInit->Duration();
    if (duration > 0.0f && time > duration) {
        // Looping starts again from 0 and drops the overshoot: at 2.1 of a duration of 2.0 the
        // time becomes 0, not 0.1. A sequence that does not loop is first stopped, and released
        // only once its events are finished.
        if ((pInit->Flags() & kVFXInitFlag_Loop) && !(flags & kSeqFlag_Stopped))
            Restart();
        else if (!(flags & kSeqFlag_AllFinished))
            Stop();
        else
            flags |= kSeqFlag_Released;
    }
}

void TFXSequencer::UpdateAll(float dt) {
    TFXSequencer* prev = nullptr;
    TFXSequencer* seq = g_list.head;
    while (seq != nullptr) {
        // Checked before the update because a killed sequencer may have no init any more. One that
        // gets flagged during its own update stays in the list until the next pass.
        if (seq->flags & (kSeqFlag_Remove | kSeqFlag_Released)) {
            Unlink(prev, seq);
            seq->Teardown();
        } else {
            // The sequencer must survive this call, as its link is read afterwards. Code run from
            // here should flag it with Release rather than Destroy it.
            seq->Update(dt);
            prev = seq;
        }
        // Updates may append sequencers: read the link again.
        seq = prev != nullptr ? prev->next : g_list.head;
    }
}

void TFXSequencer::RemoveReleased() {
    TFXSequencer* prev = nullptr;
    TFXSequencer* seq = g_list.head;
    while (seq != nullptr) {
        // Read first, because Unlink clears the link and Teardown gives the block back.
        TFXSequencer* following = seq->next;
        if (seq->flags & (kSeqFlag_Remove | kSeqFlag_Released)) {
            Unlink(prev, seq);
            seq->Teardown();
        } else {
            prev = seq;
        }
        seq = following;
    }
}

// ---------------------------------------------------------------------------
// State changes

void TFXSequencer::ReleaseInstances() {
    VFXEvent* events = Events();
    for (int32_t i = 0; i < numEvents; ++i) {
        TEffect::Release(events[i].pEffectInstance);
        events[i].pEffectInstance = nullptr;
    }
}

void TFXSequencer::Stop() {
    // A second call does nothing, so instances are told to stop once per run. They are not
    // released here but retire through the countdown in Update.
    if (flags & kSeqFlag_Stopped) return;
    flags |= kSeqFlag_Stopped;
    flags &= ~kSeqFlag_Endless;
    VFXEvent* events = Events();
    for (int32_t i = 0; i < numEvents; ++i) {
        if (events[i].pEffectInstance == nullptr)
            events[i].flags |= kVFXEventFlag_Idle;
        else
            events[i].pEffectInstance->Stop();
    }
    // Keeps events from firing until Resume clears the flag.
    for (int32_t i = 0; i < numEvents; ++i) events[i].flags |= kVFXEventFlag_Stopped;
}

// Drops live instances without letting them finish and plays from 0. The events' stopped flags are
// left as they are, so a stopped sequencer has to come here through Resume.
void TFXSequencer::Restart() {
    time = 0.0f;
    unseen = 0;
    flags &= ~(kSeqFlag_AllFinished | kSeqFlag_Stopped);
    ReleaseInstances();
    VFXEvent* events = Events();
    for (int32_t i = 0; i < numEvents; ++i) events[i].flags &= ~kVFXEventFlag_Done;
}

void TFXSequencer::Resume() {
    if (!(flags & kSeqFlag_Stopped)) return;
    time = 0.0f;
    unseen = 0;
    flags &= ~kSeqFlag_Stopped;
    // Stop cleared the endless flag, so it is taken from the init again.
    if ((flags & kSeqFlag_Dormant) && pInit != nullptr && (pInit->Flags() & kVFXInitFlag_Endless))
        flags |= kSeqFlag_Endless;
    // A resumed sequence plays again: its events fire anew.
    VFXEvent* events = Events();
    for (int32_t i = 0; i < numEvents; ++i) events[i].flags &= ~kVFXEventFlag_Stopped;
    Restart();
}

void TFXSequencer::Release() {
    // Only marks the sequencer: it stays in the list, with its handle, until the next UpdateAll or
    // RemoveReleased tears it down. The owner is let go at once.
    flags |= kSeqFlag_Released;
    owner.Release();
}

void TFXSequencer::ApplyDetail(float level) {
    VFXEvent* events = Events();
    for (int32_t i = 0; i < numEvents; ++i) {
        VFXEvent& e = events[i];
        if (e.pEffectInstance == nullptr) continue;
        // An instance whose threshold is above the detail goes without being asked; otherwise it
        // decides for itself in DetailChanged.
        if (e.pEffectType->GetDetailThreshold(e.pEffectInit) > detail ||
            e.pEffectInstance->DetailChanged(appliedDetail, level)) {
            TEffect::Release(e.pEffectInstance);
            e.pEffectInstance = nullptr;
            // The dropped flag lets Update start the event again later if the init allows late
            // starts.
            e.flags |= kVFXEventFlag_DetailDropped | kVFXEventFlag_Done | kVFXEventFlag_Idle;
        }
    }
    appliedDetail = level;
}

// ---------------------------------------------------------------------------
// Reload, kill, handles and attachment stops

void TFXSequencer::ReplaceInit(VFXInit* oldInit, VFXInit* newInit) {
    ZU_ASSERT(oldInit);
    for (TFXSequencer* seq = g_list.head; seq != nullptr; seq = seq->next) {
        if (seq->pInit == oldInit) {
            // Must come before the Spawn below. If the init allows one sequencer per attachment,
            // Spawn searches by the same key and would otherwise hand back this dying sequencer.
            seq->flags |= kSeqFlag_Killed | kSeqFlag_Released;
            seq->pInit = nullptr;
            if (newInit != nullptr && (seq->flags & kSeqFlag_Dormant)) {
                // The replacement is appended to the list being walked. The walk reaches it later
                // and does not replace it again, as it plays the new init.
                TFXSequencer* respawned = Spawn(newInit, &seq->matrix, kVFXSpawnFlag_Dormant, seq->key, &seq->offset);
                // The holder's pointer moves to the replacement before RemoveReleased tears down
                // the old sequencer, which would null it. The holder notices no gap.
                if (respawned != nullptr && respawned != seq && seq->ppHandle != nullptr &&
                    respawned->ppHandle == nullptr)
                    TakeHandle(respawned, seq);
            }
            continue;
        }
        // Sequencers playing other inits stay, but their instances are told, since they may refer
        // to the replaced one.
        if (seq->flags & (kSeqFlag_Killed | kSeqFlag_Released)) continue;
        VFXEvent* events = seq->Events();
        for (int32_t i = 0; i < seq->numEvents; ++i)
            if (events[i].pEffectInstance != nullptr) events[i].pEffectInstance->OnInitReloaded(&events[i], oldInit, newInit);
    }
    RemoveReleased();
    // Follows the removal, which is what puts the instances on the dead lists.
    VFXPurgeDeadLists();
}

void TFXSequencer::KillByInit(VFXInit* init) {
    for (TFXSequencer* seq = g_list.head; seq != nullptr; seq = seq->next) {
        if (seq->pInit != init) continue;
        seq->flags |= kSeqFlag_Killed | kSeqFlag_Released;
        // The sequencer stays listed until the next pass. UpdateAll and CullAll test its flags
        // before using `pInit`, so null is acceptable there.
        seq->pInit = nullptr;
    }
}

void TFXSequencer::ReleaseReloaded(VFXInit* init) {
    for (TFXSequencer* seq = g_list.head; seq != nullptr; seq = seq->next) {
        if (seq->pInit == nullptr || !(seq->pInit->Flags() & kVFXInitFlag_Reloaded)) continue;
        // A null `init` matches every reloaded init.
        if (init != nullptr && seq->pInit != init) continue;
        seq->flags |= kSeqFlag_Released;
        // The holder loses its pointer now instead of at teardown in a later pass.
        seq->CutHandle();
    }
}

void TFXSequencer::StopByAttachment(VFXInit* init, VFXAttachKey attachKey) {
    // Bone -1 of an entity means all of its bones: effects left on a bone of
    // a dying entity must stop with it.
    const bool anyBone = attachKey.owner != nullptr && attachKey.bone == -1;
    for (TFXSequencer* seq = g_list.head; seq != nullptr; seq = seq->next) {
        // Compares the key given at spawn, which remains after the owner reference has been
        // released, so effects of an entity already gone are still found.
        if (seq->key.owner != attachKey.owner || (!anyBone && seq->key.bone != attachKey.bone)) continue;
        if (init != nullptr && seq->pInit != init) continue;
        seq->Stop();
    }
}

// Moves the handle and points the holder's variable at the new sequencer. When the old one has no
// handle, the new one ends up without one as well.
void TFXSequencer::TakeHandle(TFXSequencer* newSeq, TFXSequencer* oldSeq) {
    ZU_ASSERT_MSG(oldSeq, "ap");
    if (oldSeq == nullptr || newSeq == nullptr) return;
    ZU_ASSERT(!newSeq->ppHandle);
    if (newSeq->ppHandle != nullptr) return;
    newSeq->ppHandle = oldSeq->ppHandle;
    oldSeq->ppHandle = nullptr;
    if (newSeq->ppHandle != nullptr) *newSeq->ppHandle = newSeq;
}

void TFXSequencer::CutHandle() {
    if (ppHandle == nullptr) return;
    *ppHandle = nullptr;
    // Only the link to the holder ends; the sequencer itself plays on.
    ppHandle = nullptr;
}

// ---------------------------------------------------------------------------
// Parameters and broadcasts

void TFXSequencer::GetEventParam(int32_t index, uintptr_t selector, float* out) {
    *out = 0.0f;
    ZU_ASSERT(index >= 0 && index < numEvents);
    if (index < 0 || index >= numEvents) return;
    if (TEffect* instance = Events()[index].pEffectInstance) instance->GetParam(selector, out);
}

// Works on the init alone, without a sequencer. The index also fits the sequencer's events, which
// are laid out in the init's order. The first match wins, and -1 passed on to GetEventParam yields
// 0.
int32_t TFXSequencer::FindEventByParam(VFXInit* init, const VFXGuid& name) {
    const int32_t n = init->IsPatched() ? init->NumEvents() : 0;
    for (int32_t i = 0; i < n; ++i) {
        TEffect::TType* type = init->EventType(i);
        if (type != nullptr && type->ProvidesParam(name, init->EventData(i))) return i;
    }
    return -1;
}

void TFXSequencer::SetIntensity(float intensity) {
    // Reaches only instances alive now; one created later does not get this value.
    for (int32_t i = 0; i < numEvents; ++i)
        if (TEffect* instance = Events()[i].pEffectInstance) instance->SetIntensity(intensity);
}

void TFXSequencer::RelinkTextures() {
    for (int32_t i = 0; i < numEvents; ++i)
        if (TEffect* instance = Events()[i].pEffectInstance) instance->RelinkTextures();
}

void TFXSequencer::RelinkAllTextures() {
    for (TFXSequencer* seq = g_list.head; seq != nullptr; seq = seq->next) seq->RelinkTextures();
}

void TFXSequencer::OnChainedByte(uint8_t value) {
    for (int32_t i = 0; i < numEvents; ++i)
        if (TEffect* instance = Events()[i].pEffectInstance) instance->OnChainedByte(value);
}

bool TFXSequencer::OnChainedRequest(uintptr_t request) {
    // The first instance to accept ends the search, so later events are not asked.
    for (int32_t i = 0; i < numEvents; ++i)
        if (TEffect* instance = Events()[i].pEffectInstance)
            if (instance->OnChainedRequest(request)) return true;
    return false;
}

uintptr_t TFXSequencer::OnChainedQuery(uintptr_t id) {
    // 0 means no answer, so an instance cannot give 0 as a result.
    for (int32_t i = 0; i < numEvents; ++i)
        if (TEffect* instance = Events()[i].pEffectInstance)
            if (const uintptr_t answer = instance->OnChainedQuery(id)) return answer;
    return 0;
}

bool TFXSequencer::OnChainedRequestFollowers(int32_t index, uintptr_t request) {
    VFXEvent* events = Events();
    // Only the unbroken run of followers directly behind `index` is asked. If events 1, 2 and 4
    // are followers and 3 is not, a call with 0 asks 1 and 2.
    for (int32_t i = index + 1; i < numEvents && (events[i].flags & kVFXEventFlag_Follower); ++i)
        if (events[i].pEffectInstance != nullptr && events[i].pEffectInstance->OnChainedRequest(request)) return true;
    return false;
}

void TFXSequencer::GatherStats(VFXStats* stats) {
    stats->numSequencers += 1;
    stats->numEvents += static_cast<uint32_t>(numEvents);
    // Adds to the caller's totals and covers this block only; instances add their own share below.
    stats->bytesUsed += AllocationSize(numEvents);
    for (int32_t i = 0; i < numEvents; ++i)
        if (TEffect* instance = Events()[i].pEffectInstance) instance->GatherStats(stats);
}

// ---------------------------------------------------------------------------
// Render pass

namespace {

// What the visibility test reads of a camera, taken once per camera and pass
// rather than once per effect. The field of view is asked for only when an
// effect lies beyond the near plane, as the test asks for it.
struct CameraView {
    QvCamera* camera = nullptr;
    mat44flt world;
    float nearClip = 0.0f;
    float fov = 0.0f;
    bool fovKnown = false;

    void Take(QvCamera* c) {
        camera = c;
        VFXGlue_GetCameraMatrix(c, &world);
        nearClip = VFXGlue_GetNearClip(c);
        // A view taken again for another camera must not keep the old field of view.
        fovKnown = false;
    }
    float FieldOfView() {
        if (!fovKnown) {
            fov = VFXGlue_GetFieldOfView(camera);
            fovKnown = true;
        }
        return fov;
    }
};

// Inlined into the culling loop, where its answers stay in registers.
__attribute__((always_inline)) inline bool TestVisibility(VFXInit* init, CameraView& view, const vec4flt* position, float* depth, float* detail,
                    float* distance) {
    // Elements 12 to 14 are the camera's position and 8 to 10 the axis along which depth is
    // measured. All three outputs are written even when the answer is false, and CullAll uses them
    // then too.
    const mat44flt& c = view.world;
    const float dx = position->x - c.m[12];
    const float dy = position->y - c.m[13];
    const float dz = position->z - c.m[14];
    *distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    *depth = dx * c.m[8] + dy * c.m[9] + dz * c.m[10];
    *detail = 1.0f;
    const float size = init->Size();
    // Within the near distance the detail stays 1. Beyond it, detail falls with distance: a field
    // of view of 1.0 and size 2 give 0.2 at distance 10, and 0.02 at 100, which is under the floor
    // and becomes 0.
    if (view.nearClip < *distance) {
        const float x = view.FieldOfView() / (*distance + kTinyLength) * size;
        *detail = x < 0.0f ? 0.0f : (x < 1.0f ? x : 1.0f);
        if (*detail < kDetailFloor) *detail = 0.0f;
    }
    // The detail must be strictly above the minimum, so a detail of 0 fails even for a minimum of
    // 0.
    return VFXGlue_SphereInFrustum(view.camera, position, size) >= 0 && *detail > init->MinDetail();
}

vec4flt Position(const TFXSequencer* seq) {
    vec4flt p;
    mat44flt_TransformVec4(&seq->matrix, &seq->offset, &p);
    return p;
}

}  // namespace

bool VFXTestVisibility(VFXInit* init, QvCamera* camera, const vec4flt* position, float* depth, float* detail,
                       float* distance) {
    CameraView view;
    view.Take(camera);
    return TestVisibility(init, view, position, depth, detail, distance);
}

// Needs the final matrix and a non-null init. Without cameras the answer is false.
bool TFXSequencer::IsSeen() {
    const VFXCameraList& list = VFXGlue_GetCameraList();
    const vec4flt p = Position(this);
    for (int32_t c = 0; c < list.n; ++c) {
        float depth, seen, distance;
        if (VFXTestVisibility(pInit, list.cameras[c], &p, &depth, &seen, &distance)) return true;
    }
    return false;
}

int32_t VFXSequencerRenderCallback(void* data) {
    VFXEvent* event = static_cast<VFXEvent*>(data);
    TEffect* instance = event->pEffectInstance;
    // The element is queued by CullAll and drawn later; by then the instance may have been
    // released, leaving the event empty.
    if (instance == nullptr) return 1;
    if (instance->pSeq->flags & (kSeqFlag_Remove | kSeqFlag_Killed | kSeqFlag_Released)) return 1;
    instance->Render();
    return 1;
}

// Inlined into the culling loop, its only caller.
__attribute__((always_inline)) inline void TFXSequencer::Submit(float sortKey) {
    VFXEvent* events = Events();
    // The key advances for skipped events too, so an event's key does not depend on whether its
    // neighbours are drawn.
    for (int32_t i = 0; i < numEvents; ++i, sortKey += kSortKeyStep) {
        VFXEvent& e = events[i];
        if (e.pEffectInstance == nullptr || (e.pEffectInstance->effectFlags & kSFXEffectFlag_NoSubmit) ||
            (e.flags & kVFXEventFlag_DetailDropped))
            continue;
        ZU_ASSERT(e.pEffectInit && e.pEffectType);
        if (e.pEffectType->flags & kSFXTypeFlag_NoSubmit) continue;
        VFXGlue_AddRenderElement(VFXSequencerRenderCallback, &e, e.pEffectInstance->layer, sortKey);
    }
}

void TFXSequencer::CullAll() {
    const VFXCameraList& list = VFXGlue_GetCameraList();
    // The views below are a fixed array, so the camera count is kept within its size.
    const int32_t numCameras = list.n < 0 ? 0 : (list.n > VFXCameraList::MAXN ? VFXCameraList::MAXN : list.n);
    CameraView views[VFXCameraList::MAXN];
    for (int32_t c = 0; c < numCameras; ++c) views[c].Take(list.cameras[c]);
    for (TFXSequencer* seq = g_list.head; seq != nullptr; seq = seq->next) {
        // Must come before the init is used below, which may be null for killed sequencers.
        if (seq->flags & (kSeqFlag_AllFinished | kSeqFlag_Killed | kSeqFlag_Released)) continue;
        if (seq->flags & kSeqFlag_Hidden) {
            // Time spent hidden does not count as time out of sight, so hiding does not lead to
            // culling or freezing.
            seq->unseen = 0;
            continue;
        }
        const vec4flt p = Position(seq);
        float bestDetail = 0.0f;
        float nearest = FLT_MAX;
        bool seen = false;
        for (int32_t c = 0; c < numCameras; ++c) {
            float depth, detail, distance;
            if (TestVisibility(seq->pInit, views[c], &p, &depth, &detail, &distance)) {
                // Only submission reads the current list; it is null again
                // before anything else of the sequencer runs.
                VFXGlue_SetCurrentDisplayList(list.displayLists[c]);
                seen = true;
                seq->Submit(depth + kSortKeyBase);
                VFXGlue_SetCurrentDisplayList(nullptr);
            }
            // Taken over all cameras, including those that do not see the effect. With no cameras
            // the detail is 0 and `nearest` stays at FLT_MAX.
            if (detail > bestDetail) bestDetail = detail;
            if (distance < nearest) nearest = distance;
        }
        seq->SetDetail(bestDetail);
        if (seen) {
            seq->unseen = 0;
            // Resuming releases the old instances, possibly just submitted above. The queued
            // elements point at events, not instances, so the callback finds either nothing or the
            // event's new instance.
            if ((seq->flags & kSeqFlag_Dormant) && (seq->flags & kSeqFlag_Stopped)) seq->Resume();
        }
        // Distance alone decides here, even if no camera sees the effect. One resumed just above
        // is no longer stopped and is not restarted twice.
        if ((seq->pInit->Flags() & kVFXInitFlag_RestartNear) && nearest < seq->pInit->RestartDistance() &&
            (seq->flags & kSeqFlag_Stopped))
            seq->Resume();
    }
}

// Looked up anew at each call instead of keeping a raw entity pointer; the result can be null.
Entity* TFXSequencer::Owner() const { return VFXGlue_EntityOfSafeTarget(owner.GetTarget()); }
