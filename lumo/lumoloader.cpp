// The movie loader: file records, requests, delivery, linking, attaching.
#include "lumo/lumoloader.h"

#include <algorithm>
#include <cstring>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomovie.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumosavedinput.h"
#include "lumo/lumostacks.h"
#include "lumo/string/zustring.h"

// Carries a movie from a load request to the instance that shows it. LoadMovieInto empties the
// target and notes which file it waits for; ProcessFiles asks the host for requested files,
// DataReady fixes up what arrives, and ProcessFiles links a file once its imports are loaded.
// Complete then queues the file, and Poll attaches queued files to their entries in mTargets. The
// list through mpHead is made of plain pointers, so file lifetime rests on the counted references.
// During playback of saved inputs, mPlayback also holds attaching back while a reached checkpoint
// still lacks its file.
LumoLoader* gpLumoLoader = nullptr;

namespace {

bool IsLoadedState(const LumoFile* file) {
    return file->GetState() == LumoFile::Loaded || file->GetState() == LumoFile::Attached;
}

// The file name of each import record of a loaded movie.
const char* ImportFileName(const LumoMovie* movie, size_t i) {
    namespace F = LumoMovieFormat;
    // The import array is found through an offset stored in the movie's main record, and record i
    // starts i times kSize after it. The index must be below aImportFiles.size(), and the text
    // belongs to the movie, so copy it if it must outlive the movie.
    const uint32_t array = movie->Word(movie->nMain + F::Animation::aImports);
    return movie->Text(movie->Word(array + static_cast<uint32_t>(i) * F::Import::kSize + F::Import::szFile));
}

}  // namespace

// The loader's part of a file's destruction.
void LumoFile::OnDestroy() {
    // A file already taken out by a duplicate delivery passes through here again; Unlink then
    // finds nothing and does nothing.
    if (gpLumoLoader) gpLumoLoader->Unlink(this);
    if (mpMovie) {
        LumoMovie* movie = mpMovie;
        // Cleared before the movie is given back, so nothing reached from Unrelocate finds it
        // through this file.
        mpMovie = nullptr;
        LumoAnimation::Unrelocate(movie);
        if (gLumoFuncs.pfnFreeAnimation) gLumoFuncs.pfnFreeAnimation(mhFile);
    } else if (mnState == WaitingForData && !mbRefused) {
        LumoDebugPrintf(0, "TODO: should have cancelled load of '%s'\n", mName.c_str());
    }
}

void LumoLoader::LoadMovie(const char* url, const char* target) {
    LumoGetStageServices().LoadMovie(url ? url : "", target ? target : "");
}

LumoLoader::~LumoLoader() {
    mTargets.clear();
    mCompleted.clear();
    mPlayback.clear();
    // Import slots may hold files in a ring: give every movie back first,
    // which releases the slots, then the loader's holds.
    LumoVector<LumoFilePtr> files;
    // These references keep each record alive through the loop below, where dropping the loader's
    // hold could otherwise destroy a file still being walked.
    for (LumoFile* f = mpHead; f; f = f->mpNext) files.push_back(LumoFilePtr(f));
    for (LumoFilePtr& f : files) {
        if (LumoMovie* movie = f->mpMovie) {
            // With the movie pointer cleared, OnDestroy later skips its own release, so the image
            // goes back to the host once.
            f->mpMovie = nullptr;
            LumoAnimation::Unrelocate(movie);
            if (gLumoFuncs.pfnFreeAnimation) gLumoFuncs.pfnFreeAnimation(f->mhFile);
        }
        DropHold(f.Get());
    }
    files.clear();
    // Whatever the host still holds no longer has a loader.
    while (mpHead) Unlink(mpHead);
}

LumoFile* LumoLoader::Find(const char* name) const {
    if (!name) return nullptr;
    for (LumoFile* f = mpHead; f; f = f->mpNext)
        if (std::strcmp(f->GetName().c_str(), name) == 0) return f;
    return nullptr;
}

LumoFile* LumoLoader::FindLoaded(const char* name) const {
    LumoFile* f = Find(name);
    return f && IsLoadedState(f) ? f : nullptr;
}

// Keeps one record per name: an existing one is returned in whatever state it is, so several
// targets can wait for one request. A null name is treated as "".
LumoFilePtr LumoLoader::GetOrCreate(const char* name) {
    if (LumoFile* found = Find(name)) return LumoFilePtr(found);
    LumoFile* file = LumoFile::Create(ZuString(name ? name : ""));
    if (!file) return LumoFilePtr();
    file->mpNext = mpHead;
    mpHead = file;
    // This is the loader's own reference; mbHeld records it so that DropHold gives it back exactly
    // once.
    file->AddRef();
    file->mbHeld = true;
    return LumoFilePtr(file);
}

