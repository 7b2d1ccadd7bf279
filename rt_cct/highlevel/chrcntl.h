#pragma once

// The character control toolkit's per-instance record and its data services:
// binding motion banks to characters, creating and destroying anim view infos,
// releasing their bone matrices while they are not drawn, name lookups,
// variables and the toolkit allocator.
//
// Main thread only; the toolkit's process-wide state (allocator, variable
// table, deferred-release lists, event callback) is unlocked. Checks report
// through the assertion facility and then go on with the outcome each
// function states: lookups answer -1, null, "none" or false.

#include <cstdint>

#include "common/allocator.h"
#include "rt_cct/highlevel/cctimage.h"
#include "rt_math/umatflt.h"

class CctBlendStack;
struct AnimViewInfo;
struct AnimFrame;
class Ragdoll;
struct ChrCntl_FloatArray;
struct DynamicSkeletonFilter;
struct SkaFrameCache;
struct QpClump;
struct QpAtomic;

enum : uint32_t {
    CHRCNTL_VIEW_INITIAL_FLAGS = 0x8,
    CHRCNTL_VIEW_NO_AUTO_TRANSITIONS = 0x200,
    CHRCNTL_VIEW_BACKWARDS = 0x40000,
    CHRCNTL_VIEW_MATRICES_RELEASED = 0x80000,
    CHRCNTL_VIEW_OWNS_FRAME_CACHE = 0x100000,
    CHRCNTL_VIEW_RELEASE_QUEUED = 0x400000,
    CHRCNTL_VIEW_NO_EVENTS = 0x800000,
    CHRCNTL_VIEW_MATRICES_REACQUIRED = 0x4000000,
    CHRCNTL_VIEW_UNDERSCORE_NAMES = 0x8000000,
};

enum : int32_t {
    CHRCNTL_MAX_BONES = 251,            // a model must stay below this
    CHRCNTL_POSE_BONES = 128,           // bone transforms in a pose
    CHRCNTL_POSE_MORPH_WEIGHTS = 64,
    CHRCNTL_HISTORY_RECORDS = 8,
    CHRCNTL_MOVEMENT_RECORDS = 12,
    CHRCNTL_DEFERRED_RELEASE_VIEWS = 128,
    CHRCNTL_EVENT_HISTORY_SLOTS = 4,
    CHRCNTL_BONE_MODIFIER_ROOM = 10,  // entries allocated; at most 9 are used
};

// Frames per second of animation time.
constexpr float kChrCntlFramesPerSecond = 59.94f;

// A growable array of per-node values, from the toolkit allocator.
struct ChrCntl_FloatArray {
    float* data;
    int32_t count;
    int32_t capacity;
};

struct ChrCntl_StateHistory {
    const void* state;
    ChrCntl_FloatArray* nodeValues;
    float frame;
    float frameCount;
    uint32_t transition[4];  // delay, blend length, carry-on mode, entry mode
    float start;
    uint16_t hasTransition;
};

// One bone's (or the root's) transform in a pose.
struct AnimTransform {
    vec4flt quat;         // w >= 1.5: the bone carries no data in this pose
    vec4flt translation;  // w spare
    vec4flt scale;        // w spare
};

struct AnimFrame {
    AnimTransform root;
    AnimTransform bones[CHRCNTL_POSE_BONES];
    float morphWeights[CHRCNTL_POSE_MORPH_WEIGHTS];
};

struct ChrCntl_VariableSlot {
    uint32_t word;
    float value;
};

// {rotation, translation with w 1, scale}: the start of every pose and, in a
// view, the root motion of its last update.
using ChrCntl_RootMotion = AnimTransform;

// One animation's playback since the last state change, kept for game
// movement (rt_cct/highlevel/gamemovement.h).
struct ChrCntl_MoveRecord {
    const ChrCntl_Anim* anim;  // null: free
    int32_t stateChangeNumber;
    float lastTime;
    float prevPosition;
    ChrCntl_RootMotion prevDelta;
    float curTime;
    float position;
    float startKeyFrame, step, rate;
    uint8_t transitionSource;
    float loopLength;
    float transitionEnd, transitionStart, transitionWord;
    ChrCntl_RootMotion curDelta;
    float weight;
    vec4flt rootScale;
};

// A bone modifier's transform, owned by whoever registered it and read at
// every matrix build.
struct ChrCntl_ModifierTransform {
    vec4flt rotation;
    vec3flt translation;
};

struct ChrCntl_BoneModifier {
    const ChrCntl_ModifierTransform* transform;  // also names the entry
    int32_t bone;
    uint32_t flags;
};

