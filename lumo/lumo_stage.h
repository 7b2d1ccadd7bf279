#pragma once

// What the script engine asks of the stage that the movie runtime keeps: the
// level instances, the player object's own references (for the collector)
// and the movie file an instance belongs to (for the graph dumps). One
// interface with a null default, which the runtime replaces while it runs.
// Also the player-wide rendering context. Player thread only.

#include <cstddef>
#include <cstdint>

#include "lumo/cih.h"
#include "lumo/lumoactionpool.h"
#include "lumo/lumocontainers.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumorenderingcontext.h"
#include "lumo/lumostacks.h"

class LumoNativeHash;

// The player's drag state: the target (counted; undefined when none), the
// bounds (-9999.0 in all four: unconstrained) and the pointer offsets.
struct LumoDragState {
    static constexpr float kNoBound = -9999.0f;
    LumoValue* pTarget = nullptr;
    float left = kNoBound, top = kNoBound, right = kNoBound, bottom = kNoBound;
    float offsetX = 0.0f, offsetY = 0.0f;
};

// Makes the clip (one more reference) the drag target, unconstrained; unless
// the centre is locked, the offset keeps the pointer where it holds the clip.
void LumoBeginDrag(LumoDragState* drag, LumoCIH* clip, bool lockCentre);

class LumoStageServices {
public:
    virtual ~LumoStageServices() = default;
    // The level instance of that number, created empty when a movie is loaded
    // but the level is not; null without a movie.
    virtual LumoCIH* GetLevel(int32_t level);
    // Passes the player object's references to the global reference visitor.
    virtual void VisitPlayerReferences();
    // The movie file name (without extension) of an animation or level instance; "" when none.
    virtual const char* GetMovieName(LumoCIH* instance);
    // The instance's target path text; empty by default.
    virtual void GetTargetPath(LumoCIH* instance, ZuString* out);
    // The member table of a sprite, level or text instance; null by default.
    virtual LumoNativeHash* GetPropertyTable(LumoCIH* instance);
    // The property table a button instance's data answers for it; null by default.
    virtual LumoNativeHash* GetButtonPropertyTable(LumoCIH* instance);

    // What the timeline, clip and drag actions use; each default does
    // nothing and answers "none".
    // The sprite's zero-based current frame; -1 for no sprite.
    virtual int32_t GetCurrentFrame(LumoCIH* sprite);
    // Shows the zero-based frame and runs its frame actions.
    virtual void GotoFrame(LumoCIH* sprite, int32_t frame);
    // Sets or clears the sprite's playing bit.
    virtual void SetPlaying(LumoCIH* sprite, bool playing);
    virtual bool IsPlaying(LumoCIH* sprite);
    // The zero-based frame of the label in the clip's labels, or -1.
    virtual int32_t FindFrameLabel(LumoCIH* clip, const char* label);
    // Runs that frame's actions of the clip's character on the instance.
    virtual void CallFrameActions(LumoCIH* clip, int32_t frame, LumoCIH* on);
    // A new instance of the source's character in the parent's display list
    // at the depth with the name, its clip-event flags, morph ratio and
    // load-actions mark copied, then the init object's members (when one is
    // given) assigned to a sprite copy; null when none is made.
    virtual LumoCIH* PlaceClone(LumoCIH* source, LumoCIH* parent, int32_t depth, const ZuString& name,
                                LumoValue* initObject);
    // The instance at a depth of the parent's display list, or null.
    virtual LumoCIH* FindAtDepth(LumoCIH* parent, int32_t depth);
    // Takes the instance out of its parent's display list.
    virtual void RemoveInstance(LumoCIH* instance);
    // Makes the player handle the instances created during actions.
    virtual void RegisterNewInstances();
    // The player clock in milliseconds.
    virtual int32_t GetPlayerTime();
    // The drag state; null when the player has none.
    virtual LumoDragState* GetDragState();
    virtual void GetPointer(int32_t* x, int32_t* y);
    // Raises or clears the mark of a sprite event handler of that name.
    virtual void SetEventHandlerFlag(LumoCIH* instance, const ZuString& name, bool set);
    // Queues the load of the movie (name without extension) into the level
    // or clip the target text names; an empty name unloads the target.
    virtual void LoadMovie(const char* name, const char* target);
    // The level's loading state; calls on a level in state 0 or 2 run
    // nothing. The default, 1, is a level whose movie runs.
    virtual int32_t GetLevelState(LumoCIH* level);
};

// Installs the runtime's services; null restores the null default.
void LumoSetStageServices(LumoStageServices* services);
LumoStageServices& LumoGetStageServices();

LumoCIH* LumoGetLevel(int32_t level);

