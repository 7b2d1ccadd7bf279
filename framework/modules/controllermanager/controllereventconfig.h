#pragma once

// A controller event configuration ("CEC"): the named events of one control
// scheme, each a short sequence of pad patterns. The loaded block stays as
// read; this object beside it holds the decoded header and a copy of the
// event descriptions, which the matcher and the events editor share.
//
// Block layout (little-endian): u8 version, u8 pad, u16 event count, u32
// name hash, i8 reference count (run time), char[33] name, char[146]
// location, u32 event table word (ignored), then 128 bytes per event.
// Event: u32 name hash, i8 step count, char[26] name, char[13] category,
// 7 steps of 12 bytes: u8 left min, u8 right min, u8 left max, u8 right max,
// i16 min time, i16 max time, u16 required buttons, u16 ignored buttons.

#include <cstddef>
#include <cstdint>
#include <vector>

class ControllerEventConfig {
public:
    enum : uint32_t {
        cCurrentParserVersion = 1,
        cMaxConfigNameLength = 32,
        cMaxConfigLocationLength = 142,
        cLocationField = 146,
        cHeaderSize = 192,
        cEventSize = 128,
        cMaxSteps = 7,
        cEventNameField = 26,
        cCategoryField = 13,
    };

    struct PadPattern {
        enum : uint32_t { cMaxAnalogSticks = 2 };
        uint8_t minDir[cMaxAnalogSticks];  // left, right
        uint8_t maxDir[cMaxAnalogSticks];
        int16_t minTime;
        int16_t maxTime;  // negative: no maximum; 0: never matches
        uint16_t requiredButtons;
        uint16_t ignoredButtons;
    };

    struct ControllerEventDesc {
        uint32_t nameHash;
        int8_t length;
        char name[cEventNameField];
        char category[cCategoryField];
        PadPattern steps[cMaxSteps];  // oldest first
    };

    // Version 1, no references, no event table.
    ControllerEventConfig();
    // Asserts that no stack holds it any more.
    ~ControllerEventConfig();
    ControllerEventConfig(const ControllerEventConfig&) = delete;
    ControllerEventConfig& operator=(const ControllerEventConfig&) = delete;

    uint8_t GetConfigVersion() const { return m_version; }
    void SetConfigVersion(uint8_t version) { m_version = version; }
    uint16_t GetEventConfigSize() const { return static_cast<uint16_t>(m_events.size()); }
    const char* GetName() const { return m_name; }
    uint32_t GetNameHash() const { return m_nameHash; }
    const char* GetLocation() const { return m_location; }
    int32_t GetRefCount() const { return m_ReferenceCount; }
    void AddReference() { ++m_ReferenceCount; }
    // Decrements, then checks: a count below 0 asserts and is put back to 0.
    void ReleaseReference();

    // Copies `count` descriptions (asserts a count above 0).
    void SetEventTable(const ControllerEventDesc* descs, uint32_t count);
    // Null (after the assertion) for an index past the table.
    ControllerEventDesc* GetEventDesc(uint32_t index);
    const ControllerEventDesc* GetEventDesc(uint32_t index) const;
    std::vector<ControllerEventDesc>& GetEvents() { return m_events; }
    const std::vector<ControllerEventDesc>& GetEvents() const { return m_events; }

    // A null or too long name asserts and changes nothing; the hash follows the name.
    void SetName(const char* name);
    // A name and hash as a file holds them (the name already checked to fit).
    void SetNameAndHash(const char* name, uint32_t hash);
    // A location longer than 142 characters asserts and changes nothing.
    void SetLocation(const char* location);
    // The location as a file holds it: up to its zero byte within the field.
    void SetLocationField(const char* field);

    // The stream block the configuration was read into, freed with it.
    void* m_pBlock = nullptr;

private:
    uint8_t m_version;
    int8_t m_ReferenceCount;
    uint32_t m_nameHash;
    char m_name[cMaxConfigNameLength + 1];
    char m_location[cLocationField + 1];
    std::vector<ControllerEventDesc> m_events;
};

static_assert(sizeof(ControllerEventConfig::PadPattern) == 12);
static_assert(offsetof(ControllerEventConfig::PadPattern, minTime) == 4);
static_assert(offsetof(ControllerEventConfig::PadPattern, ignoredButtons) == 10);
static_assert(sizeof(ControllerEventConfig::ControllerEventDesc) == 128);
static_assert(offsetof(ControllerEventConfig::ControllerEventDesc, name) == 5);
static_assert(offsetof(ControllerEventConfig::ControllerEventDesc, category) == 31);
static_assert(offsetof(ControllerEventConfig::ControllerEventDesc, steps) == 44);
