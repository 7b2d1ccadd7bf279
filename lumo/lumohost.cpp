// Host commands, movie and variable loading, URL coding and interval timers.
#include "lumo/lumohost.h"

#include <cstring>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoloader.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"

namespace {

// Connects script actions to the host: command URLs go to gLumoFuncs, movie URLs to LumoLoader,
// loaded text becomes script variables, and interval timers live in gpPool's fixed table. GetURL
// reads its operands from the instruction stream and GetURL2 from the stack, but both test for a
// command first, then the length, then the movie extension. The script callbacks read their
// arguments with Peek, first argument on top, and do not pop them.
const char kCommandPrefix[] = "FSCommand:";
// sizeof counts the terminator, so one is taken off: the prefix is 10 characters long and the
// movie extension below is 4.
constexpr uint32_t kCommandPrefixLength = sizeof kCommandPrefix - 1;
const char kMovieExtension[] = ".uix";
constexpr uint32_t kMovieExtensionLength = sizeof kMovieExtension - 1;
// The longest URL a load takes, with its terminator.
constexpr uint32_t kUrlBufferSize = 256;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
uint32_t HexValue(char c) {
    if (c >= '0' && c <= '9') return uint32_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint32_t(c - 'A' + 10);
    return 0;
}
bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length test comes first because a shorter URL would put the tail pointer before the start of
// the string. Case is ignored, so "hud.UIX" matches.
bool EndsWithMovieExtension(const char* url) {
    const size_t length = std::strlen(url);
    if (length < kMovieExtensionLength) return false;
    return ZuString(url + length - kMovieExtensionLength).EqualsNoCase(kMovieExtension);
}

// A URL too long for the load buffer is refused with a report.
bool FitsUrlBuffer(const char* url) {
    const size_t length = std::strlen(url);
    // Strictly less keeps a byte for the terminator: 255 characters pass and 256 are refused.
    if (length < kUrlBufferSize) return true;
    LumoDebugPrintf(0, "url of %u bytes is too long; not loading\n", uint32_t(length));
    return false;
}

// The URL without its last four characters (when it has four).
ZuString MovieName(const char* url) {
    const size_t length = std::strlen(url);
    ZuString name;
    // Cuts by length alone, so callers check the extension first: "hud.uix" gives "hud". A shorter
    // text, the empty URL included, gives an empty name.
    if (length >= kMovieExtensionLength) name.AppendN(url, uint32_t(length - kMovieExtensionLength));
    return name;
}

LumoValue* OrUndefined(LumoValue* value) { return value ? value : gpUndefinedValue; }

_LumoBasePtrStack& Stack() { return gLumoActionInterpreter.stack; }

}  // namespace

// The comparison is case-sensitive and looks at the prefix only; null is not a command.
bool isFSCommand(const char* szCommand) {
    return szCommand && std::strncmp(szCommand, kCommandPrefix, kCommandPrefixLength) == 0;
}

bool DoFSCommand(const char* szCommand, const char* szArgument) {
    LUMO_CHECK(isFSCommand(szCommand), false);
    // The host gets the text after the prefix, so "FSCommand:quit" arrives as "quit". With no
    // handler installed the command is dropped, and the answer is true all the same.
    if (gLumoFuncs.pfnCommand) gLumoFuncs.pfnCommand(szCommand + kCommandPrefixLength, szArgument);
    return true;
}

namespace {

// Rewrites the text through `step`, which appends what the characters at i
// stand for and answers how many it took.
template <typename Step>
void Recode(ZuString* text, Step step) {
    LUMO_CHECK(text != nullptr, );
    const char* in = text->c_str();
    const uint32_t length = text->GetLength();
    // The result is built apart from the input, because `in` points into the text that is being
    // rewritten. A step must answer at least 1, or the loop would never end.
    ZuString out;
    out.SetCapacity(length);
    for (uint32_t i = 0; i < length;) i += step(in, i, length, &out);
    *text = out;
}

}  // namespace

