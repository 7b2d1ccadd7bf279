// The sound binding and what its bank and stream tracks share: the call
// table into the sound library, the play options, the setter checks, pause
// as pitch 0 and the status words worked out from the node's bars and beats.
#include "audio/orvane/pathtosnd.h"

#include <cmath>
#include <cstring>

#include "audio/orvane/pathi.h"
#include "audio/orvane/pathsnd.h"
#include "audio/snd/cmn/sndbank.h"

namespace {

// Adapts the bank query to the shape of the call table, keeping only the sample rate and the frame
// count of what the library reports. Both outputs are written whatever the status, so a caller has
// to test the returned status before it uses them.
int32_t PatchInfo(int32_t bank, int32_t patch, uint32_t* rate, uint32_t* samples) {
    SNDSTRMFORMAT format{};
    SNDSTRMHEADER header{};
    SNDSTRMOFFSETS offsets{};
    const int32_t status = SNDBANK_patchinfo(bank, patch, &format, &header, &offsets);
    *rate = format.rate;
    *samples = offsets.frames;
    return status;
}

// The entries are matched to the members of PathSndCalls by position alone. Two neighbours with
// the same signature could change places without a compile error, so a new call has to go in at
// the same place in both lists.
const PathSndCalls kLibraryCalls = {
    SNDSYS_entercritical, SNDSYS_leavecritical, SNDSYS_add100hzclient, SNDSYS_remove100hzclient,
    SNDplaysetdef,        PatchInfo,            SNDBANK_play,          SNDstop,
    SNDvol,               SNDCTRL_drylevel,     SNDfxlevel,            SNDpitchmult,
    SNDCTRL_timemult,     SNDCTRL_getprogvol,   SNDtimeremaining,      SNDbankadd,
    SNDbankremove,        SNDbankready,         SNDbankheadersize,     SNDbankheadercopy,
    SNDSTRM_getmemsize,   SNDSTRM_create,       SNDSTRM_destroy,       SNDSTRM_purge,
    SNDSTRM_setvol,       SNDSTRM_drylevel,     SNDSTRM_fxlevel,       SNDSTRM_pitchmult,
    SNDSTRM_timemult,     SNDSTRM_getprogvol,   SNDSTRM_modifyhold,    SNDSTRM_queuefile,
    SNDSTRM_queuemem,     SNDSTRM_requeststatus, SNDSTRM_status,
};
// Never null: PATHI_setsndcallsfortest turns a null argument into the library table, so PATHI_snd
// can dereference it unchecked.
const PathSndCalls* g_calls = &kLibraryCalls;

constexpr int kMinPitch = 0, kMaxPitch = 0x4000;
constexpr int kMinStretch = 0x800, kMaxStretch = 0x2000;
constexpr int kMaxLevel = 127;
// In kilobytes per second, since the buffer size is worked out as seconds * 1000 * rate.
constexpr int kDefaultByteRate = 48;
// Stream requests per second of buffer.
constexpr double kRequestsPerSecond = 15.0;

// Truncation of a float that may be out of range or not a number: 0 then.
int64_t Truncate(double value) {
    // Converting a double outside the int64_t range is undefined in C++. The limit lies just under
    // 2^63, about 9.223e18, so whatever passes this test fits.
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return 0;
    return static_cast<int64_t>(value);
}

}  // namespace

const PathSndCalls& PATHI_snd() { return *g_calls; }

// Only the pointer is kept, so the given table must live as long as it is installed. The previous
// table is returned so that it can be put back.
const PathSndCalls* PATHI_setsndcallsfortest(const PathSndCalls* calls) {
    const PathSndCalls* previous = g_calls;
    g_calls = calls != nullptr ? calls : &kLibraryCalls;
    return previous;
}

// Binding.

Path::PathToSnd::PathToSnd() { PATHI_snd().SNDSYS_add100hzclient(PATHI_banktick); }

// The client is removed through whichever table is installed now, so the table has to be the one
// the constructor registered with.
Path::PathToSnd::~PathToSnd() { PATHI_snd().SNDSYS_remove100hzclient(PATHI_banktick); }

