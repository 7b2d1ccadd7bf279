// The player machines' base, the master machine and the logical machine.
#include "modules/player/playersm.h"

#include "common/assert.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/player/player.h"
#include "modules/player/playerdebug.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// The permission word a message 11-16 changes, and whether it sets bits.
uint32_t* FlagWord(Player& player, uint32_t messageID, bool& set) {
    // The low bit of the message number picks the operation: odd numbers set, even ones clear. So
    // 13 sets logical flags (13 & 1 = 1) and 14 clears them (14 & 1 = 0). Renumbering the messages
    // must keep this pairing.
    set = (messageID & 1u) != 0;
    switch (messageID) {
        case kPlayerMsg_SetUpperBodyFlags:
        case kPlayerMsg_ClearUpperBodyFlags: {
            PlayerUpperBodyInfo* pInfo = player.GetUpperBodyInfo();
            return pInfo != nullptr ? &pInfo->Flags() : nullptr;
        }
        case kPlayerMsg_SetLogicalFlags:
        case kPlayerMsg_ClearLogicalFlags: return player.GetLogicalInfo();
        // Only 15 and 16 get here because HandleMessage has already checked the range; any other
        // number would silently land on the lower-body word.
        default: return player.GetLowerBodyInfo();
    }
}

}  // namespace

// --- PlayerSM --------------------------------------------------------------------

PlayerSM::PlayerSM(uint32_t tableID, const TypedPtrData* pSMParams) : AnimateStateMachine(tableID, pSMParams) {
    // The player is looked up once, through the entity's class interface, and may stay null; the
    // methods below therefore test m_player themselves.
    Animated* pAnimated = GetAnimated();
    m_player = pAnimated != nullptr ? Base::QueryInterface<Player>(pAnimated, Player::pPlayerClassID) : nullptr;
    ZU_ASSERT_MSG(m_player != nullptr,
                  "TOVU::Framework::_GetInterface<Player>(m_pAnimated.GetPtr(), (Player::pPlayerClassID))");
}

PlayerSM::~PlayerSM() = default;

bool PlayerSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                             const MessageData* pMsgData) {
    if (messageID < kPlayerMsg_SetUpperBodyFlags || messageID > kPlayerMsg_ClearLowerBodyFlags)
        return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    ZU_CHECK_MSG(pMsgData != nullptr, true, "pMsgData");
    // From here on a message in the range counts as handled even when there is no player or no
    // record to change, so it is not passed to the library as well.
    if (m_player == nullptr) return true;
    bool set = false;
    uint32_t* pWord = FlagWord(*m_player, messageID, set);
    if (pWord == nullptr) return true;
    // The payload is a bit mask carried as an int. With upper-body flags at 15, message 12 with
    // payload 2 gives 15 & ~2 = 13, and message 11 with payload 2 brings back 15. Bits outside the
    // mask stay as they are.
    const uint32_t bits = static_cast<uint32_t>(pMsgData->GetInt());
    if (set) *pWord |= bits;
    else *pWord &= ~bits;
    return true;
}

Player* PlayerSM::GetPlayer() const {
    ZU_CHECK_MSG(m_player != nullptr, nullptr, "m_player");
    return m_player;
}

uint32_t* PlayerSM::GetLowerBodyInfo() const {
    ZU_CHECK_MSG(m_player != nullptr, nullptr, "m_player.m_pLowerBodyInfo");
    return m_player->GetLowerBodyInfo();
}

PlayerUpperBodyInfo* PlayerSM::GetUpperBodyInfo() const {
    ZU_CHECK_MSG(m_player != nullptr, nullptr, "m_player.m_pUpperBodyInfo");
    return m_player->GetUpperBodyInfo();
}

uint32_t* PlayerSM::GetLogicalInfo() const {
    ZU_CHECK_MSG(m_player != nullptr, nullptr, "m_player.m_pLogicalInfo");
    return m_player->GetLogicalInfo();
}

PlayerHealth* PlayerSM::GetHealth() const {
    ZU_CHECK_MSG(m_player != nullptr, nullptr, "m_player.m_pHealth");
    return m_player->GetHealthRecord();
}

PlayerFocusShotStatus* PlayerSM::GetFocusShotStatus() const {
    ZU_CHECK_MSG(m_player != nullptr, nullptr, "m_player.m_pFocusShotStatus");
    return m_player->GetFocusShotStatus();
}

EnvCollisionCache* PlayerSM::GetEnvCollisionCache() const {
    ZU_CHECK_MSG(m_player != nullptr, nullptr, "pEnvCollisionCache");
    return m_player->GetEnvCollisionCache();
}

// Pad 0 is also a port in use, so a 0 from here does not tell whether a player exists;
// ToggleCrouch tests m_player first.
uint8_t PlayerSM::GetPort() const { return m_player != nullptr ? static_cast<uint8_t>(m_player->GetControllerPort()) : 0; }

bool PlayerSM::IsCrouched() const {
    return m_player != nullptr && m_player->IsStateFlagSet(Sentient::STATE_FLAG_CROUCHED);
}

