// Hand-written text through the tokeniser: token walks with the comment
// switch both ways, lines, argument lists, conversions and the text helpers
// that make new texts.
#include <string>
#include <vector>

#include "common/array.h"
#include "common/string.h"
#include "common/tokeniser.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Capacity given to the tokeniser for both the token and the parenthesised value, so input pieces
// longer than this meet the length limit.
constexpr uint32_t kTokenSize = 64;

// A list of texts from the common library's allocator.
struct Texts {
    // Declared before the list because members are initialised in this order and the list is
    // handed its address.
    AllocParam none;
    Array<String> list{GetDefaultAllocator(), &none};
};

// The line state is static and outlives a call, so each walk sets it afresh before reading.
void WalkTokens(const char* text, bool hashComments) {
    Tokeniser::ResetLine();
    Tokeniser::SetLine(hashComments ? 0 : -1);
    const char* position = text;
    char token[kTokenSize];
    // The step takes the new start after the argument helpers have moved the position, so the
    // progress check measures GetToken alone.
    for (const char* before = position; Tokeniser::GetToken(token, &position, kTokenSize);
         before = position) {
        if (position == before) fuzz::Fail("a token walk made no progress");
        int32_t i = 0;
        uint32_t u = 0;
        float f = 0;
        bool b = false;
        // Conversion results are ignored, since any token may be malformed. They run before
        // RemoveQuotes, which works on the token buffer itself.
        StrToInt(token, &i);
        StrToUIntHex(token, &u);
        StrToFloat(token, &f);
        StrToBool(token, &b);
        IsIdentifier(token);
        RemoveQuotes(token);
        char value[kTokenSize];
        Tokeniser::ParseParenthesised(value, &position, kTokenSize);
        Texts args;
        SplitCallArgs(&position, args.list, true);
    }
}

void WalkLines(const char* text) {
    Tokeniser::ResetLine();
    const char* position = text;
    std::vector<char> line(256);
    while (*position != '\0') {
        const char* before = position;
        int32_t number = 0;
        Tokeniser::GetIntOnLine(&position, &number);
        char token[kTokenSize];
        Tokeniser::GetTokenOnLine(token, &position, kTokenSize);
        Texts args;
        Tokeniser::ParseArgList(&position, args.list, ",", "()");
        // A failed GetLine is accepted if an earlier call in the same round moved the position;
        // only a round that moved nothing is reported.
        if (!Tokeniser::GetLine(line.data(), &position, static_cast<int32_t>(line.size())) &&
            position == before)
            fuzz::Fail("a line walk made no progress");
    }
}

void Rewrite(const std::string& text) {
    // The first two helpers edit in place, so they get a copy and the later calls still see the
    // full text.
    std::string copy = text;
    StripComments(copy.data());
    TrimWhite(copy.data());
    // The caller owns the returned arrays; deleting a null result is harmless.
    delete[] JoinQuotedStrings(text.c_str());
    delete[] ReflowLines(text.c_str());
    // Room for four values, passed as the limit because the text may list more.
    int32_t ints[4];
    float floats[4];
    ParseIntArray(text.c_str(), ints, 4, ",");
    ParseFloatArray(text.c_str(), floats, 4, ", ");
    Texts parts;
    ParseStringArray(parts.list, text.c_str(), ",;", true);
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::AsText(data, size);
    WalkTokens(text.c_str(), false);
    WalkTokens(text.c_str(), true);
    WalkLines(text.c_str());
    Rewrite(text);
    return 0;
}
