#pragma once

// Placed objects that fire messages without scripts.
//
// TriggerAuto sends one message, after its delay, as soon as the level's
// objects exist (iMsgPostSpawnInitialize), then deletes itself at the end of
// that tick; with flag bit 0 ("once") it leaves the removal marker in the
// entity data manager, so it is not created again when its stream reloads.
// Section "TriggerAuto": 0 message name, 1 delay (seconds), 2 flags.
//
// MultiManager fans its activation message out to up to eight messages,
// each with its own delay, in entry order. Section "MultiManager": 0
// activation message, 2k+1 message of entry k, 2k+2 its delay.
//
// TriggerRandom answers its activation message with one of up to eight
// messages, picked by weight from the engine's random numbers. Section
// "TriggerRandom": 0 activation message, 3k+1 weight of entry k, 3k+2 its
// message, 3k+3 its delay.
//
// Both pass on the data of the activation message, so receivers learn which
// object set them off. Entries without a message are skipped. All messages
// carry "BasePtrMsgData*". Main thread only.

#include <cstdint>

#include "framework/core/entity/base.h"

class TriggerAuto : public Base {
public:
    static const ClassID s_classId;  // "TriggerAuto"
    enum : uint32_t { FLAG_ONCE = 0x1, CMD_Message = 0, CMD_Delay = 1, CMD_Flags = 2 };

    explicit TriggerAuto(const AttributePacket* pPacket);
    ~TriggerAuto() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    float GetDelay() const { return m_delay; }
    uint32_t GetFlags() const { return m_flags; }

private:
    CEventId m_message;
    float m_delay = 0.0f;
    // Packets carry command 2; until then the trigger is not "once".
    uint32_t m_flags = 0;
};

class MultiManager : public Base {
public:
    static const ClassID s_classId;  // "MultiManager"
    enum : uint32_t { MAX_ENTRIES = 8 };

    explicit MultiManager(const AttributePacket* pPacket);
    ~MultiManager() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

private:
    struct Entry {
        CEventId message;
        float delay = 0.0f;
    };
    CEventId m_activation;
    Entry m_entries[MAX_ENTRIES];
};

class TriggerRandom : public Base {
public:
    static const ClassID s_classId;  // "TriggerRandom"
    enum : uint32_t { MAX_ENTRIES = 8 };

    explicit TriggerRandom(const AttributePacket* pPacket);
    ~TriggerRandom() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    float GetTotalWeight() const { return m_totalWeight; }
    // The entry that a draw of `x` (0 to the total weight) picks, or -1.
    int32_t Pick(float x) const;

private:
    struct Entry {
        float weight = 0.0f;
        CEventId message;
        float delay = 0.0f;
    };
    CEventId m_activation;
    Entry m_entries[MAX_ENTRIES];
    float m_totalWeight = 0.0f;
};

// Enters the three classes in the class factory.
void RegisterTriggerClasses();
