// The combat knowledge's notices and state: damage, heard sounds and
// reports, the alert state and disturbances, situation bits and the node
// reservations.
#include <new>

#include "common/assert.h"
#include "common/rand.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/npc/abseilhintnode.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/knowledgehelpers.h"
#include "modules/npc/disturbance.h"

using npcknowledge::AsSentient;
using npcknowledge::DistanceSq;
using npcknowledge::Now;

namespace {

// Compared with squared distances, so no square root is needed. A sound exactly 4.5 away gives
// 20.25 and still passes the strict test. NoteTargetSound uses this limit directly, and
// HeardTargetRecently falls back on it for a negative radius.
constexpr float kTargetSoundRangeSq = 20.250002f;  // just above 4.5 squared
constexpr float kCoverSearchDelay = 8.0f;
constexpr float kCoverSearchSpread = 5.0f;
// Damage that shows where an attacker in cover is.
constexpr uint32_t kRevealingDamageBits = 0x04 | 0x40;

// Null both when the sound has no source and when its source is some other Base object than an
// entity, so callers need a single test.
Entity* SourceEntity(const AISoundData& sound) {
    Base* pSource = sound.m_pSource.GetPtr();
    return pSource != nullptr ? Base::QueryInterface<Entity>(pSource, Entity::s_classId) : nullptr;
}

}  // namespace

// --- Damage -----------------------------------------------------------------

void CombatKnowledge::OnDamaged(float time, const DamageData& damage) {
    Entity* pAttacker = damage.m_pInstigator.Get();
    // A hit from anyone not hostile skips the alert and the records, but is still kept as the last
    // damage below.
    if (IsHostile(pAttacker)) {
        SetAlertState(ALERT_COMBAT);
        KnowledgeRecord* pRecord = FindRecord(pAttacker);
        // Stays false for a record that AddEnemy has just made, so a new attacker is also placed
        // below.
        bool sensedNow = false;
        if (pRecord != nullptr) {
            pRecord->m_damageTime = time;
            sensedNow = pRecord->SensedAt(time);
        } else if ((pRecord = AddEnemy(pAttacker, time)) != nullptr) {
            pRecord->m_damageTime = time;
        }
        // A record sensed at the time of the hit already holds a position at least as good as the
        // hit can give, so just its damage time changes.
        if (!sensedNow && pRecord != nullptr) {
            // Update stamps the record as sensed now, with exact position and velocity; Note gives
            // just the attacker's node and leaves the sensing times alone. An attacker in cover is
            // therefore fully revealed by a damage type such as 0x40, but not by 0x08, which
            // shares no bit with the mask.
            if (pRecord->IsCoveredThreat(m_pOwner) && (damage.m_damageType & kRevealingDamageBits) != 0)
                pRecord->Update(m_pOwner, pAttacker, Now());
            else
                pRecord->Note(m_pOwner, pAttacker);
        }
    }
    m_lastDamage = damage;
    m_lastDamageTime = time;
}

// --- Sounds and reports -----------------------------------------------------

void CombatKnowledge::OnSuspiciousSound(const AISoundData* pData) { OnSuspiciousSoundAt(Now(), pData); }

// The two uses of the sound are independent: the target's sound is noted before the hostility
// test, and a hostile source is then placed in its record.
void CombatKnowledge::OnSuspiciousSoundAt(float time, const AISoundData* pData) {
    ZU_CHECK_MSG(pData, , "pData");
    Entity* pSource = SourceEntity(*pData);
    if (pSource == nullptr) return;
    if (pSource == GetTargetEntity()) NoteTargetSound(time, pData);
    if (!IsHostile(pSource)) return;
    // Note leaves m_time as it was, so an enemy that was merely heard does not count as sensed in
    // SensedAt or CountTeamSensing.
    if (KnowledgeRecord* pRecord = FindOrAddRecord(pSource)) pRecord->Note(m_pOwner, pSource);
}

void CombatKnowledge::NoteTargetSound(float time, const AISoundData* pData) {
    ZU_CHECK_MSG(pData && m_pOwner, , "pData && m_pOwner");
    // The negated less-than also turns away a distance that is not a number, which a plain >= test
    // would let through.
    if (!(DistanceSq(pData->m_position, m_pOwner->GetPosition()) < kTargetSoundRangeSq)) return;
    // Time and position belong together: HeardTargetRecently tests the age of one and the distance
    // of the other, so set both or neither.
    m_targetSoundTime = time;
    m_targetSoundPosition = pData->m_position;
}

