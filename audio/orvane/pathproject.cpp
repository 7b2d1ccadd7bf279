// Projects: map files and their selection, the name map, named variables,
// stream byte rates and the check of ".mus" files against their map.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/orvane/pathi.h"

namespace {

// Indexed by kind. The order must match the order of the sections in the text and the formats in
// PATHI_lookupname.
const char* const kSectionWords[3] = {"events", "parts", "defines"};

// Voice bits in the mask narrow the choice only when present; without them any voice fits. A
// project bit is required, so a mask of track bits alone selects nothing.
bool SlotCanSelect(const PathProject* project, uint32_t mask) {
    if (project == nullptr || project->pmap == nullptr) return false;
    if ((mask & PATH_VOICEBITS) != 0 && (mask & project->mask & PATH_VOICEBITS) == 0) return false;
    return (mask & project->mask & PATH_PROJECTBITS) != 0;
}

// Projects made from the same image pointer share one state and count its users, so a named
// variable set through one copy is seen by the others. The test is on the address, not on the
// contents.
PathMapState* AcquireMapState(const PathMapView& map) {
    for (PathProject* project : g_path.projects) {
        if (project != nullptr && project->pmap == map.Image()) {
            ++project->mapstate->users;
            return project->mapstate;
        }
    }
    auto* state = static_cast<PathMapState*>(PATHI_memalloc(sizeof(PathMapState)));
    if (state == nullptr) return nullptr;
    std::memset(state, 0, sizeof *state);
    state->image = map.Image();
    state->users = 1;
    // Starting values come from the image, which is never written; later changes go to this array.
    for (int i = 0; i < map.NumNamedVars(); ++i)
        state->namedvars[i] = static_cast<int32_t>(LoadLE32(map.NamedVar(i) + PATH_NAMEDVAR_NAMESIZE));
    // Bit 17 of the event's word at offset 16 gives the initial filter state.
    for (int i = 0; i < map.NumEvents(); ++i) state->filtered[i] = (LoadLE32(map.Event(i) + 16) >> 17) & 1;
    return state;
}

// Expects the project to be still in its slot and its mapstate to be set. The caller clears the
// slot afterwards.
void FreeProject(PathProject* project) {
    PATHI_forgetevents(project);
    for (PathTrack*& track : project->tracks) {
        if (track == nullptr) continue;
        // Needs the track record, so it has to come before the player and the record are released.
        PATHI_finishbankread(track);
        delete track->imp;
        PATHI_memfree(track);
        track = nullptr;
    }
    // The state outlives this project while another copy of the same image still uses it.
    if (--project->mapstate->users == 0) PATHI_memfree(project->mapstate);
    PATHI_memfree(project);
}

// One line of a name map: [start, end) and the start of the next line; lines
// end with any run of CR and LF.
struct Line {
    uint32_t start, end, next;
};

// Blank lines vanish, since the whole run of line ends is skipped: for "ab\r\n\r\ncd" the end is 2
// and the next line starts at 6. A NUL ends a line without being passed, so reading again from
// there makes no progress.
Line ReadLine(const char* text, uint32_t size, uint32_t at) {
    Line line{at, at, at};
    while (line.end < size && text[line.end] != '\r' && text[line.end] != '\n' && text[line.end] != '\0')
        ++line.end;
    line.next = line.end;
    while (line.next < size && (text[line.next] == '\r' || text[line.next] == '\n')) ++line.next;
    return line;
}

// Copies a line into `out` as a terminated string; longer lines are cut, so
// every scan below stays inside the copy.
void CopyLine(const char* text, const Line& line, char (&out)[512]) {
    const uint32_t n = std::min<uint32_t>(line.end - line.start, sizeof out - 1);
    std::memcpy(out, text + line.start, n);
    out[n] = '\0';
}

// A section starting at `at`: its entry count and the offset after it; an
// unmatched header gives an empty section at the same place.
uint32_t ScanSection(const char* text, uint32_t size, uint32_t at, int kind, uint32_t* count) {
    *count = 0;
    if (at >= size) return at;
    char format[32];
    // "%d" is passed as an argument so that it lands unchanged in the result: kind 0 yields the
    // scan format "numevents %d".
    std::snprintf(format, sizeof format, "num%s %s", kSectionWords[kind], "%d");
    char buffer[512];
    Line line = ReadLine(text, size, at);
    CopyLine(text, line, buffer);
    int declared = 0;
    // Returning the same offset lets the next kind try this very line, so a section may be absent
    // without losing those after it.
    if (std::sscanf(buffer, format, &declared) != 1 || declared < 0) return at;
    uint32_t pos = line.next;
    // Counts the lines really read, not the number declared: a header that says 3 with two lines
    // left gives 2.
    for (int i = 0; i < declared && pos < size; ++i) {
        pos = ReadLine(text, size, pos).next;
        ++*count;
    }
    return pos;
}

}  // namespace

