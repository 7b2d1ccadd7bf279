// The host's movie entry points and movie queries.
#include <cstring>

#include "lumo/lumo_stage.h"
#include "lumo/lumoloader.h"
#include "lumo/lumomovie.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"

namespace {

// Lowered by each accepted LumoLoadMovie, whatever its target; raised again only through the
// setter below.
bool g_backgroundColourSet = false;

// The movie of level n's root entry; null when it shows none. Never creates a level.
LumoAnimationInstData* LevelMovie(int32_t nLevel) {
    // A level's number is its depth in the root list. A level that is there but empty yields null
    // too, so callers see it as they see a missing one.
    for (LumoCIH* at = LumoRootListHead(); at; at = at->mpNextSibling)
        if (at->GetDepth() == nLevel) return LumoGetAnimationData(at);
    return nullptr;
}

}  // namespace

bool LumoIsBackgroundColourSet() { return g_backgroundColourSet; }
void LumoSetBackgroundColourSet(bool bSet) { g_backgroundColourSet = bSet; }

void LumoLoadMovie(const char* szUrl, const char* szTarget) {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), , "bInitialized");
    LUMO_CHECK(szTarget, );
    // Needs the null check above, since strcmp reads the target.
    LUMO_CHECK_MSG(std::strcmp(szTarget, "#import") != 0, ,
                   "Please use LumoPreloadFile instead of a target of '#import' now.");
    g_backgroundColourSet = false;
    // A null URL goes on as the empty name, which is how a level is asked to leave.
    LumoLoader::LoadMovie(szUrl ? szUrl : "", szTarget);
}

LumoFilePtr LumoPreloadFile(const char* szName) {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), LumoFilePtr(), "bInitialized");
    LUMO_CHECK(gpLumoLoader && szName, LumoFilePtr());
    return gpLumoLoader->GetOrCreate(szName);
}

void LumoUnloadFile(const char* szName) {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), , "bInitialized");
    if (gpLumoLoader && szName) gpLumoLoader->Unload(szName);
}

bool LumoIsFileLoaded(const LumoFilePtr& file) { return file && file->GetState() == LumoFile::Loaded; }

void LumoFileDataReady(LumoFilePtr file, const uint8_t* pImage, uint32_t nImageSize, const uint8_t* pConstFile,
                       uint32_t nConstFileSize, uintptr_t hFile) {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), , "bInitialized");
    if (gpLumoLoader) gpLumoLoader->DataReady(file, pImage, nImageSize, pConstFile, nConstFileSize, hFile);
}

void LumoGetMovieSize(int32_t* pWidth, int32_t* pHeight) {
    // Without a pool the outputs keep what they held; with one, no movie in level 0 writes 0 to
    // both.
    if (!gpPool) return;
    const LumoAnimationInstData* data = LevelMovie(0);
    const LumoMovie* movie = data ? data->GetMovie() : nullptr;
    if (pWidth) *pWidth = movie ? static_cast<int32_t>(movie->GetWidth()) : 0;
    if (pHeight) *pHeight = movie ? static_cast<int32_t>(movie->GetHeight()) : 0;
}

int32_t LumoGetCurrentFrame(int32_t nLevel) {
    const LumoAnimationInstData* data = LevelMovie(nLevel);
    // A new movie starts at frame -1, so -1 means either no movie or one that has not shown a
    // frame yet.
    return data ? data->nFrame : -1;
}

int32_t LumoGetFrameCount(int32_t nLevel) {
    const LumoAnimationInstData* data = LevelMovie(nLevel);
    const LumoMovie* movie = data ? data->GetMovie() : nullptr;
    // 0 covers a missing level, an empty one and a file that has no movie.
    return movie ? static_cast<int32_t>(movie->GetFrameCount()) : 0;
}

int32_t LumoIsPlaying(int32_t nLevel) {
    const LumoAnimationInstData* data = LevelMovie(nLevel);
    // Three answers: -1 for no movie, 0 for stopped, 1 for playing, so a plain truth test would
    // count -1 as playing.
    if (!data) return -1;
    return (data->nFlags & LumoAnimationInstData::kPlaying) ? 1 : 0;
}
