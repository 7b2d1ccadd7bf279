// The music manager and the music façade.

#include "audio/game/sys/amusicmanager.h"

#include <cmath>

#include "audio/game/cmn/soundprovider.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/amixer.h"
#include "audio/orvane/path.h"
#include "common/assert.h"
#include "common/report.h"

namespace {

// The library's latency and implementation parameters for the music track.
constexpr uint32_t kStreamLatencyMs = 1000;
constexpr int32_t kStreamParam = 4;
constexpr float kStreamBufferSeconds = 1.5f;
// Highest value Control accepts; it fits the byte in which the stream keeps it.
constexpr uint32_t kControlMax = 127;

}  // namespace

// Does nothing after an explicit Shutdown, which clears `inited`.
AMusicManager::~AMusicManager() { Shutdown(); }

bool AMusicManager::Init(IAllocator* allocator) {
    ZU_ASSERT(allocator);
    if (allocator == nullptr) return false;
    // Refusing a second Init keeps the allocator's reference count at one for this manager.
    if (inited != 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Init already Inited!\n");
        return false;
    }
    m_pAllocator = allocator;
    m_pAllocator->AddRef();
    for (int32_t i = 0; i < kStreams; ++i) m_pStream[i].Reset(static_cast<uint32_t>(i));
    // The sound provider has to exist before the music manager, because it sets up the music side
    // of the library.
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    if (provider == nullptr || !provider->InitMusic()) return false;
    // Set last: the other calls test this flag, so they stay shut after a failed Init.
    inited = 1;
    return true;
}

// A manager that is not initialized has nothing to undo and answers true. Errors are counted
// rather than ending the work, so the streams, the library and the allocator are still dealt with.
bool AMusicManager::Shutdown() {
    if (inited == 0) return true;
    int errors = 0;
    // Must run while `inited` is set; with it cleared StopAll would do nothing and DestroyStream
    // would refuse.
    if (!StopAll()) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::ShutdownMap Could not StopAll()\n");
        ++errors;
    }
    for (int32_t i = 0; i < kStreams; ++i) {
        if (!DestroyStream(i)) {
            ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Shutdown Destroy(%d)\n", i);
            ++errors;
        }
    }
    inited = 0;
    // The library is closed only after the tracks have been destroyed.
    PATH_shutdown();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    m_pAllocator = nullptr;
    if (errors != 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Shutdown %d errors!\n", errors);
        return false;
    }
    return true;
}

// Running this each frame carries the mixer's moves, mutes and solos over to the music.
bool AMusicManager::Update() { return inited != 0 && UpdateVolume(); }

// Runs a chain of steps in which each one needs the success of those before it, with one shared
// cleanup at the end. `result` keeps the last library code, so that the cleanup can explain a
// failure that came from the library.
bool AMusicManager::InitStream(const void* mapFile, uint32_t mapSize, const char* nameFile, uint32_t nameSize,
                               const char* streamFile, const uint32_t* mixChannelId, int32_t* hStream) {
    if (hStream == nullptr) return false;
    *hStream = -1;
    if (inited == 0 || mapFile == nullptr || nameFile == nullptr || streamFile == nullptr) return false;
    *hStream = GetAvailableBufIndex();
    if (*hStream == -1) return false;
    AMusicStream& s = m_pStream[*hStream];
    int result = PATH_addmapfile(mapFile, mapSize);
    bool ok = result >= 0;
    if (!ok) ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::InitStream PATH_addmapfile FAILED\n");
    if (ok) {
        PATH_setdebugflags(2, 0xFFFFFFFFu);
        result = PATH_addnamemap(mapFile, nameFile, nameSize);
        ok = result >= 0;
    }
    if (ok) {
        // Claiming marks the buffer as taken, and the track is created only after that.
        ok = s.Claim(m_pAllocator, mapFile, nameFile, nameSize, mixChannelId);
        if (!ok) ReportPrintf(AUDIO_REPORT_CODE, "Could not claim hStream :%d\n", *hStream);
    }
    if (ok) {
        result = PATH_createstream(MUSIC_STREAM_TRACK_HANDLE, streamFile, kStreamLatencyMs);
        ok = result >= 0;
    }
    if (ok) {
        s.trackImpl = PATH_createstreamimp(MUSIC_STREAM_TRACK_HANDLE, kStreamParam, kStreamBufferSeconds);
        // A null implementation leaves `result` at the earlier successful code, so this failure
        // needs its own message.
        ok = s.trackImpl != nullptr;
        if (!ok) ReportPrintf(AUDIO_REPORT_CODE, "PATH_creatstreamimp FAILED!\n");
    }
    if (!ok) {
        // Only a failing library result is worth words; a successful one may
        // be positive.
        if (result < 0) ReportPathError(result);
        // Undoes whatever the chain reached and makes the buffer available again. The caller's
        // handle keeps the index although the call returns false.
        if (!DestroyStream(*hStream)) ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::DestroyStream FAILED\n");
        return false;
    }
    // Both flags must be set before UpdateVolume: without streamActive it would return true and do
    // nothing, and SetVolume refuses an idle stream.
    streamActive = 1;
    s.state = AMusicStream::kActive;
    // A volume failure is reported but does not fail the call, as the stream exists by now; the
    // control is then not reset to 0.
    if (UpdateVolume())
        Control(*hStream, 0);
    else
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::InitStream UpdateVolume FAIL\n");
    return true;
}

