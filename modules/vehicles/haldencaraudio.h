#pragma once

// The engine sound of the game's cars: an instance of the audio-script class
// "kx9_engine_loops" (23 members) of an audio event module, and optionally a
// granular engine player over a grain bank. The vehicle tells it whether it
// is occupied and, each tick while driven, the engine's RPM, gear, load and
// the strongest wheel skid; Update starts the sound on the first tick after
// the car is occupied, stops it on the first tick after it is empty, and
// hands the members to the script every tick.
//
// Failures: a module GUID naming no module leaves the car silent; an
// instance that cannot be created after the retry warns "WARNING: KORI Car
// could not be constructed"; a grain bank that does not parse makes no
// player. Each later update skips what is missing.
//
// Main thread; the granular voice's volume ramps take the sound library's lock.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/audio/audioassets.h"
#include "modules/vehicles/vehicleaudioscript.h"

class AttributePacket;
class EngineGrainBank;
class EngineGrainPlayer;

class HaldenCarAudio {
public:
    static constexpr const char* kClassName = "HaldenCarAudio";
    static constexpr const char* kScriptClass = "kx9_engine_loops";
    enum : uint32_t { kMembers = 23 };
    enum Member : uint32_t {
        MEMBER_STATE = 1,
        MEMBER_GEAR = 2,
        MEMBER_RPM = 3,
        MEMBER_LOAD = 4,
        MEMBER_VOLUME = 5,
        MEMBER_ENGINE_VOLUME = 16,
        MEMBER_SKID_LEVEL = 22,
        MEMBER_SKID_AMOUNT = 23,
    };
    static constexpr int32_t kSilent = -32767;
    static constexpr float kSkidScale = 400.0f;
    static constexpr int32_t kGranularVolume = 75;
    static constexpr int32_t kGranularRampSteps = 50;
    // Member 4 is the engine load times this; it is 0, so member 4 stays 0.
    static constexpr float kEngineLoadScale = 0.0f;

    HaldenCarAudio();
    ~HaldenCarAudio();
    HaldenCarAudio(const HaldenCarAudio&) = delete;
    HaldenCarAudio& operator=(const HaldenCarAudio&) = delete;

    void HandleAttributes(const AttributePacket* pPacket);
    void Update();
    void Release();

    void SetOccupied(bool occupied) { m_occupied = occupied ? 1 : 0; }
    void SetRpm(int32_t rpm) { m_rpm = rpm; }
    void SetGear(int32_t gear) { m_gear = gear; }
    void SetSkid(float skid) { m_skid = skid; }
    void SetSkidValid(bool valid) { m_skidValid = valid ? 1 : 0; }
    void SetEngineLoad(float load) { m_engineLoad = load; }

    bool IsRunning() const { return m_running != 0; }
    const VehicleAudioScript& GetScript() const { return m_script; }
    EngineGrainPlayer* GetGranularPlayer() const { return m_pGranularPlayer; }
    uint32_t GetGranularVoice() const { return m_granularVoice; }
    // The granular position of the last update.
    float GetGranularPosition() const { return m_lastPosition; }

    // The noise shared by every car's granular player.
    struct Noise {
        float phase = 1.0f;
        float previous = 0.0f;
        float current = 0.0f;
    };
    static Noise& GetNoise();

private:
    void CreateInstance();
    void ReadGranular(const Guid& id);
    void ReleaseGranular();
    void Start();
    void Stop();
    void UpdateGranular();

    Guid m_moduleGuid{0, 0, 0, 0};
    VehicleAudioScript m_script;
    uint32_t m_running = 0;
    uint8_t m_occupied = 0;
    int32_t m_rpm = 0;
    int32_t m_gear = 1;
    float m_skid = 0.0f;
    uint8_t m_skidValid = 0;
    float m_engineLoad = 0.0f;
    Guid m_granularGuid{0, 0, 0, 0};
    SafePtr<TarvoObject> m_granularResource;
    float m_noiseAmount = 0.0f;
    float m_noiseRate = 0.0f;
    EngineGrainPlayer* m_pGranularPlayer = nullptr;
    EngineGrainBank* m_pGranularData = nullptr;
    float m_value4 = 0.01f;
    float m_smoothingTime = 60.0f;
    uint32_t m_granularVoice = 0;
    void* m_pGranularBuffer = nullptr;
    float m_lastPosition = 0.0f;
};
