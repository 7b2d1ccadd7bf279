#pragma once

// The session data of a sound bank (version 16): emitter templates with
// their track, the banks of instruments with their tones, the track commands
// and the sample headers, with sorted key tables for emitters and
// instruments. The data is copied into a session's header memory and read
// there in place; the copy takes only the values the layer writes (the ready
// bit, the section id and command repairs), and every resolved address lives
// in the session's view beside it.
//
// Main thread only.

#include <cstdint>
#include <vector>

enum : uint32_t {
    RES_TYPE_EMITTER = 0,
    RES_TYPE_INSTRUMENT = 1,
    RES_TYPE_NB = 2,
};

inline constexpr uint32_t AUDIO_SESSION_VERSION = 16;
// An instrument that the game sets at run time, or a list entry never set.
inline constexpr uint32_t DYNAMIC_INSTRUMENT = 0xDEADBEEF;
inline constexpr uint32_t NO_INSTRUMENT = 0xFFFFFFFF;
inline constexpr uint32_t MAX_EMITTER_TEMPLATES = 255;

// Field offsets of the session header.
namespace SessionHeaderField {
inline constexpr uint32_t kVersion = 0;
inline constexpr uint32_t kType = 12;
inline constexpr uint32_t kState = 13;
inline constexpr uint32_t kBankCount = 36;
inline constexpr uint32_t kInstrumentBlockSize = 48;
inline constexpr uint32_t kCommandBlockSize = 76;
inline constexpr uint32_t kKeyTables = 80;
inline constexpr uint32_t kEmitterCount = 88;
inline constexpr uint32_t kInstrumentCount = 92;
inline constexpr uint32_t kSectionId = 100;
inline constexpr uint32_t kTemplateBlock = 112;
inline constexpr uint32_t kTemplateBlockSize = 116;
inline constexpr uint32_t kEmitterOffsets = 120;
}  // namespace SessionHeaderField

inline constexpr uint8_t SESSION_STATE_READY = 0x1;
inline constexpr uint32_t SESSION_KEY_ENTRY_BYTES = 8;
inline constexpr uint32_t SESSION_BANK_ENTRY_BYTES = 8;
inline constexpr uint32_t EMITTER_TEMPLATE_HEAD_BYTES = 16;
inline constexpr uint32_t SESSION_TRACK_BYTES = 44;
inline constexpr uint32_t INSTRUMENT_HEAD_BYTES = 4;
inline constexpr uint32_t INSTRUMENT_TONE_BYTES = 16;
inline constexpr uint32_t TRACK_COMMAND_BYTES = 8;
inline constexpr uint32_t SAMPLE_HEADER_READ_BYTES = 8;

// Track fields, offsets in the 44-byte track.
namespace SessionTrackField {
inline constexpr uint32_t kVarsel = 0;
inline constexpr uint32_t kVoicePoly = 2;
inline constexpr uint32_t kNcmds = 3;
inline constexpr uint32_t kIndex = 4;
inline constexpr uint32_t kNvarsPerRange = 5;
inline constexpr uint32_t kLastVar = 6;
inline constexpr uint32_t kFlags = 8;
inline constexpr uint32_t kDistanceScale = 16;
inline constexpr uint32_t kPitchRange = 20;
inline constexpr uint32_t kAttnRange = 24;
inline constexpr uint32_t kStartDelay = 28;
inline constexpr uint32_t kDopplerScale = 32;
inline constexpr uint32_t kInstrument = 36;
inline constexpr uint32_t kCommands = 40;
}  // namespace SessionTrackField

// An instrument of a session: its bytes (ntones, then the tones) and the
// sample header of each tone. `data` is null for an entry never set.
struct AInstrument {
    const uint8_t* data;
    uint16_t ntones;
    const uint8_t* const* sampleHeaders;
};

// The one track of an emitter template: its 44 bytes in the copy, its
// commands (`commandCount` records, writable for the load's repairs) and its
// instrument (null for a dynamic one).
struct ASessionTrack {
    uint8_t* track;
    uint8_t* commands;
    uint32_t commandCount;
    const AInstrument* instrument;
    // The variation the track chose last, shared by its performances; kept
    // here so that the copy changes only by the load's repairs.
    mutable uint8_t lastVar = 0;
};

struct AEmitterTemplate {
    uint8_t* data;
    ASessionTrack track;
};

// Where one session's blocks lie, in bytes from the session data's start,
// once the whole data was checked against its size.
struct ASessionLayout {
    uint32_t size;
    uint32_t emitterCount;
    uint32_t instrumentCount;
    uint32_t bankCount;
    uint32_t templateBlock, templateBlockSize;
    uint32_t bankTable;
    uint32_t instrumentOffsets;
    uint32_t instrumentBlock, instrumentBlockSize;
    uint32_t commandBlock, commandBlockSize;
    uint32_t sampleBlock, sampleBlockSize;
    uint32_t emitterKeys;
    uint32_t instrumentKeys;
};

// The resolved side of one session: filled by ProcessHeader, emptied when
// the session is freed.
struct ASessionView {
    bool ready = false;
    ASessionLayout layout{};
    std::vector<AEmitterTemplate> templates;
    // Bank b's list is instruments[bankFirst[b]] .. + bankCount[b].
    std::vector<uint32_t> bankFirst;
    std::vector<uint32_t> bankSize;
    std::vector<AInstrument> instruments;
    std::vector<const uint8_t*> sampleHeaders;

    void Reset() { *this = ASessionView{}; }
};

// Checks session data of `size` bytes in full: block sizes and offsets, key
// tables and counts, emitter templates and their tracks, bank lists,
// instruments, tones, commands and sample headers. On success fills
// `layout`; on failure names the bad field in `field`.
bool AudioSessionCheck(const uint8_t* data, uint32_t size, ASessionLayout* layout, const char** field);
