#pragma once

// The controller events editor: an on-screen tool that tunes, while the
// game runs, the event descriptions of the configuration controller port 0
// uses. It shows one description at a time as a grid (one column per step,
// one row per step element), moves a cursor over it, cycles or types
// values, inserts, deletes, copies, cuts and pastes steps and whole
// descriptions with a 32-entry undo ring, and runs three commands: "L"
// pushes another loaded configuration on port 0, "E" exports the shown one
// in its XML source form to "d:\", "S" prints that form to the debug output.
//
// Edits change the configuration's mutable descriptions in place (the ones
// the controller manager matches), so the game reacts at once; the loaded
// resource bytes stay as read. The controller manager hands the editor the
// new top of port 0's stack on every push and pop, and the editor starts
// over on it (SetConfig). Keys come from the debug keyboard through
// ControllerEditorTool, bound under F1; while active and with a
// configuration shown (and the debug menu closed) the editor draws itself
// over the game on iMsgDoRender.
//
// Misuse is reported, never fatal: a message over 100 characters is cut
// after its assertion, keys that would change a description do nothing
// while no configuration is shown, and a pop that is not port 0's top is
// refused with an error line. Development builds only. Main thread only.

#include "common/singleton.h"

#if !defined(HALDEN_FINAL)

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/controllermanager/controllereventconfig.h"
#include "framework/toolkits/debugtools/debugtoolinterface.h"

struct QvCamera;

// An 8-bit flag word.
class BitFlags8 {
public:
    BitFlags8() = default;
    explicit BitFlags8(uint8_t value) : m_bits(value) {}
    void Set(uint8_t bits) { m_bits = static_cast<uint8_t>(m_bits | bits); }
    void Unset(uint8_t bits) { m_bits = static_cast<uint8_t>(m_bits & ~bits); }
    bool IsSet(uint8_t bits) const { return (m_bits & bits) != 0; }
    uint8_t Get() const { return m_bits; }

private:
    uint8_t m_bits = 0;
};

// One saved state of the undo ring: the description as it was before a
// change, which event it is and where the cursor stood.
struct EditorUndoEntry {
    ControllerEventDesc m_Desc;
    uint16_t m_Event;
    int8_t m_Row;
    int8_t m_Column;
};

struct EditorGridRow {
    uint32_t m_Type;       // kElement*
    uint16_t m_Parameter;  // button bit; stick 0 left, 1 right; time 1 minimum, 0 maximum
    char m_Label[10];
};

class ControllerEditor : public CEventHandler, public Singleton<ControllerEditor> {
public:
    enum : uint8_t { kFlagActive = 1, kFlagMsgError = 2, kFlagConfigLoaded = 4 };
    enum : int8_t { kModeNavigate = 0, kModeValueInput = 1, kModeCommandInput = 2, kModeHelp = 3 };
    enum : uint32_t { kElementButton = 0, kElementStick = 1, kElementTime = 2 };
    enum : uint32_t {
        cNumRows = 22,
        cUndoSize = 32,
        cHistorySize = 32,
        cMaxInputLength = 30,
        cDispMsgMaxLength = 100,
        cNumDirections = 35,
        cDirectionLabelSize = 8,
        cDefaultMsgFrames = 60,
        cDefaultErrorFrames = 80,
        cExportMsgFrames = 280,
    };
    static constexpr uint16_t kTickPriority = 0x8000;

    // Links the two logic ticks, registers the render message, shows no
    // configuration and fills the label and row tables.
    ControllerEditor();
    ~ControllerEditor() override;

    void HandleEvents(const CMsg& msg) override;

    // Resets the editor, then shows `pConfig` (null: none). The controller
    // manager calls it for port 0 on every push and pop.
    void SetConfig(ControllerEventConfig* pConfig);
    ControllerEventConfig* GetConfig() const { return m_pConfig; }
    bool IsActive() const { return m_Flags.IsSet(kFlagActive); }
    void SetActive(bool active);
    // One key; false only for the keyboard's failure code (key -1).
    bool HandleKey(const KeyBinding& key);
    // The message line: at most 100 characters (a longer text is reported
    // and cut); `frames` above 0 keeps it that many drawn frames less one,
    // else 80 for an error and 60 otherwise.
    void SetDisplayMessage(const char* text, bool isError, int16_t frames = 0);

    // The XML source form of the shown configuration (see
    // WriteControllerConfigXml): written to "d:\" + the last element of
    // `fileName` with the location's ending, or printed through
    // DebugPrintf. The export answers whether the file was written and
    // shows its outcome for 280 frames; the print always answers true.
    bool ExportConfig(const char* fileName);
    bool PrintConfig();

    // The text of a grid cell; false and an empty text outside the event
    // table or the event's steps. `size` is the buffer's size.
    bool GetCellText(char* text, size_t size, uint16_t event, int row, int column) const;
    // Links the render message while active, the debug menu closed and a
    // configuration shown; unlinks it otherwise.
    void UpdateRenderLink();
    // The editor's screen on the camera (nothing without one).
    void Draw(QvCamera* pCamera);