// With bufferSeconds 0 the track is handed out without a stream, ready for AttachStream. Otherwise
// one block is allocated for the library's control data plus the sample buffer, and the stream is
// created inside it.
int Path::PathToSnd::CreateStreamTrack(IPathTrack** out, int maxRequests, float bufferSeconds, int kbPerSecond) {
    *out = nullptr;
    auto* track = new PathTrackSndStream(maxRequests);
    if (track == nullptr) return PATH_ERR_NOMEM;
    // A constructor cannot report a failed allocation, so missing requests or play options are
    // detected here from the outside.
    if (track->MaxRequests() == 0 || track->GetPlayOptions() == 0) {
        delete track;
        return PATH_ERR_NOMEM;
    }
    if (bufferSeconds != 0.0f) {
        int rate = kbPerSecond;
        if (rate == 0) {
            PATHI_message(PATH_DEBUG_ERROR, "Could not calculate bytes per second for stream track, using 48.\n");
            rate = kDefaultByteRate;
        }
        // Fifteen requests a second, rounded down, plus one: 2.0 s gives 31 and 0.5 s gives 8. The
        // lower bound of 1 covers a negative length.
        const int64_t packets = std::max<int64_t>(1, Truncate(bufferSeconds * kRequestsPerSecond) + 1);
        // 2.0 s at rate 48 gives 96000 bytes. The next step raises the buffer to at least the
        // overhead the file binding asks for, which also lifts a negative size.
        int64_t buffer = Truncate(bufferSeconds * 1000.0 * rate);
        const int64_t overhead =
            g_path.filebinding != nullptr ? g_path.filebinding->GetStreamOverhead(static_cast<uint32_t>(track->MaxRequests())) : 0;
        if (buffer < overhead) buffer = overhead;
        // A packet count beyond 32 bits becomes -1 here, which makes the total -1 as well and ends
        // in the out-of-memory path below.
        const int32_t control = packets <= INT32_MAX ? PATHI_snd().SNDSTRM_getmemsize(track->MaxRequests(), static_cast<int32_t>(packets)) : -1;
        // Added in 64 bits so that the sum cannot wrap before it is compared with INT32_MAX.
        const int64_t total = control < 0 ? -1 : control + buffer;
        void* memory = total > 0 && total <= INT32_MAX ? PATHI_memalloc(static_cast<uint32_t>(total)) : nullptr;
        if (memory == nullptr) {
            PATHI_ASSERTFAIL("pmem");
            delete track;
            return PATH_ERR_NOMEM;
        }
        const int32_t handle =
            PATHI_snd().SNDSTRM_create(reinterpret_cast<SNDPLAYOPTS*>(track->GetPlayOptions()), track->MaxRequests(),
                                       static_cast<int32_t>(packets), memory, static_cast<int32_t>(total));
        if (handle < 0) {
            PATHI_message(PATH_DEBUG_ERROR, "SNDSTRM_create err = %d\n", handle);
            // Nothing was handed out: the track and its memory go back.
            PATHI_memfree(memory);
            delete track;
            return handle;
        }
        // From here on the track owns the memory and frees it with itself; until this call the
        // error paths above have to free it.
        track->AttachStream(handle, memory);
    }
    *out = track;
    return 0;
}

int Path::PathToSnd::CreateBankTrack(IPathTrack** out, int maxSubBanks) {
    *out = nullptr;
    auto* track = new PathTrackSndBank(maxSubBanks);
    if (track == nullptr) return PATH_ERR_NOMEM;
    if (track->GetMaxSubBanks() == 0 || track->GetPlayOptions() == 0) {
        delete track;
        return PATH_ERR_NOMEM;
    }
    *out = track;
    return 0;
}

int Path::PathToSnd::SetPlayDefaults(void* playOptions) {
    return PATHI_snd().SNDplaysetdef(static_cast<SNDPLAYOPTS*>(playOptions));
}

// Common track.

