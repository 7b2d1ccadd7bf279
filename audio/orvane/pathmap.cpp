// The checked view of a music map image: validation at bind time and the
// record lookups the library reads through.
#include "audio/orvane/pathmap.h"

#include "common/byteorder.h"

namespace {

// True when [offset, offset + bytes) lies inside an image of `size` bytes;
// computed in 64 bits so no count or offset can wrap.
bool Inside(uint64_t offset, uint64_t bytes, uint32_t size) { return offset + bytes <= size; }

// Read as signed so that Bind can refuse positions from 0x8000 up as negative. Records reached
// through 16-bit tables thus start at byte 131068 at the latest.
int16_t LoadS16(const uint8_t* p) { return static_cast<int16_t>(LoadLE16(p)); }

// Returns false in all cases, so that Bind can report and leave in one statement. The error record
// is optional.
bool Fail(PathMapError* error, const char* field, uint32_t index) {
    if (error != nullptr) *error = {field, index};
    return false;
}

}  // namespace

// Reads 16 bytes without a check, so the caller must know that they lie in the image. A first word
// of 0xF8230005 gives index 5, track 3, group 1 and repeat -1.
PathNode PATHI_decodenode(const uint8_t* r) {
    const uint32_t w0 = LoadLE32(r), w1 = LoadLE32(r + 4), w2 = LoadLE32(r + 8);
    PathNode n;
    n.index = static_cast<int16_t>(w0 & 0xFFFF);
    n.track = static_cast<uint8_t>((w0 >> 16) & 0x1F);
    n.group = static_cast<uint8_t>((w0 >> 21) & 0x3F);
    const int rep = static_cast<int>((w0 >> 27) & 0x1F);
    // The repeat count is a signed 5-bit number: 15 stays 15, 16 becomes -16 and 31 becomes -1.
    n.repeat = static_cast<int8_t>(rep >= 16 ? rep - 32 : rep);
    n.redirect = static_cast<uint8_t>(w1 & 0xFF);
    n.branches = static_cast<uint8_t>((w1 >> 12) & 0x1F);
    n.controlMode = static_cast<uint8_t>((w1 >> 17) & 0x7);
    n.beats = static_cast<uint8_t>((w1 >> 20) & 0xF);
    n.bars = static_cast<uint8_t>(w1 >> 24);
    n.section = static_cast<int16_t>(w2 & 0xFFFF);
    n.beatUnit = static_cast<uint8_t>((w2 >> 24) & 0xF);
    n.syncMode = static_cast<uint8_t>((w2 >> 28) & 0x3);
    n.word3 = LoadLE32(r + 12);
    return n;
}

