#pragma once

// The program's launch words: one table of every word the program reads.
// The settings are taken out of the process's arguments before the rest
// becomes the launch data:
//   -frames N            stop after the N-th frame (N from 1)
//   -hostlink            run in host mode, which opens the editor link
//                        (Debug and Release only)
//   -luadebug            let the remote Lua debugger attach over the host
//                        link (needs -hostlink; Debug and Release only)
//   -assertanswer WORD   "continue", "break" or "skip": the answer every
//                        assert and verify gets at once, a pad attached or
//                        not (without it a dialog with a pad attached waits
//                        for the pad, one without continues)
//   -window              show the frames in a desktop window and play with
//                        the host's controllers, keyboard and sound
//   -headless            never open a window (no host input or sound)
//                        Without either: a window when a display is there.
//   -scale N             window pixels per frame pixel (1 to 16); without
//                        it, the largest that fits the desktop
//   -nosound             no host sound, even with a window
//   -padscript FILE      play the pad script FILE (platform/input/padscript.h)
//                        on the virtual pads (Debug and Release only)
// The start-up loop's words (system/mainloops.h) are checked and stay in
// the words: -mainloop NAME (one of kMainLoopNames), -rsubsys with sim,
// stream or audio, -rscreen, -stream MAP LIST.
//
// Words compare without regard to case, and a word's value is never another
// launch word. A word outside the table, a bad or missing value (a count, a
// scale, an answer, a file, a loop, a subsystem, a map and its list) or more
// than LAUNCH_SETTINGS_MAX_WORDS words for the loops refuses the launch: the
// program reports it and starts nothing. A development word in Final (with
// its value) and -luadebug without -hostlink are noted for a report and
// ignored.

#include <cstdint>

enum : uint32_t { LAUNCH_SETTINGS_MAX_WORDS = 64, LAUNCH_SETTINGS_MAX_ERRORS = 4 };

enum class LaunchDisplay : uint8_t { kAuto, kWindow, kHeadless };

struct LaunchSettings {
    uint32_t frames = 0;  // 0: no limit
    LaunchDisplay display = LaunchDisplay::kAuto;
    uint32_t scale = 0;  // 0: fit the desktop
    bool hostSound = true;
    bool hostLink = false;
    bool luaDebug = false;
    uint32_t assertAnswer = 0;
    bool assertAnswerGiven = false;  // -assertanswer was on the command line
    const char* padScript = nullptr;  // null: no pad script
    // The words that are not settings, argv[0] first.
    const char* words[LAUNCH_SETTINGS_MAX_WORDS + 1] = {};
    int numWords = 0;
    // "-frames: bad count 'x'" and the like (room for a word shown escaped).
    char errors[LAUNCH_SETTINGS_MAX_ERRORS][224] = {};
    uint32_t numErrors = 0;
    // A word or a value was refused: nothing may start.
    bool refused = false;
};

// argv[0] is kept as the first word.
void ParseLaunchSettings(int count, const char* const* arguments, LaunchSettings* settings);

// Whether the program was launched without a command line: no launch data,
// launch data of another type than 3, or an empty text.
bool IsFreshStart();
