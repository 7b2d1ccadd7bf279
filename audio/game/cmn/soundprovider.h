#pragma once

// The sound provider: the game audio layer's one road to the sound library.
// It owns the library's main-memory heap, keeps the 40 voice channels of the
// game voices, copies sound banks and adds them to the library, forwards
// stream requests, and starts the interactive-music library's bindings.
//
// Main thread only. Operations that touch library voices or stream state
// take the library lock around their library calls; bank addition and
// removal and stream creation, destruction, queueing, purge and hold changes
// run outside it, as the library requires. Failures are false, -1 or 0 as
// each operation says, with a report under AUDIO_REPORT_CODE.

#include <cstddef>
#include <cstdint>

#include "audio/game/cmn/voice.h"
#include "audio/game/sys/soundbank.h"
#include "common/allocator.h"
#include "common/singleton.h"

inline constexpr int MAX_SOUND_CHANNELS = 40;
inline constexpr int32_t SND_MAX_VOL = 127;
inline constexpr int32_t SND_MAX_AZIM = 65536;
inline constexpr int32_t SND_PITCH_BASE = 4096;
inline constexpr int32_t SND_MAX_REASONABLE_PITCH_MULT = 16;
inline constexpr uint32_t SOUND_PROVIDER_HEAP_BYTES = 409600;

struct SoundChannel {
    uint32_t pitchMult = 0;
    int32_t hVoice = -1;  // the voice last started on the channel, -1 none
    uint8_t vol = 0;
    uint16_t azim = 0;
};

class SoundProvider : public Singleton<SoundProvider> {
public:
    SoundProvider() = default;
    ~SoundProvider() override = default;

    virtual bool Init(IAllocator* pAllocator) = 0;
    virtual bool Shutdown() = 0;
    virtual bool LoadBank(const void* pSndBankBuffer, uint32_t bankSize, uint32_t regionOffset, SoundBank* pSoundBank,
                          const SoundBankLoadDone* pLoadDone) = 0;
    virtual bool UnloadBank(SoundBank* pSoundBank) = 0;
    virtual bool Play(uint16_t channel, SoundBank* pSoundBank, int32_t patch, int32_t pitchMult, int32_t azim,
                      uint8_t vol, uint8_t fxLevel) = 0;
    virtual bool Stop(uint16_t channel) = 0;
    virtual bool Set3D(uint16_t channel, const VoiceVolume& volume) = 0;
    virtual bool SetPitch(uint16_t channel, int32_t pitchMult) = 0;
    virtual bool IsFinished(uint16_t channel) = 0;
    virtual bool LoadBankMemory(uint32_t unused) = 0;
    virtual bool GetStreamStatus(int32_t stream) = 0;
    virtual int32_t QueueStreamFile(int32_t stream, const char* fileName, int32_t hold) = 0;
    virtual int32_t CreateStream(void* buffer, uint32_t bufferSize) = 0;
    virtual bool DestroyStream(int32_t stream) = 0;
    virtual uint32_t GetStreamMemorySize() = 0;
    virtual uint32_t GetStreamBufferSize() = 0;
    virtual uint32_t GetStreamBufferAlignment() = 0;
    virtual int32_t GetRequestStatus(int32_t request) = 0;
    virtual bool SetStreamVolume(int32_t stream, float volume) = 0;
    virtual bool SetStreamPitch(int32_t stream, int32_t pitchMult) = 0;
    virtual bool SetStreamAzimuth(int32_t stream, float angle) = 0;
    virtual bool IsRequestPending(int32_t request) = 0;
    virtual bool IsRequestPlaying(int32_t request) = 0;
    virtual bool GetStreamBufferedTime(int32_t stream, uint32_t* milliseconds) = 0;
    virtual bool ModifyStreamHold(int32_t request, int32_t hold) = 0;
    virtual bool PurgeStream(int32_t stream) = 0;
    virtual bool InitMusic() = 0;

    // Blocks from the audio system's allocator (null without one).
    void* Alloc(uint32_t size, uint32_t alignment);
    void Free(void* pMem);
};

class SoundProviderSND9 : public SoundProvider {
public:
    SoundProviderSND9();
    ~SoundProviderSND9() override = default;

    bool Init(IAllocator* pAllocator) override;
    bool Shutdown() override;
    bool LoadBank(const void* pSndBankBuffer, uint32_t bankSize, uint32_t regionOffset, SoundBank* pSoundBank,
                  const SoundBankLoadDone* pLoadDone) override;
    bool UnloadBank(SoundBank* pSoundBank) override;
    bool Play(uint16_t channel, SoundBank* pSoundBank, int32_t patch, int32_t pitchMult, int32_t azim, uint8_t vol,
              uint8_t fxLevel) override;
    bool Stop(uint16_t channel) override;
    bool Set3D(uint16_t channel, const VoiceVolume& volume) override;
    bool SetPitch(uint16_t channel, int32_t pitchMult) override;
    bool IsFinished(uint16_t channel) override;
    bool LoadBankMemory(uint32_t unused) override;
    bool GetStreamStatus(int32_t stream) override;
    int32_t QueueStreamFile(int32_t stream, const char* fileName, int32_t hold) override;
    int32_t CreateStream(void* buffer, uint32_t bufferSize) override;
    bool DestroyStream(int32_t stream) override;
    uint32_t GetStreamMemorySize() override;
    uint32_t GetStreamBufferSize() override { return 102400; }
    uint32_t GetStreamBufferAlignment() override { return 64; }
    int32_t GetRequestStatus(int32_t request) override;
    bool SetStreamVolume(int32_t stream, float volume) override;
    bool SetStreamPitch(int32_t stream, int32_t pitchMult) override;
    bool SetStreamAzimuth(int32_t stream, float angle) override;
    bool IsRequestPending(int32_t request) override;
    bool IsRequestPlaying(int32_t request) override;
    bool GetStreamBufferedTime(int32_t stream, uint32_t* milliseconds) override;
    bool ModifyStreamHold(int32_t request, int32_t hold) override;
    bool PurgeStream(int32_t stream) override;
    bool InitMusic() override;

    int32_t AddModuleBank(void* file, uint32_t size, const char* streamPath, int32_t streamOffset);
    bool RemoveModuleBank(int32_t handle);
    SoundChannel& GetChannel(uint32_t index);
    bool IsInitialized() const { return m_initialized != 0; }
    const SoundBank* GetPendingBank() const { return m_pPendingBank; }
    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    // The bank's copy goes back and its record is free again.
    void FreeBankCopy(SoundBank* pSoundBank);

    IAllocator* m_pAllocator = nullptr;
    alignas(16) uint8_t m_heap[SOUND_PROVIDER_HEAP_BYTES];
    uint8_t m_initialized = 0;
    SoundChannel m_channels[MAX_SOUND_CHANNELS];
    SoundBank* m_pPendingBank = nullptr;
};