// Checks every table before the view can be used, which is what lets the lookups below read
// without checking again. The view is emptied first and filled only at the end, so a failed bind
// leaves no half-read state. The image is not copied and must outlive the view unchanged.
bool PathMapView::Bind(const uint8_t* image, uint32_t size, PathMapError* error) {
    *this = PathMapView{};
    if (image == nullptr || size < PATH_MAP_HEADERSIZE) return Fail(error, "header", size);
    if (LoadLE32(image) != PATH_MAP_MAGIC) return Fail(error, "magic", 0);
    if (image[PATH_MAPOFS_MAJOR] != PATH_MAP_MAJOR || image[PATH_MAPOFS_MINOR] != PATH_MAP_MINOR)
        return Fail(error, "version", 0);
    const int projectId = image[PATH_MAPOFS_PROJECTID];
    const int numTracks = image[PATH_MAPOFS_NUMTRACKS];
    if (projectId > 3) return Fail(error, "project ID", static_cast<uint32_t>(projectId));
    if (numTracks > 24) return Fail(error, "track count", static_cast<uint32_t>(numTracks));

    PathMapView v;
    v.m_image = image;
    v.m_size = size;
    v.m_identity = LoadLE16(image + PATH_MAPOFS_IDENTITY);
    v.m_projectId = projectId;
    v.m_numTracks = numTracks;
    v.m_numEvents = image[PATH_MAPOFS_NUMEVENTS];
    v.m_numNamedVars = image[PATH_MAPOFS_NUMNAMEDVARS];
    v.m_numNodes = LoadLE16(image + PATH_MAPOFS_NUMNODES);
    v.m_nodeIndex = LoadLE32(image + PATH_MAPOFS_NODEINDEX);
    v.m_eventIndex = LoadLE32(image + PATH_MAPOFS_EVENTINDEX);
    v.m_namedVars = LoadLE32(image + PATH_MAPOFS_NAMEDVARS);
    v.m_redirects = LoadLE32(image + PATH_MAPOFS_REDIRECTS);
    v.m_trackIndex = LoadLE32(image + PATH_MAPOFS_TRACKINDEX);
    v.m_samples = LoadLE32(image + PATH_MAPOFS_SAMPLES);
    const uint32_t samplesEnd = LoadLE32(image + PATH_MAPOFS_SAMPLESEND);

    // The order check comes first because the subtraction below is unsigned and would wrap. Bytes
    // left over after the last whole sample entry are not counted.
    if (v.m_samples > samplesEnd || samplesEnd > size) return Fail(error, "sample table", 0);
    v.m_numSamples = (samplesEnd - v.m_samples) / PATH_SAMPLE_SIZE;

    if (v.m_numNamedVars != 0 &&
        !Inside(v.m_namedVars, uint64_t{PATH_NAMEDVAR_SIZE} * v.m_numNamedVars, size))
        return Fail(error, "named variable table", 0);

    // Index tables hold word positions; each record must fit whole.
    if (v.m_numNodes != 0 && !Inside(v.m_nodeIndex, 2ull * v.m_numNodes, size))
        return Fail(error, "node index table", 0);
    // The image is not asked for a number of redirect lists; the highest one that a node names
    // decides how much of the table is checked.
    uint32_t redirectLists = 0;
    for (int i = 0; i < v.m_numNodes; ++i) {
        const int16_t at = LoadS16(image + v.m_nodeIndex + 2u * i);
        const uint64_t ofs = 4ull * static_cast<uint16_t>(at);
        if (at < 0 || !Inside(ofs, PATH_NODE_HEADERSIZE, size))
            return Fail(error, "node", static_cast<uint32_t>(i));
        // Decoding has to wait until the header is known to fit; the branch count it yields then
        // sets the second check.
        const PathNode n = PATHI_decodenode(image + ofs);
        if (!Inside(ofs + PATH_NODE_HEADERSIZE, uint64_t{PATH_BRANCH_SIZE} * n.branches, size))
            return Fail(error, "node branches", static_cast<uint32_t>(i));
        // The 5-bit field can hold up to 31, so 24 to 31 must be refused here.
        if (n.track >= 24) return Fail(error, "node track", static_cast<uint32_t>(i));
        // An index equal to the count passes: with 10 samples, 10 is accepted and 11 refused. Zero
        // and negative indices are not tested against the table.
        if (n.index > 0 && static_cast<uint32_t>(n.index) > v.m_numSamples)
            return Fail(error, "node sample", static_cast<uint32_t>(i));
        if (n.redirect > redirectLists) redirectLists = n.redirect;
    }
    if (redirectLists != 0) {
        // List r runs from word r-1 to word r, so the table needs one word more than it has lists:
        // 3 lists take 4 words, 16 bytes.
        if (!Inside(v.m_redirects, 4ull * (redirectLists + 1), size))
            return Fail(error, "redirect table", 0);
        for (uint32_t r = 1; r <= redirectLists; ++r) {
            const uint32_t first = LoadLE32(image + v.m_redirects + 4 * (r - 1));
            const uint32_t last = LoadLE32(image + v.m_redirects + 4 * r);
            // With first not above last, checking last covers both. It may equal the end of the
            // image, since it is a bound and not an entry to read.
            if (first > last || !Inside(4ull * last, 0, size)) return Fail(error, "redirect list", r);
        }
    }
    v.m_numRedirectLists = redirectLists;

    if (v.m_numEvents != 0 && !Inside(v.m_eventIndex, 2ull * v.m_numEvents, size))
        return Fail(error, "event index table", 0);
    for (int i = 0; i < v.m_numEvents; ++i) {
        const int16_t at = LoadS16(image + v.m_eventIndex + 2u * i);
        const uint64_t ofs = 4ull * static_cast<uint16_t>(at);
        if (at < 0 || !Inside(ofs, PATH_EVENT_HEADERSIZE, size))
            return Fail(error, "event", static_cast<uint32_t>(i));
        // The top byte of this word is the action count that PATHI_eventsize uses. Checking it
        // here keeps the read in PATHI_copyevent inside the image.
        const uint32_t actions = LoadLE32(image + ofs + 12) >> 24;
        if (!Inside(ofs + PATH_EVENT_HEADERSIZE, uint64_t{PATH_ACTION_SIZE} * actions, size))
            return Fail(error, "event actions", static_cast<uint32_t>(i));
    }

    if (numTracks != 0 && !Inside(v.m_trackIndex, 4ull * numTracks, size))
        return Fail(error, "track index table", 0);
    for (int t = 0; t < numTracks; ++t) {
        // Track positions are 32 bits wide, so the product is formed in 64 bits to keep a large
        // one from wrapping into range.
        const uint64_t ofs = 4ull * LoadLE32(image + v.m_trackIndex + 4u * t);
        if (!Inside(ofs, PATH_TRACKINFO_HEADERSIZE, size))
            return Fail(error, "track info", static_cast<uint32_t>(t));
        const uint32_t subBanks = LoadLE16(image + ofs + 4);
        if (!Inside(ofs + PATH_TRACKINFO_HEADERSIZE, uint64_t{PATH_SUBBANK_ENTRYSIZE} * subBanks, size))
            return Fail(error, "track sub-banks", static_cast<uint32_t>(t));
        // A first sample equal to the count is allowed and leaves the track without samples.
        if (LoadLE32(image + ofs) > v.m_numSamples)
            return Fail(error, "track samples", static_cast<uint32_t>(t));
    }
    *this = v;
    return true;
}