bool AMusicManager::DestroyStream(int32_t hStream) {
    if (inited == 0) return false;
    const uint32_t track = GetTrackHandle(hStream);
    // Zero stands for a bad index as well as a missing track, so the array access below is in
    // range.
    if (track == 0) return false;
    // The result counts destroyed tracks; zero is only traced and the stream's own state is still
    // cleared.
    if (PATH_destroy(track) == 0) AudioDebugPrintf(8, "PATH_destroy Destroyed zero tracks\n");
    AMusicStream& s = m_pStream[hStream];
    // FindStream compares this pointer, so clearing it keeps a destroyed stream from being found
    // by its map.
    s.m_pMapfile = nullptr;
    s.m_pNamefile = nullptr;
    s.state = AMusicStream::kIdle;
    s.Release();
    // Worked out again from the claims, after this stream's own was released, so it stays 1 while
    // another stream is claimed.
    streamActive = 0;
    for (const AMusicStream& r : m_pStream)
        if (r.IsClaimed()) streamActive = 1;
    return true;
}

bool AMusicManager::Stop(int32_t hStream) {
    if (inited == 0 || streamActive == 0) return false;
    if (!IsValidStream(hStream)) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Stop Bad hStream: %d\n", hStream);
        return false;
    }
    AMusicStream& s = m_pStream[hStream];
    // Leaving the pause first restores the state from before it; otherwise the stream would stay
    // paused and refuse volume changes. A failed resume is reported and the stop goes on.
    if (s.state == AMusicStream::kPaused && !Resume(hStream))
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Stop Resume(%d) failed\n", hStream);
    if (s.trackHandle == 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Stop no track for hStream: %d\n", hStream);
        return false;
    }
    Control(hStream, 0);
    PATH_stop(s.trackHandle);
    // `state` itself is left alone: a stopped stream still counts as active until DestroyStream.
    s.savedState = AMusicStream::kIdle;
    return true;
}

bool AMusicManager::Pause(int32_t hStream) {
    if (inited == 0 || streamActive == 0 || GetTrackHandle(hStream) == 0) return false;
    AMusicStream& s = m_pStream[hStream];
    // Pausing twice must not reach the lines below: savedState would become kPaused and Resume
    // could never leave the pause.
    if (s.state == AMusicStream::kPaused) return true;
    PATH_pause(s.trackHandle, 1);
    s.savedState = s.state;
    s.state = AMusicStream::kPaused;
    return true;
}

bool AMusicManager::Resume(int32_t hStream) {
    if (inited == 0 || streamActive == 0 || GetTrackHandle(hStream) == 0) return false;
    AMusicStream& s = m_pStream[hStream];
    // Resuming a stream that is not paused succeeds and keeps its state; going on would overwrite
    // it with savedState.
    if (s.state != AMusicStream::kPaused) return true;
    PATH_pause(s.trackHandle, 0);
    s.state = s.savedState;
    s.savedState = AMusicStream::kIdle;
    return true;
}

// Applies one operation to each stream and carries on after a failure, so the result is true only
// if none failed. `failure` is a print format whose one %d receives the stream index. Without an
// active stream there is nothing to do, which counts as success.
bool AMusicManager::ForAll(bool (AMusicManager::*op)(int32_t), const char* failure, bool activeOnly) {
    if (inited == 0 || streamActive == 0) return true;
    bool ok = true;
    for (int32_t i = 0; i < kStreams; ++i) {
        if (activeOnly && m_pStream[i].state == AMusicStream::kIdle) continue;
        if (!(this->*op)(i)) {
            ReportPrintf(AUDIO_REPORT_CODE, failure, i);
            ok = false;
        }
    }
    return ok;
}