Path::PathTrackSnd::PathTrackSnd() {
    m_soundHandle = -1;
    m_options = static_cast<SNDPLAYOPTS*>(PATHI_memalloc(sizeof(SNDPLAYOPTS)));
    // Without options the constructor stops early, and the setters that need the options test
    // m_options and refuse with PATH_ERR_BAD.
    if (m_options == nullptr) {
        PATHI_ASSERTFAIL("mPlayOpts");
        return;
    }
    // Cleared first, so fields the defaults leave alone hold 0.
    std::memset(static_cast<void*>(m_options), 0, sizeof *m_options);
    if (g_path.sndbinding != nullptr)
        g_path.sndbinding->SetPlayDefaults(m_options);
    else
        PATHI_snd().SNDplaysetdef(m_options);
    m_playOptions = reinterpret_cast<uintptr_t>(m_options);
    // Primes the pitch to return to, so Pause(0) on a track that was never paused asks for the
    // pitch it already has.
    m_savedPitch = m_options->pitchmult;
    for (int32_t& word : m_status.word) word = 0;
}

Path::PathTrackSnd::~PathTrackSnd() {
    if (m_options != nullptr) PATHI_memfree(m_options);
}

void Path::PathTrackSnd::SetName(const char* name) {
    // strncpy writes no terminator when the name has 16 characters or more; the array has one byte
    // extra for the one set next.
    std::strncpy(m_name, name != nullptr ? name : "", kNameSize);
    m_name[kNameSize] = '\0';
}

int Path::PathTrackSnd::GetPitchMult() { return m_options != nullptr ? m_options->pitchmult : 0; }

int Path::PathTrackSnd::GetStretchMult() { return m_options != nullptr ? m_options->timemult : 0; }

// The stored values change even when the sound library refuses them: the
// next node plays with them.
int Path::PathTrackSnd::Apply(Setting setting, int bus, int value) {
    // The setters have tested m_options before they come here. The effects send is the exception:
    // it is kept in members only, so SetFxSendLevel works without options.
    switch (setting) {
    case Setting::kVolume:
        m_volume = value;
        m_options->vol = static_cast<int8_t>(value);
        break;
    case Setting::kDryLevel:
        m_dryLevel = value;
        m_options->drylevel = static_cast<int8_t>(value);
        break;
    case Setting::kFxSendLevel:
        m_fxSendLevel = value;
        m_fxBus = bus;
        break;
    case Setting::kPitch:
        m_options->pitchmult = static_cast<uint16_t>(value);
        m_savedPitch = value;
        break;
    case Setting::kStretch: m_options->timemult = static_cast<uint16_t>(value); break;
    }
    // The sound library's lock covers only the hand-over to the voice or stream; the stored values
    // rely on the entry guard the caller holds.
    PathSndLock lock;
    return ApplyLocked(setting, bus, value);
}

int Path::PathTrackSnd::SetVolume(int volume) {
    if (volume < 0 || volume > kMaxLevel || m_options == nullptr) {
        PATHI_message(PATH_DEBUG_ERROR | PATH_DEBUG_SETVALUE, "SetVolume invalid volume %d\n", volume);
        return PATH_ERR_BAD;
    }
    // Setting volume 90 twice answers -1 the second time and does not reach the sound library.
    if (volume == GetVolume() || GetVolume() < 0) return -1;
    return Apply(Setting::kVolume, 0, volume);
}

int Path::PathTrackSnd::SetPitchMult(int value) {
    // 0 has to stay within the range, because Pause sets it.
    if (value < kMinPitch || value > kMaxPitch || m_options == nullptr) {
        PATHI_message(PATH_DEBUG_ERROR | PATH_DEBUG_SETVALUE, "SetPitchMult invalid pitchmult %d\n", value);
        return PATH_ERR_BAD;
    }
    if (value == GetPitchMult() || GetPitchMult() < 0) return -1;
    return Apply(Setting::kPitch, 0, value);
}

int Path::PathTrackSnd::SetStretchMult(int value) {
    if (value < kMinStretch || value > kMaxStretch || m_options == nullptr) {
        PATHI_message(PATH_DEBUG_ERROR | PATH_DEBUG_SETVALUE, "SetStretchMult invalid stretchmult %d\n", value);
        return PATH_ERR_BAD;
    }
    if (value == GetStretchMult() || GetStretchMult() < 0) return -1;
    return Apply(Setting::kStretch, 0, value);
}

