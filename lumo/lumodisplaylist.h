#pragma once

// Display lists: the depth-ordered character instances that a movie clip or
// button shows, behind a head value that is never drawn, found or counted.
// Items follow the head in ascending depth; at most one defined item per
// depth, an undefined one may still be linked and a new item at its depth
// goes in front of it. A linked item holds one reference taken by the list;
// unlinking keeps it, removal drops it. Rendering walks the items with the
// masks they open and close, through the rendering context, and allocates
// nothing. Player thread only.
//
// Limits: a subtree nested deeper than the context's stacks, and masks past
// the 32 a list can hold open at once, are reported once: the deeper subtree
// is not drawn, a further mask draws as a plain item.

#include <cstdint>

#include "lumo/cih.h"
#include "lumo/lumocontainers.h"
#include "lumo/lumorenderingcontext.h"

struct LumoCharDef;
class LumoMovie;
class LumoNativeHash;
class LumoDisplayList;

// Kind-specific data of an instance; memory from the player's general
// allocator with each class's size.
class LumoCharacterInst {
public:
    LumoCharacterInst() = default;
    LumoCharacterInst(const LumoCharacterInst&) = delete;
    LumoCharacterInst& operator=(const LumoCharacterInst&) = delete;
    // Destroys what the instance shows beneath it.
    virtual void ReleaseChildren() {}
    virtual ~LumoCharacterInst();
    // Releases the values of the member table and marks the data released.
    virtual void ReleaseMembers();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p, size_t size);

    int32_t nClipDepth = -1;   // -1: no mask; else masks the items above up to this depth
    int32_t nPlaceFrame = -1;  // the parent sprite's frame at creation; -1 when none
    const LumoCharDef* pCharacter = nullptr;
    LumoNativeHash* pMembers = nullptr;
    uint8_t bReleased = 0;
};

class LumoShapeInst : public LumoCharacterInst {};
class LumoStaticTextInst : public LumoCharacterInst {};

// A text format set on a text field; unset fields hold -1 (size -1.0,
// alignment 3, font empty).
struct LumoTextFormatRecord {
    ZuString font;
    float fSize = -1.0f;
    int32_t nColour = -1;
    int32_t nAlignment = 3;
    uint32_t nFlags = 0;
    int32_t anMore[3] = {-1, -1, -1};
    static void* operator new(size_t size) noexcept { return LumoAllocSized(static_cast<uint32_t>(size)); }
    static void operator delete(void* p) { if (p) LumoFreeSized(p); }
};

// A dynamic text field. The game renders its text: nUpdateFlags collect what
// changed since the last string (bit 0: the string is current) and travel
// with the next string request.
class LumoTextInst : public LumoCharacterInst {
public:
    static constexpr uint32_t kStringCurrent = 1;
    static constexpr uint32_t kInitialUpdateFlags = 6;
    // nFlags: the field owns a run-time character record; border; background; wheel scrolling.
    static constexpr uint32_t kOwnsCharacter = 1, kBorder = 2, kBackground = 4, kMouseWheel = 8;
    static constexpr int32_t kAutoSizeLeft = 0, kAutoSizeRight = 1, kAutoSizeCentre = 2, kAutoSizeNone = 3;
    // The field's string goes back to the game with it (see FreeText).
    ~LumoTextInst() override;

    ZuString text;
    ZuString variable;
    uintptr_t hString = 0;  // null, LumoEmptyTextString(), or the game's string
    uint32_t nTextColour = 0;
    int32_t nMaxScroll = 1;
    int32_t nScroll = 1;
    uint32_t nBackgroundColour = 0xFFFFFFFFu;
    uint32_t nBorderColour = 0xFF000000u;
    int32_t nAutoSize = kAutoSizeNone;
    int32_t nAlignment = 0;
    // What the game's layout gave back: a value it keeps, the text's width and height, one spare word.
    float fLayoutValue = 0.0f;
    float fTextWidth = 0.0f;
    float fTextHeight = 0.0f;
    uint32_t nLayoutSpare = 0;
    LumoRect rect;
    float fFontHeight = 0.0f;
    int32_t nFontIndex = -1;
    LumoTextFormatRecord* pTextFormat = nullptr;  // owned; created on first use
    uint32_t nUpdateFlags = kInitialUpdateFlags;
    uint32_t nFlags = 0;  // the k... bits above
};

// The handle every empty text field shares: no string of the game's.
uintptr_t LumoEmptyTextString();
// A new field's layout, colour and texts from its edit-text character.
void LumoInitTextInst(LumoTextInst* text, const LumoCharDef* character);
// The name of the font character the field names; null when it names none.
const char* LumoFontCharacterName(const LumoTextInst* text);

