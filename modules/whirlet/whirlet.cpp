// The remote gadget: attributes, launch, flight and banking, damage and the
// explosion, the hand-back and landing, the flight phantom and the
// owner-side queries.
#include "modules/whirlet/whirlet.h"

#include <cmath>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributehandler.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/gun/explosion.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/sentient.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "pyra/src/vfxbyname.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/typedptrdata.h"
#include "vandre/src/qvmatrixinv.h"

using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::StateMachineCreateFn;
using TOVU::StateMachineSys::StateMachineManager;
using TOVU::StateMachineSys::TypedPtrData;

// Carries the gadget from carried item through flight to landing or explosion. Use starts the
// state machine, the running tick drives it, and Fly performs one flight step and turns a hard
// impact into damage. Two matrices are kept apart: m_flightMatrix stays free of banking and feeds
// the flight model, while the entity's matrix gets the banked copy. FLAG_ISITEM separates carrying
// from flying, and FLAG_EXPLODED blocks relaunch, pick-up and further damage until the explosion
// effect ends and the gadget is deleted.
const ClassID Whirlet::s_classId = "Whirlet";

namespace {

// A hard reversal (a bounce) gives no tilt: the previous speed and the
// change must both be large and point against each other.
constexpr float kReversalSpeedSq = 0.1f;
// Both limits are squared: the previous speed must exceed about 0.32 and the change 1.
constexpr float kReversalChangeSq = 1.0f;
// Smoothing is a share per step, not per second: after ten steps a constant target is reached to
// about 65 percent here and 40 percent with the input's 0.05.
constexpr float kAccelTiltSmoothing = 0.1f;
constexpr float kInputTiltSmoothing = 0.05f;
// A tilt direction this close to up gives no tilt axis worth having.
constexpr float kTiltUpCosine = 0.9f;
constexpr float kDebugAccelScale = 3.0f;
constexpr float kDebugVelocityScale = 0.75f;

// Null without a physics manager, so callers must check the result.
PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

QvV3d Lerp(const QvV3d& from, const QvV3d& to, float t) {
    return QvV3dSum(from, QvV3dScaled(QvV3dDifference(to, from), t));
}

}  // namespace

Whirlet::Whirlet(const AttributePacket* pPacket) : Item(pPacket) {
    AddKindFlags(kKindFlags);
    AddUsageFlags(kUsageFlags);
    // Taken here because virtual calls made while the Item constructor runs do not reach the Set
    // overrides of this class.
    m_flightMatrix = *GetMatrix();
    LinkMsg(iMsgDoRender, nullptr, kMsgPriority);
}

Whirlet::~Whirlet() {
    m_flightHandle.Stop();
    StopSounds();
    // m_smTree is declared before the flight model and would outlive it in member destruction;
    // removing the root here ends the machine while the other members still exist.
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
    if (m_pWhirletPhantomShape != nullptr) {
        // The phantom leaves the world and the flight model drops its proxy before the gadget
        // gives up its own reference.
        RemoveFlightPhantom();
        m_pWhirletPhantomShape->RemoveReference();
        m_pWhirletPhantomShape = nullptr;
    }
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    // The damage message is linked by the first launch, so a gadget that was never used has
    // nothing to unlink.
    if (m_damageLinked) UnLinkMsg(iMsgDamage);
    UnLinkMsg(iMsgDoRender);
}

