#pragma once

// Pad script files: a text that plays states on the virtual pads, one poll
// at a time, through the ports' pad scripts (pads.h). One line per change:
//
//   frame port buttons a b x y black white lt rt lx ly rx ry
//
// frame: the port's poll (0 the first) from which the state holds, until
// the port's next line; port 0 to 3; buttons the kButton* bits in hex (with
// or without "0x"); the eight analog bytes 0 to 255 in kAnalog* order; the
// four stick axes -32,768 to 32,767. Fields are parted by blanks or commas;
// "#" starts a comment. A port's frames may not go back, and no frame is
// past kPadScriptMostFrames. Before a port's first line its pad is at rest;
// after its last, the last state stays.
//
// Any thread; the parser touches nothing but its arguments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input/pads.h"

namespace platform::input {

// An hour of frames at 60 a second: a port's script holds one state per
// poll up to its last line's frame, so this caps what a script may cost.
inline constexpr uint32_t kPadScriptMostFrames = 60u * 60u * 60u;

struct PadScriptLine {
    uint32_t frame = 0;
    uint32_t port = 0;
    PadState state;
};

// Reads a whole script text. False at the first bad line, with
// "<name>:<line>: <what is wrong>" in `why` and `lines` left alone;
// otherwise `lines` holds the script's lines in file order.
bool ParsePadScriptText(const char* name, const char* text, size_t size, std::vector<PadScriptLine>* lines,
                        std::string* why);

// One line as ParsePadScriptText reads it back, with its newline.
std::string FormatPadScriptLine(const PadScriptLine& line);

// Puts a pad into port 0 and into each port the lines name (an occupied
// port keeps its pad) and attaches each named port's states, one per poll.
// Lines must be as ParsePadScriptText gives them.
void PlayPadScript(const std::vector<PadScriptLine>& lines);

}  // namespace platform::input
