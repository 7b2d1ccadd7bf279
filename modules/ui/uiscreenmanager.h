#pragma once

// The in-game screens' manager, so far the mode the shell puts it in
// (single player, multiplayer or front end) and the objective texts it is
// asked to show, which this form records in order. Created by the game
// services. Main thread only.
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
#include <string>
#include <vector>

#include "common/singleton.h"
#include "common/string.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "lumo_layer/lumoscreen.h"

class UIScreenManager : public Singleton<UIScreenManager> {
public:
    enum Mode : int32_t { MODE_SINGLE_PLAYER = 0, MODE_MULTIPLAYER = 1, MODE_FRONT_END = 2 };

    void SetMode(int32_t mode) { m_mode = mode; }
    int32_t GetMode() const { return m_mode; }
    // Closes one of the manager's screens by index; no screen is made yet,
    // so there is nothing to close.
    void Close(int32_t /*screenIndex*/) {}

    // An objective's message for the HUD's "obj_text" element; a null text
    // shows nothing.
    void ShowObjectiveText(const char* text) {
        if (text != nullptr) m_objectiveTexts.emplace_back(text);
    }
    const std::vector<std::string>& GetObjectiveTexts() const { return m_objectiveTexts; }

private:
    int32_t m_mode = MODE_FRONT_END;
    std::vector<std::string> m_objectiveTexts;
};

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
