// The knowledge base with its scheduler registration, and the combat
// knowledge's alert state, disturbance and situation bits.
#include "common/assert.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/disturbance.h"
#include "modules/npc/npcscheduler.h"

namespace {
constexpr char kKnowledgeClassName[] = "Knowledge";
constexpr char kCombatKnowledgeClassName[] = "CombatKnowledge";
}  // namespace

const ClassID Knowledge::s_classId = kKnowledgeClassName;
const ClassID CombatKnowledge::s_classId = kCombatKnowledgeClassName;

Knowledge::Knowledge() {
    if (NPCScheduler* scheduler = NPCScheduler::GetSingletonPtr()) scheduler->Register(*this);
}

Knowledge::~Knowledge() {
    // A knowledge can outlive the level's scheduler; its slot went with it.
    if (NPCScheduler* scheduler = NPCScheduler::GetSingletonPtr()) scheduler->Unregister(*this);
}

CombatKnowledge::~CombatKnowledge() { ReleaseDisturbance(); }

void CombatKnowledge::OnDamaged(float time, const DamageData& damage) {
    Entity* pAttacker = damage.m_pInstigator.Get();
    if (pAttacker != nullptr && m_pOwner != nullptr && m_pOwner->GetHostility(pAttacker) != 0.0f)
        SetAlertState(ALERT_COMBAT);
    m_lastDamage = damage;
    m_lastDamageTime = time;
}

void CombatKnowledge::SetAlertState(uint32_t state) {
    if (m_alertState == ALERT_CALM && state != ALERT_CALM && m_pOwner != nullptr) m_pOwner->OnAlerted(1);
    m_alertState = state;
}

void CombatKnowledge::AddDisturbance(uint32_t kind, const QvV3d& position, float time) {
    ++m_disturbanceCount;
    ReleaseDisturbance();
    if (DisturbanceManager* manager = DisturbanceManager::GetSingletonPtr()) {
        m_pDisturbance = manager->AddDisturbance(kind, position, time);
        if (m_pDisturbance != nullptr) manager->AddRef(m_pDisturbance);
    }
    // A first ordinary disturbance only makes a calm NPC suspicious; the
    // kind counts only while the pool gave a record.
    const bool alarming = m_pDisturbance != nullptr && m_pDisturbance->IsAlarmingKind();
    if (!alarming && m_disturbanceCount <= 1) {
        if (m_alertState == ALERT_CALM) SetAlertState(ALERT_SUSPICIOUS);
    } else if (m_alertState != ALERT_COMBAT) {
        SetAlertState(ALERT_ALARMED);
    }
}

void CombatKnowledge::ReleaseDisturbance() {
    if (m_pDisturbance == nullptr) return;
    if (DisturbanceManager* manager = DisturbanceManager::GetSingletonPtr()) manager->Release(m_pDisturbance);
    m_pDisturbance = nullptr;
}

void CombatKnowledge::SetSituation(uint32_t sit) {
    ZU_CHECK_MSG(sit < NUM_SIT_ENTRIES, , "sit < NUM_SIT_ENTRIES");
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