void LumoLoader::Unlink(LumoFile* file) {
    // Walks the links rather than the files, so removing the head needs no special case. A file
    // that is not in the list is left alone.
    for (LumoFile** link = &mpHead; *link; link = &(*link)->mpNext)
        if (*link == file) {
            *link = file->mpNext;
            file->mpNext = nullptr;
            return;
        }
}

void LumoLoader::DropHold(LumoFile* file) {
    if (!file->mbHeld) return;
    // Cleared before Release, which may destroy the file.
    file->mbHeld = false;
    file->Release();
}

// A file without imports passes at once; one without a movie never does.
bool LumoLoader::ImportsLoaded(LumoFile* file) const {
    const LumoMovie* movie = file->GetMovie();
    if (!movie) return false;
    for (size_t i = 0; i < movie->aImportFiles.size(); ++i)
        if (!FindLoaded(ImportFileName(movie, i))) return false;
    return true;
}

// Depth-first search for a chain of imports from one file back to another. If A imports B and B
// imports A, the call for A descends into B, meets A and returns true. The seen list ends rings
// that do not contain the file looked for, such as B and C importing each other below A.
bool LumoLoader::ImportsReach(LumoFile* from, LumoFile* to, LumoVector<LumoFile*>& seen) const {
    const LumoMovie* movie = from->GetMovie();
    if (!movie || std::find(seen.begin(), seen.end(), from) != seen.end()) return false;
    seen.push_back(from);
    for (size_t i = 0; i < movie->aImportFiles.size(); ++i) {
        LumoFile* next = Find(ImportFileName(movie, i));
        // Only files whose data has arrived can be part of a blocked ring: loaded ones block
        // nobody, and earlier states may still move on.
        if (!next || next->GetState() != LumoFile::DataArrived) continue;
        if (next == to || ImportsReach(next, to, seen)) return true;
    }
    return false;
}

// Queues a file once, however often it is reported. In playback, state 1 means the checkpoint came
// first, 2 that the file did, and 3 that both have; NoteCheckpoint makes the matching change from
// the other side.
void LumoLoader::Complete(LumoFile* file) {
    bool queued = false;
    for (const LumoFilePtr& f : mCompleted) queued = queued || f.Get() == file;
    if (!queued) mCompleted.push_back(LumoFilePtr(file));
    if (!LumoIsPlayingSavedInputs()) return;
    for (PlaybackEntry& e : mPlayback)
        if (e.name == file->GetName().c_str()) {
            if (e.state == 1) e.state = 3;
            return;
        }
    mPlayback.push_back({file->GetName(), 2});
}

void LumoLoader::ProcessFiles() {
    bool progress = true;
    // Each step moves one file forward a state, so the loop ends. If A imports B, A is passed over
    // until B becomes Loaded; that step restarts the walk, and A is then linked.
    while (progress) {
        progress = false;
        // After a step the walk starts again at the head: the step may have
        // destroyed the file or changed the list.
        for (LumoFile* f = mpHead; f && !progress; f = progress ? nullptr : f->mpNext) {
            if (f->GetState() == LumoFile::Requested) {
                // The host may deliver inside the call; hold the file through it.
                LumoFilePtr hold(f);
                // Set before the host is called, because DataReady expects this state and the host
                // may deliver inside the call.
                f->SetState(LumoFile::WaitingForData);
                const ZuString name = f->GetName();
                if (gLumoFuncs.pfnLoadAnimation) gLumoFuncs.pfnLoadAnimation(name.c_str(), hold);
                progress = true;
            } else if (f->GetState() == LumoFile::DataArrived) {
                if (ImportsLoaded(f)) {
                    LumoFilePtr hold(f);
                    f->SetState(LumoFile::Loaded);
                    LumoAnimation::LinkCharacters(f->GetMovie(), f->GetFileHandle());
                    Complete(f);
                    progress = true;
                } else if (!f->mbCycleReported) {
                    LumoVector<LumoFile*> seen;
                    if (ImportsReach(f, f, seen)) {
                        // Reported once per file. Progress stays false, so a ring does not keep
                        // the outer loop running.
                        f->mbCycleReported = true;
                        LumoDebugPrintf(0, "Movie '%s' imports from itself through its imports; not linked.\n",
                                        f->GetName().c_str());
                    }
                }
            }
        }
    }
}

