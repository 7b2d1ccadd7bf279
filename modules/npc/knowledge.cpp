// The knowledge base with its scheduler registration, and the combat
// knowledge's records: the shared pools, the refresh of every character, the
// target choice and the questions about the target.
#include <cfloat>
#include <new>

#include "common/assert.h"
#include "common/rand.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/knowledgehelpers.h"
#include "modules/npc/disturbance.h"
#include "modules/npc/npcpool.h"
#include "modules/npc/npcscheduler.h"
#include "modules/npc/statemachines/npcshootsm.h"

using npcknowledge::AsSentient;
using npcknowledge::DistanceSq;
using npcknowledge::Normalised;
using npcknowledge::Now;

namespace {
constexpr char kKnowledgeClassName[] = "Knowledge";
constexpr char kCombatKnowledgeClassName[] = "CombatKnowledge";

constexpr float kRecentlySensedSeconds = 0.5f;
constexpr float kCrowdRadius = 3.0f;
// Compared with squared distances, which saves a square root. The small excess lets an enemy at
// exactly 15 (225) pass the strict comparison.
constexpr float kOutnumberedRangeSq = 225.00002f;  // just above fifteen squared
constexpr uint32_t kOutnumberedCount = 4;
constexpr float kNodeRetryDelay = 2.0f;
constexpr float kNodeRetrySpread = 1.0f;
// About 20 degrees to either side of the owner's facing.
constexpr float kShootFacingCos = 0.939f;
constexpr float kShootSightingSeconds = 2.0f;

using RecordCell = NPCListCell<KnowledgeRecord>;

// Both pools are shared by every CombatKnowledge, so one NPC's long enemy list leaves fewer
// records for the others.
FastPoolIAllocator* RecordPool() { return NPCSharedPool<KnowledgeRecord, CombatKnowledge::kRecordPoolSize>(); }
FastPoolIAllocator* CellPool() { return NPCSharedPool<RecordCell, CombatKnowledge::kRecordPoolSize>(); }

}  // namespace

const ClassID Knowledge::s_classId = kKnowledgeClassName;
const ClassID CombatKnowledge::s_classId = kCombatKnowledgeClassName;

// Registration happens while only the base part exists; a derived class's members are not yet
// built at this point.
Knowledge::Knowledge() {
    if (NPCScheduler* scheduler = NPCScheduler::GetSingletonPtr()) scheduler->Register(*this);
}

Knowledge::~Knowledge() {
    // A knowledge can outlive the level's scheduler; its slot went with it.
    if (NPCScheduler* scheduler = NPCScheduler::GetSingletonPtr()) scheduler->Unregister(*this);
}

// --- Records ----------------------------------------------------------------

CombatKnowledge::CombatKnowledge() : m_enemies(StlIAllocatorAdapter<KnowledgeRecord*>(CellPool())) { RecordPool(); }

CombatKnowledge::~CombatKnowledge() {
    // Freeing a record during the walk does not disturb the iterator, which lives in the list
    // cell; the cells go in the clear below.
    for (KnowledgeRecord* pRecord : m_enemies) {
        pRecord->~KnowledgeRecord();
        RecordPool()->Free(pRecord, sizeof(KnowledgeRecord));
    }
    m_enemies.clear();
    m_pTargetEnemy = nullptr;
    ReleaseDisturbance();
}

// Takes a slot, builds a blank record in it and lists it. Answers null when either pool is
// exhausted, so callers must check the result.
KnowledgeRecord* CombatKnowledge::NewRecord() {
    FastPoolIAllocator* pPool = RecordPool();
    void* pMemory = pPool != nullptr ? pPool->Alloc(sizeof(KnowledgeRecord), nullptr) : nullptr;
    ZU_CHECK_MSG(pMemory, static_cast<KnowledgeRecord*>(nullptr), "pNewEnemy");
    auto* pRecord = new (pMemory) KnowledgeRecord();
    try {
        // The list allocates its cell here. If that throws, the list is unchanged and only the
        // record has to be undone.
        m_enemies.push_back(pRecord);
    } catch (const std::bad_alloc&) {
        // The cell pool ran out (it has reported); the record goes back.
        pRecord->~KnowledgeRecord();
        pPool->Free(pRecord, sizeof(KnowledgeRecord));
        ZU_CHECK_MSG(false, static_cast<KnowledgeRecord*>(nullptr), "pNewEnemy");
    }
    return pRecord;
}

