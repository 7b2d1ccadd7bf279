// The stream manager: stream selection, handles, stop and the façade.

#include "audio/game/sys/astreammanager.h"

#include <cstring>

#include "audio/game/sys/adebug.h"
#include "common/assert.h"
#include "common/report.h"

namespace {

// The debug prints pass this to a %s, which must not receive a null pointer, and a stream or
// request may have no type.
const char* TypeText(const char* type) { return type != nullptr ? type : "NULL"; }

// Default fade options, used where the caller gave none or where a stream must make way for a new
// one.
StreamFadeOpts AtOnce() { return StreamFadeOpts{}; }

}  // namespace

// After an explicit Shutdown this second call returns at once, because inited is already 0.
AStreamManager::~AStreamManager() { Shutdown(); }

bool AStreamManager::Init() {
    if (inited != 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "AStreamManager::Init already Inited!\n");
        return false;
    }
    for (int i = 0; i < kStreams; ++i) {
        streams[i].Init(static_cast<uint32_t>(i));
        streams[i].CreateSndStream();
    }
    inited = 1;
    return true;
}

// Succeeds without doing anything when the manager is not inited, so it can be called repeatedly.
bool AStreamManager::Shutdown() {
    if (inited == 0) return true;
    const StreamFadeOpts fade = AtOnce();
    // Must come before inited is cleared, since StopAll refuses to work once it is 0, and before
    // the library streams under the sounds are destroyed.
    StopAll(&fade);
    for (AudioStream& stream : streams) stream.DestroySndStream();
    inited = 0;
    return true;
}

// Stops the sounds but keeps the manager inited and its library streams in place, so new streams
// can start afterwards. Before Init, StopAll answers false and the report is printed.
bool AStreamManager::ShutdownMap() {
    const StreamFadeOpts fade = AtOnce();
    const bool ok = StopAll(&fade);
    if (!ok) ReportPrintf(AUDIO_REPORT_CODE, "AStreamManager::ShutdownMap Could not StopAll()\n");
    return ok;
}

bool AStreamManager::ResetAll() {
    if (inited != 0)
        for (AudioStream& stream : streams) stream.Reset();
    return true;
}

// False before Init, which ASystem::Update passes on as a failed frame.
bool AStreamManager::Update() {
    if (inited == 0) return false;
    for (AudioStream& stream : streams) stream.Update();
    return true;
}

bool AStreamManager::Play(uint32_t* hStream, const char* file, const StreamOpts* opts) {
    return StartStream(hStream, file, opts, STREAM_PLAY_HOLD_MS);
}

// Takes the same path as Play and differs only in the hold: -1 keeps the stream waiting until
// PlayStream replaces it with the normal one.
bool AStreamManager::Prime(uint32_t* hStream, const char* file, const StreamOpts* opts) {
    return StartStream(hStream, file, opts, STREAM_PRIME_HOLD);
}

// Shared start of Play and Prime: choose a stream, claim it, give it a handle, then start the
// file. Choosing may already stop or fade other streams, so a request can affect them even if a
// later step fails.
bool AStreamManager::StartStream(uint32_t* hStream, const char* file, const StreamOpts* opts, int32_t hold) {
    // Cleared before the checks, so a request refused by them leaves the caller with 0, which
    // FindHandle never matches.
    if (hStream != nullptr) *hStream = 0;
    ZU_CHECK(opts != nullptr, false);
    if (inited == 0 || file == nullptr) return false;
    const int32_t index = FindAvailableStreamIndex(opts);
    if (index < 0 || index >= kStreams) return false;
    AudioStream& stream = streams[index];
    if (!stream.Claim()) return false;
    // Taken only after the claim succeeded, so a refused request uses up no handle.
    const uint32_t handle = nextHandle;
    // 0 means no stream, so the counter goes on with 1 after its last value.
    nextHandle = handle >= STREAM_LAST_HANDLE ? 1 : handle + 1;
    if (hStream != nullptr) *hStream = handle;
    stream.hStream = handle;
    stream.name = file;
    return stream.Play(handle, file, opts, hold);
}

