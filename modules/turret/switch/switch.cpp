// The switch: attributes, the four kinds of use, messages in and out, the
// auto-off tick, shots and the usable and shootable registrations.
#include "modules/turret/switch/switch.h"

#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/sentient.h"

// Holds an on/off state that uses, shots, messages and a timer can change, and reports changes
// through the on and off messages. Attributes set it up, and the post-spawn message then registers
// it as a target, so it cannot be used before that. A use runs through OnUseEnter, OnUse and
// OnUseExit, which count it, change the state and stamp its end; OnDamage makes the same calls for
// a shot. State changes after setup go through SetState, which ignores a request for the state
// already held. CanBeUsedBy is the common gate for users and shots.
const ClassID Switch::s_classId = "Switch";

Switch::Switch(const AttributePacket* pPacket) : Animated(pPacket) {
    SetUpUsableTarget(m_usableInfo, this);
    // Only fills in the target; the registration waits for the post-spawn message and needs
    // FLAG_SHOOTABLE.
    m_shootableInfo.pTarget = this;
    // The animated entity links iMsgPostSpawnInitialize and, from then on,
    // the running tick.
}

Switch::~Switch() {
    if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr()) {
        if (m_usableRegistered) pTargets->RemoveTarget(this, kUsableTargetType);
        if (m_shootableRegistered) pTargets->RemoveTarget(this, kShootableTargetType);
    }
    // Both links are conditional, so each is tested before it is undone.
    for (CEventId* id : {&iMsgDoRender, &iMsgDamage})
        if (IsLinkedToMsg(*id)) UnLinkMsg(*id);
    for (CEventId* id : {&m_enableMsg, &m_disableMsg, &m_resetMsg, &m_toggleMsg}) ReleaseBasePtrActivation(*this, *id);
    ReleaseBasePtrOutput(m_onMsg);
    ReleaseBasePtrOutput(m_offMsg);
}

