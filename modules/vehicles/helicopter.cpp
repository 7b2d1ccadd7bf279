// The helicopter: its commands, phantom, damage and explosion, tilt,
// effects, hit-reaction machine and debug drawing.
#include "modules/vehicles/helicopter.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/gun/explosion.h"
#include "modules/sentient/damagedata.h"
#include "modules/vehicleai/vehiclebrain.h"
#include "modules/vehicles/armedcar.h"
#include "modules/vehicles/vehiclecommand.h"
#include "physics/collisionfilter.h"
#include "physics/physicsdebugdisplay.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "pyra/src/vfxbyname.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/typedptrdata.h"
#include "vandre/src/qvmatrixinv.h"

using TOVU::StateMachineSys::AnimateStateMachine;
using TOVU::StateMachineSys::HelicopterStateMachine;
using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::StateMachineBuilder;
using TOVU::StateMachineSys::StateMachineManager;
using TOVU::StateMachineSys::TypedPtrData;

namespace {

// Shares of full health, highest first. OnDamage pairs them by index with its list of message ids,
// so both must keep the same order.
constexpr float kLevels[3] = {0.75f, 0.5f, 0.25f};
// The same strings that OnDamage passes to SetPendingHit. HandleMessage hashes them to find the
// animation again, so a name changed in one place must change in the other.
constexpr const char* kHitNames[4] = {"hit_front", "hit_back", "hit_left", "hit_right"};
// Below this a thrust or an acceleration counts as none.
constexpr float kTiltTiny = 0.001f;
// The share of the remaining gap that the tilt closes in one update, whatever the time step.
// Towards a target of 1 it goes 0, 0.3, 0.51, 0.657.
constexpr float kTiltFollow = 0.3f;
constexpr float kAccelerationArrow = 3.0f;
constexpr float kVelocityArrow = 0.75f;

// Null when there is no physics manager, so callers test the result before using it.
PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

// Drops the vertical part without rescaling, so the result is shorter than the input whenever that
// had any height.
QvV3d Level(QvV3d v) {
    v.y = 0.0f;
    return v;
}

}  // namespace

const ClassID Helicopter::s_classId = "Helicopter";

// The link made here is undone in the destructor. The phantom is created at once, so it exists
// before any attribute has been read.
Helicopter::Helicopter(const AttributePacket* pPacket) : BaseAirVehicle(pPacket) {
    LinkMsg(iMsgDoRender, nullptr, kRenderPriority);
    CreatePhantom();
}

Helicopter::~Helicopter() {
    // Taking the phantom out of the world comes first, because RemovePhantom still needs the
    // pointer. Only then is the helicopter's own reference given up.
    RemovePhantom();
    if (m_pHelicopterPhantomShape != nullptr) m_pHelicopterPhantomShape->RemoveReference();
    m_pHelicopterPhantomShape = nullptr;
    if (m_pBrain != nullptr) m_pBrain->DetachAndDelete();
    m_pBrain = nullptr;
    StopEffects();
    for (CEventId* id : {&m_msg75, &m_msg50, &m_msg25, &m_msgDestroyed}) ReleaseBasePtrOutput(*id);
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
    m_stateMachineTree.RemoveRoot();
}

bool Helicopter::QueryInterface(ClassID classId, void** ppInterface) {
    // The pointer comparison is the quick path; the string comparison catches an equal name stored
    // at another address. A null id skips strcmp and goes on to the base class.
    if (classId == s_classId || (classId != nullptr && std::strcmp(classId, s_classId) == 0)) {
        *ppInterface = this;
        return true;
    }
    return BaseAirVehicle::QueryInterface(classId, ppInterface);
}