// Handles are matched by value, so one from an earlier start finds nothing once its stream carries
// another handle. 0 is turned away first because it marks a stream without a handle and would
// otherwise match it.
AStreamManager::AudioStream* AStreamManager::FindHandle(uint32_t hStream) {
    if (hStream == 0) return nullptr;
    for (AudioStream& stream : streams)
        if (stream.hStream == hStream) return &stream;
    return nullptr;
}

bool AStreamManager::PlayStream(uint32_t hStream) {
    AudioDebugPrintf(AUDIO_DBG_STREAM, "AStreamManager::PlayStream(%d)\n", static_cast<int32_t>(hStream));
    if (inited == 0) return false;
    AudioStream* stream = FindHandle(hStream);
    if (stream == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "AStreamManager::PlayStream(hStream) could not find hStream\n");
        return false;
    }
    // Swaps the endless hold set by Prime for the one Play uses, so the primed file may start once
    // enough of it is buffered.
    return stream->ReleaseHold(STREAM_PLAY_HOLD_MS);
}

bool AStreamManager::StopStream(uint32_t hStream, const StreamFadeOpts* fade) {
    const StreamFadeOpts now = AtOnce();
    // Must precede the print, which reads fade->seconds. The default lives in this function's
    // frame and so outlasts the Stop call below.
    if (fade == nullptr) fade = &now;
    AudioDebugPrintf(AUDIO_DBG_STREAM, "AStreamManager::StopStream(hStream: 0x%08x, FadeOutSec: %5.2f)\n", hStream,
                     static_cast<double>(fade->seconds));
    if (inited == 0) return false;
    AudioStream* stream = FindHandle(hStream);
    if (stream == nullptr) return false;
    stream->Stop(fade);
    // True means the handle was found; Stop itself reports nothing here.
    return true;
}

bool AStreamManager::StopAll(const StreamFadeOpts* fade) {
    if (inited == 0) return false;
    bool ok = true;
    // StopStream stands before the && so that it runs for the second stream even if the first one
    // failed. With no stream holding a handle the result is true.
    for (AudioStream& stream : streams)
        if (stream.hStream != 0) ok = StopStream(stream.hStream, fade) && ok;
    return ok;
}

bool AStreamManager::SetVolume(uint32_t hStream, float volume) {
    AudioDebugPrintf(AUDIO_DBG_STREAM, "AStreamManager::SetVolume(%d, %5.2f)\n", static_cast<int32_t>(hStream),
                     static_cast<double>(volume));
    return false;
}

// Leaves *position untouched on failure; Audio_GetStreamPosition is the one that sets it to 0.
bool AStreamManager::GetStreamPosition(uint32_t hStream, int32_t* position) {
    AudioStream* stream = FindHandle(hStream);
    if (stream == nullptr || position == nullptr) return false;
    *position = stream->GetPosition();
    return true;
}

// Takes the fading stream with the lowest index, cuts its fade short and returns its index for the
// caller to claim, or -1 if none is fading.
int32_t AStreamManager::StealFadingStream() {
    for (int i = 0; i < kStreams; ++i) {
        if (streams[i].m_trackInfo.state != STREAM_TRACK_FADE_OUT) continue;
        AudioDebugPrintf(AUDIO_DBG_STREAM, "***** STEALING FADING STREAM [%s] *******\n",
                         TypeText(streams[i].m_trackInfo.options.typeName));
        const StreamFadeOpts now = AtOnce();
        streams[i].Stop(&now);
        return i;
    }
    return -1;
}

