// Mix channels: linear moves of volume and pitch, mute and solo.
#include "audio/game/sys/amixer.h"

#include <new>

#include "audio/game/sys/adebug.h"
#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"

// Moves the volume and pitch of named channels towards targets and answers their current levels. A
// request is checked for range, then Set turns it into a start, a rate and a duration, and each
// Update of the mixer advances the channels by the frame's time. The mixer owns the channels: they
// live in blocks of its allocator and are found in a map by the hash of their name. Init must come
// before channels are added, and Shutdown before the mixer is destroyed.
bool AMixChannelParams::IsValid() const {
    // Written as refusals so that a NaN in any field is refused too.
    return targetVolume <= 1.0f && baseVolume <= 1.0f && volumeOffset <= 1.0f && volumeOffset >= 0.0f &&
           duration >= 0.0f && volumeScale >= 0.0f && targetPitch >= 0.0f;
}

void AMixChannel::Reset() {
    volume = baseVolume = startVolume = targetVolume = 0.8f;
    pitch = unusedPitch = startPitch = targetPitch = 1.0f;
    duration = elapsed = volumeRate = pitchRate = 0.0f;
    muted = soloSafe = 0;
    // Marks the channel as at rest, so Update leaves it alone until Set starts a move.
    reached = 1;
    name = String();
}

bool AMixChannel::Set(const AMixChannelParams& r) {
    if (!r.IsValid()) return false;
    // A derived target uses the base from before this request, as the new base is stored on the
    // next line. With base 0.8, scale 0.5 and offset 0.1 the target is 0.5.
    targetVolume = r.targetVolume >= 0.0f ? r.targetVolume : baseVolume * r.volumeScale + r.volumeOffset;
    if (r.baseVolume >= 0.0f) baseVolume = r.baseVolume;
    // Starting from the present level lets a new request interrupt a running move without a jump.
    startVolume = volume;
    startPitch = pitch;
    targetPitch = r.targetPitch;
    targetVolume = targetVolume < 0.0f ? 0.0f : targetVolume > 1.0f ? 1.0f : targetVolume;
    duration = r.duration;
    elapsed = 0.0f;
    // A zero duration must not reach the division. From 0.8 to 0.2 over 2 seconds the rate is -0.3
    // per second.
    volumeRate = duration > 0.0f ? (targetVolume - startVolume) / duration : 0.0f;
    pitchRate = duration > 0.0f ? (targetPitch - startPitch) / duration : 0.0f;
    // Even a request of zero duration takes effect in the next Update, not here.
    reached = 0;
    return true;
}

void AMixChannel::Update(float dt) {
    if (reached) return;
    elapsed += dt;
    if (elapsed < duration) {
        // Computed from the start rather than added up per frame, so rounding errors do not pile
        // up: 0.5 seconds into the move from 0.8 at -0.3 per second gives 0.65.
        volume = volumeRate * elapsed + startVolume;
        pitch = pitchRate * elapsed + startPitch;
        return;
    }
    // Taking the targets themselves ends the move exactly, even when the last frame runs past the
    // duration.
    volume = targetVolume;
    pitch = targetPitch;
    reached = 1;
    AudioDebugPrintf(AUDIO_DBG_MIXER, "[Mixer : %s] Target Reached -- PITCH: %5.2f VOLUME: %5.2f\n", name.c_str(),
                     static_cast<double>(pitch), static_cast<double>(volume));
}

// Frees nothing itself: the assertions expect Shutdown to have run.
AMixer::~AMixer() {
    ZU_ASSERT(!m_pAllocator);
    ZU_ASSERT(!m_pMixChannelMap);
}

bool AMixer::Init(IAllocator* pAllocator) {
    ZU_ASSERT(pAllocator);
    if (pAllocator == nullptr) return false;
    m_pAllocator = pAllocator;
    pAllocator->AddRef();
    m_pMixChannelMap = new (std::nothrow) Map(Map::allocator_type(pAllocator));
    ZU_ASSERT(m_pMixChannelMap);
    return m_pMixChannelMap != nullptr;
}

void AMixer::DestroyChannel(AMixChannel* channel) {
    // The channel was built by placement new, so its destructor is called by hand, for the name,
    // before the block goes back.
    channel->~AMixChannel();
    m_pAllocator->Free(channel, 0);
}

bool AMixer::Shutdown() {
    ZU_ASSERT(m_pAllocator);
    if (m_pMixChannelMap == nullptr) return false;
    // Channels and map nodes both come from the allocator, so they go before its reference is
    // released.
    for (auto& [id, channel] : *m_pMixChannelMap)
        if (channel != nullptr) DestroyChannel(channel);
    delete m_pMixChannelMap;
    m_pMixChannelMap = nullptr;
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    m_pAllocator = nullptr;
    return true;
}

