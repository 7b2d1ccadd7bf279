// The mounted turret: attributes, the use interface, steering by its
// user's stick with limit reactions, sounds, the user's camera and its
// registration as a usable target.
#include "modules/turret/mounted/turret.h"

#include <cmath>
#include <cstring>

#include "audio/game/sys/audiosys.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/player/playermanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/controllermanager/controllerclient.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/camera/cameramaths.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/guidcommand.h"
#include "modules/turret/turretutil.h"
#include "physics/physicsbinding.h"

// Keeps one mounted gun in the hands of at most one Sentient and turns its bones from that user's
// stick. HandleAttributes fills the settings, builds the bone rotators and offers the turret as a
// target; HandleEvents then routes the running tick into Update and the wired messages into
// SetEnabled. SetUser takes or frees the turret and withdraws or restores the target, while
// OnUseExit stamps the time from which CanBeUsedBy measures its cooldown. Update reads the stick,
// chooses the turning sound, steps the rotators and passes their results to ReactToLimit. All
// sounds share one slot, so a newly started one replaces the last.
const ClassID Turret::s_classId = "Turret";

Turret::Turret(const AttributePacket* pPacket) : Animated(pPacket) {
    SetUpUsableTarget(m_targetInfo, this);
    // The running tick arrives through the animated entity's link.
}

// Gives back what the members would not release by themselves: the targeting entry, a playing
// sound, the render link and the message registrations. The targeting entry points at this turret,
// so it must not outlive it.
Turret::~Turret() {
    Unregister();
    StopTurretSound();
    m_pYaw.reset();
    m_pPitch.reset();
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
    ReleaseBasePtrActivation(*this, m_enableMsg);
    ReleaseBasePtrActivation(*this, m_disableMsg);
    for (CEventId* id : {&m_startMsg, &m_useMsg, &m_endMsg, &m_yawMinMsg, &m_yawMaxMsg, &m_pitchMinMsg, &m_pitchMaxMsg})
        ReleaseBasePtrOutput(*id);
}

// The lookup writes to a local first, so a missing or unknown name leaves the index from an
// earlier command in place.
void Turret::ReadAnim(const AttributeCommand& command, int32_t& index) {
    const char* name = command.GetAs_QvChar_ptr();
    int32_t found = -1;
    if (name != nullptr && GetAnimIndex(name, found)) index = found;
}

