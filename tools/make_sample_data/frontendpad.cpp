// The front end's pad script: the menu to the movie and back, then the
// mission, and in the level the pause screen opened and closed.
#include <string>

#include "platform/input/padscript.h"
#include "tools/make_sample_data/sampledata.h"

namespace sampledata {
namespace {

// Each press is held this many polls, so that a screen that looks at the
// pad only every other tick still sees it go down and up.
constexpr uint32_t kHeld = 6;

platform::input::PadScriptLine Press(uint32_t frame, uint16_t buttons, bool accept) {
    platform::input::PadScriptLine line;
    line.frame = frame;
    line.state.buttons = buttons;
    line.state.analog[platform::input::kAnalogA] = accept ? 255 : 0;
    return line;
}

}  // namespace

std::string FrontEndPadScript() {
    using platform::input::FormatPadScriptLine;
    using platform::input::kButtonDpadDown;
    using platform::input::kButtonDpadUp;
    using platform::input::kButtonStart;
    std::string text =
        "# The front end: down to \"Movie\", ACCEPT, the movie to its end, up to\n"
        "# \"Play\", ACCEPT; in the level START opens the pause screen and START\n"
        "# closes it. frame port buttons a b x y black white lt rt lx ly rx ry\n";
    const struct {
        uint32_t frame;
        uint16_t buttons;
        bool accept;
    } kPresses[] = {
        {kPadMenuDown, kButtonDpadDown, false}, {kPadAcceptMovie, 0, true}, {kPadMenuUp, kButtonDpadUp, false},
        {kPadAcceptPlay, 0, true},              {kPadPause, kButtonStart, false}, {kPadResume, kButtonStart, false},
    };
    text += FormatPadScriptLine(Press(0, 0, false));
    for (const auto& press : kPresses) {
        text += FormatPadScriptLine(Press(press.frame, press.buttons, press.accept));
        text += FormatPadScriptLine(Press(press.frame + kHeld, 0, false));
    }
    return text;
}

}  // namespace sampledata
