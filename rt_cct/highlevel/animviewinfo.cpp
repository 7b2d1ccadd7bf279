// Creating and destroying anim view infos, and releasing their bone
// matrices while they are not drawn.
#include <cstring>
#include <new>

#include "common/assert.h"
#include "rt_cct/cctblendstack.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "rt_cct/highlevel/eventsout.h"
#include "rt_cct/ska/skakeyframe.h"

namespace {

// Builds and tears down the per-actor animation record and manages the memory of its bone
// matrices. Creation sets each pointer to null before it allocates, enters the character's first
// state, sizes the matrices for its largest skeleton and binds the model last. Matrices can later
// be given up at once or through a two-list queue that each flush advances, and be taken back when
// the view is drawn again. Two flags in the view, released and queued, tell every one of these
// functions who holds the matrices, so they must change together with the pointers.
const char kOutOfMemory[] = "Out of memory for anim internals.\nasset %s, %d bones.\n  Probably too many active actors.";

// One list is being released while the other collects. A view queued now goes to the list that is
// not current; the next flush only makes that list current, and the flush after it releases the
// view. With current at 0 a view enters list 1 and goes at the second flush.
struct DeferredReleaseModule {
    AnimViewInfo* lists[2][CHRCNTL_DEFERRED_RELEASE_VIEWS] = {};
    int32_t counts[2] = {0, 0};
    int32_t current = 0;
};
DeferredReleaseModule g_release;

// Returns a record to "no state" but keeps its value array and only empties it, so nothing is
// allocated again. The nodeValues pointer must already be null or valid, which is why creation
// runs this after making the arrays.
void ResetHistoryRecord(ChrCntl_StateHistory& record) {
    record.state = nullptr;
    record.frame = 0.0f;
    record.frameCount = 1.0f;
    record.start = 0.0f;
    record.hasTransition = 0;
    record.transition[0] = 0;
    record.transition[1] = 0;
    record.transition[2] = 1;
    record.transition[3] = 0;
    if (record.nodeValues != nullptr) record.nodeValues->count = 0;
}

void SetIdentities(mat44flt* matrices, int32_t count) {
    for (int32_t i = 0; i < count; ++i) mat44flt_Identity(&matrices[i]);
}

// Frees the storage and marks the view released, which tells destruction not to free it again.
// Clearing the queued flag makes a flush pass over any further entry for the same view.
void ReleaseMatrices(AnimViewInfo* viewInfo) {
    viewInfo->flags |= CHRCNTL_VIEW_MATRICES_RELEASED;
    viewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_RELEASE_QUEUED);
    ChrCntl_Free(viewInfo->frameCache);
    ChrCntl_Free(viewInfo->boneMatrixBlock);
    viewInfo->frameCache = nullptr;
    viewInfo->boneMatrixBlock = nullptr;
    // This points into the block freed above and is never freed itself; it must not outlive it.
    viewInfo->boneMatrices = nullptr;
}

// Zero bytes stand in for construction, so T must be a plain type for which all zeros is a valid
// value. Answers null when the allocator refuses.
template <typename T>
T* AllocZeroed(int32_t count) {
    void* block = ChrCntl_Alloc(uint32_t(count) * sizeof(T));
    if (block != nullptr) std::memset(block, 0, size_t(count) * sizeof(T));
    return static_cast<T*>(block);
}

// Two matrices for each bone in one block: 65 bones take 130. Whoever fills the block must use the
// same doubled count.
mat44flt* AllocMatrices(int32_t maxBones) {
    return static_cast<mat44flt*>(ChrCntl_Alloc(uint32_t(maxBones) * 2u * sizeof(mat44flt)));
}

// The size depends on the bone count, so the cache is initialised for the same maxBones it was
// allocated with.
SkaFrameCache* AllocFrameCache(int32_t maxBones) {
    auto* cache = static_cast<SkaFrameCache*>(ChrCntl_Alloc(SkaFrameCacheBytes(maxBones)));
    if (cache != nullptr) SkaInitFrameCache(cache, maxBones);
    return cache;
}