// An entry of a view's callback table: runs as fn(entry, arg) while word is 0.
struct ChrCntl_BoneCallback {
    uint32_t word;
    void (*fn)(ChrCntl_BoneCallback* entry, void* arg);
    void* arg;
};

struct AnimViewInfo {
    uint32_t flags;
    ChrCntl_Character* character;
    int16_t modelIndex;
    const void* state;
    uint32_t stateHash;
    float frame;
    float prevFrame;
    float frameCount;
    float curTime, prevTime;
    ChrCntl_RootMotion rootMotion;  // of the last update
    mat44flt* boneMatrices;
    mat44flt* boneMatrixBlock;
    ChrCntl_BoneModifier* boneModifiers;  // room for CHRCNTL_BONE_MODIFIER_ROOM
    int16_t numBoneModifiers;
    ChrCntl_BoneCallback* boneCallbacks;  // room for CHRCNTL_BONE_MODIFIER_ROOM
    int16_t numBoneCallbacks;
    int16_t maxBones;
    float scale, invScale;
    vec4flt rootOffset;
    SkaFrameCache* frameCache;
    const void* boundState;  // ChrCntl_BindStateAndBone
    int32_t boundBone;
    QpClump* clump;
    uintptr_t* boneHierarchy;
    uintptr_t* boneAtomic;
    int16_t* boneNodeId;
    int16_t numMorphTargets;
    int16_t numMorphAtomics;
    QpAtomic** morphAtomics;
    void* eventReceiver;
    float eventHistory[CHRCNTL_EVENT_HISTORY_SLOTS];
    void* owner;
    ChrCntl_StateHistory stateHistory[CHRCNTL_HISTORY_RECORDS];
    uint16_t historyIndex;
    ChrCntl_MoveRecord movementRecords[CHRCNTL_MOVEMENT_RECORDS];
    uint32_t nextMovementRecord;
    vec3flt rootScale;
    uint32_t stateChangeNumber;
    float transitionStart, transitionEnd;  // clock times of the blend window
    uint32_t transitionWord;
    uint32_t movementStamp;
    const ChrCntl_Anim* lastAnim;
    ChrCntl_FloatArray* nodeValues;
    DynamicSkeletonFilter* skeletonFilter;
    CctBlendStack* blendStack;
    uint32_t loopedAnims;
    int32_t fadeMode;  // secondary slots: 1 fading in, 0 steady or idle, -1 fading out
    float fadeTime;
    float fadeDuration;
    uint32_t holdFirstFrame;
    AnimViewInfo* nextViewInfo;
    ChrCntl_VariableSlot* variableSlots;
    int32_t lastChoice;
    float lastChoiceValue;
    uint8_t debugPrint;
    Ragdoll* m_Ragdoll;
    // Custom blend nodes: (view, node, values, t, tPrev, flags, timeScale)
    // and (view, node, values).
    AnimFrame* (*customEvaluate)(AnimViewInfo*, const ChrCntl_Node*, ChrCntl_FloatArray*, float, float,
                                 uint32_t, float);
    float (*customLength)(AnimViewInfo*, const ChrCntl_Node*, ChrCntl_FloatArray*);
    float playbackRate;
};

// --- Allocator -------------------------------------------------------------
void* ChrCntl_Alloc(uint32_t size);
void ChrCntl_Free(void* block);
IAllocator* ChrCntl_GetAllocator();
// Releases the installed allocator, installs `allocator` (null allowed) and
// adds a reference to it.
void ChrCntl_SetAllocator(IAllocator* allocator);

// --- Name maps and motion banks -------------------------------------------
uint32_t ChrCntl_NameHash(const char* name);
void ChrCntl_CreateNameMaps(ChrCntl_Character* character, IAllocator* allocator);
void ChrCntl_DestroyNameMaps(ChrCntl_Character* character, IAllocator* allocator);
void ChrCntl_AddStateName(ChrCntl_Character* character, const char* name, const void* rootNode);
void ChrCntl_AddAnimToMap(ChrCntl_Character* character, uint32_t key, ChrCntl_Anim* anim);
void ChrCntl_RemoveStateName(ChrCntl_Character* character, const char* name);
void ChrCntl_RemoveAnimFromMap(ChrCntl_Character* character, uint32_t key);
const void* ChrCntl_FindStateNode(const ChrCntl_Character* character, uint32_t hash);
const char* ChrCntl_FindStateName(const ChrCntl_Character* character, uint32_t hash);
ChrCntl_Anim* ChrCntl_FindAnimByKey(const ChrCntl_Character* character, uint32_t key);
bool ChrCntl_HasState(const ChrCntl_Character* character, uint32_t hash);
// The state of the smallest hash in signed order.
bool ChrCntl_FirstState(const ChrCntl_Character* character, const void** outRootNode,
                        uint32_t* outHash = nullptr);

