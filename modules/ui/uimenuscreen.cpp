// Menu screens: the grid selection, the script's receiver of menu events
// and the video-close callback.
#include "modules/ui/uiscreenmanager.h"

#include <cstdio>
#include <cstring>

#include "common/assert.h"
#include "lumo/lumoextobject.h"
#include "lumo/lumoplayer.h"

namespace {

// Drives a grid menu whose size, buttons and event target the movie sets by script.
// ScriptSetMenuOptions reads an options object and hands SetOptions a new event receiver; after
// that, HandleInput moves a tentative position, UpdateSelection turns it into a valid index, and
// the receiver is told of the change. m_XPos, m_YPos and m_Index describe one entry and have to
// change together. UIMovieCallback works apart from the grid, as a one-shot listener that calls a
// script function when the video-close message arrives.
const char* const kVideoClose = "VideoClose";

// A member of the options object; null when it is missing or undefined, so
// that it reads as 0, "" or false.
LumoValue* OptionMember(LumoValue* options, const char* name) {
    LumoNativeHash* table = options != nullptr ? options->GetPropertyTable() : nullptr;
    if (table == nullptr) return nullptr;
    const ZuString key(name);
    LumoValue* value = table->Lookup(&key);
    return value != nullptr && value->getIsDefined() ? value : nullptr;
}
int32_t OptionNumber(LumoValue* options, const char* name) {
    LumoValue* value = OptionMember(options, name);
    return value != nullptr ? value->ToNumber() : 0;
}
bool OptionBool(LumoValue* options, const char* name) {
    LumoValue* value = OptionMember(options, name);
    return value != nullptr && value->ToBoolean();
}
// A missing option leaves `out` untouched, so the caller's string keeps its initial empty value.
void OptionText(LumoValue* options, const char* name, ZuString* out) {
    if (LumoValue* value = OptionMember(options, name)) value->ToText(out);
}

// Null when the value leads to no screen or to a screen that is not a menu.
UIMenuScreen* MenuOf(LumoValue* value) { return dynamic_cast<UIMenuScreen*>(LumoScreen::ScreenOf(value)); }

}  // namespace

// ---- UIMenuScriptEvents ----

int32_t UIMenuScriptEvents::Call(const char* function, int32_t index) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", index);
    LumoCallFunction(function, nullptr, m_ScriptPath.c_str(), 1, text);
    return 0;
}

int32_t UIMenuScriptEvents::OnCloseChild() {
    LumoCallFunction("OnCloseChild", nullptr, m_ScriptPath.c_str(), 0);
    return 0;
}

// ---- UIMovieCallback ----

UIMovieCallback::~UIMovieCallback() { Disarm(); }

void UIMovieCallback::SetCallback(const char* function) {
    m_Function = function != nullptr ? function : "";
    // When already armed, only the function name changes; the message stays registered and linked
    // once.
    if (IsArmed()) return;
    RegisterMsg(m_VideoClose, kVideoClose, nullptr);
    LinkMsg(m_VideoClose, nullptr, kPriority);
}

void UIMovieCallback::HandleEvents(const CMsg& msg) {
    if (!m_VideoClose.IsRegistered() || msg.Id != GetMsgId(m_VideoClose)) return;
    // Disarmed before the call, so that a script arming it again from inside
    // the call keeps its new callback.
    const String function = m_Function;
    Disarm();
    LumoCallFunction(function.c_str(), nullptr, m_pScreen->GetPath(), 0);
}

// May be called when nothing is armed, as the destructor does after the callback has fired. The
// steps of SetCallback are undone in reverse, the link before the registration.
void UIMovieCallback::Disarm() {
    if (!m_VideoClose.IsRegistered()) return;
    if (IsLinkedToMsg(m_VideoClose)) UnLinkMsg(m_VideoClose);
    UnRegisterMsg(m_VideoClose);
}

// ---- UIMenuScreen ----

const UIMenuScreen::ButtonName UIMenuScreen::kButtonNames[4] = {
    {"ACCEPT", 6},
    {"CANCEL", 7},
    {"SELECT", 1},
    {"START", 0},
};

UIMenuScreen::UIMenuScreen(const char* movieName)
    : LumoScreen(nullptr, NUM_MENU_METHODS, 0), m_MovieCallback(this) {
    SetMovieName(movieName);
    EnableController(0, true);
}

UIMenuScreen::~UIMenuScreen() { delete m_pEvents; }

