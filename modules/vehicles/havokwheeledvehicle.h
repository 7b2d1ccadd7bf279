#pragma once

// What sits between the wheeled vehicle and the kit's ray-cast vehicle: the
// game's own kit vehicle (it answers the friction of the ground under a
// wheel from the surface material and places its chassis), the action that
// steps it inside every world step, the skid-mark framework, and two helpers
// for the chassis body.
//
// Main thread only; the action's step and the friction query run inside the
// world step. Failures: creators answer null when the kit refuses (the kit
// reports why); the helpers do nothing without a chassis.

#include "platform/physics/kitvehicle.h"
#include "platform/physics/kitworld.h"

struct QvMatrix;
struct QvV3d;

// The game's ray-cast vehicle. Its chassis is the kit vehicle's.
class HavokWheeledVehicle : public PhysicsKit::RaycastVehicle {
    PHYSICSKIT_OBJECT(PhysicsKit::kMemoryClassVehicle)
public:
    HavokWheeledVehicle() = default;
    // Null when the kit refuses the record (reported) or the memory is short.
    static HavokWheeledVehicle* Create(const PhysicsKit::RaycastVehicleCinfo& info);

    // A hit on a surface with a material gets the physics manager's friction
    // of that material; any other hit keeps the kit's value.
    void GetSurfaceFriction(const PhysicsKit::WorldRayCastOutput& hit, float& friction) const override;

    // Placement of the chassis. The matrix's rotation is read as a unit
    // quaternion; its scale is ignored.
    void SetMatrix(const QvMatrix& matrix);
    void SetPosition(const QvV3d& position);
    void GetMatrix(QvMatrix& out) const;
    void RotateAboutAxis(const QvV3d& axis, float radians);
    void SetOrientation(const QvMatrix& matrix);
    // Zero linear and angular velocity.
    void Stop();
    // One pass of the wheel rays so the wheels find the ground.
    void Settle();

    static constexpr float kSettleTimeStep = 0.03f;
    static constexpr float kSettleInverseTimeStep = 33.333336f;
};

// A new kit vehicle from the record; null when the kit refuses it.
HavokWheeledVehicle* CreateHavokWheeledVehicle(const PhysicsKit::RaycastVehicleCinfo& info);

// The construction record of the action: the unary action's entity, then the
// vehicle it steps.
struct HavokWheeledVehicleActionCinfo {
    PhysicsKit::RigidBody* entity = nullptr;
    HavokWheeledVehicle* m_pHavokWheeledVehicle = nullptr;
};

// Steps one kit vehicle per world step. Holds a reference on the vehicle
// (and, as a unary action, on its chassis) for its whole life. Its class
// record is known to every registry, so physics data can hold it and
// resources can clone it.
class HavokWheeledVehicleAction : public PhysicsKit::UnaryAction {
    PHYSICSKIT_OBJECT(PhysicsKit::kMemoryClassVehicle)
public:
    HavokWheeledVehicleAction(PhysicsKit::RigidBody* entity, HavokWheeledVehicle* vehicle);
    explicit HavokWheeledVehicleAction(const HavokWheeledVehicleActionCinfo& info);
    ~HavokWheeledVehicleAction() override;

    void ApplyAction(const PhysicsKit::StepInfo& step) override;
    void GetCinfo(HavokWheeledVehicleActionCinfo& info) const;
    HavokWheeledVehicle* GetVehicle() const { return m_pHavokWheeledVehicle; }

private:
    friend void ApplyVehicleWord(PhysicsKit::ReferencedObject&, const void*);
    HavokWheeledVehicle* m_pHavokWheeledVehicle = nullptr;
};

// The skid-mark framework of a kit vehicle: 128 points per strip, energies
// 100 to 1000.
PhysicsKit::VehicleFramework* CreateVehicleFramework(HavokWheeledVehicle* vehicle);

// Box inertia and no sleeping, whatever the body's data said.
void SetChassisMotion(PhysicsKit::RigidBody* body);

// The chassis of a vehicle without collision data: the hull of
// (+-1.1, 1.7, +-2.0) and (+-1.1, -0.25, +-2.0) with convex radius 0.1, mass
// 1 with the hull's volume inertia, friction 0.8, box inertia, never asleep,
// at (0, 1, 0). Null when the kit refuses.
PhysicsKit::RigidBody* CreateDefaultChassis();
