// The throw machine: its test, animation, camera and table.
#include "modules/player/throwitem/playerthrowitemsm.h"

#include "modules/item/item.h"
#include "modules/item/throwableitem.h"
#include "modules/player/player.h"
#include "modules/player/utils/playercamera.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

// Plays one throw and removes itself: init starts the animation, applies its motion and updates
// the targeting camera, and exit follows once the animation is done. The constructor clears the
// low four upper-body flags and the destructor sets them, so they are off for the machine's
// lifetime. CanThrowItem is a separate static test; the machine keeps no reference to the item.
PlayerThrowItemSM::PlayerThrowItemSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    StopSecondaryAnim(0);
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() &= ~uint32_t{UPPER_BODY_FLAGS};
}

PlayerThrowItemSM::~PlayerThrowItemSM() {
    // Sets all four bits whatever their state before the throw, as no copy was kept.
    if (m_player != nullptr)
        if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() |= UPPER_BODY_FLAGS;
    PlayerCamera::ReleaseTargetingCamera(m_player, &m_pTargetingCameraInfo);
}

bool PlayerThrowItemSM::CanThrowItem(Player* pPlayer, Item* pItem) {
    // The null test must come first; the interface is queried only after a fresh press.
    return pItem != nullptr && IsButtonJustPressed(pPlayer, kThrowButton) &&
           Base::QueryInterface(pItem, IThrowableItem::s_classId) != nullptr;
}

bool PlayerThrowItemSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                      const MessageData* pMsgData) {
    switch (messageID) {
        case kThrowMsg_PlayThrow:
            PlayNamedAnim(IsCrouched() ? "unarmed_c_throw_grenade" : "unarmed_s_throw_grenade", true, true);
            return true;
        case kThrowMsg_Camera:
            // The target is read anew on each update, so the camera follows a change of target
            // during the throw.
            PlayerCamera::UpdateTargetingCamera(m_player, m_player != nullptr ? m_player->GetTarget() : nullptr,
                                                &m_pTargetingCameraInfo);
            return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerThrowItemSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pExit = b.AddState("exit");
    if (pInit == nullptr || pExit == nullptr) return false;
    pInit->AddEnterMessage(kThrowMsg_PlayThrow);
    pInit->AddUpdateMessage(kSMMsg_ApplyAnimMotion);
    pInit->AddUpdateMessage(kThrowMsg_Camera);
    pInit->AddTransition("exit", kSMCond_AnimDone);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
