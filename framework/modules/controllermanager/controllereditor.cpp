// The controller events editor: its state, keys, undo ring, buffers, value
// input and commands. Drawing is in controllereditordraw.cpp, the XML form
// in controllereditorxml.cpp.
#include "framework/modules/controllermanager/controllereditor.h"

#if !defined(HALDEN_FINAL)

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/controllermanager/controllermanager.h"

namespace {

// Key code that HandleKey reports as a keyboard failure and refuses before any mode sees it.
constexpr uint16_t kKeyFailure = 0xFFFF;
constexpr uint8_t kStickCodes = ControllerEditor::cNumDirections;
// Adding one less than the number of codes, modulo that number, moves one code back without going
// below zero: with the 35 labels below, code 5 becomes (5 + 34) % 35 = 4, and code 0 wraps to 34.
constexpr uint8_t kStickBackwards = kStickCodes - 1;
// Codes 1 to 24 form three groups of eight directions in the same order, so adding 8 keeps the
// direction and changes the group.
constexpr uint8_t kStickGroupStep = 8;

// What `parameter` means depends on `type`: on a time row 1 selects the minimum, and on a button
// row it is the bit tested and set in the step's button masks.
struct RowDef {
    const char* label;
    uint32_t type;
    uint16_t parameter;
};

// The position in this table is the row number used by the cursor. StickField picks its field by
// the numbers 2 to 5, so a row added or moved above the stick rows has to be matched there.
constexpr RowDef kRows[ControllerEditor::cNumRows] = {
    {"Min", ControllerEditor::kElementTime, 1},         {"Max", ControllerEditor::kElementTime, 0},
    {"LMin/Def", ControllerEditor::kElementStick, 0},   {"RMin/Def", ControllerEditor::kElementStick, 1},
    {"LMax", ControllerEditor::kElementStick, 0},       {"RMax", ControllerEditor::kElementStick, 1},
    {"Up", ControllerEditor::kElementButton, 0x0001},   {"Down", ControllerEditor::kElementButton, 0x0002},
    {"Left", ControllerEditor::kElementButton, 0x0004}, {"Right", ControllerEditor::kElementButton, 0x0008},
    {"Triangle", ControllerEditor::kElementButton, 0x0010}, {"Cross", ControllerEditor::kElementButton, 0x0020},
    {"Square", ControllerEditor::kElementButton, 0x0040}, {"Circle", ControllerEditor::kElementButton, 0x0080},
    {"L1", ControllerEditor::kElementButton, 0x0100},   {"L2", ControllerEditor::kElementButton, 0x0200},
    {"R1", ControllerEditor::kElementButton, 0x0400},   {"R2", ControllerEditor::kElementButton, 0x0800},
    {"Start", ControllerEditor::kElementButton, 0x1000}, {"Select", ControllerEditor::kElementButton, 0x2000},
    {"L3", ControllerEditor::kElementButton, 0x4000},   {"R3", ControllerEditor::kElementButton, 0x8000},
};

// The position of a label is the direction code stored in a step: 0 is the centre, 1 to 8 the
// first group, 9 to 16 the starred ones, 17 to 24 the "C|" ones, 25 to 32 the pairs. CycleValue
// does arithmetic on these ranges, so the order cannot change alone.
constexpr const char* kDirectionLabels[ControllerEditor::cNumDirections] = {
    "CEN",    "N",      "NE",     "E",      "SE",     "S",      "SW",    "W",     "NW",
    "N*",     "NE*",    "E*",     "SE*",    "S*",     "SW*",    "W*",    "NW*",   "C|N",
    "C|NE",   "C|E",    "C|SE",   "C|S",    "C|SW",   "C|W",    "C|NW",  "N|N*",  "NE|NE*",
    "E|E*",   "SE|SE*", "S|S*",   "SW|SW*", "W|W*",   "NW|NW*", "ign",   "!CEN",
};

// A zero-filled step: every direction the centre, no time, no buttons.
void ClearStep(ControllerEventStep& step) { step = ControllerEventStep{}; }

// The step field of a stick row: rows 2 and 3 the first ends, 4 and 5 the
// second ends.
uint8_t* StickField(ControllerEventStep& step, int row) {
    // Row 5 falls to the default, and so would any other row; CycleValue calls this only after
    // checking that the row is a stick row.
    switch (row) {
        case 2: return &step.m_LeftMin;
        case 3: return &step.m_RightMin;
        case 4: return &step.m_LeftMax;
        default: return &step.m_RightMax;
    }
}

// A time read in 16-bit arithmetic, negative kept at 0 (minimum) or -1 (no
// limit).
int16_t ClampTime(int32_t value, bool minimum) {
    // The narrowing comes before the sign test, so a step past the top counts as negative: 32767 +
    // 1 becomes -32768, which ends as 0 for a minimum and as -1, no limit, for a maximum.
    const auto v = static_cast<int16_t>(value);
    if (v >= 0) return v;
    return minimum ? int16_t{0} : int16_t{-1};
}

// The text cut to leave the terminator, the rest of the field zero.
void CopyLine(char* dst, const char* src, size_t size) {
    // The destination is wiped before the source is read, so the two must not overlap, and `size`
    // must be at least 1 for the terminator to fit.
    std::memset(dst, 0, size);
    std::memcpy(dst, src, strnlen(src, size - 1));
}

}  // namespace

