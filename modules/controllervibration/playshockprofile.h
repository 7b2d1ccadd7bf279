#pragma once

// A level object that vibrates controller 0: when its trigger message
// arrives it plays its shock profile, named by the bare lower-case file
// name of the profile it was given. Packet commands of "PlayShockProfile":
// 0 the trigger message's name, 1 the profile name; a repeated command
// replaces the earlier one. Main thread only.

#include <cstdint>

#include "framework/core/entity/base.h"

class PlayShockProfile : public Base {
public:
    static const ClassID s_classId;  // "PlayShockProfile"
    enum : uint32_t { kCommandTrigger = 0, kCommandProfile = 1 };

    explicit PlayShockProfile(const AttributePacket* pPacket);
    ~PlayShockProfile() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    void Play();

    const char* GetShockName() const { return m_shockName; }
    uint32_t GetShockHash() const { return m_hash; }

    // Enters the class in the class factory.
    static void RegisterClass();

private:
    void ReleaseTrigger();

    CEventId m_trigger;
    char* m_shockName = nullptr;
    uint32_t m_hash = 0;
};
