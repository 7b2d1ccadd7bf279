// The wheeled vehicle: chassis, components, kit vehicle and its lifetime,
// placement, the per-frame follow and contact sweep, speeds and wheel
// transforms.

#include "modules/vehicles/wheeledvehicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/vehicles/vehiclecommand.h"
#include "physics/collisionfilter.h"
#include "physics/havokresource.h"
#include "physics/physicsassert.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"

using namespace PhysicsKit;

// Ties a game entity to a simulated vehicle: a chassis body, a set of components and the kit
// vehicle built from them. HandleAttributes drives the set-up: it creates or updates the
// components, fills the kit record from the packet and creates the kit vehicle once a physics
// world exists. The chassis enters the world at that point, while the action that runs the vehicle
// comes and goes through AddToWorld and RemoveFromWorld. With the action in the world, placement
// calls go to the kit vehicle and Update copies its pose back to the entity; otherwise they go to
// the chassis body.
const ClassID WheeledVehicle::s_classId = "WheeledVehicle";
const ClassID WheeledVehicle::s_kitVehicleClassId = "RaycastVehicle";

namespace {

PhysicsKit::World* CurrentWorld() {
    PhysicsManager* physics = PhysicsManager::GetSingletonPtr();
    return physics != nullptr ? physics->GetWorld() : nullptr;
}

// The product a * b applies b first and then a, so the order of the arguments matters;
// GetWheelTransform relies on it to spin a wheel before steering it.
Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

void TransformToQvMatrix(const Transform& t, QvMatrix& out) {
    QvMatrixSetIdentity(&out);
    HkVector4ToQvV3d(t.rotation.col[0], out.right);
    HkVector4ToQvV3d(t.rotation.col[1], out.up);
    HkVector4ToQvV3d(t.rotation.col[2], out.at);
    HkVector4ToQvV3d(t.translation, out.pos);
    // The axes and position were written straight into the fields, so the matrix has to be updated
    // before other matrix calls use it.
    QvMatrixUpdate(&out);
}

// The axis may have any length other than zero, as it is normalised before use.
Quaternion AxisAngle(const QvV3d& axis, float radians) {
    Vector4 a;
    QvV3dToHkVector4(axis, a);
    return Quaternion::FromAxisAngle(a.Normalized3(), radians);
}

// A float setting truncated to a screen coordinate; values outside the
// 16-bit range (or not a number) keep the current one.
void SetCoordinate(float value, uint16_t& coordinate) {
    // The range is tested before the cast because converting a float that does not fit into a
    // 16-bit integer is undefined in C++. 65535.9 still passes and becomes 65535.
    if (std::isfinite(value) && value >= 0.0f && value < 65536.0f) coordinate = uint16_t(value);
}

// Tells each entity the swept phantom touches that the vehicle touched it.
class VehicleContactCollector : public CdPointCollector {
public:
    explicit VehicleContactCollector(Entity* pVehicle) : m_pVehicle(pVehicle) {}

    void AddCdPoint(const CdPoint& point) override {
        if (point.bodyA == nullptr || point.bodyB == nullptr) return;
        const Collidable* a = point.bodyA->rootCollidable;
        const Collidable* b = point.bodyB->rootCollidable;
        Entity* pA = PhysicsProperty::GetEntityFromCollidable(a);
        Entity* pB = PhysicsProperty::GetEntityFromCollidable(b);
        // The chassis and the contact phantom both carry the vehicle as their entity, so a hit
        // between the two gives equal pointers and is dropped here. Bodies without an entity are
        // dropped as well.
        if (pA == nullptr || pB == nullptr || pA == pB) return;
        if (pA == m_pVehicle) {
            // The other entity is told, and the type it gets is that of the vehicle's own
            // collidable, whichever side of the pair the vehicle is on. The last argument is the
            // address of the point, and nothing here keeps that point alive after the call.
            pB->OnContact(m_pVehicle, a->GetType(), reinterpret_cast<uintptr_t>(&point));
        } else if (pB == m_pVehicle) {
            pA->OnContact(m_pVehicle, b->GetType(), reinterpret_cast<uintptr_t>(&point));
        }
    }

private:
    Entity* m_pVehicle;
};

// Clears the pointer along with the reference, so releasing the same member twice has no further
// effect. DestroyHavokVehicle depends on this, since it can run again from the destructor.
template <typename T>
void Release(T*& object) {
    if (object != nullptr) object->RemoveReference();
    object = nullptr;
}

}  // namespace

