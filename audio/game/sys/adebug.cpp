// The audio debug print, the sound names, the metrics and the music switches.
#include "audio/game/sys/adebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/game/cmn/asession.h"
#include "audio/game/cmn/sequence.h"
#include "audio/game/cmn/voice.h"
#include "audio/game/sys/amixer.h"
#include "audio/game/sys/amusicmanager.h"
#include "audio/game/sys/astreammanager.h"
#include "basaltcore/debug/print.h"

// Sends trace text to the core debug print, names stream statuses and states, keeps a table from
// sound id to name, and collects a snapshot of the audio modules' usage. The name table exists
// between ADebug's Init and Shutdown, and registering or looking up a name fails outside that
// time. The statistics and the music switches do not need the table: they reach the stream,
// session, music and mixer managers through their singletons and skip or refuse what is not there.
// The Audio_ functions at the end forward to the one ADebug object.
uint32_t g_audioDebugMask = 0;

namespace {

// Indexed directly by the status number, so the order of the entries is part of their meaning.
const char* const kStatusNames[] = {
    "STREAM_STATUS_ERROR",       "STREAM_STATUS_BUFFERED", "STREAM_STATUS_PLAYING",  "STREAM_STATUS_FINISHED",
    "STREAM_STATUS_INTERRUPTED", "STREAM_STATUS_STARTED",  "STREAM_STATUS_NO_CHANGE",
};
const char* const kStateNames[] = {"SILENT", "PAUSED", "PLAY", "TRANSITION", "FADE_OUT", "FADE_IN"};

// Copies at most `capacity` - 1 characters and ends the text.
void CopyName(char* out, size_t capacity, const char* text) {
    // A null text becomes the empty string, because passing null for %s is undefined.
    std::snprintf(out, capacity, "%s", text != nullptr ? text : "");
}

}  // namespace

// The mask is not tested here but in the AudioDebugPrintf macro, so a direct call is not filtered
// by category.
void AudioDebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vprintf(PRINT_CH_ALERT, format, args);
    va_end(args);
}

const char* AudioStreamStatusName(int32_t status) {
    if (status < 0 || status >= static_cast<int32_t>(sizeof kStatusNames / sizeof kStatusNames[0]))
        return "<STREAM_STATUS_OUT_OF_RANGE>";
    return kStatusNames[status];
}

const char* AudioStreamStateName(uint32_t state) {
    // The state is unsigned, so one comparison covers both ends: a negative number converted to it
    // becomes huge and gives the empty text.
    return state < sizeof kStateNames / sizeof kStateNames[0] ? kStateNames[state] : "";
}

void AudioDebugStreamCallback(uint32_t handle, int32_t status, uint32_t data) {
    AudioDebugPrintf(AUDIO_DBG_STREAM, "StreamCallback(%s : h:0x%08x, s:0x%08x , d:0x%08x)\n",
                     AudioStreamStatusName(status), handle, static_cast<uint32_t>(status), data);
}

