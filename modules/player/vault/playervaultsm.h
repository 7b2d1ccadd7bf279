#pragma once

// PlayerVaultSM ("playerVaultStateTable"): the hero vaults over or climbs
// onto a low wall in front (100 cm over or onto, 200 cm onto with a
// pull-up). DetectVault is the lower body's entry test on a fresh press of
// button 13; the record it fills is handed over through SetVaultInfo,
// which plans the take-off spot: a fast run-up from the type's threshold
// distance, or a slow start closer in. The machine starts the animation,
// nudges the spot clear of the wall's ends and slides the player onto it
// while the animation carries him over. While it lives the proxy is
// kinematic, the environment cache rests and the upper body is off.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {

struct VaultInfo {
    enum : uint32_t { TYPE_NONE = 0, TYPE_VAULT_100 = 1, TYPE_CLIMB_100 = 3, TYPE_CLIMB_200 = 4 };
    uint32_t type = TYPE_NONE;
    QvV3d point{0, 0, 0};   // where the player meets the wall face
    QvV3d normal{0, 0, 0};  // toward the player
    float distance = 0.0f;  // from the cache's test start point to `point`
};

class PlayerVaultSM : public BoundMachine<PlayerVaultSM, PLAYERSM_Vault, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerVaultStateTable";
    static constexpr const char* kMachineName = "PlayerVaultSM";
    static constexpr int32_t kVaultButton = 13;
    static constexpr float kTrackSeconds = 0.16f;
    // The surface properties a vault looks for: 2 a 200 cm wall, 4 and 8 100 cm.
    enum : uint32_t { PROPERTY_CLIMB_200 = 2, PROPERTY_CLIMB_100 = 4, PROPERTY_VAULT_100 = 8, PROPERTY_MASK = 14 };
    enum : uint32_t { kVaultMsg_Clearance = 17, kVaultMsg_PlayAnim = 18 };
    enum : uint32_t { UPPER_BODY_FLAGS = 15 };

    PlayerVaultSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerVaultSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // Not crouched, a fresh press of button 13 and a vaultable wall face in
    // front: fills the record (its type only from a known property).
    static bool DetectVault(Player* pPlayer, EnvCollisionCache* pCache, VaultInfo* pInfo);
    // Copies the record and plans the spot; type 0 asserts "No Vault Type!".
    void SetVaultInfo(const VaultInfo& info);
    // The animation for a type and start; null for none.
    static const char* VaultAnimFor(uint32_t type, bool slow);

    const VaultInfo& GetVaultInfo() const { return m_info; }
    bool IsSlow() const { return m_slow != 0; }
    float GetStandOff() const { return m_standOff; }
    const QvV3d& GetTargetPosition() const { return m_targetPosition; }
    const QvV3d& GetTargetFacing() const { return m_targetFacing; }

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    VaultInfo m_info;
    uint32_t m_slow = 0;
    float m_standOff = 1.0f;
    QvV3d m_targetPosition{0, 0, 0};
    QvV3d m_targetFacing{0, 0, 0};
};

// The vault's and jump's shared part: the proxy kinematic, the cache and
// the upper body off while the move lives, and the detection of a wall
// face of the properties in front.
namespace PlayerObstacleMove {
void Begin(Player* pPlayer);
void End(Player* pPlayer);
// Steps 1-4 of the detections: not crouched, a fresh press of button 13,
// the nearest fresh hit of the directions in front with one of the
// properties within the distance and angle, and its face straight ahead.
// Fills the point, normal and distance; `pProperties` receives the hit
// surface's property flags.
bool DetectFace(Player* pPlayer, EnvCollisionCache* pCache, uint32_t propertyMask, float maxDistance,
                float maxAngle, QvV3d& point, QvV3d& normal, float& distance, uint32_t* pProperties);
}  // namespace PlayerObstacleMove

}  // namespace TOVU::StateMachineSys
