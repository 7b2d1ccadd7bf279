// The console windows, their scripts and the message-log commands.
#include "framework/modules/console/consolewindow.h"

#include <cstdio>
#include <cstring>

#include <lua.hpp>

#include "common/assert.h"
#include "framework/modules/console/consolecommands.h"
#include "framework/toolkits/debugtools/debugtooldispatcher.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/lua/luastandardlibraries.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "vandre/src/plcore/qvdebug.h"

namespace pk = platform::kernel;

namespace {

constexpr uint16_t kRenderPriority = DEBUG_OVERLAY_RENDER_PRIORITY;
constexpr uint32_t kPathSize = 2048;
constexpr uint32_t kSaveNameSize = 32;

// The Lua console's output while a line runs.
ConsoleOutput* g_pLuaOutput = nullptr;

// The print hook has no user parameter, so the destination travels through g_pLuaOutput. Outside a
// running line that is null and the text is dropped.
void ConsoleLuaPrint(const char*, int32_t, const char*, const char* text) {
    if (g_pLuaOutput != nullptr) ConsolePrint(*g_pLuaOutput, text, CONSOLE_COLOUR_WHITE);
}

struct MessageLogCommand {
    const char* name;
    const char* help;
    bool (*function)(const char* text, uint32_t length);
};

// Both the script's dispatch and the help listing walk this table, so a row added here is runnable
// and documented at once.
const MessageLogCommand kMessageLogCommands[] = {
    {"clear", " Clear the message log\n", MessageLogClear},
    {"save", " Save the message log\n", MessageLogSave},
    {"help", " Display the message log help\n", MessageLogHelp},
};

// Without a message-log console the text is dropped, so callers need no check of their own.
void PrintToMessageLog(const char* text, uint32_t colour) {
    if (MessageLogConsole* pLog = MessageLogConsole::GetSingletonPtr()) pLog->Print(text, colour);
}

}  // namespace

// The edit control is given the address of m_output before the output is bound. The assignment in
// the body fills that same object, so the pointer then reaches this window's Print. m_output is
// declared ahead of m_edit and so is constructed first.
ConsoleWindow::ConsoleWindow(IAllocator* allocator, const KeyBinding& key, ConsoleScript* script, uint32_t timeoutMs,
                             uint32_t fontNameHash, uint32_t inputCharacters, uint32_t historyLines,
                             uint32_t logCharacters, uint32_t logSegments)
    : m_renderMsg(),
      m_output(),
      m_edit(allocator, script, &m_output, inputCharacters, historyLines, logCharacters, logSegments, fontNameHash),
      m_lastTime(0),
      m_timeLeft(0),
      m_active(0),
      m_timeout(timeoutMs) {
    m_output = ConsoleOutput(this, &ConsoleWindow::Print);
    RegisterMsg(m_renderMsg, "iMsgDoRender", "QvCamera*");
    LinkMsg(m_renderMsg, nullptr, kRenderPriority);
    // Comes last, when the window is ready to take keys. The dispatcher must already exist, as
    // registration is not tried again here.
    if (DebugToolDispatcher* pDispatcher = DebugToolDispatcher::GetSingletonPtr()) pDispatcher->RegisterTool(this, key);
}

ConsoleWindow::~ConsoleWindow() {
    // Undoes the constructor in reverse: out of the dispatcher first, then the message link, then
    // the message handle.
    if (DebugToolDispatcher* pDispatcher = DebugToolDispatcher::GetSingletonPtr()) pDispatcher->UnregisterTool(this);
    UnLinkMsg(m_renderMsg);
    UnRegisterMsg(m_renderMsg);
}

// More than a query: this is where a window with no time left is closed and where an open one has
// its edit control shown. Activate and HandleKey only set state that the next call here acts on.
bool ConsoleWindow::IsActive() {
    if (m_active == 1 && m_timeLeft <= 0)
        Deactivate();
    else if (m_active == 1)
        m_edit.Show();
    return m_active == 1;
}

void ConsoleWindow::Activate() {
    m_active = 1;
    // A time-out of 0 leaves no time at all, so the next IsActive closes the window again.
    m_timeLeft = static_cast<int32_t>(m_timeout);
}

void ConsoleWindow::Deactivate() {
    m_active = 0;
    m_edit.Hide();
}

bool ConsoleWindow::HandleKey(const KeyBinding& key) {
    bool close = false;
    const bool used = m_edit.HandleKey(key, &close);
    if (used) m_timeLeft = static_cast<int32_t>(m_timeout);
    // Must follow the restart above: a key can be both used and a request to close, and the zero
    // has to win. The window itself closes at the next IsActive.
    if (close) m_timeLeft = 0;
    return used;
}