// Steps 1 to 4 of creation: the record's initial values and its value arrays.
bool InitInternals(AnimViewInfo* viewInfo, void* owner, ChrCntl_Character* character) {
    // Every pointer that destruction looks at gets a value in this function, before any early
    // return of the caller. A view whose creation failed can therefore still be handed to
    // ChrCntl_DestroyAnimViewInfo to free what was made.
    viewInfo->nextViewInfo = nullptr;
    viewInfo->curTime = 0.0f;
    viewInfo->prevTime = 0.0f;
    for (ChrCntl_MoveRecord& record : viewInfo->movementRecords) record.anim = nullptr;
    viewInfo->flags = CHRCNTL_VIEW_INITIAL_FLAGS;
    viewInfo->character = character;
    viewInfo->owner = owner;
    viewInfo->modelIndex = 0;
    viewInfo->state = nullptr;
    viewInfo->stateHash = CHRCNTL_ANY_HASH;
    viewInfo->frame = 0.0f;
    // Lies before frame 0, so the previous frame differs from the current one from the start.
    viewInfo->prevFrame = -1.0f;
    viewInfo->frameCount = 1.0f;
    QuatSetIdentity(&viewInfo->rootMotion.quat);
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, &viewInfo->rootMotion.translation);
    vec4flt_Set(1.0f, 1.0f, 1.0f, 1.0f, &viewInfo->rootMotion.scale);
    viewInfo->fadeMode = 0;
    viewInfo->fadeTime = viewInfo->fadeDuration = 0.0f;
    viewInfo->holdFirstFrame = 0;
    viewInfo->eventReceiver = nullptr;
    viewInfo->nextMovementRecord = 0;
    vec3flt_Set(1.0f, 1.0f, 1.0f, &viewInfo->rootScale);
    viewInfo->stateChangeNumber = 0;
    viewInfo->movementStamp = 0;
    viewInfo->lastAnim = nullptr;
    viewInfo->skeletonFilter = nullptr;
    viewInfo->loopedAnims = 0;
    viewInfo->lastChoice = -1;
    viewInfo->lastChoiceValue = -1.0f;
    viewInfo->debugPrint = 0;
    viewInfo->m_Ragdoll = nullptr;
    viewInfo->customEvaluate = nullptr;
    viewInfo->customLength = nullptr;
    viewInfo->playbackRate = 1.0f;
    viewInfo->boneHierarchy = nullptr;
    viewInfo->boneAtomic = nullptr;
    viewInfo->boneNodeId = nullptr;
    viewInfo->morphAtomics = nullptr;
    viewInfo->numMorphAtomics = 0;
    viewInfo->variableSlots = nullptr;
    viewInfo->boneModifiers = nullptr;
    viewInfo->boneCallbacks = nullptr;
    viewInfo->numBoneModifiers = viewInfo->numBoneCallbacks = 0;
    viewInfo->boneMatrices = viewInfo->boneMatrixBlock = nullptr;
    viewInfo->frameCache = nullptr;
    void* stack = ChrCntl_Alloc(sizeof(CctBlendStack));
    // Built in place in toolkit memory, so destruction has to call the destructor by hand before
    // freeing it.
    viewInfo->blendStack = stack ? new (stack) CctBlendStack() : nullptr;

    viewInfo->nodeValues = ChrCntl_CreateFloatArray();
    bool instVarsInited = viewInfo->nodeValues != nullptr && viewInfo->blendStack != nullptr;
    for (ChrCntl_StateHistory& record : viewInfo->stateHistory) {
        // The array is created before the result is folded in, so the loop does not stop at a
        // failure: each record ends up with an array or null, never with leftover memory contents.
        record.nodeValues = ChrCntl_CreateFloatArray();
        instVarsInited = instVarsInited && record.nodeValues != nullptr;
    }
    ZU_ASSERT_MSG(instVarsInited,
                  "Out of memory for anim internals.\nasset %s\nProbably too many active actors.",
                  ChrCntl_GetAssetName(viewInfo));
    for (ChrCntl_StateHistory& record : viewInfo->stateHistory) ResetHistoryRecord(record);
    viewInfo->historyIndex = 0;
    return instVarsInited;
}