// One interval timer: the function (counted), its period and the time left
// in milliseconds, the object of a method timer (not counted; undefined for
// a function timer) and the extra arguments (counted).
struct LumoIntervalTimer {
    uint32_t bInUse = 0;
    LumoValue* pCBFunction = nullptr;
    float fInterval = 0.0f;
    float fRemaining = 0.0f;
    LumoValue* pTarget = nullptr;
    _LumoValuePtrStack pParams;
};

// A button drawn in the last frame, counted, with its transform then.
struct LumoButtonInstance {
    LumoCIH* pCIH = nullptr;
    LumoMatrix2D matrix;
};

// The player object: its per-frame state (timers, queued input, new
// instances, buttons, the input sets, the root list and the action queue).
struct LumoAnimationPoolData {
    LumoAnimationPoolData() = default;
    ~LumoAnimationPoolData();
    LumoAnimationPoolData(const LumoAnimationPoolData&) = delete;
    LumoAnimationPoolData& operator=(const LumoAnimationPoolData&) = delete;
    // The player's one object comes from host memory; null when the host has none.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p, size_t size);

    // The timer records, taken from host memory once with the parms'
    // iMaxIntervalTimers; false (and no timers) for 0 or no memory.
    bool CreateIntervalTimers(int32_t maxIntervalTimers);
    int32_t GetMaxIntervalTimers() const { return iMaxIntervalTimers; }
    // Frees one record: its function and arguments released.
    void FreeIntervalTimer(int32_t index);
    void ClearIntervalTimers();
    // Counts every timer down by the frame's milliseconds; one whose time
    // has passed below 0 is called once (its this, then its arguments) and
    // gets its interval back. A timer whose script function has no live
    // defining instance, or one defined on a level, is cleared instead.
    void UpdateTimers(float fElapsedMs);
    // Clears the timers of script functions that the unloading movie
    // defined, or whose defining instance has lost its data; native timers stay.
    void CancelTimersOf(LumoCIH* movie);
    // Runs the action queue until it is empty: each record in turn (a
    // record of a sprite that has moved on from the frame it was queued for
    // is skipped; frame 0 always runs), the new instances after each action
    // record and at the end. Records queued meanwhile run in the same drain,
    // at most the ring's capacity of records in all; the rest are dropped,
    // reported. A call made while a drain runs leaves the records to it.
    void RunActions();
    // Whether the modal root is set and is neither the instance nor one of its ancestors.
    bool IsOutsideInputMask(LumoCIH* instance) const;
    // Every drawn button is a defined button instance (or has left the stage).
    bool ValidateButtonList() const;
    // Passes the pool's references to the reference visitor.
    void VisitReferences();

    // The queued input list, taken from host memory once with the parms'
    // iMaxQueuedInputs; false (and no list) when the host has none to give.
    bool CreateInputQueue(int32_t maxQueuedInputs);
    // Appends an input word unless the list is full or its last word is the
    // same; an appended word is also recorded while saved inputs record.
    void QueueInput(uint32_t word);
    // (key << 17) | ((state & 127) << 10) | ((controller & 255) << 2) | 1.
    void QueueDigitalInput(uint32_t key, uint32_t state, uint32_t controller);
    // Keeps the stick values of key 501 (left) or 502 (right), then queues
    // (key << 17) | (controller << 2) | 1.
    void QueueAnalogInput(float value1, float value2, uint32_t controller, uint32_t key);
    void ClearInputQueue() { nQueuedInputs = 0; }
    // Dispatches every queued word in order, then empties the queue.
    void ProcessQueuedInput();
    // A focused button without a grid name loses the focus; without a
    // focus, the first grid-named button of the button set gains it.
    void EnsureFocus();
    // The modal root: only instances inside it receive input; null for none.
    void SetInputMask(LumoCIH* instance) { pInputMask = instance; }
    // The list of drawn buttons, taken from host memory once; no list (and
    // no buttons kept) for a capacity of 0 or no memory.
    bool CreateButtonInstanceList(int32_t maxButtonInstances);
    // Keeps a drawn button with its transform; past the capacity the button
    // is dropped, reported once.
    void AddButtonInstance(LumoCIH* button, const LumoMatrix2D& matrix);
    void RemoveButtonInstance(LumoCIH* button);
    void ClearButtonInstances();
    // The list of sprites and buttons made since the last drain, taken from
    // host memory once with the parms' iMaxNewMovieClips; false (and no list)
    // for a capacity of 0 or no memory.
    bool CreateNewInstanceList(int32_t maxNewInstances);
    // Keeps the instance (one more reference) till the next drain. A full
    // list is drained first (reported once); while a drain runs, the entries
    // it has run make room, and with none run yet the instance is left to
    // its parent's next advance.
    void AddNewInstance(LumoCIH* instance);
    // Every occurrence goes, its reference released; the last entry fills the hole.
    void RemoveNewInstance(LumoCIH* instance);
    // In order: a button still in state 0 shows its first state, a sprite
    // that has shown no frame runs its first one; each entry's reference is
    // released and the list is empty. Entries appended meanwhile are run in
    // the same pass; a call made while one runs leaves them to it.
    void ProcessNewInstances();
    // The button, input and listener sets, from general memory with the
    // parms' capacities.
    void CreateSets(int32_t buttonSetSize, int32_t inputSetSize, int32_t listenerSetSize);
    // Adds a button to the button set, or an instance with key events to
    // the input set, unless it is there; past the set's capacity the
    // instance is left out, reported once per set.
    void AddToButtonSet(LumoCIH* button);
    void AddToInputSet(LumoCIH* instance);
    // Everything of the pool that names an instance leaving the stage: the
    // three sets, the drawn buttons and the new instances, each reference
    // released.
    void ForgetInstance(LumoCIH* instance);
    // The root list of levels and loaded movies (_level0 at depth 0), made
    // at start-up; false without memory.
    bool CreateRootList() { return rootList.Create(); }
    // Timers, queued inputs, actions and buttons, new instances, the sets and the mask.
    void Clear();

