// The animated entity's frame queries: bones first, then locators, by name
// or name hash, positioned by the view's current pose.
#include <cstdio>

#include "common/assert.h"
#include "framework/toolkits/animation/animated.h"
#include "rt_cct/highlevel/bonematrices.h"
#include "rt_cct/highlevel/locators.h"
#include "vandre/src/qvmatrixinv.h"

namespace {

// A reference packs two flag bits below the index: bone 5 is (5 << 2) | 1 = 21, locator 5 is 5 <<
// 2 = 20, and a lookup that finds nothing gives plain 2. With the bone bit clear the index counts
// locators, so 0 is a valid reference to the first locator, not an empty value.
enum : uint32_t { kBone = 0x1, kUnresolved = 0x2, kIndexShift = 2 };

FrameQuery MakeRef(uint32_t index, bool bone) { return (index << kIndexShift) | (bone ? kBone : 0u); }
uint32_t IndexOf(FrameQuery ref) { return ref >> kIndexShift; }
bool IsUnresolved(FrameQuery ref) { return (ref & kUnresolved) != 0; }
bool IsBone(FrameQuery ref) { return (ref & kBone) != 0; }

// A view without a skeleton counts as having no bones, so the range checks built on this reject
// every bone index.
int32_t NumBones(const AnimViewInfo* pViewInfo) {
    const ChrCntl_Skeleton* pSkeleton = ChrCntl_GetSkeleton(pViewInfo);
    return pSkeleton != nullptr ? pSkeleton->numBones : 0;
}

// Locators are kept per model of the character, and the view's modelIndex picks the set. A missing
// character or a negative index asserts; a missing table or an index past numSkeletons quietly
// gives null, which callers take as no locators.
const ChrCntl_LocatorSet* Locators(const AnimViewInfo* pViewInfo) {
    const ChrCntl_Character* pCharacter = pViewInfo->character;
    ZU_ASSERT(pViewInfo->modelIndex >= 0);
    ZU_ASSERT(pCharacter);
    if (pCharacter == nullptr || pViewInfo->modelIndex < 0 || pCharacter->locatorTable == nullptr ||
        pViewInfo->modelIndex >= pCharacter->numSkeletons)
        return nullptr;
    return &pCharacter->locatorTable[pViewInfo->modelIndex];
}

int32_t NumLocators(const AnimViewInfo* pViewInfo) {
    const ChrCntl_LocatorSet* pSet = Locators(pViewInfo);
    return pSet != nullptr ? pSet->count : 0;
}

// The bone's name hash: the bone-name index maps hashes to bones.
uint32_t BoneId(const AnimViewInfo* pViewInfo, int32_t bone) {
    const ChrCntl_Skeleton* pSkeleton = ChrCntl_GetSkeleton(pViewInfo);
    if (pSkeleton == nullptr || pSkeleton->boneNames == nullptr) return 0;
    // The table is searched by its boneIndex field, as an entry's place in it need not be the
    // bone's number. Each call is a linear search, so naming every bone in a walk costs the square
    // of the bone count.
    for (int32_t i = 0; i < pSkeleton->numBones; ++i)
        if (pSkeleton->boneNames[i].boneIndex == bone) return pSkeleton->boneNames[i].hash;
    return 0;
}

// Answers 0 for an unresolved reference, an unnamed bone or a locator out of range, so 0 alone
// does not tell these apart.
uint32_t FrameId(const AnimViewInfo* pViewInfo, FrameQuery ref) {
    if (IsUnresolved(ref)) return 0;
    if (IsBone(ref)) return BoneId(pViewInfo, static_cast<int32_t>(IndexOf(ref)));
    const ChrCntl_LocatorSet* pSet = Locators(pViewInfo);
    return pSet != nullptr && IndexOf(ref) < static_cast<uint32_t>(pSet->count) ? pSet->locators[IndexOf(ref)].hash : 0;
}

void ToQvMatrix(const mat44flt& m, QvMatrix& out) {
    // Only three components of each row of four are copied. Identity comes first so that whatever
    // else the matrix holds is set, and the update comes last because the vectors are written
    // directly.
    QvMatrixSetIdentity(&out);
    out.right = {m.m[0], m.m[1], m.m[2]};
    out.up = {m.m[4], m.m[5], m.m[6]};
    out.at = {m.m[8], m.m[9], m.m[10]};
    out.pos = {m.m[12], m.m[13], m.m[14]};
    QvMatrixUpdate(&out);
}

}  // namespace

void Animated::ResolveHash(FrameQuery& out, uint32_t hash) {
    // Bones win: a locator whose hash equals a bone's cannot be reached by hash. The view must
    // exist, which the callers check first.
    const int32_t bone = ChrCntl_FindBoneByHash(m_pAnimViewInfo, hash);
    if (bone >= 0) {
        out = MakeRef(static_cast<uint32_t>(bone), true);
        return;
    }
    const int32_t locator = Locators(m_pAnimViewInfo) != nullptr ? ChrCntl_GetLocatorIndexByHash(m_pAnimViewInfo, hash) : -1;
    out = locator >= 0 ? MakeRef(static_cast<uint32_t>(locator), false) : FrameQuery{kUnresolved};
}

