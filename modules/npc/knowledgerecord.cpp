// Knowledge records: sensing, placing, tracking and the questions the
// knowledge, the cover code and the machines ask of one record.
#include "modules/npc/knowledgerecord.h"

#include <cmath>

#include "common/assert.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/knowledgehelpers.h"

using npcknowledge::AsSentient;
using npcknowledge::DistanceSq;
using npcknowledge::Now;

namespace {

// For two times of 1.0 or more, neighbouring floats lie at least this far apart, so SensedAt then
// accepts nothing but the identical value. Pass it the stored update time, not one worked out
// again.
constexpr float kFloatEpsilon = 1.1920929e-7f;
constexpr float kTrackSeconds = 2.0f;
// A squared length, so the limit is a speed of about 0.03.
constexpr float kDirectionMinLengthSq = 0.001f;

// The character's navigation node, empty for anything that is no character.
GraphNodeHandle CurrentNode(Entity* pEntity) {
    GraphNodeHandle node;
    if (Sentient* pCharacter = AsSentient(pEntity)) pCharacter->GetCurrentNavNode(node);
    return node;
}

}  // namespace

void KnowledgeRecord::Update(CombatNPC* pOwner, Entity* pEnemy, float time) {
    ZU_CHECK_MSG(pOwner && pEnemy, , "pOwner && pEnemy");
    // A record belongs to one character for as long as that character exists. It can take another
    // once the pointer reads null.
    ZU_CHECK_MSG(!m_pEnemy.GetPtr() || (m_pEnemy.GetPtr() == pEnemy), ,
                 "!m_pEnemy.GetPtr () || (m_pEnemy.GetPtr () == pEnemy)");
    QvV3d velocity;
    pEnemy->GetVelocity(velocity);
    Set(pOwner, pEnemy, time, pEnemy->GetPosition(), velocity, CurrentNode(pEnemy));
}

void KnowledgeRecord::Note(CombatNPC* pOwner, Entity* pEntity) {
    ZU_CHECK_MSG(pOwner && pEntity, , "pOwner && pEntity");
    const GraphNodeHandle node = CurrentNode(pEntity);
    // The NPC learns the node the character stands on, not its exact spot.
    QvV3d position = pEntity->GetPosition();
    // Without a valid node the position stays the character's own.
    if (node.IsValid()) node.GetPosition(&position);
    // The -1.0 keeps the sensing times, and the zero velocity clears the direction, so a heading
    // from an earlier Update is lost.
    Set(pOwner, pEntity, -1.0f, position, QvV3d{0.0f, 0.0f, 0.0f}, node);
}

void KnowledgeRecord::Set(CombatNPC* pOwner, Entity* pEnemy, float time, const QvV3d& position,
                          const QvV3d& velocity, const GraphNodeHandle& node) {
    ZU_CHECK_MSG(pOwner && pEnemy, , "pOwner && pEnemy");
    ZU_CHECK_MSG(!m_pEnemy.GetPtr() || (m_pEnemy.GetPtr() == pEnemy), ,
                 "!m_pEnemy.GetPtr () || (m_pEnemy.GetPtr () == pEnemy)");
    m_position = position;
    // Holds the raw velocity unless the next test passes, so code reading it can't count on unit
    // length. Velocity (3, 0, 4) has a squared length of 25 and becomes (0.6, 0, 0.8); (0.02, 0,
    // 0) gives 0.0004 and stays as it is.
    m_direction = velocity;
    if (QvV3dDot(velocity, velocity) > kDirectionMinLengthSq)
        m_direction = npcknowledge::Normalised(velocity);
    m_enemyNode = node;
    m_pEnemy = pEnemy;
    // Starts again from the placed position each time; Track moves it on from there, while
    // m_position stays put.
    m_lastKnownPosition = position;
    // A negative time places the record without sensing it.
    if (time < 0.0f) return;
    // Set once, by the first sensing. IsValid rests on it, and from then on m_sensedPosition holds
    // a real place.
    if (m_firstTime < 0.0f) m_firstTime = time;
    m_time = time;
    m_sensedPosition = position;
}

