// Glue of the sound effects: audio-script resources and the game's sound
// façade with its default play parameters. Weak, so tests can record.
#include <cstring>

#include "audio/game/sys/audiosys.h"
#include "common/guid.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/glue/vfxglue.h"

// Finds audio-script resources by effect identifier, reads their data, and starts, moves and stops
// sounds through the audio façade. The handle that a start returns is what the move and stop calls
// take.
__attribute__((weak)) const AudioScriptAsset* VFXGlue_FindAudioScript(const VFXGuid& id) {
    const Guid guid(id.u.ui32[0], id.u.ui32[1], id.u.ui32[2], id.u.ui32[3]);
    const char* type = nullptr;
    void* object = CResourceManager::Find(&guid, &type, nullptr, nullptr);
    // The manager hands back an untyped pointer, so the type name must match before the cast
    // below; an object of another type counts as not found.
    if (object == nullptr || type == nullptr || std::strcmp(type, AudioScriptAsset::s_typeName) != 0) return nullptr;
    return static_cast<const AudioScriptAsset*>(object);
}

__attribute__((weak)) const char* VFXGlue_AudioScriptData(const AudioScriptAsset* script) {
    return script != nullptr ? script->GetData() : nullptr;
}

__attribute__((weak)) uint32_t VFXGlue_PlaySound(const char* name) {
    if (name == nullptr) return 0;
    return Audio_PlaySound(name, ASoundPlayParams{});
}

__attribute__((weak)) void VFXGlue_SetSoundPosition(uint32_t handle, const vec4flt* position) {
    // The audio call takes three floats, so w is dropped. `position` must not be null.
    const float p[3] = {position->x, position->y, position->z};
    Audio_SetSoundPosition(handle, p);
}

__attribute__((weak)) void VFXGlue_StopSound(uint32_t handle) { Audio_StopSound(handle); }
