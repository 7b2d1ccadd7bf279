#pragma once

// The sound manager and its emitter pool. Game code plays sounds through
// the façade (audiosys.h), which forwards here: a sound id (the hash of the
// sound's name) is primed onto one of 256 pool entries, each bound to the
// emitter instance of the same index, and the entry's handle addresses it
// until it stops. The manager also loads and unloads sound bank assets:
// each bank gets its own audio session and goes to the sound provider.
//
// Main thread only. Sounds can be placed, started, stopped or updated only
// while a session is active; outside one every entry operation answers
// false (or 0) and changes nothing. Callers must not keep a handle past its
// END callback: a handle addresses its entry by its low 8 bits only, so a
// stale handle reaches whatever sound took the entry next.

#include <cstdint>
#include <vector>

#include "audio/game/sys/soundbank.h"
#include "common/allocator.h"
#include "common/singleton.h"

struct ASession;
struct EmitterInstance;

inline constexpr uint32_t EMITTER_POOL_SIZE = 256;
inline constexpr uint32_t SOUND_HANDLE_KEY = 0xAD105C00;
inline constexpr uint32_t SOUND_BANK_ASSET_VERSION = 9;
inline constexpr uint32_t SOUND_BANK_ASSET_HEADER_BYTES = 20;

// A track event of an entry: (entry index, track, reason).
typedef void (*EmitterCallback)(uint8_t index, uint8_t track, uint32_t reason);

struct EmitterPoolEntry {
    EmitterInstance* pShared;  // null while free
    EmitterPoolEntry* pPrev;
    EmitterPoolEntry* pNext;
    float position[4];  // world, or listener-relative when `relative` is set
    uint8_t index;
    uint8_t primed;
    uint8_t startedMask;  // bit t: track t counts as started
    uint8_t reserved;
    uintptr_t user;       // the primer's word, never read here
    uint32_t relative;
    uint32_t soundId;     // 0 once the entry leaves the used list
    EmitterCallback callback;
};

struct ASoundPlayParams {
    uint32_t startValue = 0;  // low 8 bits used
    uint32_t playMode = 0;    // 0..3
};

class ASoundManager : public Singleton<ASoundManager> {
public:
    ASoundManager() = default;
    ~ASoundManager() override;

    bool Init(IAllocator* pAllocator);
    bool Shutdown();

    // The new bank's id, 0 on failure.
    uint32_t LoadBank(const void* asset, uint32_t size, const SoundBankLoadDone* done);
    bool UnloadBank(uint32_t id);

    uint32_t Play(const char* name, const ASoundPlayParams& params);
    uint32_t PlayGuid(uint32_t id, const ASoundPlayParams& params);
    uint32_t Prime(uint32_t id, uintptr_t user, uint32_t relative, EmitterCallback callback);
    bool SetPosition(uint32_t handle, const float position[3]);
    bool StopSound(uint32_t handle) { return Stop(GetSoundIndex(handle)); }
    bool Stop(uint8_t index);
    void StopAll();
    bool SetAttenuation(uint32_t handle, float value);
    bool SetPitchFactor(uint32_t handle, float value);

    SoundBank* FindBankBySession(const ASession* session) const;
    uint32_t GetBankCount() const { return static_cast<uint32_t>(m_banks.size()); }
    static uint32_t MakeSoundHandle(uint8_t index) { return index ^ SOUND_HANDLE_KEY; }
    static uint8_t GetSoundIndex(uint32_t handle) { return static_cast<uint8_t>(handle & 0xFF); }

private:
    ASession* CreateSession(const uint8_t* asset, uint32_t* regionWord);
    uint32_t NextBankId();

    IAllocator* m_pAllocator = nullptr;
    std::vector<SoundBank*> m_banks;
    uint32_t m_bankIdCounter = 0;
};

// The pool.
bool InitEmitterPool();
void ExitEmitterPool();
bool Audio_EmiInitSession();
void Audio_EmiExitSession();
bool Audio_EmiSessionActive();
// The frame's emitter step (seconds): each used entry's emitter, then the
// tracks, the voices and the provider's bank step; nothing outside a session.
void Audio_EmiUpdate(float dt);
// Null outside a session.
EmitterPoolEntry* GetEmitterPoolEntry(uint8_t index);
void Audio_EmiStartTrack(uint8_t index, uint32_t track, uint8_t value, uint32_t mode);
bool Audio_EmiGetTrackStatus(uint8_t index, uint32_t track);
void Audio_EmiSetCallback(uint8_t index, EmitterCallback callback);
void Audio_EmiTrkCB(uint8_t index, uint32_t track, uint32_t reason);
// Stops the entry's sound at the end of its track.
void Audio_EmiStopOnEnd(uint8_t index, uint8_t track, uint32_t reason);

// List primitives and what the checks read.
EmitterPoolEntry* PopFromFreeList();
void AddToFreeList(EmitterPoolEntry* entry);
void AddToUsedList(EmitterPoolEntry* entry);
bool RemoveFromUsedList(EmitterPoolEntry* entry);
bool IsInUsedList(const EmitterPoolEntry* entry);
void CheckUsedList();
uint32_t Audio_EmiUsedCount();
const EmitterPoolEntry* Audio_EmiUsedHead();
const EmitterPoolEntry* Audio_EmiFreeHead();

// The sound id of the path's last backslash-separated part.
uint32_t Audio_SoundIdFromPath(const char* path);
