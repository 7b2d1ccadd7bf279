// Destructible: health, the meta-model's "health" variable and destruction.
#include "modules/destructible/destructible.h"

#include "common/hash.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/damagedata.h"
#include "modules/utils/guidcommand.h"

// Turns damage messages into lost health and, at zero, into the end of the entity as a target. The
// constructor listens for damage and for the end of spawning, and the latter enters the entity
// with the targeting manager. m_targetInfo.pTarget, set at that point and cleared by Destroyed,
// tells the destructor whether a target is left to withdraw.
const ClassID Destructible::s_classId = "Destructible";

namespace {

constexpr uint32_t kHealthHash = CommonHashConst("health");

}  // namespace

Destructible::Destructible(const AttributePacket* pPacket) : Entity(pPacket) {
    LinkMsg(iMsgDamage, kDamageMsgFormat, EVENT_PRIORITY_DEFAULT);
    LinkMsg(iMsgPostSpawnInitialize, nullptr, EVENT_PRIORITY_DEFAULT);
}

Destructible::~Destructible() {
    if (IsLinkedToMsg(iMsgDamage)) UnLinkMsg(iMsgDamage);
    if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
    if (m_targetInfo.pTarget.Get() != nullptr)
        if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr()) pTargets->RemoveTarget(this, TARGET_TYPE);
}

void Destructible::HandleAttributes(const AttributePacket* pPacket) {
    Entity::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_InitialHealth: {
                float health = 0.0f;
                if (!ReadFloatCommand(*it, health, "pInitialHealth")) break;
                ZU_ASSERT_MSG(health >= 0.0f, "m_initialHealth >= 0");
                m_initialHealth = health >= 0.0f ? health : 0.0f;
                // Current health restarts at the initial value, so applying such a packet again
                // also undoes damage taken so far.
                m_health = m_initialHealth;
                WriteHealthVariable();
                break;
            }
            case CMD_DeleteWhenDestroyed: m_deleteWhenDestroyed = it->GetAs_bool(); break;
            default: break;
        }
    }
}

bool Destructible::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Entity::QueryInterface(classId, ppInterface);
}

float Destructible::GetHealthPercentage() const {
    // The test avoids a division by zero. With an initial health of 80 and 20 left the result is
    // 20 * 100 / 80 = 25.
    return m_initialHealth != 0.0f ? m_health * 100.0f / m_initialHealth : 0.0f;
}

void Destructible::WriteHealthVariable() {
    if (MetaModelInstance* pInstance = GetMetaModelInstance()) pInstance->SetFloat(kHealthHash, GetHealthPercentage());
}

void Destructible::HandleEvents(const CMsg& msg) {
    Entity::HandleEvents(msg);
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        m_targetInfo.pTarget = this;
        if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr()) pTargets->AddTarget(m_targetInfo, TARGET_TYPE);
        // Unlinking here makes the registration a one-time step, which is why the destructor tests
        // the link before undoing it.
        UnLinkMsg(iMsgPostSpawnInitialize);
    } else if (msg.Id == GetMsgId(iMsgDamage)) {
        const DamageData* pDamage = DamageData::FromMsg(msg);
        // A message without damage data takes nothing off, but the test below still runs: with an
        // initial health of 0 even that message destroys the entity.
        m_health -= pDamage != nullptr ? pDamage->m_fDamage : 0.0f;
        if (m_health <= 0.0f) Destroyed();
    }
}

void Destructible::Destroyed() {
    // Clamped before the write: 5 health less 20 damage is -15, and the model must see 0, not a
    // negative percentage.
    m_health = 0.0f;
    WriteHealthVariable();
    if (m_targetInfo.pTarget.Get() != nullptr) {
        if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr()) pTargets->RemoveTarget(this, TARGET_TYPE);
        m_targetInfo.pTarget = nullptr;
    }
    if (IsLinkedToMsg(iMsgDamage)) UnLinkMsg(iMsgDamage);
    if (m_deleteWhenDestroyed) MarkForDeletion(*this);
}
