// A keyboard map file over the default map: every line is read or reported,
// and every key the map ends with names a control that exists.
#include <string>
#include <vector>

#include "platform/input/hostinput.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::input::KeyMap;
    using platform::input::PadControl;
    KeyMap map = platform::input::DefaultKeyMap();
    std::vector<std::string> reports;
    platform::input::ApplyKeyMapText("keys.txt", reinterpret_cast<const char*>(data), size, &map, &reports);
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    if (reports.size() > lines) fuzz::Fail("more reports than lines");
    for (const PadControl control : map.keys)
        if (control >= PadControl::kCount) fuzz::Fail("a key names no control");
    return 0;
}
