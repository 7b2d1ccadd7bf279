// Sub-banks of bank tracks: numbered sound bank files loaded on demand next
// to the track's main file, a per-track memory threshold with its unload
// policy, and completion of the reads in the stream pass.
#include <cstdio>
#include <cstring>

#include "audio/orvane/pathi.h"

namespace {

using Path::PathSubBank;

// Starting value of the request passed to a binding's Load. The synchronous binding only
// increments it and the asynchronous one replaces it with a real handle.
constexpr uintptr_t kRequestSentinel = PATH_TRACKCHECK;
// The sound bank starts this far into a sub-bank file.
constexpr uint32_t kBankOffset = 256;

// Entries lie back to back after the track info header. There is no range check here, so callers
// test the number against NumSubBanks first.
const uint8_t* EntryOf(const uint8_t* info, int subBank) {
    return info + PATH_TRACKINFO_HEADERSIZE + PATH_SUBBANK_ENTRYSIZE * static_cast<uint32_t>(subBank);
}

// Without an imp the count is 0, so the range checks below reject every number and the loop in
// Victim never runs.
int NumSubBanks(PathTrack* track) { return track->imp != nullptr ? track->imp->GetNumSubBanks() : 0; }

// Drops the last four characters of the track's file name and appends the number: "town.mus" with
// sub-bank 3 gives "town3.mus". A name shorter than four characters gives just "3.mus"; the clamp
// to 0 matters because printf ignores a negative precision and would print the whole name.
void SubBankFileName(const PathTrack* track, int subBank, char (&name)[PATH_FILENAMESIZE + 16]) {
    const int stem = static_cast<int>(std::strlen(track->filename)) - 4;
    std::snprintf(name, sizeof name, "%.*s%d.mus", stem < 0 ? 0 : stem, track->filename, subBank);
}

// Fills only what the map knows: identity, priority and the two sizes in kilobytes. The slot's
// number, data, bank and ready flag stay as they are.
void CopyEntry(PathSubBank* slot, const uint8_t* entry) {
    slot->identity = LoadLE32(entry);
    slot->priority = static_cast<int32_t>(LoadLE32(entry + 4));
    slot->aram = LoadLE32(entry + 8);
    slot->mram = LoadLE32(entry + 12);
}

// A load that failed after claiming its slot gives the slot, its data and
// its kilobytes back, so that a slot never names a bank it does not hold.
void ReleaseFailedLoad(PathTrack* track, PathSubBank* slot, const char* why) {
    // The name is built first, because it needs the slot number that the clearing below wipes.
    char name[PATH_FILENAMESIZE + 16];
    SubBankFileName(track, slot->number, name);
    PATHI_message(PATH_DEBUG_ERROR, "( %.8s )  PATHI_loadbankdata %s: %s\n", track->name, name, why);
    // A caller whose binding has already freed the block must null slot->data beforehand, or it
    // would be freed twice here.
    if (slot->data != nullptr) PATHI_memfree(slot->data);
    // Undoes the additions made when the slot was claimed, so it must run before the slot's sizes
    // are cleared.
    track->aram -= slot->aram;
    track->mram -= slot->mram;
    if (track->pendingsubbank == slot->number) track->pendingsubbank = -1;
    track->loadpending = 0;
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);
    // 0 is a valid sub-bank number, so a merely zeroed slot would look as if it held sub-bank 0.
    slot->number = -1;
    slot->bank = -1;
}

// The loaded sub-bank that gives way first under a policy, or -1.
int Victim(PathTrack* track, bool byPriority) {
    // By priority the lowest value goes first, and equal priorities fall back to the smallest
    // lastplay. With priorities 3, 1, 1 and lastplay 50, 90, 70, sub-bank 2 is chosen; without
    // byPriority only lastplay counts and sub-bank 0 is chosen.
    int best = -1;
    const PathSubBank* chosen = nullptr;
    for (int n = 0; n < NumSubBanks(track); ++n) {
        const PathSubBank* slot = track->imp->FindSubBank(n);
        // A slot still loading is not ready, so it is never picked to make room.
        if (slot == nullptr || !slot->ready) continue;
        bool better = chosen == nullptr;
        if (!better && byPriority && slot->priority != chosen->priority) better = slot->priority < chosen->priority;
        else if (!better) better = slot->lastplay < chosen->lastplay;
        if (better) {
            best = n;
            chosen = slot;
        }
    }
    return best;
}

}  // namespace

