#pragma once

// The remote gadget's flight model: a plain object embedded in the gadget,
// configured from the packet's "AirVehicle" chunk. Each tick it turns yaw
// input into a slewed yaw rate that turns the flight matrix about its own up
// axis, turns thrust, hover and the sticks into a velocity (vertical rules,
// per-axis braking, a horizontal cap) and moves the matrix: through the
// kit's character controller around a phantom the gadget hands it, or
// freely without one. It records support from below and the hardest impact
// of the step. It never tilts the matrix; banking is the gadget's.
//
// Main thread only, inside the logic tick. Failed preconditions (thrust out
// of range, a second proxy, a phantom outside the world) are reported and
// the step goes on with the values as they are; thrust is never clamped.
// A steady update allocates nothing.

#include <cstdint>

#include "framework/core/attributehandler/attributepacket.h"
#include "physics/characterproxy.h"
#include "platform/physics/kitcharacter.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

// The flight model's vector rules, shared with the gadget's sound mix: the
// projection of v on d, and the part of v perpendicular to d; both are the
// zero vector when |d . d| < FLT_EPSILON.
QvV3d AirVehicleProjection(const QvV3d& v, const QvV3d& d);
QvV3d AirVehiclePerpendicular(const QvV3d& v, const QvV3d& d);

// What the gadget's machine asks of the flight model in one tick.
struct AirVehicleControls {
    float verticalThrust = 0.0f;  // -1 .. 1
    bool hover = false;           // with zero thrust, hold the height
    float forward = 0.0f;         // -1 .. 1 along at
    float strafe = 0.0f;          // -1 .. 1 along right
    float yaw = 0.0f;             // -1 .. 1 of the maximum yaw rate
    float impactThreshold = -1.0f;  // negative: impacts are not measured
};

// The proxy's contacts, offered to the touched entity first: one whose
// OnContact answers true (a pick-up item, say) lets the gadget through.
class AirVehicleContactCollector : public CharacterProxyCollector {};

class AirVehicle {
public:
    static const ClassID s_classId;  // "AirVehicle"
    enum : uint32_t {
        CMD_MaxHorizontalSpeed = 0,
        CMD_HorizontalAccel = 1,
        CMD_HorizontalDecel = 2,
        CMD_MaxRiseSpeed = 3,
        CMD_RiseAccel = 4,
        CMD_MaxDescentSpeed = 5,
        CMD_DescentAccel = 6,
        CMD_SinkSpeed = 7,
        CMD_SinkAccel = 8,
        CMD_MaxYawRate = 9,
        CMD_YawAccel = 10,
    };
    static constexpr uint32_t kReservedContacts = 32;
    // A braked component shorter than this is zeroed at once.
    static constexpr float kComponentCut = 0.001f;

    // Room for a step's contacts is taken here, so that the first steps
    // that meet something allocate nothing either.
    AirVehicle();
    // Deletes the proxy (never the phantom, which is the gadget's).
    virtual ~AirVehicle();
    AirVehicle(const AirVehicle&) = delete;
    AirVehicle& operator=(const AirVehicle&) = delete;

    // Commands 0-10 of "AirVehicle" as floats; others are skipped.
    virtual void HandleAttributes(const AttributePacket* pPacket);
    // One step of dt seconds on the in-out flight matrix.
    virtual void Update(const AirVehicleControls& controls, float dt, QvMatrix& matrix);

    // A phantom builds the proxy around it (asserts "!m_pCharacterProxy");
    // null deletes the proxy.
    void SetPhantom(PhysicsKit::ShapePhantom* pPhantom);

    const QvV3d& GetVelocity() const { return m_velocity; }
    const QvV3d& GetVelocityChange() const { return m_velocityChange; }
    float GetYawRate() const { return m_yawRate; }
    bool IsSupported() const { return m_support.supported != 0; }
    float GetImpactSpeed() const { return m_impactSpeed; }
    float GetMaxHorizontalSpeed() const { return m_maxHorizontalSpeed; }
    float GetMaxVerticalSpeed() const;
    float GetMaxSpeed() const;
    PhysicsKit::CharacterController* GetCharacterProxy() const { return m_pCharacterProxy; }
    // Contacts the last proxy step kept (cast and manifold collectors).
    uint32_t GetContactCount() const;

private:
    void UpdateYaw(float yaw, float dt, QvMatrix& matrix);
    void UpdateVertical(const AirVehicleControls& controls, float dt, const QvV3d& up);
    void UpdateHorizontal(const AirVehicleControls& controls, float dt, const QvMatrix& matrix);
    void Integrate(const AirVehicleControls& controls, float dt, QvMatrix& matrix);
    void UpdateImpactSpeed(float threshold, const QvV3d& velocity);

    float m_maxHorizontalSpeed = 0.0f;
    float m_horizontalAccel = 0.0f;
    float m_horizontalDecel = 0.0f;
    float m_maxRiseSpeed = 0.0f;
    float m_riseAccel = 0.0f;
    float m_maxDescentSpeed = 0.0f;
    float m_descentAccel = 0.0f;
    float m_sinkSpeed = 0.0f;
    float m_sinkAccel = 0.0f;
    float m_maxYawRate = 0.0f;
    float m_yawAccel = 0.0f;

    alignas(16) QvV3d m_velocity{0.0f, 0.0f, 0.0f};
    alignas(16) QvV3d m_velocityChange{0.0f, 0.0f, 0.0f};
    float m_yawRate = 0.0f;
    PhysicsKit::ShapePhantom* m_pPhantom = nullptr;
    PhysicsKit::CharacterController* m_pCharacterProxy = nullptr;
    // The proxy's support check: supported, sliding, surface normal and velocity.
    PhysicsKit::SurfaceInfo m_support;
    float m_impactSpeed = -1.0f;
    // Reset each step rather than rebuilt, so a steady step allocates nothing.
    AirVehicleContactCollector m_castCollector;
    AirVehicleContactCollector m_startCollector;
};