bool AMixer::AddChannel(const String& name) {
    if (m_pMixChannelMap == nullptr || m_pAllocator == nullptr) return false;
    const uint32_t id = CommonHash(name.c_str());
    AllocParam empty;
    void* block = m_pAllocator->Alloc(sizeof(AMixChannel), &empty);
    if (block == nullptr) return false;
    AMixChannel* channel = new (block) AMixChannel;
    channel->name = name;
    bool inserted = false;
    try {
        // emplace never replaces an entry: a name added twice, or one with the same hash, leaves
        // the first channel in place and the new one is destroyed.
        inserted = m_pMixChannelMap->emplace(id, channel).second;
    } catch (const std::bad_alloc&) {
        // The allocator cannot hold the map's node: nothing is added.
        DestroyChannel(channel);
        return false;
    }
    if (!inserted) {
        ReportPrintf(AUDIO_REPORT_CODE, "Could not insert mix channel: %s\n", name.c_str());
        DestroyChannel(channel);
        return false;
    }
    AudioDebugPrintf(AUDIO_DBG_MIXER, "[AMixer] Add Channel : %s (%08x)\n", name.c_str(), id);
    return true;
}

AMixChannel* AMixer::FindChannel(uint32_t id) const {
    if (m_pMixChannelMap == nullptr) return nullptr;
    const auto it = m_pMixChannelMap->find(id);
    return it != m_pMixChannelMap->end() ? it->second : nullptr;
}

// Used by the calls that change a channel; the getters use FindChannel and fail without a report.
AMixChannel* AMixer::Known(uint32_t id) const {
    AMixChannel* channel = FindChannel(id);
    if (channel == nullptr) ReportPrintf(AUDIO_REPORT_CODE, "AMixer did not recognize mix channel 0x%08x\n", id);
    return channel;
}

bool AMixer::SetChannel(uint32_t id, const AMixChannelParams* request) {
    AMixChannel* channel = Known(id);
    return channel != nullptr && request != nullptr && channel->Set(*request);
}

bool AMixer::MuteChannel(uint32_t id, bool mute) {
    AMixChannel* channel = Known(id);
    if (channel == nullptr) return false;
    return mute ? channel->Mute() : channel->Unmute();
}

// Solo has no flag of its own: it works through the muted flags of the other channels and does not
// touch the soloed one. With channels 1, 2 and 3, where 3 is solo safe, solo of 1 mutes 2 only;
// ending it clears the flag of both 2 and 3.
bool AMixer::SoloChannel(uint32_t id, bool solo) {
    if (Known(id) == nullptr) return false;
    for (auto& [other, channel] : *m_pMixChannelMap) {
        if (other == id || channel == nullptr) continue;
        if (!solo)
            channel->Unmute();
        else if (!channel->soloSafe)
            channel->Mute();
    }
    return true;
}

bool AMixer::Update(float dt) {
    if (m_pMixChannelMap == nullptr) return false;
    bool ok = true;
    for (auto& [id, channel] : *m_pMixChannelMap) {
        if (channel == nullptr) {
            // A null entry spoils the result, but the remaining channels still move.
            ok = false;
            continue;
        }
        channel->Update(dt);
    }
    return ok;
}

bool AMixer::GetChannel(uint32_t id, float* volume, float* pitch) const {
    const AMixChannel* channel = FindChannel(id);
    if (channel == nullptr) return false;
    *volume = channel->GetVolume();
    *pitch = channel->GetPitch();
    // The outputs are already written when this test fails. A muted channel reads as volume 0,
    // which is in range and gives true.
    return *volume >= 0.0f && *volume <= 1.0f && *pitch >= 0.0f;
}

bool AMixer::GetChannel(const String& name, float* volume, float* pitch) const {
    return GetChannel(CommonHash(name.c_str()), volume, pitch);
}

// The pitch is dropped, yet a negative one still makes the result false.
bool AMixer::GetChannelVolume(uint32_t id, float* volume) const {
    float pitch = 0.0f;
    return GetChannel(id, volume, &pitch);
}

// Without a running audio system the façade answers false.
bool Audio_AddMixChannel(const char* name) {
    // The functions below take the hash of this name as their id.
    AMixer* mixer = AudioModule<AMixer>();
    return mixer != nullptr && mixer->AddChannel(String(name));
}
bool Audio_SetMixChannel(uint32_t id, const AMixChannelParams* request) {
    AMixer* mixer = AudioModule<AMixer>();
    return mixer != nullptr && mixer->SetChannel(id, request);
}
bool Audio_MuteMixChannel(uint32_t id, bool mute) {
    AMixer* mixer = AudioModule<AMixer>();
    return mixer != nullptr && mixer->MuteChannel(id, mute);
}
bool Audio_SoloMixChannel(uint32_t id, bool solo) {
    AMixer* mixer = AudioModule<AMixer>();
    return mixer != nullptr && mixer->SoloChannel(id, solo);
}
