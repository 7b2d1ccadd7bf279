#pragma once

// A loaded movie: the host's image and constant file checked whole, the
// action streams bound in order, the host's rendering units, sounds and
// textures asked for, frame-label tables made, imported files requested,
// and later the characters linked across files. The image's bytes are only
// read: every pointer a loaded movie needs lives in the records below,
// beside the image, so the same blocks can be delivered again after an
// unload. Player thread only.
//
// Failures: a block that fails a check (a reference past its end or at
// 0xFFFFF and above, a text without its end, a wrong marker, type, index,
// count or field) is refused before anything is bound or asked of the host,
// with a report naming the file and the field.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lumo/lumocontainers.h"
#include "lumo/movie_format.h"

class LumoCIH;
class LumoNativeHash;
class LumoMovie;
class LumoControlList;

// One character of a movie's table: its type and record, what the host gave
// for it, and its links to other characters once the movie is linked.
struct LumoCharDef {
    uint32_t eType = 0;
    int32_t nIndex = -1;            // its index in the movie that holds its record
    uint32_t nOffset = 0;           // the record's offset in that movie's image
    LumoMovie* pMovie = nullptr;    // the movie whose image holds the record
    uintptr_t hHandle = 0;          // rendering unit, sound or texture while loaded
    LumoNativeHash* phLabels = nullptr;  // a sprite's frame labels
    // Font glyphs, button records' characters, morph start and end.
    LumoVector<LumoCharDef*> apLinks;
    LumoCharDef* apButtonSounds[LumoMovieFormat::Button::kSounds] = {};
    // An edit text's multiline and word-wrap words: scripts change them for
    // every field of the character, so they live here, not in the image.
    int32_t nMultiline = 0;
    int32_t nWordWrap = 0;
    // A record a script made (no image record: nOffset 0, no frames): the
    // instances that use it, the last of which frees it; and, for an edit
    // text, its box and font index.
    uint32_t nRunTimeRefs = 0;
    float afRunTimeRect[4] = {};
    int32_t nRunTimeFont = -1;

    // A word of the record; the movie's checks keep every field read in range.
    uint32_t Word(uint32_t field) const;
    bool IsRunTime() const { return nOffset == 0 && pMovie != nullptr; }
};

// A run-time record of the type for the movie, used by no instance yet;
// null without memory. Each instance that takes it retains it.
LumoCharDef* LumoNewRunTimeCharacter(uint32_t type, LumoMovie* movie);
void LumoRetainRunTimeCharacter(const LumoCharDef* def);
// Frees the record when the last instance lets it go; a record no instance
// took is freed by a release with no count as well.
void LumoReleaseRunTimeCharacter(const LumoCharDef* def);

class LumoMovie {
public:
    LumoMovie() = default;
    LumoMovie(const LumoMovie&) = delete;
    LumoMovie& operator=(const LumoMovie&) = delete;
    // Movies live in the player's general memory; null when none is left.
    static void* operator new(size_t size) noexcept { return LumoAllocSized(static_cast<uint32_t>(size)); }
    static void operator delete(void* p) { if (p) LumoFreeSized(p); }

    // The frame of a label in a timeline (the main character or a sprite), or -1.
    static int32_t GetFrameOfLabel(const LumoCharDef* timeline, const char* label);

    uint32_t Word(uint32_t offset) const;
    const char* Text(uint32_t offset) const;
    // A timeline's frame count; 0 for the missing timeline of a run-time record.
    uint32_t FrameCountOf(uint32_t timeline) const;
    // Adds the placement and removal controls of a timeline's (the main
    // character's or a sprite's record offset) frames first..last.
    void CollectFrameControls(uint32_t timeline, int32_t first, int32_t last, LumoControlList* controls) const;
    // Queues the frame's action streams at the back of the action queue, in
    // order, each with the input word current now; returns the frame. Queues
    // nothing for a frame outside the timeline.
    int32_t QueueFrameActions(uint32_t timeline, LumoCIH* sprite, int32_t frame) const;
    const LumoCharDef* MainCharacter() const { return apCharacters.empty() ? nullptr : apCharacters[0]; }
    uint32_t GetMsPerFrame() const;
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetFrameCount() const;
    // The version in the image header: the digit after a ':' at byte 8, else 6.
    int32_t GetVersion() const;

    ZuString mName;
    const uint8_t* pImage = nullptr;
    uint32_t nImageSize = 0;
    uint32_t nMain = 0;
    uintptr_t hFile = 0;
    LumoVector<LumoCharDef> aDefs;            // own characters by index (type 0: none)
    LumoVector<LumoCharDef*> apCharacters;    // the table: own, imported once linked, or null
    LumoVector<LumoFilePtr> aImportFiles;     // the file of each import record
    LumoVector<uint32_t> aStreams;            // bound streams in binding order
    // What ran of this load of the image, kept beside it so the image stays
    // as delivered and a reload runs everything again: init-action controls
    // and "__Packages." export records by offset, and the timelines whose
    // frame-0 placements have had their init actions run.
    using OffsetSet = std::set<uint32_t, std::less<uint32_t>, LumoStdAllocator<uint32_t>>;
    mutable OffsetSet ranInitActions;
    mutable OffsetSet ranPackages;
    mutable OffsetSet scannedTimelines;
    // The init-action control of each sprite index in frame 0 of the main
    // timeline (the first one), made on first use.
    mutable std::map<uint32_t, uint32_t, std::less<uint32_t>,
                     LumoStdAllocator<std::pair<const uint32_t, uint32_t>>> initActionOf;
    mutable bool bInitActionsIndexed = false;
    bool bLinked = false;
};

namespace LumoAnimation {
// Runs, once per load of each image, the init actions a placement of the
// character needs: those of the sprites that frame 0 of the target's
// timeline places, then the character's own; an imported character's run in
// the exporting file's movie. The first init action of a movie runs its
// "__Packages." exports first.
void RunInitActionsFor(const LumoMovie* movie, LumoCIH* pCIH, uint32_t index);
// Checks both blocks and fixes the movie up: streams bound, labels made,
// host handles asked for, import files taken from the loader. Null (after
// the report) when the blocks are refused; nothing was bound or asked then.
LumoMovie* Relocate(const char* szFileName, const uint8_t* pImage, uint32_t nImageSize, const uint8_t* pConstFile,
                    uint32_t nConstFileSize, uintptr_t hFile);
// Binds imports to the exporting files' characters and links the movie's
// own characters; announces every bitmap to the host.
void LinkCharacters(LumoMovie* movie, uintptr_t hFile);
// Gives back what Relocate and LinkCharacters took, and deletes the movie.
void Unrelocate(LumoMovie* movie);
// The character a loaded file exports under the name, or null.
LumoCharDef* FindExport(LumoFile* file, const char* name);
// The index of a character in the movie's table; -1 ("NOT_REACHED") when absent.
int32_t IndexOfCharacter(const LumoMovie* movie, const LumoCharDef* def);
// The import record whose index is `index`, or -1.
int32_t ImportSlotOf(const LumoMovie* movie, int32_t index);
}  // namespace LumoAnimation
