// The vehicle knowledge: its records, the shared pools, the sensing of the
// vehicle and player groups, the target choice and the situations.
#include "modules/vehicleai/vehicleknowledge.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "common/assert.h"
#include "common/rand.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/npc/knowledgehelpers.h"
#include "modules/npc/npcpool.h"
#include "modules/vehicleai/vehiclebrain.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/basevehicle.h"

using npcknowledge::AsSentient;
using npcknowledge::DistanceSq;
using npcknowledge::Normalised;

namespace {

constexpr int32_t kGroupVehicle = BaseVehicle::GROUP_VEHICLE;  // "GroupVehicle"
constexpr int32_t kGroupPlayer = 1;                            // "GroupPlayer"
constexpr ClassID kPlayerClassId = "Player";
// Squared speed, so a velocity counts as movement from about 0.032 units per second upwards (the
// square root of 0.001).
constexpr float kDirectionMinLengthSq = 0.001f;
constexpr float kTrackSeconds = 2.0f;
constexpr float kNextTimeDelay = 2.0f;
constexpr float kNextTimeSpread = 1.0f;
// Squared limits, compared directly with squared distances so that no square root is needed.
constexpr float kFarSq = 100.0f * 100.0f;
constexpr float kCloseSq = 60.0f * 60.0f;

using RecordCell = NPCListCell<VehicleKnowledgeRecord>;

FastPoolIAllocator* RecordPool() {
    return NPCSharedPool<VehicleKnowledgeRecord, VehicleKnowledge::kRecordPoolSize>();
}
// A listed record takes one block here for its list cell and one from RecordPool for itself, so
// either pool can be the one that runs out.
FastPoolIAllocator* CellPool() { return NPCSharedPool<RecordCell, VehicleKnowledge::kRecordPoolSize>(); }

GraphNodeHandle NodeOf(Sentient* pCharacter) {
    GraphNodeHandle node;
    if (pCharacter != nullptr) pCharacter->GetCurrentNavNode(node);
    return node;
}

}  // namespace

Sentient* GetCharacterOf(Entity* pEntity) {
    if (Sentient* pCharacter = AsSentient(pEntity)) return pCharacter;
    BaseVehicle* pVehicle =
        pEntity != nullptr ? Base::QueryInterface<BaseVehicle>(pEntity, BaseVehicle::s_classId) : nullptr;
    // A vehicle with nobody driving has no character. The records keep that as a null character,
    // which ChooseTarget does not take for a dead one.
    return pVehicle != nullptr ? AsSentient(pVehicle->GetDriver()) : nullptr;
}

// --- Records ------------------------------------------------------------------

void VehicleKnowledgeRecord::Update(VehicleBrain* pOwner, Entity* pEnemy, float time, const GraphNodeHandle& ownNode) {
    ZU_CHECK_MSG(pOwner && pEnemy, , "pOwner && pEnemy");
    QvV3d velocity;
    pEnemy->GetVelocity(velocity);
    Set(pOwner, pEnemy, time, pEnemy->GetPosition(), velocity, ownNode);
}

void VehicleKnowledgeRecord::SetFromNode(VehicleBrain* pOwner, Entity* pEntity) {
    ZU_CHECK_MSG(pOwner && pEntity, , "pOwner && pEntity");
    // The node is looked up through the character, so a driverless vehicle gives an invalid node
    // and keeps its own position.
    const GraphNodeHandle node = NodeOf(GetCharacterOf(pEntity));
    QvV3d position = pEntity->GetPosition();
    if (node.IsValid()) node.GetPosition(&position);
    // The time of -1 makes Set skip the sensing fields: a fresh record stays invalid, and one
    // sensed before keeps its old times and sensed position.
    Set(pOwner, pEntity, -1.0f, position, QvV3d{0.0f, 0.0f, 0.0f}, GraphNodeHandle());
}