void PATHI_freeprojectfortest(PathProject* project) { FreeProject(project); }

// Makes the slot's project current and returns its mask, which is never 0 on success. On failure
// g_path.current keeps its former value.
uint32_t PATHI_selectproject(int slot, uint32_t mask) {
    if (slot < 0 || slot >= PATH_MAXPROJECTS || !SlotCanSelect(g_path.projects[slot], mask)) return 0;
    g_path.current = g_path.projects[slot];
    return g_path.current->mask;
}

// Stops at the first slot that PATHI_selectproject accepts and leaves that project current for the
// caller.
int PATHI_selectprojectbyhandle(uint32_t handle) {
    for (int slot = 0; slot < PATH_MAXPROJECTS; ++slot) {
        uint32_t mask = handle;
        if ((handle & PATH_PROJECTBITS) == 0) mask |= 1u << (PATH_PROJECTSHIFT + slot);
        if (PATHI_selectproject(slot, mask) != 0) return 1;
    }
    return 0;
}

void PATHI_sortprojects() {
    // Only the pointers move: event queues point into each record's own space.
    for (int pass = 0; pass < PATH_MAXPROJECTS; ++pass) {
        // Each project is compared with the next occupied slot, so empty slots stay where they are
        // and only the projects around them are put in ascending order of mask.
        for (int i = 0; i + 1 < PATH_MAXPROJECTS; ++i) {
            PathProject*& a = g_path.projects[i];
            if (a == nullptr) continue;
            int j = i + 1;
            while (j < PATH_MAXPROJECTS && g_path.projects[j] == nullptr) ++j;
            if (j < PATH_MAXPROJECTS && g_path.projects[j]->mask < a->mask) std::swap(a, g_path.projects[j]);
        }
    }
}

// Without a file binding the time is always 0, so the clock stands still.
uint32_t PATHI_now() { return g_path.filebinding != nullptr ? g_path.filebinding->GetTime() : 0; }