void Helicopter::HandleAttributes(const AttributePacket* pPacket) {
    BaseAirVehicle::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Health: {
                COMMAND_VALUE(float, v, "health");
                // Setting health also sets the maximum, so the helicopter is at full health
                // afterwards. It does not clear FLAG_EXPLODED: one that has exploded stays dead.
                m_health = m_maxHealth = v;
                break;
            }
            case CMD_ExplosionEffect:
            case CMD_EngineEffect:
            case CMD_GroundEffect: {
                // The size is checked before ReadEffect runs, so a short command leaves the
                // earlier effect in place.
                const bool present = it->GetDataSize() >= sizeof(Guid);
                PHYSICS_ASSERT(present, "pGUID");
                if (!present) break;
                const VFXGuid name = ArmedCar::ReadEffect(*it);
                const uint32_t id = it->GetCommandId();
                (id == CMD_ExplosionEffect ? m_explosionEffect : id == CMD_EngineEffect ? m_engineEffect
                                                                                        : m_groundEffect) = name;
                break;
            }
            case CMD_ExplosionRadius: { COMMAND_VALUE(float, v, "explosionRadius"); m_explosionRadius = v; break; }
            case CMD_ExplosionDamage: { COMMAND_VALUE(float, v, "explosionDamage"); m_explosionDamage = v; break; }
            case CMD_EngineFrame1:
            case CMD_EngineFrame2: {
                const char* name = it->GetAs_QvChar_ptr();
                PHYSICS_ASSERT(name != nullptr, "pName");
                // The two commands are consecutive, so the difference is the frame's index: 5
                // gives 0 and 6 gives 1.
                if (name != nullptr) QueryFrame(m_engineFrames[it->GetCommandId() - CMD_EngineFrame1], name);
                break;
            }
            case CMD_Message75:
            case CMD_Message50:
            case CMD_Message25:
            case CMD_MessageDestroyed: {
                // Listed in the order of commands 8 to 11, since the difference from CMD_Message75
                // is the index. Command 10, for example, picks entry 2, m_msg25.
                CEventId* ids[4] = {&m_msg75, &m_msg50, &m_msg25, &m_msgDestroyed};
                RegisterBasePtrOutput(*ids[it->GetCommandId() - CMD_Message75], it->GetAs_QvChar_ptr());
                break;
            }
            case CMD_MaxTilt: { COMMAND_VALUE(float, v, "maxTilt"); m_maxTilt = v; break; }
            case CMD_TiltStart: { COMMAND_VALUE(float, v, "tiltStart"); m_tiltStart = v; break; }
            case CMD_FullTilt: { COMMAND_VALUE(float, v, "fullTilt"); m_fullTilt = v; break; }
            default: break;
        }
    }
}

// --- Phantom -------------------------------------------------------------------

void Helicopter::CreatePhantom() {
    // Both blocks are obtained before either object is constructed. If one allocation fails, the
    // other is given back as raw memory with no destructor to run, and the helicopter carries on
    // without a phantom. That is why the other methods test the pointer for null.
    void* shapeMemory = nullptr;
    void* phantomMemory = nullptr;
    try {
        shapeMemory = PhysicsKit::ReferencedObject::AllocateObject(sizeof(PhysicsKit::CapsuleShape),
                                                                   PhysicsKit::kMemoryClassShape);
        phantomMemory = PhysicsKit::ReferencedObject::AllocateObject(sizeof(PhysicsKit::SimpleShapePhantom),
                                                                     PhysicsKit::kMemoryClassPhantom);
    } catch (const std::bad_alloc&) {
    }
    if (shapeMemory == nullptr || phantomMemory == nullptr) {
        PhysicsKit::ReferencedObject::FreeObject(shapeMemory);
        PhysicsKit::ReferencedObject::FreeObject(phantomMemory);
        return;
    }
    // The capsule lies along the body's z axis, from 1 to -6, and its far end is raised by 1. With
    // the radius of 2 it covers z from 3 to -8.
    auto* capsule = new (shapeMemory)
        PhysicsKit::CapsuleShape({0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, -6.0f, 0.0f}, kPhantomRadius);
    // The filter carries the helicopter's own collision id. Explode uses the same id to leave the
    // helicopter out of its blast.
    m_pHelicopterPhantomShape = new (phantomMemory) PhysicsKit::SimpleShapePhantom(
        capsule, PhysicsKit::Transform::Identity(),
        CollisionFilter::MakeFilterInfo(kPhantomLayer, kPhantomMaterial, GetCollisionId()));
    PhysicsProperty::SetEntityPtr(*m_pHelicopterPhantomShape, this);
    // The phantom holds the capsule now.
    capsule->RemoveReference();
    ZU_ASSERT_MSG(m_pHelicopterPhantomShape->GetWorld() == nullptr, "!m_pHelicopterPhantomShape->isAddedToWorld()");
    // Without a world the phantom stays outside it but is still handed to the base class below.
    if (PhysicsKit::World* world = PhysicsWorld()) world->AddPhantom(m_pHelicopterPhantomShape);
    SetPhantom(m_pHelicopterPhantomShape);
}

