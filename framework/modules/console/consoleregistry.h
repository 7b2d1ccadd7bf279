#pragma once

// The console's three program-wide registries: named commands (a handler,
// an optional display and help function and a user word), debug-key
// shortcuts (a key binding maps to the text the debug console types for
// it) and retained display strings (blocks of lines a function writes every
// frame, drawn in the top right corner). Also the one-line interpreter that
// runs a typed line by its first word.
//
// Command names match without regard to case (their key is HashString of
// the name, so two names of one hash are one command) and are listed in
// ascending key order; shortcut keys match after their modifier pairs are
// folded, so a left or right modifier also stands for its partner; retained
// blocks keep the order they were registered in. Names, texts and user
// words are not copied and must outlive their registration.
//
// Misuse (registering twice, removing what is absent) is a fatal assertion
// with the message given below; resumed, the call answers false and the
// registry is unchanged. Main thread only. Final has no console: every
// registration answers true and nothing is found.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/modules/console/console.h"
#include "framework/modules/console/keybinding.h"

struct QvCamera;

// Retained display flags.
enum : uint32_t { RETAINED_RIGHT_ALIGNED = 1, RETAINED_DROP_SHADOW = 2 };

enum : uint32_t { CONSOLE_MAX_LINE = 256, CONSOLE_MAX_WORDS = 32, RETAINED_LINE_SIZE = 128 };

typedef bool (*ConsoleCommandHandler)(int argc, char** argv, void* userData, ConsoleOutput& out);
typedef bool (*ConsoleDisplayFunc)(QvCamera* camera, void* userData);
typedef bool (*ConsoleHelpFunc)(ConsoleOutput& out);
// Writes line `line` as a NUL-terminated text into `buffer` of `size` bytes.
typedef int (*RetainedStringFunc)(QvCamera* camera, int line, void* userData, char* buffer, uint32_t size);

struct ConsoleCommand {
    const char* m_pName;
    ConsoleCommandHandler m_pHandler;
    ConsoleDisplayFunc m_pDisplayFunc;
    ConsoleHelpFunc m_pHelpFunc;
    void* m_pUserData;
};

struct RetainedStringDisplay {
    float m_X;  // the registered x divided by the normal text scale 0.6
    uint32_t m_Colour;
    int32_t m_NumLines;
    uint32_t m_Flags;
    void* m_pUserData;
};

// The shortcut registry's key of a binding: m_key in bits 0-15, m_locks in
// 16-23, the folded modifiers in 24-31.
inline uint32_t NormaliseShortcutKey(const KeyBinding& key) {
    KeyBinding folded;
    KeyBinding::FoldModifiers(key, &folded);
    return uint32_t{folded.m_key} | uint32_t{folded.m_locks} << 16 | uint32_t{folded.m_modifiers} << 24;
}

#if defined(HALDEN_FINAL)

inline bool ConsoleRegisterCommand(const char*, ConsoleCommandHandler, ConsoleDisplayFunc, ConsoleHelpFunc, void*) {
    return true;
}
inline bool ConsoleUnregisterCommand(const char*) { return true; }
inline ConsoleCommand* ConsoleFindCommand(const char*) { return nullptr; }
inline bool ConsoleRegisterShortcut(const KeyBinding&, const char*) { return true; }
inline bool ConsoleUnregisterShortcut(const KeyBinding&) { return true; }
inline const char* ConsoleFindShortcut(const KeyBinding&) { return nullptr; }
inline bool ConsoleRegisterRetainedStringDisplay(RetainedStringFunc, float, uint32_t, int, uint32_t, void*) {
    return true;
}
inline bool ConsoleUnregisterRetainedStringDisplay(RetainedStringFunc) { return true; }

#else

// "This command is already registered '%s'\n"
bool ConsoleRegisterCommand(const char* name, ConsoleCommandHandler handler, ConsoleDisplayFunc display,
                            ConsoleHelpFunc help, void* userData);
// "This command '%s' is not registered, cannot be removed'\n"
bool ConsoleUnregisterCommand(const char* name);
ConsoleCommand* ConsoleFindCommand(const char* name);
// Calls the function for every command in key order.
void ConsoleForEachCommand(void (*fn)(const ConsoleCommand& command, void* user), void* user);

// "This shortcut is already registered '%s'\n" (the new text)
bool ConsoleRegisterShortcut(const KeyBinding& key, const char* text);
// "This shortcut is not registered, cannot be removed'\n"
bool ConsoleUnregisterShortcut(const KeyBinding& key);
const char* ConsoleFindShortcut(const KeyBinding& key);

// "This retained display string command is already registered\n"
bool ConsoleRegisterRetainedStringDisplay(RetainedStringFunc fn, float x, uint32_t colour, int numLines,
                                          uint32_t flags, void* userData);
// "This RetainedStringDisplay is not registered, cannot be removed'\n"
bool ConsoleUnregisterRetainedStringDisplay(RetainedStringFunc fn);
const RetainedStringDisplay* ConsoleFindRetainedStringDisplay(RetainedStringFunc fn);
uint32_t ConsoleGetRetainedStringDisplayCount();
// The n-th block in screen order (registration order), or null.
const RetainedStringDisplay* ConsoleGetRetainedStringDisplay(uint32_t index, RetainedStringFunc* pFn);
// Asks a block's function for one line into the buffer, which it always
// leaves terminated, whatever the function wrote.
void ConsoleGetRetainedLine(RetainedStringFunc fn, const RetainedStringDisplay& display, QvCamera* camera, int line,
                            char (&buffer)[RETAINED_LINE_SIZE]);
// What every retained display shows now, its lines in order, the displays
// in screen order: what the overlay would draw this frame.
std::vector<std::string> ConsoleRetainedLines(QvCamera* camera);

// "unknown command '" (1) name (13) "' \n" (1)
void ConsolePrintUnknownCommand(const char* name, ConsoleOutput& out);

#endif  // HALDEN_FINAL

// What a console does with an entered line. Holds no data; owners delete a
// script as its concrete type.
class ConsoleScript {
public:
    virtual bool Run(ConsoleOutput& out, const char* text, uint32_t length) = 0;

protected:
    ~ConsoleScript() = default;
};

// The debug console's interpreter: splits a typed line (at most 255
// characters, into at most 32 words of the characters '!' to 'z') and runs
// the command its first word names with the rest. True when a command ran,
// whatever it answered; a long line, an empty one or an unknown command
// runs nothing.
class ConsoleDebugScript final : public ConsoleScript {
public:
    bool Run(ConsoleOutput& out, const char* text, uint32_t length) override;
};
