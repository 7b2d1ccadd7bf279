#pragma once

// A console window's edit control: the message log (ConsoleLog) over the
// input line with its history (ConsoleInputLine) and the blinking cursor,
// drawn over the darkened screen with a white separator and, while the log
// is scrolled back, a scroll bar. A completed input line goes to the
// script with the window's output, then into the history. Texts are drawn
// with the font of the given name hash; without it nothing is drawn.
// Nothing allocates while typing or printing. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "framework/modules/console/consoleregistry.h"
#include "framework/modules/console/cursorblink.h"
#include "framework/modules/console/editline.h"
#include "framework/modules/console/messagelog.h"

struct QvCamera;

using ConsoleLog = MessageLog;
using ConsoleInputLine = EditLine;

class EditControl {
public:
    // The log's character width of a row before the text scale applies.
    static constexpr float cConsoleLineWidth = MessageLog::kLineWidth;

    // Asserts "inputCharacters > 0". The script may be null: lines are then
    // only kept in the history.
    EditControl(IAllocator* allocator, ConsoleScript* script, ConsoleOutput* output, uint32_t inputCharacters,
                uint32_t historyLines, uint32_t logCharacters, uint32_t logSegments, uint32_t fontNameHash);
    virtual ~EditControl();
    EditControl(const EditControl&) = delete;
    EditControl& operator=(const EditControl&) = delete;

    void Draw(QvCamera* camera);
    // True for a completed line, and for any key while the line holds
    // text; `*close` is set by Escape on an empty line.
    bool HandleKey(KeyBinding key, bool* close);
    void Print(const char* text, uint32_t colour);
    float SetScale(float scale);
    float GetScale() const { return m_scale; }
    void Show() { m_visible = 1; }
    void Hide() { m_visible = 0; }
    bool IsVisible() const { return m_visible != 0; }

    uint32_t GetLogSize() const { return m_log.GetBufferSize(); }
    uint32_t CopyText(char* buffer, uint32_t size) const { return m_log.CopyText(buffer, size); }
    void ClearLog() { m_log.Clear(); }

    // Where the scroll bar stands: the log's rows and scroll, the y its rows
    // start at and the line height.
    static void ScrollBar(int32_t rows, int32_t scroll, float logY, float lh, float* pY, float* pHeight);

    const ConsoleInputLine& GetInput() const { return m_input; }
    const ConsoleLog& GetLog() const { return m_log; }

private:
    void DrawContents(float lh);

    uint8_t m_visible;
    ConsoleInputLine m_input;
    CursorBlink m_cursorBlink;
    ConsoleLog m_log;
    IAllocator* m_pAllocator;
    uint32_t m_fontNameHash;
    float m_scale;
    ConsoleScript* m_pScript;
    ConsoleOutput* m_pOutput;
};
