#pragma once

// The sound binding: makes the track implementations over the sound library.
// PathTrackSndBank plays one patch of a loaded sub-bank per node on one
// voice, started exactly when the node is due; PathTrackSndStream feeds one
// stream with file (or cached memory) requests queued ahead of time.
//
// Threads: implementations are called only by the holder of the library's
// entry guard. Voice and stream changes and queries run inside the sound
// library's counted lock; queueing, stream creation and bank add/remove run
// outside it. Setters answer 0 when applied, -1 when the value is already
// set, -8 when out of range; what the sound library answers is passed on.

#include <cstddef>
#include <cstdint>

#include "audio/orvane/ipathtrack.h"

struct SNDPLAYOPTS;

namespace Path {

class IPathToSnd {
public:
    IPathToSnd() = default;
    IPathToSnd(const IPathToSnd&) = delete;
    IPathToSnd& operator=(const IPathToSnd&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual ~IPathToSnd() = default;
    // `kbPerSecond`: the track's stream byte rate; out is null on failure.
    virtual int CreateStreamTrack(IPathTrack** out, int maxRequests, float bufferSeconds,
                                  int kbPerSecond) = 0;
    virtual int CreateBankTrack(IPathTrack** out, int maxSubBanks) = 0;
    virtual int SetPlayDefaults(void* playOptions) = 0;
};

// Registers the bank pass as a 100 Hz client of the sound library for as
// long as it lives.
class PathToSnd : public IPathToSnd {
public:
    PathToSnd();
    ~PathToSnd() override;
    // -108 when the track or its memory cannot be allocated; a negative
    // stream creation result is passed on (the track is freed).
    int CreateStreamTrack(IPathTrack** out, int maxRequests, float bufferSeconds,
                          int kbPerSecond) override;
    int CreateBankTrack(IPathTrack** out, int maxSubBanks) override;
    int SetPlayDefaults(void* playOptions) override;
};

// What bank and stream tracks share: name, play options, the status record
// and the checks of the setters.
class PathTrackSnd : public IPathTrack {
public:
    PathTrackSnd();
    ~PathTrackSnd() override;

    void Invalidate() override { m_stale = 1; }
    int Pause(int on) override;
    int GetStatus(PathTrackStatus* status) override;
    int CanQueue() override;
    int GetPlayLength() override { return m_status.word[12]; }
    int SetVolume(int volume) override;
    int SetDryLevel(int level) override;
    int SetFxSendLevel(int bus, int level) override;
    int GetPitchMult() override;
    int SetPitchMult(int value) override;
    int GetStretchMult() override;
    int SetStretchMult(int value) override;
    void SetName(const char* name) override;
    int ModifyHold(int value) override {
        (void)value;
        return -1;
    }

    static constexpr int kNameSize = 16;
    static constexpr int kFileNameSize = 128;

protected:
    enum class Setting { kVolume, kDryLevel, kFxSendLevel, kPitch, kStretch };
    // Hands a checked and stored value to the voice or stream; runs inside
    // the sound library's lock.
    virtual int ApplyLocked(Setting setting, int bus, int value) = 0;
    int Apply(Setting setting, int bus, int value);

    SNDPLAYOPTS* Options() const { return m_options; }
    // Fills the bar, beat and time-to-next words from words 0, 6 and 9.
    void ComputeBeats(PathTrackStatus* status) const;

    char m_name[kNameSize + 1] = {};
    char m_fileName[kFileNameSize + 1] = {};
    SNDPLAYOPTS* m_options = nullptr;
    int32_t m_savedPitch = 0;
    int32_t m_fxBus = 0;
    int32_t m_refreshResult = 0;
    PathTrackStatus m_status{};
};

class PathTrackSndBank : public PathTrackSnd {
public:
    explicit PathTrackSndBank(int maxSubBanks);
    ~PathTrackSndBank() override;

    int Stop() override;
    int Refresh() override;
    int GetQueuedTime(int buffer) override { return buffer == 0 ? m_status.word[13] : -1; }
    int PlayNode(int node, uint32_t offset, int beat, int hold, uint32_t duration) override;
    int CacheStreamData(const void* data, uint32_t bytes) override {
        (void)data, (void)bytes;
        return 0;
    }

    PathSubBank* FindSubBank(int subBank) override;
    PathSubBank* FindFreeSubBank() override;
    int AddSubBank(int subBank, void* data, uint32_t size) override;
    int IsSubBankReady(int subBank) override;
    int CompactSubBank(int subBank, int mode) override;
    int RemoveSubBank(int subBank) override;
    // Adopts a bank loaded by someone else as sub-bank `subBank`: -18 when
    // the number has a slot, -13 without a free slot.
    int AttachBank(int subBank, int32_t bank);
    // The adopted bank's handle after clearing its slot; -8 without slot.
    int DetachBank(int subBank);

    int32_t Voice() const { return m_voice; }

private:
    int ApplyLocked(Setting setting, int bus, int value) override;

    int32_t m_patch = -1;
    uint32_t m_duration = 0;
    int32_t m_voice = -1;
    int32_t m_timeLeft = 0;
    int32_t m_node = -1;
    int32_t m_startBeat = -1;  // the beat the node was started with, less one
    PathSubBank* m_subBanks = nullptr;
};

class PathTrackSndStream : public PathTrackSnd {
public:
    explicit PathTrackSndStream(int maxRequests);
    ~PathTrackSndStream() override;

    int Stop() override;
    int Refresh() override;
    int GetStatus(PathTrackStatus* status) override;
    int GetQueuedTime(int buffer) override;
    int PlayNode(int node, uint32_t offset, int beat, int hold, uint32_t duration) override;
    void SetFileName(const char* name) override;
    int CacheStreamData(const void* data, uint32_t bytes) override;
    int ModifyHold(int value) override;
    // Adopts a stream made in `memory` (freed with the track): -18 when one
    // is attached.
    int AttachStream(int32_t stream, void* memory);
    // Hands the stream and its memory back: the stream handle, -18 without.
    int DetachStream(void** memory);

    int MaxRequests() const { return m_maxRequests; }

private:
    int ApplyLocked(Setting setting, int bus, int value) override;

    struct Request {
        uint32_t duration;  // ms of the node queued with it
        int32_t handle;     // -1 free
        int32_t remaining;  // ms
        int32_t node;
        int32_t beat;  // -1
    };

    int32_t m_maxRequests = 0;
    void* m_memory = nullptr;
    Request* m_requests = nullptr;
    const uint8_t* m_cache = nullptr;
    uint32_t m_cacheSize = 0;
};

}  // namespace Path
