#pragma once

// PlayerJumpSM ("playerJumpStateTable"): the hero jumps a gap (the 4-metre
// jump) from an edge marked for it. DetectJump is the lower body's entry
// test, tried after the vault's on the same press of button 13; the record
// it fills is handed over through SetJumpInfo: from 1.3 m or more out he
// takes the running jump from 1.3 m, closer in the standing jump from
// 0.66 m. The machine starts the animation and slides the player onto the
// take-off spot while it plays; the proxy, cache and upper body rest as for
// the vault.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {

struct JumpInfo {
    QvV3d point{0, 0, 0};
    QvV3d normal{0, 0, 0};
    float distance = 0.0f;
};

class PlayerJumpSM : public BoundMachine<PlayerJumpSM, PLAYERSM_Jump, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerJumpStateTable";
    static constexpr const char* kMachineName = "PlayerJumpSM";
    static constexpr float kRunningDistance = 1.3f;
    static constexpr float kStandingStandOff = 0.66f;
    static constexpr uint32_t kJumpProperty = 64;
    enum : uint32_t { kJumpMsg_PlayAnim = 17 };

    PlayerJumpSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerJumpSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    void OnChildCreated(StateMachine* pChild) override;

    static bool DetectJump(Player* pPlayer, EnvCollisionCache* pCache, JumpInfo* pInfo);
    void SetJumpInfo(const JumpInfo& info);

    bool IsStanding() const { return m_standing != 0; }
    float GetStandOff() const { return m_standOff; }

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    JumpInfo m_info;
    uint32_t m_standing = 0;
    float m_standOff = 1.0f;
};

}  // namespace TOVU::StateMachineSys
