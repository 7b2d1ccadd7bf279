// The frame cycle: update, saved-input playback steps, render, zombies,
// and the mouse entries this player does not support.
#include <cstdio>

#include "lumo/lumogc.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumoloader.h"
#include "lumo/lumomath.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumomovie.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumosavedinput.h"
#include "lumo/lumostacks.h"
#include "lumo/lumovaluepools.h"

namespace {

// Printed through a "%s" format by both zombie routines, after each entry's own line.
constexpr const char* kZombieAdvice =
    "    Evaluate the movie files: script functions of a removed movie are still referenced.\n";

// The root entry at depth 0 when it shows a movie; never creates a level.
LumoAnimationInstData* Level0Movie() {
    for (LumoCIH* at = LumoRootListHead(); at; at = at->mpNextSibling)
        if (at->GetDepth() == 0) return LumoGetAnimationData(at);
    return nullptr;
}

// Called before and after each frame and at the end of an update, the points where no script
// should be running; a value left behind means that a push had no matching pop. In HALDEN_FINAL
// builds the condition is not evaluated.
void AssertStackEmpty() {
    LUMO_ASSERT_MSG(gLumoActionInterpreter.stack.GetSize() == 0, "gLumoActionInterpreter.stack.GetSize() == 0");
}

void PollLoader() {
    if (gpLumoLoader) gpLumoLoader->Poll();
}

// Every root entry that shows a movie: a playing one moves on one frame,
// places that frame's instances and queues its actions; then its frame
// events fire and its children advance.
void AdvanceRootList() {
    for (LumoCIH* at = LumoRootListHead(); at; at = at->mpNextSibling) {
        LumoAnimationInstData* data = LumoGetAnimationData(at);
        const LumoMovie* movie = data ? data->GetMovie() : nullptr;
        if (!movie) continue;
        // Reset for stopped movies too; for an entered frame its address goes to
        // LumoQueueEnteredFrame below.
        data->nFrameMarker = 0;
        if (data->nFlags & LumoAnimationInstData::kPlaying) {
            const int32_t frames = static_cast<int32_t>(movie->GetFrameCount());
            const int32_t previous = data->nFrame;
            // With 10 frames, 8 goes to 9 and 9 wraps to 0; with one frame, 0 stays 0. Only a wrap
            // from a later frame restarts the timeline. A step from -1 to 0 counts as entered and
            // runs the plain frame controls.
            data->nFrame = frames > 0 ? (data->nFrame + 1) % frames : 0;
            const bool entered = data->nFrame != previous;  // a one-frame movie stays
            if (data->nFrame == 0 && previous > 0)
                LumoRestartTimeline(movie, movie->nMain, &data->displayList, at);
            else if (entered)
                LumoDoFrameControls(movie, movie->nMain, data->nFrame, &data->displayList, at);
            // Code run by the placements may have unloaded the movie.
            if (LumoGetAnimationData(at) != data) break;
            // Actions are only queued here; AdvanceMovie runs them once the whole root list has
            // advanced. A one-frame movie that stays on its frame queues nothing again.
            if (entered) LumoQueueEnteredFrame(movie, movie->nMain, at, &data->nFrameMarker, data->nFrame);
        }
        // False ends the whole pass before `data` or the sibling link is touched again; the
        // remaining entries wait for the next frame.
        if (!LumoFireFrameEvents(at, &data->nFlags)) break;
        // Children advance even when this movie is stopped, since playing is tested only for its
        // own timeline.
        data->displayList.AdvanceChildren();
    }
}

// Runs whole frames of _level0's movie for t milliseconds; whether one ran.
bool AdvanceMovie(uint32_t t) {
    LumoAnimationInstData* data = Level0Movie();
    const LumoMovie* movie = data ? data->GetMovie() : nullptr;
    if (!movie) return false;
    // Time short of a whole frame is carried over. With 33 ms frames, 10 ms left over and t = 60
    // give 70: two frames run and 4 ms are kept.
    uint32_t accumulator = data->nTimeAccumulator + t;
    const uint32_t frameMs = movie->GetMsPerFrame();  // never 0: the loader refuses such a movie
    bool ran = false;
    while (accumulator >= frameMs) {
        AssertStackEmpty();
        // Timers move by the frame length, not by the elapsed time, so scripts see equal steps
        // however irregular the host's updates are.
        if (gpPool) gpPool->UpdateTimers(static_cast<float>(frameMs));
        AdvanceRootList();
        if (gpPool) {
            // Must follow AdvanceRootList, which fills the action queue; input is handled after
            // the frame's own actions have run.
            gpPool->RunActions();
            gpPool->ProcessQueuedInput();
        }
        // Polled after actions and input, so a file they ask for can be requested within the same
        // frame.
        PollLoader();
        AssertStackEmpty();
        accumulator -= frameMs;
        // Added unsigned: a clock that runs for weeks wraps instead of overflowing.
        if (gpPool) gpPool->nPlayerTime = static_cast<int32_t>(static_cast<uint32_t>(gpPool->nPlayerTime) + frameMs);
        LumoAdvanceRecordingClock(frameMs);
        ran = true;
        // The frame may have unloaded _level0. There is then nowhere to keep the remaining time,
        // so it is dropped, but the frame still counts as run.
        if (!Level0Movie()) return true;
        // One frame per update keeps each frame marker matched to one frame. With 33 ms frames and
        // 100 ms, one runs and 67 ms stay in the accumulator.
        if (LumoIsRecordingSavedInputs()) break;
    }
    // Looked up again because scripts or the loader may have replaced the movie data since the
    // call began.
    if ((data = Level0Movie())) data->nTimeAccumulator = accumulator;
    return ran;
}

// Receives what LumoReadDueSavedInputs reads. Inputs go straight to the player's queue, because
// LumoAddInput drops input during playback.
class PlaybackSink : public LumoSavedInputSink {
public:
    void QueueInput(uint32_t nInputWord) override {
        if (gpPool && gpPool->aQueuedInputs) gpPool->QueueInput(nInputWord);
    }
    void NoteCheckpoint(const char* szFileName) override {
        if (gpLumoLoader) gpLumoLoader->NoteCheckpoint(szFileName);
    }
};

// One millisecond of the recording.
void PlaybackStep() {
    // From tick 40 the target is 41: due inputs are read, the movie advances 1 ms, the tick
    // becomes 41 and the next pass returns.
    const int32_t target = gSIPlayback.nCurTick + 1;
    PlaybackSink sink;
    for (;;) {
        if (!LumoIsPlayingSavedInputs()) return;
        LUMO_ASSERT(gSIPlayback.nCurTick <= target && "gSIPlayback.nCurTick <= nTargetTime");
        if (gSIPlayback.nCurTick >= target) return;
        const bool gateOpen = !gpLumoLoader || gpLumoLoader->PlaybackGateOpen();
        if (gateOpen && !LumoReadDueSavedInputs(sink)) return;
        // The tick stays put while the loader's gate is shut or _level0 has no movie, so the
        // recording waits for loading. Only the poll moves things on, and the next update tries
        // the same millisecond again.
        if (!gateOpen || !Level0Movie()) {
            PollLoader();
            return;
        }
        // A frame runs only when the single milliseconds add up, such as every 33rd step for a 33
        // ms frame.
        if (AdvanceMovie(1)) LumoWriteFrameMarker();
        ++gSIPlayback.nCurTick;
    }
}

// Without a file it gives "" and size 0, so callers can print the result unchecked.
const char* ZombieFileName(LumoCIH* zombie, uint32_t* size) {
    LumoAnimationInstData* data = LumoGetAnimationData(zombie);
    *size = data && data->file ? data->file->mnSize : 0;
    return data && data->file ? data->file->GetName().c_str() : "";
}

}  // namespace