KnowledgeRecord* CombatKnowledge::AddEnemy(Entity* pEntity, float time) {
    ZU_CHECK_MSG(pEntity && m_pOwner, static_cast<KnowledgeRecord*>(nullptr), "pEntity");
    // One record per entity: FindRecord stops at the first match, so a duplicate would never be
    // refreshed.
    ZU_CHECK_MSG(FindRecord(pEntity) == nullptr, static_cast<KnowledgeRecord*>(nullptr), "!InEnemyList(pEntity)");
    KnowledgeRecord* pRecord = NewRecord();
    if (pRecord != nullptr) pRecord->Update(m_pOwner, pEntity, time);
    return pRecord;
}

KnowledgeRecord* CombatKnowledge::AddRecord() { return NewRecord(); }

// A new record is blank and not tied to pEntity here. The caller has to fill it in, or the next
// call for the same entity will not find it.
KnowledgeRecord* CombatKnowledge::FindOrAddRecord(Entity* pEntity) {
    KnowledgeRecord* pRecord = FindRecord(pEntity);
    return pRecord != nullptr ? pRecord : AddRecord();
}

// Answers the iterator after the erased one, so a loop can erase and go on from the result.
CombatKnowledge::EnemyList::iterator CombatKnowledge::EraseRecord(EnemyList::iterator it) {
    // The end test comes first because the end iterator must not be dereferenced.
    const bool listed = it != m_enemies.end() && InEnemyList(*it);
    ZU_CHECK_MSG(listed, it, "InEnemyList(pEnemy)");
    KnowledgeRecord* pRecord = *it;
    // The target points into this list, so it is dropped before its record is destroyed.
    if (pRecord == m_pTargetEnemy) m_pTargetEnemy = nullptr;
    pRecord->~KnowledgeRecord();
    RecordPool()->Free(pRecord, sizeof(KnowledgeRecord));
    return m_enemies.erase(it);
}

KnowledgeRecord* CombatKnowledge::FindRecord(const Entity* pEntity) const {
    for (KnowledgeRecord* pRecord : m_enemies)
        if (pRecord->GetEnemy() == pEntity) return pRecord;
    return nullptr;
}

bool CombatKnowledge::InEnemyList(const KnowledgeRecord* pRecord) const {
    for (const KnowledgeRecord* pListed : m_enemies)
        if (pListed == pRecord) return true;
    return false;
}

bool CombatKnowledge::IsHostile(Entity* pEntity) const {
    // Never itself, whatever its own rule says: an NPC that recorded itself
    // would target itself.
    return pEntity != nullptr && m_pOwner != nullptr && pEntity != m_pOwner && m_pOwner->GetHostility(pEntity) != 0.0f;
}

QvV3d CombatKnowledge::OwnerPosition() const {
    return m_pOwner != nullptr ? m_pOwner->GetPosition() : QvV3d{0.0f, 0.0f, 0.0f};
}

Gun* CombatKnowledge::ActiveGun() const {
    Item* pItem = m_pOwner != nullptr ? m_pOwner->GetActiveGun() : nullptr;
    return pItem != nullptr ? Base::QueryInterface<Gun>(pItem, Gun::s_classId) : nullptr;
}

// --- The refresh ------------------------------------------------------------

void CombatKnowledge::Update(float now) {
    if (GroupManager* pGroups = GroupManager::GetSingletonPtr()) {
        // The refresh changes no group, so the members are walked in place.
        for (Entity* pMember : pGroups->GetGroupMembers(Sentient::GROUP_CHARACTERS)) RefreshEntity(pMember, now);
    }
    Knowledge::Update(now);
}

// Does one sight test and acts on it: a listed enemy in sight is updated, a listed one out of
// sight is only tracked, an unlisted one in sight is added, and an unlisted one out of sight gives
// null.
KnowledgeRecord* CombatKnowledge::RefreshEntity(Entity* pEntity, float time) {
    ZU_CHECK_MSG(pEntity, static_cast<KnowledgeRecord*>(nullptr), "pEntity");
    // An entity that has stopped being hostile is no longer refreshed, but its existing record
    // stays listed.
    if (!IsHostile(pEntity)) return nullptr;
    KnowledgeRecord* pRecord = FindRecord(pEntity);
    const bool sees = m_pPerception != nullptr && m_pPerception->CanSeeEntity(pEntity, false, nullptr);
    if (pRecord != nullptr) {
        if (sees) pRecord->Update(m_pOwner, pEntity, time);
        else pRecord->Track(m_pOwner, time);
    } else if (sees) {
        pRecord = AddEnemy(pEntity, time);
    }
    if (pRecord != nullptr) {
        // Keeps the sight answer with its time, so that EvaluateEnemies can reuse it instead of
        // casting the ray again.
        pRecord->m_sightTestTime = time;
        pRecord->m_seenAtTest = sees;
    }
    return pRecord;
}