// Enters the character's first state at time 0, then lets its transitions fire. Does nothing when
// automatic transitions are switched off or the character has no first state.
void EnterInitialState(AnimViewInfo* viewInfo) {
    if (viewInfo->flags & CHRCNTL_VIEW_NO_AUTO_TRANSITIONS) return;
    uint32_t hash = 0;
    if (!ChrCntl_FirstState(viewInfo->character, nullptr, &hash)) return;
    ChrCntl_EnterState(viewInfo, hash, true, 0.0f);
    ChrCntl_CheckTransitions(viewInfo, -1);
}

// Step 9: the largest model, with its reports.
void SizeBones(AnimViewInfo* viewInfo, const ChrCntl_Character* character) {
    // One block has to serve whichever of the character's models is shown, so the largest decides:
    // skeletons of 40, 65 and 52 bones give 65.
    int32_t largest = 0;
    for (int32_t s = 0; s < character->numSkeletons; ++s)
        if (character->skeletons[s].numBones > largest) largest = character->skeletons[s].numBones;
    viewInfo->maxBones = static_cast<int16_t>(largest);
    ZU_ASSERT_MSG(viewInfo->maxBones < 251, "ERROR: too many bones in model %s (%d), max %d\n",
                  ChrCntl_GetAssetName(viewInfo), int(viewInfo->maxBones), int(CHRCNTL_MAX_BONES));
    viewInfo->boneMatrixBlock = AllocMatrices(viewInfo->maxBones);
    // boneMatrices is the pointer for use, boneMatrixBlock the one that owns the memory; both
    // start at the same place.
    viewInfo->boneMatrices = viewInfo->boneMatrixBlock;
    ZU_ASSERT_MSG(viewInfo->boneMatrices != 0, kOutOfMemory, ChrCntl_GetAssetName(viewInfo),
                  int(viewInfo->maxBones));
    for (int32_t s = 0; s < character->numSkeletons; ++s) {
        const ChrCntl_Skeleton& skeleton = character->skeletons[s];
        // Bone 0 is the root and may have -1 as its parent, so the check starts at bone 1. A
        // second root is only reported.
        for (int32_t b = 1; b < skeleton.numBones; ++b)
            ZU_WARNING(skeleton.parents[b] != -1, "ERROR: more than one root bone in model %s\n",
                       ChrCntl_GetAssetName(viewInfo));
    }
}

}  // namespace

