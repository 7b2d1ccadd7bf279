// The debug menu page: its list, cursor, pad input and drawing.
#include "framework/modules/debugmenu/debugmenu.h"

#include <cmath>

#include "framework/core/input/inputdevicemanager.h"
#include "framework/toolkits/font/fontmanager.h"

namespace {

// Keeps a priority-ordered list of lines and lets a pad move through and operate it. HandleInput
// turns the pads into at most one action per call and passes it to the cursor, to the line under
// the cursor or to the manager. Draw derives the screen page from that same cursor, so there is no
// scroll position to keep in step. The stored cursor index may lie past the end after removals, so
// code here reads it through CursorIndex and checks for an empty list before using it to reach a
// line.
constexpr uint32_t kPortCount = 4;

// The colours of the font manager's palette the page draws in.
constexpr uint32_t kColourPageMarker = 4;
constexpr uint32_t kColourCursor = 14;
constexpr uint32_t kColourSelectable = 12;
constexpr uint32_t kColourUnselectable = 10;

// Repeat rows fire on the press and again while the button is held; Pressed rows fire on the press
// alone, so holding A or B does not select or go back over and over.
enum class PadTest { Repeat, Pressed };

struct PadActionMapping {
    DebugMenu::Action action;
    uint32_t buttons;
    PadTest test;
    bool needsModifier;
};

// Walked in order; the fast rows come before the plain ones of the same
// button, so a held modifier takes them first.
constexpr PadActionMapping kPadActions[] = {
    {DebugMenu::ACTION_PREV_ITEM, DebugMenu::BUTTON_DPAD_UP, PadTest::Repeat, false},
    {DebugMenu::ACTION_NEXT_ITEM, DebugMenu::BUTTON_DPAD_DOWN, PadTest::Repeat, false},
    {DebugMenu::ACTION_DECREMENT_FAST, DebugMenu::BUTTON_DPAD_LEFT, PadTest::Repeat, true},
    {DebugMenu::ACTION_DECREMENT, DebugMenu::BUTTON_DPAD_LEFT, PadTest::Repeat, false},
    {DebugMenu::ACTION_INCREMENT_FAST, DebugMenu::BUTTON_DPAD_RIGHT, PadTest::Repeat, true},
    {DebugMenu::ACTION_INCREMENT, DebugMenu::BUTTON_DPAD_RIGHT, PadTest::Repeat, false},
    {DebugMenu::ACTION_BACK, DebugMenu::BUTTON_B, PadTest::Pressed, false},
    {DebugMenu::ACTION_SELECT, DebugMenu::BUTTON_A, PadTest::Pressed, false},
};

// A page built without a manager still works, on the common allocator.
IAllocator* ManagerAllocator() {
    const DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr();
    IAllocator* m_pAllocator = pManager != nullptr ? pManager->GetAllocator() : nullptr;
    ZU_ASSERT(0 != m_pAllocator);
    return m_pAllocator != nullptr ? m_pAllocator : GetDefaultAllocator();
}

// Any of the buttons in the mode on the port; no pads, no buttons.
bool TestPad(uint32_t mask, uint32_t port, uint8_t mode) {
    const InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    // The port is checked before it is narrowed to 8 bits, so a large value cannot wrap round to a
    // valid port.
    return pInput != nullptr && port < kPortCount &&
           pInput->TestButton(static_cast<uint8_t>(port), static_cast<uint16_t>(mask), mode);
}

void DrawLine(FontManager& fonts, float x, float y, const String& text) {
    QvV2d position{x, y};
    fonts.DrawText(&position, DEBUG_MENU_TEXT_SCALE, text.c_str());
}

}  // namespace

DebugMenu::DebugMenu(const char* title)
    : m_pAllocator(ManagerAllocator()), m_name(title != nullptr ? title : "") {
    // The page holds its own reference for as long as the list lives, because the list's storage
    // comes from this allocator.
    m_pAllocator->AddRef();
    m_pItems = new ItemVector(StlIAllocatorAdapter<DebugMenuItem*>(m_pAllocator));
}

DebugMenu::~DebugMenu() {
    if (m_isOpen) {
        if (DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr()) pManager->ForgetMenu(this);
        // Cleared before the lines are deleted, so that RemoveItem does not close pages or look
        // for a new cursor line while the page is being torn down.
        m_isOpen = false;
    }
    while (!m_pItems->empty()) delete m_pItems->front();  // each item takes itself out
    delete m_pItems;
    // The reference goes last, after the list has given its storage back.
    m_pAllocator->Release();
}

