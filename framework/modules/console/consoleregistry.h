#pragma once

// The console's three program-wide registries, in their least form: named
// commands (a handler, an optional display and help function and a user
// word), debug-key shortcuts (a key binding maps to the text the console
// types for it) and retained display strings (blocks of lines a function
// writes every frame). Also the one-line interpreter that runs a typed line
// by its first word, and the coloured print of a console output.
//
// Command names match without regard to case (their key is HashString of
// the name); shortcut keys match after their modifier pairs are folded, so
// a left or right modifier also stands for its partner. Names, texts and
// user words are not copied and must outlive their registration.
//
// Misuse (registering twice, removing what is absent) asserts with the
// message given below and answers false, leaving the registry unchanged.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/modules/console/console.h"
#include "framework/modules/console/keybinding.h"

struct QvCamera;

// Colour indices of the font manager's table that console text uses.
enum : uint32_t {
    CONSOLE_COLOUR_BLACK = 0,
    CONSOLE_COLOUR_ERROR = 1,       // light red
    CONSOLE_COLOUR_NAME = 4,        // light green
    CONSOLE_COLOUR_GREEN = 5,
    CONSOLE_COLOUR_WHITE = 12,
    CONSOLE_COLOUR_HEADLINE = 13,   // olive
    CONSOLE_COLOUR_DISPLAY = 14,    // yellow
};

// Retained display flags.
enum : uint32_t { RETAINED_RIGHT_ALIGNED = 1, RETAINED_DROP_SHADOW = 2 };

enum : uint32_t { CONSOLE_MAX_LINE = 256, CONSOLE_MAX_WORDS = 32, RETAINED_LINE_SIZE = 128 };

typedef bool (*ConsoleCommandHandler)(int argc, char** argv, void* userData, ConsoleOutput& out);
typedef bool (*ConsoleDisplayFunc)(QvCamera* camera, void* userData);
typedef bool (*ConsoleHelpFunc)(ConsoleOutput& out);
// Writes line `line` as a NUL-terminated text of at most 127 characters.
typedef int (*RetainedStringFunc)(QvCamera* camera, int line, void* userData, char* buffer);

struct ConsoleCommand {
    const char* m_pName;
    ConsoleCommandHandler m_pHandler;
    ConsoleDisplayFunc m_pDisplayFunc;
    ConsoleHelpFunc m_pHelpFunc;
    void* m_pUserData;
};

struct RetainedStringDisplay {
    float m_X;  // the registered x divided by 0.6
    uint32_t m_Colour;
    int32_t m_NumLines;
    uint32_t m_Flags;
    void* m_pUserData;
};

// "This command is already registered '%s'\n"
bool ConsoleRegisterCommand(const char* name, ConsoleCommandHandler handler, ConsoleDisplayFunc display,
                            ConsoleHelpFunc help, void* userData);
// "This command '%s' is not registered, cannot be removed'\n"
bool ConsoleUnregisterCommand(const char* name);
ConsoleCommand* ConsoleFindCommand(const char* name);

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
// What every retained display shows now, its lines in order, the displays
// in registry order: what the overlay would draw this frame.
std::vector<std::string> ConsoleRetainedLines(QvCamera* camera);

void ConsolePrint(ConsoleOutput& out, const char* text, uint32_t colour);
// "unknown command '" name "' \n"
void ConsolePrintUnknownCommand(const char* name, ConsoleOutput& out);

// The debug console's interpreter: splits a typed line (at most 255
// characters, into at most 32 words of the characters '!' to 'z') and runs
// the command its first word names with the rest. True when a command ran,
// whatever it answered; a long line, an empty one or an unknown command
// runs nothing.
class ConsoleDebugScript {
public:
    static bool Run(ConsoleOutput& out, const char* text, uint32_t length);
};