// May be called repeatedly: UpdateFlight does so on each update after the explosion, and the
// destructor once more. The world is asked for through the phantom itself, so a phantom already
// out is not removed twice. The pointer and its reference are kept for the destructor to release.
void Helicopter::RemovePhantom() {
    if (m_pHelicopterPhantomShape == nullptr) return;
    if (PhysicsKit::World* world = m_pHelicopterPhantomShape->GetWorld()) world->RemovePhantom(m_pHelicopterPhantomShape);
    SetPhantom(nullptr);
}

// --- Motion --------------------------------------------------------------------

void Helicopter::ResetMotion() {
    BaseAirVehicle::ResetMotion();
    m_tilt = {0.0f, 0.0f, 0.0f};
}

void Helicopter::UpdateFlight(float dt) {
    // The wreck no longer flies, tilts or renews its effects; from here on an update only waits
    // for the explosion effect and then requests deletion.
    if (TestHelicopterFlag(FLAG_EXPLODED)) {
        // Explode leaves the phantom in the world, so the first update after it takes the phantom
        // out.
        RemovePhantom();
        if (m_deletionRequested) return;
        // A null handle means there is nothing to wait for, either because no effect was set or
        // because it has ended, and the deletion follows in this same update.
        if (!m_explosionHandle.IsNull()) {
            // A looping effect would keep the wreck for ever: it is stopped
            // and left to end on its own.
            if (GetGameTimeMs() - m_explodedAtMs < kExplosionWaitMs) return;
            m_explosionHandle.Stop();
            m_explosionHandle.Unlink();
        }
        // Set before Delete, so that further updates arriving before the object is gone return
        // early and do not ask again.
        m_deletionRequested = true;
        Delete();
        return;
    }
    // The flight model goes first, because the tilt is worked out from its matrix, input and
    // smoothed step. The effects come last, so that new engine effects start from the tilted
    // matrix.
    BaseAirVehicle::UpdateFlight(dt);
    UpdateTilt(dt);
    UpdateEffects();
}

void Helicopter::UpdateTilt(float dt) {
    // Works on a copy taken afresh from the flight matrix on each update, so one update's lean is
    // not added to the next.
    QvMatrix m = m_flightMatrix;
    const FlightInput& input = *GetFlightInput();
    QvV3d t{input.thrustX, 0.0f, input.thrustZ};
    QvV3d a = Level(GetSmoothedStep());
    // The largest horizontal step the settings allow in this time. It is the measure that turns
    // the actual step into a share between 0 and 1.
    const float maxStep = GetSetting(CMD_HorizontalAcceleration) * dt;
    const float aLength = QvV3dLengthOf(a);
    // Without a time step (or an acceleration) nothing moved: the body stays level.
    const bool timed = dt > 0.0f && maxStep > 0.0f;
    if (timed && aLength > kTiltTiny) {
        // Keeps the direction and makes the length the share of the largest step, capped at 1.
        // With an acceleration of 10 and a dt of 0.02 the largest step is 0.2, so a step of 0.1
        // becomes length 0.5.
        a = QvV3dScaled(a, std::fmin(aLength / maxStep, 1.0f) / aLength);
        const float tLength = QvV3dLengthOf(t);
        if (tLength > kTiltTiny) {
            // Splits off the part of the acceleration that lies along the thrust and shrinks it by
            // the thrust already given, so the two are not counted twice. With thrust 0.6 and
            // acceleration 0.5 in the same direction, 0.5 * 0.4 = 0.2 is added, giving 0.8. The
            // sideways part is added whole.
            const QvV3d along = QvV3dScaled(t, QvV3dDot(a, t) / (tLength * tLength));
            a = QvV3dSum(QvV3dDifference(a, along), QvV3dScaled(along, 1.0f - tLength));
        }
        t = QvV3dSum(t, a);
        // Thrust and acceleration together may exceed 1; the target lean is cut back to unit
        // length with its direction kept.
        const float tSq = QvV3dDot(t, t);
        if (tSq > 1.0f) t = QvV3dScaled(t, 1.0f / std::sqrt(tSq));
    }
    // An update without a time step leaves the stored tilt alone, so the lean resumes where it
    // was.
    if (dt > 0.0f) {
        m_tilt = QvV3dSum(m_tilt, QvV3dScaled(QvV3dDifference(t, m_tilt), kTiltFollow));
        m_tilt.y = 0.0f;
    }
    const float tiltLength = QvV3dLengthOf(m_tilt);
    const float range = m_fullTilt - m_tiltStart;
    // The test on range also guards the division below when the full tilt is equal to or below the
    // start.
    if (dt > 0.0f && range > 0.0f && tiltLength > m_tiltStart) {
        // Rises from 0 at the tilt start to 1 at the full tilt and stays there. With the defaults
        // 0.001 and 1, a tilt of 0.5 gives 0.499 / 0.999, about 0.5, so about 15 of the maximum
        // 30.
        const float k = std::fmin((tiltLength - m_tiltStart) / range, 1.0f);
        // The position is taken out before the rotation and put back after it. Otherwise the
        // rotation would swing the helicopter around the world origin instead of turning it in
        // place.
        const QvV3d position = m.pos;
        m.pos = {0.0f, 0.0f, 0.0f};
        // The cross product with the vertical gives a horizontal axis at right angles to the lean;
        // the matrix's own right axis is the fallback.
        const QvV3d axis = AirUnitOr(QvV3dCross(m_tilt, {0.0f, 1.0f, 0.0f}), m.right);
        QvMatrixRotate(&m, &axis, -m_maxTilt * k, qvCOMBINE_POST);
        QvMatrixTranslate(&m, &position, qvCOMBINE_POST);
        QvMatrix orthonormal;
        QvMatrixOrthoNormalize(&orthonormal, &m);
        m = orthonormal;
    }
    // The entity shows the tilted copy; the flight matrix stays level.
    BaseVehicle::SetMatrix(m);
    ApplyRootMotion();
}