// ---- construction and destruction ----

WheeledVehicle::WheeledVehicle(const AttributePacket* pPacket, uint16_t tickPriority)
    : BaseVehicle(pPacket, tickPriority) {
    GroupManager* groups = GroupManager::GetSingletonPtr();
    if (groups != nullptr) groups->AddToGroup(this, GROUP_VEHICLE_WHEELED);

    HavokResourceHeader* pData = FindPhysicsData(pPacket);
    if (pData != nullptr) {
        ReferencedObject* pClone = pData->CloneObject("DynamicObject");
        m_pChassis = dynamic_cast<RigidBody*>(pClone);
        // A clone that is not a rigid body still carries a reference, which must be dropped here
        // because m_pChassis did not take it.
        if (m_pChassis == nullptr && pClone != nullptr) pClone->RemoveReference();
        PHYSICS_ASSERT_MSG(m_pChassis != nullptr, "m_pChassis",
                           "Collision resource for vehicle does not contain a rigid body named \"DynamicObject\"");
        if (m_pChassis != nullptr) {
            PHYSICS_ASSERT_MSG(m_pChassis->GetMass() == 1.0f, "m_pChassis->getMass() == 1.0f",
                               "The mass of the collision geometry resource used for the vehicle chassis must be "
                               "equal to 1.0f");
            SetChassisMotion(m_pChassis);
        }
    }
    // Reached both when there is no physics data and when its object was missing or of the wrong
    // type.
    if (m_pChassis == nullptr) {
        ZU_WARNING(false, "Wheeled vehicle is using auto created collision because no collision asset is attached.");
        m_pChassis = CreateDefaultChassis();
        PHYSICS_ASSERT_MSG(m_pChassis != nullptr, "m_pChassis",
                           "Wheeled vehicle was not able to create collision geometry for vehicle chassis.");
    }
    if (m_pChassis != nullptr) {
        // The contact collector finds the vehicle through this pointer; without it, hits on the
        // chassis would have no entity.
        PhysicsProperty::SetEntityPtr(*m_pChassis, this);
        m_collisionTuner.SetEntity(m_pChassis);
        m_pChassis->SetProcessContactCallbackDelay(0);
        // Must be read before a custom centre is applied: ApplyCentreOfMass measures its shifts
        // from this point and returns to it when the custom centre is switched off.
        m_initialCentreOfMass = m_pChassis->GetCenterOfMassLocal();
    }
}

// The kit vehicle goes before the chassis and the components, because DestroyHavokVehicle still
// needs the chassis to detach the listener and to leave the world. The calls are qualified since
// the derived parts are already gone. The suspension is absent from the list because each kind's
// wheel parts own it and have released it by now.
WheeledVehicle::~WheeledVehicle() {
    if (m_pVehicleAction != nullptr && m_pVehicleAction->GetWorld() != nullptr) WheeledVehicle::RemoveFromWorld();
    WheeledVehicle::DestroyHavokVehicle();
    Release(m_pChassis);
    Release(m_pEngine);
    Release(m_pAerodynamics);
    Release(m_pChassisComponent);
    Release(m_pBrake);
    Release(m_pWheels);
    Release(m_pTransmission);
    Release(m_pSteering);
    Release(m_pDriverInput);
    Release(m_pDamper);
    m_collisionTuner.SetEntity(nullptr);
}

bool WheeledVehicle::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId || (classId != nullptr && std::strcmp(classId, s_classId) == 0)) {
        if (ppInterface != nullptr) *ppInterface = this;
        return true;
    }
    // Compared by address alone, so callers must pass s_kitVehicleClassId itself rather than equal
    // text. Before the kit vehicle exists the answer is false and *ppInterface is left as it was.
    if (classId == s_kitVehicleClassId) {
        if (m_pHavokWheeledVehicle == nullptr) return false;
        if (ppInterface != nullptr) *ppInterface = static_cast<PhysicsKit::RaycastVehicle*>(m_pHavokWheeledVehicle);
        return true;
    }
    return BaseVehicle::QueryInterface(classId, ppInterface);
}

