#pragma once

// The player's health record: health and armour, the last damage and when
// it came, and when the last pain reaction started. Damage takes armour
// first, then health; health never goes below 0 (a result that is not a
// number counts as 0), and health exactly 0 is death. Surviving damage of
// any type but hand-to-hand raises the pain interrupt on the player's
// machine tree, a killing blow the death interrupt. Damage from a player is
// told to the victim's per-attacker record (after any death it causes), and
// a death by a player credits the kill, the suicide and the assist. The
// death machine the lower body runs on that interrupt is PlayerDeathSM
// (modules/player/combat/playerdeathstates.h), with the other machines above
// the player. Main thread only.

#include <cstdint>

#include "modules/sentient/damagedata.h"

class Player;

class PlayerHealth {
public:
    static constexpr float kInitialHealth = 100.0f;

    PlayerHealth() = default;

    void SetOwner(Player* pOwner) { m_pOwner = pOwner; }
    Player* GetOwner() const { return m_pOwner; }

    // Health and armour from the owner's settings (commands 0 and 2);
    // nothing without an owner.
    void Reset();
    float GetHealth() const { return m_health; }
    float GetArmour() const { return m_armour; }
    // The owner's settings (commands 1 and 3); 0 without an owner.
    float GetMaxHealth() const;
    float GetMaxArmour() const;
    // Added and limited to the maximum.
    void AddHealth(float amount);
    void AddArmour(float amount);
    bool IsDead() const { return m_health == 0.0f; }
    // Either output may be null.
    void GetLastDamage(DamageData* pDamage, uint32_t* pTimeMs) const;
    uint32_t GetLastPainTime() const { return m_lastPainTimeMs; }
    void SetLastPainTime(uint32_t timeMs) { m_lastPainTimeMs = timeMs; }

    // Ignored under god mode or debug fly, in a scripted sequence, for
    // damage the player is immune to, and once dead.
    void TakeDamage(const DamageData& damage, uint32_t gameTimeMs, float frameSeconds);

private:
    void Die(const DamageData& damage);

    float m_health = kInitialHealth;
    float m_armour = 0.0f;
    DamageData m_lastDamage;
    uint32_t m_lastDamageTimeMs = 0;
    uint32_t m_lastPainTimeMs = 0;
    Player* m_pOwner = nullptr;
};
