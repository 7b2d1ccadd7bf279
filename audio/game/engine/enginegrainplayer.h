#pragma once

// The engine grain player: plays a grain bank forward on one software voice
// through a packet player and, whenever the grain it plays has drifted far
// enough from the grain of the current parameter, jumps there with a short
// crossfade. The parameter moves to a target over a given time, one step per
// 11 ms packet.
//
// Start, SetTarget, SetBank and Stop run on the game's thread and change the
// player only inside the sound library's lock; FillPacket runs on the sound
// driver thread (the packet player's callback) inside it. Nothing is
// allocated: the buffers and the packet player's memory are the owner's.

#include <cstdint>

#include "audio/game/engine/enginegrainbank.h"

class EngineGrainPlayer {
public:
    static constexpr float kGrainSeconds = 0.011f;
    static constexpr float kCrossfadeSeconds = 0.0005f;
    static constexpr int32_t kPackets = 8;
    static constexpr int32_t kMinCapacity = 80;
    static constexpr int32_t kMaxRate = 48000;

    // Bytes the owner gives the constructor: the packet player's memory and
    // two buffers of one grain and a crossfade at 48000 Hz.
    static uint32_t GetRequiredMemory();

    // Without enough memory the player has no packet player and never starts.
    EngineGrainPlayer(void* memory, uint32_t size);
    ~EngineGrainPlayer();
    EngineGrainPlayer(const EngineGrainPlayer&) = delete;
    EngineGrainPlayer& operator=(const EngineGrainPlayer&) = delete;

    // False for a bank without a rate, of another rate while playing, or
    // whose grain and crossfade do not fit the buffers.
    bool SetBank(EngineGrainBank* bank);
    // The voice handle (it starts at volume 0); -1 without packet player or
    // bank, or the library's negative code.
    int32_t Start(float parameter);
    bool SetTarget(float parameter, float milliseconds);
    void Stop();
    // Sample rate over the current grain's length; 0 when stopped.
    float GetCycleRate() const;

    // Fills one packet into `out` and submits it (driver thread, in the lock).
    void FillPacket(int16_t* out);

    int32_t GetGrainLength() const { return m_grainLength; }
    int32_t GetCrossfadeLength() const { return m_crossfadeLength; }
    int32_t GetBufferCapacity() const { return m_capacity; }

private:
    static void PacketTaken(const void* samples, uintptr_t context);
    void Decode(int32_t start, int32_t count, int16_t* out);
    void Crossfade(int16_t* out, int32_t from, int32_t to);

    int16_t* m_buffers[2] = {nullptr, nullptr};
    int32_t m_capacity = 0;
    int32_t m_grainLength = 0;
    int32_t m_packetLength = 0;
    int32_t m_crossfadeLength = 0;
    int32_t m_player = -1;
    int32_t m_voice = -1;
    uint32_t m_rate = 0;  // in use; 0 = stopped
    EngineGrainBank* m_bank = nullptr;
    int32_t m_readPosition = 0;
    int32_t m_currentPosition = 0;
    int32_t m_targetPosition = 0;
    int32_t m_stepsLeft = 1;
    int32_t m_samplesLeft = 0;
    float m_currentGrain = 0.0f;
};