// ---- attributes ----

void WheeledVehicle::HandleAttributes(const AttributePacket* pPacket) {
    BaseVehicle::HandleAttributes(pPacket);
    ReadDebugAttributes(pPacket);
    RaycastVehicleCinfo record;
    // Loading the present settings first means that the Init below changes only what the packet
    // names; for a new vehicle the record keeps its defaults.
    if (IsInitialised()) m_pHavokWheeledVehicle->GetCinfo(record);
    // Virtual, so a kind adds its suspension here. It must run before CreateHavokVehicle, which
    // copies the component pointers into the record.
    SetupComponents(pPacket);
    m_collisionTuner.HandleAttributes(pPacket);
    const bool changed = ReadVehicleAttributes(pPacket, record);
    if (!IsInitialised()) {
        CreateHavokVehicle(record);
        // Carries out a SetInWorld(true) that came before there was a kit vehicle to add.
        if (m_wantInWorld != 0 && m_pHavokWheeledVehicle != nullptr) AddToWorld();
    } else if (changed) {
        m_pHavokWheeledVehicle->Init(record);
    }
}

void WheeledVehicle::ReadDebugAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        // Commands 11 to 20 are handled here and ignored by ReadVehicleAttributes, which walks the
        // same class for 0 to 10.
        if (id == 11 || id == 12) {
            COMMAND_VALUE(float, value, id == 11 ? "pX" : "pY");
            SetCoordinate(value, id == 11 ? m_debugTextX : m_debugTextY);
        } else if (id >= 13 && id <= 20) {
            COMMAND_VALUE(uint32_t, on, "pFlag");
            if (on != 0) {
                // Commands 13 to 20 map to flags 0 to 7, so command 15 switches flag 2.
                SetDebugFlag(id - 13);
            } else {
                ClearDebugFlag(id - 13);
            }
        }
    }
}

// The result tells the caller whether the record must be handed to Init again. Friction and
// restitution do not count, because they go straight to the chassis body.
bool WheeledVehicle::ReadVehicleAttributes(const AttributePacket* pPacket, RaycastVehicleCinfo& record) {
    if (pPacket == nullptr) return false;
    bool changed = false;
    // The centre is applied once after the loop, so commands 0 and 1 may come in either order and
    // the shift uses the final values of both.
    bool applyCentre = false;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: {
                COMMAND_VALUE(bool, on, "pUse");
                if (uint32_t(on) != m_useCustomCentreOfMass) {
                    m_useCustomCentreOfMass = on ? 1 : 0;
                    changed = applyCentre = true;
                }
                break;
            }
            case 1: {
                COMMAND_VALUE(Vector4, centre, "pCenter");
                // Stored even while the custom centre is off, so that a later command 0 can switch
                // it on without sending the point again.
                m_customCentreOfMass = centre;
                if (m_useCustomCentreOfMass != 0) changed = applyCentre = true;
                break;
            }
            case 2: {
                COMMAND_VALUE(float, friction, "pFriction");
                if (m_pChassis != nullptr) m_pChassis->SetFriction(friction);
                break;
            }
            case 3: {
                COMMAND_VALUE(float, restitution, "pRestitution");
                if (m_pChassis != nullptr) m_pChassis->SetRestitution(restitution);
                break;
            }
            case 4: {
                COMMAND_VALUE(float, v, "pFrictionEqualizer");
                record.frictionEqualizer = v, changed = true;
                break;
            }
            case 5: {
                COMMAND_VALUE(float, v, "pTorqueRollFactor");
                record.torqueRollFactor = v, changed = true;
                break;
            }
            case 6: {
                COMMAND_VALUE(float, v, "pTorquePitchFactor");
                record.torquePitchFactor = v, changed = true;
                break;
            }
            case 7: {
                COMMAND_VALUE(float, v, "pTorqueYawFactor");
                record.torqueYawFactor = v, changed = true;
                break;
            }
            case 8: {
                COMMAND_VALUE(float, v, "pExtraTorqueFactor");
                record.extraTorqueFactor = v, changed = true;
                break;
            }
            case 9: {
                COMMAND_VALUE(float, v, "pMaxVelocityPositionFriction");
                record.maxVelocityForPositionalFriction = v, changed = true;
                break;
            }
            case 10: {
                COMMAND_VALUE(float, v, "pNormalClippingAngle");
                record.normalClippingAngle = v, changed = true;
                break;
            }
            default:
                break;
        }
    }
    if (applyCentre) ApplyCentreOfMass(m_customCentreOfMass, record);
    return changed;
}

