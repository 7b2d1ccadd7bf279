// The targeting manager: the pooled target lists, the viewer, candidate
// tests and scores, the culled list's sort, selection and line of sight.
#include "modules/targeting/targetingmanager.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/entity/entity.h"
#include "framework/core/memory/fastpool.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/npc/npcmaths.h"
#include "modules/player/player.h"
#include "modules/player/playerdebug.h"
#include "modules/sentient/sentient.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "vandre/src/qvmatrix.h"

// A list node: the links and the record. Each list is a ring through its
// head node, which holds no entity.
struct TargetingManager::ListNode {
    explicit ListNode(Entity* pEntity) : info(pEntity) {}
    // Linked to itself, a new node is already an empty ring, so a list head needs no further
    // set-up and a walk ends when it is back at the head.
    ListNode* pPrev = this;
    ListNode* pNext = this;
    TargetingInfo info;
};

namespace {

// Line-of-sight rays hit layer 1 (the world) only, and skip see-through
// surfaces (material bit 18).
constexpr uint32_t kSightLayerMask = 2;
constexpr uint32_t kSightMaterialMask = 0x40000;
constexpr float kTraceHitRadius = 0.1f;
constexpr float kHeightWeight = 2.0f;

// Rounding can push a cosine slightly past 1, where acos gives NaN; the angle tests in
// TestCandidate compare with >, which NaN never satisfies, so such a target would pass them.
float Clamp(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

// A zero vector stays zero.
QvV3d Normalised(const QvV3d& v) {
    const float length = QvV3dLengthOf(v);
    return length > 0.0f ? QvV3dScaled(v, 1.0f / length) : QvV3d{0.0f, 0.0f, 0.0f};
}

// The cosine of the angle between the at axis and the part of d
// perpendicular to `normal` (d whole when the normal is too short to project
// on); 0 when that part is zero.
float CosineInPlane(const QvV3d& at, const QvV3d& d, const QvV3d& normal) {
    QvV3d planar;
    Vec3PerpendicularPart(&planar, &d, &normal);
    const float lengthSquared = QvV3dDot(planar, planar);
    // Only the projected part is divided by its length, so `at` has to be of unit length. With at
    // (0, 0, 1), normal (0, 1, 0) and d (3, 7, 4) the part is (3, 0, 4) and the result 4 / 5 =
    // 0.8, about 37 degrees.
    return lengthSquared > 0.0f ? Clamp(QvV3dDot(at, planar) / std::sqrt(lengthSquared)) : 0.0f;
}

// Lower is better with the default comparison. The angle score runs from 0 straight ahead to 2
// straight behind. The distance score counts height extra: (3, 0, 4) gives 5 + 5 + 0 = 10, while
// (0, 5, 0), just as far, gives 5 + 0 + 10 = 15. Any other type scores 0, which leaves the default
// comparison only the behind flag to sort by.
float Score(uint32_t scoreType, const QvV3d& d, const QvV3d& at) {
    switch (scoreType) {
        case TargetingModeParameters::SCORE_ANGLE:
            return 1.0f - Clamp(QvV3dDot(Normalised(d), at));
        case TargetingModeParameters::SCORE_DISTANCE:
            return QvV3dLengthOf(d) * 1.0f + QvV3dLengthOf({d.x, 0.0f, d.z}) * 1.0f + std::fabs(d.y) * kHeightWeight;
        default:
            return 0.0f;
    }
}

}  // namespace

bool TargetingInfo::GetTargetPosition(Entity* pUser, uint32_t purpose, QvV3d* pPoint) const {
    Entity* pEntity = pTarget.Get();
    if (pEntity == nullptr || pPoint == nullptr) return false;
    *pPoint = pEntity->GetPosition();
    if (pfnGetPosition != nullptr) pfnGetPosition(pEntity, pUser, purpose, pPoint);
    return true;
}

bool CompareCulledTargets(const CulledTarget& a, const CulledTarget& b) {
    const bool aBehind = (a.flags & CulledTarget::CULLED_BEHIND) != 0;
    const bool bBehind = (b.flags & CulledTarget::CULLED_BEHIND) != 0;
    return (!aBehind && bBehind) || a.score < b.score;
}

TargetingManager::TargetingManager(uint32_t maxTargetTypes, uint32_t listPoolSize, uint32_t maxCulledTargets)
    : m_maxTargetTypes(maxTargetTypes), m_maxCulledTargets(maxCulledTargets) {
    // The list heads come from the same pool as the records. A listPoolSize of 100 makes 103
    // nodes, of which 5 target types take 5 as heads and leave 98 for AddTarget.
    const uint64_t nodeCount = uint64_t{listPoolSize} + 3;
    const uint64_t regionSize = FastPool::GetRegionSize(sizeof(ListNode), alignof(ListNode),
                                                        static_cast<uint32_t>(nodeCount));
    if (regionSize <= UINT32_MAX) m_pPoolRegion = new (std::nothrow) uint8_t[regionSize];
    ZU_ASSERT_MSG(m_pPoolRegion, "m_pPoolRegion");
    if (m_pPoolRegion != nullptr) {
        m_pTargetListAllocator = new (std::nothrow) FastPoolIAllocator(
            m_pPoolRegion, static_cast<uint32_t>(regionSize), sizeof(ListNode), alignof(ListNode));
    }
    ZU_ASSERT_MSG(m_pTargetListAllocator, "m_pTargetListAllocator");
    ZU_ASSERT_MSG(m_maxTargetTypes > 0, "maxTargetTypes > 0");
    if (m_pTargetListAllocator != nullptr && m_maxTargetTypes > 0) {
        m_targetList = new (std::nothrow) ListNode*[m_maxTargetTypes]();
        ZU_ASSERT_MSG(m_targetList, "m_targetList");
        for (uint32_t i = 0; m_targetList != nullptr && i < m_maxTargetTypes; ++i) {
            m_targetList[i] = NewNode(nullptr);
            ZU_ASSERT_MSG(m_targetList[i], "m_targetList[i]");
        }
    }
    // Without the array no type is valid: the range tests in AddTarget, RemoveTarget and
    // UpdateTargeting then refuse every type, and no list is touched.
    if (m_targetList == nullptr) m_maxTargetTypes = 0;
    m_culledTargetList.reserve(m_maxCulledTargets);
}

TargetingManager::~TargetingManager() {
    for (uint32_t i = 0; m_targetList != nullptr && i < m_maxTargetTypes; ++i) {
        ListNode* pHead = m_targetList[i];
        if (pHead == nullptr) continue;
        while (pHead->pNext != pHead) {
            ListNode* pNode = pHead->pNext;
            pHead->pNext = pNode->pNext;
            FreeNode(pNode);
        }
        FreeNode(pHead);
    }
    delete[] m_targetList;
    // The pool works inside m_pPoolRegion, so the nodes are freed first, then the allocator is
    // released, and the memory under it goes last.
    if (m_pTargetListAllocator != nullptr) m_pTargetListAllocator->Release();
    delete[] m_pPoolRegion;
}

TargetingManager::ListNode* TargetingManager::NewNode(Entity* pEntity) {
    if (m_pTargetListAllocator == nullptr) return nullptr;
    // The pool would raise a fatal report; a full pool refuses the record instead.
    ZU_CHECK_MSG(m_pTargetListAllocator->GetPool().GetNumFree() > 0, nullptr,
                 "ERROR: out of memory in Pool::Allocate");
    void* pMemory = m_pTargetListAllocator->Alloc(sizeof(ListNode), nullptr);
    return pMemory != nullptr ? new (pMemory) ListNode(pEntity) : nullptr;
}

// Undoes NewNode's placement new, so the destructor has to be called by hand before the memory
// goes back. The links of the neighbours are not touched; the caller takes the node out of its
// ring.
void TargetingManager::FreeNode(ListNode* pNode) {
    pNode->~ListNode();
    m_pTargetListAllocator->Free(pNode, sizeof(ListNode));
}

bool TargetingManager::AddTarget(const TargetingInfo& info, uint32_t targetType) {
    ZU_CHECK_MSG(targetType < m_maxTargetTypes, false, "targetType < m_maxTargetTypes");
    ListNode* pNode = NewNode(nullptr);
    if (pNode == nullptr) return false;
    pNode->info.pTarget = info.pTarget;
    pNode->info.pfnFilter = info.pfnFilter;
    pNode->info.pfnGetPosition = info.pfnGetPosition;
    ListNode* pHead = m_targetList[targetType];
    // Inserting before the head puts the record at the tail, so a list keeps the order of
    // registration. The old tail is reached through pHead->pPrev, which is therefore overwritten
    // last. An entity added twice gets two records.
    pNode->pPrev = pHead->pPrev;
    pNode->pNext = pHead;
    pHead->pPrev->pNext = pNode;
    pHead->pPrev = pNode;
    return true;
}

bool TargetingManager::RemoveTarget(Entity* pEntity, uint32_t targetType) {
    ZU_CHECK_MSG(targetType < m_maxTargetTypes, false, "targetType < m_maxTargetTypes");
    ListNode* pHead = m_targetList[targetType];
    for (ListNode* pNode = pHead->pNext; pNode != pHead; pNode = pNode->pNext) {
        // Takes out the first match only. A null pEntity matches a record whose entity is gone.
        if (pNode->info.pTarget.Get() != pEntity) continue;
        pNode->pPrev->pNext = pNode->pNext;
        pNode->pNext->pPrev = pNode->pPrev;
        // Destroying the record empties every state's m_targetInfo naming it.
        FreeNode(pNode);
        return true;
    }
    return false;
}

uint32_t TargetingManager::GetTargetCount() const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_maxTargetTypes; ++i)
        for (const ListNode* p = m_targetList[i]->pNext; p != m_targetList[i]; p = p->pNext) ++count;
    return count;
}

