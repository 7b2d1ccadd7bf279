// The jetpack entity: its commands, the lying and worn states (target
// registration and phantom), the entry locator, the gun mounts and the
// targeting callbacks.
#include "modules/jetpack/jetpack.h"

#include <cmath>
#include <cstdint>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/mainloop/mainloop.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/sentient.h"
#include "modules/turret/bonerotator/bonerotator.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "pyra/src/pyranames.h"
#include "vandre/src/qvmatrix.h"

const ClassID Jetpack::s_classId = "Jetpack";

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kSecondsToMs = 1000.0f;

// The "m_entry" locator, looked up once: every jetpack shares one model.
FrameQuery g_entryLocator = 0;
bool g_entryLocatorFound = false;

// Null without a physics manager, which AddPhantom takes as nothing to do.
PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

// The horizontal part of v at unit length; zero for a vertical or zero v, so
// that a user straight above the entry compares as 0 and not NaN.
QvV3d FlatUnit(const QvV3d& v) {
    const QvV3d flat{v.x, 0.0f, v.z};
    // For example (3, 5, 4) has the flat length 5 and becomes (0.6, 0, 0.8).
    const float length = std::sqrt(flat.x * flat.x + flat.z * flat.z);
    return length > 0.0f ? QvV3dScaled(flat, 1.0f / length) : QvV3d{0.0f, 0.0f, 0.0f};
}

// A packet's float as a 32-bit integer: beyond the range it saturates and a
// NaN gives 0, where a plain conversion is undefined.
int32_t ToInt32(float value) {
    // Only a NaN is unequal to itself.
    if (!(value == value)) return 0;
    // The bound is 2^31, which a float holds exactly; INT32_MAX itself would round up to it.
    // Anything below the bound therefore fits the cast.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

// The expression is only the text of the assertion, so it counts as unused wherever the macro
// expands to nothing.
void SetEffect(const AttributeCommand& cmd, VFXGuid& field, [[maybe_unused]] const char* expression) {
    const bool present = cmd.GetDataSize() >= sizeof(Guid);
    ZU_ASSERT_MSG(present, "%s", expression);
    if (!present) return;
    const Guid id = cmd.GetAs_QVSGUID();
    Pyra::GetNameFromGUID(&id, &field);
}

void SetGuid(const AttributeCommand& cmd, Guid& field) {
    const bool present = cmd.GetDataSize() >= sizeof(Guid);
    ZU_ASSERT_MSG(present, "pGuid");
    if (present) field = cmd.GetAs_QVSGUID();
}

}  // namespace

// A new jetpack starts in the lying state, registered as a target and with its phantom in the
// world. The phantom is created at the identity transform and reaches the entity's place only
// through SetPosition, which HandleAttributes calls at its end.
Jetpack::Jetpack(const AttributePacket* pPacket) : Animated(pPacket, kTickPriority) {
    AddTarget();
    // The axis runs from the origin up to 1.8, and the radius of 0.5 rounds off both ends, so the
    // capsule covers heights from -0.5 to 2.3 relative to the entity.
    auto* pCapsule = new PhysicsKit::CapsuleShape(PhysicsKit::Vector4(0.0f, 0.0f, 0.0f),
                                                  PhysicsKit::Vector4(0.0f, kPhantomHeight, 0.0f), kPhantomRadius);
    m_pPhantom = new PhysicsKit::SimpleShapePhantom(pCapsule, PhysicsKit::Transform::Identity(), kPhantomFilterInfo);
    AddPhantom();
    PhysicsProperty::SetEntityPtr(*m_pPhantom, this);
    // The phantom holds its own reference; ours goes at destruction, as the
    // shape's owner.
    m_pCapsule = pCapsule;
}

