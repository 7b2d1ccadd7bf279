// The game's kit vehicle, its stepping action with the action's class record,
// the skid-mark framework and the chassis helpers.

#include "modules/vehicles/havokwheeledvehicle.h"

#include <cstddef>
#include <new>
#include <string>

#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "physics/rayquery.h"
#include "physics/zumaterial.h"
#include "platform/physics/kitserial.h"
#include "vandre/src/qvmatrix.h"

using PhysicsKit::ClassFunctions;
using PhysicsKit::ClassInfo;
using PhysicsKit::ClassMember;
using PhysicsKit::ReferencedObject;
using PhysicsKit::RigidBody;
using PhysicsKit::Vector4;

// ---- the kit vehicle ----

const ClassInfo HavokWheeledVehicle::s_class = {"HavokWheeledVehicle", &PhysicsKit::RaycastVehicle::s_class};

void HavokWheeledVehicle::GetSurfaceFriction(const PhysicsKit::WorldRayCastOutput& hit, float& friction) const {
    // The caller sets friction beforehand, and each path that finds no material leaves that value
    // alone. The hit test must come first, because the collidable is read from the hit below.
    if (!hit.HasHit()) return;
    // The shape key says which part of the shape was struck, so one ground mesh can give different
    // friction from one wheel to the next.
    const ZuMaterial* material = GetStorageMeshMaterial(hit.rootCollidable->GetShape(), hit.shapeKey);
    if (material != nullptr) friction = PhysicsManager::GetMaterialFriction(uint32_t(material->materialType));
}

HavokWheeledVehicle* CreateHavokWheeledVehicle(const PhysicsKit::RaycastVehicleCinfo& info) {
    return HavokWheeledVehicle::Create(info);
}

HavokWheeledVehicle* HavokWheeledVehicle::Create(const PhysicsKit::RaycastVehicleCinfo& info) {
    // Whatever InitOrRelease returns is passed straight on, so callers must test for null before
    // using the vehicle.
    return InitOrRelease(new HavokWheeledVehicle(), info);
}

void HavokWheeledVehicle::SetMatrix(const QvMatrix& matrix) {
    if (GetChassis() == nullptr) return;
    PhysicsKit::Quaternion rotation;
    QvMatrixToHkQuaternion(matrix, rotation);
    Vector4 position;
    QvV3dToHkVector4(matrix.pos, position);
    // Position and rotation go in with one call, so the chassis never stands at the new place with
    // the old rotation. SetPosition and SetOrientation each change one half and keep the other.
    GetChassis()->SetPositionAndRotation(position, rotation);
}

void HavokWheeledVehicle::SetPosition(const QvV3d& position) {
    if (GetChassis() == nullptr) return;
    Vector4 p;
    QvV3dToHkVector4(position, p);
    GetChassis()->SetPosition(p);
}

void HavokWheeledVehicle::GetMatrix(QvMatrix& out) const {
    // Without a chassis out is not written, so the caller should give it a usable value first.
    if (GetChassis() != nullptr) HkTransformToQvMatrix(*GetChassis(), out);
}

void HavokWheeledVehicle::RotateAboutAxis(const QvV3d& axis, float radians) {
    if (GetChassis() == nullptr) return;
    Vector4 a;
    QvV3dToHkVector4(axis, a);
    // This replaces the chassis rotation and does not add to it, so repeating the call with the
    // same arguments changes nothing further. The axis is normalised first: (0, 2, 0) acts like
    // (0, 1, 0).
    GetChassis()->SetRotation(PhysicsKit::Quaternion::FromAxisAngle(a.Normalized3(), radians));
}

void HavokWheeledVehicle::SetOrientation(const QvMatrix& matrix) {
    if (GetChassis() == nullptr) return;
    PhysicsKit::Quaternion rotation;
    QvMatrixToHkQuaternion(matrix, rotation);
    GetChassis()->SetRotation(rotation);
}

void HavokWheeledVehicle::Stop() {
    if (GetChassis() == nullptr) return;
    // Only the velocities are cleared; the placement of the chassis stays as it is.
    GetChassis()->SetLinearVelocity(Vector4{});
    GetChassis()->SetAngularVelocity(Vector4{});
}

void HavokWheeledVehicle::Settle() {
    if (GetChassis() == nullptr) return;
    // The step and its inverse are passed as a pair and must stay reciprocal: 1 / 0.03 is about
    // 33.3333. Change both constants together.
    UpdateWheelsRaycast(PhysicsKit::StepInfo{kSettleTimeStep, kSettleInverseTimeStep});
}