// Does no range check: callers test the index, and Bind has tested the position. Positions count
// 4-byte words, so an entry of 16 means byte 64.
const uint8_t* PathMapView::Record(uint32_t table, int index, uint32_t width) const {
    const uint8_t* entry = m_image + table + static_cast<size_t>(width) * index;
    const uint32_t words = width == 2 ? LoadLE16(entry) : LoadLE32(entry);
    return m_image + 4 * static_cast<size_t>(words);
}

const uint8_t* PathMapView::Node(int node) const {
    if (node < 0 || node >= m_numNodes) return nullptr;
    return Record(m_nodeIndex, node, 2);
}

// Null for an index out of range, which PATHI_findevent passes on to its caller.
const uint8_t* PathMapView::Event(int index) const {
    if (index < 0 || index >= m_numEvents) return nullptr;
    return Record(m_eventIndex, index, 2);
}

const uint8_t* PathMapView::TrackInfo(int track) const {
    if (track < 0 || track >= m_numTracks) return nullptr;
    return Record(m_trackIndex, track, 4);
}

// These records lie side by side in their table, with no index of positions in between.
const uint8_t* PathMapView::NamedVar(int index) const {
    if (index < 0 || index >= m_numNamedVars) return nullptr;
    return m_image + m_namedVars + static_cast<size_t>(PATH_NAMEDVAR_SIZE) * index;
}

const uint8_t* PathMapView::Sample(uint32_t entry) const {
    if (entry >= m_numSamples) return nullptr;
    return m_image + m_samples + static_cast<size_t>(PATH_SAMPLE_SIZE) * entry;
}

// Lists are numbered from 1. On false both outputs are left untouched; equal pointers mean an
// empty list.
bool PathMapView::RedirectList(int list, const uint8_t** first, const uint8_t** last) const {
    if (list < 1 || static_cast<uint32_t>(list) > m_numRedirectLists) return false;
    *first = m_image + 4 * static_cast<size_t>(LoadLE32(m_image + m_redirects + 4 * (list - 1)));
    *last = m_image + 4 * static_cast<size_t>(LoadLE32(m_image + m_redirects + 4 * list));
    return true;
}

// A track's samples end where the next track's begin, and the last track's at the end of the
// table. With starts 0 and 12 and 30 samples, track 0 gets 0 to 12 and track 1 gets 12 to 30, ends
// excluded. An unknown track gets 0 and 0.
void PathMapView::TrackSamples(int track, uint32_t* first, uint32_t* end) const {
    *first = *end = 0;
    const uint8_t* info = TrackInfo(track);
    if (info == nullptr) return;
    *first = LoadLE32(info);
    const uint8_t* next = TrackInfo(track + 1);
    *end = next != nullptr ? LoadLE32(next) : m_numSamples;
    // Bind checks each start against the count but not their order. If the next track starts
    // lower, say at 8 after 12, the range becomes empty at 12 and a caller's subtraction cannot
    // wrap.
    if (*end < *first) *end = *first;
}
