#pragma once

// The mixer: named mix channels, each a volume and a pitch that move
// linearly to new targets over a given time, can be muted, or are silenced
// by a solo of another channel. Channels are keyed by the common hash of
// their names. Streams and music multiply their level by their channel's
// volume; callers that find no channel play at full volume and pitch.
//
// Main thread only. Unknown channels are reported and answered with false;
// an invalid change request is refused silently.

#include <cstdint>
#include <functional>
#include <map>

#include "common/allocator.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "common/string.h"

// A change request. A negative target volume is derived from the base, a
// negative base volume keeps the base.
struct AMixChannelParams {
    float targetVolume;
    float baseVolume;
    float volumeScale;
    float volumeOffset;
    float targetPitch;
    float duration;  // seconds, 0: at once

    AMixChannelParams() { Reset(); }
    void Reset() {
        targetVolume = -1.0f;
        baseVolume = -1.0f;
        volumeScale = 1.0f;
        volumeOffset = 0.0f;
        targetPitch = 1.0f;
        duration = 0.0f;
    }
    bool IsValid() const;
};

struct AMixChannel {
    float volume;
    float baseVolume;
    float startVolume;
    float targetVolume;
    float pitch;
    float unusedPitch;
    float startPitch;
    float targetPitch;
    float duration;
    float elapsed;
    float volumeRate;
    float pitchRate;
    uint8_t muted;
    uint8_t soloSafe;
    uint8_t reached;
    String name;

    AMixChannel() { Reset(); }
    void Reset();
    bool Set(const AMixChannelParams& request);
    void Update(float dt);
    float GetVolume() const { return muted ? 0.0f : volume; }
    float GetPitch() const { return pitch; }
    bool Mute() { return Flag(muted, 1); }
    bool Unmute() { return Flag(muted, 0); }
    bool SetSoloSafe() { return Flag(soloSafe, 1); }
    bool ResetSoloSafe() { return Flag(soloSafe, 0); }

private:
    static bool Flag(uint8_t& flag, uint8_t value) {
        flag = value;
        return true;
    }
};

class AMixer : public Singleton<AMixer> {
public:
    AMixer() = default;
    ~AMixer() override;

    bool Init(IAllocator* pAllocator);
    bool Shutdown();
    bool AddChannel(const String& name);
    AMixChannel* FindChannel(uint32_t id) const;
    bool SetChannel(uint32_t id, const AMixChannelParams* request);
    bool MuteChannel(uint32_t id, bool mute);
    bool SoloChannel(uint32_t id, bool solo);
    bool Update(float dt);
    // False for an unknown channel (outputs untouched) or a level out of range.
    bool GetChannel(uint32_t id, float* volume, float* pitch) const;
    bool GetChannel(const String& name, float* volume, float* pitch) const;
    bool GetChannelVolume(uint32_t id, float* volume) const;

private:
    using Map = std::map<uint32_t, AMixChannel*, std::less<uint32_t>,
                         StlIAllocatorAdapter<std::pair<const uint32_t, AMixChannel*>>>;
    // The channel, or null after the unknown-channel report.
    AMixChannel* Known(uint32_t id) const;
    void DestroyChannel(AMixChannel* channel);

    IAllocator* m_pAllocator = nullptr;
    Map* m_pMixChannelMap = nullptr;
};

bool Audio_AddMixChannel(const char* name);
bool Audio_SetMixChannel(uint32_t id, const AMixChannelParams* request);
bool Audio_MuteMixChannel(uint32_t id, bool mute);
bool Audio_SoloMixChannel(uint32_t id, bool solo);