// Works without any sight test: listed characters are updated and unlisted hostile ones are added,
// wherever they are.
void CombatKnowledge::RevealAllEnemies(float time) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr || m_pOwner == nullptr) return;
    for (Entity* pMember : pGroups->GetGroupMembers(Sentient::GROUP_CHARACTERS)) {
        ZU_CHECK_MSG(pMember, , "pEntity");
        if (pMember == m_pOwner) continue;
        // Hostility is asked only for characters without a record; a listed one is updated
        // regardless.
        if (KnowledgeRecord* pRecord = FindRecord(pMember)) pRecord->Update(m_pOwner, pMember, time);
        else if (IsHostile(pMember)) AddEnemy(pMember, time);
    }
}

bool CombatKnowledge::IsRecentlySensed(Entity* pEntity) {
    const KnowledgeRecord* pRecord = FindRecord(pEntity);
    // The limit is strict: a sighting exactly 0.5 seconds old no longer counts.
    return pRecord != nullptr && pRecord->IsValid() && Now() - pRecord->m_time < kRecentlySensedSeconds;
}

// --- The target choice ------------------------------------------------------

void CombatKnowledge::EvaluateEnemies() {
    if (m_pOwner == nullptr) return;
    const QvV3d ownerPosition = m_pOwner->GetPosition();
    if (m_pOwner->CountSentientsInRadius(kCrowdRadius, &ownerPosition, 0) > 1) SetSituation(SIT_CROWDED);
    KnowledgeRecord* pBest = nullptr;
    float bestDistSq = -1.0f;
    bool bestSeen = false, bestSensed = false, bestNodeUsable = false;
    uint32_t nearCount = 0;
    // The loop has no step of its own: EraseRecord supplies the next iterator for dropped records,
    // and the others advance before they are judged.
    for (auto it = m_enemies.begin(); it != m_enemies.end();) {
        KnowledgeRecord* r = *it;
        Sentient* c = AsSentient(r->GetEnemy());
        if (c == nullptr || c->IsDead()) {
            it = EraseRecord(it);
            continue;
        }
        ++it;
        Entity* p = Base::QueryInterface(c, "Player") != nullptr ? c : nullptr;
        // Measured to where the enemy was last known to be, not to where it is, so the choice uses
        // only what the owner knows.
        const float d2 = DistanceSq(ownerPosition, r->m_lastKnownPosition);
        const bool sensed = r->SensedAt(GetLastUpdateTime());
        if (d2 < kOutnumberedRangeSq) ++nearCount;
        // A player threatens by having the owner as its linked entity while targeting; another
        // combat NPC by having the owner as its target. Both need an active item, and the test
        // stops once the situation is set.
        if (!IsSituationSet(SIT_UNDER_THREAT) && c->IsStateFlagSet(Sentient::STATE_FLAG_ACTIVE_ITEM)) {
            if (p != nullptr) {
                if (c->GetLinkedEntity() == m_pOwner && c->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING))
                    SetSituation(SIT_UNDER_THREAT);
            } else if (auto* k = Base::QueryInterface<CombatKnowledge>(c, CombatKnowledge::s_classId)) {
                if (k->GetTargetEntity() == m_pOwner) SetSituation(SIT_UNDER_THREAT);
            }
        }
        // Sight weighs only between unsensed players; the refresh of this
        // update has asked it already unless the game clock moved since.
        bool seen = false;
        if (p != nullptr && !sensed && m_pPerception != nullptr) {
            const float now = Now();
            seen = r->m_sightTestTime == now && GetLastUpdateTime() == now
                       ? r->m_seenAtTest
                       : m_pPerception->CanSeeEntity(p, false, nullptr);
        }
        const bool nodeUsable = r->IsNodeUsable();
        // The first living record is taken as it is. After that, sensed beats unsensed at any
        // distance, and between two sensed ones the nearer wins: sensed at 20 replaces unsensed at
        // 5, then sensed at 10 replaces that.
        bool better = pBest == nullptr || (sensed && !bestSensed) || (sensed && bestSensed && d2 < bestDistSq);
        // Reached only while nothing sensed is involved. A player may replace a nearer best by
        // being in sight, if there already is a target, or by having a usable node; other
        // characters must be nearer.
        if (!better && !sensed && !bestSensed) {
            better = p != nullptr ? (m_pTargetEnemy != nullptr && seen && !bestSeen) ||
                                        (nodeUsable && !bestNodeUsable) || d2 < bestDistSq
                                  : d2 < bestDistSq;
        }
        if (better) {
            // The distance and the three flags describe pBest and must change together with it,
            // since the next record is compared with them.
            pBest = r;
            bestDistSq = d2;
            bestSeen = seen;
            bestSensed = sensed;
            bestNodeUsable = nodeUsable;
        }
    }
    if (nearCount >= kOutnumberedCount) SetSituation(SIT_OUTNUMBERED);
    // A locked target survives the evaluation, though the situations above are still set and dead
    // enemies still erased. Unlocked, an empty list leaves no target.
    if ((m_evalFlags & TARGET_LOCKED) == 0) m_pTargetEnemy = pBest;
}