    // State, for the screen and the tests.
    int8_t GetMode() const { return m_Mode; }
    uint8_t GetFlags() const { return m_Flags.Get(); }
    uint16_t GetCurrentEvent() const { return m_CurrentEvent; }
    int8_t GetCurrentRow() const { return m_CurrentRow; }
    int8_t GetCurrentColumn() const { return m_CurrentColumn; }
    const char* GetInputLine() const { return m_InputLine; }
    uint16_t GetInputCursor() const { return m_Cursor; }
    const char* GetDisplayMessage() const { return m_DisplayMsg; }
    int32_t GetDisplayMessageFrames() const { return m_DisplayMsgFrames; }
    bool IsDisplayMessageError() const { return m_Flags.IsSet(kFlagMsgError); }
    int16_t GetUndoCount() const { return m_UndoCount; }
    int16_t GetRedoCount() const { return m_RedoCount; }
    uint16_t GetHistoryCount() const { return m_HistoryCount; }
    const char* GetHistoryLine(uint16_t slot) const { return slot < cHistorySize ? m_CommandHistory[slot] : ""; }
    uint8_t GetHelpPage() const { return m_HelpPage; }
    const EditorGridRow& GetRow(int row) const { return m_Rows[row >= 0 && row < int(cNumRows) ? row : 0]; }
    const char* GetDirectionLabel(uint8_t code) const { return m_DirectionLabels[code < cNumDirections ? code : 0]; }
    bool IsRenderLinked() { return IsLinkedToMsg(m_DoRenderMsg); }

private:
    ControllerEventDesc* CurrentDesc();
    ControllerEventStep* CurrentStep();
    uint16_t NumEvents() const;

    void Reset();
    void InitTables();
    void PushUndo();
    void ResetUndo();
    bool Undo();
    bool Redo();
    bool InsertSequenceStep(uint16_t event, int position);
    bool DeleteSequenceStep(uint16_t event, int position);
    void ChangeTimeValue(int direction, bool ctrl);
    void CycleValue(bool forwards, bool ctrl);
    bool SetValueFromInput();
    bool ProcessCommand();
    void AddCommandToHistory();
    bool LoadConfig(const char* name);
    // Pops the shown configuration off port 0 when the editor pushed it and
    // it is still port 0's top; otherwise an error line. The loaded flag is
    // cleared either way.
    bool PopLoadedConfig();

    void HandleNavigateKey(uint16_t key, bool ctrl, bool shift);
    void HandleInputKey(uint16_t key);
    void StartInput(int8_t mode, char first);
    void DrawHelp();

    ControllerEventConfig* m_pConfig = nullptr;
    BitFlags8 m_Flags;
    int8_t m_Mode = kModeNavigate;
    uint16_t m_CurrentEvent = 0;
    int8_t m_CurrentRow = 0;
    int8_t m_CurrentColumn = 0;
    ControllerEventStep m_SequenceBuffer{};
    ControllerEventDesc m_EventDescBuffer{};
    EditorUndoEntry m_UndoBuffer[cUndoSize]{};
    int16_t m_UndoCount = 0;
    int16_t m_UndoHead = cUndoSize - 1;
    int16_t m_RedoCount = 0;
    char m_InputLine[cMaxInputLength + 2]{};
    char m_CommandHistory[cHistorySize][cMaxInputLength + 2]{};
    uint16_t m_HistoryWriteIndex = 0;
    uint16_t m_HistoryBrowseIndex = 0;
    uint16_t m_HistoryCount = 0;
    uint16_t m_Cursor = 0;
    char m_DisplayMsg[cDispMsgMaxLength + 1]{};
    int32_t m_DisplayMsgFrames = 0;
    char m_DirectionLabels[cNumDirections][cDirectionLabelSize]{};
    EditorGridRow m_Rows[cNumRows]{};
    uint8_t m_HelpPage = 0;
    CEventId m_DoRenderMsg;
};

static_assert(sizeof(EditorUndoEntry::m_Desc) == 128);
static_assert(sizeof(ControllerEventStep) == 12);

// The configuration's XML source form, one line at a time without its line
// feed, each with its tab depth: the export's form, or the print's (a line
// feed before the declaration, no blank before the root tag's ">", two line
// feeds after the root end tag). Attribute values are escaped (&, <, >, ").
void WriteControllerConfigXml(const ControllerEventConfig& config, bool forPrint,
                              const std::function<void(int depth, const std::string& line)>& emit);
// The export's path for a typed name: lower-cased, its extension replaced by
// the location's ending, its last path element under "d:\". Empty for an
// empty name.
std::string ControllerConfigExportPath(const char* fileName, const char* location);
// The name of a direction code or of a button bit ("" for none).
const char* StickDirectionName(uint8_t code);
const char* ControllerButtonName(uint16_t bit);

// The editor's debug tool, bound under F1 by the level services: it hands
// the editor the keyboard and its keys.
class ControllerEditorTool : public DebugTool {
public:
    bool IsActive() override;
    void Activate() override;
    void Deactivate() override;
    bool HandleKey(const KeyBinding& key) override;
};

#endif  // !HALDEN_FINAL
