// The gadget pilot machine: launch, flight, recall and detonation, the HUD
// panel, the gadget camera and its table.
#include "modules/player/whirlet/playerwhirletsm.h"

#include <algorithm>

#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/hud/debughud.h"
#include "modules/player/player.h"
#include "modules/player/playerupperbody.h"
#include "modules/player/utils/playercamera.h"
#include "modules/player/whirlet/whirletcamera.h"
#include "modules/sentient/machinebuild.h"
#include "modules/whirlet/whirlet.h"
#include "physics/characterproxy.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

constexpr uint32_t kUpperBodyFlags = 15;
constexpr uint32_t kLogicalFlags = 63;
constexpr int32_t kPainBits = static_cast<int32_t>(Player::INTERRUPT_PAIN);

// Null in gives null out, so callers can pass an empty handle or a missing item and need only test
// the result.
Whirlet* AsWhirlet(Base* pBase) {
    return pBase != nullptr ? Base::QueryInterface<Whirlet>(pBase, Whirlet::s_classId) : nullptr;
}

}  // namespace

// Everything here needs the player, so without one the machine holds no gadget and changes no
// permissions. The machine keeps the unit returned by Split(1), not the active item it was taken
// from.
PlayerWhirletSM::PlayerWhirletSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    Item* pItem = m_player->GetActiveItem();
    ZU_ASSERT_MSG(pItem != nullptr, "GetPlayer().GetActiveItem()");
    if (pItem != nullptr) {
        Item* pUnit = pItem->Split(1);
        Whirlet* pWhirlet = AsWhirlet(pUnit);
        ZU_ASSERT_MSG(pWhirlet != nullptr, "bValid && pVoid");
        m_whirlet = pWhirlet;
    }
    m_player->GetCharacterProxy()->SetVelocity({0.0f, 0.0f, 0.0f});
    StopSecondaryAnim(0);
    // These bits stay cleared for the machine's whole life; the destructor is what sets them
    // again, so a bit added to either mask is covered at both ends.
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() &= ~kUpperBodyFlags;
    if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical &= ~kLogicalFlags;
}

// Cleans up from whichever state the machine ends in, including an end in the middle of the
// launch. The gadget must be deactivated before the handle is cleared, since GetWhirlet reads that
// handle.
PlayerWhirletSM::~PlayerWhirletSM() {
    Whirlet* pWhirlet = GetWhirlet();
    if (pWhirlet != nullptr && !pWhirlet->IsDestroyed()) pWhirlet->Deactivate();
    if (m_player != nullptr) {
        // The bits are set outright, not restored from a saved value, so one that was already off
        // before the launch comes back on.
        if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() |= kUpperBodyFlags;
        if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical |= kLogicalFlags;
    }
    PopCamera();
    HideHUD();
    m_whirlet = nullptr;
}

// The handle is resolved afresh on each call because the gadget can vanish during the flight;
// callers must test for null every time.
Whirlet* PlayerWhirletSM::GetWhirlet() const { return AsWhirlet(m_whirlet.Get()); }

bool PlayerWhirletSM::CanLaunch(Player* pPlayer, Item* pItem) {
    if (pItem == nullptr || !IsButtonJustPressed(pPlayer, kUseItemButton)) return false;
    return AsWhirlet(pItem) != nullptr;
}

void PlayerWhirletSM::PushCamera() {
    Whirlet* pWhirlet = GetWhirlet();
    // A camera info that is still held blocks a second push, so at most one gadget camera is
    // pushed at a time.
    if (m_pWhirletCameraInfo != nullptr || pWhirlet == nullptr || m_player == nullptr) return;
    auto* pInfo = new WhirletCameraInfo;
    pInfo->SetWhirlet(pWhirlet);
    m_pWhirletCameraInfo = pInfo;
    PlayerCamera::PushOwnedCamera(m_player, pInfo, kCameraBlendTime, kCameraBlendType);
}

void PlayerWhirletSM::PopCamera() { PlayerCamera::PopOwnedCamera(m_player, &m_pWhirletCameraInfo, 0.0f, 0, 1); }

void PlayerWhirletSM::ShowHUD() {
    Whirlet* pWhirlet = GetWhirlet();
    // A destroyed gadget can still be reachable through the handle, so both cases clear the panels
    // instead of leaving the last readings up.
    if (pWhirlet == nullptr || pWhirlet->IsDestroyed()) {
        HideHUD();
        return;
    }
    DebugHUD* pHud = DebugHUD::GetSingletonPtr();
    if (pHud == nullptr || m_player == nullptr) return;
    const float range = pWhirlet->GetRange();
    // The distance is capped at the range: at 62 with a range of 50 the panel gets 50, and the
    // separate out-of-range value tells that the limit was passed. Without an owner the full range
    // is shown.
    const float distance = pWhirlet->GetOwner() != nullptr ? std::min(pWhirlet->GetDistanceToOwner(), range) : range;
    pHud->SetGadgetRange(DebugHUDGadgetRange{1, distance, range, pWhirlet->IsOutOfRange() ? 1.0f : 0.0f},
                         m_player->GetPlayerIndex());
    pHud->SetSecondaryMeterInfo(DebugHUDMeterInfo{1, pWhirlet->GetHealth(), pWhirlet->GetMaxHealth(), 0.0f, 0.0f},
                                m_player->GetPlayerIndex());
}

void PlayerWhirletSM::HideHUD() {
    DebugHUD* pHud = DebugHUD::GetSingletonPtr();
    if (pHud == nullptr || m_player == nullptr) return;
    pHud->SetGadgetRange(DebugHUDGadgetRange{}, m_player->GetPlayerIndex());
    pHud->SetSecondaryMeterInfo(DebugHUDMeterInfo{}, m_player->GetPlayerIndex());
}

