// The toolkit allocator, the character's name maps, motion-bank binding,
// name and bone lookups, variables and node-value arrays.
#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/hash.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "rt_cct/ska/skakeyframe.h"
#include "rt_cct/skeletonfilter.h"

namespace {

// Process-wide state behind the free functions. Until the setters run, both pointers are null and
// the count is 0, so ChrCntl_Alloc returns null and ChrCntl_GetVariable returns 0.
struct LookupModule {
    IAllocator* allocator = nullptr;
    const ChrCntl_VariableFn* variables = nullptr;
    int32_t numVariables = 0;
};
LookupModule g_lookup;

// Builds the map in storage from the allocator passed in, not the module's own. A null allocator
// or a failed allocation gives null, which the add, find and remove functions test for.
template <typename Map>
Map* NewMap(IAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    void* storage = allocator->Alloc(sizeof(Map), nullptr);
    return storage ? new (storage) Map(allocator) : nullptr;
}

// The destructor has to run before the block goes back to the allocator. The caller's pointer is
// cleared through the reference, so a second call finds null and does nothing.
template <typename Map>
void DeleteMap(Map*& map, IAllocator* allocator) {
    if (map == nullptr) return;
    map->~Map();
    if (allocator != nullptr) allocator->Free(map, sizeof(Map));
    map = nullptr;
}

void ReportMultipleSkeletons(const ChrCntl_Character* character) {
    ZU_ASSERT_MSG(character->numSkeletons == 1,
                  "ERROR: multiple skeletons per character not supported\n");
}

}  // namespace

void* ChrCntl_Alloc(uint32_t size) {
    AllocParam empty;
    return g_lookup.allocator ? g_lookup.allocator->Alloc(size, &empty) : nullptr;
}

// The block goes to whichever allocator is set at the time of the call, so free blocks before
// ChrCntl_SetAllocator changes it. Sizes are not tracked here, hence the 0.
void ChrCntl_Free(void* block) {
    if (block != nullptr && g_lookup.allocator != nullptr) g_lookup.allocator->Free(block, 0);
}

IAllocator* ChrCntl_GetAllocator() { return g_lookup.allocator; }

// The new reference is taken first, so setting the allocator already held
// never lets it go on the way.
void ChrCntl_SetAllocator(IAllocator* allocator) {
    if (allocator != nullptr) allocator->AddRef();
    if (g_lookup.allocator != nullptr) g_lookup.allocator->Release();
    g_lookup.allocator = allocator;
}

uint32_t ChrCntl_NameHash(const char* name) { return CommonHash(name); }

// The three pointers are overwritten without a look at their old values, so call this on a
// character that has no maps yet or whose maps ChrCntl_DestroyNameMaps has cleared. Each map is
// allocated on its own and may come out null while the others exist.
void ChrCntl_CreateNameMaps(ChrCntl_Character* character, IAllocator* allocator) {
    ZU_CHECK(character, );
    character->stateMap = NewMap<AvlMap<const void*>>(allocator);
    character->stateNameMap = NewMap<AvlMap<const char*>>(allocator);
    character->animMap = NewMap<AvlMap<ChrCntl_Anim*>>(allocator);
}

// Pass the allocator that ChrCntl_CreateNameMaps was given, because the map blocks are returned to
// it.
void ChrCntl_DestroyNameMaps(ChrCntl_Character* character, IAllocator* allocator) {
    ZU_CHECK(character, );
    DeleteMap(character->stateMap, allocator);
    DeleteMap(character->stateNameMap, allocator);
    DeleteMap(character->animMap, allocator);
}

// One key, the name's hash, serves both maps. The first registration wins: a hash already in
// stateMap leaves both maps as they were, so name and root node stay a pair. Without a stateMap
// nothing is stored, while a missing stateNameMap costs only the readable name.
void ChrCntl_AddStateName(ChrCntl_Character* character, const char* name, const void* rootNode) {
    const int32_t key = static_cast<int32_t>(ChrCntl_NameHash(name));
    if (character->stateMap == nullptr || character->stateMap->Find(key).GetNode() != nullptr) return;
    if (character->stateNameMap != nullptr) character->stateNameMap->Insert(key, name);
    character->stateMap->Insert(key, rootNode);
}

