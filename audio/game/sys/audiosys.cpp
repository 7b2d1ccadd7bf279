// The game's sound façade over the sound manager. Without a sound manager
// (no audio system started) the check fails and nothing plays.
#include "audio/game/sys/audiosys.h"

#include "audio/game/sys/adebug.h"

namespace {

// Each sound call looks the sound manager up afresh and forwards its arguments unchanged, so
// nothing is kept here between calls. Where there is no manager, the calls that return a number
// give 0, the bool ones give false, and Audio_StopAllSounds does nothing. Streams take another
// route: Audio_PlayStream asks the stream manager directly and does not depend on the sound
// manager.
ASoundManager* Sounds() { return AudioModule<ASoundManager>(); }

}  // namespace

uint32_t Audio_PlaySound(const char* name, const ASoundPlayParams& params) {
    ASoundManager* s = Sounds();
    return s != nullptr ? s->Play(name, params) : 0;
}
uint32_t Audio_PlaySoundGuid(uint32_t id, const ASoundPlayParams& params) {
    ASoundManager* s = Sounds();
    return s != nullptr ? s->PlayGuid(id, params) : 0;
}
bool Audio_SetSoundPosition(uint32_t handle, const float position[3]) {
    ASoundManager* s = Sounds();
    return s != nullptr && s->SetPosition(handle, position);
}
uint32_t Audio_PrimeSound(uint32_t id, uintptr_t user, uint32_t relative, EmitterCallback callback) {
    ASoundManager* s = Sounds();
    return s != nullptr ? s->Prime(id, user, relative, callback) : 0;
}
bool Audio_StopSound(uint32_t handle) {
    ASoundManager* s = Sounds();
    return s != nullptr && s->StopSound(handle);
}
void Audio_StopAllSounds() {
    if (ASoundManager* s = Sounds()) s->StopAll();
}
bool Audio_SetSoundAttenuation(uint32_t handle, float attenuation) {
    ASoundManager* s = Sounds();
    return s != nullptr && s->SetAttenuation(handle, attenuation);
}
bool Audio_SetSoundPitchFactor(uint32_t handle, float factor) {
    ASoundManager* s = Sounds();
    return s != nullptr && s->SetPitchFactor(handle, factor);
}
uint32_t Audio_LoadSoundBank(const void* asset, uint32_t size, const SoundBankLoadDone* done) {
    ASoundManager* s = Sounds();
    return s != nullptr ? s->LoadBank(asset, size, done) : 0;
}
bool Audio_UnloadSoundBank(uint32_t id) {
    ASoundManager* s = Sounds();
    return s != nullptr && s->UnloadBank(id);
}

bool Audio_PlayStream(uint32_t* hStream, const char* file, const StreamOpts* opts) {
    // Cleared before the manager is looked up, so a caller that reads the handle after a failure
    // finds 0 and not one left from an earlier stream. A null hStream skips only this step.
    if (hStream != nullptr) *hStream = 0;
    AStreamManager* streams = AStreamManager::GetSingletonPtr();
    return streams != nullptr && streams->Play(hStream, file, opts);
}