// --- Effects -------------------------------------------------------------------

void Helicopter::UpdateEffects() {
    if (!m_engineEffect.IsNull()) {
        for (uint32_t i = 0; i < 2; ++i) {
            // An engine effect is created only while its handle is null, so a running one is left
            // alone and a handle that becomes null again gets a new effect on the next update.
            if (!m_engineHandles[i].IsNull()) continue;
            QvMatrix at = *GetMatrix();
            Create_ByName(&m_engineHandles[i], m_engineEffect, &at, 0, this,
                          int32_t(m_engineFrames[i] >> Entity::FRAMEQUERY_INDEX_SHIFT));
        }
    }
    if (!m_groundEffect.IsNull()) UpdateGroundEffect();
}

void Helicopter::UpdateGroundEffect() {
    PhysicsKit::World* world = PhysicsWorld();
    // The ray starts at the flight position and uses world vertical, so the body's lean does not
    // move the dust sideways.
    const QvV3d from = m_flightMatrix.pos;
    const QvV3d to{from.x, from.y - kGroundRayLength, from.z};
    PhysicsKit::WorldRayCastOutput hit;
    if (world != nullptr) {
        RayQuery ray(from, to, kGroundLayerMask, kGroundMaterialMask, nullptr, 0);
        world->CastRay(ray, hit);
    }
    // A normal with y of 0.5 belongs to a slope of 60 degrees, so steeper ground gets no dust.
    // Written as a negated comparison, the test also rejects a normal that is not a number.
    if (!hit.HasHit() || !(hit.normal.y > kGroundNormalY)) {
        m_groundHandle.Stop();
        return;
    }
    QvMatrix m{};
    m.up = {0.0f, 1.0f, 0.0f};
    // The effect stands upright and follows the heading only. Each axis has a world axis to fall
    // back on, for when levelling leaves too little of it.
    m.right = AirUnitOr(Level(m_flightMatrix.right), {1.0f, 0.0f, 0.0f});
    m.at = AirUnitOr(Level(m_flightMatrix.at), {0.0f, 0.0f, 1.0f});
    // The hit fraction is a share of the ray's length: 0.3 of 10 puts the effect 3 below the
    // helicopter.
    m.pos = {from.x, from.y - kGroundRayLength * hit.hitFraction, from.z};
    // The effect is created without an entity to follow, so it has to be moved here on each update
    // once it exists.
    if (m_groundHandle.IsNull())
        Create_ByName(&m_groundHandle, m_groundEffect, &m, 0, nullptr, -1);
    else
        m_groundHandle.SetTransform(&m);
}