// The first animation under a key stays; a later one with the same key is ignored without a
// report.
void ChrCntl_AddAnimToMap(ChrCntl_Character* character, uint32_t key, ChrCntl_Anim* anim) {
    AvlMap<ChrCntl_Anim*>* map = character->animMap;
    if (map == nullptr || map->Find(static_cast<int32_t>(key)).GetNode() != nullptr) return;
    map->Insert(static_cast<int32_t>(key), anim);
}

void ChrCntl_RemoveStateName(ChrCntl_Character* character, const char* name) {
    const int32_t key = static_cast<int32_t>(ChrCntl_NameHash(name));
    if (character->stateNameMap != nullptr) character->stateNameMap->Erase(key);
    if (character->stateMap != nullptr) character->stateMap->Erase(key);
}

void ChrCntl_RemoveAnimFromMap(ChrCntl_Character* character, uint32_t key) {
    if (character->animMap != nullptr) character->animMap->Erase(static_cast<int32_t>(key));
}

// Null means either an unknown hash or a state registered with a null root node; ChrCntl_HasState
// tells the two apart.
const void* ChrCntl_FindStateNode(const ChrCntl_Character* character, uint32_t hash) {
    if (character == nullptr || character->stateMap == nullptr) return nullptr;
    auto it = character->stateMap->Find(static_cast<int32_t>(hash));
    return it.GetNode() ? *it : nullptr;
}

const char* ChrCntl_FindStateName(const ChrCntl_Character* character, uint32_t hash) {
    if (character == nullptr || character->stateNameMap == nullptr) return nullptr;
    auto it = character->stateNameMap->Find(static_cast<int32_t>(hash));
    return it.GetNode() ? *it : nullptr;
}

ChrCntl_Anim* ChrCntl_FindAnimByKey(const ChrCntl_Character* character, uint32_t key) {
    if (character == nullptr || character->animMap == nullptr) return nullptr;
    auto it = character->animMap->Find(static_cast<int32_t>(key));
    return it.GetNode() ? *it : nullptr;
}

// Tests for the map node and not its value, so a state with a null root node still counts.
bool ChrCntl_HasState(const ChrCntl_Character* character, uint32_t hash) {
    return character != nullptr && character->stateMap != nullptr &&
           character->stateMap->Find(static_cast<int32_t>(hash)).GetNode() != nullptr;
}

// Either output may be null, and neither is written when false is returned. Casting the signed key
// back restores the hash exactly: key -1 becomes 0xFFFFFFFF.
bool ChrCntl_FirstState(const ChrCntl_Character* character, const void** outRootNode,
                        uint32_t* outHash) {
    if (character == nullptr || character->stateMap == nullptr) return false;
    auto it = character->stateMap->begin();
    if (it.GetNode() == nullptr) return false;
    if (outRootNode != nullptr) *outRootNode = *it;
    if (outHash != nullptr) *outHash = static_cast<uint32_t>(it.GetKey());
    return true;
}

void ChrCntl_BindMotionBank(ChrCntl_MotionBank* bank, ChrCntl_Character* character) {
    ZU_CHECK(bank && character, );
    ReportMultipleSkeletons(character);
    // Keyframe data may describe the root and every bone of the model.
    const int32_t maxEntries =
        (character->skeletons != nullptr ? character->skeletons[0].numBones : int32_t(CHRCNTL_MAX_BONES)) + 1;
    // Names the character already knows are skipped inside ChrCntl_AddStateName, so binding again
    // adds no duplicates.
    for (int32_t s = 0; s < bank->numStates; ++s)
        ChrCntl_AddStateName(character, bank->states[s].name, bank->states[s].rootNode);
    // Preparing and mapping come before the test for a bound animation, so the one that ends the
    // loop still gets both. With five animations and data set only on index 2, 0 and 1 are bound,
    // 2 is prepared and mapped but keeps its data, and 3 and 4 are not visited.
    for (int32_t a = 0; a < bank->numAnims; ++a) {
        ChrCntl_Anim* anim = &bank->anims[a];
        if (anim->codec == 0) SkaPrepareHeader(anim, maxEntries);
        ChrCntl_AddAnimToMap(character, anim->nameHash, anim);
        // A bound animation marks where an earlier binding stopped.
        if (anim->data != 0) break;
        // Besides locating the keyframes, a nonzero value is the bound mark that the test above
        // and ChrCntl_UnbindMotionBank read.
        anim->data = anim->offset + CCT_ANIM_INLINE_DATA;
    }
}