void WheeledVehicle::ApplyCentreOfMass(const Vector4& centre, RaycastVehicleCinfo& record) {
    ZU_CHECK(m_pChassis != nullptr, );
    const float mass = m_pChassis->GetMass();
    Rotation inertia = m_pChassis->GetInertiaLocal();
    // Back to the tensor about the initial centre, then out to the new one.
    ShiftInertiaBackForPointMass(m_pChassis->GetCenterOfMassLocal() - m_initialCentreOfMass, mass, inertia);
    if (m_useCustomCentreOfMass != 0) {
        ShiftInertiaForPointMass(centre - m_initialCentreOfMass, mass, inertia);
        m_pChassis->SetCenterOfMassLocal(centre);
    } else {
        m_pChassis->SetCenterOfMassLocal(m_initialCentreOfMass);
    }
    m_pChassis->SetInertiaLocal(inertia);
    // The kit vehicle takes its inertia from the record and not from the body, so the record has
    // to follow the new tensor.
    SetUnitInertia(inertia, record);
}

// Inertia per unit of mass, taken from the diagonal: y is yaw, z is roll and x is pitch. A mass of
// 2 with a y entry of 3 gives a yaw value of 1.5. A mass of zero gives zeros instead of a division
// by zero.
void WheeledVehicle::SetUnitInertia(const Rotation& inertia, RaycastVehicleCinfo& record) {
    ZU_CHECK(m_pChassis != nullptr, );
    const float k = m_pChassis->GetMass() > 0.0f ? 1.0f / m_pChassis->GetMass() : 0.0f;
    record.chassisUnitInertiaYaw = k * inertia.col[1].y;
    record.chassisUnitInertiaRoll = k * inertia.col[2].z;
    record.chassisUnitInertiaPitch = k * inertia.col[0].x;
}

// A component that exists is updated, a missing one created: a packet that
// came before the kit vehicle could be made finds its components again.
void WheeledVehicle::SetupComponents(const AttributePacket* pPacket) {
    const WheeledVehicleLayout& layout = *this;
// Creation is retried with each packet while the member is still null. The driver input stays
// outside the macro because it is created once and has no update step.
#define SETUP_COMPONENT(member, Name, expression)                    \
    if (member == nullptr) {                                         \
        member = Create##Name(pPacket, layout);                      \
        PHYSICS_ASSERT(member != nullptr, expression);               \
    } else {                                                         \
        Update##Name(pPacket, member, layout);                       \
    }
    SETUP_COMPONENT(m_pEngine, Engine, "engine != 0")
    SETUP_COMPONENT(m_pAerodynamics, Aerodynamics, "aero != 0")
    SETUP_COMPONENT(m_pChassisComponent, ChassisComponent, "chassis != 0")
    SETUP_COMPONENT(m_pBrake, Brake, "brakes != 0")
    SETUP_COMPONENT(m_pWheels, Wheels, "wheels != 0")
    SETUP_COMPONENT(m_pTransmission, Transmission, "transmission != 0")
    SETUP_COMPONENT(m_pSteering, Steering, "steering != 0")
    if (m_pDriverInput == nullptr) m_pDriverInput = CreateDriverInput(pPacket, layout);
    SETUP_COMPONENT(m_pDamper, Damper, "damper != 0")
#undef SETUP_COMPONENT
}

void WheeledVehicle::AddExternalControllers(RaycastVehicleCinfo& record) {
    if (m_pDamper != nullptr) record.externalVehicleControllers.push_back(m_pDamper);
}

// ---- the kit vehicle ----