DebugMenuItem* DebugMenu::AddItem(DebugMenuItem* pItem) {
    ZU_CHECK(pItem, nullptr);
    // Ownership is settled before the list is touched, so a refused line leaves the page
    // unchanged. The scan below then passes equal priorities: with 10, 5, 5, 1 in the list, a new
    // 5 goes in at index 3.
    if (!pItem->SetMenuOwner(this)) return nullptr;
    auto at = m_pItems->begin();
    while (at != m_pItems->end() && (*at)->GetPriority() >= pItem->GetPriority()) ++at;
    m_pItems->insert(at, pItem);
    return pItem;
}

void DebugMenu::RemoveItem(DebugMenuItem* pItem, bool deleteItem) {
    ZU_CHECK(pItem, );
    const uint32_t index = IndexOf(pItem);
    if (index >= GetNumItems()) return;
    if (m_isOpen && index == CursorIndex()) {
        if (DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr()) pManager->CloseMenusAbove(this);
        // The line that goes still counts while the next one is chosen; when
        // no other line is selectable the cursor keeps its index.
        const uint32_t next = NextSelectable(index);
        // The erase below shifts the later lines down by one. With the cursor at 2 and the next
        // selectable line at 3, that line ends up at 2; if the search wrapped to 0, the index 0 is
        // still right.
        if (next != index) m_currItemIndex = next > index ? next - 1 : next;
    }
    m_pItems->erase(m_pItems->begin() + index);
    // The owner is cleared once the line is off the list and before any delete, so its destructor
    // does not find this page as its owner.
    pItem->SetMenuOwner(nullptr);
    if (deleteItem) delete pItem;
}

void DebugMenu::RemoveItemByName(const String& name, bool deleteItem) {
    // Folding A to Z only and comparing whole names: lower-casing both
    // sides and comparing them.
    for (DebugMenuItem* pItem : *m_pItems) {
        if (pItem->GetName().CompareNoCase(name) == 0) {
            // The loop must end here: the erase invalidates its iterators, and the line itself may
            // be gone.
            RemoveItem(pItem, deleteItem);
            return;
        }
    }
}

// Unlike RemoveItemByName, this lookup distinguishes upper and lower case.
DebugMenuItem* DebugMenu::FindItem(const char* name) const {
    if (name == nullptr) return nullptr;
    for (DebugMenuItem* pItem : *m_pItems)
        if (pItem->GetName().Compare(name) == 0) return pItem;
    return nullptr;
}

// A line that is not on the page gives the item count, which callers test for as "not found".
uint32_t DebugMenu::IndexOf(const DebugMenuItem* pItem) const {
    uint32_t index = 0;
    while (index < GetNumItems() && (*m_pItems)[index] != pItem) ++index;
    return index;
}

// Limits the stored index to the last line: a stored 4 with 3 lines left gives 2. An empty list
// returns the stored index as it is, so it must not be used to reach a line then.
uint32_t DebugMenu::CursorIndex() const {
    const uint32_t count = GetNumItems();
    return count != 0 && m_currItemIndex >= count ? count - 1 : m_currItemIndex;
}

DebugMenuItem* DebugMenu::GetCurrItem() const { return m_pItems->empty() ? nullptr : (*m_pItems)[CursorIndex()]; }

void DebugMenu::OnOpen() {
    m_isOpen = true;
    ResetCursor();
}

void DebugMenu::OnClose() { m_isOpen = false; }

void DebugMenu::ResetCursor() {
    if (m_pItems->empty()) return;
    m_currItemIndex = 0;
    const DebugMenuItem* pCurrItem = (*m_pItems)[0];
    ZU_ASSERT(pCurrItem);
    if (pCurrItem == nullptr || !pCurrItem->IsSelectable()) SelectNextItem();
}

// Needs a non-empty list and a start inside it: the count minus one would wrap on an empty list,
// and the loop ends by meeting start again. With 4 lines of which 1 and 3 are not selectable,
// starting from 2 passes 3, wraps and returns 0. Start itself comes back when no other line
// qualifies, whether or not it is selectable.
uint32_t DebugMenu::NextSelectable(uint32_t start) const {
    const uint32_t last = GetNumItems() - 1;
    uint32_t index = start;
    do {
        index = index == last ? 0 : index + 1;
    } while (index != start && !(*m_pItems)[index]->IsSelectable());
    return index;
}

void DebugMenu::SelectNextItem() {
    if (m_pItems->empty()) return;
    // Starting from CursorIndex also brings a stored index that lay past the end back into range.
    m_currItemIndex = NextSelectable(CursorIndex());
}

