// The sound provider over the sound library: start-up, banks, voices,
// streams and the music library's bindings.
#include "audio/game/cmn/soundprovider.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/game/sys/adebug.h"
#include "audio/game/sys/asystem.h"
#include "audio/orvane/path.h"
#include "audio/orvane/pathi.h"
#include "audio/snd/cmn/snd.h"
#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndstrm.h"
#include "audio/snd/cmn/sndvelm.h"
#include "audio/snd/cmn/sndvoice.h"
#include "basaltcore/debug/print.h"
#include "basaltcore/system/timer.h"
#include "kori/korisystem.h"

// The library stops the program when it is used before it starts, so every
// voice and stream operation of a provider whose Init failed answers its
// failure value instead.

namespace {

constexpr int32_t kOutputMode51 = 3;
constexpr float kHeapThreshold = 0.9f;
constexpr int32_t kMasterVolume = 100;
constexpr int32_t kRampCentiseconds = 5;
// Stream creation, the memory-size query and the room test in GetStreamStatus all use this count
// and must stay in step.
constexpr int32_t kStreamRequests = 10;
constexpr int32_t kStreamPackets = 25;
constexpr double kPi = 3.14159265358979323846;
// Banks live where the library reads them from add to removal; this
// alignment suits every sample format it reads in place.
constexpr uint32_t kBankAlignment = 64;

// The library lock for one scope.
class SndLock {
public:
    // The lock is held from construction to the end of the scope, so early returns give it back.
    // Copying is deleted because a copy would leave the critical section a second time for one
    // entry.
    SndLock() { SNDSYS_entercritical(); }
    ~SndLock() { SNDSYS_leavecritical(); }
    SndLock(const SndLock&) = delete;
    SndLock& operator=(const SndLock&) = delete;
};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// A full turn is 65536 units: 16384 gives RIGHT, 32768 BACK and 49152 LEFT. The forward quarter
// straddles zero, 57345 to 65535 and 0 to 8192, so it is the fall-through and not a range test.
const char* QuarterName(uint32_t azimuth) {
    if (azimuth >= 8193 && azimuth <= 24576) return "RIGHT";
    if (azimuth >= 24577 && azimuth <= 40960) return "BACK";
    if (azimuth >= 40961 && azimuth <= 57344) return "LEFT";
    return "FORWARD";
}

// The music library's file binding reports its aborts on the debug print's
// channel 2.
int MusicAbortPrint(const char* format, ...) {
    char text[PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    // The text is cut to the buffer, but vsnprintf returns the length the whole text would have
    // had, so the result can exceed what was printed.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PRINT_channel2("%s", text);
    return n;
}

}  // namespace

// --------------------------------------------------------------- provider

void* SoundProvider::Alloc(uint32_t size, uint32_t alignment) {
    ASystem* system = ASystem::GetSingletonPtr();
    return system != nullptr ? system->Alloc(size, alignment) : nullptr;
}

void SoundProvider::Free(void* pMem) {
    AUDIO_CHECK(pMem, , "SoundProvider::Free DOUBLE FREE");
    if (ASystem* system = ASystem::GetSingletonPtr()) system->Free(pMem);
}

SoundProviderSND9::SoundProviderSND9() {}

SoundChannel& SoundProviderSND9::GetChannel(uint32_t index) {
    ZU_ASSERT(index < 40);
    // An index past the end is asserted and then held to the last channel, so the reference stays
    // inside the array: 45 gives channel 39.
    return m_channels[index < MAX_SOUND_CHANNELS ? index : MAX_SOUND_CHANNELS - 1];
}

// Takes the allocator, configures the library, then starts it. A failure to set the heap or to
// start the library returns before m_initialized is set, and that flag gates the voice and stream
// calls. The other configuration failures are only reported and start-up goes on.
bool SoundProviderSND9::Init(IAllocator* pAllocator) {
    AUDIO_CHECK(pAllocator, true, "SoundProviderSND9::Init(): requires valid Allocator!\n");
    m_pAllocator = pAllocator;
    // The provider holds this reference from here on, even when a later step fails, and Shutdown
    // gives it back.
    pAllocator->AddRef();
    Kori::System::SetAllocator(pAllocator);
    Kori::System::Init();
    Snd::System::SetOutputMode(kOutputMode51);
    if (Snd::System::VectorToBasalt() < 0)
        ReportPrintf(AUDIO_REPORT_CODE, "SoundProviderSND9 Snd::System::VectorToBasalt FAILED!\n");
    if (Snd::Memory::SetHeap(0, m_heap, static_cast<int32_t>(sizeof m_heap)) < 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "FATAL ERROR: SoundProviderSND9 Snd::Memory::SetHeap FAILED! : heap size = %d\n",
                     static_cast<int>(sizeof m_heap));
        return false;
    }
    if (Snd::Memory::SetHeapThreshold(0, kHeapThreshold) < 0)
        ReportPrintf(AUDIO_REPORT_CODE, "SoundProviderSND9 Snd::Memory::SetHeapThreshold FAILED!\n");
    if (Snd::System::VectorToKoriMutex() < 0)
        ReportPrintf(AUDIO_REPORT_CODE, "SoundProviderSND9 Snd::System::VectorToKoriMutex() FAILED!\n");
    if (Snd::System::Init(SND_VERSION) < 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "FATAL ERROR: SoundProviderSND9 Snd::System::Init FAILED!\n");
        return false;
    }
    SNDSYS_linkzulayer3();
    SNDmastervol(kMasterVolume);
    int32_t mode = kOutputMode51;
    const char* name = "";
    Snd::System::GetPlatformOutputMode(&mode);
    Snd::System::GetOutputModeName(mode, &name);
    AudioDebugPrintf(AUDIO_DBG_PROVIDER, "SND Output Mode: %s\n", name != nullptr ? name : "");
    m_initialized = 1;
    return true;
}

