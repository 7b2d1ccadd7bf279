#pragma once

// The tuning of computer driving, placed in a level from an attribute packet:
// how close to a road's speed limit a vehicle drives, how much it slows for
// corners and how early it starts turning. Vehicle brains find it by GUID.
// Packet commands of "DrivingAttributes" (each a 32-bit float): 0 the
// speed-limit fraction, 1 the turn speed-limit fraction, 2 the aggressive
// turn factor, 3 the start-turn distance in metres. Main thread only.

#include <cstdint>

#include "framework/core/entity/base.h"

class DrivingAttributes : public Base {
public:
    static const ClassID s_classId;  // "DrivingAttributes"
    enum : uint32_t {
        kCommandSpeedLimitFraction = 0,
        kCommandTurnSpeedLimitFraction = 1,
        kCommandAggressiveTurnFactor = 2,
        kCommandStartTurnDistance = 3,
    };

    explicit DrivingAttributes(const AttributePacket* pPacket);
    ~DrivingAttributes() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;

    float GetSpeedLimitFraction() const { return m_speedLimitFraction; }
    float GetTurnSpeedLimitFraction() const { return m_turnSpeedLimitFraction; }
    float GetAggressiveTurnFactor() const { return m_aggressiveTurnFactor; }
    float GetStartTurnDistance() const { return m_startTurnDistance; }

    // Enters the class in the class factory.
    static void RegisterClass();

private:
    float m_speedLimitFraction = 1.0f;
    float m_turnSpeedLimitFraction = 0.75f;
    float m_aggressiveTurnFactor = 2.0f;
    float m_startTurnDistance = 15.0f;  // metres
};
