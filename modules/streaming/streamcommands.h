#pragma once

// Two level entities that load or unload one stream by name when their
// trigger message arrives: LoadStream queues it with the stream manager,
// UnloadStream asks for the unload of the stream of that name (nothing
// when none is queued or loaded). Neither keeps what it started.
//
// Section "LoadStream": 0 trigger message, 1 stream name (not empty), 2
// load priority (u16, 0x8000 without it). Section "UnloadStream": 0 and 1
// as for LoadStream. A missing or empty name asserts and is not taken.
// Main thread only.

#include <cstdint>

#include "common/string.h"
#include "framework/core/entity/base.h"

class LoadStream : public Base {
public:
    static const ClassID s_classId;  // "LoadStream"
    enum : uint32_t { CMD_TriggerMsg = 0, CMD_StreamName = 1, CMD_Priority = 2 };
    enum : uint16_t { DEFAULT_PRIORITY = 0x8000 };

    explicit LoadStream(const AttributePacket* pPacket) : Base(pPacket) {}
    ~LoadStream() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    const char* GetStreamRef() const { return m_pStreamRef.c_str(); }
    uint16_t GetPriority() const { return m_priority; }

private:
    CEventId m_triggerMsg;
    String m_pStreamRef;
    uint16_t m_priority = DEFAULT_PRIORITY;
};

class UnloadStream : public Base {
public:
    static const ClassID s_classId;  // "UnloadStream"
    enum : uint32_t { CMD_TriggerMsg = 0, CMD_StreamName = 1 };

    explicit UnloadStream(const AttributePacket* pPacket) : Base(pPacket) {}
    ~UnloadStream() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    const char* GetStreamRef() const { return m_pStreamRef.c_str(); }

private:
    CEventId m_triggerMsg;
    String m_pStreamRef;
};