bool KnowledgeRecord::Track(CombatNPC* pOwner, float time) {
    ZU_CHECK_MSG(pOwner, false, "pOwner");
    if (!(m_time > 0.0f)) return false;
    bool tracking = false;
    QvV3d p = m_lastKnownPosition;
    Entity* pEnemy = m_pEnemy.GetPtr();
    // For a record sensed at 10.0 the position follows the character until just before 12.0, then
    // freezes at the last place stored. Tracking does not touch m_time, so it can't prolong
    // itself.
    if (time - m_time < kTrackSeconds && pEnemy != nullptr) {
        p = pEnemy->GetPosition();
        // The node is kept in step with the followed position.
        if (Sentient* pCharacter = AsSentient(pEnemy)) pCharacter->GetCurrentNavNode(m_enemyNode);
        tracking = true;
    }
    m_lastKnownPosition = p;
    return tracking;
}

bool KnowledgeRecord::SensedAt(float time) const {
    // A record never sensed was not sensed by any update, not even by the
    // "update" at -1.0 of a knowledge that has not run yet.
    return m_time >= 0.0f && std::fabs(time - m_time) < kFloatEpsilon;
}

bool KnowledgeRecord::IsNearRecordedPosition(float radius, bool useSensed) const {
    Entity* pEnemy = m_pEnemy.GetPtr();
    if (pEnemy == nullptr) return false;
    // Before the first sensing m_sensedPosition is still the origin, so the placed position stands
    // in for it.
    const QvV3d& ref = useSensed && IsValid() ? m_sensedPosition : m_position;
    // Compares where the character really is now with where the record puts it.
    return DistanceSq(pEnemy->GetPosition(), ref) < radius * radius;
}

bool KnowledgeRecord::IsNodeUsable() const {
    if (!m_enemyNode.IsValid()) return false;
    // A negative retry time means none was set, so the node can be used at once.
    return m_nodeRetryTime < 0.0f || Now() > m_nodeRetryTime;
}

uint32_t KnowledgeRecord::CountTeamSensing(CombatNPC* pOwner) const {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    Entity* pEnemy = m_pEnemy.GetPtr();
    if (pOwner == nullptr || pGroups == nullptr || pEnemy == nullptr) return 0;
    uint32_t count = 0;
    // Nothing below changes a group, so the members are walked in place.
    for (Entity* pMember : pGroups->GetGroupMembers(pOwner->GetTeam())) {
        auto* pNPC = Base::QueryInterface<CombatNPC>(pMember, CombatNPC::s_classId);
        if (pNPC == nullptr) continue;
        CombatKnowledge* pKnowledge = pNPC->GetCombatKnowledge();
        // Each member keeps its own record of the same character, so this object's own times play
        // no part in the count.
        const KnowledgeRecord* pRecord = pKnowledge->FindRecord(pEnemy);
        // Checked against that member's own last update, since SensedAt needs the exact time and
        // members need not share one.
        if (pRecord != nullptr && pRecord->SensedAt(pKnowledge->GetLastUpdateTime())) ++count;
    }
    return count;
}

bool KnowledgeRecord::IsHidingCrouched(CombatNPC* /*pOwner*/, float time) const {
    Sentient* pCharacter = AsSentient(m_pEnemy.GetPtr());
    // A destroyed enemy, or one that is no character, has already given null here and answers
    // false.
    return pCharacter != nullptr && pCharacter->IsStateFlagSet(Sentient::STATE_FLAG_CROUCHED) && !SensedAt(time);
}

bool KnowledgeRecord::IsCoveredThreat(CombatNPC* pOwner) const {
    Sentient* pCharacter = AsSentient(m_pEnemy.GetPtr());
    if (pCharacter == nullptr || !pCharacter->IsStateFlagSet(CombatKnowledge::STATE_FLAG_IN_WALL_COVER)) return false;
    CombatKnowledge* pKnowledge = pOwner != nullptr ? pOwner->GetCombatKnowledge() : nullptr;
    ZU_CHECK_MSG(pKnowledge, false, "owner.GetCombatKnowledge()");
    // Hiding in cover out of sight.
    if (!SensedAt(pKnowledge->GetLastUpdateTime())) return true;
    // An enemy in plain sensing that holds its fire is no covered threat; one that fires must also
    // be in direct sight.
    if (!pCharacter->IsStateFlagSet(CombatKnowledge::STATE_FLAG_FIRING)) return false;
    return pOwner->GetCombatPerception()->ClassifySight(pCharacter->GetPosition(), true) ==
           CombatPerception::SIGHT_DIRECT;
}
