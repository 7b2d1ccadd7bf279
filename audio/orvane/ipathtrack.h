#pragma once

// A track's sound implementation: the library sequences nodes and hands each
// one to this interface; the sound binding provides the concrete classes.
// Called only by the thread that holds the library's entry guard.
// Setters answer 0 when applied, a negative code when refused.

#include <cstddef>
#include <cstdint>

namespace Path {

// The 14 signed words that GetStatus fills; word 0 is the node being played
// (-1 none).
struct PathTrackStatus {
    int32_t word[14];
};

// One sub-bank slot of a bank track: the map entry's copy, the sub-bank
// number (-1 free), the sound library's bank handle (-1 none) and the file
// data the bank lives in.
struct PathSubBank {
    uint32_t identity;
    int32_t priority;
    uint32_t aram;  // kilobytes
    uint32_t mram;  // kilobytes
    int32_t number;
    uint8_t ready;
    uint8_t adopted;  // someone else's bank: never removed or freed here
    int32_t bank;
    void* data;
    uint32_t lastplay;  // ms; 0 never played
};

class IPathTrack {
public:
    IPathTrack() = default;
    IPathTrack(const IPathTrack&) = delete;
    IPathTrack& operator=(const IPathTrack&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual ~IPathTrack() = default;
    // `trackInfo` is the map's track info record (read only, never null once
    // set by the library); GetNumSubBanks reads its sub-bank count.
    virtual void SetTrackInfo(const uint8_t* trackInfo) { m_trackInfo = trackInfo; }
    virtual void Invalidate() = 0;
    virtual int Stop() = 0;
    virtual int Pause(int on) = 0;
    virtual int Refresh() = 0;
    virtual int GetStatus(PathTrackStatus* status) = 0;
    virtual int CanQueue() = 0;
    virtual int GetQueuedTime(int buffer) = 0;
    virtual int GetPlayLength() = 0;
    virtual int PlayNode(int node, uint32_t offset, int beat, int hold, uint32_t duration) = 0;
    virtual int GetVolume() { return m_volume; }
    virtual int SetVolume(int volume) = 0;
    virtual int GetDryLevel() { return m_dryLevel; }
    virtual int SetDryLevel(int level) = 0;
    virtual int GetFxSendLevel(int bus) {
        (void)bus;
        return m_fxSendLevel;
    }
    virtual int SetFxSendLevel(int bus, int level) = 0;
    virtual int GetPitchMult() = 0;
    virtual int SetPitchMult(int value) = 0;
    virtual int GetStretchMult() = 0;
    virtual int SetStretchMult(int value) = 0;
    virtual int GetSoundHandle() { return m_soundHandle; }
    virtual uintptr_t GetPlayOptions() { return m_playOptions; }
    virtual void SetName(const char* name) = 0;
    virtual void SetFileName(const char* name) { (void)name; }
    virtual int CacheStreamData(const void* data, uint32_t bytes) = 0;
    virtual int ModifyHold(int value) = 0;
    virtual int GetNumSubBanks();
    virtual int GetMaxSubBanks() { return m_maxSubBanks; }
    // Sub-bank slots: only bank tracks have them.
    virtual PathSubBank* FindSubBank(int subBank) {
        (void)subBank;
        return nullptr;
    }
    virtual PathSubBank* FindFreeSubBank() { return nullptr; }
    // Adds the bank that starts 256 bytes into `data` (`size` bytes in all).
    virtual int AddSubBank(int subBank, void* data, uint32_t size) {
        (void)subBank, (void)data, (void)size;
        return -8;
    }
    virtual int IsSubBankReady(int subBank) {
        (void)subBank;
        return -8;
    }
    virtual int CompactSubBank(int subBank, int mode) {
        (void)subBank, (void)mode;
        return -8;
    }
    virtual int RemoveSubBank(int subBank) {
        (void)subBank;
        return -8;
    }

protected:
    int32_t m_soundHandle = 0;
    int32_t m_fxSendLevel = 0;
    int32_t m_dryLevel = 127;
    int32_t m_volume = 127;
    uint32_t m_stale = 1;  // Refresh is due
    const uint8_t* m_trackInfo = nullptr;
    uintptr_t m_playOptions = 0;
    int32_t m_maxSubBanks = 0;
};

}  // namespace Path