class LumoMorphInst : public LumoCharacterInst {
public:
    float fRatio = 0.0f;
};

// The merged effect of a frame range's placements at one depth.
struct LumoControlInfo {
    const LumoCharDef* pCharacter = nullptr;  // null for a pure move
    bool bHasMatrix = false;
    bool bHasColour = false;
    LumoMatrix2D matrix;
    uint32_t aColour[2] = {};  // packed multipliers and offsets, as the placement holds them
    const uint8_t* pClipActions = nullptr;
    float fRatio = 0.0f;
    uint32_t nFlags = 0;       // the union of the placements' flags
    int32_t nFrame = -1;       // the frame of the placement that made the character
    int32_t nClipDepth = -1;
    uint32_t nName = 0;        // the name text of the placement, 0 for none
};

// A frame range's controls by ascending depth: the last control seen at a
// depth holds it (a removal replaces a placement; a move merges into the
// placement before it). Lives for one frame jump.
class LumoControlList {
public:
    struct Item {
        uint32_t nControl = 0;  // the control record's offset in the movie image
        uint32_t eType = 0;
        int32_t nDepth = 0;
        LumoControlInfo info;   // placements only
    };
    LumoControlList(const LumoMovie* movie, LumoCIH* owner) : pMovie(movie), pOwner(owner) {}
    // A placement or removal control of the movie's frame; others are not kept.
    void AddControl(uint32_t control, int32_t frame);
    const LumoMovie* GetMovie() const { return pMovie; }
    LumoCIH* GetOwner() const { return pOwner; }
    LumoVector<Item> items;

private:
    const LumoMovie* pMovie;
    LumoCIH* pOwner;
};

// The list's state: one pointer to its head value.
struct LumoDisplayListState {
    LumoCIH* pHead = nullptr;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p, size_t size);
};

class LumoDisplayList {
public:
    static constexpr int32_t kMaxMasks = 32;
    static constexpr int32_t kRenderMaskDraw = 1;
    static constexpr int32_t kRenderMaskRelease = -1;

    // Makes the state and its head (no state when the player has no memory).
    LumoDisplayList();
    // A list without a state, for an owner that makes it later (Create).
    struct NoState {};
    explicit LumoDisplayList(NoState) {}
    // Makes the state and its head unless there is one; false without memory.
    bool Create();
    ~LumoDisplayList();
    LumoDisplayList(const LumoDisplayList&) = delete;
    LumoDisplayList& operator=(const LumoDisplayList&) = delete;

    LumoDisplayListState* GetState() const { return pState; }
    void SetState(LumoDisplayListState* state) { pState = state; }
    // The first item after the head, or null.
    LumoCIH* First() const { return pState ? pState->pHead->mpNextSibling : nullptr; }

    // With a name, the first undefined item of that name; else the item at
    // the depth (or null). *ppPrev is the item before the answer's place.
    LumoCIH* FindItem(int32_t nDepth, const ZuString* name, LumoCIH** ppPrev) const;
    LumoCIH* InsertAfter(LumoCIH* prev, LumoCIH* item);
    LumoCIH* InsertAtDepth(int32_t nDepth, LumoCIH* item);
    // A new instance value of the kind over the data, linked at the depth.
    LumoCIH* AddNew(int32_t nDepth, uint32_t kind, LumoCharacterInst* data, LumoCIH* parent);
    // Unlinks, clears both links and keeps the list's reference.
    LumoCIH* Unlink(LumoCIH* item);
    // Nothing for null or undefined items; else the parent's member of the
    // item's name (when it is this item) goes, the item is unlinked and
    // leaves the stage.
    void RemoveItem(LumoCIH* item);
    void RemoveAtDepth(int32_t nDepth);
    // Removes whatever is at the item's depth.
    void RemoveInstance(LumoCIH* item);