// The explosion effect is left out on purpose of this list: Explode calls this after starting it,
// and UpdateFlight still waits on its handle.
void Helicopter::StopEffects() {
    m_engineHandles[0].Stop();
    m_engineHandles[1].Stop();
    m_groundHandle.Stop();
}

// --- Damage --------------------------------------------------------------------

void Helicopter::SendLevelMessage(CEventId& id) {
    // A level for which no message was registered passes silently.
    if (id.IsRegistered()) SendBasePtrMsg(id, 0.0f, this);
}

void Helicopter::OnDamage(DamageData* pDamage) {
    // This guard keeps the destroyed message and the explosion to a single time. It also protects
    // the divisions below: health and maximum are set together, so a maximum of 0 comes with
    // health 0 and returns here.
    if (pDamage == nullptr || IsDead()) return;
    const float before = m_health / m_maxHealth;
    m_health -= pDamage->m_fDamage;
    const float after = m_health / m_maxHealth;
    CEventId* ids[3] = {&m_msg75, &m_msg50, &m_msg25};
    // A message goes out when the hit crosses its level, and reaching the level exactly counts.
    // One hit can cross several: from 100 to 40 of 100 sends the 75 and 50 messages, in that
    // order, and not the 25.
    for (uint32_t i = 0; i < 3; ++i)
        if (before > kLevels[i] && after <= kLevels[i]) SendLevelMessage(*ids[i]);
    if (m_health > 0.0f) {
        // Damage without the explosion bit lowers the health but plays no reaction.
        if ((pDamage->m_damageType & kExplosionDamageType) == 0) return;
        // Measured against the level flight matrix, so the shown lean does not change which side
        // counts as hit. The larger of the two projections decides, and a tie goes to front or
        // back.
        const QvV3d d = QvV3dDifference(pDamage->m_hitPosition, m_flightMatrix.pos);
        const float f = QvV3dDot(d, m_flightMatrix.at);
        const float r = QvV3dDot(d, m_flightMatrix.right);
        if (std::fabs(r) > std::fabs(f))
            SetPendingHit(r < 0.0f ? "hit_right" : "hit_left");
        else
            SetPendingHit(f < 0.0f ? "hit_back" : "hit_front");
        return;
    }
    // Cuts off overkill, so that GetHealth reports 0 and not a negative value.
    m_health = 0.0f;
    Explode();
    // Sent after Explode, so a receiver already finds the helicopter dead.
    SendLevelMessage(m_msgDestroyed);
}

void Helicopter::SetPendingHit(const char* name) {
    // Without a running machine the hit is dropped. Otherwise the name's hash is stored, replacing
    // an earlier one, and the idle state's transition picks it up.
    auto* machine = static_cast<HelicopterStateMachine*>(m_stateMachineTree.FindByClassID(HelicopterStateMachine::kClassID));
    if (machine != nullptr) machine->m_pendingHitAnim = CommonHash(name);
}

void Helicopter::Explode() {
    ZU_ASSERT_MSG(!TestHelicopterFlag(FLAG_EXPLODED), "!TestHelicopterFlag(FLAG_EXPLODED)");
    // Set before the blast is created, so damage that reaches the helicopter while it is exploding
    // is ignored by OnDamage.
    m_flags |= FLAG_EXPLODED;
    m_health = 0.0f;
    // The start of the wait that UpdateFlight measures. An explosion at 5000 with an endless
    // effect is kept until the game time reaches 15000.
    m_explodedAtMs = GetGameTimeMs();
    DisableComponents();
    if (!m_explosionEffect.IsNull()) {
        QvMatrix at = *GetMatrix();
        Create_ByName(&m_explosionHandle, m_explosionEffect, &at, 0, nullptr, -1);
    }
    const uint32_t self = GetCollisionId();
    CollisionQueryFilter filter(kExplosionLayerMask, kExplosionMaterialMask, &self, IgnoreCountFor(self));
    CreateExplosion(this, nullptr, GetPosition(), m_explosionRadius, m_explosionDamage,
                    CollisionFilter::MakeDetailedFilterInfo(filter), kExplosionDamageType, nullptr, 0);
    StopEffects();
}

bool Helicopter::FireWeapons(Entity*, uint32_t) { return false; }

// --- Machine -------------------------------------------------------------------