void Whirlet::HandleAttributes(const AttributePacket* pPacket) {
    Item::HandleAttributes(pPacket);
    // The same packet serves several readers, each walking the commands of its own class id. This
    // call comes before the null test because the flight model tests for null itself.
    m_airVehicle.HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    // Indexed by command id; slots 0 and 4 are null because the health and time branches take
    // those ids first.
    float* const floats[] = {nullptr,         &m_explosionRadius,   &m_explosionDamage, &m_range,
                             nullptr,         &m_impactThreshold,   &m_impactDamageScale, &m_tiltAccelWeight,
                             &m_maxTilt,      &m_tiltStart,         &m_tiltFull,        &m_tiltAccelScale};
    float* const camera[] = {&m_camera.distance, &m_camera.height,      &m_camera.deadBand,
                             &m_camera.lagRight, &m_camera.lagUp,       &m_camera.lagAt,
                             &m_camera.fieldOfView, &m_camera.spare0,   &m_camera.spare1};
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        // The branches run in ascending id order, so an upper bound is enough to select a range.
        // Id 14 fails the tilt bound of 11, passes the camera bound of 20 and writes camera[2],
        // the dead band. A new command must keep this order.
        if (id == CMD_Health) {
            // Sets both values, so applying a packet with this command again also refills the
            // health.
            m_maxHealth = m_health = it->GetAs_QvFloat();
        } else if (id == CMD_OutOfRangeTime) {
            m_outOfRangeTime = it->GetAs_QvUInt32();
        } else if (id <= CMD_TiltAccelScale) {
            *floats[id] = it->GetAs_QvFloat();
        } else if (id <= CMD_CameraLast) {
            *camera[id - CMD_CameraFirst] = it->GetAs_QvFloat();
        } else if (id <= CMD_SoundLast) {
            ZU_ASSERT_MSG(it->GetDataSize() >= sizeof(Guid), "pGuid");
            // Data too short for a Guid is reported and leaves the slot as it was.
            if (it->GetDataSize() >= sizeof(Guid)) m_soundGuid[id - CMD_SoundFirst] = it->GetAs_QVSGUID();
        } else if (id == CMD_ExplosionEffect) {
            m_explosionEffect = EffectFromCommand(*it);
        } else if (id == CMD_FlightEffect) {
            m_flightEffect = EffectFromCommand(*it);
        } else if (id == CMD_EffectFrame) {
            const char* name = it->GetAs_QvChar_ptr();
            // A name the model lacks leaves the previous frame query in place.
            if (name != nullptr && HasFrame(name)) QueryFrame(m_effectFrame, name);
        } else if (id == CMD_Command28) {
            m_command28 = it->GetAs_QvUInt32();
        }
    }
}

bool Whirlet::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return Item::QueryInterface(classId, ppInterface);
}

void Whirlet::SetPosition(const QvV3d& position) {
    PickupItem::SetPosition(position);
    // Without this the next flight step would start from the old place and pull the gadget back.
    m_flightMatrix.pos = position;
}

void Whirlet::SetMatrix(const QvMatrix& matrix) {
    PickupItem::SetMatrix(matrix);
    // Read back from the entity, so the flight frame follows what the base class stored, not the
    // argument.
    m_flightMatrix = *GetMatrix();
}

void Whirlet::SetMatrixScaled(const QvMatrix& matrix) {
    PickupItem::SetMatrixScaled(matrix);
    m_flightMatrix = *GetMatrix();
}

bool Whirlet::CanBePickedUp() {
    return Item::CanBePickedUp() && !TestWhirletFlag(FLAG_EXPLODED) && TestWhirletFlag(FLAG_ISITEM);
}

void Whirlet::Use(uint8_t flag) {
    // A running machine means the gadget is already launched; a second one would drive the same
    // flight model.
    ZU_CHECK_MSG(!m_smTree.GetRoot(), , "!m_smTree.GetRoot()");
    ZU_CHECK_MSG(TestWhirletFlag(FLAG_ISITEM), , "TestWhirletFlag(FLAG_ISITEM)");
    // An exploded gadget never flies again, even when it landed as an item
    // while its explosion effect ran.
    if (TestWhirletFlag(FLAG_EXPLODED)) return;
    DisableComponents();
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    StateMachine* pMachine = nullptr;
    if (pManager != nullptr) {
        // The machine is bound to the gadget as its animated entity.
        TypedPtrData params = {TOVU::StateMachineSys::AnimateStateMachine::kStateMachine_AnimateStateMachine,
                               static_cast<Animated*>(this)};
        // An unregistered machine type leaves pMachine null, and the root check below then ends
        // the launch.
        if (StateMachineCreateFn create = pManager->FindCreateFunction(kMachineTypeId))
            pMachine = create(StateMachineManager::GetStateTableIDFromName(kStateTableName), &params);
    }
    if (pMachine != nullptr) m_smTree.Insert(GetGameTimeMs(), GetGameDeltaSeconds(), pMachine, nullptr, false);
    // No machine (none registered, or one that ended at once): no flight.
    ZU_CHECK_MSG(m_smTree.GetRoot(), , "m_smTree.GetRoot()");
    // The link survives landing and is removed in the destructor, so the flag keeps a relaunch
    // from linking twice.
    if (!m_damageLinked) {
        LinkMsg(iMsgDamage, kDamageMsgFormat, kMsgPriority);
        m_damageLinked = true;
    }
    StartSounds();
    // Cleared before the base call, so CanBePickedUp already answers false while Item::Use runs.
    SetWhirletFlag(FLAG_ISITEM, false);
    Item::Use(flag);
}

