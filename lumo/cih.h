#pragma once

// Character instance handles (kinds 12 to 19): the script-side value of an
// instance on the stage. The movie runtime owns the instance and fills these
// fields; the script engine reads them through the handle tests and
// accessors below. A removed instance's handle stays as an undefined value.

#include <cstdint>

#include "lumo/lumovalue.h"
#include "lumo/string/zustring.h"

class LumoDisplayList;
struct LumoRect;
struct LumoRenderingContext;

// Multipliers alpha, red, green, blue (1.0 = 100 %), then offsets alpha,
// red, green, blue in 0..1 units (value / 255). The game reads the eight
// floats in this order.
struct LumoColourTransform {
    float m[8] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

// a, b, c, d, tx, ty: (x, y) maps to (a x + c y + tx, b x + d y + ty).
struct LumoMatrix2D {
    float m[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
};

class LumoCIH : public LumoGCValue {
public:
    static constexpr uint32_t kZombieMask = 0xFFFF;
    static constexpr uint32_t kChangedBit = 1u << 16;
    static constexpr uint32_t kValueFlagBit = 1u << 17;  // the flag of value slots 5 and 6
    static constexpr uint32_t kDepthMask = (1u << 17) - 1;
    static constexpr uint32_t kPlaceFrameShift = 17;
    static constexpr uint32_t kPlaceFrameMask = ((1u << 14) - 1) << kPlaceFrameShift;
    static constexpr uint32_t kLifetimeShift = 18;
    static constexpr uint32_t kLifetimeMask = 3u << kLifetimeShift;
    // Lifetime states: live, a zombie kept in memory, removed although still referenced.
    static constexpr uint32_t kStateLive = 0, kStateZombie = 1, kStateRemovedReferenced = 2;
    static constexpr int32_t kNumProperties = 22;
    // The zombie count stops here rather than wrap to 0 (which would free
    // a movie still referenced); a movie that reached it stays a zombie.
    static constexpr uint32_t kMaxZombieCount = 0xFFFF;

    // Property cache entries, built from the matrix and colour transform on
    // first use.
    enum CachedProperty : int32_t {
        kCacheX = 0,
        kCacheY = 1,
        kCacheXScale = 2,
        kCacheYScale = 3,
        kCacheRotation = 6,
        kCacheAlpha = 7,
        kCacheRed = 8,
        kCacheGreen = 9,
        kCacheBlue = 10,
        kCacheVisible = 11,
        kCacheSize = 12,
    };

    // Never on the release list; the owner clears mbIsDefined when the instance goes.
    // The handle holds a reference on its parent until its members go.
    LumoCIH(uint32_t kind, const ZuString& name, LumoCIH* parent);
    ~LumoCIH() override;
    // A zombie keeps its last reference: the zombie list lets it go.
    void Release() override;
    // The member table lives with the instance's data on the stage.
    LumoNativeHash* GetPropertyTable() override;
    bool ContainsNativeHashVirtual() override { return GetPropertyTable() != nullptr; }
    bool GetProtoOverridden() override { return (mnState & kValueFlagBit) != 0; }
    void SetProtoOverridden(bool overridden) override;
    // The built-in properties, handlers and methods (lumoclip.h).
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    bool SetNativeMember(const ZuString* name, LumoValue* value) override;
    // What the instance shows beneath it goes first, then the members and
    // the parent's reference.
    void OnDestroy() override;
    void DestroyGCPointers() override;
    // The parent (as "Parent"), the members and, for sprites, the display list.
    void MarkReferences() override;
    // Moves the handle's reference from the old parent to the new one.
    void SetParent(LumoCIH* parent);

    bool isShapeInst() const;
    bool isSpriteInst(bool bUndefOK = false) const;
    bool isCharacterInst() const;
    bool isButtonInst() const;
    bool isTextInst() const;
    bool isStaticTextInst() const;
    bool isMorphInst() const;
    bool isAnimationInst(bool bUndefOK = false) const;
    bool isLevelInst() const;
    bool isSpriteInstBase(bool bUndefOK = false) const;

