#pragma once

// The root of the game's screens and the menu screens it opens.
//
// UIScreenManager is a screen without a movie ("screen") under which every
// in-game and front-end screen opens as a child at a level path. The main
// loops put it in one of three modes, which decide which pads and buttons
// it listens to and what they open: in a single-player game START opens
// "pause" and SELECT "inventory", in a multiplayer game START opens the
// pressing player's pause overlay, and in the front end it opens the first
// menu ("start", or "scoreseol" after a level) on the next running tick.
// It also shows objective messages in the HUD's "obj_text" box, one at a
// time, each for 90 ticks of its sequence with a gap of 5. CreateScreens
// makes the game's six script objects and hands them to the UI player,
// which owns them from then on. Main thread only.
//
// Failures: input in an unknown mode is reported and ignored; a running
// tick outside the front end fails its check and still opens the menu; a
// missing "obj_text" box is reported and the text is still freed; an
// objective text that finds fewer than four free steps on the sequence is
// dropped with a report.
//
// Menu screens: a screen whose movie lays its entries out as a grid of rows
// and columns, numbered row by row. The movie describes the grid once with
// "SetMenuOptions"; from then on the direction buttons move the selection
// (wrapping, or clamped per axis) and the screen tells the movie's script
// object when the selection changes ("OnDeselect" then "OnSelect"), an
// entry is activated or deactivated, or a child screen closed. Until the
// options arrive the menu listens to no button. Script methods and input
// run inside the player's update and the UI tick, on the main thread.
//
// Failures: an unknown button name binds no button and is reported; the
// same button for activate and deactivate is reported (activate wins); a
// maximum index below 1 is refused with a report and changes nothing.

#include <cstdint>

#include "common/singleton.h"
#include "common/string.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "lumo_layer/lumoscreen.h"

// What a menu tells its owner; each answer is ignored.
class UIMenuEvents {
public:
    virtual ~UIMenuEvents() = default;
    virtual int32_t OnSelect(int32_t index) = 0;
    virtual int32_t OnDeselect(int32_t index) = 0;
    virtual int32_t OnActivate(int32_t index) = 0;
    virtual int32_t OnDeactivate(int32_t index) = 0;
    virtual int32_t OnCloseChild() = 0;
};

// The menu events as calls of the script functions of the same names on the
// object at `path`, the index as decimal text.
class UIMenuScriptEvents : public UIMenuEvents {
public:
    explicit UIMenuScriptEvents(const char* path) : m_ScriptPath(path != nullptr ? path : "") {}
    int32_t OnSelect(int32_t index) override { return Call("OnSelect", index); }
    int32_t OnDeselect(int32_t index) override { return Call("OnDeselect", index); }
    int32_t OnActivate(int32_t index) override { return Call("OnActivate", index); }
    int32_t OnDeactivate(int32_t index) override { return Call("OnDeactivate", index); }
    int32_t OnCloseChild() override;
    const char* GetScriptPath() const { return m_ScriptPath.c_str(); }

private:
    int32_t Call(const char* function, int32_t index);
    String m_ScriptPath;
};

class UIMenuScreen;

// Calls a script function of the menu's movie once when the next
// full-motion video closes ("VideoClose"); each SetCallback arms it again.
class UIMovieCallback : public CEventHandler {
public:
    static constexpr uint16_t kPriority = 0x8000;
    explicit UIMovieCallback(UIMenuScreen* screen) : m_pScreen(screen) {}
    ~UIMovieCallback() override;
    // Replaces the function; links the message unless already linked.
    void SetCallback(const char* function);
    void HandleEvents(const CMsg& msg) override;
    const char* GetFunction() const { return m_Function.c_str(); }
    bool IsArmed() const { return m_VideoClose.IsRegistered() && IsLinkedToMsg(m_VideoClose); }

private:
    void Disarm();

    UIMenuScreen* m_pScreen;
    String m_Function;
    CEventId m_VideoClose;
};

class UIMenuScreen : public LumoScreen {
public:
    enum Flags : uint32_t { FLAG_CLAMP_ROWS = 1, FLAG_CLAMP_COLS = 2, FLAG_DEFAULT_BACK = 4 };
    enum : int32_t { NO_BUTTON = -1, NUM_MENU_METHODS = 3 };
    enum : int32_t { BUTTON_LEFT = 2, BUTTON_RIGHT = 3, BUTTON_UP = 4, BUTTON_DOWN = 5 };
    struct ButtonName {
        const char* text;
        int32_t button;
    };
    static const ButtonName kButtonNames[4];

    // Listens on controller 0, to no button yet.
    explicit UIMenuScreen(const char* movieName);
    ~UIMenuScreen() override;

    // The screen's seven, then "SetMenuOptions", "SetMaximumIndex",
    // "SetMovieCallback".
    void RegisterScriptMethods() override;
    // The current entry is selected when the menu shows.
    void OnShown() override;
    void OnChildClosed(LumoScreen* child) override;
    // Activate, deactivate (or back, with "defaultBack"), else a move.
    void HandleInput(uint32_t controller, uint32_t button) override;

    // Takes ownership of `events`, deleting the old receiver (which first
    // hears the current entry deselected while the menu is open). Rows and
    // columns below 1 count as 1 and bind no direction buttons of that axis.
    void SetOptions(int32_t rows, int32_t cols, UIMenuEvents* events, int32_t activate, int32_t deactivate,
                    uint32_t flags);
    // Entries past `max` cannot be selected; a selection past them moves to
    // the last one without events.
    void SetMaximumIndex(int32_t max);
    // Wraps or clamps the position, refuses an index past the maximum
    // (keeping the index), and tells the receiver of a change while open.
    void UpdateSelection();

