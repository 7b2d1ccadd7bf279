#pragma once

// The player's target searches (the targeting manager decides who wins;
// these machines fix the modes and the order of the calls).
//
// PlayerPassiveTargetingSM ("playerPassiveTargetingStateTable") keeps the
// three candidates the lower body reads without any button: the jetpack to
// put on, the object to use and the character close enough for hand to
// hand. One of the three is refreshed per update, by the rendered frame
// count modulo 3; a search whose logical bit (4, 2, 8) is clear gives none.
// With all three bits clear it empties the three and rests.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"
#include "modules/targeting/targetingmanager.h"

namespace TOVU::StateMachineSys {

// The mode records of the player's searches.
struct PlayerTargetingModes {
    static const TargetingModeParameters kPassiveJetpack;
    static const TargetingModeParameters kPassiveUseObject;
    static const TargetingModeParameters kPassiveHandToHand;
    static const TargetingModeParameters kAim;
    static const TargetingModeParameters kAimInWallCover;
    static const TargetingModeParameters kAimAtFocusObjects;
};

class PlayerPassiveTargetingSM : public BoundMachine<PlayerPassiveTargetingSM, PLAYERSM_PassiveTargeting, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerPassiveTargetingStateTable";
    static constexpr const char* kMachineName = "PlayerPassiveTargetingSM";
    enum : uint32_t { kPassiveMsg_Refresh = 17, kPassiveMsg_Clear = 18 };
    enum : uint32_t { kPassiveCond_AllOff = 9, kPassiveCond_AnyOn = 10 };
    enum : uint32_t { LOGICAL_USE_OBJECT = 2, LOGICAL_JETPACK = 4, LOGICAL_HAND_TO_HAND = 8 };
    enum : uint32_t { SEARCH_JETPACK = 0, SEARCH_USE_OBJECT = 1, SEARCH_HAND_TO_HAND = 2, NUM_SEARCHES = 3 };

    using BoundMachine::BoundMachine;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The search of the frame count's turn.
    void Refresh(uint32_t search);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    uint32_t LogicalFlags() const;

    TargetingState m_searches[NUM_SEARCHES];
};

}  // namespace TOVU::StateMachineSys