    // Finds or makes the instance of the character at the depth: a defined
    // item there is reused (*isNew false), an undefined one of the same name
    // is revived, replace removes what is there first. Null (reported) for
    // a character type without an instance class, and for a character
    // placed inside an instance of itself or too deep (kMaxPlaceNesting).
    LumoCIH* CreateInstance(int32_t nDepth, const LumoCharDef* character, const ZuString* name, LumoCIH* parent,
                            bool replace, int32_t nClipDepth, bool* isNew);
    // One placement: the item given, or the one CreateInstance supplies;
    // the colour transform, matrix and clip actions only when given.
    // A new instance registers its events. A sprite-based item takes the
    // named members of a defined init object (not "__proto__" or
    // "prototype") as script assignments.
    LumoCIH* PlaceCharacter(LumoCIH* item, int32_t nDepth, const LumoCharDef* character, const ZuString* name,
                            LumoCIH* parent, bool replace, int32_t nClipDepth, const LumoColourTransform* cxform,
                            const LumoMatrix2D* matrix, const uint8_t* clipActions, float ratio,
                            LumoValue* initObject = nullptr);
    // PlaceCharacter without an init object, the colour transform given as
    // a placement holds it: two packed words (ColourTransformFromBytes), or null.
    LumoCIH* PlaceCharacterPacked(LumoCIH* item, int32_t nDepth, const LumoCharDef* character, const ZuString* name,
                                  LumoCIH* parent, bool replace, int32_t nClipDepth, const uint32_t* packedColour,
                                  const LumoMatrix2D* matrix, const uint8_t* clipActions, float ratio);
    // A timeline placement record of the movie (checked when it loaded); a
    // move at an empty depth places the record's character. A missing
    // character is skipped with a report.
    LumoCIH* ApplyPlaceObject2(const LumoMovie* movie, uint32_t control, LumoCIH* parent);
    // A timeline removal record: whatever is at its depth goes.
    void RemoveObject(const LumoMovie* movie, uint32_t control);
    // Brings the list to the state the controls describe: items that match
    // their control stay (with its transform unless a script set theirs),
    // others are replaced or created; items without a control go unless
    // keep is set. Depths from 16384 up and script-made sprites stay as they are.
    void ApplyControlList(const LumoControlList& controls, bool keep);

    // Mode 1 draws a mask, -1 releases one; any other is passed on.
    void Render(LumoRenderingContext* ctx, int32_t mode);
    // Grows the bounds by every defined item that is neither a level nor a mask.
    void AccumulateBounds(LumoRect* bounds, LumoRenderingContext* ctx);
    // Gives the game back the strings of every text field, sprites' lists included.
    void ReleaseTextCaches();
    // Moves every sprite item on one frame (and, through it, its own list),
    // and every button's list, in list order. An item unlinked while it
    // advanced sends the walk back to the first item, past the items this
    // pass already advanced.
    void AdvanceChildren();
    // Removes the first item until none is left; with forget set each is
    // unloaded as well. Script runs between removals cannot make it skip or
    // revisit an item.
    void ClearAll(bool forget);
    // ClearAll, then the head and the state go.
    void Destroy();

    // Reports every item, the head included, to the collector's visitor.
    void VisitReferences();
    // Whether some item (the head included) has content.
    bool AnyItemHasContent();
    // Counts every item (the head included) into the seven counters.
    void CountItems(uint32_t* pMCInfo);

    // Forgets the once-only reports (at player start-up).
    static void ResetReports();

private:
    static void ResetAdvanceReports();
    static void ResetRenderReports();
    LumoCIH* CreateFromControl(const LumoControlList& controls, const LumoControlList::Item& control);
    void ReplaceFromControl(LumoCIH* item, const LumoControlList& controls, const LumoControlList::Item& control);

    LumoDisplayListState* pState = nullptr;
};

// Sprite-based data: frame, flags and the child list.
class LumoSpriteInstBase : public LumoCharacterInst {
public:
    static constexpr uint32_t kLoadEventPending = 1u << 24;
    static constexpr uint32_t kPlaying = 1u << 25;
    LumoSpriteInstBase() { nFlags = kPlaying; }
    // A clip a script made lets its run-time record go.
    ~LumoSpriteInstBase() override;
    void ReleaseChildren() override { displayList.Destroy(); }

    int32_t nFrame = -1;
    uint32_t nFlags = 0;
    const uint8_t* pClipActions = nullptr;
    uint32_t nClipEventMask = 0;  // the union of the clip actions' event flags
    LumoDisplayList displayList;
    int32_t nFrameMarker = 0;
    int32_t bOwnsCharacter = 0;
    uint32_t nAdvancePass = 0;  // the last AdvanceChildren pass that advanced it
};

class LumoSpriteInst : public LumoSpriteInstBase {};

class LumoButtonInst : public LumoCharacterInst {
public:
    void ReleaseChildren() override { displayList.Destroy(); }
    int32_t nState = 0;
    LumoDisplayList displayList;
    uint32_t nAdvancePass = 0;
};