bool SoundProviderSND9::Shutdown() {
    AUDIO_CHECK(m_pAllocator, false, "SoundProviderSND9::Shutdown(): no allocator!\n");
    m_pAllocator->Release();
    m_pAllocator = nullptr;
    const int32_t used = Snd::System::Restore();
    ReportPrintf(AUDIO_REPORT_CODE, "Sound code used %d of heap.\n", static_cast<int>(used));
    Kori::System::Shutdown();
    m_initialized = 0;
    return false;
}

// Returns the bank's bytes and resets the record. LoadBank refuses a record that still holds a
// handle or data, so the reset is what lets the record be loaded again. The library must have
// stopped reading the copy by now.
void SoundProviderSND9::FreeBankCopy(SoundBank* pSoundBank) {
    SoundBankSND& snd = pSoundBank->soundBankSND;
    if (snd.pSndBankData != nullptr && m_pAllocator != nullptr) m_pAllocator->Free(snd.pSndBankData, 0);
    snd = SoundBankSND{};
}

// Copies the caller's bytes and gives the copy to the library, so the source buffer is not needed
// after the return. True means that the bank was accepted, not that it can be played: it stays
// pending, and Play passes over it, until LoadBankMemory sees the load end. If the library refuses
// the bank, the copy is freed and the callback is not called.
bool SoundProviderSND9::LoadBank(const void* pSndBankBuffer, uint32_t bankSize, uint32_t /*regionOffset*/,
                                 SoundBank* pSoundBank, const SoundBankLoadDone* pLoadDone) {
    AUDIO_CHECK(bankSize > 0, false, "Bank size is 0");
    AUDIO_CHECK(pSndBankBuffer, false, "passed NULL pSndBankBuffer pointer");
    AUDIO_CHECK(pSoundBank, false, "passed NULL pSoundBank pointer");
    SoundBankSND& soundBankSND = pSoundBank->soundBankSND;
    AUDIO_CHECK(soundBankSND.hSndBank < 0, false, "passed a non-free pSoundBank!");
    AUDIO_CHECK(soundBankSND.pSndBankHeader == 0, false, "passed a non-free pSoundBank!");
    AUDIO_CHECK(soundBankSND.pSndBankData == 0, false, "this sound bank has already been loaded!");
    if (!m_initialized || m_pAllocator == nullptr) return false;
    pSoundBank->loadDone = pLoadDone != nullptr ? *pLoadDone : SoundBankLoadDone{};
    AllocParam align(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, kBankAlignment);
    soundBankSND.pSndBankData = static_cast<uint8_t*>(m_pAllocator->Alloc(bankSize, &align));
    if (soundBankSND.pSndBankData == nullptr) return false;
    std::memcpy(soundBankSND.pSndBankData, pSndBankBuffer, bankSize);

    bool added = false;
    // A deferred load first waits out the bank still pending, because m_pPendingBank holds one
    // bank. That loop blocks, and the earlier bank's callback can run inside this call.
    if (pSoundBank->loadDone.deferred == 0) {
        added = SNDbankadd(&soundBankSND.hSndBank, soundBankSND.pSndBankData, bankSize) == SNDBANK_ADDED;
        if (!added) ReportPrintf(AUDIO_REPORT_CODE, "SNDbankadd() failed.\n");
    } else {
        while (m_pPendingBank != nullptr) LoadBankMemory(0);
        added = SNDBANK_asyncloadbank(&soundBankSND.hSndBank, soundBankSND.pSndBankData, bankSize) >= 0;
        if (!added) ReportPrintf(AUDIO_REPORT_CODE, "SNDBANK_asyncloadbank() failed.\n");
    }
    if (!added) {
        FreeBankCopy(pSoundBank);
        return false;
    }
    m_pPendingBank = pSoundBank;
    return true;
}