uint32_t PlayerSM::GetHeldAnimClass() const {
    const Item* pItem = m_player != nullptr ? m_player->GetActiveItem() : nullptr;
    return pItem != nullptr ? pItem->GetPlayerWeaponClass() : 0;
}

bool PlayerSM::ToggleCrouch() {
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    if (m_player == nullptr || pControllers == nullptr || !pControllers->IsButtonJustPressed(GetPort(), kActionButton))
        return false;
    // The flip starts from the player's own state flag, not from a copy kept in the machine, so it
    // follows a stance that another machine has changed.
    m_player->SetCrouched(!IsCrouched());
    return true;
}

bool PlayerSM::PlayNamedAnim(const char* name, bool loop, bool force) {
    // PlayAnim takes force before loop, the reverse of this method's own order, so the two must
    // not be swapped here to match.
    const bool played = PlayAnim(name, true, force, loop, 1.0f);
    ZU_ASSERT_MSG(played, "AnimateStateMachine::PlayAnim(\"%s\")", name != nullptr ? name : "");
    return played;
}

bool PlayerSM::PlayLayeredAnim(const char* name, int32_t boneIndex, bool force, bool stopWhenDone) {
    // A null name fails here without reaching the library, and the assert then prints an empty
    // string in its place.
    const bool played = name != nullptr && PlaySecondaryAnim(name, 0, boneIndex, true, force, stopWhenDone);
    ZU_ASSERT_MSG(played, "AnimateStateMachine::PlaySecondaryAnim(\"%s\")", name != nullptr ? name : "");
    return played;
}

void PlayerSM::MoveCharacter() {
    if (m_player != nullptr) m_player->ApplyRootMotion();
}

bool PlayerSM::IsButtonJustPressed(Player* pPlayer, int32_t button) {
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    return pPlayer != nullptr && pControllers != nullptr &&
           pControllers->IsButtonJustPressed(static_cast<uint8_t>(pPlayer->GetControllerPort()), button);
}

bool PlayerSM::IsButtonDown(Player* pPlayer, int32_t button) {
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    return pPlayer != nullptr && pControllers != nullptr &&
           pControllers->IsButtonDown(static_cast<uint8_t>(pPlayer->GetControllerPort()), button);
}

// --- PlayerMasterSM ------------------------------------------------------------------

PlayerMasterSM::PlayerMasterSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    // PlayLayeredAnim plays on secondary view 0. The root machine asks the entity for its
    // secondary view here, at construction, so the layered machines below it need not.
    if (Animated* pAnimated = GetAnimated()) pAnimated->CreateSecondaryAnimViewInfo(1);
}

// Condition numbers from 9 up are private to a machine: 9 is debug fly here, but button release in
// PlayerRagdollSM and item use in PlayerUpperBodySM. A condition must be evaluated by the machine
// whose table names it.
bool PlayerMasterSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                        const TransitionData* pTransData) {
    switch (conditionID) {
        case kMasterCond_DebugFly: return PlayerDebug::IsDebugFlyOn();
        case kMasterCond_Ragdoll: {
            if (!PlayerDebug::IsFlagSet(PlayerDebug::FLAG_RAGDOLL_MODE)) return false;
            const InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
            // The press is read from pad 0 and not from GetPort(), with the same mask the ragdoll
            // machine tests for release, so holding the button keeps the ragdoll going.
            return pInput != nullptr && pInput->TestButton(0, kActionButtonMask, 2);
        }
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool PlayerMasterSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pMain = b.AddState("main");
    StateBuilder* pFly = b.AddState("debugFly");
    StateBuilder* pRagdoll = b.AddState("ragdollState");
    if (pMain == nullptr || pFly == nullptr || pRagdoll == nullptr) return false;
    pMain->AddChildStateMachine("playerLogicalStateTable", true);
    pMain->AddChildStateMachine("playerLowerBodyStateTable", true);
    pMain->AddChildStateMachine("playerUpperBodyStateTable", true);
    pMain->AddTransition("debugFly", kMasterCond_DebugFly);
    pMain->AddTransition("ragdollState", kMasterCond_Ragdoll);
    pFly->AddChildStateMachine("playerDebugFlyStateTable", false);
    // The child ends the mode itself: once it has gone, kSMCond_NoChild holds and the three
    // machines of "main" take over again.
    pFly->AddTransition("main", kSMCond_NoChild);
    pRagdoll->AddChildStateMachine("playerRagdollStateTable", false);
    pRagdoll->AddTransition("main", kSMCond_NoChild);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// --- PlayerLogicalSM -----------------------------------------------------------------

bool PlayerLogicalSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pMain = b.AddState("main");
    if (pMain == nullptr) return false;
    // The one state has no transitions, so this table itself gives no way out of "main". The four
    // children are attached by table name, which must match the names they register.
    for (const char* child : {"playerInventoryBrowserStateTable", "playerTargetingStateTable",
                              "playerPassiveTargetingStateTable", "playerFocusShotStateTable"})
        pMain->AddChildStateMachine(child, false);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
