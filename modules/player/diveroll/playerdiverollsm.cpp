// The player's dive roll: its start test, direction, animations and table.
#include "modules/player/diveroll/playerdiverollsm.h"

#include <cmath>

#include "common/assert.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/player/player.h"
#include "modules/player/utils/playercamera.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {
// Runs a dive from the button press to the end of its animation. CanDiveRoll decides whether a
// dive starts and of which kind, and its flags must reach the machine through SetDiveRollFlags
// before the init state chooses a branch. A normal dive plays and steers at once; a corner dive
// first lets a tracking child turn the player and steers only when that child is gone. Both
// branches share PlayDive, which picks the animation from direction, weapon class and stance, and
// both end when the animation is done.
enum : uint32_t { ANIM_UNARMED = 0, ANIM_PISTOL = 1, ANIM_GRENADE = 4 };
constexpr float kSteerRate = 0.1f;
}  // namespace

// The flags are still 0 here. If init were evaluated before they are set, the dive would take the
// corner branch with no side, and the assert in Direction would fire. UPPER_BODY_FLAGS is used as
// a mask, so 15 clears the lowest four bits and leaves the others alone.
PlayerDiveRollSM::PlayerDiveRollSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() &= ~uint32_t{UPPER_BODY_FLAGS};
    StopSecondaryAnim(0);
    m_player->SetStateFlag(STATE_FLAG_DIVING);
}

PlayerDiveRollSM::~PlayerDiveRollSM() {
    PlayerCamera::ReleaseTargetingCamera(m_player, &m_pTargetingCamera);
    if (m_player == nullptr) return;
    // Sets all four bits together; their values from before the dive are not kept anywhere.
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() |= UPPER_BODY_FLAGS;
    m_player->ResetStateFlag(STATE_FLAG_DIVING);
}

// Expects a signed angle with 0 straight ahead and positive to the left. The edges go to the
// sides: 45 is left and -45 is right, while 135 and -135 already give none. An angle of 315 would
// also give none, not forward, so it must not be passed in a 0 to 360 range.
uint32_t PlayerDiveRollSM::DirectionForAngle(float degrees) {
    if (std::fabs(degrees) < 45.0f) return DIR_FORWARD;
    if (degrees >= 45.0f && degrees < 135.0f) return DIR_LEFT;
    if (degrees > -135.0f && degrees <= -45.0f) return DIR_RIGHT;
    return DIR_NONE;
}

uint32_t PlayerDiveRollSM::NormalDiveDirection(Player* pPlayer) {
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    if (pPlayer == nullptr || !pPlayer->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING) || pControllers == nullptr)
        return DIR_FORWARD;
    const uint8_t port = static_cast<uint8_t>(pPlayer->GetControllerPort());
    // The controller reads 0 within the stick's dead zone.
    if (!(pControllers->GetStickMagnitude(port, 0) > 0.0f)) return DIR_FORWARD;
    // The stick angle arrives in radians: 1.0 becomes about 57.3 degrees, a dive to the left.
    return DirectionForAngle(pControllers->GetStickAngle(port, 0) * kRadiansToDegrees);
}

// More than a query: when it answers true it has already cleared the other player's target, so
// call it only where a dive will really follow. The player must not be null.
bool PlayerDiveRollSM::CanDiveRoll(Player* pPlayer, uint32_t* pFlags) {
    uint32_t flags = 0;
    if (IsButtonJustPressed(pPlayer, kDiveButton)) {
        if (!pPlayer->IsStateFlagSet(STATE_FLAG_AT_COVER_CORNER)) {
            // A locked-on player whose stick points back gets no dive. Only the kind of dive is
            // stored, not the direction; Direction reads the stick again when the animation is
            // chosen.
            if (NormalDiveDirection(pPlayer) != DIR_NONE) flags = FLAG_NORMAL;
        } else {
            flags = pPlayer->IsStateFlagSet(STATE_FLAG_COVER_LEFT) ? FLAG_CORNER_LEFT : FLAG_CORNER_RIGHT;
        }
    }
    // Written before the early return, so a refused dive leaves 0 in the caller's variable and not
    // an old value.
    if (pFlags != nullptr) *pFlags = flags;
    if (flags == 0) return false;
    if (Player* pLocker = pPlayer->GetTargetedBy()) pLocker->SetTarget(nullptr);
    return true;
}

const char* PlayerDiveRollSM::DiveAnimFor(uint32_t direction, uint32_t animClass, bool crouched) {
    // Rows forward, left, right; columns unarmed, pistol, rifle.
    static constexpr const char* kForward[3] = {"unarmed_s_dive_forward", "pistol_s_aim_dive_forward",
                                                "rifle_s_aim_dive_forward"};
    // Indexed by side, then standing or crouched, then weapon column. Forward dives have no
    // crouched set, so the stance is ignored for them.
    static constexpr const char* kSide[2][2][3] = {
        {{"unarmed_s_dive_forward_left", "pistol_s_aim_dive_forward_left", "rifle_s_aim_dive_forward_left"},
         {"unarmed_c_dive_forward_left", "pistol_c_aim_dive_forward_left", "rifle_c_aim_dive_forward_left"}},
        {{"unarmed_s_dive_forward_right", "pistol_s_aim_dive_forward_right", "rifle_s_aim_dive_forward_right"},
         {"unarmed_c_dive_forward_right", "pistol_c_aim_dive_forward_right", "rifle_c_aim_dive_forward_right"}},
    };
    // Grenades share the unarmed column, and every class other than 0, 1 and 4 takes the rifle
    // one. A crouched left dive with class 3 reads kSide[0][1][2],
    // "rifle_c_aim_dive_forward_left".
    const uint32_t held = (animClass == ANIM_UNARMED || animClass == ANIM_GRENADE) ? 0 : animClass == ANIM_PISTOL ? 1 : 2;
    switch (direction) {
        case DIR_FORWARD: return kForward[held];
        case DIR_LEFT: return kSide[0][crouched ? 1 : 0][held];
        case DIR_RIGHT: return kSide[1][crouched ? 1 : 0][held];
        default: return nullptr;
    }
}

