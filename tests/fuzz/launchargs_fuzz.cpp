// Launch texts ("cmd.txt" or a command line) split into words.
#include <cstring>
#include <string>

#include "system/launchargs.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::AsText(data, size);
    InitArguments(text.c_str());
    // Each word takes at least one byte of text, so a 3-byte input can give at most 3 words.
    if (GetNumArgs() > size) fuzz::Fail("more words than bytes");
    for (uint32_t i = 0; i < GetNumArgs(); ++i) {
        if (std::strlen(GetArg(i)) > 255) fuzz::Fail("a word past the limit");
    }
    // Comes after the last GetArg, before the next input's InitArguments.
    FreeArguments();
    return 0;
}