Jetpack::~Jetpack() {
    for (auto& gun : m_pRotator)
        for (BoneRotator*& rotator : gun) {
            delete rotator;
            rotator = nullptr;
        }
    m_audio.Release();
    // The phantom leaves the world before its reference is dropped, so the world is not left
    // holding a released phantom. While worn it is already out, and RemovePhantom does nothing.
    if (m_pPhantom != nullptr) {
        RemovePhantom();
        m_pCapsule->RemoveReference();
        m_pPhantom->RemoveReference();
        m_pPhantom = nullptr;
        m_pCapsule = nullptr;
    }
    RemoveTarget();
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
}

void Jetpack::HandleAttributes(const AttributePacket* pPacket) {
    Animated::HandleAttributes(pPacket);
    m_audio.HandleAttributes(pPacket);
    // The iterator is given this class's id, so the base's and the sound companion's commands are
    // left to their own handlers above.
    if (pPacket != nullptr)
        for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) HandleJetpackCommand(*it);
    SetPosition(GetPosition());
}

void Jetpack::HandleJetpackCommand(const AttributeCommand& cmd) {
    JetpackSettings& s = m_settings;
    const uint32_t id = cmd.GetCommandId();
    // Indexed directly by command ids 0 to 8, so the order of these nine entries is the packet's
    // numbering. Moving one would send a value to the wrong setting.
    float* const floats0[] = {&s.verticalAcceleration, &s.verticalDeceleration, &s.maxClimbSpeed,
                              &s.idleDescentSpeed,     &s.maxDescentSpeed,      &s.horizontalAcceleration,
                              &s.horizontalDrag,       &s.maxHorizontalSpeed,   &s.thrustStickDamping};
    float* const cameraFloats[] = {&s.cameraDistance, &s.cameraFieldOfView, &s.cameraHeight};
    float* const cameraRates[] = {&s.cameraYawRate, &s.cameraPitchRate, &s.cameraPitchLimit};
    uint32_t* const cameraFlags[] = {&s.cameraRelativeControls, &s.rightStickTurnsPlayer,
                                     &s.cameraIgnoresRightStickY};
    float* const cameraPush[] = {&s.cameraFollowRate, &s.cameraPushUpHeight, &s.cameraPushAsideDistance};
    VFXGuid* const thrustEffects[] = {&s.boostEffect, &s.cruiseEffect, &s.hoverEffect, &s.groundEffect};
    auto flag = [&cmd] { return cmd.GetAs_bool() ? 1u : 0u; };
    // False for a null name or a frame the model lacks; the handle is then left as it was.
    auto bone = [this, &cmd](FrameQuery& handle) {
        const char* name = cmd.GetAs_QvChar_ptr();
        return name != nullptr && InitBone(name, handle);
    };
    // Each slot gets one rotator at most. A repeated command queries the bone again but keeps the
    // existing rotator, so none is leaked.
    auto mount = [this, &cmd, &bone](uint32_t gun, uint32_t slot) {
        if (bone(m_settings.gunMount[gun][slot]) && m_pRotator[gun][slot] == nullptr)
            m_pRotator[gun][slot] = CreateBoneRotator(cmd.GetAs_QvChar_ptr(), kRotatorMin, kRotatorMax);
    };
    if (id <= 8) {
        *floats0[id] = cmd.GetAs_QvFloat();
        return;
    }
    switch (id) {
        case 9: s.hoverAllowed = flag(); break;
        case 10: s.strafeTurnAllowed = flag(); break;
        case 11: s.maxTurnRate = cmd.GetAs_QvFloat(); break;
        case 12: s.turnSmoothing = cmd.GetAs_QvFloat(); break;
        case 13: s.leanScale = cmd.GetAs_QvFloat(); break;
        case 14: s.leanBlend = cmd.GetAs_QvFloat(); break;
        case 15: s.accelerationSmoothing = cmd.GetAs_QvFloat(); break;
        case 16: s.pickupRange = cmd.GetAs_QvFloat(); break;
        // The cosine is stored so that IsValidTarget can compare it with a dot product: 60 degrees
        // becomes 0.5. A wider angle gives a smaller value.
        case 17: s.pickupCosAngle = std::cos(cmd.GetAs_QvFloat() * kDegreesToRadians); break;
        case 18: s.flightPhantomRadius = cmd.GetAs_QvFloat(); break;
        case 19: s.alwaysHover = flag(); break;
        case 20: s.wallHitSpeed = cmd.GetAs_QvFloat(); break;
        case 21: s.weaponSwitchDelay = ToInt32(cmd.GetAs_QvFloat()); break;
        // Seconds in the packet, whole milliseconds in the record: 0.25 becomes 250, and a
        // fraction of a millisecond is cut off.
        case 22: s.gunFireInterval = ToInt32(cmd.GetAs_QvFloat() * kSecondsToMs); break;
        case 23: s.gunDamage = cmd.GetAs_QvFloat(); break;
        case 24: s.gunSpread = cmd.GetAs_QvFloat(); break;
        case 25: s.gunShotWord = cmd.GetAs_QvUInt32(); break;
        case 26: bone(s.gunMount[JetpackSettings::GUN][JetpackSettings::MOUNT_MUZZLE]); break;
        case 27: mount(JetpackSettings::GUN, JetpackSettings::MOUNT_ROTATOR_A); break;
        case 28: mount(JetpackSettings::GUN, JetpackSettings::MOUNT_ROTATOR_B); break;
        case 29: SetEffect(cmd, s.gunMuzzleEffect, "pGUID"); break;
        case 30: SetEffect(cmd, s.gunImpactEffect, "pGUID"); break;
        case 31: SetEffect(cmd, s.gunTracerEffect, "pGUID"); break;
        case 32: SetGuid(cmd, s.m_projectileID); break;
        case 33: s.rocketDamage = cmd.GetAs_QvFloat(); break;
        // The record keeps the order the projectile shot takes them in.
        case 34: s.rocketProjectile[2] = cmd.GetAs_QvFloat(); break;
        case 35: s.rocketProjectile[0] = cmd.GetAs_QvFloat(); break;
        case 36: s.rocketProjectile[1] = cmd.GetAs_QvFloat(); break;
        case 37: s.rocketProjectile[3] = cmd.GetAs_QvFloat(); break;
        case 38: s.rocketFireInterval = ToInt32(cmd.GetAs_QvFloat() * kSecondsToMs); break;
        case 39: s.rocketShotWord = cmd.GetAs_QvUInt32(); break;
        case 40: bone(s.gunMount[JetpackSettings::ROCKET][JetpackSettings::MOUNT_MUZZLE]); break;
        case 41: mount(JetpackSettings::ROCKET, JetpackSettings::MOUNT_ROTATOR_A); break;
        case 42: mount(JetpackSettings::ROCKET, JetpackSettings::MOUNT_ROTATOR_B); break;
        case 43: SetEffect(cmd, s.rocketMuzzleEffect, "pGUID"); break;
        // Consecutive ids share a table through their offset from the first one: 45 gives index 1,
        // the field of view. The case labels keep the index inside the table.
        case 44: case 45: case 46: *cameraFloats[id - 44] = cmd.GetAs_QvFloat(); break;
        case 47: s.cameraPitch = cmd.GetAs_QvFloat() * kDegreesToRadians; break;
        case 48: case 49: case 50: *cameraRates[id - 48] = cmd.GetAs_QvFloat(); break;
        case 51: s.cameraRecentreDelay = cmd.GetAs_QvUInt32(); break;
        case 52: s.cameraClimbPitch = cmd.GetAs_QvFloat(); break;
        case 53: s.cameraClimbPitchThreshold = cmd.GetAs_QvFloat(); break;
        case 54: case 55: case 56: *cameraFlags[id - 54] = flag(); break;
        case 57: case 58: case 59: *cameraPush[id - 57] = cmd.GetAs_QvFloat(); break;
        case 60: SetGuid(cmd, s.lockOnCamera); break;
        case 61: case 62: case 63: case 64: SetEffect(cmd, *thrustEffects[id - 61], "pGUID"); break;
        case 65:
            // Unlike the gun mounts, which skip a missing bone silently, the two thruster bones
            // assert.
            if (!bone(s.m_vfxThrustBone[0])) ZU_ASSERT_MSG(false, "Invalid thruster bone 1 name!");
            break;
        case 66:
            if (!bone(s.m_vfxThrustBone[1])) ZU_ASSERT_MSG(false, "Invalid thruster bone 2 name!");
            break;
        default: break;  // later commands are not the jetpack's
    }
}