void ChrCntl_BindMotionBank(ChrCntl_MotionBank* bank, ChrCntl_Character* character);
void ChrCntl_UnbindMotionBank(ChrCntl_MotionBank* bank, ChrCntl_Character* character);

// --- Anim view info --------------------------------------------------------
bool ChrCntl_InitAnimViewInfo(AnimViewInfo* viewInfo, void* owner, ChrCntl_Character* character,
                              bool wantFrameCache);
void ChrCntl_DestroyAnimViewInfo(AnimViewInfo* viewInfo);
void ChrCntl_QueueReleaseBoneMatrices(AnimViewInfo* viewInfo);
void ChrCntl_FlushDeferredReleases();
void ChrCntl_ReleaseBoneMatricesNow(AnimViewInfo* viewInfo);
void ChrCntl_ReacquireBoneMatrices(AnimViewInfo* viewInfo);
// Empties both deferred-release lists without releasing (for a new session).
void ChrCntl_ResetDeferredReleases();

// --- Lookups -----------------------------------------------------------------
bool ChrCntl_FindAnim(const char* name, const AnimViewInfo* viewInfo, uint32_t* outHash);
const char* ChrCntl_GetStateNameText(uint32_t hash, const AnimViewInfo* viewInfo);
const char* ChrCntl_GetCurrentStateNameText(const AnimViewInfo* viewInfo);
const char* ChrCntl_GetStateName(const AnimViewInfo* viewInfo);
const char* ChrCntl_GetAssetName(const AnimViewInfo* viewInfo);
const ChrCntl_Skeleton* ChrCntl_GetSkeleton(const AnimViewInfo* viewInfo);
int32_t ChrCntl_GetBoneCount(const AnimViewInfo* viewInfo);
float ChrCntl_GetAnimFrameCount(const ChrCntl_Anim* anim);
uint32_t ChrCntl_GetAnimModelIndex(const ChrCntl_Anim* anim);
bool ChrCntl_AnimViewHasLoopingAnim(const AnimViewInfo* viewInfo);
float ChrCntl_GetFramesPerSecond(const AnimViewInfo* viewInfo);
int32_t ChrCntl_FindBoneByHash(const AnimViewInfo* viewInfo, uint32_t hash);
int32_t ChrCntl_FindBone(const AnimViewInfo* viewInfo, const char* name);
// The unchecked search over one skeleton's bone-name index.
int32_t ChrCntl_SkeletonFindBone(const ChrCntl_Skeleton* skeleton, uint32_t hash);
void ChrCntl_BindStateAndBone(AnimViewInfo* viewInfo, const char* stateName, const char* boneName);
void ChrCntl_RemoveScale(const AnimViewInfo* viewInfo, const mat44flt* source, mat44flt* out);

// --- Variables ---------------------------------------------------------------
struct ChrCntl_VariableFn {
    const char* name;
    float (*fn)(AnimViewInfo* viewInfo, int32_t index);
};
void ChrCntl_SetVariableFunctions(const ChrCntl_VariableFn* table, int32_t count);
int32_t ChrCntl_GetNumVariableFunctions();
float ChrCntl_GetVariable(int32_t index, AnimViewInfo* viewInfo);

// --- Node values -------------------------------------------------------------
ChrCntl_FloatArray* ChrCntl_CreateFloatArray();
void ChrCntl_DestroyFloatArray(ChrCntl_FloatArray* array);
// False when the room could not be allocated (the array is unchanged).
bool ChrCntl_ReserveFloatArray(ChrCntl_FloatArray* array, int32_t count);
void ChrCntl_ReserveNodeValues(AnimViewInfo* viewInfo, int32_t count);

// --- Skeleton filter of a view ---------------------------------------------
void ChrCntl_AttachSkeletonFilter(AnimViewInfo* viewInfo, IAllocator* allocator);
void ChrCntl_DetachSkeletonFilter(AnimViewInfo* viewInfo, IAllocator* allocator);

// --- States (the state machine grows these) ----------------------------------
void ChrCntl_EnterState(AnimViewInfo* viewInfo, uint32_t stateHash, bool useFrame, float frame);
int32_t ChrCntl_CheckTransitions(AnimViewInfo* viewInfo, int32_t event);

// --- Clump -------------------------------------------------------------------
// Maps the view's clump frames to bones, collects its morphed atomics and
// scales its skinned bounding spheres once per clump. Nothing without a clump.
void ChrCntl_BindClump(AnimViewInfo* viewInfo);