// Returns the map's project ID, or a negative number on failure. The project keeps pointers into
// `image` and makes no copy, so the caller must keep it in memory until the project is destroyed.
int PATH_addmapfile(const void* image, uint32_t size) {
    if (!g_path.initialised.load()) PATHI_init();
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    const auto* bytes = static_cast<const uint8_t*>(image);
    PathMapView map;
    PathMapError error;
    // The names compared below must be the ones Bind sets; any other field gets the general
    // message.
    if (!map.Bind(bytes, size, &error)) {
        if (std::strcmp(error.field, "magic") == 0)
            PATHI_message(PATH_DEBUG_ERROR, "PATH_addmapfile - ORVANE MAP FILE ID IS INCORRECT.\n");
        else if (std::strcmp(error.field, "version") == 0)
            PATHI_message(PATH_DEBUG_ERROR, "LIBRARY IS VERSION %d.%d, GENERATED DATA IS VERSION %d.%d.\n",
                          PATH_MAP_MAJOR, PATH_MAP_MINOR, bytes[PATH_MAPOFS_MAJOR], bytes[PATH_MAPOFS_MINOR]);
        else
            PATHI_message(PATH_DEBUG_ERROR, "PATH_addmapfile - bad map: %s %u (%u bytes).\n", error.field,
                          error.index, size);
        PATHI_leave();
        return -1;
    }
    int freeSlot = -1;
    int copies = 0;
    // Goes through every slot even after finding a free one, since a project with the same ID may
    // sit further on. The same identity means another copy of the map; a different one is refused.
    for (int slot = 0; slot < PATH_MAXPROJECTS; ++slot) {
        const PathProject* project = g_path.projects[slot];
        if (project == nullptr) {
            if (freeSlot < 0) freeSlot = slot;
            continue;
        }
        if (project->map.ProjectId() != map.ProjectId()) continue;
        if (project->map.Identity() != map.Identity()) {
            PATHI_message(PATH_DEBUG_ERROR, "PATH_addmapfile - another project already using that ID.");
            PATHI_leave();
            return -1;
        }
        ++copies;
    }
    // `copies` becomes the offset of the voice bit in the mask, so it has to stay within 0..3.
    if (freeSlot < 0 || copies >= 4) {
        PATHI_message(PATH_DEBUG_ERROR, "PATH_addmapfile - can't add any more projects.");
        PATHI_leave();
        return -1;
    }
    auto* project = static_cast<PathProject*>(PATHI_memalloc(sizeof(PathProject)));
    // The state is acquired only after the project has its memory, so a failure here never leaves
    // a user counted for a project that doesn't exist.
    PathMapState* state = project != nullptr ? AcquireMapState(map) : nullptr;
    if (state == nullptr) {
        if (project != nullptr) PATHI_memfree(project);
        PATHI_message(PATH_DEBUG_ERROR, "PATH.LIB COULD NOT ALLOCATE %d BYTES FOR MAPFILE HEADER.\n",
                      static_cast<int>(sizeof(PathProject)));
        PATHI_leave();
        return -1;
    }
    // Zeroing leaves every track pointer null, which the loops over tracks rely on.
    std::memset(static_cast<void*>(project), 0, sizeof *project);
    project->pmap = bytes;
    project->map = map;
    project->mapstate = state;
    // One voice bit and one project bit: the second copy of project 2 gets voice bit 1 and project
    // bit 2, each counted from its own shift.
    project->mask = (1u << (PATH_VOICESHIFT + copies)) | (1u << (PATH_PROJECTSHIFT + map.ProjectId()));
    // Track 0 is a valid master, so none has to be -1 and can't be left to the zeroing.
    project->masterindex = -1;
    // Milliseconds between passes. They also set the rounding of pause times and, for banks, the
    // wake-up lead.
    project->streaminterval = 50;
    project->bankinterval = 10;
    g_path.projects[freeSlot] = project;
    g_path.current = project;
    PATHI_leave();
    return map.ProjectId();
}

// Attaches the text to each project built on `image`, and fails if there is none. The text is kept
// by pointer and must outlive those projects.
int PATH_addnamemap(const void* image, const char* text, uint32_t size) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    int result = PATH_ERR_BAD;
    for (PathProject* project : g_path.projects) {
        if (project == nullptr || project->pmap != image || text == nullptr) continue;
        project->namemap = text;
        // The text ends at its first NUL, so every line read makes progress.
        project->namemapsize = static_cast<uint32_t>(strnlen(text, size));
        size = project->namemapsize;
        uint32_t at = 0;
        // Each section starts where the one before it ended, so the scan has to run in kind order.
        // An absent section gets the same offset as its successor and a count of 0.
        for (int kind = 0; kind < 3; ++kind) {
            project->nameoffsets[kind] = at;
            at = ScanSection(text, size, at, kind, &project->numnames[kind]);
        }
        // The fourth offset closes the last section, so PATHI_lookupname can use kind + 1 as the
        // end for all three.
        project->nameoffsets[3] = at;
        result = 0;
    }
    PATHI_leave();
    return result;
}