bool AMusicManager::StopAll() { return ForAll(&AMusicManager::Stop, "AMusicManager::StopAll Stream(%d)\n", false); }
bool AMusicManager::PauseAll() { return ForAll(&AMusicManager::Pause, "AMusicManager::PauseAll Pause(%d)\n", false); }
bool AMusicManager::ResumeAll() {
    return ForAll(&AMusicManager::Resume, "AMusicManager::ResumeAll Resume(%d)\n", false);
}
bool AMusicManager::DestroyAll() {
    // Idle streams are skipped here, also those that became idle earlier in the same loop.
    return ForAll(&AMusicManager::DestroyStream, "AMusicManager::StopAll Stream(%d)\n", true);
}

bool AMusicManager::SetVolumeScale(float scale) {
    if (inited == 0 || streamActive == 0) return false;
    // Written as a negated range so that NaN, which fails both comparisons, is refused.
    if (!(scale >= 0.0f && scale <= 1.0f)) return false;
    // Only stored: the library hears of it at the next SetVolume, normally through the next
    // Update.
    for (AMusicStream& s : m_pStream) s.volumeScale = scale;
    return true;
}

bool AMusicManager::SetVolume(int32_t hStream, float volume) {
    if (inited == 0 || streamActive == 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::SetVolume System disabled\n");
        return false;
    }
    if (!(volume >= 0.0f && volume <= 1.0f)) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::SetVolume fVolume: %f\n", static_cast<double>(volume));
        return false;
    }
    if (!IsValidStream(hStream)) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::SetVolume Bad hStream\n");
        return false;
    }
    AMusicStream& s = m_pStream[hStream];
    if (s.state == AMusicStream::kIdle) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::SetVolume only allowed on active streams!\n");
        return false;
    }
    // A level missed during a pause is made up by the first Update after Resume, which sends the
    // mixer's level again.
    if (s.state == AMusicStream::kPaused) {
        ReportPrintf(AUDIO_REPORT_CODE, "Trying to set volume while paused!\n");
        return false;
    }
    // Turns two factors of 0 to 1 into the library's scale: a scale of 0.5 and a volume of 0.75
    // give 37.5, sent as 37.
    const float atten = 100.0f * s.volumeScale * volume;
    if (!(atten <= kMaxVolume && atten >= kMinVolume)) {
        ReportPrintf(AUDIO_REPORT_CODE, "fAttenVolume <= PATH_MAX_VOLUME && fAttenVolume >= PATH_MIN_VOLUME\n");
        return false;
    }
    const float v = std::trunc(atten);
    if (s.trackHandle == 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "Invalid Stream Handle\n");
        return false;
    }
    // UpdateVolume comes here each frame, so the library is called only when the whole number
    // changes: going from 37 to 37.9 sends nothing, reaching 38 does.
    if (v != std::trunc(s.lastVolume)) {
        s.lastVolume = v;
        PATH_setvolume(s.trackHandle, static_cast<int>(v));
    }
    return true;
}

bool AMusicManager::Event(int32_t hStream, int32_t eventId) {
    // Events sent while no music is set up are dropped and count as success.
    if (inited == 0 || streamActive == 0) return true;
    if (!IsValidStream(hStream)) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Event Bad hStream\n");
        return false;
    }
    const uint32_t track = m_pStream[hStream].trackHandle;
    if (track == 0) return false;
    const int result = PATH_event(track, static_cast<uint32_t>(eventId));
    // Here any code but 0 is an error, while InitStream accepts positive ones.
    if (result != 0) {
        ReportPathError(result);
        return false;
    }
    // The level is refreshed right after the event. False can therefore also mean that the event
    // went through but a volume could not be set.
    return UpdateVolume();
}

bool AMusicManager::Event(int32_t hStream, const char* eventName) {
    if (eventName == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Event pszEventName NULL!\n");
        return false;
    }
    // The index is checked before the stream is used for the lookup; the overload called at the
    // end checks it again for callers that pass an id.
    if (!IsValidStream(hStream)) return false;
    const int32_t id = m_pStream[hStream].EventLookup(eventName);
    if (id == -1) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Event  Event Lookup FAILED!\n");
        return false;
    }
    return Event(hStream, id);
}

bool AMusicManager::Control(int32_t hStream, uint32_t value) {
    if (inited == 0) return false;
    if (!IsValidStream(hStream)) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Control Bad Stream Handle\n");
        return false;
    }
    // The value is unsigned, so the upper bound is enough: 127 passes, 128 is refused.
    if (value > kControlMax) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::Control Bad Control Value\n");
        return false;
    }
    AMusicStream& s = m_pStream[hStream];
    if (s.trackHandle == 0) return false;
    // Remembered for GetControlValue; the cast loses nothing after the range check.
    s.controlValue = static_cast<uint8_t>(value);
    PATH_control(s.trackHandle, value);
    return true;
}