void Turret::HandleAttributes(const AttributePacket* pPacket) {
    Animated::HandleAttributes(pPacket);
    // An entity that is already physical keeps its binding; a further packet does not create a
    // second one.
    if (!IsPhysical()) {
        if (PhysicsBinding* pBinding = PhysicsBinding::Create(this, GetAnimViewInfo(), pPacket, 0, 0))
            SetPhysicsBinding(pBinding);
    }
    // The bone names are only collected during the loop and used after it, so a packet may give
    // rate and limits before or after the bone.
    const char* yawBone = nullptr;
    const char* pitchBone = nullptr;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case CMD_EnableMsg: RegisterBasePtrActivation(*this, m_enableMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_DisableMsg: RegisterBasePtrActivation(*this, m_disableMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_Flags:
                m_flags = it->GetAs_QvUInt32();
                // The flag can only switch the turret off here. A later packet without it does not
                // enable the turret again; that takes the enable message.
                if ((m_flags & FLAG_DISABLED) != 0) m_enabled = 0;
                // The link is made once and stays until destruction. HandleEvents tests the flag
                // again, so clearing it stops the drawing even though the message still arrives.
                if ((m_flags & FLAG_DEBUG_DRAW) != 0 && !IsLinkedToMsg(iMsgDoRender))
                    LinkMsg(iMsgDoRender, nullptr, kMsgPriority);
                break;
            case CMD_UseLocator: m_useLocator = ReadFrameCommand(*this, *it); break;
            case CMD_UsePosition: m_usePosition = ReadFrameCommand(*this, *it); break;
            case CMD_UseRadius: m_useRadius = it->GetAs_QvFloat(); break;
            case CMD_IdleAnim:
                ReadAnim(*it, m_anims[ANIM_IDLE]);
                if (m_anims[ANIM_IDLE] >= 0) PlayAnimByIndex(m_anims[ANIM_IDLE], true, false);
                break;
            case CMD_UseStartAnim: ReadAnim(*it, m_anims[ANIM_USE_START]); break;
            case CMD_UseAnim: ReadAnim(*it, m_anims[ANIM_USE]); break;
            case CMD_UseEndAnim: ReadAnim(*it, m_anims[ANIM_USE_END]); break;
            case CMD_StartMsg: RegisterBasePtrOutput(m_startMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_UseMsg: RegisterBasePtrOutput(m_useMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_EndMsg: RegisterBasePtrOutput(m_endMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_YawBone: yawBone = it->GetAs_QvChar_ptr(); break;
            case CMD_YawMin: m_yawMin = it->GetAs_QvFloat(); break;
            case CMD_YawMinMsg: RegisterBasePtrOutput(m_yawMinMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_YawMinAnim: ReadAnim(*it, m_anims[ANIM_YAW_MIN]); break;
            case CMD_YawMax: m_yawMax = it->GetAs_QvFloat(); break;
            case CMD_YawMaxMsg: RegisterBasePtrOutput(m_yawMaxMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_YawMaxAnim: ReadAnim(*it, m_anims[ANIM_YAW_MAX]); break;
            case CMD_YawRate: m_yawRate = it->GetAs_QvFloat(); break;
            case CMD_PitchBone: pitchBone = it->GetAs_QvChar_ptr(); break;
            case CMD_PitchMin: m_pitchMin = it->GetAs_QvFloat(); break;
            case CMD_PitchMinMsg: RegisterBasePtrOutput(m_pitchMinMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_PitchMinAnim: ReadAnim(*it, m_anims[ANIM_PITCH_MIN]); break;
            case CMD_PitchMax: m_pitchMax = it->GetAs_QvFloat(); break;
            case CMD_PitchMaxMsg: RegisterBasePtrOutput(m_pitchMaxMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_PitchMaxAnim: ReadAnim(*it, m_anims[ANIM_PITCH_MAX]); break;
            case CMD_PitchRate: m_pitchRate = it->GetAs_QvFloat(); break;
            case CMD_CameraFrame: m_cameraFrame = ReadFrameCommand(*this, *it); break;
            case CMD_CameraTarget: m_cameraTarget = ReadFrameCommand(*this, *it); break;
            default:
                // Consecutive command numbers map onto array slots: command 11 gives slot 1, the
                // user's use animation, and command 36 gives sound 2, SOUND_TURN_NEGATIVE.
                // Renumbering the commands must keep both runs in the order of their arrays.
                if (id >= CMD_UserAnim0 && id <= CMD_UserAnim2) {
                    const uint32_t slot = id - CMD_UserAnim0;
                    m_userAnim[slot] = CopyUserAnimName(m_userAnimText[slot], kMaxUserAnimName,
                                                        it->GetAs_QvChar_ptr(), m_userAnim[slot]);
                } else if (id >= CMD_SoundFirst && id <= CMD_SoundLast) {
                    ReadGuidCommand(*it, m_sounds[id - CMD_SoundFirst], "pGuid");
                }
                break;
        }
    }
    const struct {
        const char* bone;
        // A reference to the member, so creating or resetting the rotator in the loop below
        // changes the turret itself.
        std::unique_ptr<BoneRotator>& rotator;
        float rate, min, max;
    } rotators[] = {{yawBone, m_pYaw, m_yawRate, m_yawMin, m_yawMax},
                    {pitchBone, m_pPitch, m_pitchRate, m_pitchMin, m_pitchMax}};
    // Rate and limits reach a rotator only through Init, so a packet that changes them without
    // naming the bone leaves the existing rotator as it was. A rotator whose Init fails is
    // dropped, and Update then treats that axis as one that does not turn.
    for (const auto& r : rotators) {
        if (r.bone == nullptr) continue;
        if (!r.rotator) r.rotator = std::make_unique<BoneRotator>();
        if (!r.rotator->Init(this, r.bone, r.rate, r.min, r.max)) r.rotator.reset();
    }
    if (m_enabled) Register();
}

bool Turret::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    if (IsSameClass(classId, IUsable::s_classId)) {
        *ppInterface = static_cast<IUsable*>(this);
        return true;
    }
    return Animated::QueryInterface(classId, ppInterface);
}

void Turret::HandleEvents(const CMsg& msg) {
    Animated::HandleEvents(msg);
    if (msg.Id == nullptr) return;
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        Update(GetGameDeltaSeconds());
    } else if (m_enableMsg.IsRegistered() && msg.Id == GetMsgId(m_enableMsg)) {
        SetEnabled(true);
    } else if (m_disableMsg.IsRegistered() && msg.Id == GetMsgId(m_disableMsg)) {
        SetEnabled(false);
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
        if ((m_flags & FLAG_DEBUG_DRAW) != 0) DrawDebug();
    }
}

// Disabling does not remove a current user: m_user stays set, but Update stops reading the stick.
// Enabling while somebody holds the turret does not register it either; SetUser does that once the
// user lets go.
void Turret::SetEnabled(bool enabled) {
    m_enabled = enabled ? 1 : 0;
    if (enabled && m_user.Get() == nullptr)
        Register();
    else
        Unregister();
}

// Can be called repeatedly, since m_registered guards against a second entry. The flag takes
// AddTarget's result, so after a failed add, or without a targeting manager, the next call tries
// again.
void Turret::Register() {
    if (m_registered) return;
    m_targetInfo.pTarget = this;
    if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr())
        m_registered = pTargets->AddTarget(m_targetInfo, kTargetType);
}

void Turret::Unregister() {
    if (!m_registered) return;
    if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr()) pTargets->RemoveTarget(this, kTargetType);
    m_registered = false;
}

// --- Use -------------------------------------------------------------------------

bool Turret::CanBeUsedBy(Sentient*) {
    // The comparison is strict: with the cooldown of 200 and a use that ended at 1000, a use at
    // 1200 is still refused and one at 1201 is accepted.
    return m_user.Get() == nullptr && m_enabled && GetGameTimeMs() - m_lastUseEnd > m_useCooldown;
}

bool Turret::PlayAnim(uint32_t anim) { return m_anims[anim] >= 0 && PlayAnimByIndex(m_anims[anim], true, false); }

bool Turret::PlayEnterAnim() {
    const bool played = PlayAnim(ANIM_USE_START);
    // The index is cleared after the first attempt whether or not the animation played, so later
    // uses find -1 and PlayAnim returns false.
    if ((m_flags & FLAG_START_ANIM_ONCE) != 0) m_anims[ANIM_USE_START] = -1;
    return played;
}

bool Turret::PlayUseAnim() { return PlayAnim(ANIM_USE); }

bool Turret::PlayExitAnim() {
    const bool played = PlayAnim(ANIM_USE_END);
    if ((m_flags & FLAG_END_ANIM_ONCE) != 0) m_anims[ANIM_USE_END] = -1;
    return played;
}

void Turret::OnUseEnter(uint32_t) {
    SendWithUser(m_startMsg);
    PlayTurretSound(SOUND_USE_START);
}

void Turret::OnUse(uint32_t) { SendWithUser(m_useMsg); }

void Turret::OnUseExit(uint32_t gameTimeMs) {
    SendWithUser(m_endMsg);
    m_lastUseEnd = gameTimeMs;
    PlayTurretSound(SOUND_USE_END);
}

// A second user is refused until the first is cleared with null, which is accepted at any time.
// The turret leaves the target list while it is held and returns on release only if it is still
// enabled.
bool Turret::SetUser(Sentient* pUser) {
    if (pUser != nullptr && m_user.Get() != nullptr) return false;
    m_user = pUser;
    if (pUser != nullptr)
        Unregister();
    else if (m_enabled)
        Register();
    return true;
}

bool Turret::GetApproachPoint(QvV3d& position, QvV3d& facing) {
    // Without a valid locator both outputs are left untouched, so the caller must check the
    // result.
    if (!IsValidFrame(m_useLocator)) return false;
    QvMatrix m;
    FrameWorldMatrix(*this, m_useLocator, m);
    position = m.pos;
    facing = m.at;
    return true;
}

// The result tells only whether the camera frame gave an eye position. With lookAt 0 the target
// holds Euler angles, with lookAt 1 it holds a world position, so a caller must read lookAt before
// using target. The field of view is written even when the result is false.
bool Turret::GetUseCamera(QvV3d& eye, QvV3d& target, uint8_t& lookAt, float& fov) {
    fov = kCameraFieldOfView;
    bool result = false;
    if (IsValidFrame(m_cameraFrame)) {
        QvMatrix m;
        FrameWorldMatrix(*this, m_cameraFrame, m);
        eye = m.pos;
        // Frame 0, or one marked invalid: the camera frame's own angles.
        if ((m_cameraTarget >> FRAMEQUERY_INDEX_SHIFT) == 0) {
            MatrixToEulerAngles(&target, &m);
            lookAt = 0;
        }
        result = true;
    }
    if (IsValidFrame(m_cameraTarget)) {
        QvMatrix m;
        FrameWorldMatrix(*this, m_cameraTarget, m);
        target = m.pos;
        lookAt = 1;
    }
    return result;
}

void Turret::GetUsePoint(QvV3d& position) {
    QvMatrix m;
    FrameWorldMatrix(*this, m_usePosition, m);
    position = m.pos;
}

// --- Steering ------------------------------------------------------------------------

float Turret::StickInput(float value, float deadZone) {
    // The sign is flipped here, so a positive stick value gives a negative input. With a dead zone
    // of 0.2, a value of 0.1 becomes 0 and 0.6 becomes -0.6.
    float u = std::fabs(value) <= deadZone ? 0.0f : -value;
    // No travel beyond a dead zone of 1 or more: nothing to rescale by.
    if (!(deadZone < 1.0f)) return 0.0f;
    // Subtracting the dead zone avoids a jump at its edge: -0.6 with a dead zone of 0.2 becomes
    // -0.4 / 0.8 = -0.5, and a full -1 stays -1.
    if (std::fabs(u) > deadZone) u = (u - (u > 0.0f ? deadZone : -deadZone)) / (1.0f - deadZone);
    return u;
}

bool Turret::ReadUserStick(float& x, float& y) {
    PlayerManager* pPlayers = PlayerManager::GetSingletonPtr();
    InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    Sentient* pUser = m_user.Get();
    if (pPlayers == nullptr || pInput == nullptr || pUser == nullptr) return false;
    // The user is matched to a player slot by entity, but the pad is fetched by the client's id,
    // not by the slot number. A user who belongs to no player, or has no pad, leaves x and y
    // unwritten.
    for (uint32_t i = 0; i < pPlayers->GetMaxPlayers(); ++i) {
        ControllerClient* pClient = pPlayers->GetPlayer(i);
        if (pClient == nullptr || pClient->GetEntity() != pUser) continue;
        const JoypadRecord* pPad = pInput->GetJoypad(uint8_t(pClient->GetClientId()));
        if (pPad == nullptr) return false;
        x = pPad->leftX;
        y = pPad->leftY;
        return true;
    }
    return false;
}

void Turret::Update(float dt) {
    const uint32_t now = GetGameTimeMs();
    // Cleared every tick, so losing the user, the pad or the enabled state stops the steering at
    // once instead of keeping the last input.
    m_yawInput = m_pitchInput = 0.0f;
    float x = 0.0f, y = 0.0f;
    if (m_user.Get() != nullptr && m_enabled && ReadUserStick(x, y)) {
        ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
        const float deadZone = pControllers != nullptr ? pControllers->GetStickDeadZone() : 0.0f;
        m_yawInput = StickInput(x, deadZone);
        m_pitchInput = StickInput(y, deadZone);
    }
    // Starting a turning sound would cut off the limit sound, because both use the same slot. The
    // limit cooldown therefore also holds back the turning sound. When the stick is released, only
    // a turning sound is stopped; a use or limit sound plays on.
    const bool cooled = now - m_lastLimitEvent > m_limitCooldown;
    const bool turning = m_playingIndex == SOUND_TURN_NEGATIVE || m_playingIndex == SOUND_TURN_POSITIVE;
    if (m_yawInput != 0.0f && !turning && cooled)
        PlayTurretSound(m_yawInput >= 0.0f ? SOUND_TURN_POSITIVE : SOUND_TURN_NEGATIVE);
    else if (m_yawInput == 0.0f && turning)
        StopTurretSound();
    // A missing rotator counts as 0, which ReactToLimit takes as no limit reached.
    const int32_t yaw = m_pYaw ? m_pYaw->Rotate(BoneRotator::AXIS_Y, m_yawInput, dt) : 0;
    const int32_t pitch = m_pPitch ? m_pPitch->Rotate(BoneRotator::AXIS_X, m_pitchInput, dt) : 0;
    // Both axes share m_lastLimitEvent and yaw goes first, so when both reach a limit in the same
    // tick only yaw reacts.
    ReactToLimit(yaw, ANIM_YAW_MIN, m_yawMinMsg, m_yawMaxMsg, now);
    ReactToLimit(pitch, ANIM_PITCH_MIN, m_pitchMinMsg, m_pitchMaxMsg, now);
}

// The sign of the result picks the side, and minAnim + 1 relies on each max animation following
// its min in the enum: a positive yaw result plays 4 + 1 = 5, ANIM_YAW_MAX. With the cooldown of
// 2000 and a reaction at 5000, the next one can come at 7001.
void Turret::ReactToLimit(int32_t result, uint32_t minAnim, CEventId& minMsg, CEventId& maxMsg, uint32_t timeMs) {
    if (result == 0 || timeMs - m_lastLimitEvent <= m_limitCooldown) return;
    const bool atMax = result > 0;
    PlayAnim(atMax ? minAnim + 1 : minAnim);
    PlayTurretSound(SOUND_LIMIT);
    SendWithUser(atMax ? maxMsg : minMsg);
    m_lastLimitEvent = timeMs;
}

// --- Sounds and messages ----------------------------------------------------------------

void Turret::SendWithUser(CEventId& id) { SendAboutObject(id, m_user.Get()); }

// A sound without a GUID returns before the stop, so the current sound goes on. Once past that
// test the old sound is stopped first, and a failed start leaves the slot empty.
void Turret::PlayTurretSound(uint32_t index) {
    if (m_sounds[index].IsNull()) return;
    StopTurretSound();
    const uint32_t handle = PlayGuidSound(*this, m_sounds[index]);
    if (handle == 0) return;
    m_playingSound = handle;
    m_playingIndex = int32_t(index);
}

// The index must be reset along with the handle, because Update reads it to decide whether a
// turning sound is active.
void Turret::StopTurretSound() {
    if (m_playingSound != 0) Audio_StopSound(m_playingSound);
    m_playingSound = 0;
    m_playingIndex = -1;
}

void Turret::DrawDebug() {
#if !defined(HALDEN_FINAL)
    // Draws the axes of the four configured frames without testing whether each one was set.
    for (FrameQuery frame : {m_useLocator, m_cameraFrame, m_cameraTarget, m_usePosition}) {
        QvMatrix m;
        FrameWorldMatrix(*this, frame, m);
        DebugDrawMatrixAxes(&m, 1.0f);
    }
    if (m_pYaw) m_pYaw->DebugDraw();
    if (m_pPitch) m_pPitch->DebugDraw();
#endif
}