void UIMenuScreen::RegisterScriptMethods() {
    LumoScreen::RegisterScriptMethods();
    SetMember("SetMenuOptions", NewNativeFunction(ScriptSetMenuOptions));
    SetMember("SetMaximumIndex", NewNativeFunction(ScriptSetMaximumIndex));
    SetMember("SetMovieCallback", NewNativeFunction(ScriptSetMovieCallback));
}

// The match is exact and case-sensitive. Empty text quietly means no button, while an unknown name
// asserts before giving the same answer.
int32_t UIMenuScreen::LookupButton(const char* text) {
    if (text == nullptr || text[0] == '\0') return NO_BUTTON;
    for (const ButtonName& name : kButtonNames)
        if (std::strcmp(text, name.text) == 0) return name.button;
    ZU_ASSERT_MSG(false, "Failed to lookup event %s for UI Menu", text);
    return NO_BUTTON;
}

void UIMenuScreen::SetOptions(int32_t rows, int32_t cols, UIMenuEvents* events, int32_t activate,
                              int32_t deactivate, uint32_t flags) {
    // The old receiver hears of the deselection before it is deleted below, and only on a visible
    // menu, the condition UpdateSelection also applies.
    if (GetState() == STATE_VISIBLE && m_pEvents != nullptr) m_pEvents->OnDeselect(m_Index);
    // The menu owns its receiver: it is deleted here when replaced and otherwise in the
    // destructor. Passing the current one again keeps it alive.
    if (events != m_pEvents) delete m_pEvents;
    // Cleared first, so buttons enabled by earlier options do not stay active under the new ones.
    ClearButtons();
    m_Activate = activate;
    m_Deactivate = deactivate;
    m_pEvents = events;
    if (cols > 0) {
        EnableButton(BUTTON_LEFT, true);
        EnableButton(BUTTON_RIGHT, true);
    }
    if (rows > 0) {
        EnableButton(BUTTON_UP, true);
        EnableButton(BUTTON_DOWN, true);
    }
    if (m_Activate != NO_BUTTON) EnableButton(m_Activate, true);
    if (m_Deactivate != NO_BUTTON) {
        ZU_ASSERT_MSG(m_Activate != m_Deactivate, "Menu options set with the same button for activate and deactivate");
        EnableButton(m_Deactivate, true);
    }
    // A count of 0 or less leaves that direction's buttons off but still counts as one line, so
    // the remainders in UpdateSelection never divide by zero. 5 rows and 0 columns give a 5 by 1
    // grid with 5 entries, moved through with up and down.
    m_Rows = rows > 0 ? rows : 1;
    m_Cols = cols > 0 ? cols : 1;
    m_Max = m_Rows * m_Cols;
    m_Flags = flags;
    // The position carries over from the old grid and is fitted to the new one: column 2 in a grid
    // of 2 columns wraps to 0, or becomes 1 when columns are clamped.
    UpdateSelection();
}

void UIMenuScreen::SetMaximumIndex(int32_t max) {
    // With no entries, max - 1 below would make the index negative.
    ZU_CHECK_MSG(max >= 1, , "UIMenuScreen::SetMaximumIndex(%d): a menu keeps at least one entry", max);
    m_Max = max;
    // A selection past the new end moves to the last entry. With 3 columns and entry 5 selected, a
    // maximum of 4 gives index 3, column 0, row 1.
    if (max <= m_Index) {
        m_Index = max - 1;
        m_XPos = m_Index % m_Cols;
        m_YPos = m_Index / m_Cols;
    }
    UpdateSelection();
}

void UIMenuScreen::UpdateSelection() {
    const int32_t old = m_Index;
    // Columns and rows each either stop at the edge or wrap. Wrapping takes the remainder twice
    // because % keeps the sign in C++: column -1 of 3 gives -1, then -1 + 3 = 2, and 2 % 3 = 2.
    if ((m_Flags & FLAG_CLAMP_COLS) != 0)
        m_XPos = m_XPos < 0 ? 0 : (m_XPos >= m_Cols ? m_Cols - 1 : m_XPos);
    else
        m_XPos = (m_XPos % m_Cols + m_Cols) % m_Cols;
    if ((m_Flags & FLAG_CLAMP_ROWS) != 0)
        m_YPos = m_YPos < 0 ? 0 : (m_YPos >= m_Rows ? m_Rows - 1 : m_YPos);
    else
        m_YPos = (m_YPos % m_Rows + m_Rows) % m_Rows;
    m_Index = m_YPos * m_Cols + m_XPos;
    // Happens when the last row is only partly filled: in a grid of 2 rows and 3 columns with a
    // maximum of 5, moving right from entry 4 would reach 5 and is refused.
    if (m_Index >= m_Max) {
        // A refused move: the position goes back to the entry that stays
        // selected, so the next move starts from what the player sees.
        m_Index = old;
        m_XPos = old % m_Cols;
        m_YPos = old / m_Cols;
    }
    // A hidden menu changes its index silently; OnShown then reports whichever entry is selected.
    if (m_Index != old && GetState() == STATE_VISIBLE && m_pEvents != nullptr) {
        m_pEvents->OnDeselect(old);
        m_pEvents->OnSelect(m_Index);
    }
    ZU_ASSERT(m_XPos >= 0 && m_XPos < m_Cols);
    ZU_ASSERT(m_YPos >= 0 && m_YPos < m_Rows);
    ZU_ASSERT(m_Index >= 0 && m_Index < m_Max);
}

