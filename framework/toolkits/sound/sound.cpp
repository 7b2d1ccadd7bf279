// The sound toolkit: a sound holder and the stream asset calls.
#include "framework/toolkits/sound/sound.h"

#include "audio/game/sys/astreammanager.h"
#include "audio/game/sys/audiosys.h"
#include "common/assert.h"
#include "common/string.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/audio/audiodatamanager.h"

// Replaces the held handle with the result of Audio_PlaySound, where 0 means no sound. An earlier
// sound is not stopped by this, so a caller that wants it to end calls Stop first.
void Sound::Play(const char* pName, const QvV3d& position) {
    m_hSound = Audio_PlaySound(pName, ASoundPlayParams{});
    if (m_hSound != 0) SetPosition(position);
}

void Sound::PlayAsset(const AudioScriptAsset* pAsset, const QvV3d& position) {
    // A null asset still goes through Play, as a null name, so the held handle is replaced in that
    // case too.
    Play(pAsset != nullptr ? pAsset->GetData() : nullptr, position);
}

void Sound::SetPosition(const QvV3d& position) {
    if (m_hSound == 0) return;
    const float at[3] = {position.x, position.y, position.z};
    Audio_SetSoundPosition(m_hSound, at);
}

void Sound::Stop() {
    if (m_hSound != 0) Audio_StopSound(m_hSound);
}

bool Sound::Prime(uint32_t* pStream, const Guid& assetGuid, StreamCallback callback, uintptr_t user) {
    const AudioStreamRes* asset = FindAudioAsset<AudioStreamRes>(assetGuid);
    if (asset == nullptr) {
        ZU_WARNING(false, "Sound::Prime : Could not find audio assets");
        return false;
    }
    StreamOpts opts;
    asset->GetStreamOpts(opts);
    // Set after the asset has filled in its options, so the caller's callback and user word have
    // the last say.
    opts.callback = callback;
    opts.user = user;
    String path;
    asset->GetFilename(path);
    if (!Audio_PrimeStream(pStream, path.c_str(), &opts)) {
        ZU_WARNING(false, "Sound::Prime : Prime Failed for stream %s", path.c_str());
        return false;
    }
    return true;
}

bool Sound::PlayStream(uint32_t hStream) { return Audio_StartPrimedStream(hStream); }

bool Sound::StopStream(uint32_t hStream) {
    // The default fade options go with the stop; callers cannot choose a fade here.
    const StreamFadeOpts fade;
    return Audio_StopStream(hStream, &fade);
}