// Turns "a%20b+c" into "a b c". A '%' needs two characters after it, so one at the very end, as in
// "50%", or with a single character behind it, stays as it is.
void UrlDecode(ZuString* text) {
    Recode(text, [](const char* in, uint32_t i, uint32_t length, ZuString* out) -> uint32_t {
        char c = in[i];
        uint32_t taken = 1;
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && length - i > 2) {
            const char a = in[i + 1], b = in[i + 2];
            LUMO_ASSERT_MSG(IsHexDigit(b), "isxdigit(b)");
            // The first digit fills the high four bits: "%41" gives 4 * 16 + 1 = 65, the letter A.
            c = IsHexDigit(a) ? char(HexValue(a) << 4 | HexValue(b)) : b;
            taken = 3;
        }
        out->AppendN(&c, 1);
        return taken;
    });
}

void UrlEncode(ZuString* text) {
    Recode(text, [](const char* in, uint32_t i, uint32_t, ZuString* out) -> uint32_t {
        // Taken as unsigned so that a byte such as 0xE9 is written as %E9 and not as a
        // sign-extended negative number. Text is coded byte by byte; "a b" becomes "a%20b".
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (IsAsciiAlnum(c))
            out->AppendN(in + i, 1);
        else
            out->AppendFormat("%%%X", c);
        return 1;
    });
}

// Reads one name=value piece starting at *position and moves *position past it and its '&'. In
// "a=1&b=2" the position goes from 0 to 4, then to 7, the end of the text. On false neither the
// position nor the outputs have changed. The position must not lie beyond the terminator.
bool ParseVariablePair(const char* text, uint32_t* position, ZuString* name, ZuString* value) {
    LUMO_CHECK(text && position && name && value, false);
    const char* start = text + *position;
    const char* end = std::strchr(start, '&');
    if (!end) end = start + std::strlen(start);
    const char* equals = nullptr;
    for (const char* at = start; at < end; ++at)
        if (*at == '=') equals = at;
    if (!equals) return false;
    *name = ZuString();
    name->AppendN(start, uint32_t(equals - start));
    *value = ZuString();
    value->AppendN(equals + 1, uint32_t(end - equals - 1));
    // Decoding waits until the piece has been cut, so a coded %26 or %3D ends up inside the name
    // or value and does not split it.
    UrlDecode(name);
    UrlDecode(value);
    *position = uint32_t(end - text) + (*end == '&' ? 1 : 0);
    return true;
}

// Fetches text from the host and sets one string variable on the target for each pair in it. A
// null source selects the host's separate no-source function.
void LoadVariables(LumoValue* target, LumoValue* withTarget, const char* szSource) {
    LumoValue* loaded = nullptr;
    if (szSource) {
        LUMO_CHECK(gLumoFuncs.pfnLoadVariables, );
        loaded = gLumoFuncs.pfnLoadVariables(szSource);
    } else {
        LUMO_CHECK(gLumoFuncs.pfnLoadVariablesNULL, );
        loaded = gLumoFuncs.pfnLoadVariablesNULL();
    }
    if (!loaded) return;
    // The reference keeps the host's value alive while its text is copied; the parsing below uses
    // only the copy.
    loaded->AddRef();
    ZuString text;
    loaded->ToText(&text);
    loaded->Release();
    uint32_t position = 0;
    ZuString name, value;
    // Stops at the first piece without '=', leaving the rest unread: "a=1&junk&b=2" sets only a.
    while (position < text.GetLength() && ParseVariablePair(text.c_str(), &position, &name, &value)) {
        // A piece such as "=5" is reported and skipped; the parser has already moved the position,
        // so the loop goes on with the next one.
        if (name.IsEmpty()) {
            LumoDebugPrintf(0, "loadVariable for '%s' returned empty variable name\n", szSource ? szSource : "");
            continue;
        }
        LumoValue* string = LumoNewString(value.c_str());
        if (!string) continue;
        string->AddRef();
        gLumoActionInterpreter.SetVariable(target, withTarget, name, string, true, true, false);
        string->Release();
    }
}