// Each call runs the system tasks once and polls the pending load. Status 0 means still loading,
// negative failed and positive done; the callback gets 0 for success and 1 for failure. The result
// is true on every path, so it tells nothing about the load.
bool SoundProviderSND9::LoadBankMemory(uint32_t) {
    SYSTASK_run();
    if (m_pPendingBank == nullptr) return true;
    SoundBank* bank = m_pPendingBank;
    const int32_t status = SNDBANK_asyncloadstatus();
    if (status == 0) return true;
    // The pointer is cleared before the callback, so a callback that starts another load does not
    // wait for this bank or have its own pending entry wiped.
    m_pPendingBank = nullptr;
    if (status < 0) ReportPrintf(AUDIO_REPORT_CODE, "ERROR loading SND bank memory.  Load canceled\n");
    if (bank->loadDone.callback != nullptr) bank->loadDone.callback(bank->id, status > 0 ? 0 : 1, bank->loadDone.context);
    return true;
}

// The library gives up the bank before its memory is freed, because it reads the samples from that
// copy. If the removal fails, handle and copy both stay.
bool SoundProviderSND9::UnloadBank(SoundBank* pSoundBank) {
    if (pSoundBank == nullptr || pSoundBank->soundBankSND.hSndBank < 0) return false;
    const int32_t handle = pSoundBank->soundBankSND.hSndBank;
    if (SNDbankremove(handle) < 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "SoundProviderSND9::UnloadBank : Problem freeing pSoundBank (handle: %d)\n",
                     static_cast<int>(handle));
        return false;
    }
    // A bank unloaded before its load was reported is no longer pending.
    if (m_pPendingBank == pSoundBank) m_pPendingBank = nullptr;
    FreeBankCopy(pSoundBank);
    return true;
}

// False means only that the library failed to start the voice. A request that never reaches it,
// such as one for a pending bank or a negative patch, answers true, so true does not prove that
// something sounds.
bool SoundProviderSND9::Play(uint16_t channel, SoundBank* pSoundBank, int32_t patch, int32_t pitchmult, int32_t azim,
                             uint8_t volume, uint8_t fxLevel) {
    if (!m_initialized || pSoundBank == nullptr || pSoundBank == m_pPendingBank || pSoundBank->soundBankSND.hSndBank < 0)
        return true;
    if (patch < 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "SoundProviderSND9::Play FAILED!\n");
        return true;
    }
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    const int32_t vol = volume > SND_MAX_VOL ? SND_MAX_VOL : volume;
    const int32_t level = fxLevel > SND_MAX_VOL ? SND_MAX_VOL : fxLevel;
    ZU_ASSERT(vol <= SND_MAX_VOL);
    ZU_ASSERT(azim >= 0);
    ZU_ASSERT(azim < SND_MAX_AZIM);
    // Pitch and azimuth are asserted, not clamped, and their limits match the 16-bit fields: 16 *
    // 4096 is 65536, so 65535 is the largest multiplier allowed.
    ZU_ASSERT(pitchmult < (SND_MAX_REASONABLE_PITCH_MULT * SND_PITCH_BASE));
    opts.vol = static_cast<int8_t>(vol);
    opts.azimuth = static_cast<uint16_t>(azim);
    opts.pitchmult = static_cast<uint16_t>(pitchmult);
    const int32_t bank = pSoundBank->soundBankSND.hSndBank;
    AudioDebugPrintf(AUDIO_DBG_PROVIDER, "SNDBANK_play(snd bank handle: 0x%08x patch index: %d vol: %d azim: %d)\n",
                     static_cast<uint32_t>(bank), static_cast<int>(patch), static_cast<int>(vol),
                     static_cast<int>(opts.azimuth));
    int32_t handle = -1;
    {
        // Start and effect level share one lock scope, so nothing that waits for the lock runs
        // between them.
        SndLock lock;
        handle = SNDBANK_play(bank, patch, &opts);
        if (handle >= 0 && channel < MAX_SOUND_CHANNELS) SNDfxlevel(handle, 0, level);
    }
    if (handle < 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "ZuCSNDPlay: SNDBANK_play FAILED! (Sound failed to start) error code: %d\n",
                     static_cast<int>(handle));
        return false;
    }
    // A channel number past the table still starts a voice, but its handle is not kept, so Stop,
    // Set3D and SetPitch cannot reach it. A failed start leaves the channel's earlier handle in
    // place.
    if (channel < MAX_SOUND_CHANNELS) m_channels[channel].hVoice = handle;
    return true;
}