// The two ticks are linked for the editor's whole life, while the render message is only
// registered here; linking it is left to UpdateRenderLink, which runs on each tick. m_pConfig is
// set to null before any method can look for events.
ControllerEditor::ControllerEditor() {
    m_Flags = BitFlags8(0);
    LinkMsg(iMsgRunningTick, nullptr, kTickPriority);
    LinkMsg(iMsgPausedTick, nullptr, kTickPriority);
    RegisterMsg(m_DoRenderMsg, "iMsgDoRender", "QvCamera*");
    m_pConfig = nullptr;
    Reset();
    InitTables();
}

ControllerEditor::~ControllerEditor() {
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
    // The render link comes and goes with the ticks, so it may not exist here. It has to be
    // dropped before the message itself is unregistered.
    if (IsLinkedToMsg(m_DoRenderMsg)) UnLinkMsg(m_DoRenderMsg);
    UnRegisterMsg(m_DoRenderMsg);
}

void ControllerEditor::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick) || msg.Id == GetMsgId(iMsgPausedTick)) {
        UpdateRenderLink();
    } else if (msg.Id == GetMsgId(m_DoRenderMsg)) {
        // SetActive changes only the flag, so a render message can still arrive after the editor
        // was switched off and before the next tick; the flag is tested again for that case.
        if (m_Flags.IsSet(kFlagActive)) Draw(reinterpret_cast<QvCamera*>(msg.Data));
    }
}

// Reset runs first because undo entries hold event indices and descriptions of the previous
// configuration, which must not be swapped into the new one. The copy buffers are emptied as well.
// The pointer is borrowed and may be null; the flags, including the active one, stay as they are.
void ControllerEditor::SetConfig(ControllerEventConfig* pConfig) {
    Reset();
    m_pConfig = pConfig;
}

void ControllerEditor::SetActive(bool active) {
    if (active) m_Flags.Set(kFlagActive);
    else m_Flags.Unset(kFlagActive);
}

void ControllerEditor::Reset() {
    m_Mode = kModeNavigate;
    m_HistoryWriteIndex = 0;
    m_HistoryBrowseIndex = 0;
    m_HistoryCount = 0;
    for (auto& line : m_CommandHistory) line[0] = '\0';
    m_InputLine[0] = '\0';
    m_Cursor = 0;
    m_CurrentEvent = 0;
    m_CurrentRow = 0;
    m_CurrentColumn = 0;
    // A length of 0 marks the description buffer as empty, and a negative minimum time marks the
    // step buffer as empty. The paste keys test just these two fields; the editor's own time edits
    // keep a minimum at 0 or above, so a step edited here is not mistaken for an empty buffer.
    m_EventDescBuffer.m_Length = 0;
    m_SequenceBuffer.m_TimeMin = -1;
    ResetUndo();
    m_DisplayMsg[0] = '\0';
    m_DisplayMsgFrames = 0;
    m_HelpPage = 0;
}

void ControllerEditor::InitTables() {
    for (uint32_t i = 0; i < cNumDirections; ++i)
        CopyLine(m_DirectionLabels[i], kDirectionLabels[i], cDirectionLabelSize);
    for (uint32_t r = 0; r < cNumRows; ++r) {
        m_Rows[r].m_Type = kRows[r].type;
        m_Rows[r].m_Parameter = kRows[r].parameter;
        CopyLine(m_Rows[r].m_Label, kRows[r].label, sizeof m_Rows[r].m_Label);
    }
}

// Null text shows as an empty message, and `frames` of 0 or less picks the default duration for an
// error or a plain message. Text longer than the field is cut by CopyLine.
void ControllerEditor::SetDisplayMessage(const char* text, bool isError, int16_t frames) {
    if (text == nullptr) text = "";
    ZU_ASSERT_MSG(std::strlen(text) <= cDispMsgMaxLength,
                  "***EventsEditor Error: Display msg exceeds max size limit.***");
    CopyLine(m_DisplayMsg, text, sizeof m_DisplayMsg);
    m_DisplayMsgFrames = frames > 0 ? int32_t{frames} : int32_t(isError ? cDefaultErrorFrames : cDefaultMsgFrames);
    if (isError) m_Flags.Set(kFlagMsgError);
    else m_Flags.Unset(kFlagMsgError);
}