// ---- the action ----

HavokWheeledVehicleAction::HavokWheeledVehicleAction(RigidBody* entity, HavokWheeledVehicle* vehicle)
    : UnaryAction(entity), m_pHavokWheeledVehicle(vehicle) {
    // This reference is matched by the one dropped in the destructor. A null vehicle is accepted
    // here, and ApplyAction then does nothing.
    if (m_pHavokWheeledVehicle != nullptr) m_pHavokWheeledVehicle->AddReference();
}

// Goes through the other constructor, so the reference is taken in one place only.
HavokWheeledVehicleAction::HavokWheeledVehicleAction(const HavokWheeledVehicleActionCinfo& info)
    : HavokWheeledVehicleAction(info.entity, info.m_pHavokWheeledVehicle) {}

HavokWheeledVehicleAction::~HavokWheeledVehicleAction() {
    if (m_pHavokWheeledVehicle != nullptr) m_pHavokWheeledVehicle->RemoveReference();
}

void HavokWheeledVehicleAction::ApplyAction(const PhysicsKit::StepInfo& step) {
    if (m_pHavokWheeledVehicle != nullptr) m_pHavokWheeledVehicle->Step(step);
}

void HavokWheeledVehicleAction::GetCinfo(HavokWheeledVehicleActionCinfo& info) const {
    // The record receives bare pointers and no references are added, so whoever keeps it longer
    // than the action must hold its own.
    info.entity = GetEntity();
    info.m_pHavokWheeledVehicle = m_pHavokWheeledVehicle;
}

// The record functions' setter: the one word after the base's fields.
void ApplyVehicleWord(ReferencedObject& object, const void* record) {
    // The cast is unchecked: the object must be a HavokWheeledVehicleAction and the record a
    // HavokWheeledVehicleActionCinfo.
    auto& action = static_cast<HavokWheeledVehicleAction&>(object);
    HavokWheeledVehicle* vehicle = static_cast<const HavokWheeledVehicleActionCinfo*>(record)->m_pHavokWheeledVehicle;
    // The new vehicle gains its reference before the old one loses its own. If both are the same
    // vehicle with a count of 1, the count goes 1, 2, 1; the other order would reach 0 and destroy
    // the vehicle while it is still wanted.
    if (vehicle != nullptr) vehicle->AddReference();
    if (action.m_pHavokWheeledVehicle != nullptr) action.m_pHavokWheeledVehicle->RemoveReference();
    action.m_pHavokWheeledVehicle = vehicle;
}

namespace {

using Cinfo = HavokWheeledVehicleActionCinfo;

bool CheckActionRecord(const void* record, std::string& error) {
    const auto& info = *static_cast<const Cinfo*>(record);
    // Stricter than the constructor, which accepts a null vehicle: an action made from a record
    // needs both pointers. The error text is written only on refusal.
    if (info.entity == nullptr || info.m_pHavokWheeledVehicle == nullptr) {
        error = "HavokWheeledVehicleAction: the record names no chassis or no vehicle";
        return false;
    }
    return true;
}

ReferencedObject* MakeAction(const void* record, std::string& error) {
    if (!CheckActionRecord(record, error)) return nullptr;
    return new HavokWheeledVehicleAction(*static_cast<const Cinfo*>(record));
}

// Builds the record in memory the caller provides, which must be sized and aligned for Cinfo. Both
// pointers start out null, so a record nobody fills in is refused by CheckActionRecord.
void ConstructActionRecord(void* memory) { new (memory) Cinfo(); }
// The record holds only plain pointers and owns nothing, so there is nothing to tear down.
void DestroyNothing(void*) {}
void WriteActionRecord(const ReferencedObject& object, void* record) {
    static_cast<const HavokWheeledVehicleAction&>(object).GetCinfo(*static_cast<Cinfo*>(record));
}
ReferencedObject* CreateActionFromCinfo(const void* cinfo) {
    // The error text ends with this call, so the caller learns of a refusal only from the null
    // result.
    std::string error;
    return MakeAction(cinfo, error);
}

// The offsets follow the struct, but the list does not: a new field in the record needs an entry
// here and a higher member count in s_class.
const ClassMember kActionMembers[] = {
    {"entity", PhysicsKit::kTypePointer, PhysicsKit::kTypeVoid, &RigidBody::s_class, offsetof(Cinfo, entity)},
    {"m_pHavokWheeledVehicle", PhysicsKit::kTypePointer, PhysicsKit::kTypeVoid, &HavokWheeledVehicle::s_class,
     offsetof(Cinfo, m_pHavokWheeledVehicle)},
};
// The entries are matched by position, so their order must stay that of ClassFunctions.
const ClassFunctions kActionFunctions = {MakeAction,         ConstructActionRecord, DestroyNothing,
                                         WriteActionRecord, ApplyVehicleWord,      CheckActionRecord};

// Makes the action's class known to every registry from before main to exit.
struct ActionClassRegistration {
    ActionClassRegistration() { PhysicsKit::AddStaticClass(HavokWheeledVehicleAction::s_class); }
    ~ActionClassRegistration() { PhysicsKit::RemoveStaticClass(HavokWheeledVehicleAction::s_class); }
};

}  // namespace