void DebugMenu::SelectPrevItem() {
    if (m_pItems->empty()) return;
    const uint32_t last = GetNumItems() - 1;
    const uint32_t start = CursorIndex();
    uint32_t index = start;
    do {
        // Mirrors NextSelectable, wrapping from 0 to the last line, and likewise ends at start
        // when no other line is selectable.
        index = index == 0 ? last : index - 1;
    } while (index != start && !(*m_pItems)[index]->IsSelectable());
    m_currItemIndex = index;
}

bool DebugMenu::IncrementCurrentItem(int count) {
    if (m_pItems->empty()) return false;
    DebugMenuItem* pItem = GetCurrItem();
    ZU_CHECK(pItem, false);
    // The line applies its own limits, so false here can simply mean that it is already at its
    // maximum.
    return pItem->Increment(count);
}

bool DebugMenu::DecrementCurrentItem(int count) {
    if (m_pItems->empty()) return false;
    DebugMenuItem* pItem = GetCurrItem();
    ZU_CHECK(pItem, false);
    return pItem->Decrement(count);
}

bool DebugMenu::SelectCurrentItem() {
    if (m_pItems->empty()) return false;
    DebugMenuItem* pItem = GetCurrItem();
    ZU_CHECK(pItem, false);
    return pItem->Select();
}

bool DebugMenu::Back() {
    DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr();
    return pManager != nullptr && pManager->PopMenu();
}

void DebugMenu::HandleInput(float frameTime) {
    switch (ReadPadAction(frameTime)) {
        case ACTION_NONE: break;
        case ACTION_PREV_ITEM: SelectPrevItem(); break;
        case ACTION_NEXT_ITEM: SelectNextItem(); break;
        case ACTION_INCREMENT: IncrementCurrentItem(1); break;
        case ACTION_INCREMENT_FAST: IncrementCurrentItem(FAST_ITERATE_COUNT); break;
        case ACTION_DECREMENT: DecrementCurrentItem(1); break;
        case ACTION_DECREMENT_FAST: DecrementCurrentItem(FAST_ITERATE_COUNT); break;
        case ACTION_SELECT: SelectCurrentItem(); break;
        case ACTION_BACK: Back(); break;
    }
}

DebugMenu::Action DebugMenu::ReadPadAction(float frameTime) {
    ZU_ASSERT(frameTime >= 0.0f);
    const InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    if (pInput == nullptr) return ACTION_NONE;
    for (uint32_t port = 0; port < kPortCount; ++port) {
        if (!pInput->IsJoypadPresent(static_cast<uint8_t>(port))) continue;
        const Action action = ReadPortAction(port, frameTime);
        // Returning at the first action leaves the later ports unread for this call, so two pads
        // cannot both act in one frame.
        if (action != ACTION_NONE) return action;
    }
    return ACTION_NONE;
}

DebugMenu::Action DebugMenu::ReadPortAction(uint32_t port, float frameTime) {
    ZU_ASSERT(frameTime >= 0.0f);
    const bool modifier = TestButtonHeld(BUTTON_MODIFIERS, port);
    // A row whose test fails does not stop the walk: the plain row of a
    // button runs its test again after the fast one.
    for (const PadActionMapping& row : kPadActions) {
        // Rows that do not ask for the modifier run with or without it, so up and down still move
        // the cursor while a trigger is held.
        if (row.needsModifier && !modifier) continue;
        const bool fired = row.test == PadTest::Repeat ? TestButtonRepeat(row.buttons, port, frameTime)
                                                       : TestButtonPressed(row.buttons, port, frameTime);
        if (fired) return row.action;
    }
    return ACTION_NONE;
}

bool DebugMenu::TestButtonPressed(uint32_t mask, uint32_t port, float /*frameTime*/) const {
    return TestPad(mask, port, InputDeviceManager::kJustPressed);
}

bool DebugMenu::TestButtonHeld(uint32_t mask, uint32_t port) const { return TestPad(mask, port, InputDeviceManager::kHeld); }

bool DebugMenu::TestButtonRepeat(uint32_t mask, uint32_t port, float frameTime) {
    if (TestButtonPressed(mask, port, frameTime)) {
        m_repeatTime = 0.0f;
        m_repeatButton = mask;
        m_nextRepeatTime = kRepeatDelay;
        return true;
    }
    // Only the mask pressed last repeats. Another button that is still held neither fires nor
    // advances the timer.
    if (!TestButtonHeld(mask, port) || m_repeatButton != mask) return false;
    m_repeatTime += frameTime;
    if (!(m_repeatTime > m_nextRepeatTime)) return false;
    // The threshold moves on from its old value, not from the current time, and each call fires at
    // most once. With frames of 0.125 s the first repeat comes at 0.375 (past 0.3) and the next at
    // 0.5 (past 0.36).
    m_nextRepeatTime += kRepeatInterval;
    return true;
}