void WheeledVehicle::CreateHavokVehicle(RaycastVehicleCinfo& record) {
    PHYSICS_ASSERT(m_pChassis != nullptr, "m_pChassis");
    World* pWorld = CurrentWorld();
    // Returning here leaves the components in place, so a later packet can try again once a world
    // exists. An existing kit vehicle is not replaced.
    if (m_pChassis == nullptr || pWorld == nullptr || m_pHavokWheeledVehicle != nullptr) return;
    record.chassis = m_pChassisComponent;
    record.wheels = m_pWheels;
    record.driverInput = m_pDriverInput;
    record.steering = m_pSteering;
    record.engine = m_pEngine;
    record.transmission = m_pTransmission;
    record.brake = m_pBrake;
    record.aerodynamics = m_pAerodynamics;
    // The suspension comes from the derived kind through a virtual call, unlike the other
    // components, which are members of this class.
    record.suspension = GetSuspension();
    record.chassisMotionState = m_pChassis;
    record.world = pWorld;
    // Emptied first so that a record filled earlier does not list the damper twice.
    record.externalVehicleControllers.clear();
    AddExternalControllers(record);
    // Read from the body at this point, so a custom centre of mass applied from the same packet is
    // already included.
    SetUnitInertia(m_pChassis->GetInertiaLocal(), record);
    // The chassis joins the world with the creation of the kit vehicle, while the action waits for
    // AddToWorld.
    if (m_pChassis->GetWorld() == nullptr) pWorld->AddEntity(m_pChassis);

    m_pHavokWheeledVehicle = CreateHavokWheeledVehicle(record);
    PHYSICS_ASSERT(m_pHavokWheeledVehicle != nullptr, "m_pHavokWheeledVehicle");
    if (m_pHavokWheeledVehicle == nullptr) return;
    m_pVehicleFramework = CreateVehicleFramework(m_pHavokWheeledVehicle);
    m_pVehicleAction = new HavokWheeledVehicleAction(m_pChassis, m_pHavokWheeledVehicle);
    m_pChassis->AddCollisionListener(this);

    // Shares the chassis shape but has its own layer, and serves only to sweep the path between
    // two frames in SweepContacts.
    m_pContactPhantom = new CachingShapePhantom(
        m_pChassis->GetCollidable()->GetShape(), m_pChassis->GetTransform(),
        CollisionFilter::MakeFilterInfo(CONTACT_PHANTOM_LAYER, CONTACT_PHANTOM_MATERIAL, 0));
    if (m_pContactPhantom != nullptr) {
        PhysicsProperty::SetEntityPtr(*m_pContactPhantom, this);
        pWorld->AddPhantom(m_pContactPhantom);
    }
}

// Undoes CreateHavokVehicle but keeps the chassis and the components, so the kit vehicle can be
// built again from them. Each part is checked first, which lets the call run on a vehicle that was
// only partly built or is already torn down.
void WheeledVehicle::DestroyHavokVehicle() {
    if (m_pChassis != nullptr) {
        if (World* pWorld = m_pChassis->GetWorld()) pWorld->RemoveEntity(m_pChassis);
        if (m_pContactPhantom != nullptr) {
            if (World* pWorld = m_pContactPhantom->GetWorld()) pWorld->RemovePhantom(m_pContactPhantom);
            Release(m_pContactPhantom);
        }
        // The listener joins the chassis with the kit vehicle; a vehicle
        // that never got one (no world) has none to remove.
        if (m_pHavokWheeledVehicle != nullptr) m_pChassis->RemoveCollisionListener(this);
    }
    Release(m_pVehicleFramework);
    // The action has to leave its world before the reference is dropped, as the world is reached
    // through the action.
    if (m_pVehicleAction != nullptr && m_pVehicleAction->GetWorld() != nullptr) {
        m_pVehicleAction->GetWorld()->RemoveAction(m_pVehicleAction);
    }
    Release(m_pVehicleAction);
    Release(m_pHavokWheeledVehicle);
}