// Tries the cheapest choice first: a free stream, then one already fading out, then the one with
// the lowest priority below the request's. Returns -1 if none qualifies. A stream that is taken
// over has been stopped by the time its index is returned.
int32_t AStreamManager::FindAvailableStreamIndex(const StreamOpts* opts) {
    ZU_CHECK(opts != nullptr, -1);
    // Runs before the search and whatever its outcome, so streams of the same type are told to
    // stop even if the request is then ignored. Types are compared by their text, not by pointer.
    if (opts->exclusive != 0 && opts->typeName != nullptr) {
        for (int i = 0; i < kStreams; ++i) {
            const char* type = streams[i].m_trackInfo.options.typeName;
            if (type == nullptr || std::strcmp(type, opts->typeName) != 0) continue;
            AudioDebugPrintf(AUDIO_DBG_STREAM, "%s EXCLUSIVE STREAM: Fade out stream [%d] of type [%s]\n",
                             opts->typeName, i, type);
            StreamFadeOpts fade = AtOnce();
            // Only the length comes from the request; the other fade options keep their defaults.
            fade.seconds = opts->fade.seconds;
            streams[i].Stop(&fade);
        }
    }
    for (int i = 0; i < kStreams; ++i)
        if (!streams[i].IsClaimed()) return i;
    AudioDebugPrintf(AUDIO_DBG_STREAM, "FindAvailableStreamIndex : no free streams, find fading out stream\n");
    const int32_t fading = StealFadingStream();
    if (fading >= 0) return fading;
    int32_t lowest = -1;
    // Finds the lowest priority that is strictly below the request's. For a request of 5 against
    // streams of 3 and 2, index 0 is taken first and then replaced by index 1. Against 5 and 7
    // nothing qualifies, since an equal priority does not give way. If both streams tie, the lower
    // index stays.
    for (int i = 0; i < kStreams; ++i) {
        const int32_t priority = streams[i].m_trackInfo.options.priority;
        if (priority < opts->priority && (lowest < 0 || priority < streams[lowest].m_trackInfo.options.priority))
            lowest = i;
    }
    if (lowest < 0) {
        AudioDebugPrintf(AUDIO_DBG_STREAM,
                         "***** IGNORE STREAM [%s priority %d] (does not have priority over other streams) *******\n",
                         TypeText(opts->typeName), opts->priority);
        return -1;
    }
    // A reference into the stream itself, so the print must come before Stop, which works on that
    // same stream.
    const StreamOpts& victim = streams[lowest].m_trackInfo.options;
    AudioDebugPrintf(AUDIO_DBG_STREAM, "***** STEALING STREAM [%s priority %d] with [%s priority %d] *******\n",
                     TypeText(victim.typeName), victim.priority, TypeText(opts->typeName), opts->priority);
    const StreamFadeOpts now = AtOnce();
    streams[lowest].Stop(&now);
    return lowest;
}

// The pointer belongs to the stream's name string and is good only until the next start on that
// stream assigns a new name. An index out of range gives an empty string.
const char* AStreamManager::GetStreamName(int index) const {
    return index >= 0 && index < kStreams ? streams[index].name.c_str() : "";
}

uint32_t AStreamManager::GetStreamState(int index) const {
    return index >= 0 && index < kStreams ? streams[index].m_trackInfo.state : 0;
}

bool Audio_PrimeStream(uint32_t* hStream, const char* file, const StreamOpts* opts) {
    // Cleared here as well, because without a manager Prime is not reached and nothing else would
    // set it.
    if (hStream != nullptr) *hStream = 0;
    AStreamManager* manager = AStreamManager::GetSingletonPtr();
    return manager != nullptr && manager->Prime(hStream, file, opts);
}

bool Audio_StartPrimedStream(uint32_t hStream) {
    AStreamManager* manager = AStreamManager::GetSingletonPtr();
    return manager != nullptr && manager->PlayStream(hStream);
}

bool Audio_StopStream(uint32_t hStream, const StreamFadeOpts* fade) {
    AStreamManager* manager = AStreamManager::GetSingletonPtr();
    return manager != nullptr && manager->StopStream(hStream, fade);
}

bool Audio_StopAllStreams() {
    AStreamManager* manager = AStreamManager::GetSingletonPtr();
    const StreamFadeOpts fade = AtOnce();
    return manager != nullptr && manager->StopAll(&fade);
}

bool Audio_GetStreamPosition(uint32_t hStream, int32_t* position) {
    AStreamManager* manager = AStreamManager::GetSingletonPtr();
    const bool ok = manager != nullptr && manager->GetStreamPosition(hStream, position);
    // A position of 0 can also be a real one, so callers must go by the return value to tell a
    // failure.
    if (!ok && position != nullptr) *position = 0;
    return ok;
}