LumoValue* LumoSetIntervalCallback(LumoValue*, int32_t nParams) {
    // Also the answer when a check fails. Timer ids are table indexes from 0 to max - 1, so this
    // value names no timer, and LumoClearIntervalCallback's range check refuses it.
    const int32_t max = gpPool ? gpPool->GetMaxIntervalTimers() : 0;
    LUMO_CHECK_MSG(nParams >= 2 && Stack().GetSize() >= nParams, LumoNewInteger(max), "nParams >= 2");
    LumoValue* callback = Stack().Peek(0);
    if (callback->isUndefined()) return LumoNewInteger(0);
    LUMO_CHECK(gpPool != nullptr, LumoNewInteger(max));
    int32_t i = 0;
    while (i < gpPool->GetMaxIntervalTimers() && gpPool->aIntervalTimers[i].bInUse) ++i;
    // Reaching the end of the table means that every timer is in use.
    LUMO_CHECK_MSG(i != gpPool->GetMaxIntervalTimers(), LumoNewInteger(max), "i != gpPool->GetMaxIntervalTimers()");

    LumoValue* function = callback;
    LumoValue* target = gpUndefinedValue;
    // The function form is (function, interval, extras...) and the object form (object, method
    // name, interval, extras...), so the interval sits at 1 or 2.
    int32_t intervalAt = 1;
    if (!callback->isScriptFunction() && !callback->isNativeFunction()) {
        const LumoCIH* clip = callback->isCIH() ? static_cast<LumoCIH*>(callback) : nullptr;
        LUMO_ASSERT_MSG(callback->isObject() || (clip && (clip->isSpriteInst() || clip->isAnimationInst())),
                        "pCBValue->isObject() || pCBValue->c_cih()->isSpriteInst() || "
                        "pCBValue->c_cih()->isAnimationInst()");
        // The object form names its method and needs the interval after it.
        LUMO_CHECK_MSG(nParams >= 3, LumoNewInteger(max), "nParams >= 3");
        ZuString method;
        Stack().Peek(1)->ToText(&method);
        function = callback->LookupMember(&method);
        LUMO_CHECK_MSG(function != nullptr, LumoNewInteger(max), "pCBValue");
        LUMO_CHECK_MSG(function->isScriptFunction() && !function->isNativeFunction(), LumoNewInteger(max),
                       "pCBValue->isScriptFunction() && !pCBValue->isNativeFunction()");
        target = callback;
        intervalAt = 2;
    }
    // The checks that can refuse the call are all behind this point, so a refused call leaves the
    // timer table and its count untouched.
    LumoIntervalTimer& timer = gpPool->aIntervalTimers[i];
    ++gpPool->nIntervalTimers;
    LUMO_ASSERT_MSG(gpPool->nIntervalTimers <= gpPool->GetMaxIntervalTimers(),
                    "gpPool->nIntervalTimers <= gpPool->GetMaxIntervalTimers()");
    timer.bInUse = 1;
    // The timer outlives this call and its stack arguments, so it holds its own reference to the
    // function.
    function->AddRef();
    timer.pCBFunction = function;
    timer.fInterval = Stack().Peek(intervalAt)->ToFloat();
    timer.fRemaining = timer.fInterval;
    timer.pTarget = target;
    // For (object, "tick", 50, a, b) there are 5 parameters and the interval is at 2, leaving 2
    // extras, read from Peek(3) and Peek(4). With none, pParams is not initialized here.
    const int32_t extras = nParams - intervalAt - 1;
    if (extras > 0) {
        timer.pParams.Init(extras);
        for (int32_t k = intervalAt + 1; k < nParams; ++k) timer.pParams.Push(Stack().Peek(k));
    }
    return LumoNewInteger(i);
}

LumoValue* LumoClearIntervalCallback(LumoValue*, int32_t nParams) {
    if (nParams < 1 || Stack().GetSize() < 1) return gpUndefinedValue;
    LumoValue* id = Stack().Peek(0);
    // An undefined id is ignored quietly, while a number outside the table fails the check below.
    if (id->isUndefined() || !gpPool) return gpUndefinedValue;
    const int32_t nIndex = id->ToNumber();
    LUMO_CHECK_MSG(nIndex >= 0 && nIndex < gpPool->GetMaxIntervalTimers(), gpUndefinedValue,
                   "nIndex >= 0 && nIndex < gpPool->GetMaxIntervalTimers()");
    gpPool->FreeIntervalTimer(nIndex);
    return gpUndefinedValue;
}