void WheeledVehicle::AddToWorld() {
    PHYSICS_ASSERT_MSG(m_pHavokWheeledVehicle != nullptr, "m_pHavokWheeledVehicle",
                       "Havok vehicle has not yet been created, and so cannot be added to physical sim.");
    World* pWorld = CurrentWorld();
    if (m_pHavokWheeledVehicle == nullptr || m_pVehicleAction == nullptr || pWorld == nullptr) return;
    m_pChassis->GetCollidable()->SetCollisionFilterInfo(
        CollisionFilter::MakeFilterInfo(CHASSIS_LAYER, GetCollisionMaterial(), 0));
    // A world that already holds the chassis must be told about the new filter info, since it was
    // written straight to the collidable.
    if (m_pChassis->GetWorld() != nullptr) m_pChassis->GetWorld()->UpdateCollisionFilterOnEntity(m_pChassis);
    if (m_pVehicleAction->GetWorld() == nullptr) pWorld->AddAction(m_pVehicleAction);
    // Moves made while the vehicle was out of the world went to the entity and the chassis body
    // only, so the kit vehicle takes the entity's placement now. Settle and Stop come after it so
    // that they act on the vehicle where the entity stands.
    if (const QvMatrix* pMatrix = GetMatrix()) m_pHavokWheeledVehicle->SetMatrix(*pMatrix);
    m_pHavokWheeledVehicle->Settle();
    m_pHavokWheeledVehicle->Stop();
}

// Only the action leaves; the chassis and the contact phantom stay in the world until
// DestroyHavokVehicle.
void WheeledVehicle::RemoveFromWorld() {
    if (m_pVehicleAction != nullptr && m_pVehicleAction->GetWorld() != nullptr) {
        m_pVehicleAction->GetWorld()->RemoveAction(m_pVehicleAction);
    }
}

void WheeledVehicle::SetInWorld(bool inWorld) {
    // The wish is recorded even if nothing can be done yet, and HandleAttributes acts on it once
    // the kit vehicle has been created.
    m_wantInWorld = inWorld ? 1 : 0;
    if (!inWorld) {
        if (IsInWorld()) RemoveFromWorld();
    } else if (m_pHavokWheeledVehicle != nullptr && m_pVehicleAction != nullptr &&
               m_pVehicleAction->GetWorld() == nullptr) {
        AddToWorld();
    }
}

bool WheeledVehicle::IsInitialised() { return BaseVehicle::IsInitialised() && m_pHavokWheeledVehicle != nullptr; }

bool WheeledVehicle::IsInWorld() {
    return IsInitialised() && m_pVehicleAction != nullptr && m_pVehicleAction->GetWorld() != nullptr;
}

// ---- placement ----

void WheeledVehicle::SetPosition(const QvV3d& position) {
    Entity::SetPosition(position);
    // In the world the kit vehicle has to make the move itself; outside it the body is moved
    // directly, and AddToWorld later places the kit vehicle from the entity's matrix. The other
    // placement methods choose in the same way.
    if (IsInWorld()) {
        m_pHavokWheeledVehicle->SetPosition(position);
    } else if (m_pChassis != nullptr) {
        Vector4 p;
        QvV3dToHkVector4(position, p);
        m_pChassis->SetPosition(p);
    }
}

void WheeledVehicle::SetOrientation(const QvMatrix& matrix) {
    BaseVehicle::SetOrientation(matrix);
    if (IsInWorld()) {
        m_pHavokWheeledVehicle->SetOrientation(matrix);
    } else if (m_pChassis != nullptr) {
        Quaternion q;
        QvMatrixToHkQuaternion(matrix, q);
        m_pChassis->SetRotation(q);
    }
}

void WheeledVehicle::RotateAboutAxis(const QvV3d& axis, float radians) {
    BaseVehicle::RotateAboutAxis(axis, radians);
    if (IsInWorld()) {
        m_pHavokWheeledVehicle->RotateAboutAxis(axis, radians);
    } else if (m_pChassis != nullptr) {
        m_pChassis->SetRotation(AxisAngle(axis, radians));
    }
}

void WheeledVehicle::SetMatrix(const QvMatrix& matrix) {
    BaseVehicle::SetMatrix(matrix);
    if (IsInWorld()) {
        m_pHavokWheeledVehicle->SetMatrix(matrix);
    } else if (m_pChassis != nullptr) {
        Quaternion q;
        QvMatrixToHkQuaternion(matrix, q);
        Vector4 p;
        QvV3dToHkVector4(matrix.pos, p);
        m_pChassis->SetPositionAndRotation(p, q);
    }
}