void Helicopter::StartStateMachine() {
    // An earlier machine is taken out first, so a restart does not leave two in the tree.
    if (m_stateMachineTree.GetRoot() != nullptr) m_stateMachineTree.Remove(m_stateMachineTree.GetRoot());
    StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
    // The table must be registered before a machine can be created from its name below.
    if (manager == nullptr || !BuildStateTable()) return;
    // The pointer travels with a type tag, so it has to be converted to that base class here; the
    // address of an Animated part need not equal the helicopter's own.
    TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(this)};
    StateMachine* machine = manager->CreateStateMachineForTable(
        StateMachineManager::GetStateTableIDFromName(HelicopterStateMachine::kTableName), &params);
    if (machine != nullptr) m_stateMachineTree.Insert(GetGameTimeMs(), GetGameDeltaSeconds(), machine, nullptr, false);
}

bool Helicopter::BuildStateTable() {
    StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
    if (manager == nullptr) return false;
    using M = HelicopterStateMachine;
    // The table is registered under a name and shared, so the first helicopter builds it and later
    // ones find it here.
    if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(M::kTableName)) != nullptr)
        return true;
    StateMachineBuilder builder(M::kTableName, manager->GetStateMachineAllocator());
    auto* idle = builder.AddState("idle", -1);
    auto* hit = builder.AddState("hit", -1);
    if (idle == nullptr || hit == nullptr) return false;
    // Clearing on entry to idle stops the finished hit from starting again. It also drops a hit
    // that arrived while another was still playing.
    idle->AddEnterMessage(M::MSG_CLEAR_HIT);
    idle->AddUniqueEntry(M::kFlyAnim, 1);
    idle->AddTransition("hit", M::COND_HIT_PENDING);
    hit->AddEnterMessage(M::MSG_PLAY_HIT);
    hit->AddTransition("idle", TOVU::StateMachineSys::SM_COND_ANIM_DONE);
    return builder.RegisterStateMachine(M::kClassID, &M::Create, M::kMachineName);
}

namespace TOVU::StateMachineSys {

StateMachine* HelicopterStateMachine::Create(uint32_t tableID, void* pInitData) {
    void* memory = Allocate(sizeof(HelicopterStateMachine));
    if (memory == nullptr) return nullptr;
    return new (memory) HelicopterStateMachine(tableID, static_cast<const TypedPtrData*>(pInitData));
}

bool HelicopterStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                           const MessageData* pMsgData) {
    if (messageID == MSG_CLEAR_HIT) {
        m_pendingHitAnim = Helicopter::kNoHit;
        return true;
    }
    if (messageID == MSG_PLAY_HIT) {
        // Only the hash was stored, so the name is found by hashing each candidate. A hash that
        // matches none of them plays nothing.
        for (const char* name : kHitNames)
            if (CommonHash(name) == m_pendingHitAnim) PlayAnim(name, true, true, false, 1.0f);
        return true;
    }
    return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
}

bool HelicopterStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                const TransitionData* pTransData) {
    // Idle is left as soon as a hash is pending; other conditions are answered by the base
    // machine.
    if (conditionID == COND_HIT_PENDING) return m_pendingHitAnim != Helicopter::kNoHit;
    return AnimateStateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

}  // namespace TOVU::StateMachineSys

// --- Debug drawing -------------------------------------------------------------

void Helicopter::HandleEvents(const CMsg& msg) {
    BaseVehicle::HandleEvents(msg);
    if (msg.Id != nullptr && msg.Id == GetMsgId(iMsgDoRender) &&
        (GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_CONFIGURED) != 0)
        DebugDraw();
}

void Helicopter::DebugDraw() {
    const QvV3d from = m_flightMatrix.pos;
    // Arrows are scaled for visibility: an acceleration of 2 is drawn 6 long.
    const QvV3d acceleration = QvV3dSum(from, QvV3dScaled(GetAcceleration(), kAccelerationArrow));
    const QvV3d velocity = QvV3dSum(from, QvV3dScaled(GetFlightVelocity(), kVelocityArrow));
    DebugDrawArrow(&from, &acceleration, 255, 0, 0);
    DebugDrawArrow(&from, &velocity, 0, 255, 0);
    // The outline disappears once the phantom has left the world, which after an explosion is from
    // the next update on.
    if (m_pHelicopterPhantomShape != nullptr && m_pHelicopterPhantomShape->GetWorld() != nullptr)
        DebugDrawCollidable(m_pHelicopterPhantomShape->GetCollidable(), 255, 0, 0);
}
