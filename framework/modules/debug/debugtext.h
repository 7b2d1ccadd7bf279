#pragma once

// A level's timed debug text: when the message named by attribute 0
// arrives, the text of attribute 1 is printed through the report system
// (flag bit 1) and/or shown in the screen text on every running tick for
// the display time of attribute 2 in game seconds (flag bit 0); a trigger
// while shown restarts the time. Paused, it neither shows nor counts down.
// Main thread only, inside the message dispatch. Not in Final.

#include <cstdint>

#include "framework/core/entity/base.h"

class DebugText : public Base {
public:
    static const ClassID s_classId;  // "DebugText"
    enum : uint32_t { CMD_Message = 0, CMD_Text = 1, CMD_DisplayTime = 2, CMD_Flags = 3 };
    enum : uint32_t { FLAG_SHOW = 1, FLAG_PRINT = 2 };

    explicit DebugText(const AttributePacket* pPacket);
    ~DebugText() override;
    DebugText(const DebugText&) = delete;
    DebugText& operator=(const DebugText&) = delete;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    const char* GetText() const { return m_pDebugStr; }
    float GetTimeRemaining() const { return m_timeRemaining; }

private:
    void ReleaseMessage();

    CEventId m_debugMsg;
    char* m_pDebugStr = nullptr;
    float m_displayTime = 0.0f;
    float m_timeRemaining = 0.0f;
    uint32_t m_flags = 0;
};