void WheeledVehicle::Rotate(const QvV3d& axis, float radians) {
    Entity::Rotate(axis, radians);
    if (m_pChassis == nullptr) return;
    QvMatrix m;
    // The rotation is read back from the entity after its own turn, in orthonormal form, because a
    // scaled matrix would not convert to a proper quaternion.
    GetOrthoNormalMatrix(m);
    if (IsInWorld()) {
        m_pHavokWheeledVehicle->SetOrientation(m);
    } else {
        Quaternion q;
        QvMatrixToHkQuaternion(m, q);
        m_pChassis->SetRotation(q);
    }
}

void WheeledVehicle::OnMatrixSet() {
    // The body starts from rest at its new place instead of carrying over the velocity it had at
    // the old one.
    if (m_pChassis != nullptr) {
        m_pChassis->SetLinearVelocity(Vector4{});
        m_pChassis->SetAngularVelocity(Vector4{});
    }
    BaseVehicle::OnMatrixSet();
}

void WheeledVehicle::GetCentre(QvV3d& out) {
    if (m_pChassis == nullptr || m_pChassis->GetCollidable()->GetShape() == nullptr) {
        Entity::GetCentre(out);
        return;
    }
    Vector4 min, max;
    // The centre is the middle of the world-space bounding box, so it shifts as the vehicle turns
    // and need not match the centre of mass. A box from y 0 to y 2 gives 1.
    m_pChassis->GetCollidable()->GetShape()->GetAabb(m_pChassis->GetTransform(), kCentreTolerance, min, max);
    HkVector4ToQvV3d((min + max) * 0.5f, out);
}

// ---- speeds ----

float GetRigidBodySpeed(const RigidBody* body) { return body != nullptr ? body->GetLinearVelocity().Length3() : 0.0f; }

void GetRigidBodyVelocity(QvV3d& out, const RigidBody* body) {
    if (body == nullptr) {
        out = {0.0f, 0.0f, 0.0f};
        return;
    }
    HkVector4ToQvV3d(body->GetLinearVelocity(), out);
}

void WheeledVehicle::GetVelocity(QvV3d& out) { GetRigidBodyVelocity(out, m_pChassis); }
void WheeledVehicle::GetLinearVelocity(QvV3d& out) { GetRigidBodyVelocity(out, m_pChassis); }
// Uses all three components of the velocity, so a falling vehicle has speed too.
float WheeledVehicle::GetSpeed() { return GetRigidBodySpeed(m_pChassis); }
float WheeledVehicle::GetSpeedMph() { return GetSpeed() * kMphPerMetrePerSecond; }
float WheeledVehicle::GetSpeedKmh() { return GetSpeed() * kKmhPerMetrePerSecond; }

// Works out as v + 0.005 * v^3, so the distance grows faster than the speed: 10 gives 15, 20 gives
// 60 and 30 gives 165.
float WheeledVehicle::GetBrakingDistance() {
    const float v = GetSpeed();
    return ((v * 0.005f) * v + 1.0f) * v;
}

float WheeledVehicle::GetRPM() { return IsInitialised() ? m_pHavokWheeledVehicle->GetRPM() : 0.0f; }

// ---- per frame ----

void WheeledVehicle::Update(float seconds) {
    if (IsInWorld()) {
        const QvMatrix* pOld = GetMatrix();
        QvMatrix old;
        if (pOld != nullptr) {
            // Copied by value, because SetMatrixScaled below changes the entity's matrix and the
            // sweep still needs the old position.
            old = *pOld;
        } else {
            QvMatrixSetIdentity(&old);
        }
        QvMatrix now;
        m_pHavokWheeledVehicle->GetMatrix(now);
        // SetMatrix would send the pose straight back to the kit vehicle it was just read from.
        SetMatrixScaled(now);
        if (m_pContactPhantom != nullptr) SweepContacts(old, now);
    }
    if (m_debugFlags != 0) DrawDebugDisplays(seconds);
}

// Casts the phantom from last frame's position to this one, so an entity that the vehicle passed
// between two frames is still told of the contact.
void WheeledVehicle::SweepContacts(const QvMatrix& from, const QvMatrix& to) {
    VehicleContactCollector collector(this);
    Vector4 start;
    QvV3dToHkVector4(from.pos, start);
    LinearCastInput cast;
    QvV3dToHkVector4(to.pos, cast.to);
    m_pContactPhantom->SetPositionAndLinearCast(start, cast, collector, nullptr);
    // The cast is given positions only, so the phantom is then set to the full chassis transform
    // and carries the right rotation into the next sweep.
    m_pContactPhantom->SetTransform(m_pChassis->GetTransform());
}