void ConsoleWindow::HandleEvents(const CMsg& msg) {
    // msg.Data is taken as a camera further down, which holds only for the render message.
    if (!IsRenderMsg(msg)) return;
    const uint32_t now = GetGameTimeMs();
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFFB to 5 gives 10.
    const uint32_t elapsed = now - m_lastTime;
    // Updated on each render message, open or closed, so time spent closed is not charged to the
    // next opening. The countdown may step below zero, which IsActive treats like zero.
    m_lastTime = now;
    if (m_timeLeft > 0) m_timeLeft -= static_cast<int32_t>(elapsed);
    m_edit.Draw(reinterpret_cast<QvCamera*>(msg.Data));
}

void ConsoleWindow::Print(const char* text, uint32_t colour) { m_edit.Print(text, colour); }

DebugConsole::DebugConsole(IAllocator* allocator, const KeyBinding& key, ConsoleScript* script, uint32_t timeoutMs,
                           uint32_t fontNameHash, uint32_t inputCharacters, uint32_t historyLines,
                           uint32_t logCharacters, uint32_t logSegments)
    : ConsoleWindow(allocator, key, script, timeoutMs, fontNameHash, inputCharacters, historyLines, logCharacters,
                    logSegments),
      m_overlayMsg() {
    // A second handle of the render message, through which the overlay is
    // drawn. The window's own link already brings each render message here
    // (HandleEvents is this object's), so the handle is registered only: a
    // second link would add nothing but a doubled reference.
    RegisterMsg(m_overlayMsg, "iMsgDoRender", "QvCamera*");
    RegisterDebugConsoleCommands();
}

// This body runs before the base destructor, so the commands are gone while the window and its
// output still exist.
DebugConsole::~DebugConsole() {
    UnregisterDebugConsoleCommands();
    UnRegisterMsg(m_overlayMsg);
}

void DebugConsole::HandleEvents(const CMsg& msg) {
    // The window draws before the overlay. Both handles name the same message, so one render
    // message passes both tests.
    ConsoleWindow::HandleEvents(msg);
    if (msg.GetMsgId() == GetMsgId(m_overlayMsg)) RenderOverlay(reinterpret_cast<QvCamera*>(msg.Data));
}

bool DebugConsole::HandleKey(const KeyBinding& key) {
    // The edit control sees the key first, so a shortcut key it also uses has both effects.
    const bool used = ConsoleWindow::HandleKey(key);
    const char* text = ConsoleFindShortcut(key);
    if (text == nullptr) return used;
    // Calls the base version so that typed characters are not looked up as shortcuts themselves; a
    // text containing its own key would otherwise recurse. The cast to uint8_t keeps characters
    // from 0x80 up from being sign-extended.
    for (const char* c = text; *c != '\0'; ++c)
        ConsoleWindow::HandleKey(KeyBinding(static_cast<uint8_t>(*c), 0, 0));
    return true;
}

void DebugConsole::RenderOverlay(QvCamera* camera) { ConsoleRenderOverlay(camera); }

bool ConsoleLuaScript::Run(ConsoleOutput& out, const char* text, uint32_t length) {
    LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr();
    lua_State* pLuaState = pManager != nullptr ? pManager->GetLuaState() : nullptr;
    if (pLuaState == nullptr) {
        ZU_ASSERT(pLuaState);
        return false;
    }
    // The previous output and print function are saved rather than cleared, so a line run from
    // within another line gives the outer one its own back.
    ConsoleOutput* pPreviousOutput = g_pLuaOutput;
    g_pLuaOutput = &out;
    const LuaPrintFunction previousPrint = LuaStandardLibrary::GetPrintFunction();
    LuaStandardLibrary::SetPrintFunction(ConsoleLuaPrint);
    // Whatever the load and the call push, be it chunk, error or results, lies above this mark and
    // is dropped at the end.
    const int top = lua_gettop(pLuaState);
    bool result = false;
    // The length is passed on, so the text needs no terminator. A null text becomes an empty
    // chunk, which loads, runs and answers true.
    if (luaL_loadbuffer(pLuaState, text != nullptr ? text : "", text != nullptr ? length : 0, "ConsoleLuaScript") != 0) {
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, "ConsoleLuaScript::Run", "problems loading script");
    } else if (lua_pcall(pLuaState, 0, LUA_MULTRET, 0) != 0) {
        // lua_tostring answers null for an error value that is neither string nor number, such as
        // the table in error({}), hence the fallback. The message belongs to the Lua stack, so it
        // must be used before lua_settop discards it.
        const char* message = lua_gettop(pLuaState) > top ? lua_tostring(pLuaState, -1) : nullptr;
        if (message == nullptr) message = "Unknown error";
        ConsolePrint(out, message, CONSOLE_COLOUR_ERROR);
        ConsolePrint(out, "\n", CONSOLE_COLOUR_ERROR);
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, "ConsoleLuaScript::Run", message);
    } else {
        // Values the chunk returns are discarded; a line has to call print to show one.
        result = true;
    }
    lua_settop(pLuaState, top);
    LuaStandardLibrary::SetPrintFunction(previousPrint);
    g_pLuaOutput = pPreviousOutput;
    return result;
}

