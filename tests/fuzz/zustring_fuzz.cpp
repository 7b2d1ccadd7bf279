// Script text as the UI player's string methods meet it: arbitrary bytes as
// a ZuString, read through the UTF-8 view (count, index, slice, search,
// case) and edited (replace, delete, trim). Broken sequences are reported
// through the assertion callback, which this target swallows. Seeds: texts
// that ZuString::SetToCharacter and ZuString::AppendCharacters write (one
// to four byte characters, mixed with ASCII).
#include <cstddef>
#include <cstdint>
#include <string>

#include "lumo/string/zustring.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/lumoplayerstart.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = lumohost::StartLumoMemory();
    (void)started;
    if (size < 2) return 0;
    // Two control bytes pick the indexes; the rest is the text, cut at its
    // first zero as a C string would be.
    const int32_t a = static_cast<int8_t>(data[0]);
    const int32_t b = static_cast<int8_t>(data[1]);
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    ZuString text(bytes.c_str());

    const int32_t count = text.GetCharacterCount();
    for (int32_t i = -1; i <= count + 1 && i < 64; ++i) text.GetCharacterAt(i);
    ZuString slice = text.MidCharacters(a, b);
    slice.FindCharacters("a", a);
    text.FindCharacters(slice.c_str(), b);
    ZuString built;
    built.AppendCharacters(text.c_str(), b);
    built.MakeUpperCharacters();
    if (UTF8_IsValid(a * 4099 + b)) built.SetToCharacter(a * 4099 + b);

    ZuString edited(text);
    edited.Replace(slice.c_str(), built.c_str());
    edited.Delete(a, b);
    edited.Trim(" \t");
    edited.Mid(a, b).Find(static_cast<char>(b));
    return 0;
}