namespace {

// Shared body of escape and unescape. A missing argument, or one that is not a string, is not
// converted: the answer is then an empty string.
LumoValue* CodedArgument(int32_t nParams, void (*code)(ZuString*)) {
    LUMO_ASSERT(nParams <= 1);
    ZuString text;
    LumoValue* argument = nParams >= 1 && Stack().GetSize() >= 1 ? Stack().Peek(0) : nullptr;
    if (argument && argument->isString()) {
        argument->ToText(&text);
        code(&text);
    }
    return OrUndefined(LumoNewString(text.c_str()));
}

}  // namespace

LumoValue* LumoEscapeCallback(LumoValue*, int32_t nParams) { return CodedArgument(nParams, UrlEncode); }
LumoValue* LumoUnescapeCallback(LumoValue*, int32_t nParams) { return CodedArgument(nParams, UrlDecode); }

namespace LumoActions {

void GetURL(LumoActionInterpreter*, LumoActionContext* ctx) {
    const uint8_t* at = LumoAlignOperand(ctx);
    // The instruction pointer moves past both operands before any branch, so the early return for
    // a long URL still leaves it at the next instruction.
    ctx->pInstruction = at + LumoStream::OperandBytes(LumoStream::Operand::UrlPair);
    const uint32_t urlAt = LumoStream::ReadU32(at), windowAt = LumoStream::ReadU32(at + 4);
    // An offset of 0 stands for no text and reads as an empty string.
    const char* url = urlAt ? ctx->pStream->Text(urlAt) : "";
    const char* window = windowAt ? ctx->pStream->Text(windowAt) : "";
    // Commands are tested ahead of the length, so the load buffer's limit does not apply to them.
    if (isFSCommand(url)) {
        DoFSCommand(url, window);
    } else if (!FitsUrlBuffer(url)) {
        return;
    } else if (EndsWithMovieExtension(url)) {
        LumoLoader::LoadMovie(MovieName(url).c_str(), window);
    } else if (url[0] == '\0') {
        LumoLoader::LoadMovie("", window);
    } else {
        LumoDebugPrintf(0, "not loading non-uix file: '%s'\n", url);
    }
}

void GetURL2(LumoActionInterpreter* in, LumoActionContext* ctx) {
    if (!LumoHasOperands(in, ctx, 2)) return;
    LumoValue* target = in->stack.Peek(0);
    LumoValue* urlValue = in->stack.Peek(1);
    // Both values are referenced before PopN gives up the stack's hold on them, since they are
    // used until the end of the action.
    target->AddRef();
    urlValue->AddRef();
    in->PopN(2);
    ZuString url, targetText;
    urlValue->ToText(&url);
    target->ToText(&targetText);
    if (isFSCommand(url.c_str())) {
        DoFSCommand(url.c_str(), targetText.c_str());
    } else if (!FitsUrlBuffer(url.c_str())) {
    } else if (url.IsEmpty() || EndsWithMovieExtension(url.c_str())) {
        // When the target names a character clip, its text is replaced by that clip's dotted path;
        // otherwise the loader gets the text as the script wrote it.
        LumoValue* clip = in->GetVariable(ctx->pCurrentContext, ctx->pCurWith, targetText, 1, true, false);
        if (clip && clip->isCIH() && static_cast<LumoCIH*>(clip)->isCharacterInst())
            in->GetTargetPathDots(static_cast<LumoCIH*>(clip), &targetText);
        LumoLoader::LoadMovie(MovieName(url.c_str()).c_str(), targetText.c_str());
    } else {
        // Any other URL is a source of variables. A string target is looked up by name, any other
        // value is used directly, and nothing is loaded if the result is null or undefined.
        LumoValue* into = target;
        if (target->isString()) into = in->GetVariable(ctx->pCurrentContext, ctx->pCurWith, targetText, 1, true, false);
        if (into && !into->isUndefined()) LoadVariables(into, ctx->pCurWith, url.c_str());
    }
    // Every branch above runs on to here, the refused long URL included, so the two references are
    // given back on each path; a return added in between would leak them.
    target->Release();
    urlValue->Release();
}

}  // namespace LumoActions