void LumoLoader::DataReady(const LumoFilePtr& file, const uint8_t* image, uint32_t imageSize,
                           const uint8_t* constFile, uint32_t constSize, uintptr_t hFile) {
    if (!file || !image) return;
    LumoFile* f = file.Get();
    for (LumoFile* other = mpHead; other; other = other->mpNext) {
        if (other == f || other->GetImage() != image) continue;
        // The same block again: the first file serves the second's targets.
        for (TargetEntry& entry : mTargets)
            if (entry.file.Get() == f) entry.file = LumoFilePtr(other);
        if (IsLoadedState(other)) Complete(other);
        Unlink(f);
        // The caller's reference keeps the file alive until this function returns.
        DropHold(f);
        return;
    }
    LUMO_CHECK_MSG(f->GetState() == LumoFile::WaitingForData, , "f->GetState() == LumoFile::WaitingForData");
    LumoMovie* movie = LumoAnimation::Relocate(f->GetName().c_str(), image, imageSize, constFile, constSize, hFile);
    // Given back whether or not the movie was accepted, so nothing below may read constFile.
    if (gLumoFuncs.pfnFreeConstantTable && constFile)
        gLumoFuncs.pfnFreeConstantTable(const_cast<uint8_t*>(constFile));
    if (!movie) {
        // Refused: the image goes back; the file never completes.
        f->mbRefused = true;
        // The file stays in WaitingForData without a movie, so OnDestroy does not return the image
        // again, and mbRefused keeps its message quiet.
        if (gLumoFuncs.pfnFreeAnimation) gLumoFuncs.pfnFreeAnimation(hFile);
        return;
    }
    f->SetState(LumoFile::DataArrived);
    f->mpImage = image;
    f->mnImageSize = imageSize;
    f->mpMovie = movie;
    f->mhFile = hFile;
    f->mbHasFileHandle = true;
    for (const uint32_t stream : movie->aStreams)
        if (LumoBoundStream* bound = LumoFindBoundStream(image + stream)) bound->pFile = f;
}

void LumoLoader::Attach(LumoCIH* target, const LumoFilePtr& file) {
    LumoMovie* movie = file->GetMovie();
    // The first movie attached sets the player's version; later ones leave it, as it is no longer
    // 0.
    if (LumoGetMovieVersion() == 0 && movie) LumoSetMovieVersion(movie->GetVersion());
    LumoMakeAnimation(target, file);
    // The entry stays after attaching: the flag stops Poll from attaching twice, and its file
    // reference still counts in ImportedByATarget.
    for (TargetEntry& entry : mTargets)
        if (entry.target == target) entry.attached = true;
    file->SetState(LumoFile::Attached);
    if (gLumoFuncs.pfnMovieLoaded) gLumoFuncs.pfnMovieLoaded(file->GetName().c_str(), target->mName.c_str());
    LumoRecordSavedCheckpoint(file->GetName().c_str());
}

void LumoLoader::Poll() {
    ProcessFiles();
    if (LumoIsPlayingSavedInputs())
        for (const PlaybackEntry& e : mPlayback)
            if (e.state != 2 && e.state != 3) return;
    // A first frame may load another movie and so grow the queue; the walk
    // then starts again, at most twice the queue's length.
    size_t restarts = 0;
    for (size_t q = 0; q < mCompleted.size(); ++q) {
        // A copy, since attaching may grow mCompleted and move its elements; mTargets is walked by
        // index for the same reason.
        const LumoFilePtr file = mCompleted[q];
        const size_t before = mCompleted.size();
        for (size_t t = 0; t < mTargets.size(); ++t) {
            if (mTargets[t].file.Get() != file.Get() || mTargets[t].attached) continue;
            Attach(mTargets[t].target, file);
        }
        if (mCompleted.size() != before && restarts < 2 * mCompleted.size()) {
            ++restarts;
            // The loop's increment wraps this to 0. If attaching one queued file adds a second,
            // the walk restarts, skips the targets already attached and reaches both files.
            q = static_cast<size_t>(-1);
        }
    }
    if (LumoIsPlayingSavedInputs()) mPlayback.clear();
    if (mCompleted.empty()) return;
    // Emptied before the actions run, so files they complete stay queued for the next poll.
    mCompleted.clear();
    // What the attached movies queued runs in this poll.
    if (gpPool) gpPool->RunActions();
}

