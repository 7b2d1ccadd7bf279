#pragma once

// The listeners of the game audio layer. The manager has room for one
// microphone: the framework's microphone behaviour claims it, moves it each
// frame and releases it; the emitters read its position and orientation to
// hear each sound relative to it.
//
// Main thread only. A bad handle is a debug check and a false (or null)
// result, nothing changed.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

struct AMicrophone {
    float orientation[4][4];  // row-major; the transpose of the Euler rotation
    float position[4];
    uint32_t reserved[2];
};

class AMicrophoneManager : public Singleton<AMicrophoneManager> {
public:
    static constexpr uint8_t kSlots = 1;

    AMicrophoneManager() = default;
    ~AMicrophoneManager() override { Shutdown(); }

    bool InitModule(IAllocator* pAllocator);
    void Shutdown();

    // The first free slot: handle = slot, true; else handle = -1, false.
    bool ClaimMicrophone(uint32_t unused, int32_t* handle);
    // A claimed slot is freed and the handle becomes -1; else false, unchanged.
    bool ReleaseMicrophone(uint32_t unused, int32_t* handle);
    // Moves a slot's microphone, claimed or not: angles in radians (pitch,
    // yaw, roll).
    bool SetPosition(uint8_t handle, const float position[3], const float angles[3], uint32_t unused);
    bool GetPosition(uint8_t handle, float out[4]) const;
    const float (*GetOrientationMatrix(uint8_t handle) const)[4];
    uint8_t IsMicClaimed(uint8_t slot) const { return slot < m_nMics ? m_claimed[slot] : 0; }
    // The slot's microphone when the slot is claimed and has one, else null
    // (no checks: the emitters ask for every slot of every sound each frame).
    const AMicrophone* ClaimedMicrophone(uint8_t slot) const {
        return slot < m_nMics && m_claimed[slot] != 0 ? m_pMics[slot] : nullptr;
    }
    uint8_t GetNumMics() const { return m_nMics; }
    uint8_t GetNumClaimedMics() const { return m_nClaimed; }

private:
    // The slot's microphone after the debug checks naming `what`; null for a bad handle.
    AMicrophone* Slot(uint8_t handle, const char* what) const;

    AMicrophone* m_pMics[kSlots] = {};
    IAllocator* m_pAllocator = nullptr;
    uint8_t m_claimed[kSlots] = {};
    static constexpr uint8_t m_nMics = kSlots;  // every slot has its microphone
    uint8_t m_nClaimed = 0;
};

bool Audio_SetMicrophonePosition(uint8_t handle, const float position[3], const float angles[3], uint32_t word);
bool Audio_ClaimMicrophone(uint32_t word, int32_t* handle);
bool Audio_ReleaseMicrophone(uint32_t word, int32_t* handle);
// The framework's form: angles from the at-vector (pitch asin(-at.y), yaw
// atan2(at.x, at.z), no roll); the field of view is not used.
bool Audio_SetMicrophone(uint8_t handle, const float position[3], const float at[3], float fieldOfView);