// Levels reach the sound library, which ends the program on a level outside
// 0..127 or a bus it does not have: such values from a map are refused here.
int Path::PathTrackSnd::SetDryLevel(int level) {
    if (level < 0 || level > kMaxLevel || m_options == nullptr) {
        PATHI_message(PATH_DEBUG_ERROR | PATH_DEBUG_SETVALUE, "SetDryLevel invalid drylevel %d\n", level);
        return PATH_ERR_BAD;
    }
    PATHI_message(PATH_DEBUG_FXSEND, "VN_dr  ( %s )  DRYLEVEL -> %d.\n", m_name, level);
    // There is no test for an unchanged level here: an equal value is stored and sent again.
    return Apply(Setting::kDryLevel, 0, level);
}

int Path::PathTrackSnd::SetFxSendLevel(int bus, int level) {
    if (level < 0 || level > kMaxLevel || bus < 0 || bus >= SNDFX_BUSES) {
        PATHI_message(PATH_DEBUG_ERROR | PATH_DEBUG_SETVALUE, "SetFxSendLevel invalid bus %d level %d\n", bus, level);
        return PATH_ERR_BAD;
    }
    PATHI_message(PATH_DEBUG_FXSEND, "VN_fx  ( %s )  FXSENDLEVEL bus %d -> %d.\n", m_name, bus, level);
    return Apply(Setting::kFxSendLevel, bus, level);
}

// Playing at pitch 0x1000, Pause(1) sets pitch 0 and keeps 0x1000 in m_savedPitch, and Pause(0)
// sets it again. A second Pause(1) finds pitch 0 already set and answers -1, but still keeps
// 0x1000.
int Path::PathTrackSnd::Pause(int on) {
    PATHI_message(PATH_DEBUG_FXSEND, "VN_ps  ( %s )  PAUSE %d.\n", m_name, on);
    if (m_options == nullptr) return PATH_ERR_BAD;
    if (on == 0) return SetPitchMult(m_savedPitch);
    int restore = 0;
    if (m_savedPitch >= 1)
        restore = m_savedPitch;
    else if (m_options->pitchmult != 0)
        restore = m_options->pitchmult;
    const int result = SetPitchMult(0);
    // Setting saved 0 as the pitch; the pitch to go back to is kept.
    m_savedPitch = restore;
    return result;
}

int Path::PathTrackSnd::CanQueue() {
    // Invalidate only marks the status stale; the refresh is put off until someone asks.
    if (m_stale) Refresh();
    return m_status.word[5];
}

void Path::PathTrackSnd::ComputeBeats(PathTrackStatus* status) const {
    int32_t* w = status->word;
    // Nodes are looked up in the current project, so the caller must have selected the one this
    // track belongs to. Without a record, bars and beats stay 0.
    const uint8_t* record = w[0] >= 0 && g_path.current != nullptr ? PATHI_nodeinfo(w[0]) : nullptr;
    uint32_t bars = 0, beats = 0;
    if (record != nullptr) {
        const PathNode node = PATHI_decodenode(record);
        bars = node.bars;
        beats = static_cast<uint32_t>(node.beats) * node.bars;
    }
    const uint32_t length = static_cast<uint32_t>(w[6]);
    const uint32_t left = static_cast<uint32_t>(w[9]);
    // For 4 bars of 4 beats, length 8000 and 2600 left: a bar is 2000, a beat 500, the current
    // beat (8000 - 2600) / 500 + 1 = 11, the next bar is 600 away and the next beat 100.
    const uint32_t bar = bars != 0 ? length / bars : 0;
    const uint32_t beat = beats != 0 ? length / beats : 0;
    w[7] = static_cast<int32_t>(bar);
    w[8] = static_cast<int32_t>(beat);
    // Beats count from 1; 0 means that the beat length is unknown.
    w[2] = beat != 0 ? static_cast<int32_t>((length - left) / beat + 1) : 0;
    w[10] = static_cast<int32_t>(bar != 0 ? left % bar : length != 0 ? left % length : 0);
    w[11] = static_cast<int32_t>(beat != 0 ? left % beat : length != 0 ? left % length : 0);
}

int Path::PathTrackSnd::GetStatus(PathTrackStatus* status) {
    if (m_stale) Refresh();
    // Worked out again on each call, since these words depend on the current project as well as on
    // the last refresh.
    ComputeBeats(&m_status);
    *status = m_status;
    return 1;
}