void UIMenuScreen::HandleInput(uint32_t, uint32_t button) {
    const int32_t pressed = static_cast<int32_t>(button);
    // The two assigned buttons are tested before the arrows and return, so pressing one never
    // moves the selection.
    if (pressed == m_Activate) {
        if (m_pEvents != nullptr) m_pEvents->OnActivate(m_Index);
        return;
    }
    if (pressed == m_Deactivate) {
        // With this flag the menu goes back by itself and the receiver gets no deactivate event.
        if ((m_Flags & FLAG_DEFAULT_BACK) != 0)
            Back();
        else if (m_pEvents != nullptr)
            m_pEvents->OnDeactivate(m_Index);
        return;
    }
    switch (pressed) {
        case BUTTON_LEFT: --m_XPos; break;
        case BUTTON_RIGHT: ++m_XPos; break;
        case BUTTON_UP: --m_YPos; break;
        case BUTTON_DOWN: ++m_YPos; break;
        default: break;
    }
    UpdateSelection();
}

void UIMenuScreen::OnShown() {
    if (m_pEvents != nullptr) m_pEvents->OnSelect(m_Index);
}

void UIMenuScreen::OnChildClosed(LumoScreen*) {
    if (m_pEvents != nullptr) m_pEvents->OnCloseChild();
}

LumoValue* UIMenuScreen::ScriptSetMenuOptions(LumoValue* pThis, int32_t nArgs) {
    UIMenuScreen* menu = MenuOf(pThis);
    ZU_CHECK(menu != nullptr, GetUndefined());
    LumoValue* options = nArgs > 0 ? GetParameter(0) : nullptr;
    // Without an options object each member reads as 0, empty or false, which gives a menu of one
    // entry with no buttons assigned.
    const int32_t rows = OptionNumber(options, "numRows");
    const int32_t cols = OptionNumber(options, "numColumns");
    ZuString activate, deactivate, path;
    OptionText(options, "activate", &activate);
    OptionText(options, "deactivate", &deactivate);
    OptionText(options, "path", &path);
    uint32_t flags = 0;
    if (OptionBool(options, "clampRows")) flags |= FLAG_CLAMP_ROWS;
    if (OptionBool(options, "clampCols")) flags |= FLAG_CLAMP_COLS;
    if (OptionBool(options, "defaultBack")) flags |= FLAG_DEFAULT_BACK;
    // SetOptions takes ownership of the receiver, so it is not deleted here.
    menu->SetOptions(rows, cols, new UIMenuScriptEvents(path.c_str()), LookupButton(activate.c_str()),
                     LookupButton(deactivate.c_str()), flags);
    return GetUndefined();
}

LumoValue* UIMenuScreen::ScriptSetMaximumIndex(LumoValue* pThis, int32_t nArgs) {
    UIMenuScreen* menu = MenuOf(pThis);
    ZU_CHECK(menu != nullptr, GetUndefined());
    LumoValue* value = nArgs > 0 ? GetParameter(0) : nullptr;
    // A missing argument becomes 0, which SetMaximumIndex refuses, leaving the menu as it was.
    menu->SetMaximumIndex(value != nullptr ? value->ToNumber() : 0);
    return GetUndefined();
}

LumoValue* UIMenuScreen::ScriptSetMovieCallback(LumoValue* pThis, int32_t nArgs) {
    UIMenuScreen* menu = MenuOf(pThis);
    ZU_CHECK(menu != nullptr, GetUndefined());
    ZuString function;
    if (LumoValue* value = nArgs > 0 ? GetParameter(0) : nullptr) value->ToText(&function);
    menu->m_MovieCallback.SetCallback(function.c_str());
    return GetUndefined();
}