// Map entries are found through the names and hashes held in the bank, so the bank's arrays must
// still be intact when this runs.
void ChrCntl_UnbindMotionBank(ChrCntl_MotionBank* bank, ChrCntl_Character* character) {
    ZU_CHECK(bank && character, );
    ReportMultipleSkeletons(character);
    for (int32_t a = 0; a < bank->numAnims; ++a)
        ChrCntl_RemoveAnimFromMap(character, bank->anims[a].nameHash);
    for (int32_t s = 0; s < bank->numStates; ++s)
        ChrCntl_RemoveStateName(character, bank->states[s].name);
    // Binding fills data from index 0 upwards, so the first zero ends the bound run. Clearing the
    // run lets a later bind set the data again.
    for (int32_t a = 0; a < bank->numAnims && bank->anims[a].data != 0; ++a)
        bank->anims[a].data = 0;
}

// Looks among the states, not in the animation map. The hash is written only on success, so a
// caller's default survives a failed search.
bool ChrCntl_FindAnim(const char* name, const AnimViewInfo* viewInfo, uint32_t* outHash) {
    if (viewInfo == nullptr || viewInfo->character == nullptr || name == nullptr) return false;
    const uint32_t hash = ChrCntl_NameHash(name);
    const int32_t testIndex = static_cast<int32_t>(hash);
    if (name[0] != '\0') ZU_ASSERT(testIndex != (-1));
    if (!ChrCntl_HasState(viewInfo->character, hash)) return false;
    if (outHash != nullptr) *outHash = hash;
    return true;
}

// Returns printable text in every case: a null view, a missing character and an unknown hash all
// read "none". ChrCntl_GetStateName, by contrast, needs a view and may return null.
const char* ChrCntl_GetStateNameText(uint32_t hash, const AnimViewInfo* viewInfo) {
    const char* name = viewInfo ? ChrCntl_FindStateName(viewInfo->character, hash) : nullptr;
    return name ? name : "none";
}

const char* ChrCntl_GetCurrentStateNameText(const AnimViewInfo* viewInfo) {
    if (viewInfo == nullptr) return "null animViewInfo";
    return ChrCntl_GetStateNameText(viewInfo->stateHash, viewInfo);
}

const char* ChrCntl_GetStateName(const AnimViewInfo* viewInfo) {
    return ChrCntl_FindStateName(viewInfo->character, viewInfo->stateHash);
}

const char* ChrCntl_GetAssetName(const AnimViewInfo*) { return "UNKNOWN"; }

// Every bone lookup goes through here, so a bad modelIndex or missing character turns into null
// once, and callers turn that into -1.
const ChrCntl_Skeleton* ChrCntl_GetSkeleton(const AnimViewInfo* viewInfo) {
    if (viewInfo == nullptr || viewInfo->character == nullptr ||
        viewInfo->character->skeletons == nullptr || viewInfo->modelIndex < 0 ||
        viewInfo->modelIndex >= viewInfo->character->numSkeletons)
        return nullptr;
    return &viewInfo->character->skeletons[viewInfo->modelIndex];
}