void CombatKnowledge::OnHeardEnemyFire(float /*time*/, const AISoundData* /*pData*/, Entity* pEnemyEntity) {
    ZU_CHECK_MSG(pEnemyEntity, , "pEnemyEntity");
    if (!IsHostile(pEnemyEntity)) return;
    if (KnowledgeRecord* pRecord = FindOrAddRecord(pEnemyEntity)) pRecord->Note(m_pOwner, pEnemyEntity);
}

void CombatKnowledge::OnHeardFriendFire(float /*time*/, const AISoundData* /*pData*/, Entity* pFriend) {
    ZU_CHECK_MSG(pFriend, , "pFriend");
    // Comes before the exits below, so a friend's fire puts the NPC in combat even when that
    // friend has no combat knowledge or no target to share.
    SetAlertState(ALERT_COMBAT);
    auto* pOther = Base::QueryInterface<CombatKnowledge>(pFriend, CombatKnowledge::s_classId);
    Entity* pTheirTarget = pOther != nullptr ? pOther->GetTargetEntity() : nullptr;
    // A team-mate's target counts only when this NPC is hostile to it too.
    if (!IsHostile(pTheirTarget)) return;
    if (KnowledgeRecord* pRecord = FindOrAddRecord(pTheirTarget)) pRecord->Note(m_pOwner, pTheirTarget);
}

// Refreshes enemies already on record and adds none. The -1.0 makes Update store the exact
// position and velocity without touching the sensing times, whereas Note would move the record to
// the node and clear its direction.
void CombatKnowledge::OnHeardEnemy(float /*time*/, const AISoundData* /*pData*/, Entity* pEnemyEntity) {
    ZU_CHECK_MSG(pEnemyEntity, , "pEnemyEntity");
    if (KnowledgeRecord* pRecord = FindRecord(pEnemyEntity)) pRecord->Update(m_pOwner, pEnemyEntity, -1.0f);
}

void CombatKnowledge::OnEnemyReported(float time, Entity* pEntity) {
    ZU_CHECK_MSG(pEntity, , "pEnemyEntity");
    SetAlertState(ALERT_COMBAT);
    // A known enemy is updated with the report's own time, so from 0 upwards the report counts as
    // a sensing. Hostility is asked only for an entity without a record.
    if (KnowledgeRecord* pRecord = FindRecord(pEntity)) pRecord->Update(m_pOwner, pEntity, time);
    else if (IsHostile(pEntity)) AddEnemy(pEntity, time);
}

bool CombatKnowledge::HeardTargetRecently(float maxAge, float radius) const {
    ZU_CHECK_MSG(m_pOwner, false, "m_pOwner");
    // A negative time means that no target sound was noted. With a maxAge of 3, a sound noted at
    // 10.0 still counts at 12.5 but no longer at 13.0.
    if (m_targetSoundTime < 0.0f || !(Now() - m_targetSoundTime < maxAge)) return false;
    const float limit = radius >= 0.0f ? radius * radius : kTargetSoundRangeSq;
    // Measured from where the owner stands now, so an NPC that has walked away from the sound gets
    // false even while the sound is recent.
    return DistanceSq(m_targetSoundPosition, m_pOwner->GetPosition()) < limit;
}

void CombatKnowledge::ReportEnemy(Entity* pEntity) {
    EventScheduler* pScheduler = EventScheduler::GetSingletonPtr();
    // Tested before the allocation, so no message data is made without a scheduler to take it
    // over.
    if (m_pOwner == nullptr || pScheduler == nullptr) return;
    auto* pData = new (std::nothrow) AISoundData();
    ZU_CHECK_MSG(pData, , "pData");
    pData->m_pSource = pEntity;
    pData->m_info[0] = kReportSoundType;
    // The place sent is the reporting NPC's own; the enemy travels as the sound's source.
    pData->m_position = m_pOwner->GetPosition();
    // Sent at once to every listener, then destroyed by the scheduler.
    pScheduler->SendDelayedMsg(iMsgAISound, nullptr, 0.0f, pData->AsMsgData(), true);
}

// --- Alert state and disturbances -------------------------------------------

void CombatKnowledge::SetAlertState(uint32_t state) {
    // Runs just on the step out of calm, so going from suspicious to combat does not repeat it.
    // The old state is still in place during the call.
    if (m_alertState == ALERT_CALM && state != ALERT_CALM && m_pOwner != nullptr) m_pOwner->OnAlerted(1);
    m_alertState = state;
}

