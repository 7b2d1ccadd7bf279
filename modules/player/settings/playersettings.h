#pragma once

// The player's designer-set values, read from the player's spawn packet
// (commands of class "PlayerSettings"): health and armour, the turning of
// the ground movement, the search limits of the vault, jump and cover
// tests, the focus angles and the camera descriptions the player machines
// use. Angles are given in degrees and kept in radians. A command whose
// data is short is skipped with a report naming "PlayerSettings" and the
// command; a GUID command without a GUID asserts "pGuid" and is skipped.
// Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/attributehandler/attributehandler.h"

class PlayerSettings : public CAttributeHandler {
public:
    static const ClassID s_classId;  // "PlayerSettings"
    enum : uint32_t {
        CMD_InitialHealth = 0,
        CMD_MaxHealth = 1,
        CMD_InitialArmour = 2,
        CMD_MaxArmour = 3,
        CMD_TurnRate = 4,
        CMD_SlowTurnAngle = 5,
        CMD_MinTurnScale = 6,
        CMD_VaultSearchAngle = 7,
        CMD_VaultSearchDistance = 8,
        CMD_JumpSearchAngle = 9,
        CMD_JumpSearchDistance = 10,
        CMD_CoverSearchAngle = 11,
        CMD_CoverSearchDistance = 12,
        CMD_ChaseCamera = 13,
        CMD_TargetingCamera = 14,
        CMD_FocusCamera = 15,
        CMD_FocusLockedCamera = 16,
        CMD_FocusAngleA = 17,
        CMD_FocusAngleB = 18,
        CMD_FocusAngleC = 19,
        CMD_FocusLockedAngleA = 20,
        CMD_FocusLockedAngleB = 21,
        NUM_COMMANDS = 22,
    };
    static constexpr float kDegreesToRadians = 0.017453292f;

    explicit PlayerSettings(const AttributePacket* pPacket);
    ~PlayerSettings() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;

    float GetInitialHealth() const { return m_initialHealth; }
    float GetMaxHealth() const { return m_maxHealth; }
    float GetInitialArmour() const { return m_initialArmour; }
    float GetMaxArmour() const { return m_maxArmour; }
    float GetTurnRate() const { return m_turnRate; }
    float GetSlowTurnAngle() const { return m_slowTurnAngle; }
    float GetMinTurnScale() const { return m_minTurnScale; }
    float GetVaultSearchAngle() const { return m_vaultSearchAngle; }
    float GetVaultSearchDistance() const { return m_vaultSearchDistance; }
    float GetJumpSearchAngle() const { return m_jumpSearchAngle; }
    float GetJumpSearchDistance() const { return m_jumpSearchDistance; }
    float GetCoverSearchAngle() const { return m_coverSearchAngle; }
    float GetCoverSearchDistance() const { return m_coverSearchDistance; }
    float GetFocusAngleA() const { return m_focusAngleA; }
    float GetFocusAngleB() const { return m_focusAngleB; }
    float GetFocusAngleC() const { return m_focusAngleC; }
    float GetFocusLockedAngleA() const { return m_focusLockedAngleA; }
    float GetFocusLockedAngleB() const { return m_focusLockedAngleB; }
    void GetChaseCamera(Guid& out) const { out = m_chaseCamera; }
    void GetTargetingCamera(Guid& out) const { out = m_targetingCamera; }
    void GetFocusCamera(Guid& out) const { out = m_focusCamera; }
    void GetFocusLockedCamera(Guid& out) const { out = m_focusLockedCamera; }

private:
    float m_initialHealth = 200.0f;
    float m_maxHealth = 200.0f;
    float m_initialArmour = 200.0f;
    float m_maxArmour = 200.0f;
    float m_turnRate = 360.0f;
    float m_slowTurnAngle = 90.0f;
    float m_minTurnScale = 0.35f;
    float m_vaultSearchAngle = 180.0f * kDegreesToRadians;
    float m_vaultSearchDistance = 1.0f;
    float m_jumpSearchAngle = 180.0f * kDegreesToRadians;
    float m_jumpSearchDistance = 1.0f;
    float m_coverSearchAngle = 180.0f * kDegreesToRadians;
    float m_coverSearchDistance = 1.0f;
    float m_focusAngleA = 3.14159265f / 4.0f;
    float m_focusAngleB = 3.14159265f / 8.0f;
    float m_focusAngleC = 3.14159265f / 6.0f;
    float m_focusLockedAngleA = 3.14159265f / 8.0f;
    float m_focusLockedAngleB = 3.14159265f / 16.0f;
    Guid m_chaseCamera{0, 0, 0, 0};
    Guid m_targetingCamera{0, 0, 0, 0};
    Guid m_focusCamera{0, 0, 0, 0};
    Guid m_focusLockedCamera{0, 0, 0, 0};
};