// With no skeleton the result is -1, not 0, which tells it apart from a skeleton without bones; a
// loop counting up from 0 runs no pass in either case.
int32_t ChrCntl_GetBoneCount(const AnimViewInfo* viewInfo) {
    const ChrCntl_Skeleton* skeleton = ChrCntl_GetSkeleton(viewInfo);
    return skeleton ? skeleton->numBones : -1;
}

float ChrCntl_GetAnimFrameCount(const ChrCntl_Anim* anim) { return float(anim->numFrames); }
uint32_t ChrCntl_GetAnimModelIndex(const ChrCntl_Anim* anim) { return anim->modelIndex; }

bool ChrCntl_AnimViewHasLoopingAnim(const AnimViewInfo* viewInfo) {
    ZU_ASSERT(viewInfo);
    return viewInfo != nullptr && viewInfo->loopedAnims != 0;
}

// A playbackRate of 0 means the normal rate, not a pause. Other values multiply it: 0.5 plays at
// half speed.
float ChrCntl_GetFramesPerSecond(const AnimViewInfo* viewInfo) {
    if (viewInfo->playbackRate == 0.0f) return kChrCntlFramesPerSecond;
    return kChrCntlFramesPerSecond * viewInfo->playbackRate;
}

// Binary search, so boneNames must hold numBones entries in ascending order of hash. With hashes
// 10, 20, 20, 40 and key 20 the range shrinks from 0..4 to 0..2, 0..1 and 1..1, so the first of
// the equal entries is found.
int32_t ChrCntl_SkeletonFindBone(const ChrCntl_Skeleton* skeleton, uint32_t hash) {
    if (skeleton == nullptr || skeleton->boneNames == nullptr) return -1;
    // The first entry whose hash is not below the key.
    int32_t low = 0, high = skeleton->numBones;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (skeleton->boneNames[mid].hash < hash) low = mid + 1;
        else high = mid;
    }
    // The end test comes first because low equals numBones when every hash is below the key or
    // there are no bones, and reading that entry would run past the array. The result is the
    // entry's boneIndex, not its position in the sorted table.
    if (low == skeleton->numBones || skeleton->boneNames[low].hash != hash) return -1;
    return skeleton->boneNames[low].boneIndex;
}

int32_t ChrCntl_FindBoneByHash(const AnimViewInfo* viewInfo, uint32_t hash) {
    return ChrCntl_SkeletonFindBone(ChrCntl_GetSkeleton(viewInfo), hash);
}

int32_t ChrCntl_FindBone(const AnimViewInfo* viewInfo, const char* name) {
    if (name == nullptr) return -1;
    return ChrCntl_FindBoneByHash(viewInfo, ChrCntl_NameHash(name));
}

// Both lookups finish before either field is written, so a missing state or bone leaves the
// previous binding whole.
void ChrCntl_BindStateAndBone(AnimViewInfo* viewInfo, const char* stateName, const char* boneName) {
    uint32_t hash = 0;
    {
        const bool expr = ChrCntl_FindAnim(stateName, viewInfo, &hash);
        ZU_CHECK_MSG(expr, , "Error: state %s doesn't exist in asset %s.\n", stateName,
                     ChrCntl_GetAssetName(viewInfo));
    }
    const int32_t bone = ChrCntl_FindBone(viewInfo, boneName);
    {
        const bool expr = bone >= 0;
        ZU_CHECK_MSG(expr, , "Error: bone %s doesn't exist in asset %s.\n", boneName,
                     ChrCntl_GetAssetName(viewInfo));
    }
    viewInfo->boundState = ChrCntl_FindStateNode(viewInfo->character, hash);
    viewInfo->boundBone = bone;
}

// Expects invScale to be the reciprocal of the scale: at scale 2 it is 0.5, and an element of 2
// becomes 1. Elements 12 to 15 are copied unscaled. Each element depends only on its own source,
// so out may be the source matrix.
void ChrCntl_RemoveScale(const AnimViewInfo* viewInfo, const mat44flt* source, mat44flt* out) {
    for (int i = 0; i < 12; ++i) out->m[i] = source->m[i] * viewInfo->invScale;
    for (int i = 12; i < 16; ++i) out->m[i] = source->m[i];
}

