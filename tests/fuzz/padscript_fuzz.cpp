// A pad script file: it is read whole or refused with the file and line, and
// what it reads plays on the pads.
#include <string>
#include <vector>

#include "platform/input/padscript.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace input = platform::input;
    std::vector<input::PadScriptLine> lines;
    std::string why;
    if (!input::ParsePadScriptText("t.pad", reinterpret_cast<const char*>(data), size, &lines, &why)) {
        if (why.rfind("t.pad:", 0) != 0) fuzz::Fail("a refusal that names no file");
        if (!lines.empty()) fuzz::Fail("a refused script kept lines");
        return 0;
    }
    for (const input::PadScriptLine& line : lines) {
        if (line.port >= input::kPortCount || line.frame > input::kPadScriptMostFrames)
            fuzz::Fail("a line out of range was read");
    }
    input::ResetPads();
    input::InitDevices();
    input::PlayPadScript(lines);
    input::ResetPads();
    return 0;
}