// Answers true only for a view that has its matrices and is bound to its model. After false the
// view may already own memory, which ChrCntl_DestroyAnimViewInfo frees.
bool ChrCntl_InitAnimViewInfo(AnimViewInfo* viewInfo, void* owner, ChrCntl_Character* character,
                              bool wantFrameCache) {
    ZU_CHECK(viewInfo && character, false);
    if (!InitInternals(viewInfo, owner, character)) return false;

    const int32_t numVariables = ChrCntl_GetNumVariableFunctions();
    // With no variable functions registered the pointer stays null. A refused allocation also
    // leaves it null and does not fail the creation.
    if (numVariables > 0) {
        viewInfo->variableSlots = static_cast<ChrCntl_VariableSlot*>(
            ChrCntl_Alloc(uint32_t(numVariables) * sizeof(ChrCntl_VariableSlot)));
        for (int32_t i = 0; viewInfo->variableSlots && i < numVariables; ++i)
            viewInfo->variableSlots[i] = {0, 0.0f};
    }

    // Entered twice: the second check can follow a transition the first one
    // only reached.
    EnterInitialState(viewInfo);
    EnterInitialState(viewInfo);

    viewInfo->boneModifiers = AllocZeroed<ChrCntl_BoneModifier>(CHRCNTL_BONE_MODIFIER_ROOM);
    viewInfo->boneCallbacks = AllocZeroed<ChrCntl_BoneCallback>(CHRCNTL_BONE_MODIFIER_ROOM);
    viewInfo->numBoneModifiers = viewInfo->numBoneCallbacks = 0;
    viewInfo->modelIndex = 0;
    viewInfo->maxBones = 0;
    viewInfo->scale = character->scale;
    // Worked out once for later use: a scale of 2 gives 0.5. The character's scale must not be
    // zero.
    viewInfo->invScale = 1.0f / character->scale;
    viewInfo->numMorphTargets = 0;

    if (character->skeletons != nullptr) {
        SizeBones(viewInfo, character);
        if (wantFrameCache) {
            // Records that this view wants a cache, not just that it has one:
            // ChrCntl_ReacquireBoneMatrices reads the flag to decide whether to build a new one.
            viewInfo->flags |= CHRCNTL_VIEW_OWNS_FRAME_CACHE;
            viewInfo->frameCache = AllocFrameCache(viewInfo->maxBones);
            ZU_ASSERT_MSG(viewInfo->frameCache != 0, kOutOfMemory, ChrCntl_GetAssetName(viewInfo),
                          int(viewInfo->maxBones));
        }
        if (viewInfo->boneMatrixBlock != nullptr)
            SetIdentities(viewInfo->boneMatrixBlock, 2 * viewInfo->maxBones);
    }

    // Set only now, because EnterInitialState returns at once when it finds this flag.
    viewInfo->flags |= CHRCNTL_VIEW_NO_AUTO_TRANSITIONS;
    vec4flt_SetZero(&viewInfo->rootOffset);
    viewInfo->boundState = nullptr;
    viewInfo->boundBone = -1;
    // Reached with null when the character has no skeletons or the block was refused. The view is
    // then left unbound.
    if (viewInfo->boneMatrices == nullptr) return false;

    ChrCntl_BindClump(viewInfo);
    ChrCntl_ResetEventHistory(viewInfo);
    viewInfo->debugPrint = 0;
    return true;
}

// Frees all that the view owns but not the view record itself, which stays the caller's. Pointers
// are cleared as they are freed.
void ChrCntl_DestroyAnimViewInfo(AnimViewInfo* viewInfo) {
    ZU_CHECK(viewInfo, );
    ChrCntl_DestroyFloatArray(viewInfo->nodeValues);
    viewInfo->nodeValues = nullptr;
    for (ChrCntl_StateHistory& record : viewInfo->stateHistory) {
        ChrCntl_DestroyFloatArray(record.nodeValues);
        record.nodeValues = nullptr;
    }
    ChrCntl_Free(viewInfo->boneModifiers);
    ChrCntl_Free(viewInfo->boneCallbacks);
    viewInfo->boneModifiers = nullptr;
    viewInfo->boneCallbacks = nullptr;
    ChrCntl_Free(viewInfo->variableSlots);
    viewInfo->variableSlots = nullptr;
    // A released view has already given these up. One that is merely queued still holds them, so
    // they are freed here and its queue entry is cleared at the end.
    if (!(viewInfo->flags & CHRCNTL_VIEW_MATRICES_RELEASED)) {
        ChrCntl_Free(viewInfo->frameCache);
        ChrCntl_Free(viewInfo->boneMatrixBlock);
    }
    viewInfo->frameCache = nullptr;
    viewInfo->boneMatrixBlock = viewInfo->boneMatrices = nullptr;
    ChrCntl_Free(viewInfo->boneHierarchy);
    ChrCntl_Free(viewInfo->boneAtomic);
    ChrCntl_Free(viewInfo->boneNodeId);
    ChrCntl_Free(viewInfo->morphAtomics);
    viewInfo->boneHierarchy = viewInfo->boneAtomic = nullptr;
    viewInfo->boneNodeId = nullptr;
    viewInfo->morphAtomics = nullptr;
    if (viewInfo->blendStack != nullptr) {
        viewInfo->blendStack->~CctBlendStack();
        ChrCntl_Free(viewInfo->blendStack);
        viewInfo->blendStack = nullptr;
    }
    // A view destroyed while queued must not be released by a later flush.
    for (int l = 0; l < 2; ++l)
        for (int32_t i = 0; i < g_release.counts[l]; ++i)
            if (g_release.lists[l][i] == viewInfo) g_release.lists[l][i] = nullptr;
}