// Only the pointer is kept, so the table must outlive its use here. A null table forces the count
// to 0, which makes the range check in ChrCntl_GetVariable reject every index before the table is
// read.
void ChrCntl_SetVariableFunctions(const ChrCntl_VariableFn* table, int32_t count) {
    g_lookup.variables = table;
    g_lookup.numVariables = table ? count : 0;
}

int32_t ChrCntl_GetNumVariableFunctions() { return g_lookup.numVariables; }

// An index out of range or an entry without a function reads as 0. The index is handed on, so one
// function can serve several entries.
float ChrCntl_GetVariable(int32_t index, AnimViewInfo* viewInfo) {
    if (index < 0 || index >= g_lookup.numVariables || g_lookup.variables[index].fn == nullptr)
        return 0.0f;
    return g_lookup.variables[index].fn(viewInfo, index);
}

ChrCntl_FloatArray* ChrCntl_CreateFloatArray() {
    auto* array = static_cast<ChrCntl_FloatArray*>(ChrCntl_Alloc(sizeof(ChrCntl_FloatArray)));
    if (array != nullptr) *array = {nullptr, 0, 0};
    return array;
}

// The values go first, since the pointer to them lives in the block freed second.
void ChrCntl_DestroyFloatArray(ChrCntl_FloatArray* array) {
    if (array == nullptr) return;
    ChrCntl_Free(array->data);
    ChrCntl_Free(array);
}

// Grows to exactly the requested capacity and never shrinks. The count stays as it was, and the
// slots beyond it are not filled in here.
bool ChrCntl_ReserveFloatArray(ChrCntl_FloatArray* array, int32_t count) {
    if (count <= array->capacity) return true;
    // Computed in 64 bits because the allocator takes a 32-bit size: 1073741824 floats need
    // 4294967296 bytes, which would wrap to 0.
    const uint64_t bytes = uint64_t(uint32_t(count)) * sizeof(float);
    if (bytes > UINT32_MAX) return false;
    auto* data = static_cast<float*>(ChrCntl_Alloc(uint32_t(bytes)));
    // The old block is released only after the copy, so a failed allocation leaves the array and
    // its values usable.
    if (data == nullptr) return false;
    if (array->count > 0) std::memcpy(data, array->data, size_t(array->count) * sizeof(float));
    ChrCntl_Free(array->data);
    array->data = data;
    array->capacity = count;
    return true;
}

// Reserves for the current state and for each history record, as a state being blended out still
// reads its own values. Missing arrays are skipped, not created, and one that cannot grow keeps
// its old capacity.
void ChrCntl_ReserveNodeValues(AnimViewInfo* viewInfo, int32_t count) {
    if (viewInfo == nullptr || count < 0) return;
    if (viewInfo->nodeValues != nullptr) ChrCntl_ReserveFloatArray(viewInfo->nodeValues, count);
    for (ChrCntl_StateHistory& record : viewInfo->stateHistory)
        if (record.nodeValues != nullptr) ChrCntl_ReserveFloatArray(record.nodeValues, count);
}

// The filter is created on the first call only; later calls rebuild the one already attached.
void ChrCntl_AttachSkeletonFilter(AnimViewInfo* viewInfo, IAllocator* allocator) {
    if (viewInfo->skeletonFilter == nullptr)
        viewInfo->skeletonFilter = ChrCntl_CreateSkeletonFilter(viewInfo->maxBones, allocator);
    ChrCntl_BuildSkeletonFilters(viewInfo->skeletonFilter, viewInfo);
}

void ChrCntl_DetachSkeletonFilter(AnimViewInfo* viewInfo, IAllocator* allocator) {
    if (viewInfo->skeletonFilter == nullptr) return;
    ChrCntl_DestroySkeletonFilter(viewInfo->skeletonFilter, allocator);
    // Cleared so that the next attach creates a new filter and a repeated detach does nothing.
    viewInfo->skeletonFilter = nullptr;
}