bool Jetpack::QueryInterface(ClassID classId, void** ppInterface) {
    // Ids are compared by text, so a caller's own copy of the class name also finds this class.
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return Animated::QueryInterface(classId, ppInterface);
}

void Jetpack::SetPosition(const QvV3d& position) {
    Entity::SetPosition(position);
    if (m_pPhantom != nullptr && m_pPhantom->GetWorld() != nullptr)
        m_pPhantom->SetPosition(PhysicsKit::Vector4(position.x, position.y, position.z, 1.0f));
}

void Jetpack::SetOwner(Sentient* pOwner) {
    if (pOwner != nullptr) {
        // Worn already: there is no registration or phantom to take out again.
        ZU_CHECK_MSG(m_pOwner.Get() == nullptr, , "!m_pOwner");
        RemoveTarget();
        RemovePhantom();
    } else if (m_pOwner.Get() != nullptr) {
        // Reached only when an owner is being taken off; null on a jetpack without an owner adds
        // nothing.
        AddTarget();
        AddPhantom();
        // Must follow AddPhantom: SetPosition moves the phantom only while it is in a world, so
        // during wear it kept the place where it was picked up.
        SetPosition(GetPosition());
    }
    // Stored last, because both branches above test the previous owner.
    m_pOwner = pOwner;
}