// Answers 0 without a configuration, so index checks against it fail and callers need no separate
// null test.
uint16_t ControllerEditor::NumEvents() const { return m_pConfig != nullptr ? m_pConfig->GetEventConfigSize() : 0; }

ControllerEventDesc* ControllerEditor::CurrentDesc() {
    if (m_pConfig == nullptr || m_CurrentEvent >= NumEvents()) return nullptr;
    return m_pConfig->GetEventDesc(m_CurrentEvent);
}

// The column is checked against the capacity of the step array and not against m_Length, so an
// answer that is not null is a slot inside the array, though not necessarily one in use.
ControllerEventStep* ControllerEditor::CurrentStep() {
    ControllerEventDesc* desc = CurrentDesc();
    if (desc == nullptr || m_CurrentColumn < 0 || m_CurrentColumn >= int(ControllerEventDesc::cMaxSequenceLength))
        return nullptr;
    return &desc->m_Sequence[m_CurrentColumn];
}

// ---------------------------------------------------------------- undo

void ControllerEditor::ResetUndo() {
    m_UndoCount = 0;
    // The head names the newest entry that can be undone. Starting at the last slot makes the
    // first push wrap to slot 0.
    m_UndoHead = cUndoSize - 1;
    m_RedoCount = 0;
}

// Has to be called before the change, since it copies the whole current description together with
// the cursor. Without a current description it records nothing.
void ControllerEditor::PushUndo() {
    const ControllerEventDesc* desc = CurrentDesc();
    if (desc == nullptr) return;
    if (m_RedoCount > 0) {
        // m_UndoCount includes entries already undone, so a new change first drops those. After
        // three pushes and two undos the counts are 3 and 2; the next push cuts the first to 1 and
        // then raises it to 2.
        m_UndoCount = static_cast<int16_t>(m_UndoCount - m_RedoCount);
        m_RedoCount = 0;
    }
    // Once the ring is full the count stays put and the new entry overwrites the oldest.
    if (m_UndoCount != int16_t(cUndoSize)) ++m_UndoCount;
    m_UndoHead = static_cast<int16_t>((m_UndoHead + 1) % cUndoSize);
    EditorUndoEntry& entry = m_UndoBuffer[m_UndoHead];
    entry.m_Desc = *desc;
    entry.m_Event = m_CurrentEvent;
    entry.m_Row = m_CurrentRow;
    entry.m_Column = m_CurrentColumn;
}

// Steps back by swapping the saved description with the live one, so the slot then holds the
// changed state that Redo needs. m_UndoCount is left alone and m_RedoCount grows until the two are
// equal, which means nothing is left to undo. All checks come before the first write, so a refusal
// changes nothing.
bool ControllerEditor::Undo() {
    if (m_RedoCount >= m_UndoCount || m_pConfig == nullptr) return false;
    EditorUndoEntry& entry = m_UndoBuffer[m_UndoHead];
    ControllerEventDesc* desc = entry.m_Event < NumEvents() ? m_pConfig->GetEventDesc(entry.m_Event) : nullptr;
    if (desc == nullptr) return false;
    ++m_RedoCount;
    m_CurrentEvent = entry.m_Event;
    m_CurrentRow = entry.m_Row;
    m_CurrentColumn = entry.m_Column;
    std::swap(*desc, entry.m_Desc);
    m_UndoHead = static_cast<int16_t>(m_UndoHead == 0 ? cUndoSize - 1 : m_UndoHead - 1);
    return true;
}

bool ControllerEditor::Redo() {
    if (m_RedoCount <= 0 || m_pConfig == nullptr) return false;
    // The entry to redo sits just after the head, because Undo moved the head back past it.
    const int16_t head = static_cast<int16_t>((m_UndoHead + 1) % cUndoSize);
    EditorUndoEntry& entry = m_UndoBuffer[head];
    ControllerEventDesc* desc = entry.m_Event < NumEvents() ? m_pConfig->GetEventDesc(entry.m_Event) : nullptr;
    if (desc == nullptr) return false;
    --m_RedoCount;
    m_UndoHead = head;
    m_CurrentEvent = entry.m_Event;
    m_CurrentRow = entry.m_Row;
    m_CurrentColumn = entry.m_Column;
    // The same swap as in Undo puts the earlier state back into the slot, so the change can be
    // undone again.
    std::swap(*desc, entry.m_Desc);
    return true;
}

// ---------------------------------------------------------------- steps