// Puts off the release so that the matrices stay readable until the second flush from now. A view
// already queued or released is left alone, which keeps it from being entered twice in a row.
void ChrCntl_QueueReleaseBoneMatrices(AnimViewInfo* viewInfo) {
    if (viewInfo->flags & (CHRCNTL_VIEW_MATRICES_RELEASED | CHRCNTL_VIEW_RELEASE_QUEUED)) return;
    const int32_t next = 1 - g_release.current;
    if (g_release.counts[next] >= CHRCNTL_DEFERRED_RELEASE_VIEWS) {
        // The list is full: this view is not drawn anyway, so release it now.
        ReleaseMatrices(viewInfo);
        return;
    }
    viewInfo->flags |= CHRCNTL_VIEW_RELEASE_QUEUED;
    g_release.lists[next][g_release.counts[next]++] = viewInfo;
}

// Releases the current list, then makes the other one current. Entries can be null, where a view
// was destroyed while it waited. Has to be called regularly, or queued views keep their memory and
// the collecting list fills up.
void ChrCntl_FlushDeferredReleases() {
    const int32_t current = g_release.current;
    for (int32_t i = 0; i < g_release.counts[current]; ++i) {
        AnimViewInfo* viewInfo = g_release.lists[current][i];
        // Reacquired while queued: the view is drawn again.
        if (viewInfo != nullptr && (viewInfo->flags & CHRCNTL_VIEW_RELEASE_QUEUED))
            ReleaseMatrices(viewInfo);
    }
    // Emptied before the switch, because this list is the one that collects next.
    g_release.counts[current] = 0;
    g_release.current = 1 - current;
}

// Forgets both lists without touching the views: they keep their matrices and their queued flag.
void ChrCntl_ResetDeferredReleases() { g_release = DeferredReleaseModule{}; }

// A queued view is not released early here; it waits for its flush.
void ChrCntl_ReleaseBoneMatricesNow(AnimViewInfo* viewInfo) {
    if (viewInfo->flags & (CHRCNTL_VIEW_MATRICES_RELEASED | CHRCNTL_VIEW_RELEASE_QUEUED)) return;
    ReleaseMatrices(viewInfo);
}

// Leaves the view with matrices unless memory runs out; on failure it stays marked as released, so
// a later call can try again.
void ChrCntl_ReacquireBoneMatrices(AnimViewInfo* viewInfo) {
    if (!(viewInfo->flags & (CHRCNTL_VIEW_MATRICES_RELEASED | CHRCNTL_VIEW_RELEASE_QUEUED))) return;
    if (viewInfo->flags & CHRCNTL_VIEW_RELEASE_QUEUED) {
        // Still holding its matrices: taking it off the queue is all it needs.
        viewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_RELEASE_QUEUED);
        return;
    }
    mat44flt* block = AllocMatrices(viewInfo->maxBones);
    if (block == nullptr) return;
    // The old pose is gone with the old block. Identities stand in until the bones are evaluated
    // again.
    SetIdentities(block, 2 * viewInfo->maxBones);
    viewInfo->boneMatrixBlock = viewInfo->boneMatrices = block;
    viewInfo->flags |= CHRCNTL_VIEW_MATRICES_REACQUIRED;
    if (viewInfo->flags & CHRCNTL_VIEW_OWNS_FRAME_CACHE) {
        viewInfo->frameCache = AllocFrameCache(viewInfo->maxBones);
        if (viewInfo->frameCache == nullptr) {
            // Matrices without the cache the view asked for are not kept: the block goes back too,
            // so the pointers agree with the released flag, which is still set.
            ChrCntl_Free(block);
            viewInfo->boneMatrixBlock = viewInfo->boneMatrices = nullptr;
            return;
        }
    }
    // Cleared last, once everything is in place, because from here on destruction will free the
    // block and the cache.
    viewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_MATRICES_RELEASED);
}