// The normal flag wins over the corner flags, and left over right if both were set; CanDiveRoll
// sets just one of the three.
uint32_t PlayerDiveRollSM::Direction() const {
    if (IsNormalDiveRoll()) return NormalDiveDirection(m_player);
    const uint32_t dir = (m_diveRollFlags & FLAG_CORNER_LEFT) != 0    ? DIR_LEFT
                         : (m_diveRollFlags & FLAG_CORNER_RIGHT) != 0 ? DIR_RIGHT
                                                                      : DIR_NONE;
    ZU_ASSERT_MSG(dir != DIR_NONE, "dir != DIR_NONE");
    return dir;
}

void PlayerDiveRollSM::PlayDive() {
    const char* pAnimName = DiveAnimFor(Direction(), GetHeldAnimClass(), IsCrouched());
    ZU_CHECK_MSG(pAnimName != nullptr, , "pAnimName");
    PlayNamedAnim(pAnimName, true, true);
}

void PlayerDiveRollSM::Steer() {
    if (m_player == nullptr) return;
    Entity* pTarget = m_player->GetTarget();
    // The targeting flag and the target are tested separately, so a lock whose target is gone
    // still moves the player but no longer turns him.
    if (m_player->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING) && pTarget != nullptr)
        m_player->TurnTowardsEntity(pTarget, kSteerRate);
    MoveCharacter();
    ToggleCrouch();
}

bool PlayerDiveRollSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                     const MessageData* pMsgData) {
    switch (messageID) {
        case kDiveRollMsg_PlayDive: PlayDive(); return true;
        case kDiveRollMsg_Steer: Steer(); return true;
        case kDiveRollMsg_Camera:
            PlayerCamera::UpdateTargetingCamera(m_player, m_player != nullptr ? m_player->GetTarget() : nullptr,
                                                &m_pTargetingCamera);
            return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerDiveRollSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                          const TransitionData* pTransData) {
    if (conditionID == kDiveRollCond_Normal) return IsNormalDiveRoll();
    return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

void PlayerDiveRollSM::OnChildCreated(StateMachine* pChild) {
    // The class test is what makes the static_cast below valid; other children are left alone.
    if (pChild == nullptr || m_player == nullptr || pChild->GetClassID() != TrackToPositionAndDirectionSM::kClassID)
        return;
    ZU_ASSERT_MSG(!IsNormalDiveRoll(), "!IsNormalDiveRoll()");
    const QvV3d at = m_player->GetAt();
    QvV3d side = m_player->GetRight();
    if ((m_diveRollFlags & FLAG_CORNER_RIGHT) == 0) side = {-side.x, -side.y, -side.z};
    // Nearly the reverse of his facing, tipped slightly to the dive's side so that the turn is not
    // an exact half circle. With at (0,0,1), right (1,0,0) and the right corner flag this gives
    // (0.05, 0, -1), about 3 degrees off straight back.
    QvV3d direction{-at.x + kCornerSideWeight * side.x, -at.y + kCornerSideWeight * side.y,
                    -at.z + kCornerSideWeight * side.z};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length > 0.0f) direction = {direction.x / length, direction.y / length, direction.z / length};
    // The target position is where he already stands, so the child is asked to change his facing
    // and not his place.
    static_cast<TrackToPositionAndDirectionSM*>(pChild)->TrackToPositionAndDirection(
        m_player->GetPosition(), direction, TrackToPositionAndDirectionSM::MOVE_FLAG_ZERO_VELOCITY,
        kCornerTrackSeconds);
}

bool PlayerDiveRollSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pDive = b.AddState("diveRoll");
    StateBuilder* pCornerStart = b.AddState("diveRollCornerStart");
    StateBuilder* pCorner = b.AddState("diveRollCorner");
    StateBuilder* pExit = b.AddState("exit");
    if (pInit == nullptr || pDive == nullptr || pCornerStart == nullptr || pCorner == nullptr || pExit == nullptr)
        return false;
    pInit->AddTransition("diveRoll", kDiveRollCond_Normal);
    // The unconditional transition is the fallback and has to stay behind the flag test; tried
    // first, it would send normal dives into the corner branch.
    pInit->AddTransition("diveRollCornerStart", kSMCond_Always);
    pDive->AddEnterMessage(kDiveRollMsg_PlayDive);
    pDive->AddUpdateMessage(kDiveRollMsg_Steer);
    pDive->AddUpdateMessage(kDiveRollMsg_Camera);
    pDive->AddTransition("exit", kSMCond_AnimDone);
    pCornerStart->AddEnterMessage(kDiveRollMsg_PlayDive);
    // Creating this child leads to OnChildCreated, which gives it its goal. Steer is not among
    // this state's updates, so MoveCharacter does not run against the child's turn.
    pCornerStart->AddChildStateMachine(TrackToPositionAndDirectionSM::kTableName, true);
    pCornerStart->AddUpdateMessage(kDiveRollMsg_Camera);
    pCornerStart->AddTransition("diveRollCorner", kSMCond_NoChild);
    // No enter message here: the dive begun in diveRollCornerStart plays on, and its end is what
    // the exit transition waits for.
    pCorner->AddUpdateMessage(kDiveRollMsg_Steer);
    pCorner->AddUpdateMessage(kDiveRollMsg_Camera);
    pCorner->AddTransition("exit", kSMCond_AnimDone);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
