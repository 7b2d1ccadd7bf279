#pragma once

// Doubles and a fixture for the music library: a file binding with a manual
// clock and recorded reports, a sound binding that makes recording tracks,
// and a fixture that installs them through the test hooks and fails on
// leaked library blocks.

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "audio/orvane/pathi.h"
#include "tools/audiowriter/music_map_builder.h"
#include "tests/support/recording.h"

namespace test {

struct OrvaneLog {
    std::vector<std::string> reports;  // print and tagged hooks
    std::vector<std::string> aborts;
    std::map<std::string, std::vector<uint8_t>> files;
    uint32_t now = 0;
    int loads = 0;
    int pendingPolls = 0;
    std::vector<std::string> calls;  // of every fake track, "name:Op(args)"
};
OrvaneLog& Log();

class FakeFileBinding : public Path::IPathToBasalt {
public:
    FakeFileBinding();
    uint32_t GetTime() override { return Log().now; }
    uint32_t GetStreamOverhead(uint32_t requests) override { return requests * 292 + 528 + 6144; }
    void* Load(const char* name, uintptr_t* request, uint32_t size) override;
    // Finished after `Log().pendingPolls` unfinished answers.
    bool LoadStatus(uintptr_t, void**) override { return Log().pendingPolls-- <= 0; }
    bool Exists(const char* name) override { return Log().files.count(name) != 0; }
    uint32_t GetFileSize(const char* name) override;
    void UseTaggedHook();
};

class FakeTrack : public Path::IPathTrack {
public:
    void Invalidate() override { Call("Invalidate"); }
    int Stop() override { return Call("Stop"); }
    int Pause(int on) override { return Call("Pause", on); }
    int Refresh() override { return Call("Refresh"); }
    int GetStatus(Path::PathTrackStatus* s) override {
        *s = status;
        return 1;
    }
    int CanQueue() override { return canQueue; }
    int GetQueuedTime(int k) override { return k < static_cast<int>(queued.size()) ? queued[k] : -1; }
    int GetPlayLength() override { return 0; }
    int PlayNode(int node, uint32_t, int beat, int, uint32_t duration) override {
        Call("PlayNode", node, beat, static_cast<int>(duration));
        return playResult;
    }
    int SetVolume(int v) override {
        m_volume = v;
        return Call("SetVolume", v);
    }
    int SetDryLevel(int v) override {
        m_dryLevel = v;
        return Call("SetDryLevel", v);
    }
    int SetFxSendLevel(int bus, int v) override {
        m_fxSendLevel = v;
        return Call("SetFxSendLevel", bus, v);
    }
    int GetPitchMult() override { return pitch; }
    int SetPitchMult(int v) override {
        pitch = v;
        return Call("SetPitchMult", v);
    }
    int GetStretchMult() override { return stretch; }
    int SetStretchMult(int v) override {
        stretch = v;
        return Call("SetStretchMult", v);
    }
    void SetName(const char* name) override {
        this->name = name;
        Call("SetName");
    }
    void SetFileName(const char* name) override {
        fileName = name;
        Call("SetFileName");
    }
    void SetTrackInfo(const uint8_t* info) override {
        IPathTrack::SetTrackInfo(info);
        Call("SetTrackInfo");
    }
    int CacheStreamData(const void*, uint32_t bytes) override { return Call("CacheStreamData", bytes); }
    int ModifyHold(int) override { return -1; }
    const uint8_t* TrackInfo() const { return m_trackInfo; }

    Path::PathTrackStatus status{{-1}};
    std::vector<int> queued;
    int canQueue = 1;
    int playResult = 0;
    int pitch = 0x1000;
    int stretch = 0x1000;
    std::string name, fileName;

private:
    int Call(const char* op, int a = INT32_MIN, int b = INT32_MIN, int c = INT32_MIN);
};

// A bank track with four sub-bank slots; adds answer `addResult`.
class FakeBankTrack : public FakeTrack {
public:
    FakeBankTrack();
    ~FakeBankTrack() override;
    Path::PathSubBank* FindSubBank(int n) override;
    Path::PathSubBank* FindFreeSubBank() override { return FindSubBank(-1); }
    int AddSubBank(int n, void* data, uint32_t size) override;
    int IsSubBankReady(int n) override { return FindSubBank(n) != nullptr; }
    int CompactSubBank(int, int) override { return 0; }
    int RemoveSubBank(int n) override;

    Path::PathSubBank slots[4];
    int addResult = 0;
    std::vector<std::string> adds;  // "n:size"
};

class FakeSndBinding : public Path::IPathToSnd {
public:
    int CreateStreamTrack(Path::IPathTrack** out, int, float, int rate) override {
        lastRate = rate;
        *out = new FakeTrack;
        return 0;
    }
    int CreateBankTrack(Path::IPathTrack** out, int) override {
        *out = new FakeTrack;
        return 0;
    }
    int SetPlayDefaults(void*) override { return 0; }
    int lastRate = -1;
};

// The small project most tests use: project 0, tracks 0 and 1, nodes
// 0 control -> 1; 1 playable -> 2 (0..63) or 3 (64..127); 2 playable -> 1;
// 3 playable -> end; events 5 (one action), 6 (three actions).
MusicMap SmallMap();

class OrvaneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a map kept alive by the fixture; returns PATH_addmapfile's result.
    int AddMap(const MusicMap& map);
    int AddImage(std::vector<uint8_t> image);
    const std::vector<uint8_t>& LastImage() const { return m_images.back(); }
    // Creates a stream track with a fake implementation; returns it.
    FakeTrack* StreamTrack(uint32_t handle, const char* fileName = "music\\score.mus", uint32_t latency = 1000);
    PathTrack* Track(uint32_t handle) { return PATHI_findtrackin(handle, nullptr); }
    // Runs `fn` with the guard held and the handle's project current.
    template <class Fn>
    void Entered(uint32_t handle, Fn fn) {
        ASSERT_TRUE(PATHI_enter());
        PATHI_selectprojectbyhandle(handle);
        fn();
        PATHI_leave();
    }
    std::string Reports() const;
    bool Reported(const std::string& text) const;

    RecordingAllocator m_allocator;
    FakeSndBinding* m_snd = nullptr;
    FakeFileBinding* m_file = nullptr;

private:
    std::list<std::vector<uint8_t>> m_images;
};

inline constexpr uint32_t kTrack0 = 0x11000001u;  // voice 0, project 0, track 0

}  // namespace test
