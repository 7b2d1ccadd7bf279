#pragma once

// A sound provider whose stream operations are scripted and recorded: room
// for a set number of requests, files refused by name, requests pending or
// playing as the test says, a buffered time, and every volume, pitch and
// purge sent. The other operations are the real provider's, unused here.

#include <set>
#include <string>
#include <vector>

#include "audio/game/cmn/soundprovider.h"

namespace test {

class StreamProviderDouble : public SoundProviderSND9 {
public:
    bool GetStreamStatus(int32_t) override { return static_cast<int>(queued.size()) - played < capacity; }
    int32_t QueueStreamFile(int32_t stream, const char* file, int32_t hold) override {
        holds.push_back(hold);
        streams.push_back(stream);
        if (refused.count(file) != 0) return -1;
        queued.push_back(file);
        pending.insert(nextRequest);
        return nextRequest++;
    }
    int32_t CreateStream(void*, uint32_t) override { return 7; }
    bool DestroyStream(int32_t) override { return true; }
    uint32_t GetStreamMemorySize() override { return 4096; }
    int32_t GetRequestStatus(int32_t request) override { return playing.count(request) != 0 ? position : -1; }
    bool SetStreamVolume(int32_t, float volume) override {
        volumes.push_back(volume);
        return true;
    }
    bool SetStreamPitch(int32_t, int32_t pitch) override {
        pitches.push_back(pitch);
        return true;
    }
    bool SetStreamAzimuth(int32_t, float) override { return true; }
    bool IsRequestPending(int32_t request) override { return pending.count(request) != 0; }
    bool IsRequestPlaying(int32_t request) override { return playing.count(request) != 0; }
    bool GetStreamBufferedTime(int32_t, uint32_t* ms) override {
        *ms = buffered;
        return true;
    }
    bool ModifyStreamHold(int32_t request, int32_t hold) override {
        holdChanges.emplace_back(request, hold);
        return true;
    }
    bool PurgeStream(int32_t) override {
        ++purges;
        pending.clear();
        playing.clear();
        return true;
    }

    // Every request so far has played out.
    void PlayOut() {
        played = static_cast<int>(queued.size());
        pending.clear();
        playing.clear();
    }

    int capacity = 10;
    int played = 0;
    int32_t nextRequest = 100;
    int32_t position = 0;
    uint32_t buffered = 0;
    int purges = 0;
    std::set<std::string> refused;
    std::set<int32_t> pending;
    std::set<int32_t> playing;
    std::vector<std::string> queued;
    std::vector<int32_t> holds;
    std::vector<int32_t> streams;
    std::vector<float> volumes;
    std::vector<int32_t> pitches;
    std::vector<std::pair<int32_t, int32_t>> holdChanges;
};

}  // namespace test