void Whirlet::Fly(AirVehicleControls controls, float dt) {
    // The controls come by value, so the threshold can be filled in without touching the caller's
    // copy.
    controls.impactThreshold = m_impactThreshold;
    UpdateFlight(controls, dt);
    const float impact = m_airVehicle.GetImpactSpeed();
    if (impact >= 0.0f) {
        const float maxSpeed = m_airVehicle.GetMaxSpeed();
        // Without a maximum speed an impact has no measure: no damage.
        ZU_ASSERT_MSG(m_airVehicle.GetMaxSpeed() > 0.0f, "m_airVehicle.GetMaxSpeed() > 0.0f");
        if (maxSpeed > 0.0f) {
            Sentient* pOwner = GetOwner();
            // Damage grows with the share of top speed: an impact of 6 with a maximum of 12 and a
            // scale of 2 costs 1 health.
            const DamageData damage(pOwner, pOwner, impact / maxSpeed * m_impactDamageScale, kDamageTypeImpact,
                                    nullptr, nullptr, nullptr, nullptr, 0);
            TakeDamage(damage, GetGameTimeMs(), dt);
        }
    }
    // Asked only now because the damage above can explode the gadget, and Deactivate then drops it
    // from its owner.
    if (HasOwner()) {
        CheckRotorContacts();
        UpdateSounds();
    }
}

void Whirlet::UpdateFlight(const AirVehicleControls& controls, float dt) {
    // A copy, since GetVelocity returns a reference to the member that Update changes.
    const QvV3d vPrev = m_airVehicle.GetVelocity();
    QvMatrix m = m_flightMatrix;
    m_airVehicle.Update(controls, dt, m);
    // Removes the rounding error that repeated yaw rotations would build up in the axes.
    QvMatrixOrthoNormalize(&m_flightMatrix, &m);
    // Banking below works on this copy, so one step's tilt does not add to the next.
    m = m_flightMatrix;

    QvV3d dv = m_airVehicle.GetVelocityChange();
    if (QvV3dDot(vPrev, vPrev) > kReversalSpeedSq && QvV3dDot(dv, dv) > kReversalChangeSq &&
        QvV3dDot(vPrev, dv) < 0.0f)
        dv = {0.0f, 0.0f, 0.0f};
    m_accelTilt = Lerp(m_accelTilt, QvV3dScaled(dv, m_tiltAccelScale), kAccelTiltSmoothing);
    // The stick's direction in world space, built from the flight frame so that it turns with the
    // yaw.
    const QvV3d input = QvV3dSum(QvV3dScaled(m_flightMatrix.at, controls.forward),
                                 QvV3dScaled(m_flightMatrix.right, controls.strafe));
    m_inputTilt = Lerp(m_inputTilt, input, kInputTiltSmoothing);

    // With the default weight of 0.3, acceleration supplies 30 percent of the tilt and the stick
    // 70.
    const QvV3d t = QvV3dSum(QvV3dScaled(m_accelTilt, m_tiltAccelWeight),
                             QvV3dScaled(m_inputTilt, 1.0f - m_tiltAccelWeight));
    const float length = QvV3dLengthOf(t);
    // The length test comes first and guards the division in the second test. The cosine limit
    // guards the axis: at 0.9 the cross product still has about 0.44 of the length of t.
    if (length > m_tiltStart && std::fabs(QvV3dDot(QvV3dScaled(t, 1.0f / length), m.up)) < kTiltUpCosine) {
        QvV3d axis = QvV3dCross(t, m.up);
        axis = QvV3dScaled(axis, 1.0f / QvV3dLengthOf(axis));
        // With the defaults, a length of 0.5 gives f of about 0.5 and thus a tilt of 15 out of 30;
        // from length 1 upwards the tilt stays at the maximum.
        float f = (length - m_tiltStart) / (m_tiltFull - m_tiltStart);
        if (f > 1.0f) f = 1.0f;
        // About its own position: rotate the axes alone, then put it back.
        const QvV3d position = m.pos;
        m.pos = {0.0f, 0.0f, 0.0f};
        // The axis is t x up, so the negative angle leans the top of the gadget towards t.
        QvMatrixRotate(&m, &axis, -m_maxTilt * f, qvCOMBINE_POST);
        QvMatrixTranslate(&m, &position, qvCOMBINE_POST);
        QvMatrix tilted = m;
        QvMatrixOrthoNormalize(&m, &tilted);
    }
    // Calls the base version on purpose: the override would copy the banked matrix into
    // m_flightMatrix and the flight frame would no longer stay level.
    PickupItem::SetMatrixScaled(m);
}