// One tick of a sprite placed by a timeline: the next frame's placements
// (back to frame 0 after the last, placed anew), then its children. Frame
// actions and clip events are not run here. Sprites nested deeper than
// kMaxAdvanceNesting are not advanced (reported once).
constexpr int32_t kMaxAdvanceNesting = 64;
// No instance is created inside an instance of its own character, nor below
// more than this many instances (the advance walk's limit); both refusals
// are reported with the movie and the character.
constexpr int32_t kMaxPlaceNesting = kMaxAdvanceNesting;
void LumoAdvanceSprite(LumoCIH* sprite);
// A sprite's events of an advance, after its frame: EnterFrame (once its
// load event is no longer pending, or always for a loaded movie), then a
// pending Load, each with its handler. False when code they ran took the
// sprite's data away.
bool LumoFireFrameEvents(LumoCIH* sprite, uint32_t* flags);
// The first frame of a new sprite, from outside the advance walk: the
// nesting limit applies to its place in the tree.
void LumoRunFirstFrame(LumoCIH* sprite);
// The least form of a sprite's frame jump: ignored unless 0 <= frame <
// frame count and frame differs from the current one. The next frame runs
// its placements; any other target re-synchronises the list with the
// placements collected from the current frame (forward) or frame 0 (back).
void LumoGotoFrame(LumoCIH* sprite, int32_t frame);
// The current frame and the flags word (playing bit, load pending) of a
// movie clip or loaded movie; null for other kinds.
int32_t* LumoSpriteFrame(LumoCIH* sprite);
uint32_t* LumoSpriteFlags(LumoCIH* sprite);
// Shows frame 0 again: the controls of frame 0 applied to the list, items
// that match them kept.
void LumoRestartTimeline(const LumoMovie* movie, uint32_t timeline, LumoDisplayList* list, LumoCIH* parent);

// Whether a kind's handles carry the display list's instance data.
inline bool LumoIsListKind(uint32_t kind) { return kind >= LumoVFT_CharShapeInst && kind <= LumoVFT_CharMorphInst; }
// The instance data of a handle the display list made; null for other kinds.
inline LumoCharacterInst* LumoGetCharacterInst(LumoCIH* item) {
    if (!item || !LumoIsListKind(item->getVtblIndex())) return nullptr;
    return static_cast<LumoCharacterInst*>(item->mpInstanceData);
}
// The data of a timeline kind or of a loaded movie; null for other kinds.
inline LumoCharacterInst* LumoGetInstanceData(LumoCIH* item) {
    if (!item) return nullptr;
    const uint32_t kind = item->getVtblIndex();
    if (!LumoIsListKind(kind) && kind != LumoVFT_CharAnimationInst) return nullptr;
    return static_cast<LumoCharacterInst*>(item->mpInstanceData);
}
// The sprite data (frame, flags, marker, child list) of a movie clip or a
// loaded movie; null for other kinds.
inline LumoSpriteInstBase* LumoGetSpriteData(LumoCIH* item) {
    const uint32_t kind = item ? item->getVtblIndex() : 0;
    if (kind != LumoVFT_CharSpriteInst && kind != LumoVFT_CharAnimationInst) return nullptr;
    return static_cast<LumoSpriteInstBase*>(static_cast<LumoCharacterInst*>(item->mpInstanceData));
}
// The list an instance shows beneath it (movie clip, button, loaded movie);
// null for other kinds and for instances without data.
LumoDisplayList* LumoGetDisplayList(LumoCIH* item);

// Two packed words (alpha, red, green, blue bytes, most significant first,
// each / 255): multipliers, then offsets.
LumoColourTransform ColourTransformFromBytes(uint32_t mul, uint32_t add);
// The value kind a character type's instances have; 3 for types without one.
uint32_t CharacterTypeToValueKind(uint32_t type);
// Button-condition bits to the clip-event bits of the same transitions.
uint32_t ButtonConditionsToClipEvents(uint32_t conditions);
// Debug frame kinds of the frame code the player runs.
constexpr uint32_t LumoFrameKind_InitActions = 0x100000;
constexpr uint32_t LumoFrameKind_FrameActions = 0x200000;
// The frame an advance entered: its actions queued under the negated frame
// as the sprite's marker, which then names the frame.
void LumoQueueEnteredFrame(const LumoMovie* movie, uint32_t timeline, LumoCIH* sprite, int32_t* marker,
                           int32_t frame);
// Runs the frame's action streams at once, in order, on the sprite (which
// may be null); a frame outside the timeline runs nothing.
void LumoFrameActions(const LumoMovie* movie, uint32_t timeline, LumoCIH* sprite, int32_t frame);
// The frame of a label in the timeline the clip (movie clip or loaded
// movie) shows, or -1.
int32_t LumoFindFrameLabel(LumoCIH* clip, const char* label);
// Runs that frame's actions of the clip's timeline at once on `on`.
void LumoCallFrameActions(LumoCIH* clip, int32_t frame, LumoCIH* on);
// Applies the placement and removal controls of one frame of a timeline
// (the record offset of the main character or a sprite) to the list; the
// frame's other controls are not run here.
void LumoDoFrameControls(const LumoMovie* movie, uint32_t timeline, int32_t frame, LumoDisplayList* list,
                         LumoCIH* parent);
