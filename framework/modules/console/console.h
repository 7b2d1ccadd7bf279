#pragma once

// The channel console commands, their help and the console scripts print
// through: called with (text, colour index). A console window binds it to
// its own print; an unbound channel prints nothing. A text is printed as it
// is: line breaks come only from "\n" inside it, and it is never a format.

#include <cstddef>
#include <cstdint>

#include "common/functor.h"

// Colour indices of the font manager's table that console text uses.
enum : uint32_t {
    CONSOLE_COLOUR_BLACK = 0,     // drop shadow of retained display strings
    CONSOLE_COLOUR_ERROR = 1,     // light red
    CONSOLE_COLOUR_NAME = 4,      // light green: command names, help explanations
    CONSOLE_COLOUR_GREEN = 5,     // names in the message-log help, "Saved as "
    CONSOLE_COLOUR_WHITE = 12,    // ordinary output
    CONSOLE_COLOUR_HEADLINE = 13, // olive: headlines, syntax lines
    CONSOLE_COLOUR_DISPLAY = 14,  // yellow: the CpuGpu and TOD displays
};

class ConsoleOutput : public BinaryFunctor<void, const char*, uint32_t> {
public:
    using BinaryFunctor<void, const char*, uint32_t>::BinaryFunctor;
};

// Prints when the channel is bound and the text is not null.
inline void ConsolePrint(ConsoleOutput& out, const char* text, uint32_t colour) {
    if (text != nullptr && out.IsBound()) out(text, colour);
}

// A help text: the syntax line in the headline colour, the explanation
// lines after it in the name colour.
template <size_t N>
bool ConsolePrintHelp(ConsoleOutput& out, const char* const (&lines)[N]) {
    for (size_t i = 0; i < N; ++i) ConsolePrint(out, lines[i], i == 0 ? CONSOLE_COLOUR_HEADLINE : CONSOLE_COLOUR_NAME);
    return true;
}
