// The bank track: one voice that plays a patch of a loaded sub-bank for each
// node, and the sub-bank slots those banks live in.
#include <cstring>

#include "audio/orvane/pathi.h"
#include "audio/orvane/pathsnd.h"
#include "audio/orvane/pathtosnd.h"

namespace {

// The sound bank starts this far into a sub-bank file.
constexpr uint32_t kBankOffset = 256;
// The only compaction mode: keep the bank header, give the file data back.
constexpr int kCompactHeaderOnly = 7;
constexpr int32_t kAdoptedPriority = 100;

// A slot is free while its number is negative. Zeroing alone would leave number 0 and bank 0,
// which both pass the >= 0 tests as real values, so they are set to -1 afterwards. The data
// pointer is dropped, not freed: RemoveSubBank frees it before it calls this.
void ClearSlot(Path::PathSubBank* slot) {
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);
    slot->number = -1;
    slot->bank = -1;
}

// Status times saturate: a patch's sample count and rate come from its bank
// file, and a voice without end answers the largest time.
int32_t Saturate(double value) {
    // The negated test also catches NaN, which compares false with everything and has no defined
    // cast to an integer. Values in range lose their fraction: 499.9 becomes 499.
    if (!(value > -2147483648.0)) return INT32_MIN;
    return value >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace

Path::PathTrackSndBank::PathTrackSndBank(int maxSubBanks) {
    if (maxSubBanks <= 0) {
        PATHI_ASSERTFAIL("maxsubbanks");
        return;
    }
    // The size is computed in 64 bits so that a huge count meets the UINT32_MAX test instead of
    // wrapping to a small allocation.
    const uint64_t bytes = sizeof(PathSubBank) * static_cast<uint64_t>(maxSubBanks);
    m_subBanks = bytes <= UINT32_MAX ? static_cast<PathSubBank*>(PATHI_memalloc(static_cast<uint32_t>(bytes))) : nullptr;
    if (m_subBanks == nullptr) {
        PATHI_ASSERTFAIL("mSubBanks");
        return;
    }
    m_maxSubBanks = maxSubBanks;
    for (int i = 0; i < m_maxSubBanks; ++i) ClearSlot(&m_subBanks[i]);
}

Path::PathTrackSndBank::~PathTrackSndBank() {
    if (m_subBanks == nullptr) return;
    // Going through RemoveSubBank takes the banks this track owns out of the sound library before
    // the array goes. Adopted banks stay registered for whoever attached them.
    for (int i = 0; i < m_maxSubBanks; ++i)
        if (m_subBanks[i].number >= 0) RemoveSubBank(m_subBanks[i].number);
    PATHI_memfree(m_subBanks);
}

// Rebuilds the status words from defaults. The answer is PATH_ERR_BAD when no bank handle is held
// or the voice has no time to report, and m_stale stays 1 in the second case. A failed patch query
// still answers 0, with node and voice shown as -1.
int Path::PathTrackSndBank::Refresh() {
    int32_t* w = m_status.word;
    std::memset(w, 0, sizeof m_status.word);
    w[0] = w[3] = w[4] = w[13] = -1;
    w[5] = 1;
    m_refreshResult = PATH_ERR_BAD;
    if (m_soundHandle < 0) return m_refreshResult;
    m_stale = 1;
    const PathSndCalls& snd = PATHI_snd();
    PathSndLock lock;
    int32_t patchLength = 0;
    if (m_patch >= 0 && m_voice >= 0) {
        uint32_t rate = 0, samples = 0;
        const int32_t status = snd.SNDBANK_patchinfo(m_soundHandle, m_patch, &rate, &samples);
        if (status < 0) {
            PATHI_message(PATH_DEBUG_ERROR | PATH_DEBUG_STATUS, "( %.8s )  SNDBANK_patchinfo status %d\n", m_name,
                          status);
            m_node = -1;
            m_soundHandle = -1;
            m_voice = -1;
        } else {
            const int32_t remaining = snd.SNDtimeremaining(m_voice);
            if (remaining < 0) {
                PATHI_message(PATH_DEBUG_BANKPLAY | PATH_DEBUG_STATUS, "( %.8s )  timeleft %d, status %d\n", m_name,
                              remaining, status);
                // Dropping the bank handle too makes the next call return at the m_soundHandle
                // test, until PlayNode starts another voice.
                m_soundHandle = -1;
                m_voice = -1;
                return m_refreshResult;
            }
            // The remaining time is scaled by ten to milliseconds: 25 becomes 250. Below, 22050
            // samples at a rate of 44100 give a patch length of 500, and a rate of 0 gives 0
            // instead of a division by zero.
            m_timeLeft = Saturate(remaining * 10.0);
            patchLength = rate != 0 ? Saturate(static_cast<double>(samples) / rate * 1000.0) : 0;
            const uint8_t* record = m_node >= 0 && g_path.current != nullptr ? PATHI_nodeinfo(m_node) : nullptr;
            int32_t beatsLeft = 0, nodeLength = patchLength;
            // Without this flag the node counts as a single patch with no beats after it. With it,
            // 4 beats by 2 bars make 8. A start beat of 3 then leaves 5, and a patch length of 500
            // makes the node 4000 long.
            if (record != nullptr && (record[12] & 2) != 0) {
                const PathNode node = PATHI_decodenode(record);
                const int32_t beats = node.beats * node.bars;
                beatsLeft = beats - m_startBeat;
                if (beatsLeft < 0) beatsLeft = 0;
                nodeLength = Saturate(static_cast<double>(beats) * patchLength);
            }
            const int32_t volume = snd.SNDCTRL_getprogvol(m_voice);
            // A voice that answers no volume leaves the track's own unknown.
            if (volume < 0) m_volume = volume;
            w[6] = nodeLength;
            // The rest of the node is what remains of the current patch plus one patch length per
            // beat left: 5 beats of 500 with 200 still to play give 2700.
            w[9] = Saturate(static_cast<double>(patchLength) * beatsLeft + m_timeLeft);
        }
    }
    w[12] = patchLength;
    w[13] = m_voice >= 0 ? m_timeLeft : -1;
    w[0] = w[3] = m_node;
    w[2] = m_startBeat - 1;
    w[4] = m_voice;
    m_refreshResult = 0;
    m_stale = 0;
    return m_refreshResult;
}

int Path::PathTrackSndBank::PlayNode(int node, uint32_t offset, int beat, int hold, uint32_t duration) {
    (void)hold;
    // The high 16 bits select the sub-bank, the low 16 bits a patch counted from 1, and the beat
    // moves on from there. Offset 0x00030004 with beat 2 gives sub-bank 3 and patch 4 - 1 + 2 = 5.
    const int subBank = static_cast<int>(offset >> 16);
    const int patch = static_cast<int>(offset & 0xFFFF) - 1 + beat;
    PathSubBank* slot = FindSubBank(subBank);
    if (slot == nullptr || slot->bank < 0) {
        PATHI_message(PATH_DEBUG_FILE | PATH_DEBUG_ERROR, "( %.8s )  subbank %d not loaded\n", m_name, subBank);
        return -1;
    }
    PATHI_message(PATH_DEBUG_BANKPLAY | PATH_DEBUG_STREAMPLAY,
                  "( %.8s )  play bank handle %d offset %d beat %d vol %d patch %d\n", m_name, slot->bank,
                  static_cast<int>(offset), beat, m_volume, patch);
    const PathSndCalls& snd = PATHI_snd();
    int32_t voice;
    {
        PathSndLock lock;
        // The track keeps a single voice handle, so the old voice must stop before that handle is
        // replaced. If the new play fails the old voice is already gone, which is why m_voice
        // becomes -1 below.
        if (m_voice >= 0) snd.SNDstop(m_voice);
        voice = snd.SNDBANK_play(slot->bank, patch, Options());
        if (voice >= 0) {
            snd.SNDfxlevel(voice, m_fxBus, m_fxSendLevel);
            m_soundHandle = slot->bank;
        }
    }
    if (voice < 0) {
        PATHI_message(PATH_DEBUG_ERROR, "( %.8s )  Play bank error %d patch %d (subbank %d, beat %d)\n", m_name, voice,
                      patch, subBank, beat);
        m_voice = -1;
        return voice;
    }
    // Refresh derives its times from these fields, so they change together and only once a voice
    // is really playing.
    m_node = node;
    m_patch = patch;
    m_startBeat = beat;
    m_duration = duration;
    m_voice = voice;
    slot->lastplay = g_path.clock;
    m_stale = 1;
    return voice;
}

int Path::PathTrackSndBank::Stop() {
    int32_t result;
    {
        PathSndLock lock;
        result = PATHI_snd().SNDstop(m_voice);
    }
    m_status.word[5] = 1;
    m_voice = -1;
    // Without a bank handle, Refresh answers PATH_ERR_BAD until PlayNode succeeds again.
    m_soundHandle = -1;
    Invalidate();
    return result;
}

int Path::PathTrackSndBank::ApplyLocked(Setting setting, int bus, int value) {
    const PathSndCalls& snd = PATHI_snd();
    switch (setting) {
    case Setting::kVolume: return snd.SNDvol(m_voice, value);
    case Setting::kDryLevel: return snd.SNDCTRL_drylevel(m_voice, value);
    case Setting::kFxSendLevel: return snd.SNDfxlevel(m_voice, bus, value);
    case Setting::kPitch: return snd.SNDpitchmult(m_voice, value);
    case Setting::kStretch: return snd.SNDCTRL_timemult(m_voice, value);
    }
    return PATH_ERR_BAD;
}

// Sub-bank slots.

Path::PathSubBank* Path::PathTrackSndBank::FindSubBank(int subBank) {
    if (subBank < 0) return nullptr;
    for (int i = 0; i < m_maxSubBanks; ++i)
        if (m_subBanks[i].number == subBank) return &m_subBanks[i];
    return nullptr;
}

Path::PathSubBank* Path::PathTrackSndBank::FindFreeSubBank() {
    for (int i = 0; i < m_maxSubBanks; ++i)
        if (m_subBanks[i].number < 0) return &m_subBanks[i];
    return nullptr;
}

int Path::PathTrackSndBank::AddSubBank(int subBank, void* data, uint32_t size) {
    PathSubBank* slot = FindSubBank(subBank);
    // The slot must already carry this number; no slot is claimed here. A file of 256 bytes or
    // less is refused, as nothing would follow the offset and a smaller size would wrap in the
    // subtraction.
    if (slot == nullptr || data == nullptr || size <= kBankOffset) return PATH_ERR_BAD;
    int32_t bank = -1;
    const int32_t result = PATHI_snd().SNDbankadd(&bank, static_cast<uint8_t*>(data) + kBankOffset, size - kBankOffset);
    if (result < 0) return result;
    slot->bank = bank;
    return result;
}

int Path::PathTrackSndBank::IsSubBankReady(int subBank) {
    const PathSubBank* slot = FindSubBank(subBank);
    return slot != nullptr ? PATHI_snd().SNDbankready(slot->bank) : 0;
}

int Path::PathTrackSndBank::CompactSubBank(int subBank, int mode) {
    PathSubBank* slot = FindSubBank(subBank);
    // Adopted slots are refused because the track does not own the memory behind those banks.
    if (mode != kCompactHeaderOnly || slot == nullptr || slot->bank < 0 || slot->adopted) return PATH_ERR_BAD;
    const PathSndCalls& snd = PATHI_snd();
    const int32_t bytes = snd.SNDbankheadersize(slot->bank);
    void* header = bytes > 0 ? PATHI_memalloc(static_cast<uint32_t>(bytes)) : nullptr;
    if (header == nullptr) {
        PATHI_ASSERTFAIL("newbankhdr");
        return PATH_ERR_NOMEM;
    }
    // The header is copied before the old block is freed, because the bank was registered at an
    // address inside the file data. A failed allocation returns earlier and leaves the slot as it
    // was.
    snd.SNDbankheadercopy(header, slot->bank);
    if (slot->data != nullptr) PATHI_memfree(slot->data);
    slot->data = header;
    return 0;
}

int Path::PathTrackSndBank::RemoveSubBank(int subBank) {
    PathSubBank* slot = FindSubBank(subBank);
    if (slot == nullptr) return 0;
    int result = 0;
    // An adopted bank is only forgotten: its library registration and memory stay with its owner.
    // For an owned one, the library lets go of the bank before its memory is freed.
    if (!slot->adopted) {
        if (slot->bank >= 0) result = PATHI_snd().SNDbankremove(slot->bank);
        if (slot->data != nullptr) PATHI_memfree(slot->data);
    }
    if (m_soundHandle == slot->bank) {
        // The voice played from the bank that is going.
        m_soundHandle = -1;
        m_voice = -1;
    }
    // Cleared last, since the steps above still need the slot's bank and data.
    ClearSlot(slot);
    return result;
}

// Lends the track a bank that is already registered. The adopted flag keeps RemoveSubBank and the
// destructor from unregistering it. A number in use answers PATH_ERR_BUSY, a full table
// PATH_ERR_NOROOM.
int Path::PathTrackSndBank::AttachBank(int subBank, int32_t bank) {
    if (FindSubBank(subBank) != nullptr) return PATH_ERR_BUSY;
    PathSubBank* slot = FindFreeSubBank();
    if (slot == nullptr) return PATH_ERR_NOROOM;
    ClearSlot(slot);
    slot->number = subBank;
    slot->bank = bank;
    slot->priority = kAdoptedPriority;
    slot->ready = 1;
    slot->adopted = 1;
    return 0;
}

int Path::PathTrackSndBank::DetachBank(int subBank) {
    PathSubBank* slot = FindSubBank(subBank);
    if (slot == nullptr) return PATH_ERR_BAD;
    // Read before ClearSlot resets it to -1. The bank stays registered in the library, and its
    // handle goes back to the caller.
    const int32_t bank = slot->bank;
    ClearSlot(slot);
    return bank;
}