// Builds the wheel's placement relative to the chassis and then carries it over to the entity's
// matrix. A missing suspension or a wheel index outside its arrays leaves the identity in out.
void WheeledVehicle::GetWheelTransform(int wheel, QvMatrix& out) {
    QvMatrixSetIdentity(&out);
    const DefaultSuspension* pSuspension = GetSuspensionComponent();
    ZU_CHECK(pSuspension != nullptr && wheel >= 0, );
    const DefaultSuspensionCinfo& springs = pSuspension->GetInfo();
    const size_t w = size_t(wheel);
    ZU_CHECK(w < springs.wheelsHardpointCS.size() && w < springs.wheelsDirectionCS.size() &&
                 w < springs.wheelsLength.size(), );
    Transform local;
    // Outside the world the wheel hangs at the full suspension length without steering or spin;
    // the simulated values replace these below.
    float length = springs.wheelsLength[w];
    const WheelInfo* pInfo = IsInWorld() && m_pWheels != nullptr ? m_pWheels->GetWheelInfo(wheel) : nullptr;
    if (pInfo != nullptr) {
        const Quaternion spin = Quaternion::FromAxisAngle(pInfo->spinAxisCs.Normalized3(), -pInfo->spinAngle);
        // The spin is applied first, about the wheel's own axle, and the steering then turns the
        // spinning wheel as a whole.
        local.rotation = Rotation::FromQuaternion(Multiply(pInfo->steeringOrientationCs, spin));
        length = pInfo->currentSuspensionLength;
    }
    // A hardpoint of (1, 0, 2) with direction (0, -1, 0) and length 0.3 puts the wheel centre at
    // (1, -0.3, 2).
    local.translation = springs.wheelsHardpointCS[w] + springs.wheelsDirectionCS[w] * length;
    TransformToQvMatrix(local, out);
    // Without an entity matrix the result stays relative to the chassis.
    if (const QvMatrix* pEntity = GetMatrix()) QvMatrixTransform(&out, pEntity, qvCOMBINE_POST);
}

// ---- tuning helpers ----

float GearRatioForSpeed(float mph, float radius, float rpm) {
    // The divisor is the wheel's turns per minute at the given road speed. 60 mph on a radius of
    // 0.5 is 26.75 m/s, or 53.5 radians per second, or about 511 turns per minute, so 3000 rpm
    // needs a ratio of about 5.87. The speed must not be zero.
    return rpm / (mph * 1.605f / 3.6f / radius * 60.0f / 6.2831855f);
}

// Gives 0 up to start and has no upper bound: with start 100 and range 400, a density of 300 gives
// 0.5 and one of 900 gives 2. The range must not be zero.
float NormalisedWheelValue(const WheeledVehicle& vehicle, int wheel, float start, float range) {
    const DefaultWheels* pWheels = vehicle.GetWheels();
    const WheelInfo* pInfo = pWheels != nullptr ? pWheels->GetWheelInfo(wheel) : nullptr;
    if (pInfo == nullptr || pInfo->skidEnergyDensity <= start) return 0.0f;
    return (pInfo->skidEnergyDensity - start) / range;
}

// Forward slip divided by the rim speed: radius 0.5 at 40 radians per second is 20, so a slip of 2
// gives 0.1. A wheel that does not turn has no rim speed to divide by, so any slip counts as a
// full 1 or -1 by its sign.
float LongitudinalSlipRatio(const WheeledVehicle& vehicle, int wheel) {
    const DefaultWheels* pWheels = vehicle.GetWheels();
    const WheelInfo* pInfo = pWheels != nullptr ? pWheels->GetWheelInfo(wheel) : nullptr;
    if (pInfo == nullptr) return 0.0f;
    const float divisor = pWheels->GetInfo().wheelsRadius[size_t(wheel)] * pInfo->spinVelocity;
    const float slip = pInfo->forwardSlipVelocity;
    if (divisor != 0.0f) return slip / divisor;
    if (slip == 0.0f) return 0.0f;
    return slip > 0.0f ? 1.0f : -1.0f;
}