// Checks the request, makes room according to the track's policy, then leaves the claiming and
// reading to PATHI_loadbankdata.
int PATHI_loadbank(PathTrack* track, int subBank) {
    if (track->imp == nullptr) {
        PATHI_message(PATH_DEBUG_ERROR, "( %.8s )  PATH_createbankimp not called yet\n", track->name);
        return PATH_ERR_NOTINIT;
    }
    if (subBank < 0 || subBank >= NumSubBanks(track)) {
        PATHI_message(PATH_DEBUG_ERROR, "( %.8s )  PATH_loadbank no subbank %d\n", track->name, subBank);
        return PATH_ERR_BAD;
    }
    if (track->imp->FindSubBank(subBank) != nullptr) {
        PATHI_message(PATH_DEBUG_ERROR, "( %.8s )  PATH_loadbank already loaded subbank %d\n", track->name, subBank);
        return PATH_ERR_BUSY;
    }
    const uint8_t* info = PATHI_gettrackinfo(track->trackid);
    PATHI_CHECK(info != nullptr, PATH_ERR_BAD);
    const uint8_t* entry = EntryOf(info, subBank);
    const uint32_t threshold = LoadLE32(info + 12);
    const uint32_t entryAram = LoadLE32(entry + 8), entryMram = LoadLE32(entry + 12);
    // The threshold applies to each kind of memory separately, and 0 means no limit. With a
    // threshold of 512, aram 400 + 100 fits but mram 450 + 100 is over. Having no free slot counts
    // as over as well, whatever the threshold.
    const bool over = (threshold != 0 && (track->aram + entryAram > threshold || track->mram + entryMram > threshold)) ||
                      track->imp->FindFreeSubBank() == nullptr;
    // Policy 2 unloads the lowest priority and policy 1 the least recently played; other values
    // unload nothing. An unload made here also stops the track's playback.
    const int policy = LoadLE16(info + 6);
    if (over && policy == 2) {
        const int victim = Victim(track, true);
        if (victim >= 0) PATHI_unloadbank(track, victim);
    } else if (over && policy == 1) {
        PATHI_unloadoldestbank(track);
    }
    // The map counts kilobytes and the binding bytes: 60 + 20 becomes 81920. An entry with both
    // sizes 0 passes 0, which reads the whole file.
    const int r = PATHI_loadbankdata(track, subBank, (entryAram + entryMram) * 1024u);
    if (r != 0) return r;
    PATHI_message(PATH_DEBUG_FILE, "track %s: aram=%d mram=%d\n", track->name, static_cast<int>(track->aram),
                  static_cast<int>(track->mram));
    // A result of 0 also covers a read that is still running. The slot is claimed by then, so it
    // can be found by its number.
    PathSubBank* slot = track->imp->FindSubBank(subBank);
    if (slot == nullptr) {
        PATHI_ASSERTFAIL("subbank");
        return 0;
    }
    CopyEntry(slot, entry);
    return 0;
}

