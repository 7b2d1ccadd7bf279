#pragma once

// The base of every machine that drives a computer-controlled vehicle: an
// animation machine bound to the vehicle that also knows the vehicle's
// brain, and through it the proxy, the knowledge and the driving
// attributes. It answers the conditions every vehicle table may use (9 an
// obstacle ahead, 10 none ahead, 11 stuck) and creates child machines from
// the brain's creation record. CarAISM adds the car brain's inputs.
//
// The borrowed pointers are copied once at construction; the brain empties
// its machine tree before it releases the proxy, so they outlive every
// machine. A record without a brain, or a brain without a vehicle, proxy or
// driving attributes, asserts with the member's text. Main thread only,
// inside the brain's tick.

#include <cstdint>
#include <new>

#include "common/safeptr.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/typedptrdata.h"

class BaseVehicle;
class CarBrain;
class DrivingAttributes;
class Entity;
class VehicleBrain;
class VehicleKnowledge;
class VehicleProxy;

namespace TOVU::StateMachineSys {

// The animation machine's record (class id and vehicle) with the brain.
struct VehicleSMParams : TypedPtrData {
    VehicleBrain* m_pBrain = nullptr;

    VehicleSMParams() : TypedPtrData{0, nullptr} {}
    // Class id, the brain's attached vehicle and the brain, in one step.
    explicit VehicleSMParams(VehicleBrain* pBrain);
    VehicleBrain* GetBrain() const { return m_pBrain; }
};

class VehicleAISM : public AnimateStateMachine {
public:
    static constexpr uint32_t kClassID = 0xE38D81E2;
    enum : uint32_t {
        COND_DYNAMIC_OBSTACLE_AHEAD = 9,
        COND_NO_DYNAMIC_OBSTACLE_AHEAD = 10,
        COND_STUCK = 11,
        // Machines number their own from here.
        FIRST_MACHINE_MESSAGE = 11,
        FIRST_MACHINE_CONDITION = 12,
    };

    VehicleAISM(uint32_t tableID, const VehicleSMParams* pSMParams);
    ~VehicleAISM() override = default;

    uint32_t GetClassID() const override { return kClassID; }
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    // The registry's machine for the table over this brain's record; the
    // child is configured in OnChildCreated, then added. A child that could
    // not be made (no memory) is skipped.
    void CreateChild(uint32_t gameTimeMs, float delta, uint32_t tableID) override;

    // Each asserts its member's text when null.
    VehicleBrain* GetVehicleBrain() const;
    VehicleProxy* GetVehicleProxy() const;
    VehicleKnowledge* GetVehicleKnowledge() const;
    DrivingAttributes* GetDrivingAttributes() const;
    BaseVehicle* GetVehicle() const;

    // The create function every vehicle machine registers: the machine from
    // the state-machine allocator over the record; null without memory.
    template <class Machine>
    static StateMachine* CreateMachine(uint32_t tableID, void* pInitData) {
        void* pMemory = Allocate(sizeof(Machine));
        if (pMemory == nullptr) return nullptr;
        return new (pMemory) Machine(tableID, static_cast<const VehicleSMParams*>(pInitData));
    }
    // Whether the registry already holds the named table: a build function
    // returns at once then. False without a registry.
    static bool IsTableBuilt(const char* tableName);

protected:
    // The swept sphere from the vehicle's own position to the road
    // navigator's target point hits something.
    bool IsRoadTargetBlocked();
    // Stops the road navigator; nothing once the proxy is gone.
    void StopRoadNav();

    VehicleBrain* m_pVehicleBrain = nullptr;
    VehicleProxy* m_pVehicleProxy = nullptr;
    VehicleKnowledge* m_pVehicleKnowledge = nullptr;
    DrivingAttributes* m_pDrivingAttributes = nullptr;
    BaseVehicle* m_pVehicle = nullptr;
};

class CarAISM : public VehicleAISM {
public:
    static constexpr uint32_t kClassID = 0x2B544CC9;

    CarAISM(uint32_t tableID, const VehicleSMParams* pSMParams) : VehicleAISM(tableID, pSMParams) {}
    ~CarAISM() override = default;

    uint32_t GetClassID() const override { return kClassID; }
    CarBrain* GetCarBrain() const;
};

// What a follow-graph machine, car or helicopter, is told by its parent and
// keeps of the road navigator: the target (null wanders), the speed mode
// with its fixed speed, and the navigator's last update status (kRouteEnded, 2:
// the goal reached). It stops the navigator when it goes.
template <class MachineBase>
class FollowGraphMachine : public MachineBase {
public:
    enum : uint32_t { SPEED_ROAD_LIMIT = 0, SPEED_ROAD_MAX = 1, SPEED_FIXED = 2 };
    static constexpr uint32_t kRouteEnded = 2;

    FollowGraphMachine(uint32_t tableID, const VehicleSMParams* pSMParams) : MachineBase(tableID, pSMParams) {}
    ~FollowGraphMachine() override {
        this->StopRoadNav();
        m_target.Release();
    }

    void SetTarget(Entity* pTarget) { m_target = pTarget; }
    Entity* GetTarget() const { return m_target.Get(); }
    void SetSpeedMode(uint32_t mode, float fixedSpeed) {
        m_speedMode = mode;
        m_fixedSpeed = fixedSpeed;
    }
    uint32_t GetSpeedMode() const { return m_speedMode; }
    float GetFixedSpeed() const { return m_fixedSpeed; }
    uint32_t GetRouteStatus() const { return m_routeStatus; }

protected:
    uint32_t m_routeStatus = 0;
    uint32_t m_speedMode = SPEED_ROAD_LIMIT;
    float m_fixedSpeed = 0.0f;
    SafePtr<Entity> m_target;
};

}  // namespace TOVU::StateMachineSys
