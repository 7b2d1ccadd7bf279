#pragma once

// PlayerUpperBodySM ("playerUpperBodyStateTable"): what the arms do while
// the legs do something else. From "idle" a switch request beats a reload,
// which beats firing, which beats a layered flinch; an activity whose
// permission bit is taken away is left at once. The flinch is taken only
// from "idle" and "useItemIdle", and only more than 2000 ms after the last
// pain reaction. While the player stands idle and holds no target, item use
// is the lower body's (its full-body use), not this machine's.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

namespace TOVU::StateMachineSys {

class PlayerUpperBodySM : public BoundMachine<PlayerUpperBodySM, PLAYERSM_UpperBody, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerUpperBodyStateTable";
    static constexpr const char* kMachineName = "PlayerUpperBodySM";
    static constexpr uint32_t kPainGateMs = 2000;
    enum : uint32_t {
        kUpperBodyCond_UseItem = 9,
        kUpperBodyCond_Reload,
        kUpperBodyCond_SwitchItem,
        kUpperBodyCond_Pain,
        kUpperBodyCond_UseBlocked,
        kUpperBodyCond_SwitchBlocked,
        kUpperBodyCond_ReloadBlocked,
        kUpperBodyCond_PainBlocked,
    };

    using BoundMachine::BoundMachine;

    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    // A layered flinch gets pain mode 0 and its start time.
    void OnChildCreated(StateMachine* pChild) override;

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    bool IsFlagSet(uint32_t bit) const;
    bool TakePain(uint32_t gameTimeMs);
};

}  // namespace TOVU::StateMachineSys