void Whirlet::TakeDamage(const DamageData& damage, uint32_t, float) {
    // Damage after the end is ignored, so later hits do not reach Explode again and trip its
    // check.
    if (IsDestroyed()) return;
    m_health -= damage.m_fDamage;
    if (m_health <= 0.0f) {
        m_health = 0.0f;
        Explode();
    }
}

void Whirlet::Deactivate() {
    Item::Deactivate();
    // Carried, it is only an item leaving its owner's hands.
    if (TestWhirletFlag(FLAG_ISITEM)) return;
    if (HasOwner()) Drop();
    // The flight phantom and the machine are left alone, so the gadget can still descend and land
    // after it is let go.
    RemovePhantomFromWorld();
    m_flightHandle.Stop();
    StopSounds();
}

void Whirlet::Explode() {
    ZU_CHECK_MSG(!TestWhirletFlag(FLAG_EXPLODED), , "!TestWhirletFlag(FLAG_EXPLODED)");
    // The owner is the explosion's instigator; Deactivate is about to let it go.
    Sentient* pInstigator = GetOwner();
    // Set before anything else happens, so damage arriving during the calls below finds the gadget
    // destroyed and is dropped.
    SetWhirletFlag(FLAG_EXPLODED, true);
    Deactivate();
    // Explode can be called directly with health left; GetHealth must then still report 0.
    m_health = 0.0f;
    DisableComponents();
    // Without an effect the handle stays null, and the next test in the running tick deletes the
    // gadget.
    if (!m_explosionEffect.IsNull()) {
        QvMatrix matrix = *GetMatrix();
        Create_ByName(&m_explosionHandle, m_explosionEffect, &matrix, 0, nullptr, -1);
    }
    const uint32_t ownId = GetCollisionId();
    // The record's word stays valid while the record lives: to the end of
    // the explosion, which runs inside this call.
    const CollisionQueryFilter filter(kExplosionLayerMask, kExplosionMaterialMask, &ownId, IgnoreCountFor(ownId));
    CreateExplosion(this, pInstigator, GetPosition(), m_explosionRadius, m_explosionDamage,
                    CollisionFilter::MakeDetailedFilterInfo(filter), kExplosionDamageType, nullptr, 0);
}

void Whirlet::ReturnToItem() {
    // Takes the flight phantom out before the pick-up phantom returns, so the two are not in the
    // world together on its account. The item flag comes last and makes the gadget eligible for
    // pick-up again. Health is not touched here, so damage taken in flight remains.
    RemoveFlightPhantom();
    m_smTree.RemoveRoot();
    AddPhantomToWorld();
    SetWhirletFlag(FLAG_ISITEM, true);
}

void Whirlet::StartFlightEffect() {
    if (m_flightEffect.IsNull()) return;
    QvMatrix matrix = *GetMatrix();
    // The shift extracts the frame's index from the query word; without a configured frame the
    // word is 0 and so is the index.
    Create_ByName(&m_flightHandle, m_flightEffect, &matrix, 0, this,
                  static_cast<int32_t>(m_effectFrame >> FRAMEQUERY_INDEX_SHIFT));
}