void VehicleKnowledgeRecord::Set(VehicleBrain* pOwner, Entity* pEnemy, float time, const QvV3d& position,
                                 const QvV3d& velocity, const GraphNodeHandle& ownNode) {
    ZU_CHECK_MSG(pOwner && pEnemy, , "pOwner && pEnemy");
    // A record is bound to one enemy for as long as that enemy exists. Pointing it at another
    // would mix the first one's times and sensed position with the second one's.
    ZU_CHECK_MSG(!m_pEnemy.GetPtr() || (m_pEnemy.GetPtr() == pEnemy), ,
                 "!m_pEnemy.GetPtr () || (m_pEnemy.GetPtr () == pEnemy)");
    Sentient* pCharacter = GetCharacterOf(pEnemy);
    m_position = position;
    // Below the threshold the raw velocity is kept, since normalising a vector near zero would
    // give a meaningless direction. m_direction is therefore not guaranteed to have unit length.
    m_direction = QvV3dDot(velocity, velocity) > kDirectionMinLengthSq ? Normalised(velocity) : velocity;
    m_enemyNode = NodeOf(pCharacter);
    m_pEnemy = pEnemy;
    m_believedPosition = position;
    // Only a real sensing touches these fields, and time 0 counts as one. m_firstTime is written
    // once and then kept, which is what makes IsValid stay true.
    if (time >= 0.0f) {
        if (m_firstTime < 0.0f) m_firstTime = time;
        m_time = time;
        m_sensedPosition = position;
        m_ownNode = ownNode;
    }
    // The character is looked up again at each update, so a change of driver reaches the record
    // with the next one.
    m_pCharacter = pCharacter;
}

bool VehicleKnowledgeRecord::Track(VehicleBrain* pOwner, float time) {
    ZU_CHECK_MSG(pOwner, false, "pOwner");
    Sentient* pCharacter = m_pCharacter.GetPtr();
    // Sensed at 10.0, the record still tracks at 11.9 but no longer at 12.0. The comparisons are
    // negated so that a NaN time also ends the tracking.
    if (!(m_time > 0.0f) || !(time - m_time < kTrackSeconds) || pCharacter == nullptr) return false;
    // Only the believed position and the node follow the character; m_position and
    // m_sensedPosition keep what the last update wrote.
    m_believedPosition = pCharacter->GetPosition();
    m_enemyNode = NodeOf(pCharacter);
    return true;
}

// From 1 s upwards neighbouring floats are at least FLT_EPSILON apart, so this amounts to exact
// equality. It holds only when the caller passes the very value the record was sensed with, not a
// time computed anew.
bool VehicleKnowledgeRecord::SensedAt(float time) const { return std::fabs(time - m_time) < FLT_EPSILON; }

bool VehicleKnowledgeRecord::MovedLessThan(float distance, bool useSensed) const {
    Entity* pEnemy = m_pEnemy.GetPtr();
    if (pEnemy == nullptr) return false;
    // Until a first sensing m_sensedPosition is still the origin, hence the fall back to
    // m_position.
    const QvV3d& from = useSensed && IsValid() ? m_sensedPosition : m_position;
    return DistanceSq(pEnemy->GetPosition(), from) < distance * distance;
}

// --- The knowledge ----------------------------------------------------------------

VehicleKnowledge::VehicleKnowledge() : m_enemies(StlIAllocatorAdapter<VehicleKnowledgeRecord*>(CellPool())) {
    // Asks for the record pool here, so that it is set up with the first knowledge and not in the
    // middle of a sensing pass.
    RecordPool();
}

VehicleKnowledge::~VehicleKnowledge() {
    for (VehicleKnowledgeRecord* pRecord : m_enemies) {
        // The list owns plain pointers to objects built in pool memory, so each must be destroyed
        // by hand and its block returned with the size it was allocated with.
        pRecord->~VehicleKnowledgeRecord();
        RecordPool()->Free(pRecord, sizeof(VehicleKnowledgeRecord));
    }
    m_enemies.clear();
}

bool VehicleKnowledge::IsHostile(Entity* pEntity) const {
    // Any value other than zero counts as hostile, negative ones too. Without an owner nobody is
    // hostile, so SenseEntity adds nothing.
    return m_pOwner != nullptr && m_pOwner->GetHostility(pEntity) != 0.0f;
}

float VehicleKnowledge::DistanceSqFromVehicle(const QvV3d& point) const {
    BaseVehicle* pVehicle = m_pOwner != nullptr ? m_pOwner->GetAttachedVehicle() : nullptr;
    // A squared distance cannot be negative, so -1 marks "no vehicle". Callers that test for
    // closeness must rule it out first, or it would pass as very near.
    return pVehicle != nullptr ? DistanceSq(pVehicle->GetPosition(), point) : -1.0f;
}

GraphNodeHandle VehicleKnowledge::OwnNode() const {
    VehicleProxy* pProxy = m_pOwner != nullptr ? m_pOwner->GetVehicleProxy() : nullptr;
    return pProxy != nullptr ? pProxy->GetNearestGraphNode() : GraphNodeHandle();
}