void CombatKnowledge::AddDisturbance(uint32_t kind, const QvV3d& position, float time) {
    // Counted even when the pool gives no record, so the escalation below does not depend on the
    // pool.
    ++m_disturbanceCount;
    ReleaseDisturbance();
    if (DisturbanceManager* manager = DisturbanceManager::GetSingletonPtr()) {
        m_pDisturbance = manager->AddDisturbance(kind, position, time);
        // Balanced by the Release in ReleaseDisturbance. The previous reference was given back
        // above, so the NPC holds one at most.
        if (m_pDisturbance != nullptr) manager->AddRef(m_pDisturbance);
    }
    // A first ordinary disturbance only makes a calm NPC suspicious; the
    // kind counts only while the pool gave a record.
    const bool alarming = m_pDisturbance != nullptr && m_pDisturbance->IsAlarmingKind();
    // A first ordinary disturbance turns calm into suspicious and leaves other states alone. A
    // second one, with the count at 2, or an alarming kind at once, leads to alarmed. Combat is
    // not lowered by either path.
    if (!alarming && m_disturbanceCount <= 1) {
        if (m_alertState == ALERT_CALM) SetAlertState(ALERT_SUSPICIOUS);
    } else if (m_alertState != ALERT_COMBAT) {
        SetAlertState(ALERT_ALARMED);
    }
}

void CombatKnowledge::ReleaseDisturbance() {
    if (m_pDisturbance == nullptr) return;
    if (DisturbanceManager* manager = DisturbanceManager::GetSingletonPtr()) manager->Release(m_pDisturbance);
    // Cleared even when the manager is gone, so a second call does nothing.
    m_pDisturbance = nullptr;
}

uint32_t CombatKnowledge::CountTeamMatesNotInCombat() const {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr || m_pOwner == nullptr) return 0;
    uint32_t count = 0;
    for (Entity* pMember : pGroups->GetGroupMembers(m_pOwner->GetTeam())) {
        auto* pNPC = Base::QueryInterface<CombatNPC>(pMember, CombatNPC::s_classId);
        // The owner is not skipped, so it counts too while it is in its team's group and not in
        // combat.
        if (pNPC != nullptr && pNPC->GetCombatKnowledge()->GetAlertState() != ALERT_COMBAT) ++count;
    }
    return count;
}

// --- Situations -------------------------------------------------------------

void CombatKnowledge::SetSituation(uint32_t sit) {
    ZU_CHECK_MSG(sit < NUM_SIT_ENTRIES, , "sit < NUM_SIT_ENTRIES");
    // Situations are packed 32 to a word: number 37 is bit 5 of word 1. The reset and the query
    // use the same split.
    m_situations[sit / 32] |= 1u << (sit % 32);
}

void CombatKnowledge::ResetSituation(uint32_t sit) {
    ZU_CHECK_MSG(sit < NUM_SIT_ENTRIES, , "sit < NUM_SIT_ENTRIES");
    m_situations[sit / 32] &= ~(1u << (sit % 32));
}

bool CombatKnowledge::IsSituationSet(uint32_t sit) const {
    ZU_CHECK_MSG(sit < NUM_SIT_ENTRIES, false, "sit < NUM_SIT_ENTRIES");
    return (m_situations[sit / 32] >> (sit % 32)) & 1u;
}

void CombatKnowledge::ResetSituations() {
    for (uint32_t& word : m_situations) word = 0;
}

// --- Node reservations (the cover nodes' are with the cover nodes) ----------

void CombatKnowledge::SetAbseilNode(AbseilHintNode* pNode) {
    // The held node is freed before the new one is checked, so passing the node already held
    // works. If the new node is taken, the NPC ends up with none.
    if (AbseilHintNode* pHeld = m_pAbseilNode.GetPtr()) pHeld->SetInUse(false);
    m_pAbseilNode = nullptr;
    if (pNode == nullptr) return;
    ZU_CHECK_MSG(!pNode->InUse(), , "!m_pAbseilNode->InUse()");
    m_pAbseilNode = pNode;
    pNode->SetInUse(true);
}

AbseilHintNode* CombatKnowledge::GetAbseilNode() const { return m_pAbseilNode.GetPtr(); }

void CombatKnowledge::ScheduleCoverSearch() {
    // The random part spreads the searches out: the next one falls between 8 and 13 seconds from
    // now.
    m_nextCoverSearchTime = Now() + kCoverSearchDelay + RandomFloatUpTo(kCoverSearchSpread);
}