void Switch::HandleAttributes(const AttributePacket* pPacket) {
    Animated::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case CMD_Kind: m_kind = it->GetAs_QvUInt32(); break;
            case CMD_Flags: m_flags = it->GetAs_QvUInt32(); break;
            case CMD_UseCooldown: m_useCooldown = WholeSecondsToMs(it->GetAs_QvFloat()); break;
            case CMD_Uses: {
                const int32_t uses = it->GetAs_QvInt32();
                // A count of 0 in the data means no limit and is stored as -1, because 0 in
                // m_usesLeft means that the uses have run out.
                m_usesLeft = uses == 0 ? -1 : uses;
                break;
            }
            case CMD_Health: m_health = it->GetAs_QvFloat(); break;
            case CMD_EnableMsg: RegisterBasePtrActivation(*this, m_enableMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_DisableMsg: RegisterBasePtrActivation(*this, m_disableMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_OnMsg: RegisterBasePtrOutput(m_onMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_OffMsg: RegisterBasePtrOutput(m_offMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_ResetMsg: RegisterBasePtrActivation(*this, m_resetMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_ToggleMsg: RegisterBasePtrActivation(*this, m_toggleMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_UseLocator: m_useLocator = ReadFrameCommand(*this, *it); break;
            case CMD_UsePosition: m_usePosition = ReadFrameCommand(*this, *it); break;
            case CMD_OnAnim:
            case CMD_OffAnim: {
                const char* name = it->GetAs_QvChar_ptr();
                int32_t index = -1;
                // An unknown name leaves the earlier index in place, and -1 means that no
                // animation plays for that state.
                if (name != nullptr && GetAnimIndex(name, index)) (id == CMD_OnAnim ? m_onAnim : m_offAnim) = index;
                break;
            }
            case CMD_UserAnim0:
            case CMD_UserAnim1: {
                const uint32_t slot = id - CMD_UserAnim0;
                m_userAnim[slot] =
                    CopyUserAnimName(m_userAnimText[slot], kMaxUserAnimName, it->GetAs_QvChar_ptr(), m_userAnim[slot]);
                break;
            }
            case CMD_AutoOffTime: m_autoOffTime = WholeSecondsToMs(it->GetAs_QvFloat()); break;
            default: break;
        }
    }
    // The initial state, without a message.
    const bool on = m_kind != KIND_TIMED && (m_flags & FLAG_START_ON) != 0;
    // Written directly because SetState would also do nothing for an unchanged state. A timed
    // switch ignores FLAG_START_ON here and begins off.
    m_on = on ? 1 : 0;
    if (on) PlayStateAnim(true);
#if !defined(HALDEN_FINAL)
    if ((GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_CONFIGURED) != 0 && !IsLinkedToMsg(iMsgDoRender))
        LinkMsg(iMsgDoRender, nullptr, kMsgPriority);
#endif
}

bool Switch::QueryInterface(ClassID classId, void** ppInterface) {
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

// m_enabled is recorded even without a targeting manager. The registered flag keeps repeated
// enable or disable messages from adding or removing the target twice.
void Switch::SetEnabled(bool enabled) {
    m_enabled = enabled ? 1 : 0;
    TargetingManager* pTargets = TargetingManager::GetSingletonPtr();
    if (pTargets == nullptr) return;
    if (enabled && !m_usableRegistered) {
        m_usableRegistered = pTargets->AddTarget(m_usableInfo, kUsableTargetType) ? 1 : 0;
    } else if (!enabled && m_usableRegistered) {
        pTargets->RemoveTarget(this, kUsableTargetType);
        m_usableRegistered = 0;
    }
}

void Switch::HandleEvents(const CMsg& msg) {
    Animated::HandleEvents(msg);
    if (msg.Id == nullptr) return;
    auto is = [&msg](const CEventId& id) { return id.IsRegistered() && msg.Id == GetMsgId(id); };
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        if ((m_flags & FLAG_SHOOTABLE) != 0) {
            if (!IsLinkedToMsg(iMsgDamage)) LinkMsg(iMsgDamage, kDamageMsgFormat, kMsgPriority);
            if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr(); pTargets && !m_shootableRegistered)
                m_shootableRegistered = pTargets->AddTarget(m_shootableInfo, kShootableTargetType) ? 1 : 0;
        }
        SetEnabled((m_flags & FLAG_START_DISABLED) == 0);
    } else if (is(m_enableMsg)) {
        SetEnabled(true);
    } else if (is(m_disableMsg)) {
        SetEnabled(false);
    } else if (is(m_resetMsg)) {
        // Reset restores only the on/off state; the remaining uses, health and cooldown stay as
        // they are. The separate PlayStateAnim call replays the animation even when the state was
        // already right and SetState returned early.
        const bool on = (m_flags & FLAG_START_ON) != 0;
        SetState(on, true, true);
        PlayStateAnim(on);
    } else if (is(m_toggleMsg)) {
        SetState(!m_on, true, true);
    } else if (msg.Id == GetMsgId(iMsgRunningTick)) {
        // The time counts from the end of the last use and waits while a user still holds the
        // switch. With m_autoOffTime 5000 and a use that ended at 2000, it goes off on the first
        // tick after 7000.
        if (m_kind == KIND_TIMED && m_user.Get() == nullptr && m_on &&
            GetGameTimeMs() - m_lastUseEnd > m_autoOffTime) {
            SetState(false, true, true);
            PlayStateAnim(false);
        }
    } else if (msg.Id == GetMsgId(iMsgDamage)) {
        if (const DamageData* pDamage = DamageData::FromMsg(msg)) OnDamage(*pDamage);
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
#if !defined(HALDEN_FINAL)
        for (FrameQuery frame : {m_useLocator, m_usePosition}) {
            QvMatrix m;
            FrameWorldMatrix(*this, frame, m);
            DebugDrawMatrixAxes(&m, 1.0f);
        }
#endif
    }
}

// The use comes before the damage, so even the shot that destroys the switch can still operate it.
// OnUse must precede PlayUseAnim, which plays the animation of the state it finds. OnUseExit
// stamps the time, so further shots within the cooldown do damage but do not operate the switch.
void Switch::OnDamage(const DamageData& damage) {
    const uint32_t now = GetGameTimeMs();
    if ((m_flags & FLAG_SHOOTABLE) != 0 && CanBeUsedBy(nullptr)) {
        // The shot uses the switch as its own user.
        m_shotUse = true;
        OnUseEnter(now);
        OnUse(now);
        PlayUseAnim();
        OnUseExit(now);
        m_shotUse = false;
    }
    m_health -= damage.m_fDamage;
    // Clamping makes the test for exactly 0 reliable: 20 health minus 30 damage gives -10, then 0,
    // and the switch goes off and is disabled.
    if (m_health < 0.0f) m_health = 0.0f;
    if (m_health == 0.0f) {
        SetState(false, true, true);
        SetEnabled(false);
    }
}

// --- State -------------------------------------------------------------------------

Base* Switch::MessageSubject() { return m_shotUse ? static_cast<Base*>(this) : m_user.Get(); }

void Switch::PlayStateAnim(bool on) {
    const int32_t anim = on ? m_onAnim : m_offAnim;
    if (anim >= 0) PlayAnimByIndex(anim, true, false);
}

void Switch::SetState(bool on, bool sendMessage, bool playAnim) {
    if ((m_on != 0) == on) return;
    // The new state is stored before the message goes out, so a listener that asks the switch sees
    // the state it was told about.
    m_on = on ? 1 : 0;
    if (playAnim) PlayStateAnim(on);
    if (sendMessage) SendAboutObject(on ? m_onMsg : m_offMsg, MessageSubject());
}

// --- Use ---------------------------------------------------------------------------

bool Switch::CanBeUsedBy(Sentient*) {
    // Health is tested apart from m_enabled, so an enable message alone does not make a destroyed
    // switch usable again.
    if (m_user.Get() != nullptr || !m_enabled || m_health <= 0.0f) return false;
    if (m_usesLeft != -1 && m_usesLeft <= 0) return false;
    if (GetGameTimeMs() - m_lastUseEnd <= m_useCooldown) return false;
    // Timed and one-shot switches refuse a use while on; they must first go off by timer or
    // message. Toggle and momentary switches do not have this limit.
    return !((m_kind == KIND_TIMED || m_kind == KIND_ONE_SHOT) && m_on);
}

bool Switch::PlayUseAnim() {
    // Relies on OnUse having set the state already. The result is false whether or not an
    // animation started.
    PlayStateAnim(m_on != 0);
    return false;
}

bool Switch::PlayExitAnim() {
    if (m_kind == KIND_MOMENTARY) PlayStateAnim(false);
    return false;
}

void Switch::OnUseEnter(uint32_t) {
    // Only a positive count goes down, so -1 stays unlimited. With 1 use left the count becomes 0
    // here, yet this use still completes; the next one is refused.
    if (m_usesLeft > 0) --m_usesLeft;
}

void Switch::OnUse(uint32_t) {
    // No animation is asked for here, because PlayUseAnim starts it; asking in both places would
    // start it twice.
    if (m_kind == KIND_TOGGLE)
        SetState(!m_on, true, false);
    else
        SetState(true, true, false);
}

void Switch::OnUseExit(uint32_t gameTimeMs) {
    m_lastUseEnd = gameTimeMs;
    // Ends the on state of a momentary switch; its off animation comes from PlayExitAnim.
    if (m_kind == KIND_MOMENTARY) SetState(false, true, false);
}

// Taking the switch leaves its target registered; CanBeUsedBy turns others away while m_user is
// set.
bool Switch::SetUser(Sentient* pUser) {
    if (pUser != nullptr && m_user.Get() != nullptr) return false;
    m_user = pUser;
    return true;
}

bool Switch::GetApproachPoint(QvV3d& position, QvV3d& facing) {
    // Without a valid locator the outputs stay unwritten and the result is false.
    if (!IsFrameQueryValid(m_useLocator)) return false;
    QvMatrix m;
    FrameWorldMatrix(*this, m_useLocator, m);
    position = m.pos;
    facing = m.at;
    return true;
}

void Switch::GetUsePoint(QvV3d& position) {
    QvMatrix m;
    FrameWorldMatrix(*this, m_usePosition, m);
    position = m.pos;
}