void VehicleKnowledge::Update(float time) {
    if (GroupManager* pGroups = GroupManager::GetSingletonPtr(); pGroups != nullptr && m_pOwner != nullptr) {
        const GraphNodeHandle ownNode = OwnNode();
        bool sensedVehicle = false;
        // The |= has no short circuit, so every member is sensed even after the first has
        // answered. A hostile vehicle that gets no record because a pool is exhausted does not
        // count as an answer.
        for (Entity* pMember : pGroups->GetGroupMembers(kGroupVehicle))
            sensedVehicle |= SenseEntity(pMember, time, ownNode) != nullptr;
        if (!sensedVehicle)
            for (Entity* pMember : pGroups->GetGroupMembers(kGroupPlayer)) SenseEntity(pMember, time, ownNode);
    }
    // Runs even when nothing could be sensed. Think later compares the records with this update
    // time, so Update has to come first in a tick.
    Knowledge::Update(time);
}

VehicleKnowledgeRecord* VehicleKnowledge::SenseEntity(Entity* pEntity, float time) {
    return SenseEntity(pEntity, time, OwnNode());
}

VehicleKnowledgeRecord* VehicleKnowledge::SenseEntity(Entity* pEntity, float time, const GraphNodeHandle& ownNode) {
    ZU_CHECK_MSG(pEntity, nullptr, "pEntity");
    if (!IsHostile(pEntity)) return nullptr;
    VehicleKnowledgeRecord* pRecord = FindRecord(pEntity);
    if (pRecord == nullptr) {
        pRecord = AddEnemy(pEntity, time, ownNode);
        // Only this path stamps m_sensedSince. A record made by SenseAll or SetTargetEnemy keeps
        // -1 until SenseEntity next meets its entity.
        if (pRecord != nullptr) pRecord->m_sensedSince = time;
        return pRecord;
    }
    pRecord->Update(m_pOwner, pEntity, time, ownNode);
    if (pRecord->m_sensedSince < 0.0f) pRecord->m_sensedSince = time;
    // A record just added cannot be the target yet, so only the refresh of a known one has to move
    // the target position.
    if (pRecord == m_pTargetEnemy) m_targetPosition = pRecord->m_position;
    return pRecord;
}

void VehicleKnowledge::SenseAll(float time) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr || m_pOwner == nullptr) return;
    Entity* pOwnVehicle = m_pOwner->GetAttachedVehicle();
    const GraphNodeHandle ownNode = OwnNode();
    for (Entity* pMember : pGroups->GetGroupMembers(kGroupVehicle)) {
        ZU_CHECK_MSG(pMember, , "pEntity");
        if (pMember == pOwnVehicle) continue;
        // Known vehicles are refreshed without asking for hostility again; the test only decides
        // whether a new record is made.
        if (VehicleKnowledgeRecord* pRecord = FindRecord(pMember)) pRecord->Update(m_pOwner, pMember, time, ownNode);
        else if (IsHostile(pMember)) AddEnemy(pMember, time, ownNode);
    }
}

bool VehicleKnowledge::IsRecentlySensed(Entity* pEntity) {
    const VehicleKnowledgeRecord* pRecord = FindRecord(pEntity);
    // Measured against the current game time, not the last update time, so the answer can change
    // between two updates.
    return pRecord != nullptr && pRecord->IsValid() && npcknowledge::Now() - pRecord->m_time < kRecentlySensedSeconds;
}

void VehicleKnowledge::Think() {
    // The bits are rebuilt from nothing on each call. The target is chosen before the situations
    // because they describe it, and choosing may remove the record it pointed to.
    for (uint32_t& word : m_situations) word = 0;
    if (m_flags & FLAG_CHOOSE_TARGET) ChooseTarget();
    if (m_flags & FLAG_EVALUATE_SITUATIONS) EvaluateSituations();
}