Sentient* Jetpack::GetOwner() const { return m_pOwner.Get(); }

void Jetpack::GetEntryMatrix(QvMatrix& out) {
    // The handle is queried from whichever jetpack asks first and then serves them all, which
    // holds only while they share the model.
    if (!g_entryLocatorFound) {
        QueryFrame(g_entryLocator, kEntryLocator);
        g_entryLocatorFound = true;
    }
    QvMatrix locator;
    GetFrameMatrix(locator, g_entryLocator);
    // With an unrotated, unscaled jetpack at (5, 0, 2) and a locator at (0, 1, 0) in the model,
    // the result lies at (5, 1, 2).
    out = *GetMatrix();
    // The locator acts first: its model-space frame carried into the world.
    QvMatrixTransform(&out, &locator, qvCOMBINE_PRE);
}

// Picks one world point and turns both guns toward it. An owner at the origin facing (0, 0, 1)
// without a target gives (0, 0, 10).
void Jetpack::AimGuns(bool useTarget) {
    Sentient* pOwner = m_pOwner.Get();
    ZU_CHECK_MSG(pOwner != nullptr, , "m_pOwner");
    QvV3d aim;
    if (useTarget && pOwner->HasTarget())
        pOwner->GetAimPoint(aim);
    else
        aim = QvV3dSum(pOwner->GetPosition(), QvV3dScaled(pOwner->GetAt(), kAimDistance));
    // Slot 0 turns about the Y axis and slot 1 about the X axis. Either is null when no command
    // named a bone the model has, and that axis then stays as it is.
    for (auto& gun : m_pRotator) {
        if (gun[0] != nullptr) gun[0]->AimAt(BoneRotator::AXIS_Y, 1.0f, aim);
        if (gun[1] != nullptr) gun[1]->AimAt(BoneRotator::AXIS_X, 1.0f, aim);
    }
}