void LumoUpdate(uint32_t nElapsedMs) {
    gLumoFrameMemStats.Reset();
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), , "bInitialized");
    // No file may go while the update runs.
    LumoFilePtr held[LumoLoader::kMaxHeldFiles];
    // These counted references are released when the function returns, which is after the sweep
    // below.
    if (gpLumoLoader) gpLumoLoader->GetLoadedFiles(held, LumoLoader::kMaxHeldFiles);
    if (LumoIsPlayingSavedInputs()) {
        PlaybackStep();
    } else if (!Level0Movie()) {
        PollLoader();
        // No frame would consume these inputs; kept, they would all reach the first movie at once.
        if (gpPool) gpPool->ClearInputQueue();
    } else if (AdvanceMovie(nElapsedMs)) {
        LumoWriteFrameMarker();
    }
    // Done before the sweep, so values let go here can be collected in the same update.
    if (gpReleaseAtEndVector) gpReleaseAtEndVector->ReleaseAll();
    if (LumoIsGCRequested()) {
        LumoGC::Sweep();
        LumoClearGCRequest();
    }
    AssertStackEmpty();
}

void LumoRenderFrame() {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), , "bInitialized");
    if (!gpPool) return;
    // Paired with the Pop below, which runs even when there is no rendering context and nothing is
    // drawn.
    LumoMath::PushIdentity();
    gpPool->ClearButtonInstances();  // the list holds the buttons of the last render
    if (LumoRenderingContext* ctx = gpLumoRenderingContext) gpPool->rootList.Render(ctx, 0);
    LumoMath::Pop();
    LUMO_ASSERT_MSG(LumoMath::ClipStackIsEmpty(), "LumoMath::ClipStackIsEmpty()");
}