// Compares the whole terminated text, so "clear " with a trailing space does not match and brings
// up the help. Commands write to the message-log console, not to the output passed in.
bool ConsoleMessageLogScript::Run(ConsoleOutput&, const char* text, uint32_t length) {
    if (text == nullptr) return false;
    bool result = false;
    bool ran = false;
    for (const MessageLogCommand& command : kMessageLogCommands) {
        if (std::strcmp(text, command.name) == 0 && command.function != nullptr) {
            result = command.function(text, length);
            ran = true;
            break;
        }
    }
    // An empty line, or one starting with a newline, answers false without printing the help.
    if (text[0] == '\0' || text[0] == '\n' || ran) return result;
    MessageLogHelp(text, length);
    return false;
}

bool MessageLogClear(const char*, uint32_t) {
    if (MessageLogConsole* pLog = MessageLogConsole::GetSingletonPtr()) pLog->ClearLog();
    return true;
}

bool MessageLogHelp(const char*, uint32_t) {
    PrintToMessageLog("\n", CONSOLE_COLOUR_WHITE);
    for (const MessageLogCommand& command : kMessageLogCommands) {
        PrintToMessageLog(command.name, CONSOLE_COLOUR_GREEN);
        PrintToMessageLog(command.help, CONSOLE_COLOUR_WHITE);
    }
    return true;
}

bool MessageLogSave(const char*, uint32_t) {
    MessageLogConsole* pLog = MessageLogConsole::GetSingletonPtr();
    bool written = false;
    // No message-log console counts as size 0; then no buffer is taken and only the final failure
    // message applies.
    const uint32_t size = pLog != nullptr ? pLog->GetLogSize() : 0;
    IAllocator* pAllocator = GetDefaultAllocator();
    char* buffer = size != 0 ? static_cast<char*>(pAllocator->Alloc(size, nullptr)) : nullptr;
    if (buffer != nullptr) {
        // The text is taken before anything is printed, so the "Saved as" lines are not in the
        // file. Only the n bytes reported as copied are written, not the whole buffer.
        const uint32_t n = pLog->CopyLogText(buffer, size);
        pk::FileHandle file = pk::kInvalidFile;
        char displayName[kSaveNameSize];
        if (OpenNextNumberedFile("MessageLog", &file, displayName, sizeof displayName)) {
            pk::FileWrite(file, buffer, n);
            pk::FileClose(file);
            written = true;
            PrintToMessageLog("Saved as ", CONSOLE_COLOUR_GREEN);
            PrintToMessageLog(displayName, CONSOLE_COLOUR_WHITE);
            PrintToMessageLog("\n", CONSOLE_COLOUR_WHITE);
        } else {
            PrintToMessageLog("Failed to create file '", CONSOLE_COLOUR_ERROR);
            PrintToMessageLog(displayName, CONSOLE_COLOUR_WHITE);
            PrintToMessageLog("' for saving\n", CONSOLE_COLOUR_ERROR);
        }
        // The allocator is given the same size as at allocation, not the copied count.
        pAllocator->Free(buffer, size);
    }
    if (!written) PrintToMessageLog("Failed to save message log\n", CONSOLE_COLOUR_ERROR);
    return written;
}

// On success the caller owns the open handle and must close it. displayName is rewritten for each
// number tried, so after a failed creation it still holds the name that failed, which
// MessageLogSave prints.
bool OpenNextNumberedFile(const char* baseName, pk::FileHandle* pFile, char* displayName, uint32_t displaySize) {
    if (baseName == nullptr || pFile == nullptr) return false;
    char path[kPathSize];
    // With 000 and 001 present, both open and are closed again, and 002 is created. Three digits
    // is a minimum width, so 1000 follows 999.
    for (uint32_t n = 0; n != UINT32_MAX; ++n) {
        if (displayName != nullptr && displaySize > 0)
            std::snprintf(displayName, displaySize, "xd:\\%s%03u.txt", baseName, n);
        std::snprintf(path, sizeof path, "d:\\%s%03u.txt", baseName, n);
        const pk::FileHandle existing = pk::FileOpen(path, pk::FileCreation::OpenExisting, 0);
        if (existing != pk::kInvalidFile) {
            pk::FileClose(existing);
            continue;
        }
        *pFile = pk::FileOpen(path, pk::FileCreation::CreateAlways, pk::kFileOpenWrite);
        // A failed creation ends the search instead of moving on to the next number.
        return *pFile != pk::kInvalidFile;
    }
    return false;
}