bool ControllerEditor::InsertSequenceStep(uint16_t event, int position) {
    ControllerEventDesc* desc = m_pConfig != nullptr && event < NumEvents() ? m_pConfig->GetEventDesc(event) : nullptr;
    if (desc == nullptr) return false;
    const int length = desc->m_Length;
    if (length >= int(ControllerEventDesc::cMaxSequenceLength) || length < 0 || position < 0 || position > length)
        return false;
    // PushUndo saves the description of m_CurrentEvent, so `event` has to be that same event for
    // the undo to cover this change, as it is in the calls from the key handler.
    PushUndo();
    // Copies from the end down so that no step is overwritten before it has moved. With length 3
    // and position 1, slot 2 goes to slot 3, slot 1 to slot 2, and slot 1 is then cleared.
    for (int s = length; s > position; --s) desc->m_Sequence[s] = desc->m_Sequence[s - 1];
    desc->m_Length = static_cast<int8_t>(length + 1);
    ClearStep(desc->m_Sequence[position]);
    return true;
}

bool ControllerEditor::DeleteSequenceStep(uint16_t event, int position) {
    ControllerEventDesc* desc = m_pConfig != nullptr && event < NumEvents() ? m_pConfig->GetEventDesc(event) : nullptr;
    if (desc == nullptr) return false;
    const int length = std::min<int>(desc->m_Length, ControllerEventDesc::cMaxSequenceLength);
    // The last remaining step cannot be deleted, so this method never leaves a sequence empty.
    if (position < 0 || position >= length || length <= 1) return false;
    PushUndo();
    // Copies upwards from the gap, each step taking the place of the one before it; the slot past
    // the new length keeps its old contents.
    for (int s = position; s + 1 < length; ++s) desc->m_Sequence[s] = desc->m_Sequence[s + 1];
    desc->m_Length = static_cast<int8_t>(length - 1);
    return true;
}

// ---------------------------------------------------------------- values

void ControllerEditor::ChangeTimeValue(int direction, bool ctrl) {
    ControllerEventStep* step = CurrentStep();
    if (step == nullptr) return;
    const bool minimum = m_Rows[m_CurrentRow].m_Parameter == 1;
    int16_t& field = minimum ? step->m_TimeMin : step->m_TimeMax;
    const int delta = direction * (ctrl ? 10 : 1);
    field = ClampTime(static_cast<int16_t>(field + delta), minimum);
}

// Moves the value under the cursor one place on or back. Each branch pushes its undo entry before
// it writes the step.
void ControllerEditor::CycleValue(bool forwards, bool ctrl) {
    ControllerEventStep* step = CurrentStep();
    if (step == nullptr) return;
    const EditorGridRow& row = m_Rows[m_CurrentRow];
    switch (row.m_Type) {
        case kElementTime:
            PushUndo();
            ChangeTimeValue(forwards ? 1 : -1, ctrl);
            break;
        case kElementStick: {
            uint8_t* field = StickField(*step, m_CurrentRow);
            // A stored code outside the table is treated as the centre, so the arithmetic starts
            // from a known value.
            const uint8_t code = *field < kStickCodes ? *field : 0;
            uint8_t next = 0;
            // The paired codes are the last group, so Ctrl goes from there to DirIgnored in either
            // direction. Going forwards with Ctrl, E moves from 3 to 11, 19 and 27, and then to
            // DirIgnored.
            if (ctrl && code >= 25 && code <= 32) {
                next = DirIgnored;
            } else {
                int step8 = forwards ? 1 : kStickBackwards;
                // With Ctrl a code of a group moves to the same direction of
                // the next group; backwards the same +7 lands 6 ahead.
                if (ctrl && code >= 1 && code <= 24) step8 += kStickGroupStep - 1;
                next = static_cast<uint8_t>((code + step8) % kStickCodes);
            }
            PushUndo();
            *field = next;
            break;
        }
        default: {
            PushUndo();
            const uint16_t bit = row.m_Parameter;
            // A button has three states held in two masks: off, required and ignored. If both bits
            // are set it reads as ignored. The state is read before both bits are cleared, so at
            // most one of them is set afterwards.
            const bool ignored = (step->m_ButtonsIgnored & bit) != 0;
            const bool required = !ignored && (step->m_ButtonsRequired & bit) != 0;
            step->m_ButtonsRequired = static_cast<uint16_t>(step->m_ButtonsRequired & ~bit);
            step->m_ButtonsIgnored = static_cast<uint16_t>(step->m_ButtonsIgnored & ~bit);
            // Forwards the order is off, required, ignored, off; backwards it is off, ignored,
            // required, off. The transitions back to off need no branch, as both bits are already
            // clear.
            if (forwards) {
                if (!ignored && !required) step->m_ButtonsRequired = static_cast<uint16_t>(step->m_ButtonsRequired | bit);
                else if (required) step->m_ButtonsIgnored = static_cast<uint16_t>(step->m_ButtonsIgnored | bit);
            } else {
                if (!ignored && !required) step->m_ButtonsIgnored = static_cast<uint16_t>(step->m_ButtonsIgnored | bit);
                else if (ignored) step->m_ButtonsRequired = static_cast<uint16_t>(step->m_ButtonsRequired | bit);
            }
            break;
        }
    }
}