// --- The target -------------------------------------------------------------

void CombatKnowledge::GetTargetAimPoint(QvV3d& out) const {
    Entity* pTarget = GetTargetEntity();
    // Without a target, out keeps whatever the caller put there, unlike GetTargetPositionAndNode,
    // which zeroes it.
    if (pTarget == nullptr) return;
    if (Sentient* pCharacter = AsSentient(pTarget)) pCharacter->GetAimAtBonePosition(out);
    else out = pTarget->GetPosition();
}

void CombatKnowledge::GetTargetPositionAndNode(QvV3d& out, GraphNodeHandle* pNode) const {
    Entity* pTarget = GetTargetEntity();
    if (pTarget == nullptr) {
        out = QvV3d{0.0f, 0.0f, 0.0f};
        if (pNode != nullptr) pNode->Reset();
        return;
    }
    out = pTarget->GetPosition();
    if (pNode == nullptr) return;
    // Only characters know their navigation node; for other targets the handle is emptied so that
    // no old node remains.
    if (Sentient* pCharacter = AsSentient(pTarget)) pCharacter->GetCurrentNavNode(*pNode);
    else pNode->Reset();
}

void CombatKnowledge::SetTargetEntity(Entity* pEntity) {
    m_pTargetEnemy = RefreshEntity(pEntity, Now());
    // The lock keeps EvaluateEnemies from replacing this choice until ClearTarget is called.
    m_evalFlags |= TARGET_LOCKED;
}

void CombatKnowledge::ClearTarget() {
    m_pTargetEnemy = nullptr;
    m_evalFlags &= ~uint32_t{TARGET_LOCKED};
}

bool CombatKnowledge::IsTargetSensedNow() const {
    // The entity test comes first because the record is dereferenced right after it.
    return GetTargetEntity() != nullptr && m_pTargetEnemy->SensedAt(GetLastUpdateTime());
}

// Not the opposite of IsTargetWithin6: at a distance of 8 both answer false, as they do without a
// target or an owner.
bool CombatKnowledge::IsTargetBeyond10() const {
    Entity* pTarget = GetTargetEntity();
    return pTarget != nullptr && m_pOwner != nullptr && m_pOwner->GetDistanceToEntity(pTarget) > 10.0f;
}

bool CombatKnowledge::IsTargetWithin6() const {
    Entity* pTarget = GetTargetEntity();
    return pTarget != nullptr && m_pOwner != nullptr && m_pOwner->GetDistanceToEntity(pTarget) < 6.0f;
}

void CombatKnowledge::DelayTargetNodeRetry() {
    ZU_CHECK_MSG(m_pTargetEnemy, , "m_pTargetEnemy");
    // With the game clock at 100, the retry falls between 102 and 103. The random part keeps NPCs
    // that failed together from all retrying in the same frame.
    m_pTargetEnemy->m_nodeRetryTime = Now() + kNodeRetryDelay + RandomFloatUpTo(kNodeRetrySpread);
}

bool CombatKnowledge::CanShootTarget() const {
    Gun* pGun = ActiveGun();
    if (pGun == nullptr) return false;
    Entity* pTarget = GetTargetEntity();
    // The target check must stay ahead of the last tests: they read m_pTargetEnemy, and the chain
    // stops before them when there is no target.
    return pGun->HasAmmoInClip() && pTarget != nullptr && IsFacingTarget(kShootFacingCos) &&
           TOVU::StateMachineSys::IsGunAimedAtTarget(pGun, pTarget) && m_pTargetEnemy->IsValid() &&
           Now() - m_pTargetEnemy->m_time < kShootSightingSeconds;
}

bool CombatKnowledge::IsFacingTarget(float cosLimit) const {
    Entity* pTarget = GetTargetEntity();
    if (pTarget == nullptr || m_pOwner == nullptr) return false;
    QvV3d d = QvV3dDifference(pTarget->GetPosition(), m_pOwner->GetPosition());
    const QvV3d u = m_pOwner->GetUp();
    // Removes the part of the direction along the owner's up axis, so a height difference does not
    // count as facing away. With up (0, 1, 0), an offset of (3, 4, 0) becomes (3, 0, 0) and then
    // (1, 0, 0). This relies on up having unit length.
    d = Normalised(QvV3dDifference(d, QvV3dScaled(u, QvV3dDot(u, d))));
    return QvV3dDot(d, m_pOwner->GetAt()) >= cosLimit;
}
