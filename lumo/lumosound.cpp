// The Sound class: construction for a clip's movie, attachSound and start.
#include "lumo/cih.h"
#include "lumo/lumoclassforms.h"
#include "lumo/lumocontainers.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoloader.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/movie_format.h"

namespace {

namespace F = LumoMovieFormat;

// Lets a script attach a sound by export name from a clip's movie and start it through the host.
// Construction borrows the clip's movie pointer, attachSound stores the matching export's host
// handle and name on the object, and start passes both to the host's callback. Both methods first
// confirm that the movie is still loaded, because everything they read or stored belongs to it.
LumoNativeFunction* g_soundMethods[LumoSound::kMemberEnd] = {};

LumoSound* Self(LumoValue* pThis) { return pThis && pThis->isSound() ? static_cast<LumoSound*>(pThis) : nullptr; }

// A Sound object does not hold its movie: once the movie's file is gone its
// exports, the host's sound handles and the export names went with it.
bool StillLoaded(const LumoMovie* movie) {
    // Only addresses are compared; the movie itself is not read, so a pointer to a freed one can
    // be passed in.
    if (!movie || !gpLumoLoader) return false;
    for (const LumoFile* file = gpLumoLoader->mpHead; file; file = file->mpNext)
        if (file->GetMovie() == movie) return true;
    return false;
}

}  // namespace

LumoSound::LumoSound(LumoCIH* clip) : LumoObject(LumoVFT_Sound) {
    if (!clip) return;
    const auto* data = static_cast<const LumoCharacterInst*>(clip->AsSpriteInstBase());
    if (data && data->pCharacter) mpMovieData = data->pCharacter->pMovie;
}

LumoValue* LumoSound::GetNativeMember(LumoValue*, const ZuString* name) {
    // Lengths outside 4 to 11 skip the keyword lookup: "stop" has 4 letters, "attachSound" 11. A
    // null name counts as length 0.
    constexpr uint32_t kMinName = 4, kMaxName = 11;
    const uint32_t length = name ? name->GetLength() : 0;
    if (length < kMinName || length > kMaxName) return nullptr;
    const LumoKeyword* entry = gLumoSoundKeywords.Lookup(name->c_str(), length);
    if (!entry) return nullptr;
    switch (entry->code) {
        case kAttachSound: return CachedMethod(kAttachSound, AttachSound);
        case kStart: return CachedMethod(kStart, Start);
        case kStop: return CachedMethod(kStop, Stop);
        default: return nullptr;
    }
}

LumoValue* LumoSound::Stop(LumoValue*, int32_t) { return gpUndefinedValue; }

LumoValue* LumoSound::CachedMethod(int32_t id, LumoNativeCallback callback) {
    LUMO_CHECK(id > 0 && id < kMemberEnd, nullptr);
    return LumoCachedMethod(g_soundMethods[id], callback);
}

void LumoSound::ReleaseStatics() { LumoReleaseCachedMethods(g_soundMethods, kMemberEnd); }

LumoValue* LumoSound::AttachSound(LumoValue* pThis, int32_t nArgs) {
    LumoSound* self = Self(pThis);
    _LumoBasePtrStack& stack = gLumoActionInterpreter.stack;
    // Without an argument there is no name to look for.
    if (!self || nArgs < 1 || stack.GetSize() < 1 || !StillLoaded(self->mpMovieData)) return gpUndefinedValue;
    ZuString name;
    stack.Peek(0)->ToText(&name);
    const LumoMovie* movie = self->mpMovieData;
    // The main animation record gives the count and offset of the export table; entry 2 starts at
    // exports + 2 * kSize.
    const uint32_t count = movie->Word(movie->nMain + F::Animation::nExports);
    const uint32_t exports = movie->Word(movie->nMain + F::Animation::aExports);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = exports + i * F::Export::kSize;
        const char* exportName = movie->Text(movie->Word(at + F::Export::szName));
        // Letter case is ignored. The first match ends the search even if it is no sound, and an
        // earlier attachment then stays.
        if (!name.EqualsNoCase(exportName)) continue;
        const uint32_t id = movie->Word(at + F::Export::nID);
        const LumoCharDef* character = id < movie->apCharacters.size() ? movie->apCharacters[id] : nullptr;
        if (character && character->eType == F::LumoCharacterType_Sound) {
            self->mpSoundData = character->hHandle;
            // This keeps the movie's own text, not the local string, which dies on return.
            self->mpSoundName = exportName;
        }
        break;
    }
    return gpUndefinedValue;
}

LumoValue* LumoSound::Start(LumoValue* pThis, int32_t) {
    LumoSound* self = Self(pThis);
    if (!self || !self->mpSoundData || !StillLoaded(self->mpMovieData)) return gpUndefinedValue;
    LUMO_CHECK_MSG(gLumoFuncs.pfnStartSound, gpUndefinedValue, "gLumoFuncs.pfnStartSound");
    // The name travels as an integer argument, so the host has to cast it back to read the text.
    gLumoFuncs.pfnStartSound(self->mpSoundData, reinterpret_cast<uintptr_t>(self->mpSoundName));
    return gpUndefinedValue;
}