// Parses the input line into the time field under the cursor. An empty line counts as 0. False
// means the text or the row was refused, with the step unchanged and no undo entry made.
bool ControllerEditor::SetValueFromInput() {
    ControllerEventStep* step = CurrentStep();
    if (step == nullptr || m_Rows[m_CurrentRow].m_Type != kElementTime) return false;
    long value = 0;
    if (m_InputLine[0] != '\0') {
        char* end = nullptr;
        // strtol sets errno only on failure, so an old ERANGE would otherwise reject a good
        // number.
        errno = 0;
        // Base 0 lets the prefix choose the base: "16" is 16, "0x10" is 16 and "010" is 8. Text
        // left over after the number refuses the whole line.
        value = std::strtol(m_InputLine, &end, 0);
        if (end == m_InputLine || *end != '\0' || errno == ERANGE) return false;
    }
    // Values above the 16-bit maximum are refused rather than wrapped; values below zero go on to
    // the sign rule below.
    if (value > 32767) return false;
    PushUndo();
    const bool minimum = m_Rows[m_CurrentRow].m_Parameter == 1;
    // The sign decides for the whole value: no negative number wraps into
    // a positive time.
    const int16_t stored = value < 0 ? (minimum ? int16_t{0} : int16_t{-1}) : static_cast<int16_t>(value);
    (minimum ? step->m_TimeMin : step->m_TimeMax) = stored;
    return true;
}

// ---------------------------------------------------------------- commands

bool ControllerEditor::PopLoadedConfig() {
    if (!m_Flags.IsSet(kFlagConfigLoaded)) return true;
    // Cleared before the checks, so a pop that is refused is not tried again on a later Escape or
    // load.
    m_Flags.Unset(kFlagConfigLoaded);
    ControllerManager* manager = ControllerManager::GetSingletonPtr();
    ControllerEventConfig* shown = m_pConfig;
    // Another push may have covered the loaded configuration. Popping is allowed only while the
    // shown one is on top of port 0, so that an entry pushed by others stays in place.
    if (manager == nullptr || shown == nullptr || manager->GetTopConfig(0) != shown) {
        SetDisplayMessage("The loaded config is no longer port 0's top; not popped.", true);
        return false;
    }
    return manager->PopEventConfig(0, shown->GetName());
}

bool ControllerEditor::LoadConfig(const char* name) {
    ControllerManager* manager = ControllerManager::GetSingletonPtr();
    if (manager == nullptr || !manager->PushEventConfig(0, name)) {
        SetDisplayMessage("Controller Config not found!", true);
        return false;
    }
    // Set only after the push succeeded, since this flag is what later allows PopLoadedConfig to
    // pop.
    m_Flags.Set(kFlagConfigLoaded);
    return true;
}

// Stores the input line in a ring: the write index wraps and the oldest command is overwritten,
// while the count stops at cHistorySize.
void ControllerEditor::AddCommandToHistory() {
    CopyLine(m_CommandHistory[m_HistoryWriteIndex], m_InputLine, sizeof m_CommandHistory[0]);
    m_HistoryWriteIndex = static_cast<uint16_t>((m_HistoryWriteIndex + 1) % cHistorySize);
    if (m_HistoryCount < cHistorySize) ++m_HistoryCount;
}