// One pass both prunes the list and finds the best record. Pruning also happens while a target is
// held; only the choice at the end is then discarded.
void VehicleKnowledge::ChooseTarget() {
    const bool held = (m_flags & FLAG_TARGET_HELD) != 0;
    const float now = GetLastUpdateTime();
    VehicleKnowledgeRecord* pBest = nullptr;
    bool bestIsPlayer = false;
    bool bestSensedNow = false;
    float bestDistSq = -1.0f;
    for (auto it = m_enemies.begin(); it != m_enemies.end();) {
        VehicleKnowledgeRecord* pRecord = *it;
        Entity* pEnemy = pRecord->GetEnemy();
        Sentient* pCharacter = pRecord->GetCharacter();
        if (pEnemy == nullptr || (pCharacter != nullptr && pCharacter->IsDead())) {
            // A destroyed enemy's record goes even while the target is held. If it was the target,
            // the pointer becomes null but the hold flag stays, so no other enemy is chosen until
            // the hold is lifted.
            if (pEnemy == nullptr || !held) {
                // Must precede RemoveEnemy, which frees the record without looking at the target
                // pointer.
                if (pRecord == m_pTargetEnemy) m_pTargetEnemy = nullptr;
                it = RemoveEnemy(it);
            } else {
                ++it;  // the held target's record stays while its enemy lives
            }
            continue;
        }
        const bool isPlayer = Base::QueryInterface(pEnemy, kPlayerClassId) != nullptr;
        const float distSq = DistanceSqFromVehicle(pRecord->m_believedPosition);
        const bool sensedNow = pRecord->SensedAt(now);
        bool better;
        // An enemy sensed in this update beats one that was not, whatever the distance: one sensed
        // at 80 m wins over an unsensed one at 10 m. Among sensed ones the nearer wins. Among
        // unsensed ones a player also displaces a nearer non-player, provided there is a current
        // target. Equal distances keep the earlier record, which is also the outcome when there is
        // no vehicle and all distances are -1.
        if (pBest == nullptr) better = true;
        else if (sensedNow != bestSensedNow) better = sensedNow;
        else if (sensedNow) better = distSq < bestDistSq;
        else if (isPlayer) better = (m_pTargetEnemy != nullptr && !bestIsPlayer) || distSq < bestDistSq;
        else better = distSq < bestDistSq;
        if (better) {
            pBest = pRecord;
            bestIsPlayer = isPlayer;
            bestSensedNow = sensedNow;
            bestDistSq = distSq;
        }
        ++it;
    }
    if (!held) m_pTargetEnemy = pBest;
}

void VehicleKnowledge::EvaluateSituations() {
    if (m_pTargetEnemy == nullptr) return;
    SetSituation(SIT_HAS_TARGET);
    if (m_pTargetEnemy->SensedAt(GetLastUpdateTime())) SetSituation(SIT_TARGET_SENSED);
    SetSituation(SIT_TARGET_AVAILABLE);
    const float distSq = DistanceSqFromVehicle(m_pTargetEnemy->m_believedPosition);
    // Without this return the -1 would set SIT_TARGET_CLOSE.
    if (distSq < 0.0f) return;  // no vehicle to measure from
    // Between 4.8 m and 13 m neither bit is set. A target at 4 m (16) is close, one at 10 m (100)
    // is neither, one at 20 m (400) is far.
    if (distSq < kCloseDistanceSq) SetSituation(SIT_TARGET_CLOSE);
    if (distSq > kFarDistanceSq) SetSituation(SIT_TARGET_FAR);
}

void VehicleKnowledge::SetTargetEnemy(Entity* pEntity) {
    if (pEntity == nullptr) {
        m_pTargetEnemy = nullptr;
    } else {
        VehicleKnowledgeRecord* pRecord = FindRecord(pEntity);
        // Hostility is not asked here, so a friendly entity can be imposed as target. When the
        // pool is exhausted the target becomes null and is held as such.
        if (pRecord == nullptr) pRecord = AddEnemy(pEntity, npcknowledge::Now());
        m_pTargetEnemy = pRecord;
    }
    m_flags |= FLAG_TARGET_HELD;
}

void VehicleKnowledge::ClearTargetEnemy() {
    m_pTargetEnemy = nullptr;
    m_flags &= ~FLAG_TARGET_HELD;
}

Sentient* VehicleKnowledge::GetTargetCharacter() const {
    return m_pTargetEnemy != nullptr ? m_pTargetEnemy->GetCharacter() : nullptr;
}

VehicleKnowledgeRecord* VehicleKnowledge::AddEnemy(Entity* pEntity, float time) {
    return AddEnemy(pEntity, time, OwnNode());
}

VehicleKnowledgeRecord* VehicleKnowledge::AddEnemy(Entity* pEntity, float time, const GraphNodeHandle& ownNode) {
    ZU_CHECK_MSG(!InEnemyList(FindRecord(pEntity)), nullptr, "!InEnemyList(pEntity)");
    VehicleKnowledgeRecord* pRecord = AddBlankRecord();
    if (pRecord != nullptr) pRecord->Update(m_pOwner, pEntity, time, ownNode);
    return pRecord;
}