const ClassInfo HavokWheeledVehicleAction::s_class = {
    "HavokWheeledVehicleAction", &PhysicsKit::UnaryAction::s_class, sizeof(Cinfo), kActionMembers, 2,
    &kActionFunctions, sizeof(Cinfo), WriteActionRecord, CreateActionFromCinfo};

namespace {
// Defined after s_class on purpose of order: objects in one source file are initialised from top
// to bottom and destroyed in reverse, so the class record exists for the whole time it is
// registered.
const ActionClassRegistration g_actionClassRegistration;
}  // namespace

// ---- framework and chassis ----

PhysicsKit::VehicleFramework* CreateVehicleFramework(HavokWheeledVehicle* vehicle) {
    PhysicsKit::VehicleFrameworkCinfo info;
    info.vehicle = vehicle;
    info.numSkidPoints = 128;
    info.minSkidmarkEnergy = 100.0f;
    info.maxSkidmarkEnergy = 1000.0f;
    return PhysicsKit::VehicleFramework::Create(info);
}

void SetChassisMotion(RigidBody* body) {
    if (body == nullptr) return;
    // CreateDefaultChassis puts the same two settings in its record, so a chassis from either
    // route moves alike.
    body->SetMotionType(PhysicsKit::MOTION_BOX_INERTIA);
    body->SetDeactivatorType(PhysicsKit::DEACTIVATOR_NEVER);
}

RigidBody* CreateDefaultChassis() {
    static constexpr float kHalfWidth = 1.1f, kTop = 1.7f, kBottom = -0.25f, kHalfLength = 2.0f;
    static constexpr float kConvexRadius = 0.1f, kMass = 1.0f, kFriction = 0.8f;
    Vector4 points[8];
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the corner: bit 0 the side, bit 1 the height, bit 2 the length. For
        // i = 5 (binary 101) the point is (1.1, -0.25, 2.0), and 0 to 7 give all eight corners.
        points[i] = {(i & 1) ? kHalfWidth : -kHalfWidth, (i & 2) ? kTop : kBottom, (i & 4) ? kHalfLength : -kHalfLength,
                     0.0f};
    }
    std::vector<Vector4> vertices, planes;
    if (!PhysicsKit::CreateConvexGeometry(points, 8, vertices, planes)) return nullptr;
    PhysicsKit::MassProperties mass;
    // Mass and inertia come from the hull's vertices alone, without the convex radius. This and
    // the geometry step can fail, and both run before the shape is allocated, so their early
    // returns have nothing to release.
    if (!PhysicsKit::ComputeConvexHullMassProperties(vertices.data(), int(vertices.size()), kMass, mass)) return nullptr;
    auto* shape = new PhysicsKit::ConvexVerticesShape(vertices.data(), int(vertices.size()), kConvexRadius);
    if (shape == nullptr) return nullptr;
    PhysicsKit::RigidBodyCinfo info;
    info.shape = shape;
    info.position = {0.0f, 1.0f, 0.0f, 0.0f};
    info.mass = mass.mass;
    info.centerOfMass = mass.centerOfMass;
    info.inertiaTensor = mass.inertiaTensor;
    info.friction = kFriction;
    info.motionType = PhysicsKit::MOTION_BOX_INERTIA;
    info.deactivatorType = PhysicsKit::DEACTIVATOR_NEVER;
    RigidBody* body = RigidBody::Create(info);
    // The reference from creating the shape is given up whether or not a body was made. The shape
    // must stay alive until Create has returned, so this cannot move further up.
    shape->RemoveReference();
    return body;
}
