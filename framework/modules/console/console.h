#pragma once

// Console commands: their output record and the "Timing" command, which
// chooses what the timing display shows. Main thread only.

#include <cstdint>

// Text a command prints, kept for whoever shows the console; longer text is
// cut to the buffer. Coloured prints (ConsolePrint, consoleregistry.h) also
// reach the sink when one is set, with their colour index.
struct ConsoleOutput {
    enum : uint32_t { MAX_TEXT = 512 };
    typedef void (*ColourSink)(void* pUser, const char* text, uint32_t colour);
    ConsoleOutput() : target(), count(0) {}
    void Print(const char* text);

    char target[MAX_TEXT];
    uint32_t count;  // characters in target
    ColourSink pSink = nullptr;
    void* pSinkUser = nullptr;
};

// "Timing" with one argument: a double-quoted element name (at most 31
// characters) shows that element only and sets the display flag exactly for
// "Occlusion"; any other word is the display nesting level (0: off) and
// clears the flag. Any other argument count prints
// "bad syntax for Timing command\n".
void ConsoleTimingCommand(int argc, const char* const* argv, ConsoleOutput* pOutput);

// The byte that tells whether a timing display of the occlusion is on.
bool* GetTimingDisplayFlag();

// What the timing display was last told to show: an element name (empty
// for none) and the nesting level.
const char* GetTimingDisplayElement();
int32_t GetTimingDisplayLevel();