    LumoIntervalTimer* aIntervalTimers = nullptr;
    int32_t nIntervalTimers = 0;
    int32_t iMaxIntervalTimers = 0;
    // The player clock in milliseconds: one frame period more at every
    // frame step (the GetTime action reads it).
    int32_t nPlayerTime = 0;
    // The input word of the record running now (read by the Key object).
    uint32_t nCurrentInputWord = 0;
    bool bRunningActions = false;

    uint32_t* aQueuedInputs = nullptr;
    int32_t nQueuedInputs = 0;
    int32_t m_iMaxQueuedInputs = 0;
    struct Stick {
        float fValue1 = 0.0f;
        float fValue2 = 0.0f;
        uint8_t nController = 0;
    };
    Stick leftStick;
    Stick rightStick;
    LumoCIH* pInputMask = nullptr;
    // The focused button, counted; null when none.
    LumoCIH* pFocusButton = nullptr;
    uint8_t bNavigationDisabled = 0;
    // The drag state (its target counted) and the pointer position.
    LumoDragState drag;
    int32_t nPointerX = 0;
    int32_t nPointerY = 0;
    LumoButtonInstance* aButtonInstanceList = nullptr;
    int32_t nButtonInstances = 0;
    int32_t iMaxButtonInstances = 0;
    bool bButtonListFullReported = false;
    LumoCIH** apNewInsts = nullptr;
    int32_t nNewInsts = 0;
    int32_t m_iMaxNewMovieClips = 0;
    bool bNewInstsFullReported = false;
    // While ProcessNewInstances runs: the entry it is at.
    bool bProcessingNewInsts = false;
    int32_t nNewInstWalk = -1;
    _LumoSet buttonSet;    // every button on the stage
    _LumoSet inputSet;     // instances with key clip events or handlers
    _LumoSet listenerSet;  // script key listeners
    // Where input dispatch copies a set before walking it, made with the sets.
    LumoValue** apInputSnapshot = nullptr;
    int32_t nInputSnapshotSize = 0;
    LumoValue** apButtonSnapshot = nullptr;
    int32_t nButtonSnapshotSize = 0;
    LumoValue** apListenerSnapshot = nullptr;
    int32_t nListenerSnapshotSize = 0;
    bool bButtonSetFullReported = false;
    bool bInputSetFullReported = false;
    // Made by CreateRootList; without a state until then.
    LumoDisplayList rootList{LumoDisplayList::NoState{}};
    // The action queue, sized by the parms' iActionPoolSize at start-up.
    LumoActionPool actionPool;
    // The debug frame names of what the pool runs every frame, made once.
    ZuString actionsFrameName{"LumoRun-Actions"};
    ZuString functionsFrameName{"LumoRun-Functions"};
    ZuString timerFrameName{"LumoTimerFunc"};
};

constexpr uint32_t LumoInputState_Pressed = 0;
constexpr uint32_t LumoInputState_Released = 1;
constexpr uint32_t LumoInputState_WheelUp = 3;
constexpr uint32_t LumoInputState_WheelDown = 4;
constexpr uint32_t LumoInputState_MouseMove = 5;
constexpr uint32_t LumoInputType_Left = 1;
constexpr uint32_t LumoInputType_Right = 2;
constexpr uint32_t LumoInputType_Up = 14;
constexpr uint32_t LumoInputType_Down = 15;
constexpr uint32_t LumoInputType_LeftAnalogStick = 501;
constexpr uint32_t LumoInputType_RightAnalogStick = 502;

// The running player's object; null outside its life.
extern LumoAnimationPoolData* gpPool;