// Times one unbroken stay out of range. With a limit of 3000, leaving at 10000 gives true from
// 13000 on; coming back at 12000 resets the timer, and the next exit starts from zero. It must be
// called regularly, because both the start and the reset are noticed only during a call.
bool PlayerWhirletSM::OutOfRangeTooLong(uint32_t nowMs) {
    Whirlet* pWhirlet = GetWhirlet();
    if (pWhirlet == nullptr || !pWhirlet->IsOutOfRange()) {
        m_outOfRangeTimed = false;
        m_outOfRangeStartTime = 0;
        return false;
    }
    // A separate flag marks the timer as running, so a start time of 0 remains valid.
    if (!m_outOfRangeTimed) {
        m_outOfRangeTimed = true;
        m_outOfRangeStartTime = nowMs;
    }
    // The unsigned subtraction still gives the right elapsed time if the millisecond clock wraps
    // past its maximum.
    return nowMs - m_outOfRangeStartTime >= pWhirlet->GetOutOfRangeTime();
}

bool PlayerWhirletSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    Whirlet* pWhirlet = GetWhirlet();
    // The stance is read again for each message, so the idle animation follows the player's stance
    // when flight begins, not the one at launch.
    const bool crouched = m_player != nullptr && m_player->IsStateFlagSet(Sentient::STATE_FLAG_CROUCHED);
    switch (messageID) {
        case kWhirletMsg_Disengage:
            if (pWhirlet != nullptr) pWhirlet->Deactivate();
            HideHUD();
            return true;
        case kWhirletMsg_Detonate:
            if (pWhirlet != nullptr) pWhirlet->Explode();
            HideHUD();
            return true;
        case kWhirletMsg_PushCamera: PushCamera(); return true;
        case kWhirletMsg_Launch:
            PlayNamedAnim(crouched ? "whirlet_c_launch" : "whirlet_s_launch", true, true);
            if (pWhirlet != nullptr) pWhirlet->Use(1);
            return true;
        case kWhirletMsg_PlayIdle:
            PlayNamedAnim(crouched ? "whirlet_c_idle" : "whirlet_s_idle", false, true);
            return true;
        case kWhirletMsg_UpdateHUD: ShowHUD(); return true;
        // Shared messages the table uses, such as the interrupt mask, animation motion and
        // self-removal, are passed on to the base class.
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerWhirletSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                         const TransitionData* pTransData) {
    Whirlet* pWhirlet = GetWhirlet();
    switch (conditionID) {
        case kWhirletCond_Recall: return IsButtonJustPressed(kRecallButton);
        case kWhirletCond_OutOfRange: return OutOfRangeTooLong(GetGameTimeMs());
        // This is the same button that launches. The flying state is entered only after the launch
        // animation ends, and a fresh press is required, so the launching press does not also
        // detonate.
        case kWhirletCond_Detonate: return IsButtonJustPressed(kUseItemButton);
        // A vanished gadget counts as destroyed, so the flight ends.
        case kWhirletCond_Destroyed: return pWhirlet == nullptr || pWhirlet->IsDestroyed();
        // Stricter than Destroyed: a destroyed gadget whose object still exists does not count as
        // gone, only an empty handle does.
        case kWhirletCond_Gone: return m_whirlet.Get() == nullptr;
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool PlayerWhirletSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pFlying = b.AddState("flying");
    StateBuilder* pDetonate = b.AddState("detonate");
    StateBuilder* pDisengage = b.AddState("disengage");
    StateBuilder* pWait = b.AddState("waitForDeath");
    StateBuilder* pDone = b.AddState("done");
    StateBuilder* pExit = b.AddState("exit");
    if (pInit == nullptr || pFlying == nullptr || pDetonate == nullptr || pDisengage == nullptr || pWait == nullptr ||
        pDone == nullptr || pExit == nullptr)
        return false;
    pInit->AddEnterMessage(kSMMsg_AddInterruptMask, kPainBits);
    pInit->AddEnterMessage(kWhirletMsg_Launch);
    pInit->AddUpdateMessage(kSMMsg_ApplyAnimMotion);
    // The push waits for the exit from init, so the view changes only once the launch animation is
    // over.
    pInit->AddExitMessage(kWhirletMsg_PushCamera);
    pInit->AddTransition("flying", kSMCond_AnimDone);
    pFlying->AddEnterMessage(kWhirletMsg_PlayIdle);
    pFlying->AddUpdateMessage(kWhirletMsg_UpdateHUD);
    pFlying->AddTransition("waitForDeath", kWhirletCond_Destroyed);
    // Staying out of range too long and pressing the button share one state, so both end in an
    // explosion; only a recall takes the disengage path.
    pFlying->AddTransition("detonate", kWhirletCond_OutOfRange);
    pFlying->AddTransition("detonate", kWhirletCond_Detonate);
    pFlying->AddTransition("disengage", kWhirletCond_Recall);
    pDetonate->AddEnterMessage(kWhirletMsg_Detonate);
    // After an explosion the machine lingers until the handle is empty, which keeps the gadget
    // camera and the cleared permissions in place until then. A recall goes straight to done
    // without that wait.
    pDetonate->AddTransition("waitForDeath", kSMCond_Always);
    pDisengage->AddEnterMessage(kWhirletMsg_Disengage);
    pDisengage->AddTransition("done", kSMCond_Always);
    pWait->AddTransition("done", kWhirletCond_Gone);
    pDone->AddTransition("exit", kSMCond_Always);
    // Removal leads to the destructor, which pops the camera and reopens the permissions, so the
    // table needs no exit messages for them.
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
