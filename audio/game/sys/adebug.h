#pragma once

// The game audio layer's debugging services: the trace print filtered by
// category, the report code and the check every audio module uses, the
// debug services object ADebug (the names of the sounds played by name, the
// stolen-performance counter, the metrics record and the music mute and
// solo), and the trace of stream status callbacks.
//
// Main thread only. Failures are false results; nothing here reports.

#include <cstdint>

#include "common/allocator.h"
#include "common/assert.h"
#include "common/avlmap.h"
#include "common/blockrecycler.h"
#include "common/report.h"
#include "common/singleton.h"
#include "common/string.h"

// Errors of the audio layer: level ERROR in report subsystem 3 ("Audio").
inline constexpr uint32_t AUDIO_REPORT_CODE = REPORT_ERROR | 3;

// Trace categories.
enum : uint32_t {
    AUDIO_DBG_SOUND = 0x1,
    AUDIO_DBG_STREAM = 0x2,
    AUDIO_DBG_MODULE = 0x4,
    AUDIO_DBG_MUSIC = 0x8,
    AUDIO_DBG_PROVIDER = 0x10,
    AUDIO_DBG_MIXER = 0x20,
    AUDIO_DBG_SESSION = 0x40,
    AUDIO_DBG_TRACK = 0x100,
    AUDIO_DBG_CONTAINER = 0x1000,
    AUDIO_DBG_MEMORY = 0x4000,
    AUDIO_DBG_PROVIDER3D = 0x8000,
};

// The category mask: 0 at start; a developer sets it from the debugger or a
// test. A print passes when its category is 0 or shares a bit with it.
extern uint32_t g_audioDebugMask;

inline bool AudioDebugPasses(uint32_t category) { return category == 0 || (category & g_audioDebugMask) != 0; }

// Hands the text to the core runtime's debug print on channel 2.
void AudioDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The print of a category, when it passes. The mask is tested at the call:
// most categories are off and many prints sit on per-frame paths, whose
// arguments are then not even worked out.
#define AudioDebugPrintf(category, ...)                                \
    do {                                                               \
        if (AudioDebugPasses(category)) AudioDebugPrint(__VA_ARGS__); \
    } while (0)
void AudioDebugStreamCallback(uint32_t handle, int32_t status, uint32_t data);
// "STREAM_STATUS_..." for 0..6, "<STREAM_STATUS_OUT_OF_RANGE>" otherwise.
const char* AudioStreamStatusName(int32_t status);
// "SILENT", "PAUSED", "PLAY", "TRANSITION", "FADE_OUT", "FADE_IN"; "" beyond.
const char* AudioStreamStateName(uint32_t state);

// The running audio system's module T for a façade call; without one (the
// system is not running) the check fails and the caller answers its failure
// value instead of stopping the program.
template <class T>
T* AudioModule() {
    T* module = T::GetSingletonPtr();
    ZU_ASSERT_MSG(module != nullptr, "s_pSingleton");
    return module;
}

// Checks `cond`: a failure is an assertion with the message, then the caller
// returns `fail` (in every configuration, so nothing goes on past the check).
// The one check site of common/assert.h, under the audio layer's name.
#define AUDIO_CHECK ZU_CHECK_MSG

inline constexpr int ADEBUG_STREAMS = 2;
inline constexpr int ADEBUG_SESSIONS = 30;
inline constexpr int ADEBUG_NAME_CHARS = 128;

struct ADebugStreamStats {
    char name[ADEBUG_NAME_CHARS];
    char stateName[ADEBUG_NAME_CHARS];
};

struct ADebugSessionStats {
    uint32_t unused[2];
    uint32_t samples;
    uint32_t bankSize;  // bytes of the region in use
    uint32_t slotSize;  // bytes of the region
};

struct ADebugStats {
    uint32_t performancesInUse;
    uint32_t performancesFree;
    uint32_t stolenPerformances;
    uint32_t voicesInUse;
    uint32_t voicesFree;
    uint32_t stolenVoices;
    uint32_t playingStreams;
    ADebugStreamStats streams[ADEBUG_STREAMS];
    uint32_t sessionsInUse;
    ADebugSessionStats sessions[ADEBUG_SESSIONS];
};

class ADebug : public Singleton<ADebug> {
public:
    ADebug() = default;
    ~ADebug() override;

    bool Init(IAllocator* pAllocator);
    bool Shutdown();
    void Update() {}

    // An id already named keeps its first name.
    bool RegisterSoundName(const String& name, uint32_t soundId);
    bool LookupSoundName(uint32_t soundId, String& out) const;
    void AddStolenPerformance() { ++m_stolenPerformances; }
    uint32_t GetStolenPerformances() const { return m_stolenPerformances; }
    bool GetStats(ADebugStats& out) const;
    bool MuteMusic(bool on);
    bool SoloMusic(bool on);

    // Names the table has room for from its start: a sound first played in
    // a running frame takes no memory for its name.
    static constexpr uint32_t kNameRoom = 256;

private:
    AvlMap<String>* m_pSoundNames = nullptr;
    RecyclingAllocator* m_pNameNodes = nullptr;  // the names' nodes
    IAllocator* m_pAllocator = nullptr;
    uint32_t m_stolenPerformances = 0;
};

// The framework's audio metrics and music switches.
bool Audio_GetDebugStats(ADebugStats& out);
bool Audio_MuteMusic(bool on);
bool Audio_SoloMusic(bool on);