bool SoundProviderSND9::Stop(uint16_t channel) {
    if (!m_initialized || channel >= MAX_SOUND_CHANNELS) return false;
    SndLock lock;
    return SNDstop(m_channels[channel].hVoice) >= 0;
}

bool SoundProviderSND9::Set3D(uint16_t channel, const VoiceVolume& volume) {
    if (!m_initialized || channel >= MAX_SOUND_CHANNELS) return false;
    const int32_t vol = Clamp(volume.abs, 0, SND_MAX_VOL);
    // Turns radians into 65536ths of a turn; the 16-bit cast then wraps negative angles. A yaw of
    // -pi/2 gives -16384, which becomes 49152, the left; pi/2 gives 16384, the right.
    const int32_t turn = static_cast<int32_t>(volume.yaw / (2.0 * kPi) * 65536.0);
    const uint16_t sndazimuth = static_cast<uint16_t>(turn);
    SoundChannel& c = m_channels[channel];
    AudioDebugPrintf(AUDIO_DBG_PROVIDER3D, "SNDautovol(snd handle: 0x%08x csec: %d vol: %d),  ",
                     static_cast<uint32_t>(c.hVoice), static_cast<int>(kRampCentiseconds), static_cast<int>(vol));
    AudioDebugPrintf(AUDIO_DBG_PROVIDER3D, "SND3dpos(snd handle: 0x%08x azim: %d) ", static_cast<uint32_t>(c.hVoice),
                     static_cast<int>(sndazimuth));
    AudioDebugPrintf(AUDIO_DBG_PROVIDER3D, "%s\n", QuarterName(sndazimuth));
    bool ok = false;
    {
        SndLock lock;
        ok = SNDautovol(c.hVoice, kRampCentiseconds, vol) >= 0 && SND3dpos(c.hVoice, sndazimuth, 0) >= 0;
    }
    // The channel records what was asked for even when the library refused it.
    c.vol = static_cast<uint8_t>(vol);
    c.azim = sndazimuth;
    return ok;
}

bool SoundProviderSND9::SetPitch(uint16_t channel, int32_t pitchMult) {
    if (!m_initialized || channel >= MAX_SOUND_CHANNELS) return false;
    bool ok = false;
    {
        SndLock lock;
        ok = SNDpitchmult(m_channels[channel].hVoice, pitchMult) >= 0;
    }
    m_channels[channel].pitchMult = static_cast<uint32_t>(pitchMult);
    return ok;
}

bool SoundProviderSND9::IsFinished(uint16_t channel) {
    // An unusable channel counts as finished, so code that waits for the end of a voice is not
    // held up by it.
    if (!m_initialized || channel >= MAX_SOUND_CHANNELS) return true;
    SndLock lock;
    return SNDover(m_channels[channel].hVoice) != 0;
}

// ---------------------------------------------------------------- streams

bool SoundProviderSND9::GetStreamStatus(int32_t stream) {
    if (!m_initialized) return false;
    SNDSTRMSTATUS status{};
    SndLock lock;
    // True means that there is room for another request: 9 outstanding give true, 10 give false.
    return SNDSTRM_status(stream, &status) >= 0 && status.requests < static_cast<uint32_t>(kStreamRequests);
}

int32_t SoundProviderSND9::QueueStreamFile(int32_t stream, const char* fileName, int32_t hold) {
    if (!m_initialized) return -1;
    return SNDSTRM_queuefile(stream, hold, fileName, 0);
}

int32_t SoundProviderSND9::CreateStream(void* buffer, uint32_t bufferSize) {
    if (!m_initialized) return 0;
    if (buffer == nullptr || bufferSize == 0) return 0;
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    return SNDSTRM_create(&opts, kStreamRequests, kStreamPackets, buffer, static_cast<int32_t>(bufferSize));
}

bool SoundProviderSND9::DestroyStream(int32_t stream) { return m_initialized && SNDSTRM_destroy(stream) >= 0; }

