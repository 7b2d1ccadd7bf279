#pragma once

// Records the video messages as the video manager's dispatcher receives
// them: the starts with their parameters and the closes with their reasons.
// It registers both messages through the video manager (which must have
// been given its dispatcher) and links after it, so the manager still plays
// and stops as it would. The manager's allocator is swapped for one that
// refuses, so a start makes no player and nothing is read.

#include <cstdint>
#include <vector>

#include "framework/modules/videomanager/videomanager.h"
#include "tests/support/recording.h"

namespace test {

class VideoMessageWatch : public CEventHandler {
public:
    VideoMessageWatch() {
        VideoManager::RegisterMsg(iMsgVideoStart, "Video Start", nullptr, VideoManager::kMessagePriority);
        VideoManager::RegisterMsg(iMsgVideoClose, "VideoClose", nullptr, VideoManager::kMessagePriority);
        LinkMsg(iMsgVideoStart, nullptr, kAfterManager);
        LinkMsg(iMsgVideoClose, nullptr, kAfterManager);
        m_previous = VideoManager::mAllocator;
        refusing.refuse = true;
        VideoManager::mAllocator = &refusing;
    }
    ~VideoMessageWatch() override {
        VideoManager::mAllocator = m_previous;
        UnLinkMsg(iMsgVideoStart);
        UnLinkMsg(iMsgVideoClose);
    }
    void HandleEvents(const CMsg& msg) override {
        if (msg.Id == GetMsgId(iMsgVideoStart) && msg.Data != 0)
            starts.push_back(*reinterpret_cast<const VideoPlayParams*>(msg.Data));
        else if (msg.Id == GetMsgId(iMsgVideoClose))
            closes.push_back(msg.Data != 0 ? *reinterpret_cast<const int32_t*>(msg.Data) : -1);
    }

    std::vector<VideoPlayParams> starts;
    std::vector<int32_t> closes;
    RecordingAllocator refusing;

private:
    static constexpr uint16_t kAfterManager = 0x7000;
    IAllocator* m_previous = nullptr;
};

}  // namespace test
