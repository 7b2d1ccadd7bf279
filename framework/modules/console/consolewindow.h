#pragma once

// The console windows: debug tools that own an edit control, draw it on
// every render message, hand it the keys the dispatcher gives them and give
// every completed line to their script, with their own output (bound to
// Print, so a command's text shows in the window that ran it). A window
// opens on its key, shows on the tick after, and closes on the tick after
// Escape on an empty line or once its time-out of game time has run out
// with the line empty (the time-out restarts on every used key, and every
// tick while the line holds text). Debug and Release only. Main thread only.
//
// DebugConsole runs console commands, draws the overlay and types the
// texts of shortcut keys; the Lua console runs lines as Lua in the main
// state; MessageLogConsole is the one window the rest of the program
// prints messages into, with the commands clear, save and help.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/console/editcontrol.h"
#include "framework/toolkits/debugtools/debugtoolinterface.h"
#include "platform/kernel/file.h"

class ConsoleWindow : public DebugTool, public CEventHandler {
public:
    ConsoleWindow(IAllocator* allocator, const KeyBinding& key, ConsoleScript* script, uint32_t timeoutMs,
                  uint32_t fontNameHash, uint32_t inputCharacters, uint32_t historyLines, uint32_t logCharacters,
                  uint32_t logSegments);
    ~ConsoleWindow() override;

    bool IsActive() override;
    void Activate() override;
    void Deactivate() override;
    bool HandleKey(const KeyBinding& key) override;
    void HandleEvents(const CMsg& msg) override;

    // Appends the text in the colour to the log. Never a format.
    void Print(const char* text, uint32_t colour);
    void SetTextScale(float scale) { m_edit.SetScale(scale); }
    float GetTextScale() const { return m_edit.GetScale(); }

    uint32_t GetLogSize() const { return m_edit.GetLogSize(); }
    uint32_t CopyLogText(char* buffer, uint32_t size) const { return m_edit.CopyText(buffer, size); }
    void ClearLog() { m_edit.ClearLog(); }

    ConsoleOutput& GetOutput() { return m_output; }
    const EditControl& GetEdit() const { return m_edit; }
    int32_t GetTimeLeft() const { return m_timeLeft; }

protected:
    // Whether the message is this window's render message.
    bool IsRenderMsg(const CMsg& msg) const { return msg.GetMsgId() == GetMsgId(m_renderMsg); }

private:
    CEventId m_renderMsg;
    ConsoleOutput m_output;
    EditControl m_edit;
    uint32_t m_lastTime;
    int32_t m_timeLeft;
    uint8_t m_active;
    uint32_t m_timeout;
};

class DebugConsole : public ConsoleWindow {
public:
    DebugConsole(IAllocator* allocator, const KeyBinding& key, ConsoleScript* script, uint32_t timeoutMs,
                 uint32_t fontNameHash, uint32_t inputCharacters, uint32_t historyLines, uint32_t logCharacters,
                 uint32_t logSegments);
    ~DebugConsole() override;
    void HandleEvents(const CMsg& msg) override;
    // After the window's own handling, a shortcut key types its text at the
    // cursor, each character a key (13 is Enter and runs the line).
    bool HandleKey(const KeyBinding& key) override;
    void RenderOverlay(QvCamera* camera);

private:
    CEventId m_overlayMsg;
};

class MessageLogConsole : public ConsoleWindow, public Singleton<MessageLogConsole> {
public:
    using ConsoleWindow::ConsoleWindow;
};

// Runs a line as a Lua chunk "ConsoleLuaScript" in the main state: print
// goes to the window in white; a load error is reported ("problems loading
// script") and prints nothing; a run error prints its message in colour 1.
// The stack top and the print function are restored whatever happens.
class ConsoleLuaScript final : public ConsoleScript {
public:
    bool Run(ConsoleOutput& out, const char* text, uint32_t length) override;
};

// The exact words clear, save and help run on the message-log console;
// any other non-empty line prints the help.
class ConsoleMessageLogScript final : public ConsoleScript {
public:
    bool Run(ConsoleOutput& out, const char* text, uint32_t length) override;
};

bool MessageLogClear(const char* text, uint32_t length);
// Writes the log, CR LF line ends, to "d:\MessageLog%03d.txt" at the first
// free number and tells where ("Saved as xd:\...").
bool MessageLogSave(const char* text, uint32_t length);
bool MessageLogHelp(const char* text, uint32_t length);

// Creates "d:\<base>%03d.txt" at the first number with no such file, n from
// 0 up; `displayName` gets "xd:\<base>%03d.txt", cut to its size. False
// when the file cannot be created (or no number is free).
bool OpenNextNumberedFile(const char* baseName, platform::kernel::FileHandle* pFile, char* displayName,
                          uint32_t displaySize);
