#pragma once

// PlayerFocusStatusSM ("playerFocusShotStateTable"), a child of the logical
// machine for the player's life: button 10 toggles focus while the meter
// lasts and a gun is in hand. Focus drains the meter (rest refills it at the
// same rate), and in a multiplayer game builds the charge, whose full value
// sets state flag 22 (a shot then deals four times the damage). State flag
// 20 spans exactly the focusing state. Logical permission 32 switches focus
// off altogether.
//
// The status it keeps is the player's PlayerFocusShotStatus
// (modules/player/player.h). Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

namespace TOVU::StateMachineSys {

class PlayerFocusStatusSM : public BoundMachine<PlayerFocusStatusSM, 0xE1911878, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerFocusShotStateTable";
    static constexpr const char* kMachineName = "PlayerFocusStatusSM";
    static constexpr int32_t kFocusButton = 10;
    static constexpr float kMeterRate = 0.0385f;   // per second, both ways
    static constexpr float kChargeRate = 0.385f;   // per second
    static constexpr float kUpgradeFactor = 1.2f;
    static constexpr uint32_t kFocusChargeUpgrade = 3;
    // The indicator is off on these full-charge counts, then counting restarts.
    static constexpr uint32_t kBlinkFirst = 9, kBlinkLast = 12;
    enum : uint32_t { LOGICAL_FOCUS = 32 };
    enum : uint32_t { STATE_FLAG_FOCUS = 20, STATE_FLAG_FOCUS_CHARGED = 22 };
    enum : uint32_t { kFocusStatusMsg_Focus = 17, kFocusStatusMsg_Rest, kFocusStatusMsg_EndFocus };
    enum : uint32_t {
        kFocusStatusCond_Disallowed = 9,
        kFocusStatusCond_Allowed,
        kFocusStatusCond_Start,
        kFocusStatusCond_Stop,
    };

    // Whether a player holds a multiplayer upgrade; the game layer installs
    // it (none: no upgrades).
    typedef bool (*UpgradeQueryFn)(int32_t player, uint32_t upgrade);
    static void SetUpgradeQuery(UpgradeQueryFn query);

    using BoundMachine::BoundMachine;
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void Focus(float dt);
    bool FocusAllowed() const;
};

}  // namespace TOVU::StateMachineSys
