#pragma once

// The music map image ("xDNV" 5.1) read through a checked view. The image is
// never written: Bind validates every table, index entry and record against
// the image size once, so the accessors below only range-check numbers.
// Little-endian, offsets are bytes from the image start; index tables give
// positions in 4-byte words.

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t PATH_MAP_MAGIC = 0x564E4478u;  // "xDNV"
inline constexpr uint8_t PATH_MAP_MAJOR = 5;
inline constexpr uint8_t PATH_MAP_MINOR = 1;
inline constexpr uint32_t PATH_MAP_HEADERSIZE = 60;
inline constexpr uint32_t PATH_NODE_HEADERSIZE = 16;
inline constexpr uint32_t PATH_BRANCH_SIZE = 4;
inline constexpr uint32_t PATH_EVENT_HEADERSIZE = 20;
inline constexpr uint32_t PATH_ACTION_SIZE = 12;
inline constexpr uint32_t PATH_NAMEDVAR_SIZE = 20;
inline constexpr uint32_t PATH_NAMEDVAR_NAMESIZE = 16;
inline constexpr uint32_t PATH_SAMPLE_SIZE = 8;
inline constexpr uint32_t PATH_TRACKINFO_HEADERSIZE = 20;
inline constexpr uint32_t PATH_SUBBANK_ENTRYSIZE = 16;

// Header field offsets.
enum : uint32_t {
    PATH_MAPOFS_MAJOR = 4,
    PATH_MAPOFS_MINOR = 5,
    PATH_MAPOFS_IDENTITY = 10,
    PATH_MAPOFS_PROJECTID = 12,
    PATH_MAPOFS_NUMTRACKS = 13,
    PATH_MAPOFS_NUMEVENTS = 15,
    PATH_MAPOFS_NUMNAMEDVARS = 17,
    PATH_MAPOFS_NUMNODES = 18,
    PATH_MAPOFS_NODEINDEX = 20,
    PATH_MAPOFS_EVENTINDEX = 28,
    PATH_MAPOFS_NAMEDVARS = 36,
    PATH_MAPOFS_REDIRECTS = 40,
    PATH_MAPOFS_TRACKINDEX = 44,
    PATH_MAPOFS_SAMPLES = 52,
    PATH_MAPOFS_SAMPLESEND = 56,
};

// Where validation failed: the field named in the report.
struct PathMapError {
    const char* field = nullptr;
    uint32_t index = 0;
};

class PathMapView {
public:
    // Validates the whole image; false with `error` naming the field.
    bool Bind(const uint8_t* image, uint32_t size, PathMapError* error);

    const uint8_t* Image() const { return m_image; }
    uint32_t Size() const { return m_size; }
    uint16_t Identity() const { return m_identity; }
    int ProjectId() const { return m_projectId; }
    int NumTracks() const { return m_numTracks; }
    int NumEvents() const { return m_numEvents; }
    int NumNamedVars() const { return m_numNamedVars; }
    int NumNodes() const { return m_numNodes; }
    uint32_t NumSamples() const { return m_numSamples; }

    // Null for a number outside the table.
    const uint8_t* Node(int node) const;
    const uint8_t* Event(int index) const;
    const uint8_t* TrackInfo(int track) const;
    const uint8_t* NamedVar(int index) const;
    const uint8_t* Sample(uint32_t entry) const;
    // Redirect list r (1-based): its words [first, last). False when absent.
    bool RedirectList(int list, const uint8_t** first, const uint8_t** last) const;
    // First sample-table entry of a track and the entry after its last.
    void TrackSamples(int track, uint32_t* first, uint32_t* end) const;

private:
    const uint8_t* Record(uint32_t tableOffset, int index, uint32_t entryWidth) const;

    const uint8_t* m_image = nullptr;
    uint32_t m_size = 0;
    uint16_t m_identity = 0;
    int m_projectId = 0;
    int m_numTracks = 0;
    int m_numEvents = 0;
    int m_numNamedVars = 0;
    int m_numNodes = 0;
    uint32_t m_numSamples = 0;
    uint32_t m_nodeIndex = 0, m_eventIndex = 0, m_namedVars = 0, m_redirects = 0,
             m_trackIndex = 0, m_samples = 0;
    uint32_t m_numRedirectLists = 0;
};

// Node record fields.
struct PathNode {
    int16_t index;  // >0 playable (1-based sample entry), 0 control, -1 repeat, -2 random, -3 event
    uint8_t track;
    uint8_t group;
    int8_t repeat;
    uint8_t redirect;
    uint8_t branches;
    uint8_t controlMode;
    uint8_t beats;
    uint8_t bars;
    int16_t section;
    uint8_t beatUnit;
    uint8_t syncMode;
    uint32_t word3;  // flags of playable nodes, event ID of event nodes
};
inline constexpr int16_t PATH_NODE_CONTROL = 0;
inline constexpr int16_t PATH_NODE_REPEAT = -1;
inline constexpr int16_t PATH_NODE_RANDOM = -2;
inline constexpr int16_t PATH_NODE_EVENT = -3;

PathNode PATHI_decodenode(const uint8_t* record);