// Needs a view. On false, out has not been written, so each caller supplies its own fallback.
bool Animated::ModelFrameMatrix(QvMatrix& out, FrameQuery query) {
    if (IsUnresolved(query)) return false;
    const uint32_t index = IndexOf(query);
    mat44flt m;
    if (IsBone(query)) {
        // The index may come from a reference made for another model, so it is checked against the
        // present skeleton before the pose is read.
        const bool inRange = index < static_cast<uint32_t>(NumBones(m_pAnimViewInfo));
        ZU_ASSERT_MSG(inRange, "context.m_index < (uint32_t)pSkeleton->numBones");
        if (!inRange || !ChrCntl_GetBoneMatrix(m_pAnimViewInfo, static_cast<int32_t>(index), &m)) return false;
    } else {
        const bool inRange = index < static_cast<uint32_t>(NumLocators(m_pAnimViewInfo));
        ZU_ASSERT_MSG(inRange, "context.m_index < (uint32_t)pLocatorHeader->numLocators");
        if (!inRange || !ChrCntl_GetLocatorMatrix(m_pAnimViewInfo, static_cast<int32_t>(index), &m)) return false;
    }
    QvMatrix raw;
    ToQvMatrix(m, raw);
    // Scale and skew in the pose are removed here; GetBoneMatrix, by contrast, hands out the
    // matrix as the toolkit gives it.
    QvMatrixOrthoNormalize(&out, &raw);
    return true;
}

bool Animated::ModelFramePosition(QvV3d& out, FrameQuery query) {
    QvMatrix m;
    if (!ModelFrameMatrix(m, query)) return false;
    out = m.pos;
    return true;
}

void Animated::GetFrameMatrix(QvMatrix& out, FrameQuery query) {
    if (m_pAnimViewInfo == nullptr) {
        Entity::GetFrameMatrix(out, query);
        return;
    }
    // With a view the result is in model space, without the entity's placement.
    // GetFrameMatrixOrthoNormal is the query that includes it.
    if (!ModelFrameMatrix(out, query)) QvMatrixSetIdentity(&out);
}

void Animated::GetFrameMatrixOrthoNormal(QvMatrix& out, FrameQuery query) {
    if (m_pAnimViewInfo == nullptr) {
        Entity::GetFrameMatrixOrthoNormal(out, query);
        return;
    }
    // The entity's own matrix is fetched first because it is the answer when the reference does
    // not resolve.
    QvMatrix world;
    GetOrthoNormalMatrix(world);
    QvMatrix local;
    if (!ModelFrameMatrix(local, query)) {
        out = world;
        return;
    }
    QvMatrix placed;
    // The frame's matrix applies first, then the entity's. Orthonormalising follows the product
    // because the entity's matrix may bring in scale of its own.
    QvMatrixMultiply(&placed, &local, GetMatrix());
    QvMatrixOrthoNormalize(&out, &placed);
}

void Animated::QueryFrame(FrameQuery& out, const char* name) {
    if (m_pAnimViewInfo == nullptr) {
        Entity::QueryFrame(out, name);
        return;
    }
    if (name == nullptr) {
        out = kUnresolved;
        return;
    }
    ResolveHash(out, ChrCntl_NameHash(name));
}

bool Animated::HasFrame(const char* name) {
    // Without a view this answers false and does not ask Entity, unlike QueryFrame. With one it
    // goes through the virtual HasAttachPoint, so an override there changes this answer too.
    if (m_pAnimViewInfo == nullptr || name == nullptr) return false;
    return HasAttachPoint(ChrCntl_NameHash(name));
}

void Animated::GetFrameLocalPosition(QvV3d& out, FrameQuery query) {
    if (m_pAnimViewInfo == nullptr) {
        Entity::GetFrameLocalPosition(out, query);
        return;
    }
    if (!ModelFramePosition(out, query)) out = {0.0f, 0.0f, 0.0f};
}

void Animated::GetFramePosition(QvV3d& out, FrameQuery query) {
    if (m_pAnimViewInfo == nullptr) {
        Entity::GetFramePosition(out, query);
        return;
    }
    QvV3d local = {0.0f, 0.0f, 0.0f};
    // An unresolved frame counts as the model's origin, which the transform below turns into the
    // entity's position. Without an entity matrix the model-space position is returned as it is.
    if (!ModelFramePosition(local, query)) local = {0.0f, 0.0f, 0.0f};
    const QvMatrix* pWorld = GetMatrix();
    if (pWorld == nullptr) {
        out = local;
        return;
    }
    QvV3dTransformPoint(&out, &local, pWorld);
}

