#pragma once

// The video manager: plays full-screen videos. So far only its start-up
// and shutdown among the game services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"

// The ids of "Video Start" (data: the play parameters) and "VideoClose", and
// two more that the video manager holds and nothing registers.
inline CEventId iMsgVideoStart;
inline CEventId iMsgVideoUnused0;
inline CEventId iMsgVideoUnused1;
inline CEventId iMsgVideoClose;

class VideoManager : public Singleton<VideoManager> {
public:
    explicit VideoManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~VideoManager() override = default;

    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    IAllocator* m_pAllocator;
};
