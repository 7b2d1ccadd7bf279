// The player's reload machine, its start test and table.
#include "modules/player/combat/playerreloadsm.h"

#include "modules/gun/gun.h"
#include "modules/item/throwableitem.h"
#include "modules/player/player.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

// Keeps the player in a reload for as long as the machine object lives: the constructor takes the
// low eight lower-body bits (0x1FF becomes 0x100) and sets the flag, and the destructor undoes
// both. The table goes from "delay" to "reload", whose enter message plays the animation and
// refills the clip, and then to "exit", which removes the machine. CanReload is static, so it can
// be asked before a machine exists.
PlayerReloadSM::PlayerReloadSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    if (uint32_t* pLower = m_player->GetLowerBodyInfo()) *pLower &= ~uint32_t{LOWER_BODY_FLAGS};
    m_player->SetStateFlag(STATE_FLAG_RELOADING);
}

// The flag and permissions are given back here rather than in the "exit" state, so a machine
// destroyed in the middle of its animation returns them too.
PlayerReloadSM::~PlayerReloadSM() {
    if (m_player == nullptr) return;
    if (uint32_t* pLower = m_player->GetLowerBodyInfo()) *pLower |= LOWER_BODY_FLAGS;
    m_player->ResetStateFlag(STATE_FLAG_RELOADING);
}

bool PlayerReloadSM::CanReload(Player* pPlayer) {
    Item* pItem = pPlayer != nullptr ? pPlayer->GetActiveItem() : nullptr;
    if (pItem == nullptr) return false;
    // A gun is decided here and never reaches the throwable test. The clip must be at 0: with one
    // round left the answer is false, whatever the reserve.
    if (Gun* pGun = Base::QueryInterface<Gun>(pItem, Gun::s_classId))
        return pGun->GetClipAmmo() == 0 && pGun->HasReserveAmmo();
    return Base::QueryInterface(pItem, IThrowableItem::s_classId) != nullptr && pItem->IsReadyToUse();
}

bool PlayerReloadSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                   const MessageData* pMsgData) {
    if (messageID != kReloadMsg_Start) return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (const PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo()) {
        // An unset reload (the set of empty hands) plays nothing; the clip
        // is refilled all the same.
        const PlayerUpperBodyAnim& anim = pInfo->GetAnim(PlayerUpperBodyInfo::ANIM_RELOAD);
        if (anim.name != nullptr) PlayLayeredAnim(anim.name, anim.boneIndex, false, true);
    }
    Item* pItem = m_player != nullptr ? m_player->GetActiveItem() : nullptr;
    // A throwable item also passes CanReload but is no Gun, so for it the animation is the whole
    // reload.
    if (Gun* pGun = pItem != nullptr ? Base::QueryInterface<Gun>(pItem, Gun::s_classId) : nullptr) pGun->Reload();
    return true;
}

bool PlayerReloadSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                        const TransitionData* pTransData) {
    if (conditionID == kReloadCond_AnimDone) return IsSecondaryAnimDone(0);
    return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

bool PlayerReloadSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pDelay = b.AddState("delay");
    StateBuilder* pReload = b.AddState("reload");
    StateBuilder* pExit = b.AddState("exit");
    if (pDelay == nullptr || pReload == nullptr || pExit == nullptr) return false;
    // The start message waits until some time has passed in "delay"; the flag and the cleared
    // permissions already hold during that wait, since the constructor set them.
    pDelay->AddTransition("reload", kSMCond_TimeInStatePositive);
    pReload->AddEnterMessage(kReloadMsg_Start);
    pReload->AddTransition("exit", kReloadCond_AnimDone);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
