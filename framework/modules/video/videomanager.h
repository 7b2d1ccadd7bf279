#pragma once

// The video manager: plays full-screen videos. So far its start-up and
// shutdown among the game services, the play-parameter record and the
// messages it is asked to play and stop by; it keeps what it was asked
// (the last parameters, the number of starts and closes) and plays nothing
// yet. Main thread only.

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

// What a start plays: the names are zero-terminated within their arrays.
struct VideoPlayParams {
    enum : uint32_t { MAX_NAME = 128 };
    enum DisplayMode : uint32_t { DISPLAY_FULLSCREEN = 0, DISPLAY_CENTRED = 1, DISPLAY_RECT = 2 };
    enum Subtitles : uint32_t { SUBTITLES_NONE = 0, SUBTITLES_UTF8 = 1, SUBTITLES_UTF16 = 2 };

    // Empty: no names, every word 0.
    VideoPlayParams() = default;

    char videoFile[MAX_NAME] = {};
    char audioFile[MAX_NAME] = {};
    char timingFile[MAX_NAME] = {};  // subtitle timings
    char localeFile[MAX_NAME] = {};  // subtitle texts
    char fontFile[MAX_NAME] = {};    // subtitle font
    uint32_t loop = 0;
    uint32_t audio = 0;
    uint32_t displayMode = DISPLAY_FULLSCREEN;
    uint32_t subtitles = SUBTITLES_NONE;
    uint32_t rect[4] = {};  // x, y, width, height
};

class VideoManager : public CEventHandler, public Singleton<VideoManager> {
public:
    explicit VideoManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~VideoManager() override {
        for (CEventId* pId : m_registered) {
            if (pId == nullptr) continue;
            if (IsLinkedToMsg(*pId)) UnLinkMsg(*pId);
            UnRegisterMsg(*pId);
        }
    }

    IAllocator* GetAllocator() const { return m_pAllocator; }

    // Registers the message by name (an existing name is reused) and links
    // the manager to it at the priority; a message it is linked to already
    // is left as it is, so callers may ask each time they send.
    void RegisterMsg(CEventId& id, const char* name, const char* format, uint16_t priority) {
        if (IsLinkedToMsg(id)) return;
        CEventHandler::RegisterMsg(id, name, format);
        LinkMsg(id, format, priority);
        for (CEventId*& pSlot : m_registered) {
            if (pSlot == nullptr || pSlot == &id) {
                pSlot = &id;
                return;
            }
        }
    }

    void HandleEvents(const CMsg& msg) override {
        if (msg.Id == GetMsgId(iMsgVideoStart)) {
            if (msg.Data != 0) m_lastStart = *reinterpret_cast<const VideoPlayParams*>(msg.Data);
            ++m_starts;
        } else if (msg.Id == GetMsgId(iMsgVideoClose)) {
            ++m_closes;
        }
    }

    const VideoPlayParams& GetLastStart() const { return m_lastStart; }
    uint32_t GetStartCount() const { return m_starts; }
    uint32_t GetCloseCount() const { return m_closes; }

private:
    IAllocator* m_pAllocator;
    CEventId* m_registered[4] = {};
    VideoPlayParams m_lastStart;
    uint32_t m_starts = 0;
    uint32_t m_closes = 0;
};
