// Doors: the state machine, the key-framed motion, the trigger, the named
// messages and the sounds.
#include "modules/doors/door.h"

#include <cmath>
#include <cstring>

#include "audio/game/sys/audiosys.h"
#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/audio/audiodatamanager.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/doors/usableparts.h"
#include "modules/utils/guidcommand.h"
#include "physics/collisionfilter.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"

// Moves a physics body between a closed and an open pose, on request by message, by contact with a
// trigger box or by a timer. Set-up reads the commands, builds the trigger and then derives both
// poses. A granted Open or Close goes through StartMotion, the running tick advances the body, and
// Arrive puts it exactly on the end pose. m_state guards the requests and m_timeLeft measures the
// motion. The sliding and rotating kinds share all of this and differ in which part of the motion
// they set to zero.
const ClassID Door::s_classId = "Door";
const ClassID SlidingDoor::s_classId = "SlidingDoor";
const ClassID RotatingDoor::s_classId = "RotatingDoor";

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

PhysicsKit::Quaternion AxisAngleTimes(const PhysicsKit::Vector4& axis, float angle, const PhysicsKit::Quaternion& q) {
    // Multiplying from the left applies the turn after q, so the axis must be given in world
    // space, as m_hingeAxis is.
    return PhysicsKit::Quaternion::FromAxisAngle(axis, angle) * q;
}

}  // namespace

Door::Door(const AttributePacket* pPacket) : DynamicObjectBehavior(pPacket) {}

Door::~Door() {
    for (CEventId* pId :
         {&m_openMsg, &m_closeMsg, &m_toggleMsg, &m_forceOpenMsg, &m_forceCloseMsg, &m_lockMsg, &m_unlockMsg})
        ReleaseBasePtrActivation(*this, *pId);
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
    // The phantom carries this door as its entity, so it must leave the world before the door is
    // gone. The reference dropped next is the one from its creation, which m_pTrigger has held
    // since.
    if (m_pTrigger != nullptr) {
        RemoveTriggerFromWorld();
        m_pTrigger->RemoveReference();
        m_pTrigger = nullptr;
    }
    // A sound still playing is left to finish.
}

void Door::HandleAttributes(const AttributePacket* pPacket) {
    // Derived doors do not call this method: they call SetUpDoor, read their own commands and then
    // compute the poses, so that the poses are derived from complete values.
    SetUpDoor(pPacket);
    ComputePoses();
}