int32_t AMusicManager::GetControlValue(int32_t hStream) const {
    // Failure is -1, which no accepted control value can equal.
    if (inited == 0) return -1;
    if (!IsValidStream(hStream)) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::GetControlValue Bad stream handle.\n");
        return -1;
    }
    return m_pStream[hStream].controlValue;
}

bool AMusicManager::UpdateVolume() {
    if (inited == 0 || streamActive == 0) return true;
    const AMixer* mixer = AMixer::GetSingletonPtr();
    bool ok = true;
    for (int32_t i = 0; i < kStreams; ++i) {
        float v = 0.0f;
        // Without a mixer, a known channel or a level in range the music plays at full volume, and
        // the result is false. A muted channel is no failure: it reads as 0 and silences the
        // stream.
        if (mixer == nullptr || !mixer->GetChannelVolume(m_pStream[i].mixChannelId, &v) || !(v >= 0.0f && v <= 1.0f)) {
            v = 1.0f;
            ok = false;
        }
        // SetVolume refuses an idle or paused stream, which makes the result false too, but the
        // remaining streams are still updated.
        if (!SetVolume(i, v)) {
            ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::SetVolume Stream(%d) Volume: %5.2f\n", i,
                         static_cast<double>(v));
            ok = false;
        }
    }
    return ok;
}

int32_t AMusicManager::GetAvailableBufIndex() const {
    // Searches from the last stream down. Nothing is reserved here, so a second call before Claim
    // gives the same index.
    for (int32_t i = kStreams - 1; i >= 0; --i)
        if (!m_pStream[i].IsClaimed()) return i;
    ReportPrintf(AUDIO_REPORT_CODE, "AMusicManager::GetAvailableBufIndex FAILED No available orvane streams left.\n");
    return -1;
}

int32_t AMusicManager::FindStream(const void* mapFile) const {
    // Compares addresses, not contents: a copy of the same map file is not found.
    for (int32_t i = 0; i < kStreams; ++i)
        if (m_pStream[i].m_pMapfile == mapFile) return i;
    return -1;
}

bool AMusicManager::IsStreamActive(int32_t hStream) const {
    // Only kIdle is excluded, so a paused stream counts as active.
    return IsValidStream(hStream) && m_pStream[hStream].state != AMusicStream::kIdle;
}

uint32_t AMusicManager::GetTrackHandle(int32_t hStream) const {
    // The 0 for a bad index lets Pause, Resume and DestroyStream check index and track in one
    // test.
    return IsValidStream(hStream) ? m_pStream[hStream].trackHandle : 0;
}

void AMusicManager::ReportPathError(int32_t code) {
    ReportPrintf(AUDIO_REPORT_CODE, " ERROR:");
    // Stays in place for codes the switch does not list.
    const char* text = "\t Unknown error";
    switch (code) {
        case -108: text = "\t Could not allocate memory"; break;
        case -39: text = "\t Can't open file or other i/o"; break;
        case -18: text = "\t Device/Module already in use"; break;
        case -13: text = "\t Too many sequences have been added"; break;
        case -8: text = "\t Error in parameter passed to function"; break;
        case -1: text = "\t General failure performing function"; break;
        default: break;
    }
    ReportPrintf(AUDIO_REPORT_CODE, "%s\n", text);
}

namespace {

// Null while no manager exists, without AudioModule's assertion; the callers below test for it.
AMusicManager* Music() { return AMusicManager::GetSingletonPtr(); }

}  // namespace

bool Audio_InitMusicStream(const void* mapFile, uint32_t mapSize, const char* nameFile, uint32_t nameSize,
                           const char* streamFile, const uint32_t* mixChannelId) {
    int32_t h = -1;
    // The handle is not passed on to the caller; the event and control calls below address stream
    // 0 by number.
    return Music() != nullptr && Music()->InitStream(mapFile, mapSize, nameFile, nameSize, streamFile, mixChannelId, &h);
}
bool Audio_MusicEvent(const char* eventName) { return Music() != nullptr && Music()->Event(0, eventName); }
bool Audio_MusicEventId(int32_t eventId) { return Music() != nullptr && Music()->Event(0, eventId); }
bool Audio_MusicControl(uint32_t value) { return Music() != nullptr && Music()->Control(0, value); }
// Without a manager there is nothing to destroy, so this answers true where the other calls answer
// false.
bool Audio_DestroyMusicStreams() { return Music() == nullptr || Music()->DestroyAll(); }
