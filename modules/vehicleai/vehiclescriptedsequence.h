#pragma once

// Scripted sequences for vehicles. VehicleScriptedSequence adds what a
// vehicle needs to a scripted sequence: how fast to drive there, what a
// timed action targets and runs, and which behaviour the brain resumes
// afterwards. CarScriptedSequence sets the car brain's two behaviours.
//
// Commands of "VehicleScriptedSequence": 0 vehicle flags, 1 path speed
// mode, 2 interrupt flags, 3 path speed in mph, 4 target entity, 5 wait
// time, 6 box half sizes (a matrix's first row). "CarScriptedSequence": 0
// the behaviour after, 1 the timed behaviour. A sequence without command 1
// drives at the road's speed limit (mode 0). Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "modules/sentient/scriptedsequence.h"
#include "vandre/src/qvvector.h"

class VehicleScriptedSequence : public ScriptedSequence {
public:
    static const ClassID s_classId;  // "VehicleScriptedSequence"
    enum : uint32_t {
        CMD_VehicleFlags = 0,
        CMD_PathSpeedMode = 1,
        CMD_InterruptFlags = 2,
        CMD_PathSpeed = 3,
        CMD_TargetEntity = 4,
        CMD_WaitTime = 5,
        CMD_BoxSize = 6,
    };
    enum : uint32_t {
        VFLAG_REFRESH_KNOWLEDGE = 0x1,
        VFLAG_END_WITH_CHILD = 0x2,
        VFLAG_STOP_AT_TARGET = 0x4,
        VFLAG_TIMED = 0x8,
    };
    enum : uint32_t { INTERRUPT_ALLOWED = 0x1 };
    static constexpr float kMphToMetresPerSecond = 0.44715446f;
    static constexpr float kDefaultPathSpeed = 11.178862f;  // 25 mph
    static constexpr float kDefaultWaitTime = 3.0f;

    explicit VehicleScriptedSequence(const AttributePacket* pPacket) : ScriptedSequence(pPacket) {}
    ~VehicleScriptedSequence() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    bool IsInterruptible() const override { return (m_interruptFlags & INTERRUPT_ALLOWED) != 0; }
    // The sequence's start on its target, then a vehicle brain that holds
    // it senses everything afresh when the vehicle flags ask for it.
    void AcquireTarget(bool begin, bool noSearch) override;
    virtual uint32_t GetBehaviourAfter() const { return m_behaviourAfter; }

    // The entity of the target identifier, or null.
    Entity* FindTargetEntity() const;

    uint32_t GetVehicleFlags() const { return m_vehicleFlags; }
    uint32_t GetPathSpeedMode() const { return m_pathSpeedMode; }
    float GetPathSpeed() const { return m_pathSpeed; }
    const Guid& GetTargetEntityId() const { return m_targetEntity; }
    float GetWaitTime() const { return m_waitTime; }
    uint32_t GetTimedBehaviour() const { return m_timedBehaviour; }
    const QvV3d& GetBoxHalfSizes() const { return m_boxHalfSizes; }

protected:
    uint32_t m_behaviourAfter = 0;
    uint32_t m_interruptFlags = 0;
    uint32_t m_vehicleFlags = 0;
    uint32_t m_pathSpeedMode = 0;
    float m_pathSpeed = kDefaultPathSpeed;
    Guid m_targetEntity;
    float m_waitTime = kDefaultWaitTime;
    uint32_t m_timedBehaviour = 0;
    QvV3d m_boxHalfSizes{0.0f, 0.0f, 0.0f};
};

class CarScriptedSequence : public VehicleScriptedSequence {
public:
    static const ClassID s_classId;  // "CarScriptedSequence"
    enum : uint32_t { CMD_BehaviourAfter = 0, CMD_TimedBehaviour = 1 };

    explicit CarScriptedSequence(const AttributePacket* pPacket) : VehicleScriptedSequence(pPacket) {}
    ~CarScriptedSequence() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
};