// Starts a walk that LookupNextFrameName continues: bones in order, then locators. With two bones
// and one locator the references are 1, 5, 0 and finally 2, where the answer is false. End the
// loop on that answer and not on the id, which is also 0 for an unnamed bone.
bool Animated::LookupFrameName(uint32_t& id, FrameQuery& query) {
    if (m_pAnimViewInfo == nullptr) return Entity::LookupFrameName(id, query);
    if (NumBones(m_pAnimViewInfo) > 0)
        query = MakeRef(0, true);
    else if (NumLocators(m_pAnimViewInfo) > 0)
        query = MakeRef(0, false);
    else
        query = kUnresolved;
    id = FrameId(m_pAnimViewInfo, query);
    return !IsUnresolved(query);
}

bool Animated::LookupNextFrameName(uint32_t& id, FrameQuery& query) {
    if (m_pAnimViewInfo == nullptr) return Entity::LookupNextFrameName(id, query);
    // A finished walk stays finished: the unresolved reference is left as it is.
    if (IsUnresolved(query)) {
        id = 0;
        return false;
    }
    const uint32_t index = IndexOf(query);
    const uint32_t numLocators = static_cast<uint32_t>(NumLocators(m_pAnimViewInfo));
    if (IsBone(query)) {
        const uint32_t numBones = static_cast<uint32_t>(NumBones(m_pAnimViewInfo));
        ZU_ASSERT_MSG(index < numBones, "contextIO.m_index < (uint32_t)pSkeleton->numBones");
        // After the last bone the walk moves to locator 0. A bone index already out of range ends
        // it instead of starting on the locators.
        if (index + 1 < numBones)
            query = MakeRef(index + 1, true);
        else
            query = numLocators > 0 && index < numBones ? MakeRef(0, false) : FrameQuery{kUnresolved};
    } else {
        query = index + 1 < numLocators ? MakeRef(index + 1, false) : FrameQuery{kUnresolved};
    }
    id = FrameId(m_pAnimViewInfo, query);
    return !IsUnresolved(query);
}

void Animated::GetDefaultFrameQuery(FrameQuery& out, FrameQuery query) {
    if (m_pAnimViewInfo == nullptr) {
        Entity::GetDefaultFrameQuery(out, query);
        return;
    }
    out = query & (kBone | kUnresolved);
    // Flags and index are put back together here, so bone and unresolved references come out
    // unchanged.
    if (IsUnresolved(query) || IsBone(query)) {
        out |= IndexOf(query) << kIndexShift;
        return;
    }
    const ChrCntl_LocatorSet* pSet = Locators(m_pAnimViewInfo);
    const bool inRange = pSet != nullptr && IndexOf(query) < static_cast<uint32_t>(pSet->count);
    ZU_ASSERT_MSG(inRange, "context.m_index < (uint32_t)pLocatorHeader->numLocators");
    if (!inRange) {
        out = kUnresolved;
        return;
    }
    out |= static_cast<uint32_t>(pSet->locators[IndexOf(query)].bone) << kIndexShift;
}

void Animated::GetLocatorName(char* nameOut, FrameQuery query) {
    if (m_pAnimViewInfo == nullptr) {
        Entity::GetLocatorName(nameOut, query);
        return;
    }
    ZU_CHECK(nameOut, );
    if (IsUnresolved(query)) {
        std::snprintf(nameOut, 2, "?");
        return;
    }
    // The text is the frame's hash in hex, not a readable name: hash 0xA3F gives "a3f". Eight
    // digits and the terminator mean the caller's buffer must hold nine characters.
    std::snprintf(nameOut, 9, "%x", FrameId(m_pAnimViewInfo, query));
}

void Animated::ResolveAttachPoint(FrameQuery& out, uint32_t nameHash) {
    if (m_pAnimViewInfo == nullptr) {
        out = kUnresolved;
        return;
    }
    ResolveHash(out, nameHash);
}

bool Animated::HasAttachPoint(uint32_t nameHash) {
    if (m_pAnimViewInfo == nullptr) return false;
    // Uses the same lookup as ResolveAttachPoint and discards the reference, so a caller needing
    // both should resolve once and test the result.
    FrameQuery ref = 0;
    ResolveHash(ref, nameHash);
    return !IsUnresolved(ref);
}

bool Animated::GetBoneMatrix(QvMatrix& out, FrameQuery query) {
    if (m_pAnimViewInfo == nullptr) return false;
    mat44flt m;
    if (!ChrCntl_GetBoneMatrix(m_pAnimViewInfo, static_cast<int32_t>(IndexOf(query)), &m)) return false;
    ToQvMatrix(m, out);
    return true;
}

bool Animated::TransformByBone(QvMatrix& out, const QvMatrix& in) {
    if (m_pAnimViewInfo == nullptr) return false;
    QvMatrix bone;
    // The reference is fixed to bone 0. The input applies first and the bone's matrix second, and
    // out is left alone when the bone cannot be read.
    if (!GetBoneMatrix(bone, MakeRef(0, true))) return false;
    QvMatrixMultiply(&out, &in, &bone);
    return true;
}