uint32_t SoundProviderSND9::GetStreamMemorySize() {
    // These must be the counts that CreateStream passes, or the size would not fit the stream
    // made.
    return static_cast<uint32_t>(SNDSTRM_getmemsize(kStreamRequests, kStreamPackets));
}

int32_t SoundProviderSND9::GetRequestStatus(int32_t request) {
    if (!m_initialized) return -1;
    SNDSTRMREQUESTSTATUS status{};
    SndLock lock;
    // The played position is given only in state 2, the state IsRequestPlaying tests for. Other
    // states give -1, which keeps them apart from a position of 0.
    if (SNDSTRM_requeststatus(request, &status) < 0 || status.state != 2) return -1;
    return static_cast<int32_t>(status.played);
}

bool SoundProviderSND9::SetStreamVolume(int32_t stream, float volume) {
    if (!m_initialized) return false;
    SndLock lock;
    return SNDSTRM_setvol(stream, -1, volume) >= 0;
}

bool SoundProviderSND9::SetStreamPitch(int32_t stream, int32_t pitchMult) {
    if (!m_initialized) return false;
    SndLock lock;
    return SNDSTRM_pitchmult(stream, pitchMult) >= 0;
}

bool SoundProviderSND9::SetStreamAzimuth(int32_t stream, float angle) {
    if (!m_initialized) return false;
    // The angle becomes a 65536-unit turn, then is mirrored and shifted by a quarter. Angle 0
    // gives 16384, or 90 degrees; pi/2 gives 0; pi gives 16384 - 32768, which the mask wraps to
    // 49152, or 270 degrees.
    const int32_t turn = static_cast<int32_t>(32768.0 / kPi * angle);
    const uint32_t azimuth = (16384u - (static_cast<uint32_t>(turn) & 0xFFFFu)) & 0xFFFFu;
    // The library takes degrees, 0..360.
    const float degrees = static_cast<float>(azimuth * 360.0 / 65536.0);
    SndLock lock;
    return SNDSTRM_setazimuth(stream, -1, degrees) >= 0;
}

bool SoundProviderSND9::IsRequestPending(int32_t request) {
    if (!m_initialized) return false;
    SNDSTRMREQUESTSTATUS status{};
    SndLock lock;
    // A playing request counts as pending too: state 2 answers true here and in IsRequestPlaying,
    // state 1 only here.
    return SNDSTRM_requeststatus(request, &status) >= 0 && status.state <= 2;
}

bool SoundProviderSND9::IsRequestPlaying(int32_t request) {
    if (!m_initialized) return false;
    SNDSTRMREQUESTSTATUS status{};
    SndLock lock;
    return SNDSTRM_requeststatus(request, &status) >= 0 && status.state == 2;
}

bool SoundProviderSND9::GetStreamBufferedTime(int32_t stream, uint32_t* milliseconds) {
    if (!m_initialized) return false;
    SNDSTRMSTATUS status{};
    SndLock lock;
    if (SNDSTRM_status(stream, &status) < 0) return false;
    *milliseconds = status.milliseconds;
    return true;
}

bool SoundProviderSND9::ModifyStreamHold(int32_t request, int32_t hold) {
    return m_initialized && SNDSTRM_modifyhold(request, hold) >= 0;
}

bool SoundProviderSND9::PurgeStream(int32_t stream) { return m_initialized && SNDSTRM_purge(stream) >= 0; }

// ------------------------------------------------------ music and modules

bool SoundProviderSND9::InitMusic() {
    // Needs the allocator that Init stored, so it must run after Init and before Shutdown.
    if (m_pAllocator == nullptr) return false;
    const AllocParam none;
    PATH_setallocator(m_pAllocator, &none);
    PATH_createfilebindingasync();
    PATH_createsndbinding();
    if (g_path.filebinding != nullptr) g_path.filebinding->SetAbortHook(MusicAbortPrint);
    return true;
}

int32_t SoundProviderSND9::AddModuleBank(void* file, uint32_t size, const char* streamPath, int32_t streamOffset) {
    // The library runs the bank where the caller put it: the address callback
    // answers the file's own address.
    const SNDVELMMALLOCCB inPlace = [](void* bank, uint32_t, uint32_t) -> void* { return bank; };
    // Because the bank runs in place, the caller still owns the file memory and must keep it
    // allocated until RemoveModuleBank has succeeded.
    return SNDVELM_addmodulebank(file, size, streamPath, streamOffset, inPlace);
}

bool SoundProviderSND9::RemoveModuleBank(int32_t handle) { return SNDVELM_removemodulebank(handle) >= 0; }