uint32_t TargetingManager::GetFreeNodeCount() const {
    return m_pTargetListAllocator != nullptr ? m_pTargetListAllocator->GetPool().GetNumFree() : 0;
}

// Sets the user, the eye point and the axes that the candidate tests and sight rays of
// UpdateTargeting start from, so it has to run first. The camera branch writes nothing until the
// player, the cameras and the camera's data are all found; when one is missing the state keeps its
// previous view.
void TargetingManager::PrepareTargeting(Entity* pUser, TargetingState& state) {
    ZU_CHECK_MSG(state.m_modeParameters, , "state.m_modeParameters");
    ZU_CHECK_MSG(pUser, , "pUser");
    QvMatrix matrix = {};
    if ((state.m_modeParameters->flags & TargetingModeParameters::TARGETING_FROM_CAMERA) != 0) {
        auto* pPlayer = Base::QueryInterface<BasePlayer>(pUser, BasePlayer::s_classId);
        CameraManager* pCameras = CameraManager::GetSingletonPtr();
        ZU_CHECK_MSG(pPlayer != nullptr && pCameras != nullptr, , "TARGETING_FROM_CAMERA needs a player and cameras");
        const uint32_t index = pPlayer->GetControllerPort();
        const QvV3d* pAngles = pCameras->GetCameraAt(index);
        const QvV3d* pPosition = pCameras->GetCameraPosition(index);
        ZU_CHECK_MSG(pAngles != nullptr && pPosition != nullptr, , "the player's camera");
        state.m_pUser = pUser;
        // Despite the name of GetCameraAt, its vector is used as Euler angles here.
        EulerToMatrix(&matrix, pAngles);
        state.m_position = *pPosition;
    } else {
        state.m_pUser = pUser;
        if (const QvMatrix* pMatrix = pUser->GetMatrix()) matrix = *pMatrix;
        if (auto* pSentient = Base::QueryInterface<Sentient>(pUser, Sentient::s_classId))
            pSentient->GetViewPoint(&state.m_position, nullptr);
        else
            state.m_position = pUser->GetPosition();
    }
    state.m_at = *QvMatrixGetAt(&matrix);
    state.m_up = *QvMatrixGetUp(&matrix);
    state.m_right = *QvMatrixGetRight(&matrix);
}

