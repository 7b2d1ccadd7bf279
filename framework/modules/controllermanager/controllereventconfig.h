#pragma once

// A controller event configuration ("CEC"): the named events of one control
// scheme, each a short sequence of stick and button steps. The loaded block
// stays as read; this object beside it holds the decoded header and the one
// mutable copy of the event descriptions, which the controller manager's
// matcher and the events editor share: an edit acts on the next match.
//
// Block layout (little-endian): u8 version, u8 pad, u16 event count, u32
// name hash, i8 reference count (run time), char[33] name, char[143]
// location, 3 pad bytes, u32 event table word (run time), then 128 bytes per
// event. Event: u32 name hash, i8 step count, char[26] name, char[13]
// category, 7 steps of 12 bytes: u8 left min, u8 right min, u8 left max, u8
// right max, i16 min time, i16 max time, u16 required buttons, u16 ignored
// buttons.
//
// Misuse is an assertion after which nothing is touched out of bounds: an
// index past the table answers null, a name or location over its limit
// changes nothing. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

struct ControllerEventStep {
    uint8_t m_LeftMin;   // StickDirection code, or the first end of the range
    uint8_t m_RightMin;
    uint8_t m_LeftMax;   // the second end of the range
    uint8_t m_RightMax;
    int16_t m_TimeMin;   // 0 or more
    int16_t m_TimeMax;   // -1: no limit
    uint16_t m_ButtonsRequired;
    uint16_t m_ButtonsIgnored;  // a button in neither word must be released
};

struct ControllerEventDesc {
    enum : uint32_t { cMaxSequenceLength = 7, cNameSize = 26, cCategorySize = 13 };
    uint32_t m_NameHash;
    int8_t m_Length;  // steps in use, 1 to 7
    char m_Name[cNameSize];
    char m_Category[cCategorySize];
    ControllerEventStep m_Sequence[cMaxSequenceLength];  // oldest first
};

static_assert(sizeof(ControllerEventStep) == 12);
static_assert(offsetof(ControllerEventStep, m_TimeMin) == 4);
static_assert(offsetof(ControllerEventStep, m_ButtonsIgnored) == 10);
static_assert(sizeof(ControllerEventDesc) == 128);
static_assert(offsetof(ControllerEventDesc, m_Name) == 5);
static_assert(offsetof(ControllerEventDesc, m_Category) == 31);
static_assert(offsetof(ControllerEventDesc, m_Sequence) == 44);

class ControllerEventConfig {
public:
    enum : uint32_t {
        cCurrentParserVersion = 1,
        cMaxConfigNameLength = 32,
        cMaxConfigLocationLength = 142,
        cHeaderSize = 192,
        cEventSize = 128,
    };

    // Version 1, no references, no events.
    ControllerEventConfig();
    // Asserts that no stack holds it any more.
    ~ControllerEventConfig();
    ControllerEventConfig(const ControllerEventConfig&) = delete;
    ControllerEventConfig& operator=(const ControllerEventConfig&) = delete;

    uint8_t GetConfigVersion() const { return m_ConfigVersion; }
    // The version a file carried (the loader reports a wrong one and loads it).
    void SetConfigVersion(uint8_t version) { m_ConfigVersion = version; }
    uint16_t GetEventConfigSize() const { return m_EventConfigSize; }
    uint32_t GetNameHash() const { return m_NameHash; }
    const char* GetName() const { return m_Name; }
    const char* GetLocation() const { return m_Location; }
    int8_t GetReferenceCount() const { return m_ReferenceCount; }
    void AddReference() { ++m_ReferenceCount; }
    // Decrements in every configuration, then checks: a count below 0 is
    // reported and stops at 0.
    void ReleaseReference();

    // Copies `eventDescSize` descriptions (a size of 0 is refused).
    void SetEventDescriptions(uint16_t eventDescSize, const ControllerEventDesc* pEventDescs);
    // Description `index`; null (reported) at or past the count.
    const ControllerEventDesc* GetEventDesc(uint16_t index) const;
    ControllerEventDesc* GetEventDesc(uint16_t index);

    // Copies the name and hashes it; a null or too long name changes nothing.
    void SetName(const char* name);
    // A name and hash as a file holds them: the name up to its zero byte
    // within its field.
    void SetNameAndHash(const char* name, uint32_t hash);
    // A location over 142 characters changes nothing.
    void SetLocation(const char* location);
    // The location as a file holds it: up to its zero byte, at most 142
    // characters.
    void SetLocationField(const char* field);

    // The stream block the configuration was read into, freed with it.
    void* m_pBlock = nullptr;

private:
    uint8_t m_ConfigVersion;
    uint16_t m_EventConfigSize;
    uint32_t m_NameHash;
    int8_t m_ReferenceCount;
    char m_Name[cMaxConfigNameLength + 1];
    char m_Location[cMaxConfigLocationLength + 1];
    std::vector<ControllerEventDesc> m_EventDescs;
};