// Copies the name for a value into `name`, which needs room for 256 bytes. Returns 0 when found,
// PATH_ERR_BAD when not, and 0xDEADBABE as an int when the project has no name map.
int PATHI_lookupname(char* name, int kind, int32_t value) {
    const PathProject* project = g_path.current;
    if (project == nullptr || project->namemap == nullptr) return static_cast<int>(0xDEADBABEu);
    if (kind < 0 || kind > 2) return PATH_ERR_BAD;
    // Kind 0 reads "boom:17" as 17, kind 1 reads "speed= 5" as 5, and kind 2 reads "intro 1F" as
    // hexadecimal, 31. The width of 255 keeps the name within `found`.
    static const char* const kFormats[3] = {"%255[^:]:%d", "%255[^=]= %d", "%255[^ ] %X"};
    const char* text = project->namemap;
    const uint32_t end = project->nameoffsets[kind + 1];
    // Steps over the "num..." header. An empty section has no header to skip, but then the loop
    // doesn't run.
    uint32_t pos = ReadLine(text, project->namemapsize, project->nameoffsets[kind]).next;
    for (uint32_t i = 0; i < project->numnames[kind] && pos < end; ++i) {
        const Line line = ReadLine(text, project->namemapsize, pos);
        pos = line.next;
        char buffer[512];
        CopyLine(text, line, buffer);
        char found[256];
        int32_t v = 0;
        if (std::sscanf(buffer, kFormats[kind], found, &v) != 2) continue;
        // Events match on their low 24 bits, as in PATHI_resolvenode: 0x01000005 is found by 5.
        // Other kinds need the full value.
        const bool match = v == value || (kind == 0 && ((v ^ value) & 0xFFFFFF) == 0);
        if (!match) continue;
        std::memcpy(name, found, std::strlen(found) + 1);
        return 0;
    }
    return PATH_ERR_BAD;
}

// Removes the tracks named by the handle's track bits from each project it selects, and returns
// how many. Zero also stands for a refused entry.
int PATH_destroy(uint32_t handle) {
    if (!PATHI_enter()) return 0;
    int count = 0;
    for (int slot = 0; slot < PATH_MAXPROJECTS; ++slot) {
        if (PATHI_selectproject(slot, handle) == 0) continue;
        PathProject* project = g_path.projects[slot];
        int left = 0;
        for (int id = 0; id < PATH_MAXTRACKS; ++id) {
            PathTrack*& track = project->tracks[id];
            if (track == nullptr) continue;
            if ((handle & (1u << id)) == 0) {
                ++left;
                continue;
            }
            PathTrack* doomed = track;
            // The slot is emptied before the track is torn down, so the project no longer lists a
            // track that is being freed.
            track = nullptr;
            PATHI_finishbankread(doomed);
            delete doomed->imp;
            PATHI_memfree(doomed);
            ++count;
        }
        // Also true for a project that never had tracks, so selecting it is enough to free it.
        if (left == 0) {
            FreeProject(project);  // while still in its slot, so its queue is found
            g_path.projects[slot] = nullptr;
        }
    }
    PATHI_sortprojects();
    PATHI_leave();
    return count;
}

int PATH_numprojects() {
    int n = 0;
    for (const PathProject* project : g_path.projects) n += project != nullptr;
    return n;
}

// Only project bits are compared, so all copies of a project change together. The result is 0 even
// if none matched.
int PATH_setserviceintervals(uint32_t handle, uint32_t streamMs, uint32_t bankMs) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    for (PathProject* project : g_path.projects) {
        if (project == nullptr || (project->mask & handle & PATH_PROJECTBITS) == 0) continue;
        project->streaminterval = streamMs;
        project->bankinterval = bankMs;
    }
    PATHI_leave();
    return 0;
}

int PATH_setdefaultfxbus(int bus) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    // Keeps the low three bits, so a bus outside 0..7 wraps: 9 becomes 1.
    g_path.defaultfxbus = static_cast<uint8_t>(bus & 7);
    PATHI_leave();
    return 0;
}

