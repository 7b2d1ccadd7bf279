// The player's search modes and its passive candidate searches.
#include "modules/player/combat/playerpassivetargetingsm.h"

#include "framework/mainloop/mainloop.h"
#include "modules/player/player.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {
// Fixes the mode records of the player's target searches and runs the three passive ones in turn.
// Refresh maps a search index to a logical bit and a record, runs the targeting manager on that
// search's own TargetingState and gives the player the result, null included. The table sends the
// refresh while in "search"; with the three bits clear it moves to "disabled", whose enter message
// empties the player's three slots. The three aiming records are defined here too, but
// PlayerTargetingSM reads them.
constexpr float kPi = 3.1415927f;
constexpr float k60Degrees = 1.0471976f;
constexpr float k45Degrees = 0.7853982f;
constexpr float kUnlimited = -1.0f;
constexpr uint32_t kFront = TargetingModeParameters::TARGETING_FRONT;
constexpr uint32_t kBoth = TargetingModeParameters::TARGETING_FRONT | TargetingModeParameters::TARGETING_BEHIND;
constexpr uint32_t kAngle = TargetingModeParameters::SCORE_ANGLE;
constexpr uint32_t kDistance = TargetingModeParameters::SCORE_DISTANCE;
enum : uint32_t { TYPE_CHARACTER = 0, TYPE_FOCUS_OBJECT = 1, TYPE_JETPACK = 4, TYPE_USABLE = 5 };
constexpr uint32_t kHeldLoseMs = 3000;
}  // namespace

// The values of these records are given by position, so their order must match the field order of
// TargetingModeParameters.
const TargetingModeParameters PlayerTargetingModes::kPassiveJetpack = {TYPE_JETPACK, kUnlimited, kPi, kPi, 0,
                                                                       kAngle, kFront, nullptr};
const TargetingModeParameters PlayerTargetingModes::kPassiveUseObject = {TYPE_USABLE, kUnlimited, k60Degrees, kPi, 0,
                                                                         kAngle, kFront, nullptr};
// The one record with a finite range, 1.4, and the only passive one that scores by distance and
// admits targets in front and behind.
const TargetingModeParameters PlayerTargetingModes::kPassiveHandToHand = {TYPE_CHARACTER, 1.4f, kPi, kPi, 0,
                                                                          kDistance, kBoth, nullptr};
const TargetingModeParameters PlayerTargetingModes::kAim = {TYPE_CHARACTER, kUnlimited, k60Degrees, k45Degrees,
                                                            kHeldLoseMs, kDistance, kFront, nullptr};
// Against kAim the two angles change places, 45 degrees first and then 60, and targets behind are
// admitted as well.
const TargetingModeParameters PlayerTargetingModes::kAimInWallCover = {
    TYPE_CHARACTER, kUnlimited, k45Degrees, k60Degrees, kHeldLoseMs, kDistance,
    kBoth | TargetingModeParameters::TARGETING_FROM_CAMERA, nullptr};
const TargetingModeParameters PlayerTargetingModes::kAimAtFocusObjects = {
    TYPE_FOCUS_OBJECT, kUnlimited, k60Degrees, k45Degrees, kHeldLoseMs, kDistance, kFront, nullptr};

// A missing logical info reads as no bits set, which switches the three searches off and leads the
// table to "disabled".
uint32_t PlayerPassiveTargetingSM::LogicalFlags() const {
    const uint32_t* pLogical = GetLogicalInfo();
    return pLogical != nullptr ? *pLogical : 0;
}

void PlayerPassiveTargetingSM::Refresh(uint32_t search) {
    struct Search {
        uint32_t logicalBit;
        const TargetingModeParameters* pMode;
    };
    // Indexed directly by the SEARCH_ values, so the rows must stay in that order: jetpack 0, use
    // object 1, hand to hand 2.
    static const Search kSearches[NUM_SEARCHES] = {
        {LOGICAL_JETPACK, &PlayerTargetingModes::kPassiveJetpack},
        {LOGICAL_USE_OBJECT, &PlayerTargetingModes::kPassiveUseObject},
        {LOGICAL_HAND_TO_HAND, &PlayerTargetingModes::kPassiveHandToHand},
    };
    if (m_player == nullptr || search >= NUM_SEARCHES) return;
    const Search& s = kSearches[search];
    // Stays null when the bit is clear or there is no manager, and the switch below writes it all
    // the same. So if the jetpack bit goes while another stays set, the old mountable entity is
    // dropped at the next refresh of search 0.
    Entity* pFound = nullptr;
    TargetingManager* pTargeting = TargetingManager::GetSingletonPtr();
    if ((LogicalFlags() & s.logicalBit) != 0 && pTargeting != nullptr) {
        // One state per search keeps the target of one from overwriting another's. Mode and
        // requests are set before the manager is called with the state.
        TargetingState& state = m_searches[search];
        state.m_modeParameters = s.pMode;
        state.m_requests = 0;
        pTargeting->PrepareTargeting(m_player, state);
        pTargeting->UpdateTargeting(state);
        pFound = state.HasTarget() ? state.GetTarget() : nullptr;
    }
    switch (search) {
        case SEARCH_JETPACK: m_player->SetMountableEntity(pFound); break;
        case SEARCH_USE_OBJECT: m_player->SetUsableEntity(pFound); break;
        default: m_player->SetHandToHandTarget(pFound); break;
    }
}

bool PlayerPassiveTargetingSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                             uint32_t messageID, const MessageData* pMsgData) {
    switch (messageID) {
        // Frame 300 gives search 0, 301 gives 1 and 302 gives 2. The turn follows rendered frames,
        // not updates: two updates within one frame repeat the same search.
        case kPassiveMsg_Refresh: Refresh(MainLoop::Render::GetFrameCount() % NUM_SEARCHES); return true;
        case kPassiveMsg_Clear:
            if (m_player != nullptr) {
                m_player->SetMountableEntity(nullptr);
                m_player->SetUsableEntity(nullptr);
                m_player->SetHandToHandTarget(nullptr);
            }
            return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerPassiveTargetingSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                  const TransitionData* pTransData) {
    const bool anyOn = (LogicalFlags() & (LOGICAL_USE_OBJECT | LOGICAL_JETPACK | LOGICAL_HAND_TO_HAND)) != 0;
    switch (conditionID) {
        case kPassiveCond_AllOff: return !anyOn;
        case kPassiveCond_AnyOn: return anyOn;
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool PlayerPassiveTargetingSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pSearch = b.AddState("search");
    StateBuilder* pDisabled = b.AddState("disabled");
    if (pSearch == nullptr || pDisabled == nullptr) return false;
    pSearch->AddUpdateMessage(kPassiveMsg_Refresh);
    pSearch->AddTransition("disabled", kPassiveCond_AllOff);
    // No refresh is sent in this state, so without the clear the last candidates would stay on the
    // player.
    pDisabled->AddEnterMessage(kPassiveMsg_Clear);
    pDisabled->AddTransition("search", kPassiveCond_AnyOn);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