    // The button a name gives; "" gives none, an unknown name none with a report.
    static int32_t LookupButton(const char* text);

    int32_t GetIndex() const { return m_Index; }
    int32_t GetRows() const { return m_Rows; }
    int32_t GetCols() const { return m_Cols; }
    int32_t GetMaximum() const { return m_Max; }
    int32_t GetActivate() const { return m_Activate; }
    int32_t GetDeactivate() const { return m_Deactivate; }
    uint32_t GetFlags() const { return m_Flags; }
    UIMenuEvents* GetEvents() const { return m_pEvents; }
    const UIMovieCallback& GetMovieCallback() const { return m_MovieCallback; }

    static LumoValue* ScriptSetMenuOptions(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptSetMaximumIndex(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptSetMovieCallback(LumoValue* pThis, int32_t nArgs);

private:
    UIMenuEvents* m_pEvents = nullptr;
    UIMovieCallback m_MovieCallback;
    int32_t m_Rows = 1;
    int32_t m_Cols = 1;
    int32_t m_Max = 0;
    int32_t m_XPos = 0;
    int32_t m_YPos = 0;
    int32_t m_Index = 0;
    int32_t m_Activate = NO_BUTTON;
    int32_t m_Deactivate = NO_BUTTON;
    uint32_t m_Flags = 0;
};

class UIScreenManager : public LumoScreen, public CEventHandler, public Singleton<UIScreenManager> {
public:
    enum Mode : int32_t { MODE_NONE = -1, MODE_IN_GAME = 0, MODE_MULTIPLAYER = 1, MODE_FRONT_END = 2 };
    // The UI buttons of the game's screens.
    enum Button : uint32_t {
        BUTTON_START = 0,
        BUTTON_SELECT = 1,
        BUTTON_LEFT = 2,
        BUTTON_RIGHT = 3,
        BUTTON_UP = 4,
        BUTTON_DOWN = 5,
        BUTTON_ACCEPT = 6,
        BUTTON_CANCEL = 7,
        BUTTON_INVENTORY_MENU = 8,
        BUTTON_RESTART_MENU = 9,
    };
    static constexpr int32_t NUM_METHODS = 1;
    static constexpr int32_t SEQUENCE_CAPACITY = 32;
    static constexpr uint16_t TICK_PRIORITY = 0x8000;
    static constexpr uint32_t OBJECTIVE_SHOW_TICKS = 90;
    static constexpr uint32_t OBJECTIVE_GAP_TICKS = 5;
    // Show, wait, hide, wait.
    static constexpr int32_t OBJECTIVE_STEPS = 4;
    // Ticks DestroyScreens gives the screens to finish closing.
    static constexpr int32_t DESTROY_TICKS = 64;

    // One of the pair of allocators, so that the player's registry frees it.
    static void* operator new(size_t size) noexcept { return LumoExtObject::operator new(size); }
    static void operator delete(void* p, size_t size) { LumoExtObject::operator delete(p, size); }

    UIScreenManager();
    ~UIScreenManager() override;
    // The screen's, not the event handler's.
    using LumoScreen::Close;
    using LumoScreen::Open;

    // Makes "score", "objective", "pause", "inventory", "gameflow" (when the
    // game host has one) and "screen", in this order, and registers each
    // with the UI player; a refused registration deletes its object. Once,
    // after the UI layer module exists.
    static void CreateScreens();
    // Closes the manager and its children, drops the objective texts still
    // queued (freeing their copies) and runs the UI tick until every screen's
    // sequence is clear (at most DESTROY_TICKS ticks), so that the player's
    // shutdown finds them hidden. Before the UI layer module goes.
    static void DestroyScreens();

    // Masks and mode, then opens the manager (a no-op when open); mode 2
    // arms the one-shot front-end menu tick.
    void SetMode(int32_t mode);
    int32_t GetMode() const { return m_Mode; }

    // The screen's seven, then "CreateMenu".
    void RegisterScriptMethods() override;
    void HandleInput(uint32_t controller, uint32_t button) override;
    // Whether a screen may act on `controller`'s Start press: it takes the
    // press from the input layer (the one being delivered, else the newest),
    // and only the first reader to take a press acts on it, so one press
    // opens or closes one thing. Not while the debug menu is shown: the
    // press is left to it, and closes it.
    static bool TakeStart(uint32_t controller);
    // `iMsgRunningTick` only: the front end's first menu, once the UI
    // layer's "base" movie is in.
    void HandleEvents(const CMsg& msg) override;

    // Queues the text (copied) to show in "obj_text" for 90 ticks.
    void ShowObjectiveText(const String& text);

    // ("movie name"): a new menu screen with that movie, its methods registered.
    static LumoValue* ScriptCreateMenu(LumoValue* pThis, int32_t nArgs);
    // A new menu screen for the movie, its methods registered; null when out of memory.
    static UIMenuScreen* CreateMenu(const char* movieName);

private:
    void LinkRunningTick();
    void UnlinkRunningTick();
    void OpenChildMenu(const char* movieName);
    static uint32_t ShowObjectiveStep(void* object, uint32_t ticks, uintptr_t data);
    static uint32_t HideObjectiveStep(void* object, uint32_t ticks, uintptr_t data);
    static uint32_t ObjectiveWaitStep(void* object, uint32_t ticks, uintptr_t count);

    int32_t m_Mode = MODE_NONE;
    // Set by DestroyScreens: queued texts are freed without being shown.
    bool m_Destroying = false;
};