// The record returned is already listed but has no enemy yet. The caller must fill it before the
// next ChooseTarget, which removes records whose enemy is null.
VehicleKnowledgeRecord* VehicleKnowledge::AddBlankRecord() {
    FastPoolIAllocator* pPool = RecordPool();
    void* pMemory = pPool != nullptr ? pPool->Alloc(sizeof(VehicleKnowledgeRecord), nullptr) : nullptr;
    ZU_CHECK_MSG(pMemory, nullptr, "pNewEnemy");
    auto* pRecord = new (pMemory) VehicleKnowledgeRecord();
    // The record's block is already taken when the list asks for its cell, so a failure here has
    // to undo the construction and the allocation or the block would be lost to every vehicle.
    try {
        m_enemies.push_back(pRecord);
    } catch (const std::bad_alloc&) {
        // The cell pool ran out (it has reported); the record goes back.
        pRecord->~VehicleKnowledgeRecord();
        pPool->Free(pRecord, sizeof(VehicleKnowledgeRecord));
        ZU_CHECK_MSG(false, nullptr, "pNewEnemy");
    }
    return pRecord;
}

// Returns the position after the removed one, which lets ChooseTarget go on with its loop. Other
// pointers to the record dangle afterwards.
VehicleKnowledge::RecordList::iterator VehicleKnowledge::RemoveEnemy(RecordList::iterator position) {
    ZU_CHECK_MSG(position != m_enemies.end(), position, "InEnemyList(pEnemy)");
    VehicleKnowledgeRecord* pRecord = *position;
    pRecord->~VehicleKnowledgeRecord();
    RecordPool()->Free(pRecord, sizeof(VehicleKnowledgeRecord));
    return m_enemies.erase(position);
}

bool VehicleKnowledge::InEnemyList(const VehicleKnowledgeRecord* pRecord) const {
    if (pRecord == nullptr) return false;
    for (const VehicleKnowledgeRecord* p : m_enemies)
        if (p == pRecord) return true;
    return false;
}

VehicleKnowledgeRecord* VehicleKnowledge::FindRecord(const Entity* pEntity) const {
    // Records whose enemy was destroyed also read as null, so a null argument would otherwise
    // match one of them.
    if (pEntity == nullptr) return nullptr;
    for (VehicleKnowledgeRecord* p : m_enemies)
        if (p->GetEnemy() == pEntity) return p;
    return nullptr;
}

void VehicleKnowledge::SetSituation(uint32_t sit) {
    ZU_CHECK_MSG(sit < NUM_SIT_ENTRIES, , "sit < NUM_SIT_ENTRIES");
    // The bits lie in words of 32: situation 37 is bit 5 of word 1.
    m_situations[sit / 32] |= 1u << (sit % 32);
}

void VehicleKnowledge::UnsetSituation(uint32_t sit) {
    ZU_CHECK_MSG(sit < NUM_SIT_ENTRIES, , "sit < NUM_SIT_ENTRIES");
    m_situations[sit / 32] &= ~(1u << (sit % 32));
}

bool VehicleKnowledge::IsSituationSet(uint32_t sit) const {
    ZU_CHECK_MSG(sit < NUM_SIT_ENTRIES, false, "sit < NUM_SIT_ENTRIES");
    return (m_situations[sit / 32] & (1u << (sit % 32))) != 0;
}

void VehicleKnowledge::SetTargetNextTime(float now) {
    ZU_CHECK_MSG(m_pTargetEnemy, , "m_pTargetEnemy");
    m_pTargetEnemy->m_nextTime = now + kNextTimeDelay + RandomFloatUpTo(kNextTimeSpread);
}

bool VehicleKnowledge::IsTargetSensedNow() const {
    return m_pTargetEnemy != nullptr && m_pTargetEnemy->GetEnemy() != nullptr &&
           m_pTargetEnemy->SensedAt(GetLastUpdateTime());
}

bool VehicleKnowledge::IsTargetFartherThan100() const {
    Entity* pEnemy = GetTargetEntity();
    // Uses the enemy's actual position, not the believed one that the situations use. Without a
    // vehicle the -1 fails the comparison by itself.
    return pEnemy != nullptr && DistanceSqFromVehicle(pEnemy->GetPosition()) > kFarSq;
}

bool VehicleKnowledge::IsTargetCloserThan60() const {
    Entity* pEnemy = GetTargetEntity();
    if (pEnemy == nullptr) return false;
    const float distSq = DistanceSqFromVehicle(pEnemy->GetPosition());
    return distSq >= 0.0f && distSq < kCloseSq;
}