// Finds a target when none is held; otherwise keeps, switches or drops the held one. A held target
// that fails its test stays for loseTargetTime and is then given up: with 500, last seen at 1000,
// it is kept at 1500 and dropped at 1501. Its position is refreshed even while it is out of sight.
// A request for the next target skips the test and keeps the held target if no other can be taken.
void TargetingManager::UpdateTargeting(TargetingState& state) {
    ZU_CHECK_MSG(state.m_modeParameters, , "state.m_modeParameters");
    ZU_CHECK_MSG(state.m_modeParameters->targetType < m_maxTargetTypes, , "targetType < m_maxTargetTypes");
    const TargetingModeParameters& mode = *state.m_modeParameters;
    Entity* pNoted = state.m_target.Get();
    const uint32_t now = GetGameTimeMs();

    if (!state.HasTarget()) {
        Acquire(state);
    } else {
        TargetingInfo& held = *state.m_targetInfo.Get();
        held.GetTargetPosition(state.m_pUser, TargetingInfo::POSITION_SELECTED, &state.m_targetPosition);
        uint32_t flags = 0;
        if ((state.m_requests & TargetingState::REQUEST_NEXT_TARGET) != 0) {
            Acquire(state);
        } else if (IsCandidate(state, held, &flags) && HasLineOfSight(state, held)) {
            state.m_lastSeenTime = now;
        } else if (now - state.m_lastSeenTime > mode.loseTargetTime) {
            // Cleared first because SelectTarget leaves the state as it is when nothing can be
            // taken, and the lost target would remain.
            state.m_target = nullptr;
            Acquire(state);
        }
    }

    if (!state.HasTarget()) state.m_lastSeenTime = 0;
    state.m_resultFlags = 0;
    if (state.HasTarget()) {
        // A first target does not count as a change, nor does one that follows an entity already
        // gone.
        if (pNoted != nullptr && pNoted != state.m_target.Get()) state.m_resultFlags |= TargetingState::TARGET_CHANGED;
        if (state.m_lastSeenTime == now) state.m_resultFlags |= TargetingState::TARGET_SEEN;
    }
}