namespace {

// Names are matched with every character ORed with 0x20, over 16 characters.
void NamedVarKey(const char* name, char (&key)[PATH_NAMEDVAR_NAMESIZE + 1]) {
    // The extra byte stays 0, so even a name cut at 16 characters ends properly.
    std::memset(key, 0, sizeof key);
    for (uint32_t i = 0; i < PATH_NAMEDVAR_NAMESIZE && name[i] != '\0'; ++i)
        key[i] = static_cast<char>(name[i] | 0x20);
}

// Only the key has been ORed; the record is compared as stored, so its name must already be in
// that form. The limit of 16 lets a name fill the field without a terminator.
bool NamedVarMatches(const uint8_t* record, const char* key) {
    return std::strncmp(reinterpret_cast<const char*>(record), key, PATH_NAMEDVAR_NAMESIZE) == 0;
}

}  // namespace

// Sets the variable in every project the handle's project bits select, ignoring voice bits.
// Succeeds if at least one project has the name.
int PATH_setnamedvar(uint32_t handle, const char* name, int32_t value) {
    PATHI_CHECK(name, PATH_ERR_BAD);
    char key[PATH_NAMEDVAR_NAMESIZE + 1];
    NamedVarKey(name, key);
    bool set = false;
    for (PathProject* project : g_path.projects) {
        if (project == nullptr || (project->mask & handle & PATH_PROJECTBITS) == 0) continue;
        for (int i = 0; i < project->map.NumNamedVars(); ++i) {
            const uint8_t* record = project->map.NamedVar(i);
            if (record[0] == 0 || !NamedVarMatches(record, key)) continue;
            project->mapstate->namedvars[i] = value;
            set = true;
        }
    }
    return set ? 0 : PATH_ERR_BAD;
}

// *value is left alone when the name isn't found.
int PATH_getnamedvar(uint32_t handle, const char* name, int32_t* value) {
    PATHI_CHECK(name, PATH_ERR_BAD);
    PATHI_CHECK(value, PATH_ERR_BAD);
    char key[PATH_NAMEDVAR_NAMESIZE + 1];
    NamedVarKey(name, key);
    bool found = false;
    for (PathProject* project : g_path.projects) {
        if (project == nullptr || (project->mask & handle & PATH_PROJECTBITS) == 0) continue;
        for (int i = 0; i < project->map.NumNamedVars(); ++i) {
            const uint8_t* record = project->map.NamedVar(i);
            if (record[0] == 0) break;
            if (!NamedVarMatches(record, key)) continue;
            *value = project->mapstate->namedvars[i];
            found = true;
            // Ends the search in this project only. The outer loop goes on, so when several
            // projects have the name, the last one's value is returned.
            break;
        }
    }
    return found ? 0 : PATH_ERR_BAD;
}

// Highest rate among the track's samples, in bytes per millisecond, rounded. A track with no
// usable entry gives 0.
int PATHI_streambyterate(int trackId) {
    const PathProject* project = g_path.current;
    // The report names the track info, as the library's assertion texts do.
    const uint8_t* trackinfo = project != nullptr ? project->map.TrackInfo(trackId) : nullptr;
    PATHI_CHECK(trackinfo, 0);
    uint32_t first, end;
    project->map.TrackSamples(trackId, &first, &end);
    double best = 0.0;
    // An entry's size is the distance to the next entry's offset, so the last one has no size here
    // and is left out.
    for (uint32_t e = first; e + 1 < end; ++e) {
        const uint8_t* entry = project->map.Sample(e);
        const uint32_t duration = LoadLE32(entry + 4);
        if (duration == 0) continue;  // a zero duration has no rate
        // Offsets count units of 128 bytes: 100 followed by 350 is 32000 bytes, and over 1000 ms
        // that makes 32. Doubles keep a descending pair negative instead of wrapping to a huge
        // size, and a negative ratio never beats 0.
        const double bytes = (double(LoadLE32(entry + PATH_SAMPLE_SIZE)) - double(LoadLE32(entry))) * 128.0;
        const double ratio = bytes / duration;
        if (ratio > best) best = ratio;
    }
    return best >= 2147483647.0 ? 2147483647 : static_cast<int>(std::lround(best));
}

