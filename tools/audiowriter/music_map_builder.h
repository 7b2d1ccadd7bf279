#pragma once

// Builds music map images ("xDNV" 5.1) and ".nam" name-map texts for the
// music library's tests and fuzz seeds. Records are laid out after the
// header and tables, 4-byte aligned, so every index entry is a word position.

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct MusicBranch {
    int8_t low;
    int8_t high;
    int16_t target;
};

struct MusicNode {
    int16_t index = 0;  // >0 playable (1-based sample), 0 control, -1 repeat, -2 random, -3 event
    uint8_t track = 0;
    uint8_t group = 0;
    int8_t repeat = 0;
    uint8_t redirect = 0;
    uint8_t controlMode = 0;
    uint8_t beats = 4;
    uint8_t bars = 1;
    int16_t section = -1;
    uint8_t beatUnit = 4;
    uint8_t syncMode = 0;
    uint32_t word3 = 0;  // playable flags or event ID
    std::vector<MusicBranch> branches;
};

struct MusicAction {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

// Word 1 of an action of `kind`; `block` and `depth` for kind 1.
uint32_t MusicActionWord1(uint32_t kind, uint32_t block = 0);

struct MusicEvent {
    uint32_t id = 0;
    uint32_t lifetime = 0;
    int priority = 0;
    uint32_t flags = 0;  // further flag bits, ORed in
    std::vector<MusicAction> actions;
};

struct MusicNamedVar {
    std::string name;  // stored as given, NUL padded to 16 bytes
    int32_t value = 0;
};

struct MusicSample {
    uint32_t position = 0;  // 128-byte units
    uint32_t duration = 0;  // ms
};

struct MusicTrackInfo {
    uint32_t firstSample = 0;
    uint16_t unloadPolicy = 0;
    uint32_t identity = 0;
    uint32_t threshold = 0;
    std::vector<uint32_t> subBankIdentities;
};

// One redirect word: replace node `from` with `to`.
uint32_t MusicRedirect(int from, int to);

struct MusicMap {
    uint8_t major = 5;
    uint8_t minor = 1;
    uint16_t identity = 0x4D31;
    uint8_t projectId = 0;
    std::vector<MusicNode> nodes;
    std::vector<MusicEvent> events;
    std::vector<MusicNamedVar> namedVars;
    std::vector<std::vector<uint32_t>> redirectLists;  // list r is element r - 1
    std::vector<MusicSample> samples;
    std::vector<MusicTrackInfo> tracks;

    std::vector<uint8_t> Build() const;
};

// Byte offsets inside a built image, for tests that damage one field.
struct MusicMapLayout {
    uint32_t nodeRecord0 = 0;
    uint32_t eventRecord0 = 0;
    uint32_t trackInfo0 = 0;
};
MusicMapLayout LayoutOf(const std::vector<uint8_t>& image);

struct MusicName {
    std::string name;
    int32_t value = 0;
};

// A ".nam" text; an empty list leaves its section out. Lines end with CR LF.
std::string MusicNameMap(const std::vector<MusicName>& events, const std::vector<MusicName>& parts,
                         const std::vector<MusicName>& defines);

}  // namespace test

namespace test {

// Seeds for the map fuzz target: each is a 32-bit little-endian map length,
// the map image and its name-map text.
std::vector<std::vector<uint8_t>> MusicMapFuzzSeeds();

}  // namespace test
