/*
 * Plays a movie's sound through one sound-library stream laid in a single block of vidra_sys
 * memory. The constructor makes the stream on the tap and queues the streamer's request on it;
 * Start lets it run, and the other calls act on the handles kept from then. A constructor that
 * stops before it asks for a stream leaves both handles at -1, and Start, SetSpeed and SetVolume
 * then return 0.
 */
#include "vidra/source/av/cmn/audioplayer.h"

#include "audio/snd/cmn/snd.h"
#include "audio/snd/cmn/sndstrm.h"
#include "basaltcore/debug/abort.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace Vidra {

namespace {

// Later calls go on after the report: the sound library answers them itself.
void CheckSound() {
    if (!Snd::System::IsInitialized()) VIDRA_REPORT("Snd::System::IsInited()", "Snd::System is not initialized");
}

}  // namespace

AV_SoundLock::AV_SoundLock() { SNDSYS_entercritical(); }
AV_SoundLock::~AV_SoundLock() { SNDSYS_leavecritical(); }

AUDIO_PLAYER::AUDIO_PLAYER(STREAM_HANDLE tap, uint32_t streamRequestId) {
    if (!Snd::System::IsInitialized()) {
        VIDRA_REPORT("Snd::System::IsInited()", "Snd::System is not initialized");
        BASALT_break();
        return;
    }
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    const int32_t size = SNDSTRM_getmemsize(kMaxRequests, kPackets);
    if (size <= 0) return;
    m_pMemory = static_cast<uint8_t*>(
        vidra_sys.Alloc("AV::audiobuff", static_cast<uint32_t>(size), 0, 0, kVidraAllocFlags));
    // No stream on a block that was refused: the player goes on without sound.
    if (!VIDRA_CHECK(m_pMemory != nullptr, "Unable to allocate the movie sound's memory")) return;
    m_StreamHandle = SNDSTRM_createonstream(tap, &opts, kMaxRequests, kPackets, m_pMemory, size);
    if (m_StreamHandle < 0) return;
    m_RequestHandle = SNDSTRM_queuerequest(m_StreamHandle, -1, streamRequestId);
}

// The stream lives in m_pMemory, so it is destroyed before the block is freed. Null memory means
// that no stream was made.
AUDIO_PLAYER::~AUDIO_PLAYER() {
    if (m_pMemory == nullptr) return;
    if (m_StreamHandle >= 0) SNDSTRM_destroy(m_StreamHandle);
    vidra_sys.Free(m_pMemory);
    m_pMemory = nullptr;
}

void AUDIO_PLAYER::operator delete(void* block) { vidra_sys.Free(block); }

int32_t AUDIO_PLAYER::Start() {
    CheckSound();
    if (m_RequestHandle == -1) return 0;
    AV_SoundLock lock;
    return SNDSTRM_modifyhold(m_RequestHandle, 0);
}

int32_t AUDIO_PLAYER::SetSpeed(uint32_t pitch) {
    CheckSound();
    if (m_StreamHandle == -1) return 0;
    AV_SoundLock lock;
    return SNDSTRM_pitchmult(m_StreamHandle, static_cast<int32_t>(pitch));
}

int32_t AUDIO_PLAYER::SetVolume(uint32_t volume) {
    CheckSound();
    if (m_StreamHandle == -1) return 0;
    AV_SoundLock lock;
    // 127 becomes 1.0 and 64 about 0.504.
    return SNDSTRM_setvol(m_StreamHandle, -1, static_cast<float>(volume) * (1.0f / 127.0f));
}

bool AUDIO_PLAYER::IsDone() {
    AV_SoundLock lock;
    SNDSTRMSTATUS status{};
    // The request asked about is the one the stream's status names first, not m_RequestHandle. A
    // failed call counts as not done.
    if (SNDSTRM_status(m_StreamHandle, &status) < 0) return false;
    SNDSTRMREQUESTSTATUS request{};
    if (SNDSTRM_requeststatus(status.firsthandle, &request) < 0) return false;
    // A request that has not reached its first sound yet has nothing left
    // either, but it has not played.
    return request.left == 0 && request.state != 0;
}

}  // namespace Vidra