int PATH_streambytes(uint32_t handle, uint32_t ms) {
    if (!PATHI_enter()) return 0;
    int result = 0;
    for (PathProject* project : g_path.projects) {
        if (project == nullptr) continue;
        if ((handle & PATH_VOICEBITS) != 0 && (handle & project->mask & PATH_VOICEBITS) == 0) continue;
        g_path.current = project;
        const uint32_t tracks = handle & PATH_TRACKBITS;
        // Must precede the bit scan, because __builtin_ctz is undefined for 0. With several track
        // bits set, the lowest one is used.
        if (tracks == 0) break;
        const int id = __builtin_ctz(tracks);
        if (id >= project->map.NumTracks()) break;
        const int rate = PATHI_streambyterate(id);
        if (rate == 0)
            PATHI_message(PATH_DEBUG_ERROR, "Could not calculate byte rate for track ID %d\n", id);
        // Worked out in double and capped before the cast, since ms times rate can exceed an int:
        // 2000 ms at 32 gives 64000.
        const double bytes = std::round(double(ms) * rate);
        result = bytes >= 2147483647.0 ? 2147483647 : static_cast<int>(bytes);
        break;
    }
    PATHI_leave();
    return result;
}

void PATH_setverify(int on) { g_path.verify.store(static_cast<uint32_t>(on), std::memory_order_relaxed); }

// Compares the first word of the file with the value the map holds for the track, or for one of
// its sub-banks when subBank is 0 or more.
int PATHI_verifymusfile(PathTrack* track, int subBank, const char* fileName) {
    Path::IPathToBasalt* binding = g_path.filebinding;
    if (binding == nullptr || track == nullptr || fileName == nullptr) return PATH_ERR_VERIFY;
    const uint8_t* info = PATHI_gettrackinfo(track->trackid);
    PATHI_CHECK(info != nullptr, PATH_ERR_VERIFY);
    if (subBank >= 0) PATHI_CHECK(subBank < LoadLE16(info + 4), PATH_ERR_VERIFY);
    // Sub-bank entries follow the 20-byte header at 16 bytes each, so sub-bank 2 is read at 52. A
    // negative subBank uses the word at offset 8.
    const uint32_t expected =
        subBank < 0 ? LoadLE32(info + 8) : LoadLE32(info + PATH_TRACKINFO_HEADERSIZE + PATH_SUBBANK_ENTRYSIZE * subBank);
    uintptr_t request = 0;
    void* block = binding->Load(fileName, &request, 256);
    if (block != nullptr) {
        // Blocks until the read has finished. The status call gets the address of `block` and may
        // change it, so the pointer is tested again afterwards.
        while (!binding->LoadStatus(request, &block)) {
        }
    }
    const bool match = block != nullptr && LoadLE32(static_cast<const uint8_t*>(block)) == expected;
    // The block belongs to this function once loaded, and is released before either outcome is
    // acted on.
    if (block != nullptr) PATHI_memfree(block);
    if (match) return 0;
    PATHI_setabortsource(__FILE__, __LINE__);
    PATHI_abort("PATHI_verifymusfile - file %s does not match .mvn data.\n", fileName);
    return PATH_ERR_VERIFY;
}

// The library stays entered for the whole file read, so PATHI_leave runs only after the comparison
// is done.
int PATH_verifymusfile(uint32_t handle, int subBank, const char* fileName) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    PathTrack* track = PATHI_findtrack(handle);
    int result = PATH_ERR_BAD;
    if (track == nullptr)
        PATHI_ASSERTFAIL("track");
    else
        result = PATHI_verifymusfile(track, subBank, fileName);
    PATHI_leave();
    return result;
}