void TargetingManager::Acquire(TargetingState& state) {
    // One list serves all states and holds pointers to records, so it is built anew for each
    // search. SelectTarget takes the first entry in sight, hence the sort before it.
    BuildCulledList(state);
    SortCulledList(*state.m_modeParameters);
    SelectTarget(state);
}

bool TargetingManager::IsCandidate(const TargetingState& state, TargetingInfo& info, uint32_t* pFlags) const {
    QvV3d d;
    return TestCandidate(state, info, pFlags, &d);
}

// The tests run from distance to angles to the record's filter, which therefore sees only targets
// inside the range and the angles. Flags are added to *pFlags without clearing it, so callers
// start from 0, and *pOffset may be unset after a false result.
bool TargetingManager::TestCandidate(const TargetingState& state, TargetingInfo& info, uint32_t* pFlags,
                                     QvV3d* pOffset) const {
    const TargetingModeParameters& mode = *state.m_modeParameters;
    Entity* pEntity = info.pTarget.Get();
    if (pEntity == nullptr) {
        ZU_ASSERT_MSG(pEntity, "a targeting record whose entity is gone");
        return false;
    }
    if (pEntity == state.m_pUser) return false;
    QvV3d point;
    info.GetTargetPosition(state.m_pUser, TargetingInfo::POSITION_TEST, &point);
    const QvV3d d = *pOffset = QvV3dDifference(point, state.m_position);
    if (mode.range >= 0.0f) {
        // A negative range means no limit and a negative scale leaves the range as it is. Range 20
        // with scale 0.5 gives 10, compared as squares: a squared distance of 101 is out.
        const float r = state.m_rangeScale >= 0.0f ? mode.range * state.m_rangeScale : mode.range;
        if (QvV3dDot(d, d) > r * r) return false;
    }
    float c = CosineInPlane(state.m_at, d, state.m_up);
    // Taken from the signed cosine, before the side flags change it. A cosine of -0.9, about 154
    // degrees off, becomes 0.9 or 26 degrees when targets behind are wanted, with or without those
    // in front; with front alone or no side flag it stays.
    if (c < 0.0f) *pFlags |= CulledTarget::CULLED_BEHIND;
    const uint32_t sides = mode.flags & (TargetingModeParameters::TARGETING_FRONT | TargetingModeParameters::TARGETING_BEHIND);
    if (sides == (TargetingModeParameters::TARGETING_FRONT | TargetingModeParameters::TARGETING_BEHIND))
        c = std::fabs(c);
    else if (sides == TargetingModeParameters::TARGETING_BEHIND)
        c = -c;
    if (std::acos(c) > mode.maxHorizontalAngle) return false;
    if (std::acos(CosineInPlane(state.m_at, d, state.m_right)) > mode.maxVerticalAngle) return false;
    if (info.pfnFilter != nullptr) {
        bool skipLineOfSight = false;
        if (!info.pfnFilter(pEntity, state.m_pUser, &mode, &skipLineOfSight)) return false;
        if (skipLineOfSight) *pFlags |= CulledTarget::CULLED_SKIP_LINE_OF_SIGHT;
    }
    return true;
}

float TargetingManager::ScoreTarget(const TargetingState& state, TargetingInfo& info) const {
    QvV3d point;
    if (!info.GetTargetPosition(state.m_pUser, TargetingInfo::POSITION_TEST, &point)) return -1.0f;
    return Score(state.m_modeParameters->scoreType, QvV3dDifference(point, state.m_position), state.m_at);
}

void TargetingManager::BuildCulledList(TargetingState& state) {
    const TargetingModeParameters& mode = *state.m_modeParameters;
    ZU_ASSERT_MSG(m_culledTargetList.capacity() == m_maxCulledTargets,
                  "the culled list grew beyond its %u reserved entries", m_maxCulledTargets);
    m_culledTargetList.clear();
    ListNode* pHead = m_targetList[mode.targetType];
    for (ListNode* pNode = pHead->pNext; pNode != pHead; pNode = pNode->pNext) {
        uint32_t flags = 0;
        QvV3d d;
        // The score is taken from the offset the test found: one point per record.
        if (!TestCandidate(state, pNode->info, &flags, &d)) continue;
        const float score = Score(mode.scoreType, d, state.m_at);
        // Score does not go below 0, so this test only keeps out NaN.
        if (score >= 0.0f) m_culledTargetList.push_back({&pNode->info, score, flags});
    }
}

