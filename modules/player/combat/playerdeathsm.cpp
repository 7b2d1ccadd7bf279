// The player's health record: reset, limits and damage.
#include "modules/player/combat/playerdeathsm.h"

#include <cmath>

#include "modules/player/player.h"
#include "modules/player/playerdebugswitches.h"
#include "modules/scoring/objectivemanager.h"

namespace {

// Without an objective manager the amount is dropped, so damage and death work the same when
// nothing keeps score.
void AddToMetric(int32_t metric, float amount, uint32_t playerIndex) {
    if (ObjectiveManager* pObjectives = ObjectiveManager::GetInstance())
        pObjectives->AddToMetric(metric, amount, static_cast<int32_t>(playerIndex));
}

void AddToMetric(int32_t metric, float amount, Player* pPlayer) { AddToMetric(metric, amount, pPlayer->GetPlayerIndex()); }

// Null both for no entity and for one that is not a player, so damage from either simply earns no
// credit.
Player* AsPlayer(Entity* pEntity) {
    return pEntity != nullptr ? Base::QueryInterface<Player>(pEntity, Player::s_classId) : nullptr;
}

}  // namespace

// Only health and armour are restored; the last damage and the pain time keep their values.
void PlayerHealth::Reset() {
    if (m_pOwner == nullptr) return;
    const PlayerSettings* pSettings = m_pOwner->GetSettings();
    if (pSettings == nullptr) return;
    m_health = pSettings->GetInitialHealth();
    m_armour = pSettings->GetInitialArmour();
}

float PlayerHealth::GetMaxHealth() const {
    const PlayerSettings* pSettings = m_pOwner != nullptr ? m_pOwner->GetSettings() : nullptr;
    return pSettings != nullptr ? pSettings->GetMaxHealth() : 0.0f;
}

float PlayerHealth::GetMaxArmour() const {
    const PlayerSettings* pSettings = m_pOwner != nullptr ? m_pOwner->GetSettings() : nullptr;
    return pSettings != nullptr ? pSettings->GetMaxArmour() : 0.0f;
}

// The limit is read at the time of the call, so a changed setting takes effect with the next
// addition: 90 health plus 25 with a maximum of 100 gives 100.
void PlayerHealth::AddHealth(float amount) {
    m_health += amount;
    const float maximum = GetMaxHealth();
    if (m_health > maximum) m_health = maximum;
}

void PlayerHealth::AddArmour(float amount) {
    m_armour += amount;
    const float maximum = GetMaxArmour();
    if (m_armour > maximum) m_armour = maximum;
}

void PlayerHealth::GetLastDamage(DamageData* pDamage, uint32_t* pTimeMs) const {
    if (pDamage != nullptr) *pDamage = m_lastDamage;
    if (pTimeMs != nullptr) *pTimeMs = m_lastDamageTimeMs;
}

// All the tests that ignore a hit come before anything is stored, so a refused hit does not
// replace the last damage. That record must be written before either interrupt is raised, because
// the pain and death machines read it to choose their reaction.
void PlayerHealth::TakeDamage(const DamageData& damage, uint32_t gameTimeMs, float /*frameSeconds*/) {
    if (m_pOwner == nullptr) return;
    if (PlayerDebugSwitches::IsGodMode() || PlayerDebugSwitches::IsDebugFlyOn() || m_pOwner->IsInScriptedSequence())
        return;
    const bool handToHand = damage.m_damageType == DAMAGE_TYPE_HANDTOHAND;
    if (m_pOwner->IsHandToHandDamageOnly() && !handToHand) return;
    if (!(m_health > 0.0f)) return;
    m_lastDamage = damage;
    m_lastDamageTimeMs = gameTimeMs;
    float amount = damage.m_fDamage;
    // Armour takes damage one for one. With 30 armour a hit of 50 empties it and passes 20 on to
    // health; with 50 armour a hit of 30 leaves 20 and health untouched, yet the pain interrupt
    // below is still raised.
    if (m_armour > 0.0f) {
        if (m_armour >= amount) {
            m_armour -= amount;
            amount = 0.0f;
        } else {
            amount -= m_armour;
            m_armour = 0.0f;
        }
    }
    if (amount > 0.0f && m_health > 0.0f) {
        // The metric takes all the damage that got past the armour, even beyond the health left: a
        // blow of 40 against 10 health reports 40.
        AddToMetric(eGM_DAMAGE_TO_PLAYER, amount, m_pOwner);
        m_health -= amount;
        if (!(m_health >= 0.0f)) m_health = 0.0f;
    }
    if (m_health <= 0.0f) Die(damage);
    else if (!handToHand) m_pOwner->InterruptRoot(Player::INTERRUPT_PAIN);
    m_pOwner->PlayHitEffect(damage);
    // The whole amount, armour included, counts toward the kill credit.
    if (Player* pAttacker = AsPlayer(damage.m_pInstigator.Get()))
        m_pOwner->AddDamageFrom(pAttacker->GetPlayerIndex(), damage.m_fDamage);
}

// The death is counted whoever caused it, but kill, suicide and assist need a player as
// instigator. Reached only from TakeDamage, which refuses hits once health is 0, so one death is
// not credited twice.
void PlayerHealth::Die(const DamageData& damage) {
    AddToMetric(eGM_PLAYER_DEATHS, 1.0f, m_pOwner);
    if (Player* pKiller = AsPlayer(damage.m_pInstigator.Get())) {
        if (pKiller != m_pOwner) {
            // A kill fills the killer's focus meter at once; a suicide leaves it alone.
            if (PlayerFocusShotStatus* pFocus = pKiller->GetFocusShotStatus()) pFocus->meter = 1.0f;
            AddToMetric(eGM_ENEMY_KILLS, 1.0f, pKiller);
        } else {
            AddToMetric(eGM_SUICIDES, 1.0f, pKiller);
        }
        // The assist goes to whoever dealt the most damage besides the
        // killer; a record with nothing in it names index 0 by default,
        // which has then dealt nothing and earns nothing.
        const uint32_t top = m_pOwner->GetTopDamager();
        if (top != pKiller->GetPlayerIndex() && m_pOwner->GetDamageFrom(top) > 0.0f)
            AddToMetric(eGM_ASSISTS, 1.0f, top);
    }
    // Raised after the credits are settled, and it leads to the machine that ends in the respawn.
    m_pOwner->InterruptRoot(Player::INTERRUPT_DEATH);
}