// Claims a slot, counts its kilobytes and starts the read. With a synchronous binding the bank is
// also added before this returns; otherwise later calls of PATHI_subbankready finish the work.
int PATHI_loadbankdata(PathTrack* track, int subBank, uint32_t size) {
    const int count = NumSubBanks(track);
    if (subBank < 0 || subBank >= count) {
        PATHI_message(PATH_DEBUG_ERROR, "( %.8s )  PATHI_loadbank bad subbank %d, track subbanks = %d\n", track->name,
                      subBank, count);
        return PATH_ERR_BAD;
    }
    // The pending number, request and load size are kept once per track, so a track can have only
    // one load under way.
    if (track->pendingsubbank >= 0) {
        PATHI_message(PATH_DEBUG_ERROR, "can't load subbank %d, busy loading subbank %d\n", subBank,
                      track->pendingsubbank);
        return PATH_ERR_BUSY;
    }
    if (track->imp->FindSubBank(subBank) != nullptr) return PATH_ERR_BUSY;
    PathSubBank* slot = track->imp->FindFreeSubBank();
    if (slot == nullptr) {
        PATHI_message(PATH_DEBUG_ERROR, "PATHI_loadbankdata max subbanks of %d already reached.\n",
                      track->imp->GetMaxSubBanks());
        return PATH_ERR_BUSY;
    }
    const uint8_t* info = PATHI_gettrackinfo(track->trackid);
    PATHI_CHECK(info != nullptr, PATH_ERR_BAD);
    // Clears whatever an earlier sub-bank left in the slot; a bank of -1 means that no sound bank
    // has been added yet.
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);
    slot->number = subBank;
    slot->bank = -1;
    CopyEntry(slot, EntryOf(info, subBank));
    // Counted before anything can fail, so that every failure from here on can go through
    // ReleaseFailedLoad, which subtracts the same amounts.
    track->aram += slot->aram;
    track->mram += slot->mram;
    char name[PATH_FILENAMESIZE + 16];
    SubBankFileName(track, subBank, name);
    Path::IPathToBasalt* binding = g_path.filebinding;
    if (binding == nullptr) {
        ReleaseFailedLoad(track, slot, "no file binding");
        return PATH_ERR_NOIMP;
    }
    if (g_path.verify.load(std::memory_order_relaxed) != 0) {
        if (!binding->Exists(name)) {
            PATHI_message(PATH_DEBUG_FILE, "PATHI_loadbankdata no such file %s\n", name);
            ReleaseFailedLoad(track, slot, "no such file");
            return PATH_ERR_VERIFY;
        }
        if (PATHI_verifymusfile(track, subBank, name) != 0) {
            ReleaseFailedLoad(track, slot, "identity does not match the map");
            return PATH_ERR_VERIFY;
        }
    }
    // A size of 0 reads the whole file; the bank is added with the bytes held.
    if (size == 0) size = binding->GetFileSize(name);
    uintptr_t request = kRequestSentinel;
    slot->data = binding->Load(name, &request, size);
    if (slot->data == nullptr) {
        ReleaseFailedLoad(track, slot, "read failed");
        return PATH_ERR_NOIMP;
    }
    PATHI_message(PATH_DEBUG_FILE, "PATHI_loadbankdata loading subbank %d size %d\n", subBank, static_cast<int>(size));
    // PATHI_subbankready reads these fields, so they must be set before the call below.
    track->pendingsubbank = subBank;
    track->loadpending = 1;
    track->request = request;
    track->loadsize = size;
    // Busy means that the read or the bank is not finished yet, which counts as a successful
    // start.
    const int r = PATHI_subbankready(track, subBank);
    // A synchronous read that failed has released its slot already.
    return r == PATH_ERR_BUSY || r == 0 ? 0 : r;
}

// Moves a load forward and can be called repeatedly: it waits for the read, adds the bank, waits
// for the bank and then marks the slot ready. Busy means call again later; any other error from
// the read or the add has already released the slot.
int PATHI_subbankready(PathTrack* track, int subBank) {
    if (subBank < 0 || subBank >= NumSubBanks(track)) return PATH_ERR_BAD;
    PathSubBank* slot = track->imp->FindSubBank(subBank);
    if (slot == nullptr || slot->data == nullptr) return PATH_ERR_BAD;
    int result = 0;
    if (track->loadpending) {
        // Passed by address because the binding nulls it when no data arrived and it has freed the
        // block.
        void* data = slot->data;
        if (!g_path.filebinding->LoadStatus(track->request, &data)) return PATH_ERR_BUSY;
        // Cleared as soon as the read ends, so later calls neither poll the request again nor add
        // the bank a second time.
        track->loadpending = 0;
        if (data == nullptr) {
            slot->data = nullptr;  // the binding gave the block back
            ReleaseFailedLoad(track, slot, "read failed");
            return PATH_ERR_NOIMP;
        }
        // The bank begins after the first 256 bytes, so a file of 256 bytes or fewer holds none of
        // it.
        if (track->loadsize <= kBankOffset) {
            ReleaseFailedLoad(track, slot, "file too short for a sound bank");
            return PATH_ERR_BAD;
        }
        result = track->imp->AddSubBank(subBank, data, track->loadsize);
        if (result < 0) {
            ReleaseFailedLoad(track, slot, "sound bank refused");
            return result;
        }
    }
    // The sub-bank stays pending after its read has ended, until the sound bank is ready. Other
    // loads on this track are refused until then.
    if (track->pendingsubbank >= 0) {
        if (!track->imp->IsSubBankReady(subBank)) return PATH_ERR_BUSY;
        track->imp->CompactSubBank(subBank, result);
        track->pendingsubbank = -1;
        PATHI_message(PATH_DEBUG_FILE, "PATHI_subbankready subbank %d now loaded\n", subBank);
    }
    slot->ready = 1;
    slot->number = subBank;
    return 0;
}

