#pragma once

// A vibration profile ("SHK"): timed commands that each set one of three
// motor slots to a level. The loaded block stays as read; this view beside
// it reads the header and the commands field by field.
//
// Block layout (little-endian): u32 name hash, i16 version (1), i16 command
// count, u32 command pointer word (ignored), then 4 bytes per command:
// u16 time in ms from the start of playback, i8 motor slot 0-2, u8 level.
// The last command marks the end: its level is never felt.

#include <cstdint>

struct ShockCommand {
    uint16_t time = 0;
    int8_t slot = -1;
    uint8_t level = 0;
};

class ShockResource {
public:
    enum : uint32_t { kVersion = 1, kHeaderSize = 12, kCommandSize = 4, kSlotCount = 3 };

    // `block` holds at least 12 + 4 x count bytes (checked by the loader).
    ShockResource(const uint8_t* block, uint32_t size);

    uint32_t GetNameHash() const { return m_nameHash; }
    int16_t GetVersion() const { return m_version; }
    int16_t GetCommandCount() const { return m_iCommandCount; }
    const uint8_t* GetCommands() const { return m_pShockCommands; }
    // An index outside the commands asserts and answers a default command.
    ShockCommand GetCommand(int32_t index) const;
    const uint8_t* GetBlock() const { return m_pBlock; }

    // Null for a sound block; else what is wrong, naming the field.
    static const char* Check(const uint8_t* block, uint32_t size);

private:
    const uint8_t* m_pBlock;
    uint32_t m_nameHash;
    int16_t m_version;
    int16_t m_iCommandCount;
    const uint8_t* m_pShockCommands;
};

// The profile key: the bare lower-case file name, without directory or extension.
uint32_t ShockProfileHash(const char* name);