    // The instance data, null after the assertion when the test fails.
    void* AsCharacterInst();
    void* AsSpriteInst();
    void* AsSpriteInstBase();
    void* AsTextInst();
    void* AsStaticTextInst();
    void* AsButtonInst();
    void* AsShapeInst();
    void* AsMorphInst();
    void* AsAnimationInst();

    uint32_t GetRemovalState() const { return (mnState & kLifetimeMask) >> kLifetimeShift; }
    void SetRemovalState(uint32_t state);
    uint32_t GetZombieCount() const { return mnState & kZombieMask; }
    // The count of script functions that still hold this movie; while it is
    // not 0 the runtime keeps a removed movie usable. Raising it at its limit
    // is reported and leaves it there for good; lowering it at 0 is reported.
    // Reaching 0 lets the player release finished zombies.
    void AddZombieRef();
    void DropZombieRef();
    int32_t GetDepth() const { return static_cast<int32_t>(mnDepthWord << 15) >> 15; }
    void SetDepth(int32_t depth) {
        mnDepthWord = (mnDepthWord & ~kDepthMask) | (static_cast<uint32_t>(depth) & kDepthMask);
    }
    int32_t GetPlaceFrame() const { return static_cast<int32_t>(mnDepthWord << 1) >> 18; }
    void SetPlaceFrame(int32_t frame) {
        mnDepthWord = (mnDepthWord & ~kPlaceFrameMask) |
                      ((static_cast<uint32_t>(frame) << kPlaceFrameShift) & kPlaceFrameMask);
    }
    bool GetChangedByScript() const { return (mnState & kChangedBit) != 0; }
    void SetChangedByScript() { mnState |= kChangedBit; }

    // The nearest animation or level instance up the parent links (itself when one).
    LumoCIH* FindAnimationRoot();
    // The topmost instance above this one.
    LumoCIH* GetTop();
    // Shapes, texts and buttons have content; sprite kinds when something
    // they show has. Undefined handles have none.
    bool HasContent();
    // Adds this instance and everything it shows to the seven counters:
    // loaded movies, movie clips, buttons, static texts, editable texts,
    // morphs, shapes.
    void CountInstances(uint32_t* pMCInfo);
    // Whether the instance is among this one's parents.
    bool IsAncestor(const LumoCIH* ancestor) const;
    // False when this instance or one above it was hidden by script.
    bool IsVisibleInTree() const;
    // Whether this instance draws above the other: depths compared level
    // by level from the root, an instance drawing above its ancestors.
    bool CompareDepthOrder(const LumoCIH* other) const;

    // Takes a loaded movie off the stage. One whose script functions are
    // still held elsewhere is kept as a zombie while the zombie list has
    // room (its instances and members go, the instance stays), else it is
    // freed with a warning and marked removed-while-referenced. A zombie or
    // an undefined handle is left alone.
    void Unload(bool bRunOnUnload);
    // The display list's removal: pending loads and queued actions of the
    // instance go, it unloads (running its unload code unless the player
    // is stopping), a handle scripts still hold turns undefined, and the
    // list's reference is dropped.
    void RemoveFromStage();
    // A new movie clip or loaded movie gets a fresh "prototype" and the
    // movie-clip class as __proto__; one whose character is exported under
    // a registered class takes that class (advanced once, then its
    // constructor called on it); then its inherited handlers are recorded.
    void InitInstance();

    // Clip-event masks; one bit per event.
    enum ClipEvent : uint32_t {
        kEventLoad = 0x1, kEventEnterFrame = 0x2, kEventUnload = 0x4, kEventMouseMove = 0x8,
        kEventMouseDown = 0x10, kEventMouseUp = 0x20, kEventKeyDown = 0x40, kEventKeyUp = 0x80,
        kEventData = 0x100, kEventInitialize = 0x200, kEventPress = 0x400, kEventRelease = 0x800,
        kEventReleaseOutside = 0x1000, kEventRollOver = 0x2000, kEventRollOut = 0x4000,
        kEventDragOver = 0x8000, kEventDragOut = 0x10000, kEventKeyPress = 0x20000, kEventConstruct = 0x40000,
    };
    // The events a timeline's clip actions and inherited handlers can take,
    // and those among them that need key input.
    static constexpr uint32_t kTimelineEvents = 0x201c7;
    static constexpr uint32_t kKeyEvents = 0x200c0;