void DebugMenu::Draw() {
    FontManager* pFonts = FontManager::GetSingletonPtr();
    if (pFonts == nullptr) return;
    // Without the font nothing can be measured, placed or drawn.
    const float h = pFonts->GetFontHeight();
    // Written as a negated test so that a NaN height is turned away too; a zero height would make
    // the division by lineHeight below meaningless.
    if (!(h > 0.0f)) return;
    const float labelX = DEBUG_MENU_LEFT_MARGIN;
    const float valueX = 1.0f - DEBUG_MENU_RIGHT_MARGIN - 0.5f * DEBUG_MENU_TEXT_SCALE;
    const float lineHeight = h * DEBUG_MENU_TEXT_SCALE * 1.1f;
    const float listTop = 1.0f - DEBUG_MENU_TOP_MARGIN - lineHeight * 4.0f * DEBUG_MENU_TEXT_SCALE;
    const float listBottom = lineHeight * 3.0f * DEBUG_MENU_TEXT_SCALE + DEBUG_MENU_BOTTOM_MARGIN;
    const float markerTop = 1.0f - DEBUG_MENU_TOP_MARGIN - h * 3.0f * DEBUG_MENU_TEXT_SCALE;
    const float markerBottom = listBottom;
    // A font too tall for the screen still shows one line per screen page.
    const float fit = (listTop - listBottom) / lineHeight;
    // Handling small values apart keeps a negative fit from being converted to unsigned and a zero
    // from reaching the divisions below. A font height of 0.05 gives a lineHeight of 0.033, a list
    // from 0.8758 down to 0.0944, a fit of about 23.7 and so 23 lines.
    const uint32_t itemsPerPage = fit >= 2.0f ? static_cast<uint32_t>(fit) : 1u;
    const uint32_t count = GetNumItems();
    const uint32_t cursor = CursorIndex();
    const uint32_t currentPage = cursor / itemsPerPage + 1;
    const auto pageCount =
        static_cast<uint32_t>(std::ceil(static_cast<float>(count) / static_cast<float>(itemsPerPage)));
    if (pageCount >= 2) {
        String marker;
        StringFormat(&marker, "Page %d of %d", static_cast<int>(currentPage), static_cast<int>(pageCount));
        pFonts->SetColour(kColourPageMarker);
        DrawLine(*pFonts, valueX, markerTop, marker);
        DrawLine(*pFonts, labelX, markerTop, marker);
        DrawLine(*pFonts, labelX, markerBottom, marker);
        DrawLine(*pFonts, valueX, markerBottom, marker);
    }
    // With 50 lines at 23 per page there are 3 pages. A cursor at 30 is on page 2, which draws 23
    // to 45; a cursor at 48 is on page 3, where end is cut to 50.
    const uint32_t first = (currentPage - 1) * itemsPerPage;
    const uint32_t end = first + itemsPerPage < count ? first + itemsPerPage : count;
    float y = listTop;
    String label;
    String value;
    for (uint32_t index = first; index < end; ++index) {
        DebugMenuItem* pItem = (*m_pItems)[index];
        // Update must come before the queries below: a name/value line finds its current entry
        // here, and its selectability, markers and text all depend on that entry.
        pItem->Update();
        const bool selectable = pItem->IsSelectable();
        // The cursor can rest on an unselectable line when the page has no other kind, and such a
        // line keeps the unselectable colour.
        pFonts->SetColour(index == cursor && selectable ? kColourCursor
                          : selectable                  ? kColourSelectable
                                                        : kColourUnselectable);
        pItem->GetDisplayName(label);
        DrawLine(*pFonts, labelX, y, label);
        pItem->GetValueString(value);
        // The dots show which way the value can still move: 5 between 0 and 10 is drawn as ". . 5
        // . .", while 10 is drawn as ". . 10".
        if (pItem->CanDecrement()) {
            String marked(". . ");
            marked += value.c_str();
            value = marked;
        }
        if (pItem->CanIncrement()) value += " . .";
        DrawLine(*pFonts, valueX, y, value);
        // Text space has 0 at the bottom, so going down the list means subtracting.
        y -= lineHeight;
    }
}
