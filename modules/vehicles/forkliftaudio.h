#pragma once

// The forklift's engine sound: one instance of the audio-script class
// "forklift_all" (8 members) of an audio event module. Member 1 is the state
// (1 once an entity entered, 2 once it left, 0 before), member 2 the RPM
// normalised over the engine's range, x 3200, written only in state 1.
//
// Failures: a module GUID naming no module leaves the forklift silent; an
// instance that cannot be created after the retry warns "WARNING: KORI
// Forklift could not be constructed". Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "modules/vehicles/vehicleaudioscript.h"

class AttributePacket;
class WheeledVehicle;

class ForkliftAudio {
public:
    static constexpr const char* kClassName = "ForkliftAudio";
    static constexpr const char* kScriptClass = "forklift_all";
    enum : uint32_t { kMembers = 8, MEMBER_STATE = 1, MEMBER_RPM = 2 };
    static constexpr float kRpmScale = 3200.0f;

    ForkliftAudio();
    ForkliftAudio(const ForkliftAudio&) = delete;
    ForkliftAudio& operator=(const ForkliftAudio&) = delete;

    void HandleAttributes(const AttributePacket* pPacket);
    void SetRpmRange(float lowest, float highest);
    void SetState(int32_t state);
    void Update(WheeledVehicle& vehicle);
    void Release() { m_script.Release(); }

    const VehicleAudioScript& GetScript() const { return m_script; }
    float GetLowestRpm() const { return m_lowestRpm; }
    float GetRpmSpan() const { return m_rpmSpan; }

private:
    Guid m_moduleGuid{0, 0, 0, 0};
    VehicleAudioScript m_script;
    float m_lowestRpm = 0.0f;
    float m_rpmSpan = 0.0f;
};