// Insertion, each entry placed after the last one it does not go before,
// found by halving: every access stays inside the list whatever the
// comparison answers, which std::sort does not promise for a comparison
// that is no strict ordering (the default one). Equal entries keep their order.
void TargetingManager::SortCulledList(const TargetingModeParameters& mode) {
    const CompareCulledTargetsFn compare = mode.pfnCompare != nullptr ? mode.pfnCompare : CompareCulledTargets;
    ZU_ASSERT_MSG(m_culledTargetList.capacity() == m_maxCulledTargets,
                  "the culled list grew beyond its %u reserved entries", m_maxCulledTargets);
    CulledTarget* entries = m_culledTargetList.data();
    const size_t count = m_culledTargetList.size();
    for (size_t i = 1; i < count; ++i) {
        // Copied out because the shift overwrites its place. Scores 3, 1, 2: the 1 moves to the
        // front, giving 1, 3, 2; for the 2 the halving tries index 1, then 0, and places it at 1.
        const CulledTarget moved = entries[i];
        size_t low = 0, high = i;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (compare(moved, entries[middle]))
                high = middle;
            else
                low = middle + 1;
        }
        if (low == i) continue;
        std::memmove(entries + low + 1, entries + low, (i - low) * sizeof(CulledTarget));
        entries[low] = moved;
    }
}

void TargetingManager::SelectTarget(TargetingState& state) {
    const size_t count = m_culledTargetList.size();
    if (count == 0) return;
    size_t start = 0, steps = count;
    Entity* pCurrent = state.HasTarget() ? state.m_target.Get() : nullptr;
    if (pCurrent != nullptr && (state.m_requests & TargetingState::REQUEST_NEXT_TARGET) != 0) {
        for (size_t i = 0; i < count; ++i) {
            if (m_culledTargetList[i].pInfo->pTarget.Get() != pCurrent) continue;
            // From the entry after the current one round to just before it.
            start = i + 1;
            steps = count - 1;
            break;
        }
    }
    for (size_t k = 0; k < steps; ++k) {
        // With 4 entries and the current one at index 2, start is 3 and steps 3, so 3, 0 and 1 are
        // tried. With a single entry that is the current one, steps is 0 and nothing changes. The
        // first entry in sight wins, so no rays are cast beyond it.
        const CulledTarget& entry = m_culledTargetList[(start + k) % count];
        if ((entry.flags & CulledTarget::CULLED_SKIP_LINE_OF_SIGHT) != 0 || HasLineOfSight(state, *entry.pInfo)) {
            Take(state, *entry.pInfo);
            return;
        }
    }
}

void TargetingManager::Take(TargetingState& state, TargetingInfo& info) {
    state.m_target = info.pTarget.Get();
    state.m_targetInfo = &info;
    state.m_lastSeenTime = GetGameTimeMs();
    info.GetTargetPosition(state.m_pUser, TargetingInfo::POSITION_SELECTED, &state.m_targetPosition);
}

bool TargetingManager::HasLineOfSight(const TargetingState& state, TargetingInfo& info) const {
    if ((state.m_modeParameters->flags & TargetingModeParameters::TARGETING_NO_LINE_OF_SIGHT) != 0) return true;
    QvV3d point;
    if (!info.GetTargetPosition(state.m_pUser, TargetingInfo::POSITION_TEST, &point)) return false;
    PhysicsManager* pPhysics = PhysicsManager::GetSingletonPtr();
    PhysicsKit::World* pWorld = pPhysics != nullptr ? pPhysics->GetWorld() : nullptr;
    // Without a world nothing stands in the way.
    if (pWorld == nullptr) return true;
    const RayQuery ray(state.m_position, point, kSightLayerMask, kSightMaterialMask, nullptr, 0);
    PhysicsKit::WorldRayCastOutput output;
    pWorld->CastRay(ray, output);
    if (PlayerDebug::IsFlagSet(PlayerDebug::FLAG_TARGETING_TRACES)) ray.DrawDebug(output, kTraceHitRadius);
    // A hit on the target's own body still counts as sight. The entity is known to exist here,
    // since GetTargetPosition fails without one, so a hit on something with no entity is not
    // mistaken for it.
    return !output.HasHit() || PhysicsProperty::GetEntityFromCollidable(output.rootCollidable) == info.pTarget.Get();
}