void Whirlet::AddFlightPhantom() {
    // Built on the first launch and kept for later ones; landing takes it out of the world without
    // releasing it.
    if (m_pWhirletPhantomShape == nullptr) {
        auto* pSphere = new PhysicsKit::SphereShape(kPhantomRadius);
        PhysicsKit::Transform t = PhysicsKit::Transform::Identity();
        t.translation = {m_flightMatrix.pos.x, m_flightMatrix.pos.y, m_flightMatrix.pos.z, 1.0f};
        m_pWhirletPhantomShape = new PhysicsKit::SimpleShapePhantom(
            pSphere, t, CollisionFilter::MakeFilterInfo(kFlightLayer, kFlightMaterial, GetCollisionId()));
        // Links the phantom back to the gadget, so that code meeting it in the world can find the
        // entity.
        PhysicsProperty::SetEntityPtr(*m_pWhirletPhantomShape, this);
        // The phantom keeps its own reference on the sphere.
        pSphere->RemoveReference();
    }
    ZU_CHECK_MSG(m_pWhirletPhantomShape->GetWorld() == nullptr, , "!m_pWhirletPhantomShape->isAddedToWorld()");
    PhysicsKit::World* pWorld = PhysicsWorld();
    ZU_CHECK_MSG(pWorld, , "pWorld");
    pWorld->AddPhantom(m_pWhirletPhantomShape);
    // Follows AddPhantom because the flight step asserts that its phantom is in a world. If no
    // world exists this line is not reached, and the flight model moves the gadget freely without
    // a proxy.
    m_airVehicle.SetPhantom(m_pWhirletPhantomShape);
}

void Whirlet::RemoveFlightPhantom() {
    // Both tests make the call harmless before the first launch and when repeated.
    if (m_pWhirletPhantomShape != nullptr && m_pWhirletPhantomShape->GetWorld() != nullptr)
        m_pWhirletPhantomShape->GetWorld()->RemovePhantom(m_pWhirletPhantomShape);
    m_airVehicle.SetPhantom(nullptr);
}

float Whirlet::GetDistanceToOwner() {
    Sentient* pOwner = GetOwner();
    ZU_CHECK_MSG(pOwner, 0.0f, "m_pOwner");
    return QvV3dLengthOf(QvV3dDifference(pOwner->GetPosition(), GetPosition()));
}

bool Whirlet::IsOutOfRange() {
    Sentient* pOwner = GetOwner();
    // A gadget without an owner counts as out of range, so callers need no owner check first.
    if (pOwner == nullptr) return true;
    const QvV3d d = QvV3dDifference(pOwner->GetPosition(), GetPosition());
    // Compares squares to avoid the root: a range of 50 is tested as 2500, and exactly 50 is still
    // in range.
    return QvV3dDot(d, d) > m_range * m_range;
}

void Whirlet::HandleEvents(const CMsg& msg) {
    Item::HandleEvents(msg);
    if (msg.Id == nullptr) return;
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        // The machine runs before the deletion test, so an explosion without an effect during this
        // step marks the gadget for deletion in the same tick.
        m_smTree.SendEvent(GetGameTimeMs(), GetGameDeltaSeconds(), 0);
        // Exploded, it waits for its explosion effect to end, then goes.
        if (TestWhirletFlag(FLAG_EXPLODED) && m_explosionHandle.IsNull()) MarkForDeletion(*this);
    } else if (msg.Id == GetMsgId(iMsgDamage)) {
        // A message that yields no damage record is ignored.
        if (const DamageData* pDamage = DamageData::FromMsg(msg))
            TakeDamage(*pDamage, GetGameTimeMs(), GetGameDeltaSeconds());
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
        if ((GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_CONFIGURED) != 0) DrawDebug();
    }
}

void Whirlet::DrawDebug() {
    const QvV3d from = GetPosition();
    const QvV3d accel = QvV3dSum(from, QvV3dScaled(m_accelTilt, kDebugAccelScale));
    // Red shows the smoothed acceleration tilt at three times its length, green the velocity at
    // three quarters: a speed of 4 draws an arrow 3 long.
    const QvV3d velocity = QvV3dSum(from, QvV3dScaled(m_airVehicle.GetVelocity(), kDebugVelocityScale));
    DebugDrawArrow(&from, &accel, 255, 0, 0);
    DebugDrawArrow(&from, &velocity, 0, 255, 0);
}