    // Queues the sprite's clip actions for the events in the mask (enter
    // frame, and a key press whose key is the argument's input type, at the
    // front; the rest at the back) and, with bCallHandler, its handler
    // function for the event at the front (an inherited "onLoad" at the back
    // as well). True when anything was queued; false for other kinds.
    bool FireClipEvent(uint32_t mask, uint32_t argument, bool bCallHandler);
    // A movie clip leaving the stage: its unload clip code, then its
    // "onUnload" function (own or inherited), both before this returns.
    void RunUnloadEvent();
    // Whether the clip actions, the member table or its prototype's listen to an event of the mask.
    bool HasClipEventListener(uint32_t mask);
    // Marks each timeline handler the instance inherits; true when a key handler was marked.
    bool RegisterInheritedHandlers();
    // The handler bits of the member table, set when a script assigns a handler and cleared when it deletes one.
    void AddHandlerMask(uint32_t bits);
    void RemoveHandlerMask(uint32_t bits);

    // The stage position of the instance's origin: its matrix composed with
    // its ancestors', the root's applied last. Either pointer may be null.
    void GetGlobalPosition(float* x, float* y);

    // Bounds as {left, top, right, bottom}. GetBounds measures in the
    // parent's space (starting from an empty rectangle), GetGlobalBounds on
    // the stage; GetBoundsInContext grows the rectangle through the
    // context's current matrix. A level adds nothing; a morph adds nothing
    // and says so.
    void GetBounds(LumoRect* bounds);
    void GetGlobalBounds(LumoRect* bounds);
    void GetBoundsInContext(LumoRenderingContext* ctx, LumoRect* bounds);
    // Draws this instance's own content inside the transform its list set
    // up; the mode reaches the game's draw calls. A hidden instance draws nothing.
    void Render(LumoRenderingContext* ctx, int32_t mode);
    // A text field's string for the game, asked for when the field changed;
    // a field that grows or shrinks moves to keep its auto-size anchor.
    void AllocateTextString(LumoCIH* owner);
    // Gives a text field's string back to the game; a sprite does so for its list.
    void FreeText();

    // A button shows the records of the states in the mask, each at the
    // depth of its index; nothing changes when the mask is the current one.
    void SetButtonState(int32_t mask);

    // Builds the cache once (null, reported, when there is no memory).
    float* EnsurePropertyCache();
    float GetCachedProperty(int32_t index);
    // Stores the value, sets the changed flag to bChanged and updates the
    // matrix or colour transform the entry stands for.
    void SetCachedProperty(int32_t index, float value, bool bChanged);

    ZuString mName;
    LumoMatrix2D mMatrix;
    LumoColourTransform mColour;
    static constexpr uint32_t kCacheBytes = kCacheSize * sizeof(float);
    float* mpPropertyCache = nullptr;  // kCacheSize floats, from the non-GC allocator
    LumoCIH* mpParent;          // counted; change it through SetParent
    void* mpInstanceData = nullptr;
    LumoCIH* mpPrevSibling = nullptr;
    LumoCIH* mpNextSibling = nullptr;
    // Bits 0-16: the depth, a signed 17-bit number; bits 17-30: the
    // placement frame, a signed 14-bit number, all ones (-1, none) at first.
    uint32_t mnDepthWord = kPlaceFrameMask;
    uint32_t mnState = 0;       // zombie count, changed flag, lifetime state
};

// The member table of a sprite, button, text or loaded-movie instance: 8
// slots from general memory, counted; null without memory.
LumoNativeHash* LumoNewMemberTable();
// Frees a table LumoNewMemberTable made (null is allowed).
void LumoFreeMemberTable(LumoNativeHash* table);