// Shutdown sets the allocator to null after releasing it, so the second test cannot give back the
// same reference twice.
ADebug::~ADebug() {
    if (m_pSoundNames != nullptr) Shutdown();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

bool ADebug::Init(IAllocator* pAllocator) {
    if (pAllocator == nullptr) return false;
    // A second Init keeps the allocator it had and its one reference.
    if (m_pSoundNames != nullptr) return false;
    m_pAllocator = pAllocator;
    pAllocator->AddRef();
    // One block holds a map node and the recycler's header, rounded up to a multiple of 16: a sum
    // of 50 gives 65 / 16 * 16 = 64, while 48 stays 48.
    static constexpr uint32_t kNodeBytes[] = {
        (sizeof(AvlMap<String>::Node) + RecyclingAllocator::kHeaderBytes + 15) / 16 * 16};
    // The recycler comes before the map, which takes its nodes from it.
    m_pNameNodes = new RecyclingAllocator(pAllocator, kNodeBytes, 1, kNameRoom);
    m_pNameNodes->Reserve(kNameRoom);
    m_pSoundNames = new AvlMap<String>(m_pNameNodes);
    return true;
}

bool ADebug::Shutdown() {
    if (m_pSoundNames == nullptr) return false;
    // Teardown runs against the order of Init: the map gives its nodes back while the recycler
    // lives, and the recycler goes before the allocator's reference.
    m_pSoundNames->Clear();
    delete m_pSoundNames;
    m_pSoundNames = nullptr;
    delete m_pNameNodes;
    m_pNameNodes = nullptr;
    if (m_pAllocator == nullptr) return false;
    m_pAllocator->Release();
    m_pAllocator = nullptr;
    return true;
}

bool ADebug::RegisterSoundName(const String& name, uint32_t soundId) {
    if (m_pSoundNames == nullptr) return false;
    // Ids from 0x80000000 up become negative keys; LookupSoundName makes the same cast, so they
    // still match.
    const int32_t key = static_cast<int32_t>(soundId);
    if (m_pSoundNames->Find(key).GetNode() == nullptr) m_pSoundNames->Insert(key, name);
    return true;
}

// On false, `out` keeps what it held.
bool ADebug::LookupSoundName(uint32_t soundId, String& out) const {
    if (m_pSoundNames == nullptr) return false;
    const auto* node = m_pSoundNames->Find(static_cast<int32_t>(soundId)).GetNode();
    if (node == nullptr) return false;
    out = node->m_value;
    return true;
}

bool ADebug::GetStats(ADebugStats& out) const {
    // Zeroing first lets streams, sessions and modules that are not there read as empty names and
    // zero counts.
    std::memset(&out, 0, sizeof out);
    if (const AStreamManager* streams = AStreamManager::GetSingletonPtr()) {
        for (int i = 0; i < ADEBUG_STREAMS && i < AStreamManager::kStreams; ++i) {
            const uint32_t state = streams->GetStreamState(i);
            CopyName(out.streams[i].name, sizeof out.streams[i].name, streams->GetStreamName(i));
            CopyName(out.streams[i].stateName, sizeof out.streams[i].stateName, AudioStreamStateName(state));
            // State 0 is SILENT; the other states, PAUSED among them, count as playing.
            if (state != 0) ++out.playingStreams;
        }
    }
    out.stolenPerformances = m_stolenPerformances;
    Voice_GetStats(&out.voicesInUse, &out.voicesFree, &out.stolenVoices);
    Sequence_GetStats(&out.performancesInUse, &out.performancesFree);
    if (const ASessionManager* sessions = ASessionManager::GetSingletonPtr()) {
        out.sessionsInUse = sessions->GetUsedCount();
        ZU_ASSERT(sessions->GetUsedCount() < 30);  // "sesMgr.m_sessionPool.usedList.nitems < 30"
        int i = 0;
        // The index test keeps the walk inside the record's array, however long the used list is.
        for (const ASession* s = sessions->FirstUsed(); s != nullptr && i < ADEBUG_SESSIONS;
             s = ASessionManager::NextUsed(s), ++i) {
            ADebugSessionStats& entry = out.sessions[i];
            if (s->pSessionHeader != nullptr && s->region != nullptr) {
                entry.slotSize = s->region->size;
                // The bytes in use are the region less its wasted part: 1000 with 200 wasted gives
                // 800. Without a header or region both sizes stay 0.
                entry.bankSize = s->region->size - s->region->wasted;
            }
            entry.samples = s->pSessionHeader != nullptr ? sessions->GetSampleCount(s) : 0;
        }
    }
    return true;
}

namespace {

// Mute and solo differ only in the mixer method, passed as a member pointer. The mixer is changed
// only while a music stream is active, on the channel the music manager names.
bool SwitchMusic(bool (AMixer::*change)(uint32_t, bool), bool on) {
    const AMusicManager* music = AMusicManager::GetSingletonPtr();
    AMixer* mixer = AMixer::GetSingletonPtr();
    if (music == nullptr || mixer == nullptr || !music->IsStreamActive()) return false;
    return (mixer->*change)(music->GetStreamMixChannel(), on);
}

}  // namespace

bool ADebug::MuteMusic(bool on) { return SwitchMusic(&AMixer::MuteChannel, on); }
bool ADebug::SoloMusic(bool on) { return SwitchMusic(&AMixer::SoloChannel, on); }

// Asks for the singleton directly instead of through AudioModule, so a missing audio system gives
// false without an assertion.
bool Audio_GetDebugStats(ADebugStats& out) {
    ADebug* debug = ADebug::GetSingletonPtr();
    return debug != nullptr && debug->GetStats(out);
}

bool Audio_MuteMusic(bool on) {
    ADebug* debug = ADebug::GetSingletonPtr();
    return debug != nullptr && debug->MuteMusic(on);
}

bool Audio_SoloMusic(bool on) {
    ADebug* debug = ADebug::GetSingletonPtr();
    return debug != nullptr && debug->SoloMusic(on);
}