void Door::SetUpDoor(const AttributePacket* pPacket) {
    DynamicObjectBehavior::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_OpenMsg: RegisterBasePtrActivation(*this, m_openMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_CloseMsg: RegisterBasePtrActivation(*this, m_closeMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_ToggleMsg: RegisterBasePtrActivation(*this, m_toggleMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_TravelTime: ReadFloatCommand(*it, m_travelTime, "m_travelTime"); break;
            case CMD_AutoCloseDelay: ReadFloatCommand(*it, m_autoCloseDelay, "m_autoCloseDelay"); break;
            case CMD_NoProximityOpen: m_noProximityOpen = it->GetAs_bool() ? 1 : 0; break;
            case CMD_TriggerMargin: ReadFloatCommand(*it, m_triggerMargin, "m_triggerMargin"); break;
            case CMD_Locked: m_locked = it->GetAs_bool() ? 1 : 0; break;
            case CMD_LockMsg: RegisterBasePtrActivation(*this, m_lockMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_UnlockMsg: RegisterBasePtrActivation(*this, m_unlockMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_OpenStartSound: ReadGuidCommand(*it, m_openStartSound, "pGuid"); break;
            case CMD_OpenEndSound: ReadGuidCommand(*it, m_openEndSound, "pGuid"); break;
            case CMD_CloseStartSound: ReadGuidCommand(*it, m_closeStartSound, "pGuid"); break;
            case CMD_CloseEndSound: ReadGuidCommand(*it, m_closeEndSound, "pGuid"); break;
            case CMD_ForceOpenMsg: RegisterBasePtrActivation(*this, m_forceOpenMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_ForceCloseMsg: RegisterBasePtrActivation(*this, m_forceCloseMsg, it->GetAs_QvChar_ptr()); break;
            default: break;
        }
    }
    // Negative times and margins fall back to the defaults, but 0 is kept. The auto-close delay is
    // not corrected, because a negative one has a meaning: the door does not close by itself.
    if (m_travelTime < 0.0f) m_travelTime = kDefaultTravelTime;
    if (m_triggerMargin < 0.0f) m_triggerMargin = kDefaultTriggerMargin;
    // The test keeps a second packet from linking the render message twice.
    if (!IsLinkedToMsg(iMsgDoRender)) LinkMsg(iMsgDoRender, nullptr, EVENT_PRIORITY_DEFAULT);
    // Built after the commands, as the box needs the final margin.
    CreateTriggerBox();
}

bool Door::QueryInterface(ClassID classId, void** ppInterface) {
    // A door is not offered as a plain dynamic object.
    return usable::AnswerCast(classId, s_classId, this, ppInterface) || Entity::QueryInterface(classId, ppInterface);
}

// ---- the trigger ----

void Door::CreateTriggerBox() {
    // Without a body or a shape the method leaves before touching m_pTrigger, so an earlier
    // trigger stays in use.
    PhysicsKit::RigidBody* pBody = GetRigidBody();
    if (pBody == nullptr) return;
    const PhysicsKit::Shape* pShape = pBody->GetCollidable()->GetShape();
    if (pShape == nullptr) return;
    PhysicsKit::Vector4 min, max;
    // The identity transform yields the box in the body's own frame, so that it can be turned with
    // the body below and stays tight for a rotated door.
    pShape->GetAabb(PhysicsKit::Transform::Identity(), 0.0f, min, max);
    const PhysicsKit::Vector4 margin(m_triggerMargin, m_triggerMargin, m_triggerMargin, 0.0f);
    // The margin is added on both ends of an axis. A shape from -1 to 1 with a margin of 0.5 spans
    // 3 and gets a half extent of 1.5.
    const PhysicsKit::Vector4 halfExtents = ((max + margin) - (min - margin)) * 0.5f;
    auto* pBox = new PhysicsKit::BoxShape(halfExtents, kTriggerConvexRadius);
    ZU_CHECK_MSG(pBox != nullptr, , "pBox");
    PhysicsKit::Transform transform;
    transform.rotation = PhysicsKit::Rotation::FromQuaternion(pBody->GetRotation());
    // The box is centred on the body's centre of mass in world space. It is placed once and does
    // not travel with the door.
    transform.translation = pBody->GetTransform().TransformPoint(pBody->GetCenterOfMassLocal());
    transform.translation.w = 0.0f;
    // The kit's phantom keeps its shape for life: a new box means a new
    // phantom in place of the old one.
    if (m_pTrigger != nullptr) {
        RemoveTriggerFromWorld();
        m_pTrigger->RemoveReference();
        m_pTrigger = nullptr;
    }
    auto* pTmp = new PhysicsKit::SimpleShapePhantom(
        pBox, transform, CollisionFilter::MakeFilterInfo(TRIGGER_LAYER, TRIGGER_MATERIAL, GetCollisionId()));
    ZU_ASSERT_MSG(pTmp != nullptr, "pTmp");
    if (pTmp != nullptr) {
        PhysicsProperty::SetEntityPtr(*pTmp, this);
        SetTrigger(pTmp);
    }
    // Gives up this method's own reference; the box then lives as long as the phantom that uses
    // it.
    pBox->RemoveReference();
}

void Door::SetTrigger(PhysicsKit::SimpleShapePhantom* pTrigger) {
    if (pTrigger == nullptr) {
        // Null takes the trigger out of the world but keeps m_pTrigger, so AddTriggerToWorld can
        // put the same one back.
        RemoveTriggerFromWorld();
        return;
    }
    m_pTrigger = pTrigger;
    AddTriggerToWorld();
}

void Door::AddTriggerToWorld() {
    // The world test makes a repeated call harmless, which Arrive relies on when the trigger was
    // not taken out.
    if (m_pTrigger == nullptr || m_pTrigger->GetWorld() != nullptr) return;
    PhysicsKit::World* pWorld = PhysicsWorld();
    ZU_CHECK_MSG(pWorld != nullptr, , "pWorld");
    pWorld->AddPhantom(m_pTrigger);
}

void Door::RemoveTriggerFromWorld() {
    if (m_pTrigger == nullptr || m_pTrigger->GetWorld() == nullptr) return;
    PhysicsKit::World* pWorld = PhysicsWorld();
    ZU_CHECK_MSG(pWorld != nullptr, , "pWorld");
    pWorld->RemovePhantom(m_pTrigger);
}

void Door::DebugDrawTrigger(uint8_t red, uint8_t green, uint8_t blue) {
    if (m_pTrigger == nullptr) return;
    const PhysicsKit::Shape* pShape = m_pTrigger->GetCollidable()->GetShape();
    // The cast below holds for a box alone, so another shape is not drawn.
    if (pShape == nullptr || pShape->GetType() != PhysicsKit::kShapeBox) return;
    const PhysicsKit::Vector4& h = static_cast<const PhysicsKit::BoxShape*>(pShape)->GetHalfExtents();
    QvMatrix placed;
    HkTransformToQvMatrix(*m_pTrigger, placed);
    // The unit cube through the trigger's transform, scaled to the box.
    QvMatrix box = placed;
    // The drawn cube has edges of length 1, hence twice the half extent: 1.5 becomes an edge of 3.
    box.right = QvV3dScaled(placed.right, 2.0f * h.x);
    box.up = QvV3dScaled(placed.up, 2.0f * h.y);
    box.at = QvV3dScaled(placed.at, 2.0f * h.z);
    DebugDrawOrientedBox(&box, red, green, blue);
}

// ---- poses and motion ----

void Door::SetMotionType(PhysicsKit::MotionType type) {
    if (PhysicsKit::RigidBody* pBody = GetRigidBody()) pBody->SetMotionType(type);
}

void Door::ComputePoses() {
    SetMotionType(PhysicsKit::MOTION_FIXED);
    // Cleared before the body test, so that a door without a body keeps no offsets or axes from an
    // earlier set-up.
    m_slideDir = m_slideOffset = m_step = m_hingeAxis = PhysicsKit::Vector4{};
    PhysicsKit::RigidBody* pBody = GetRigidBody();
    if (pBody == nullptr) return;
    // Whatever pose the body has now becomes the closed one, so the door must stand closed when
    // this runs.
    m_closedRot = pBody->GetRotation();
    PhysicsKit::Vector4 axis{1.0f, 0.0f, 0.0f};
    // 1 selects y and 2 selects z; 0 and any other value slide along x.
    if (m_slideAxis == 1) axis = {0.0f, 1.0f, 0.0f};
    if (m_slideAxis == 2) axis = {0.0f, 0.0f, 1.0f};
    // The axis is picked in the door's space and turned into world space. An unrotated door at (5,
    // 0, 0) with axis 2 and distance 2 opens to (5, 0, 2).
    m_slideDir = PhysicsKit::QuaternionRotate(m_closedRot, axis).Normalized3();
    m_slideOffset = m_slideDir * m_slideDistance;
    m_hingeAxis = PhysicsKit::QuaternionRotate(m_closedRot, PhysicsKit::Vector4{0.0f, 1.0f, 0.0f});
    m_closedPos = pBody->GetPosition();
    m_openPos = m_closedPos + m_slideOffset;
}

// The open rotation is derived on demand because ChooseSwingDirection may change the sign of
// m_swingAngle before each opening.
void Door::GetOpenRotation(PhysicsKit::Quaternion& out) { out = AxisAngleTimes(m_hingeAxis, m_swingAngle, m_closedRot); }

void Door::DriveBody(const PhysicsKit::Vector4& step, float angle) {
    PhysicsKit::RigidBody* pBody = GetRigidBody();
    const float dt = GetGameDeltaSeconds();
    // The key-frame step divides by the travel time and by the tick: a
    // paused tick (or a travel time of 0, which snaps at its end) does not
    // drive the body.
    if (pBody == nullptr || !(dt > 0.0f) || !(m_travelTime > 0.0f)) return;
    // The position advances from where the body is, while the rotation is computed afresh from the
    // closed pose. Small position errors can therefore add up, until Arrive removes them.
    const PhysicsKit::Vector4 target = pBody->GetPosition() + step;
    pBody->ApplyHardKeyFrame(target, AxisAngleTimes(m_hingeAxis, angle, m_closedRot), 1.0f / dt);
}

void Door::UpdateOpening() {
    const float dt = GetGameDeltaSeconds();
    ZU_ASSERT_MSG(m_travelTime != 0.0f, "m_travelTime");
    const bool moves = m_travelTime > 0.0f;
    m_step = moves ? (m_openPos - m_closedPos) * (1.0f / m_travelTime) * dt : PhysicsKit::Vector4{};
    // The angle is the one due at the end of this tick, hence the time left less dt. With 2 s of
    // travel, all of it left, a tick of 0.5 s and a swing of 1.5, it is 1.5 * (2 - 1.5) / 2 =
    // 0.375. A last tick longer than the time left overshoots, and Arrive corrects that within the
    // same message.
    const float angle = moves ? m_swingAngle * (m_travelTime - (m_timeLeft - dt)) / m_travelTime : m_swingAngle;
    DriveBody(m_step, angle);
    m_timeLeft -= dt;
}

void Door::UpdateClosing() {
    const float dt = GetGameDeltaSeconds();
    ZU_ASSERT_MSG(m_travelTime != 0.0f, "m_travelTime");
    const bool moves = m_travelTime > 0.0f;
    m_step = moves ? (m_closedPos - m_openPos) * (1.0f / m_travelTime) * dt : PhysicsKit::Vector4{};
    // Runs the angle back to 0: with the same 2 s, 0.5 s and 1.5, the first tick gives 1.5 * 1.5 /
    // 2 = 1.125.
    const float angle = moves ? m_swingAngle * (m_timeLeft - dt) / m_travelTime : 0.0f;
    DriveBody(m_step, angle);
    m_timeLeft -= dt;
}

void Door::Arrive(uint32_t state, const PhysicsKit::Vector4& position, const PhysicsKit::Quaternion& rotation) {
    // Sets the exact end pose, which takes out rounding and overshoot and is the whole movement
    // for a forced request or a travel time of 0.
    if (PhysicsKit::RigidBody* pBody = GetRigidBody()) pBody->SetPositionAndRotation(position, rotation);
    m_state = state;
    SetMotionType(PhysicsKit::MOTION_FIXED);
    // Undoes the removal in StartMotion, so contacts count again once the door rests.
    AddTriggerToWorld();
}

// ---- requests ----

bool Door::Open(Entity* pActivator, bool force) {
    // An unforced request needs a closed, unlocked door, so one made during a motion is refused.
    // Force overrides both the state and the lock.
    const bool allowed = m_state == STATE_CLOSED && m_locked == 0;
    if (!force && !allowed) return false;
    // Chosen after the check, so that a refused request does not flip the angle a later Close has
    // to run back from.
    ChooseSwingDirection(pActivator);
    StartMotion(STATE_OPENING, force, m_openStartSound);
    return true;
}

bool Door::Close(bool force) {
    // The lock holds an open door open too: auto-close comes through here unforced and is refused
    // until the door is unlocked.
    const bool allowed = m_state == STATE_OPEN && m_locked == 0;
    if (!force && !allowed) return false;
    StartMotion(STATE_CLOSING, force, m_closeStartSound);
    return true;
}

void Door::StartMotion(uint32_t state, bool force, const Guid& startSound) {
    m_state = state;
    SetMotionType(PhysicsKit::MOTION_KEYFRAMED);
    // With the trigger out of the world, a moving door gets no trigger contacts.
    RemoveTriggerFromWorld();
    if (force) {
        // Straight to the end pose at the next tick, without a start sound.
        m_timeLeft = 0.0f;
    } else {
        m_timeLeft = m_travelTime;
        PlaySound(startSound);
    }
}

// A successful Open ends the expression. Close is tried when Open refuses, and during a motion or
// under lock both refuse, so the result is false.
bool Door::Toggle(Entity* pActivator) { return Open(pActivator, false) || Close(false); }

bool Door::SetUnlocked(bool unlocked) {
    m_locked = unlocked ? 0 : 1;
    return true;
}

void Door::ChooseSwingDirection(Entity* pActivator) {
    // Without an activator the door swings the same way as last time.
    if (pActivator == nullptr) return;
    const QvV3d from = pActivator->GetPosition();
    const QvV3d at = GetPosition();
    const QvV3d offset{from.x - at.x, from.y - at.y, from.z - at.z};
    const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    // An activator standing on the door's origin gives no side: the swing
    // keeps its sign.
    if (!(length > 0.0f)) return;
    const QvV3d right = GetRight();
    const float side = (offset.x * right.x + offset.y * right.y + offset.z * right.z) / length;
    // A positive side makes the angle positive, and zero or less makes it negative: -1.5 with a
    // side of 0.8 becomes 1.5. A sliding door's angle of 0 passes both tests unchanged.
    if (side > 0.0f) {
        if (m_swingAngle < 0.0f) m_swingAngle = -m_swingAngle;
    } else if (m_swingAngle > 0.0f) {
        m_swingAngle = -m_swingAngle;
    }
}

bool Door::OnContact(Entity* pOther, uint32_t kind, uintptr_t /*extra*/) {
    if (kind != CONTACT_TRIGGER) return false;
    // The contact counts as handled although the door ignores it; false is kept for other kinds of
    // contact.
    if (m_noProximityOpen != 0) return true;
    if (Open(pOther, false)) {
        m_activator = pOther;
    } else if (m_state == STATE_OPEN) {
        // Someone in the doorway keeps an open door open.
        m_closeTimer = m_autoCloseDelay;
    }
    return true;
}

void Door::PlaySound(const Guid& guid) {
    // The last sound is cut even when the new one is missing, so an arrival ends the start sound
    // whether or not an end sound is set.
    if (m_soundHandle != 0) Audio_StopSound(m_soundHandle);
    const AudioScriptAsset* pAsset = guid.IsNull() ? nullptr : FindAudioAsset<AudioScriptAsset>(guid);
    if (pAsset == nullptr || pAsset->GetData() == nullptr) return;
    // Placed once, where the door is: the sound does not follow it.
    m_soundHandle = Entity::PlaySound(pAsset->GetData());
}

// ---- messages ----

void Door::HandleEvents(const CMsg& msg) {
    if (msg.Id == nullptr) return;
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        const float dt = GetGameDeltaSeconds();
        if (m_state == STATE_OPENING) {
            UpdateOpening();
            if (m_timeLeft <= 0.0f) {
                PhysicsKit::Quaternion open;
                GetOpenRotation(open);
                Arrive(STATE_OPEN, m_openPos, open);
                // The delay counts from the arrival, not from the request. With a delay of 0 the
                // door starts to close on the following tick.
                m_closeTimer = m_autoCloseDelay;
                PlaySound(m_openEndSound);
            }
        } else if (m_state == STATE_CLOSING) {
            UpdateClosing();
            if (m_timeLeft <= 0.0f) {
                Arrive(STATE_CLOSED, m_closedPos, m_closedRot);
                PlaySound(m_closeEndSound);
            }
        } else if (m_state == STATE_OPEN && m_autoCloseDelay >= 0.0f) {
            m_closeTimer -= dt;
            // While the lock refuses this, the timer keeps falling and the request is repeated on
            // each tick, so an overdue door closes on the first tick after it is unlocked.
            if (m_closeTimer <= 0.0f) Close(false);
        }
        // The placed model follows the body.
        if (PhysicsKit::RigidBody* pBody = GetRigidBody()) {
            QvMatrix matrix;
            HkTransformToQvMatrix(*pBody, matrix);
            SetMatrix(matrix);
        }
        return;
    }
    // An unregistered id matches nothing, so commands left out of the data cannot fire.
    auto is = [&msg](const CEventId& id) { return id.IsRegistered() && msg.Id == GetMsgId(id); };
    if (is(m_openMsg) || is(m_forceOpenMsg) || is(m_toggleMsg)) {
        // Cleared first, so a message without a usable sender does not open the door on behalf of
        // the previous activator.
        m_activator = nullptr;
        if (const BasePtrMsgData* pData = BasePtrMsgData::FromMsg(msg)) {
            if (Base* pBase = pData->m_pBase.Get())
                m_activator = Base::QueryInterface<Entity>(pBase, Entity::s_classId);
        }
        // The order decides when several commands share one message name: open comes before forced
        // open and toggle, and all three before the close messages.
        if (is(m_openMsg))
            Open(m_activator.Get(), false);
        else if (is(m_forceOpenMsg))
            Open(m_activator.Get(), true);
        else
            Toggle(m_activator.Get());
    } else if (is(m_closeMsg)) {
        Close(false);
    } else if (is(m_forceCloseMsg)) {
        Close(true);
    } else if (is(m_lockMsg)) {
        SetUnlocked(false);
    } else if (is(m_unlockMsg)) {
        SetUnlocked(true);
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
        if ((GetAttributeHandlerFlags() & 1u) != 0) DebugDrawTrigger(255, 0, 0);
    }
}

// ---- the two kinds of motion ----

void SlidingDoor::HandleAttributes(const AttributePacket* pPacket) {
    // SetUpDoor reads the commands filed under "Door"; the loop below reads those under
    // "SlidingDoor", so equal command numbers do not clash.
    SetUpDoor(pPacket);
    if (pPacket != nullptr) {
        for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
            switch (it->GetCommandId()) {
                case CMD_SlideDistance: ReadFloatCommand(*it, m_slideDistance, "m_slideDistance"); break;
                case CMD_SlideAxis: m_slideAxis = it->GetAs_QvUInt32(); break;
                default: break;
            }
        }
    }
    ComputePoses();
}

bool SlidingDoor::QueryInterface(ClassID classId, void** ppInterface) {
    return usable::AnswerCast(classId, s_classId, this, ppInterface) || Door::QueryInterface(classId, ppInterface);
}

void SlidingDoor::ComputePoses() {
    // With no swing, the open rotation equals the closed one and the motion is a pure slide.
    m_swingAngle = 0.0f;
    Door::ComputePoses();
}

void RotatingDoor::HandleAttributes(const AttributePacket* pPacket) {
    SetUpDoor(pPacket);
    if (pPacket != nullptr) {
        for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
            float degrees = 0.0f;
            // The data is in degrees and the motion works in radians: 90 becomes about 1.571. If
            // the read fails, the previous angle stays.
            if (it->GetCommandId() == CMD_SwingAngle && ReadFloatCommand(*it, degrees, "m_swingAngle"))
                m_swingAngle = degrees * kDegreesToRadians;
        }
    }
    ComputePoses();
}

bool RotatingDoor::QueryInterface(ClassID classId, void** ppInterface) {
    return usable::AnswerCast(classId, s_classId, this, ppInterface) || Door::QueryInterface(classId, ppInterface);
}

void RotatingDoor::ComputePoses() {
    // With no slide distance the open and closed positions coincide, so each step is zero and the
    // body just turns.
    m_slideDistance = 0.0f;
    Door::ComputePoses();
}
