// Sound handles, sound playing and stream starting for the UI player.

#include "lumo_layer/lumoauxsound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/assert.h"
#include "common/string.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumocommand.h"
#include "lumo_layer/lumomanager.h"

namespace {

// Turns movie sound names into handles and passes play and stream requests to the module's sound
// handler. A handle is simply the address of a name copied into the UI allocator, so starting a
// sound hands that text straight on. Streams take another path: the command splits its text into
// three words, builds a file path and calls the handler.
LumoSoundInterface* SoundHandler() {
    LumoModule* module = LumoModule::GetSingletonPtr();
    return module != nullptr ? static_cast<LumoSoundInterface*>(module->GetHandler(LumoModule::SOUND)) : nullptr;
}

}  // namespace

uintptr_t LUMOCallback_LoadSound(uintptr_t, int32_t, const char* soundId) {
    IAllocator* alloc = LumoAuxMemory::CurrentAllocator();
    ZU_CHECK(alloc, 0);
    ZU_CHECK(soundId, 0);
    String name(soundId);
    name.ReplaceExtension(".emx");
    AllocParam params(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 4);
    // The extra character holds the terminator, which the copy below includes.
    char* handle = static_cast<char*>(alloc->Alloc(name.Length() + 1, &params));
    if (handle == nullptr) return 0;
    memcpy(handle, name.c_str(), name.Length() + 1);
    return reinterpret_cast<uintptr_t>(handle);
}

void LUMOCallback_FreeSound(uintptr_t sound) {
    IAllocator* alloc = LumoAuxMemory::CurrentAllocator();
    // The block goes back to whichever allocator is current, so that must still be the one
    // LoadSound used.
    if (sound != 0 && alloc != nullptr) alloc->Free(reinterpret_cast<void*>(sound), 0);
}

void LUMOCallback_StartSound(uintptr_t sound, uintptr_t) {
    const char* szSoundID = reinterpret_cast<const char*>(sound);
    ZU_CHECK(szSoundID, );
    if (LumoSoundInterface* handler = SoundHandler()) handler->PlaySound(szSoundID);
}

void LUMOCallback_StartSoundStream() {}

uint32_t LUMOCommand_StartSoundStream(const char* szParams) {
    ZU_CHECK(szParams, 0);
    char name[LumoCommand::PARAM_SIZE];
    char loop[LumoCommand::PARAM_SIZE];
    char volume[LumoCommand::PARAM_SIZE];
    if (!LumoCommand::ParseParams(szParams, name, loop, volume)) return 0;
    LumoSoundInterface* handler = SoundHandler();
    if (handler == nullptr) return 0;
    char formatted[sizeof(LUMO_AUDIO_STREAM_PATH) + LumoCommand::PARAM_SIZE];
    snprintf(formatted, sizeof(formatted), LUMO_AUDIO_STREAM_PATH, name);
    String path(formatted);
    const char* dot = strchr(path.c_str(), '.');
    // The folder has no dot, so the first dot found belongs to the name: "theme" and "theme.aif"
    // both end as "theme.exa", while "theme.exa" is left alone.
    if (dot == nullptr || strcmp(dot, ".aif") == 0) path.ReplaceExtension(".exa");
    handler->PlayStream(path.c_str(), strcmp(loop, "true") == 0 ? 1 : 0, static_cast<float>(strtod(volume, nullptr)));
    return 0;
}
