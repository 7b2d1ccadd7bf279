#pragma once

// The music manager: binds a music project (map image and ".nam" name text,
// both the caller's) to one streamed library track, posts numbered and named
// events and controller values to it, and follows the volume of its mix
// channel once per frame. A stream handle is an index into the record array.
//
// Main thread only. Failures answer false (or -1) after an error report under
// AUDIO_REPORT_CODE, except where a caller simply asked too early.

#include <cstdint>

#include "audio/game/sys/amusicstream.h"
#include "common/allocator.h"
#include "common/singleton.h"

class AMusicManager : public Singleton<AMusicManager> {
public:
    static constexpr int32_t kStreams = 1;
    // The library's volume range.
    static constexpr float kMinVolume = 0.0f;
    static constexpr float kMaxVolume = 100.0f;

    AMusicManager() = default;
    ~AMusicManager() override;
    AMusicManager(const AMusicManager&) = delete;
    AMusicManager& operator=(const AMusicManager&) = delete;

    bool Init(IAllocator* allocator);
    bool Shutdown();
    bool Update();

    // Binds the project and creates its stream track playing `streamFile`.
    // `hStream` is -1 first, then the chosen record (kept on failure).
    bool InitStream(const void* mapFile, uint32_t mapSize, const char* nameFile, uint32_t nameSize,
                    const char* streamFile, const uint32_t* mixChannelId, int32_t* hStream);
    bool DestroyStream(int32_t hStream);
    bool Stop(int32_t hStream);
    bool Pause(int32_t hStream);
    bool Resume(int32_t hStream);
    bool StopAll();
    bool PauseAll();
    bool ResumeAll();
    bool DestroyAll();
    bool SetVolumeScale(float scale);
    bool SetVolume(int32_t hStream, float volume);
    bool Event(int32_t hStream, int32_t eventId);
    bool Event(int32_t hStream, const char* eventName);
    bool Control(int32_t hStream, uint32_t value);
    int32_t GetControlValue(int32_t hStream) const;
    // Every record's volume from its mix channel (1.0, and false, when the
    // mixer does not know the channel).
    bool UpdateVolume();
    int32_t GetAvailableBufIndex() const;
    int32_t FindStream(const void* mapFile) const;
    static bool IsValidStream(int32_t hStream) { return hStream >= 0 && hStream < kStreams; }
    bool IsStreamActive(int32_t hStream) const;
    uint32_t GetTrackHandle(int32_t hStream) const;
    // Reports a negative library result in words.
    static void ReportPathError(int32_t code);

    // For the debug mute and solo: initialised with a stream active, and the
    // mix channel of stream 0.
    bool IsStreamActive() const { return inited != 0 && streamActive != 0; }
    uint32_t GetStreamMixChannel() const { return m_pStream[0].mixChannelId; }
    const AMusicStream& GetStream(int32_t hStream) const { return m_pStream[hStream]; }

private:
    // Runs `op` on every record; `failure` is reported with the index.
    bool ForAll(bool (AMusicManager::*op)(int32_t), const char* failure, bool activeOnly);

    IAllocator* m_pAllocator = nullptr;
    AMusicStream m_pStream[kStreams];
    uint8_t inited = 0;
    uint8_t streamActive = 0;
};

// The music façade over stream 0; the handle of the new stream is discarded.
bool Audio_InitMusicStream(const void* mapFile, uint32_t mapSize, const char* nameFile, uint32_t nameSize,
                           const char* streamFile, const uint32_t* mixChannelId);
bool Audio_MusicEvent(const char* eventName);
bool Audio_MusicEventId(int32_t eventId);
bool Audio_MusicControl(uint32_t value);
bool Audio_DestroyMusicStreams();