int PATHI_unloadbank(PathTrack* track, int subBank) {
    const int count = NumSubBanks(track);
    if (subBank < 0 || subBank >= count) {
        PATHI_message(PATH_DEBUG_ERROR, "PATHI_unloadbank bad subbank %d, track subbanks = %d\n", subBank, count);
        return PATH_ERR_BAD;
    }
    PathSubBank* slot = track->imp->FindSubBank(subBank);
    if (slot == nullptr) {
        PATHI_ASSERTFAIL("subbank");
        return PATH_ERR_BAD;
    }
    // Copied now because the slot is not read again once RemoveSubBank has run.
    const uint32_t aram = slot->aram, mram = slot->mram;
    PATHI_stop(track);  // unloading any sub-bank ends the track's playback
    // Comes before the removal, so that no read is still filling the block when the slot is given
    // up.
    if (track->pendingsubbank == subBank) PATHI_finishbankread(track);
    const int result = track->imp->RemoveSubBank(subBank);
    track->aram -= aram;
    track->mram -= mram;
    if (track->pendingsubbank == subBank) {
        track->pendingsubbank = -1;
        track->loadpending = 0;
    }
    PATHI_message(PATH_DEBUG_FILE, "PATHI_unloadbank unloaded subbank %d, track subbanks = %d, now aram=%d mram=%d\n",
                  subBank, count, static_cast<int>(track->aram), static_cast<int>(track->mram));
    return result;
}

// The read still writes into the slot's block: it must end before the block
// can go (the binding frees a block no data arrived for).
void PATHI_finishbankread(PathTrack* track) {
    // Nothing to wait for unless a read is running, so callers need not check first.
    if (!track->loadpending || track->imp == nullptr || g_path.filebinding == nullptr) return;
    Path::PathSubBank* slot = track->imp->FindSubBank(track->pendingsubbank);
    void* data = slot != nullptr ? slot->data : nullptr;
    // Blocks the caller until the binding reports the read as ended, with or without data.
    while (!g_path.filebinding->LoadStatus(track->request, &data)) {
    }
    // Stores a possible null back, so the slot does not keep pointing at a block the binding has
    // freed.
    if (slot != nullptr) slot->data = data;
    // Only the read is over: no bank is added, and pendingsubbank stays set for the caller to
    // clear.
    track->loadpending = 0;
}

// Having nothing ready to unload is not an error and answers 0.
int PATHI_unloadoldestbank(PathTrack* track) {
    const int victim = Victim(track, false);
    return victim >= 0 ? PATHI_unloadbank(track, victim) : 0;
}

int PATH_loadbank(uint32_t handle, int subBank) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    PathTrack* track = PATHI_findtrack(handle);
    int result = PATH_ERR_BAD;
    if (track == nullptr)
        PATHI_message(PATH_DEBUG_ERROR, "PATH_loadbank bad trackhandle %x\n", handle);
    else
        result = PATHI_loadbank(track, subBank);
    PATHI_leave();
    return result;
}

// An unknown handle or a track without an imp answers 0 here, whereas PATH_loadbank reports an
// error for both.
int PATH_unloadbank(uint32_t handle, int subBank) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    PathTrack* track = PATHI_findtrack(handle);
    const int result = track != nullptr && track->imp != nullptr ? PATHI_unloadbank(track, subBank) : 0;
    PATHI_leave();
    return result;
}

// Answers 0 when ready, PATH_ERR_NOTFINISHED while loading, PATH_ERR_VERIFY when no slot holds the
// sub-bank, PATH_ERR_NOROOM for a number out of range and PATH_ERR_BAD for an unknown handle or a
// track without an imp.
int PATH_bankstatus(uint32_t handle, int subBank) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    PathTrack* track = PATHI_findtrack(handle);
    int result = PATH_ERR_BAD;
    if (track != nullptr && track->imp != nullptr) {
        const PathSubBank* slot = nullptr;
        if (subBank < 0 || subBank >= NumSubBanks(track))
            result = PATH_ERR_NOROOM;
        else if ((slot = track->imp->FindSubBank(subBank)) == nullptr)
            result = PATH_ERR_VERIFY;
        else
            result = slot->ready ? 0 : PATH_ERR_NOTFINISHED;
    }
    PATHI_leave();
    return result;
}