// Runs the input line: E and L take a name after one space, S takes none. False keeps the user in
// command mode and keeps the line out of the history.
bool ControllerEditor::ProcessCommand() {
    char line[sizeof m_InputLine];
    // Works on a copy, so the upper-casing does not reach the line being edited. Names are
    // upper-cased as well: "l pad" loads "PAD".
    CopyLine(line, m_InputLine, sizeof line);
    for (char* c = line; *c != '\0'; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    const char first = line[0];
    // An empty line has nothing after its terminator worth reading, so the second character is
    // fetched only when there is a first.
    const char second = first != '\0' ? line[1] : '\0';
    if (first != 'E' && first != 'L' && first != 'S') {
        SetDisplayMessage("Invalid command. Esc to exit. F12 for help.", true);
        return false;
    }
    if (first == 'S') {
        if (second != '\0' && second != ' ') return false;
        return PrintConfig();
    }
    if (second == '\0') {
        SetDisplayMessage("You must specify a file name.", true);
        return false;
    }
    if (second != ' ') return false;
    const char* name = line + 2;
    if (first == 'E') return ExportConfig(name);
    // One flag tracks what the editor loaded, so the earlier configuration is popped before
    // another is pushed.
    PopLoadedConfig();
    return LoadConfig(name);
}

// ---------------------------------------------------------------- keys

void ControllerEditor::StartInput(int8_t mode, char first) {
    m_Mode = mode;
    m_InputLine[0] = first;
    m_InputLine[first != '\0' ? 1 : 0] = '\0';
    m_Cursor = first != '\0' ? 1 : 0;
}

// Sends a key to the handler of the current mode. It answers true for each key other than the
// failure code, whether or not the mode had a use for it.
bool ControllerEditor::HandleKey(const KeyBinding& key) {
    if (key.m_key == kKeyFailure) {
        ZU_WARNING(false, "***ERROR = ControllerEditor: keyboard input failure!");
        return false;
    }
    const bool ctrl = (key.m_modifiers & KEYMOD_CTRL) != 0;
    const bool shift = (key.m_modifiers & KEYMOD_SHIFT) != 0;
    switch (m_Mode) {
        case kModeNavigate: HandleNavigateKey(key.m_key, ctrl, shift); break;
        case kModeValueInput:
        case kModeCommandInput: HandleInputKey(key.m_key); break;
        default:
            // Modes other than the three above show the help; Enter flips between pages 0 and 1,
            // and Escape returns to navigation.
            if (key.m_key == KEY_ENTER) m_HelpPage = static_cast<uint8_t>(m_HelpPage ^ 1);
            else if (key.m_key == KEY_ESCAPE) m_Mode = kModeNavigate;
            break;
    }
    return true;
}

void ControllerEditor::HandleNavigateKey(uint16_t key, bool ctrl, bool shift) {
    // Keys that need no description come first: without a configuration
    // nothing else may touch one.
    switch (key) {
        case KEY_F12: m_Mode = kModeHelp; return;
        case ':': StartInput(kModeCommandInput, '\0'); return;
        case KEY_ESCAPE:
            PopLoadedConfig();
            m_Flags.Unset(kFlagActive);
            return;
        case KEY_DOWN: m_CurrentRow = static_cast<int8_t>(m_CurrentRow + 1 >= int(cNumRows) ? 0 : m_CurrentRow + 1); return;
        case KEY_UP: m_CurrentRow = static_cast<int8_t>(m_CurrentRow == 0 ? cNumRows - 1 : m_CurrentRow - 1); return;
        case KEY_HOME: m_CurrentRow = 0; return;
        case KEY_END: m_CurrentRow = cNumRows - 1; return;
        default: break;
    }
    ControllerEventDesc* desc = CurrentDesc();
    if (desc == nullptr) return;
    // Cannot be 0 here, because CurrentDesc found an event below it; the remainders below rely on
    // that.
    const uint16_t events = NumEvents();
    // Kept at 1 or more so that column wrapping has a valid target even if the stored length is 0
    // or negative.
    const int length = std::clamp<int>(desc->m_Length, 1, ControllerEventDesc::cMaxSequenceLength);
    const bool timeRow = m_Rows[m_CurrentRow].m_Type == kElementTime;
    // Codes of 128 and above are kept out of the letter tests, since narrowing them to a char
    // could make a special key look like a letter.
    const char lower = static_cast<char>(key < 128 ? std::tolower(key) : 0);
    switch (key) {
        case KEY_RIGHT:
            if (ctrl) {
                // Wraps by remainder: with 100 events, ten on from 95 is 5. The column returns to
                // 0 because the new event may have fewer steps.
                m_CurrentEvent = static_cast<uint16_t>((m_CurrentEvent + (shift ? 10 : 1)) % events);
                m_CurrentColumn = 0;
            } else {
                m_CurrentColumn = static_cast<int8_t>(m_CurrentColumn + 1 >= length ? 0 : m_CurrentColumn + 1);
            }
            return;
        case KEY_LEFT:
            if (ctrl) {
                // Going back by ten does not wrap by remainder: from an event below 10 it goes to
                // the last one.
                if (shift) m_CurrentEvent = static_cast<uint16_t>(m_CurrentEvent >= 10 ? m_CurrentEvent - 10 : events - 1);
                else m_CurrentEvent = static_cast<uint16_t>(m_CurrentEvent == 0 ? events - 1 : m_CurrentEvent - 1);
                m_CurrentColumn = 0;
            } else {
                m_CurrentColumn = static_cast<int8_t>(m_CurrentColumn <= 0 ? length - 1 : m_CurrentColumn - 1);
            }
            return;
        case KEY_INSERT:
            // Plain Ctrl inserts before the current step; with Shift the new step goes after it.
            if (ctrl && !InsertSequenceStep(m_CurrentEvent, m_CurrentColumn + (shift ? 1 : 0)))
                SetDisplayMessage("Unable to insert. Sequence length is at max.", true);
            return;
        case KEY_BACKSPACE:
            if (timeRow) StartInput(kModeValueInput, '\0');
            return;
        case KEY_TAB: {
            // Searches forwards from the next event, wrapping round, and stops at the first with
            // another category. Starting at 1 and ending before `events` visits each other event
            // once; if all share the category, the cursor stays.
            for (uint16_t n = 1; n < events; ++n) {
                const uint16_t candidate = static_cast<uint16_t>((m_CurrentEvent + n) % events);
                const ControllerEventDesc* other = m_pConfig->GetEventDesc(candidate);
                // The comparison is bounded by the field size, so it does not depend on a
                // terminator within the category.
                if (other != nullptr && std::strncmp(other->m_Category, desc->m_Category,
                                                     ControllerEventDesc::cCategorySize) != 0) {
                    m_CurrentEvent = candidate;
                    break;
                }
            }
            return;
        }
        case KEY_DELETE:
            if (!ctrl) return;
            // With Shift the step is zeroed in place and the sequence keeps its length; without it
            // the step is removed and later ones move down.
            if (shift) {
                if (ControllerEventStep* step = CurrentStep()) {
                    PushUndo();
                    ClearStep(*step);
                    SetDisplayMessage("Sequence successfully cleared.", false);
                }
            } else if (!DeleteSequenceStep(m_CurrentEvent, m_CurrentColumn)) {
                SetDisplayMessage("Unable to delete sequence.", true);
            }
            return;
        case ' ':
        case '+':
        case '=':
        case '-': CycleValue(key != '-', ctrl); return;
        default: break;
    }
    if (key == KEY_ENTER || (key >= '0' && key <= '9')) {
        if (ctrl || shift) return;
        if (timeRow) StartInput(kModeValueInput, static_cast<char>(key));
        else SetDisplayMessage("Invalid element for direct value input.", true);
        return;
    }
    // These letters act only with Ctrl held, and are silently dropped without it. Shift makes
    // copy, paste and cut work on the whole description instead of one step.
    if (lower == 'c' || lower == 'v' || lower == 'x' || lower == 'y' || lower == 'z') {
        if (!ctrl) return;
        ControllerEventStep* step = CurrentStep();
        switch (lower) {
            case 'c':
                if (shift) {
                    m_EventDescBuffer = *desc;
                    SetDisplayMessage("Copied current event description to buffer.", false);
                } else if (step != nullptr) {
                    m_SequenceBuffer = *step;
                    SetDisplayMessage("Copied current sequence to buffer.", false);
                }
                return;
            case 'v':
                if (shift) {
                    if (m_EventDescBuffer.m_Length == 0) {
                        SetDisplayMessage("No valid event description found in copy buffer.", true);
                    } else {
                        PushUndo();
                        *desc = m_EventDescBuffer;
                        SetDisplayMessage("Successfully pasted event description from copy buffer.", false);
                    }
                } else if (m_SequenceBuffer.m_TimeMin < 0) {
                    SetDisplayMessage("No valid sequence found in copy buffer.", true);
                } else if (step != nullptr) {
                    PushUndo();
                    *step = m_SequenceBuffer;
                    SetDisplayMessage("Successfully pasted sequence from copy buffer.", false);
                }
                return;
            case 'x':
                if (shift) {
                    PushUndo();
                    // The copy must be taken before the steps are deleted, or the buffer would
                    // hold the shortened sequence.
                    m_EventDescBuffer = *desc;
                    // Deletes from the end until one step is left. DeleteSequenceStep refuses to
                    // remove that one, so it is zeroed below instead.
                    while (desc->m_Length > 1 && DeleteSequenceStep(m_CurrentEvent, desc->m_Length - 1)) {
                    }
                    ClearStep(desc->m_Sequence[0]);
                    SetDisplayMessage("Cut current event description into buffer.", false);
                } else if (step != nullptr) {
                    PushUndo();
                    m_SequenceBuffer = *step;
                    if (DeleteSequenceStep(m_CurrentEvent, m_CurrentColumn))
                        SetDisplayMessage("Cut active event sequence into buffer.", false);
                    else
                        SetDisplayMessage("Unable to cut sequence.", true);
                }
                return;
            case 'y':
                if (Redo()) SetDisplayMessage("Reset last undo modification.", false);
                else SetDisplayMessage("No undo modifications to redo.", true);
                return;
            default:
                if (Undo()) SetDisplayMessage("Last modification undone.", false);
                else SetDisplayMessage("Undo buffer is empty.", true);
                return;
        }
    }
    SetDisplayMessage("Unrecognized key command.", true);
}

// Edits the input line for both input modes. The cursor stays between 0 and the length of the
// text, which the move sizes below depend on.
void ControllerEditor::HandleInputKey(uint16_t key) {
    const auto length = static_cast<uint16_t>(std::strlen(m_InputLine));
    switch (key) {
        case KEY_RIGHT:
            if (m_Cursor < length) ++m_Cursor;
            return;
        case KEY_LEFT:
            if (m_Cursor > 0) --m_Cursor;
            return;
        case KEY_UP:
        case KEY_DOWN: {
            // History belongs to commands; in value input the vertical arrows do nothing.
            if (m_Mode != kModeCommandInput) return;
            // The slot is shown first and the index moved afterwards. With three commands stored
            // and the index at 0, repeated Up shows slots 0, 1, 2 and 0 again, while Down shows 0,
            // 2 and 1. With no history, slot 0 is an empty line.
            const uint16_t slot = m_HistoryBrowseIndex < cHistorySize ? m_HistoryBrowseIndex : 0;
            CopyLine(m_InputLine, m_CommandHistory[slot], sizeof m_InputLine);
            m_Cursor = static_cast<uint16_t>(std::strlen(m_InputLine));
            if (key == KEY_UP)
                m_HistoryBrowseIndex = static_cast<uint16_t>(m_HistoryBrowseIndex + 1 >= m_HistoryCount ? 0 : m_HistoryBrowseIndex + 1);
            else
                m_HistoryBrowseIndex = static_cast<uint16_t>(m_HistoryBrowseIndex == 0 ? (m_HistoryCount > 0 ? m_HistoryCount - 1 : 0)
                                                                                        : m_HistoryBrowseIndex - 1);
            return;
        }
        case KEY_INSERT:
            m_InputLine[0] = '\0';
            m_Cursor = 0;
            return;
        case KEY_BACKSPACE:
            if (m_Cursor > 0) {
                // The extra byte carries the terminator along. In "abcd" with the cursor at 2, the
                // three bytes "cd" and terminator move to index 1, giving "acd".
                std::memmove(m_InputLine + m_Cursor - 1, m_InputLine + m_Cursor, length - m_Cursor + 1u);
                --m_Cursor;
            }
            return;
        case KEY_DELETE:
            // Here the source starts one further on, so the same count without the extra byte
            // already includes the terminator.
            if (m_Cursor < length) std::memmove(m_InputLine + m_Cursor, m_InputLine + m_Cursor + 1, length - m_Cursor);
            return;
        case KEY_ENTER:
            if (m_Mode == kModeValueInput) {
                // A refused value leaves the mode and the text as they are, so it can be
                // corrected.
                if (SetValueFromInput()) m_Mode = kModeNavigate;
                else SetDisplayMessage("Invalid input. Esc to exit input mode.", true);
            } else if (ProcessCommand()) {
                AddCommandToHistory();
                m_Mode = kModeNavigate;
            }
            return;
        case KEY_ESCAPE: m_Mode = kModeNavigate; return;
        default: break;
    }
    // Accepts codes from space to 'z'. The length test comes first because the insertion lengthens
    // the text by one, and the buffer must hold cMaxInputLength characters and the terminator.
    if (key >= 32 && key <= 122 && length < cMaxInputLength) {
        // Shifts the tail and its terminator right to open a gap at the cursor; the regions
        // overlap, hence memmove.
        std::memmove(m_InputLine + m_Cursor + 1, m_InputLine + m_Cursor, length - m_Cursor + 1u);
        m_InputLine[m_Cursor] = static_cast<char>(key);
        ++m_Cursor;
    }
}

// ---------------------------------------------------------------- tool

bool ControllerEditorTool::IsActive() {
    ControllerEditor* editor = ControllerEditor::GetSingletonPtr();
    return editor != nullptr && editor->IsActive();
}

void ControllerEditorTool::Activate() {
    if (ControllerEditor* editor = ControllerEditor::GetSingletonPtr()) editor->SetActive(true);
}

void ControllerEditorTool::Deactivate() {
    if (ControllerEditor* editor = ControllerEditor::GetSingletonPtr()) editor->SetActive(false);
}

bool ControllerEditorTool::HandleKey(const KeyBinding& key) {
    // A key code of 0 is answered as not handled and never reaches the editor.
    if (key.m_key == 0) return false;
    ControllerEditor* editor = ControllerEditor::GetSingletonPtr();
    return editor != nullptr && editor->HandleKey(key);
}

#endif  // !HALDEN_FINAL