void LumoReportZombies() {
    if (!gpZombieVector) return;
    const int32_t count = gpZombieVector->GetNumValues();
    LumoDebugPrintf(0, "ZOMBIE VECTOR HAS %d ITEMS IN IT\n", count);
    // Walks from the end but numbers from 1: of three entries, index 2 prints as 1. Null entries
    // are skipped and leave a gap in the numbers.
    for (int32_t i = count - 1; i >= 0; --i) {
        auto* zombie = static_cast<LumoCIH*>(gpZombieVector->Get(i));
        if (!zombie) continue;
        uint32_t size = 0;
        const char* file = ZombieFileName(zombie, &size);
        LumoDebugPrintf(0, "%d :: ZOMBIE SPRITE[name %s  file = %s.uix  size = %d bytes] HAS %d EXTERNAL REFERENCES\n",
                        count - i, zombie->mName.c_str(), file, static_cast<int32_t>(size),
                        static_cast<int32_t>(zombie->GetZombieCount()));
        LumoDebugPrintf(0, "%s", kZombieAdvice);
    }
}

void LumoRemoveZombies(bool bShutdown) {
    if (!gpZombieVector) return;
    constexpr uint32_t kZombieState = 1;
    // Runs backwards so that RemoveAt does not disturb the entries still to be visited.
    for (int32_t i = gpZombieVector->GetNumValues() - 1; i >= 0; --i) {
        auto* zombie = static_cast<LumoCIH*>(gpZombieVector->Get(i));
        if (!zombie || zombie->GetRemovalState() != kZombieState) continue;
        if (!bShutdown && zombie->GetZombieCount() != 0) continue;
        gpZombieVector->RemoveAt(i);
        zombie->clearReleaseAtEnd();
        zombie->SetRemovalState(0);
        LumoAnimationInstData* data = LumoGetAnimationData(zombie);
        uint32_t size = 0;
        const char* file = ZombieFileName(zombie, &size);
        if (data && data->file) data->file->SetState(LumoFile::Loaded);
        // Above two references the file has other holders, so only the sprite is reported as
        // leaving; a count of 2, or shutdown, gives the file message.
        if (!bShutdown && data && data->file && data->file->GetRefCount() > 2)
            LumoDebugPrintf(0,
                            "WARNING :: ZOMBIE SPRITE[name = %s  file = %s.uix  size = %d bytes] NO LONGER HAS "
                            "EXTERNAL FUNCTION REFERENCES, REMOVING SPRITE FROM MEMORY NOW\n",
                            zombie->mName.c_str(), file, static_cast<int32_t>(size));
        else
            LumoDebugPrintf(0,
                            "WARNING :: ANIMATION[name = %s  file = %s.uix  size = %d bytes] NO LONGER HAS "
                            "EXTERNAL FUNCTION REFERENCES, REMOVING FILE FROM MEMORY NOW\n",
                            zombie->mName.c_str(), file, static_cast<int32_t>(size));
        LumoDebugPrintf(0, "%s", kZombieAdvice);
        if (zombie->getGCRoot() > 0) zombie->RemoveGCRoot();
        // Pending loads aimed at this instance are cancelled before its data is deleted. The names
        // printed above also come from that data, so the delete has to stay after them.
        if (gpLumoLoader) gpLumoLoader->CancelTarget(zombie);
        delete data;
        zombie->mpInstanceData = nullptr;
        // The instance itself is not deleted here; with its root dropped and its data null, it is
        // left to the sweep.
        LumoRequestGC();
    }
}

void LumoMarkRoots() { MarkExtraRoots(); }

void LumoCountInstances(uint32_t* pMCInfo) {
    LUMO_CHECK_MSG(pMCInfo, , "pMCInfo");
    // Without a player object the counters are left untouched.
    if (gpPool) gpPool->rootList.CountItems(pMCInfo);
}

bool LumoHasContent() { return gpPool && gpPool->rootList.AnyItemHasContent(); }

void LumoReleaseTextCaches() {
    if (!gpPool) return;
    for (LumoCIH* at = LumoRootListHead(); at; at = at->mpNextSibling) at->FreeText();
}

void LumoEnsureFocus() {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), , "bInitialized");
    if (gpPool) gpPool->EnsureFocus();
}

void LumoAddMouseInput(int32_t, int32_t, uint32_t) {
    LUMO_REPORT("false && \"MOUSE NOT SUPPORTED, define LUMO_USE_MOUSE to use the mouse\"");
}

// The out parameters are not written, so callers must test the result before reading them.
bool LumoGetMouseState(int32_t*, int32_t*, uint32_t*) {
    LUMO_REPORT("false && \"MOUSE NOT SUPPORTED, define LUMO_USE_MOUSE to use the mouse\"");
    return false;
}

const char* LumoGetMouseCursor() {
    LUMO_REPORT("false && \"MOUSE NOT SUPPORTED, define LUMO_USE_MOUSE to use the mouse\"");
    return "";
}