// The path is resolved from level 0, and a path that names no instance leaves everything as it
// was. An empty url still unloads the target but adds no entry.
void LumoLoader::LoadMovieInto(const char* url, const char* targetPath) {
    const char* path = targetPath ? targetPath : "";
    const char* name = url ? url : "";
    LumoCIH* level0 = LumoGetLevel(0);
    LumoValue* found =
        level0 ? gLumoActionInterpreter.ResolveTargetPath(level0, nullptr, ZuString(path)) : nullptr;
    if (!found || !found->isCIH()) {
        LumoDebugPrintf(0, "target ('%s') for '%s' is undefined; not loading\n", path, name);
        return;
    }
    LumoCIH* target = static_cast<LumoCIH*>(found);
    LumoFilePtr file;
    if (name[0] != '\0') {
        if (LumoFile* loaded = FindLoaded(name)) {
            file = LumoFilePtr(loaded);
            // A loaded file is not requested again; queueing it lets the next Poll attach it to
            // the entry added below.
            Complete(loaded);
        } else {
            file = GetOrCreate(name);
        }
    }
    constexpr uint32_t kZombieState = 1;
    // A movie whose functions scripts still hold may stay as a zombie.
    if (target->GetRemovalState() != kZombieState) target->Unload(true);
    if (target->GetRemovalState() == kZombieState && target->GetZombieCount() != 0) {
        // The zombie stays for the scripts that hold it; a new level takes its place.
        LumoAnimationInstData* data = LumoGetAnimationData(target);
        if (data && data->file && data->file->GetState() != LumoFile::Attached) {
            CancelTarget(target);
            data->file->SetState(LumoFile::Attached);
        }
        // From here on target is the replacement, and the new entry must name it rather than the
        // zombie.
        target = LumoReplaceZombie(target);
    } else {
        LumoMakeEmptyLevel(target);
    }
    // Keeps at most one entry per target, so the latest load wins: with a and then b requested for
    // one target, a may still arrive but is not attached there.
    CancelTarget(target);
    if (file) mTargets.push_back({file, target, false});
}

void LumoLoader::CancelTarget(LumoCIH* target) {
    for (size_t i = 0; i < mTargets.size(); ++i)
        if (mTargets[i].target == target) {
            mTargets.erase(mTargets.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

bool LumoLoader::ImportedByATarget(const char* name) const {
    for (const TargetEntry& entry : mTargets) {
        const LumoMovie* movie = entry.file ? entry.file->GetMovie() : nullptr;
        for (size_t i = 0; movie && i < movie->aImportFiles.size(); ++i)
            if (std::strcmp(ImportFileName(movie, i), name) == 0) return true;
    }
    return false;
}

// Releases the loader's hold, not the file itself: targets, import slots or the host may keep it,
// and Find still returns it until the last reference goes.
void LumoLoader::Unload(const char* name) {
    LumoFile* found = Find(name);
    // The flag ends recursion through rings: if A and B import each other, the inner call for A
    // returns here.
    if (!found || found->mbUnloading) return;
    LumoFilePtr file(found);
    file->mbUnloading = true;
    if (file->GetState() == LumoFile::WaitingForData && file->HasFileHandle()) {
        if (gLumoFuncs.pfnFreeAnimation) gLumoFuncs.pfnFreeAnimation(file->GetFileHandle());
        file->mbHasFileHandle = false;
    } else if (const LumoMovie* movie = file->GetMovie()) {
        LumoVector<ZuString> imports;
        for (size_t i = 0; i < movie->aImportFiles.size(); ++i) imports.push_back(ZuString(ImportFileName(movie, i)));
        // A target's entry for this very file counts too, so its direct imports keep their holds
        // while that entry exists.
        for (const ZuString& import : imports)
            if (Find(import.c_str()) && !ImportedByATarget(import.c_str())) Unload(import.c_str());
    }
    file->mbUnloading = false;
    DropHold(file.Get());
}

// Lists files in every state, not just loaded ones, newest first. Each element filled is a counted
// reference the caller must let go.
uint32_t LumoLoader::GetLoadedFiles(LumoFilePtr* array, uint32_t maxSize) const {
    uint32_t j = 0;
    for (LumoFile* f = mpHead; f; f = f->mpNext) {
        LUMO_CHECK_MSG(j < maxSize, j, "j < nMaxSize");
        array[j++] = LumoFilePtr(f);
    }
    return j;
}

void LumoLoader::NoteCheckpoint(const char* name) {
    if (!name) return;
    for (PlaybackEntry& e : mPlayback)
        if (e.name == name) {
            if (e.state == 2) e.state = 3;
            return;
        }
    // A file loaded before its checkpoint needs no further wait and starts at 3; otherwise 1 makes
    // Poll wait for it.
    mPlayback.push_back({ZuString(name), FindLoaded(name) ? 3 : 1});
}

bool LumoLoader::PlaybackGateOpen() const {
    // State 3 still closes the gate because the file is ready but not yet attached; Poll opens it
    // by clearing the list. State 2 leaves it open, as the recording has not reached that file
    // yet.
    for (const PlaybackEntry& e : mPlayback)
        if (e.state == 1 || e.state == 3) return false;
    return true;
}