bool Jetpack::InitBone(const char* name, FrameQuery& out) {
    // Tested before the query so that an unknown name leaves the caller's handle untouched.
    if (!HasFrame(name)) return false;
    QueryFrame(out, name);
    return true;
}

// The caller owns the result. Those made by the mount commands go into m_pRotator and are deleted
// by the destructor.
BoneRotator* Jetpack::CreateBoneRotator(const char* name, float minDegrees, float maxDegrees) {
    auto* rotator = new BoneRotator();
    rotator->Init(this, name, kRotatorRate, minDegrees, maxDegrees);
    return rotator;
}

void Jetpack::GetTargetPosition(Entity* pTarget, Entity* /*pUser*/, uint32_t /*purpose*/, QvV3d* pPoint) {
    auto* jetpack = Base::QueryInterface<Jetpack>(pTarget, s_classId);
    // Leaves the point unwritten when the target is not a jetpack.
    if (jetpack == nullptr || pPoint == nullptr) return;
    QvMatrix entry;
    jetpack->GetEntryMatrix(entry);
    *pPoint = entry.pos;
}

bool Jetpack::IsValidTarget(Entity* pTarget, Entity* pUser, const TargetingModeParameters* /*pMode*/,
                            bool* /*pSkipLineOfSight*/) {
    auto* jetpack = Base::QueryInterface<Jetpack>(pTarget, s_classId);
    if (jetpack == nullptr || pUser == nullptr) return false;
    const QvV3d user = pUser->GetPosition();
    QvMatrix entry;
    jetpack->GetEntryMatrix(entry);
    const QvV3d toUser = QvV3dDifference(user, entry.pos);
    const float range = jetpack->m_settings.pickupRange;
    // Squares are compared, which saves a root. Height counts here, unlike in the angle test
    // below: with a range of 2, an offset of (1, 2, 0) gives 5 against 4 and is refused.
    if (QvV3dDot(toUser, toUser) > range * range) return false;
    const QvV3d d = FlatUnit(toUser);
    const QvV3d a = FlatUnit(jetpack->GetAt());
    // The dot product is the cosine of the angle between the jetpack's facing and the user. With a
    // limit of 0.5, a user 45 degrees off gives about 0.71 and passes. One straight above the
    // entry gives 0 and passes only if the limit is 0 or less.
    return !(QvV3dDot(d, a) < jetpack->m_settings.pickupCosAngle);
}

void Jetpack::AddTarget() {
    TargetingManager* targets = TargetingManager::GetSingletonPtr();
    if (targets == nullptr || m_targetRegistered) return;
    TargetingInfo info(this);
    info.pfnFilter = &Jetpack::IsValidTarget;
    info.pfnGetPosition = &Jetpack::GetTargetPosition;
    // The flag takes the manager's answer, so a refused registration can be tried again and is
    // never removed by mistake.
    m_targetRegistered = targets->AddTarget(info, kTargetType);
}

void Jetpack::RemoveTarget() {
    TargetingManager* targets = TargetingManager::GetSingletonPtr();
    if (targets != nullptr && m_targetRegistered) targets->RemoveTarget(this, kTargetType);
    // Cleared even when the manager is gone, so a later AddTarget can register anew.
    m_targetRegistered = false;
}

void Jetpack::AddPhantom() {
    PhysicsKit::World* world = PhysicsWorld();
    // The check for a current world makes a repeated call harmless: the phantom is added once.
    if (m_pPhantom != nullptr && world != nullptr && m_pPhantom->GetWorld() == nullptr) world->AddPhantom(m_pPhantom);
}

void Jetpack::RemovePhantom() {
    // Asks the phantom for its world instead of the physics manager, so removal does not depend on
    // the manager singleton.
    if (m_pPhantom != nullptr && m_pPhantom->GetWorld() != nullptr) m_pPhantom->GetWorld()->RemovePhantom(m_pPhantom);
}
