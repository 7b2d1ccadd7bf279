/*
 * Cuts script text into tokens and turns them into words, numbers, flags and argument lists, with
 * helpers for plain character strings. A token read runs SkipWhite, which passes white space and
 * comments, and then FindTokenEnd, which measures the token; the caller's pointer is then moved
 * behind it. The line counter and the "#" comment switch are plain variables shared by these
 * reads, including the ones behind the number and string arrays, so reads on two threads disturb
 * each other. SetLine or ResetLine puts both into a known state before a new text. The parsers of
 * parenthesised forms advance a copy of the caller's pointer and store it only on success.
 */
#include "common/tokeniser.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/debugoutput.h"
#include "common/report.h"

namespace {

// Any value below 1 means that no text has been started; the next SkipWhite then sets it to 1.
int32_t s_line = 0;
// While 0, "#" starts a comment that runs to the line end.
int32_t s_noHashComments = 1;

// Each of these characters is a token of its own wherever it stands outside quotes, so "a;b" reads
// as "a", ";" and "b".
const char kDefaultDelimiters[] = "()<>{};,";
// Without < and >, so an argument such as "a<b>" stays one token.
const char kArgListDelimiters[] = "(){};,";
// Stops for the backward walk in FindTokenStart, which adds the blank itself.
const char kTokenStartStops[] = ",;.[]()'\"\t\r\n";

// Shared by every ReflowLines call.
char s_reflowToken[2048];

// Buffer sizes with the terminator: a word token keeps at most 255 characters and a list token
// 511. NextToken cuts what is longer but still moves past the whole token.
constexpr uint32_t kWordTokenLen = 256;
constexpr uint32_t kListTokenLen = 512;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The two ASCII cases lie 32 apart ('A' is 65, 'a' is 97). Other bytes, those above 127 included,
// pass unchanged whatever the locale.
inline char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// The C library's white space class (blank, \t \n \v \f \r).
inline bool IsPlatformSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The terminator also gives -1, so a loop over hex digits stops at the end of the text without a
// test of its own.
inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether c is one of the characters of the set; the terminator never is.
inline bool InSet(char c, const char* set) {
    // strchr finds the terminator of the set when asked for '\0', so without the middle test the
    // end of a text would count as a delimiter.
    return set != nullptr && c != '\0' && std::strchr(set, c) != nullptr;
}

inline void CountLine() { ++s_line; }

// Reads the token that follows into `out` whatever its length.
bool ReadToken(const char** pstr, bool stopAtNewline, const char* delimiters, String& out) {
    // Emptied first, so that after a failed read the caller can still convert the token and gets
    // the result for an empty text.
    out.Clear();
    if (pstr == nullptr) return false;
    const char* start = Tokeniser::SkipWhite(*pstr, stopAtNewline);
    if (start == nullptr) return false;
    const char* end = Tokeniser::FindTokenEnd(start, stopAtNewline, delimiters, nullptr);
    *pstr = end;
    // Nothing was read: the text has ended, or a line feed came first with stopAtNewline set. The
    // caller's pointer has already moved past the white space in front.
    if (end == start) return false;
    out.Init(start, static_cast<uint32_t>(end - start));
    return true;
}

// Decimal digits filling [p, end) exactly (at least one), at most maxValue.
bool ReadDecimal(const char* p, const char* end, uint64_t maxValue, uint64_t* value) {
    *value = 0;
    if (p >= end) return false;
    uint64_t v = 0;
    for (; p < end; ++p) {
        if (!IsDigit(*p)) return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Tested after each digit, so v never exceeds maxValue before the next step. The callers
        // pass at most UINT32_MAX, and ten times that plus 9 still fits 64 bits. With a maximum of
        // 2147483647, "2147483648" fails on its last digit.
        if (v > maxValue) return false;
    }
    *value = v;
    return true;
}

// 1 to 16 hexadecimal digits filling [p, end) exactly; the low 32 bits are kept.
bool ReadHex(const char* p, const char* end, uint32_t* value) {
    *value = 0;
    // 16 digits of 4 bits fill the 64-bit v exactly; a 17th would push the first one out.
    if (p >= end || end - p > 16) return false;
    uint64_t v = 0;
    for (; p < end; ++p) {
        int digit = HexValue(*p);
        if (digit < 0) return false;
        // Each digit makes room for itself with a shift: "1F" gives 1, then 16 + 15 = 31.
        v = (v << 4) | static_cast<uint64_t>(digit);
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

// A zero c matches nothing. ParseArgList relies on this when it has no parentheses and passes '\0'
// for both of them.
inline bool IsAlone(const char* token, char c) {
    return c != '\0' && token[0] == c && token[1] == '\0';
}

// Compares n characters, folded or exact.
bool SameChars(const char* a, const char* b, size_t n, bool fold) {
    for (size_t i = 0; i < n; ++i) {
        char ca = fold ? FoldLower(a[i]) : a[i];
        char cb = fold ? FoldLower(b[i]) : b[i];
        if (ca != cb) return false;
    }
    return true;
}

// An empty s2 is found at the start of s1, not at its end; a null on either side finds nothing.
const char* LastOccurrence(const char* s1, const char* s2, bool fold) {
    if (s1 == nullptr || s2 == nullptr) return nullptr;
    if (*s2 == '\0') return s1;
    size_t n1 = std::strlen(s1);
    size_t n2 = std::strlen(s2);
    if (n2 > n1) return nullptr;
    // Begins at the last place where s2 still fits. With lengths 5 and 2, i starts at 4 and the
    // body sees 3, 2, 1, 0. The test comes before the decrement, so the unsigned index never wraps
    // inside the body.
    for (size_t i = n1 - n2 + 1; i-- > 0;)
        if (SameChars(s1 + i, s2, n2, fold)) return s1 + i;
    return nullptr;
}

// Walks back from pTok while above pBegin and not on a stop; returns the
// position after the stop. Reaching pBegin on a word character means the word
// starts there; a terminator at pTok itself is never stepped past.
template <typename IsStop>
const char* WordStartBack(const char* pTok, const char* pBegin, IsStop isStop) {
    if (pBegin == nullptr || pTok < pBegin) return pTok;
    const char* p = pTok;
    while (p > pBegin && *p != '\0' && !isStop(*p)) --p;
    // A terminator met on the way back ends some earlier text, so the word begins just after it.
    if (*p == '\0') return p == pTok ? p : p + 1;
    if (isStop(*p)) return p + 1;
    return p;
}

// Reads numbers until the text ends, a separator is missing or convert refuses a token, and
// succeeds when exactly count were read. "1,2,3" with "," and a count of 3 goes number, separator,
// number, separator, number; with a count of 2 the third number makes it fail. A null out only
// checks the text. A null text succeeds only for a count of 0.
template <typename T, typename Convert>
bool ParseNumberArray(const char* text, T* out, uint32_t count, const char* delimiters,
                      Convert convert) {
    // With white space as the only delimiter, numbers simply follow each other. One other
    // delimiter character is enough to demand a separator token between every two numbers.
    bool needSeparators = false;
    for (const char* d = delimiters; d != nullptr && *d != '\0'; ++d)
        if (!IsWhiteChar(*d)) needSeparators = true;
    uint32_t read = 0;
    const char* p = text;
    String token;
    while (p != nullptr && ReadToken(&p, false, delimiters, token)) {
        if (needSeparators && read > 0) {
            // An unquoted delimiter comes back as a token of its own, so its first character is
            // enough to recognise a separator.
            if (!InSet(token.c_str()[0], delimiters)) break;
            if (!ReadToken(&p, false, delimiters, token)) break;
        }
        T value;
        if (!convert(token.c_str(), &value)) break;
        // One number past the count is still read, so that a text holding
        // more than count numbers fails, but it is never stored.
        if (read < count && out != nullptr) out[read] = value;
        ++read;
        if (read > count) break;
    }
    return read == count;
}

}  // namespace

// Narrower than IsPlatformSpace: vertical tab and form feed are not white space to the tokeniser
// and become part of a token.
bool IsWhiteChar(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

namespace Tokeniser {

// Also switches "#" comments: a line of 0 or more turns them on and a negative one turns them off.
// With a line below 1 the counter still starts at 1 on the next SkipWhite.
void SetLine(int32_t line) {
    s_line = line;
    s_noHashComments = line < 0 ? 1 : 0;
}

// Back to the state at program start: counting not begun and "#" an ordinary character.
void ResetLine() {
    s_line = 0;
    s_noHashComments = 1;
}

int32_t CurrentLine() { return s_line; }

void Error(const char* format, ...) {
    if (format == nullptr) return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign that came in with a quoted token is
    // not taken for a conversion again. Messages are cut at 4095 characters.
    ReportPrintf(REPORT_ERROR, "%s", buffer);
}

// Gives the position back unchanged. The callers continue from whatever it returns, so a different
// result would move their reading position.
const char* OnNewLine(const char* position) { return position; }

// Returns the first character that is neither white space nor part of a comment, or the
// terminator. It counts each line feed it passes, which keeps CurrentLine in step with the text.
const char* SkipWhite(const char* text, bool stopAtNewline) {
    if (text == nullptr) return nullptr;
    if (s_line < 1) {
        text = OnNewLine(text);
        s_line = 1;
    }
    const char* p = text;
    for (;;) {
        char c = *p;
        if (c == '\n') {
            // The line feed stays unread and uncounted, so further reads limited to this line also
            // find nothing until the caller steps over it or reads without the limit.
            if (stopAtNewline) return p;
            p = OnNewLine(p + 1);
            CountLine();
        } else if (c == '#' && s_noHashComments == 0) {
            // Runs to the line end; the line feed is handled above.
            p = OnNewLine(p);
            while (*p != '\0' && *p != '\n') ++p;
        } else if (c == '\t' || c == '\r' || c == ' ') {
            ++p;
        } else if (c == '/' && p[1] == '/') {
            // Stops in front of the line feed, so the branch above both counts it and obeys
            // stopAtNewline.
            p += 2;
            while (*p != '\0' && *p != '\n') ++p;
        } else if (c == '/' && p[1] == '*') {
            p += 2;
            // Line feeds inside the comment still count, so later lines keep
            // their numbers.
            while (*p != '\0' && !(p[0] == '*' && p[1] == '/')) {
                if (*p == '\n') {
                    p = OnNewLine(p + 1);
                    CountLine();
                } else {
                    ++p;
                }
            }
            // An unterminated comment leaves p on the terminator, and stepping on would leave the
            // text.
            if (*p != '\0') p += 2;
        } else {
            return p;
        }
    }
}

// Unlike SkipWhite this neither counts lines nor knows "#" comments, and it leaves the shared
// state alone.
const char* SkipWhiteAndComments(const char* text) {
    if (text == nullptr) return nullptr;
    const char* p = text;
    for (;;) {
        if (IsWhiteChar(*p)) {
            ++p;
        } else if (p[0] == '/' && p[1] == '/') {
            p += 2;
            while (*p != '\0' && *p != '\n') ++p;
            if (*p == '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p != '\0' && !(p[0] == '*' && p[1] == '/')) ++p;
            if (*p != '\0') p += 2;
        } else {
            return p;
        }
    }
}

// Stops on the line end character itself, carriage return or line feed, or on the terminator.
void SkipToLineEnd(const char** pText) {
    if (pText == nullptr || *pText == nullptr) return;
    const char* p = *pText;
    while (*p != '\0' && *p != '\r' && *p != '\n') ++p;
    *pText = p;
}

// Passes the whole run of line end characters, so empty lines go with it: from "a\n\n\nb" the
// pointer lands on "b". The line counter does not move.
void SkipLine(const char** pText) {
    SkipToLineEnd(pText);
    if (pText == nullptr || *pText == nullptr) return;
    const char* p = *pText;
    while (*p == '\r' || *p == '\n') ++p;
    *pText = p;
}

// Walks back to the line end character in front of the current line, not to the line's first
// character; on the first line it reaches pBegin. A pointer already on a line end stays there.
void LineStart(const char** pTok, const char* pBegin) {
    if (pTok == nullptr) return;
    const char* tok = *pTok;
    ZU_ASSERT(pBegin);
    ZU_ASSERT(tok >= pBegin);
    if (pBegin == nullptr || tok == nullptr || tok < pBegin) return;
    while (tok > pBegin && *tok != '\r' && *tok != '\n') --tok;
    *pTok = tok;
}

// Returns the position after the token that begins at start; a result equal to start means there
// is none. It expects white space and comments to be skipped already. Quotes stay part of the
// token, and hasEscapes tells whether an escaped quote was passed.
const char* FindTokenEnd(const char* start, bool stopAtNewline, const char* delimiters,
                         bool* hasEscapes) {
    if (hasEscapes != nullptr) *hasEscapes = false;
    if (start == nullptr || *start == '\0') return start;
    const char* p = start;
    // Zero while outside quotes, else the character that must close them. A single quote opens
    // quoting only as the first character of a token.
    char quote = '\0';
    if (*p == '"' || *p == '\'') {
        quote = *p;
        ++p;
    } else {
        if (IsWhiteChar(*p)) return p;
        // A comment start seen here (the caller skipped none) is cut short so
        // that the rest of the comment never joins a token.
        if (p[0] == '/' && (p[1] == '/' || p[1] == '*')) return p + 1;
        // A delimiter is a token of its own.
        if (InSet(*p, delimiters)) return p + 1;
        ++p;
    }
    for (;;) {
        char c = *p;
        // An unclosed quote runs to the end of the text and still forms a token.
        if (c == '\0') return p;
        if (quote != '\0') {
            if (c == '\n') {
                // With a line limit the token ends unclosed in front of the line feed; without it
                // the string runs on and its lines are counted here, as SkipWhite never sees them.
                if (stopAtNewline) return p;
                p = OnNewLine(p + 1);
                CountLine();
                continue;
            }
            // Both characters are passed together, so the escaped quote does not close the string.
            // The backslash stays in the token.
            if (c == '\\' && p[1] == quote) {
                if (hasEscapes != nullptr) *hasEscapes = true;
                p += 2;
                continue;
            }
            ++p;
            // The closing quote ends the token even without white space after it.
            if (c == quote) return p;
            continue;
        }
        // A line end outside quotes ends the token uncounted: the skipping
        // function that passes it next counts it.
        if (IsWhiteChar(c)) return p;
        // The delimiter is left for the next read, which returns it alone.
        if (InSet(c, delimiters)) return p;
        // A double quote inside a word starts quoting too, so name="a b" is one token, blank
        // included.
        if (c == '"') quote = '"';
        ++p;
    }
}

// The copying step behind the fixed-buffer readers. A maxLen of 0 means no bound, so the
// destination must then hold the longest token of the text. On failure token is empty, though
// *pstr may have moved past white space.
bool NextToken(char* token, const char** pstr, bool stopAtNewline, const char* delimiters,
               uint32_t maxLen) {
    ZU_ASSERT(token);
    ZU_ASSERT(pstr);
    if (token == nullptr) return false;
    token[0] = '\0';
    if (pstr == nullptr) return false;
    const char* start = SkipWhite(*pstr, stopAtNewline);
    if (start == nullptr) return false;
    const char* end = FindTokenEnd(start, stopAtNewline, delimiters, nullptr);
    *pstr = end;
    size_t len = static_cast<size_t>(end - start);
    if (len == 0) return false;
    size_t n = len;
    // One byte is kept for the terminator: with a maxLen of 4, "abcdef" gives "abc". *pstr already
    // stands behind the "f", so the rest does not come back as a second token.
    if (maxLen != 0 && n > maxLen - 1) n = maxLen - 1;
    std::memcpy(token, start, n);
    token[n] = '\0';
    return true;
}

bool GetToken(char* dest, const char** pstr, uint32_t maxLen) {
    return NextToken(dest, pstr, false, kDefaultDelimiters, maxLen);
}

bool GetTokenDelims(char* dest, const char** pstr, const char* delimiters, uint32_t maxLen) {
    return NextToken(dest, pstr, false, delimiters, maxLen);
}

// False at the line end with the pointer left on the line feed, which tells a caller that the line
// has no more tokens.
bool GetTokenOnLine(char* dest, const char** pstr, uint32_t maxLen) {
    return NextToken(dest, pstr, true, kDefaultDelimiters, maxLen);
}

bool GetTokenOnLineDelims(char* dest, const char** pstr, const char* delimiters,
                          uint32_t maxLen) {
    return NextToken(dest, pstr, true, delimiters, maxLen);
}

// Looks ahead without a trace: SkipWhite and FindTokenEnd may both move the line counter, so it is
// saved and put back.
bool HasToken(const char* text) {
    int32_t savedLine = s_line;
    const char* start = SkipWhite(text, false);
    bool has = start != nullptr &&
               FindTokenEnd(start, false, kDefaultDelimiters, nullptr) != start;
    s_line = savedLine;
    return has;
}

bool SkipToken(const char** pstr) {
    char token[kWordTokenLen];
    return GetToken(token, pstr, sizeof token);
}

// Compares whole tokens without regard to case. A quoted token keeps its quotes and so does not
// match the bare word. A null or empty word matches nothing, and the pointer returns to where it
// was when the word is not found.
bool SkipPast(const char* word, const char** pstr) {
    if (pstr == nullptr || *pstr == nullptr) return false;
    const char* saved = *pstr;
    char token[kWordTokenLen];
    while (GetToken(token, pstr, sizeof token))
        if (CompareNoCase(token, word) == 0) return true;
    *pstr = saved;
    return false;
}

bool SkipTo(const char* word, const char** pstr) {
    // Success also proves that word is neither null nor empty, so the strlen below has a text to
    // measure.
    if (!SkipPast(word, pstr)) return false;
    // The matching token was at least as long as the word, so this stays on it.
    *pstr -= std::strlen(word);
    return true;
}

// Accepts exactly one token between parentheses: "(name)" gives "name", while "()" and "(a b)"
// fail. A failure empties dest and leaves *pstr in place.
bool ParseParenthesised(char* dest, const char** pstr, uint32_t maxLen) {
    if (dest == nullptr || pstr == nullptr || *pstr == nullptr) return false;
    const char* work = *pstr;
    char token[kWordTokenLen];
    bool ok = GetToken(token, &work, sizeof token) && IsAlone(token, '(') &&
              GetToken(dest, &work, maxLen) && !IsAlone(dest, ')') &&
              GetToken(token, &work, sizeof token) && IsAlone(token, ')');
    if (!ok) {
        dest[0] = '\0';
        return false;
    }
    *pstr = work;
    return true;
}

const char* FindTokenStart(const char* pTok, const char* pBegin) {
    ZU_ASSERT(pTok);
    if (pTok == nullptr) return nullptr;
    return WordStartBack(pTok, pBegin,
                         [](char c) { return c == ' ' || InSet(c, kTokenStartStops); });
}

// White space always stops the walk, whatever the set holds; a null set leaves white space as the
// only stop.
const char* FindTokenStartInSet(const char* pTok, const char* pBegin, const char* set) {
    ZU_ASSERT(pTok);
    if (pTok == nullptr) return nullptr;
    return WordStartBack(pTok, pBegin, [set](char c) { return IsWhiteChar(c) || InSet(c, set); });
}

// A negative maxLen means no bound. A line longer than maxLen - 1 is handed out in pieces: the
// pointer stays inside the line and the next call goes on from there.
bool GetLine(char* pDest, const char** pstr, int32_t maxLen) {
    ZU_ASSERT(pstr);
    if (pstr == nullptr) return false;
    const char* pSrc = *pstr;
    ZU_ASSERT(pSrc);
    ZU_ASSERT(pDest);
    // A zero-sized destination has no room even for the terminator.
    if (pDest == nullptr || maxLen == 0) return false;
    pDest[0] = '\0';
    if (pSrc == nullptr) return false;
    const char* p = pSrc;
    size_t copied = 0;
    while (*p != '\0' && *p != '\r' && *p != '\n') {
        if (maxLen > 0 && copied >= static_cast<size_t>(maxLen) - 1) break;
        pDest[copied++] = *p++;
    }
    pDest[copied] = '\0';
    // The whole run of line ends is passed, so empty lines after this one are never returned as
    // lines of their own.
    if (*p == '\r' || *p == '\n') {
        while (*p == '\r' || *p == '\n') ++p;
    }
    *pstr = p;
    // Tells whether the pointer moved, not whether text was copied: a text that starts with a line
    // end gives true with an empty pDest.
    return p != pSrc;
}

// Splits a list into elements, with a nested list kept as one element. "(a, (b, c), d)" with ","
// gives "a", "( b , c )" and "d". Without pParens the list runs to the end of the text. On failure
// out is empty and *pstr has not moved.
bool ParseArgList(const char** pstr, Array<String>& out, const char* separator,
                  const char* pParens) {
    ZU_ASSERT((!pParens) || (pParens[0] && pParens[1] && !pParens[2]));
    out.Free();
    if (pParens != nullptr && !(pParens[0] && pParens[1] && !pParens[2])) return false;
    if (pstr == nullptr || *pstr == nullptr) return false;

    const char open = pParens != nullptr ? pParens[0] : '\0';
    const char close = pParens != nullptr ? pParens[1] : '\0';
    const char* work = *pstr;
    char token[kListTokenLen];

    if (pParens != nullptr) {
        if (!GetTokenDelims(token, &work, kArgListDelimiters, sizeof token) ||
            !IsAlone(token, open))
            return false;
    }

    // The element read last, held back until a separator or the end of the list confirms it.
    String current;
    bool closed = false;
    bool ok = true;
    while (ok && GetTokenDelims(token, &work, kArgListDelimiters, sizeof token)) {
        // The separator is compared as a whole token, so it may also be a word set off by white
        // space. A null separator matches nothing.
        if (CompareNoCase(token, separator) == 0) {
            // Stored even when empty, so "(a,,b)" keeps its middle place as an empty element.
            out.PushBack(current);
            current.Clear();
            continue;
        }
        if (IsAlone(token, close)) {
            // An empty last element is dropped: "()" gives no elements and "(a,)" gives one.
            if (current.Length() > 0) out.PushBack(current);
            closed = true;
            break;
        }
        TrimWhite(token);
        String element;
        if (IsAlone(token, open)) {
            element = token;
            // Counts open parentheses, so the nested list ends at its own closing one and inner
            // separators do not split it.
            int depth = 1;
            while (depth > 0) {
                if (!GetTokenDelims(token, &work, kArgListDelimiters, sizeof token)) {
                    Error("ill-formed nested arg list\n");
                    ok = false;
                    break;
                }
                if (IsAlone(token, open))
                    ++depth;
                else if (IsAlone(token, close))
                    --depth;
                // The tokens are joined by single blanks, so the spacing of the source text is not
                // kept.
                element += " ";
                element += token;
            }
            if (!ok) break;
        } else {
            element = token;
        }
        // Two elements with no separator between them, as in "(a b)", are an error and are not
        // joined.
        if (current.Length() > 0) {
            Error("ArgList elems \"%s\" and \"%s\" not delimeted by %s separator\n",
                  current.c_str(), element.c_str(), separator != nullptr ? separator : "");
            ok = false;
            break;
        }
        current = element;
        current.StripQuotes();
    }

    if (ok) {
        if (pParens != nullptr) {
            if (!closed) {
                Error("ERROR: No close paren '%c' found\n", close);
                ok = false;
            }
        } else if (current.Length() > 0) {
            out.PushBack(current);
        }
    }
    if (!ok) {
        out.Free();
        return false;
    }
    *pstr = work;
    return true;
}

bool GetIntOnLine(const char** pstr, int32_t* out) {
    String token;
    // The result can be ignored: a failed read leaves token empty, and StrToInt refuses an empty
    // text and stores 0.
    ReadToken(pstr, true, kDefaultDelimiters, token);
    return StrToInt(token.c_str(), out);
}

bool GetFloatOnLine(const char** pstr, float* out) {
    String token;
    if (!ReadToken(pstr, true, kDefaultDelimiters, token)) {
        // No token is no number (StrToFloat reads an empty text as 0).
        if (out != nullptr) *out = 0.0f;
        return false;
    }
    return StrToFloat(token.c_str(), out);
}

// A small sscanf that returns the number of values stored. Characters outside conversions must
// match exactly, so a blank in the format stands for one blank and no more. Blanks, carriage
// returns and line feeds in front of a conversion are skipped, but tabs are left to the conversion
// itself.
int Scan(const char* text, const char* format, ...) {
    if (text == nullptr || format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    int count = 0;
    const char* t = text;
    const char* f = format;
    while (*f != '\0' && *t != '\0') {
        if (*f != '%') {
            if (*f != *t) break;
            ++f;
            ++t;
            continue;
        }
        ++f;
        while (*t == ' ' || *t == '\r' || *t == '\n') ++t;
        uint32_t width = 0;
        while (IsDigit(*f)) {
            // The bound keeps the product within 32 bits: the largest value that still grows is
            // 99999999, which becomes at most 999999999. Further digits are passed and ignored.
            if (width < 100000000u) width = width * 10 + static_cast<uint32_t>(*f - '0');
            ++f;
        }
        if (*f == '.') {
            // A precision is accepted and has no effect.
            ++f;
            while (IsDigit(*f)) ++f;
        }
        // The text ended before this conversion, so its argument is not fetched and nothing is
        // stored.
        if (*t == '\0') break;
        const char conversion = *f;
        if (conversion != '\0') ++f;
        bool stop = false;
        switch (conversion) {
            // White space was skipped above, so unlike in sscanf %c does not deliver a blank.
            case 'c': {
                char* dest = va_arg(args, char*);
                ZU_ASSERT(dest);
                if (dest == nullptr) {
                    stop = true;
                    break;
                }
                *dest = *t++;
                ++count;
                break;
            }
            case 'd': {
                int* dest = va_arg(args, int*);
                ZU_ASSERT(dest);
                char* end = nullptr;
                long value = std::strtol(t, &end, 10);
                // An end equal to t means strtol found no digits; the scan stops with the values
                // stored so far.
                if (dest == nullptr || end == t) {
                    stop = true;
                    break;
                }
                // Where long is wider than int a large number is held at the limits of int, so
                // 3000000000 is stored as 2147483647.
                if (value > INT_MAX) value = INT_MAX;
                if (value < INT_MIN) value = INT_MIN;
                *dest = static_cast<int>(value);
                t = end;
                ++count;
                break;
            }
            case 'f':
            case 'g': {
                float* dest = va_arg(args, float*);
                ZU_ASSERT(dest);
                char* end = nullptr;
                float value = std::strtof(t, &end);
                if (dest == nullptr || end == t) {
                    stop = true;
                    break;
                }
                *dest = value;
                // The rest of the word after the number is dropped, as with the suffix of "1.5f".
                // A comma would go the same way together with what follows it, so floats in the
                // text have to be set apart by white space or a quote.
                t = end;
                while (*t != '\0' && *t != ' ' && *t != '\r' && *t != '\n' && *t != '"') ++t;
                ++count;
                break;
            }
            case 's': {
                char* dest = va_arg(args, char*);
                ZU_ASSERT(dest);
                // The width is the destination's room: a word is never copied
                // without a bound.
                ZU_ASSERT(width > 0);
                if (dest == nullptr || width == 0) {
                    stop = true;
                    break;
                }
                uint32_t n = 0;
                while (*t != '\0' && *t != ' ' && *t != '\r' && *t != '\n' && *t != '"') {
                    // Characters beyond the width are passed but not stored, so the next
                    // conversion starts at the next word.
                    if (n < width) dest[n++] = *t;
                    ++t;
                }
                // n can equal width here, so the destination needs width + 1 bytes: "%7s" may fill
                // 8.
                dest[n] = '\0';
                ++count;
                break;
            }
            // Reads bare digits without a prefix: "0x1F" gives 0 and stops at the "x". With no
            // digit at all 0 is stored, the value is not counted and the scan goes on. Past 8
            // digits the low 32 bits remain.
            case 'x': {
                unsigned* dest = va_arg(args, unsigned*);
                ZU_ASSERT(dest);
                if (dest == nullptr) {
                    stop = true;
                    break;
                }
                unsigned value = 0;
                uint32_t digits = 0;
                for (int d = HexValue(*t); d >= 0; d = HexValue(*t)) {
                    value = (value << 4) | static_cast<unsigned>(d);
                    ++digits;
                    ++t;
                }
                *dest = value;
                if (digits > 0) ++count;
                break;
            }
            // Also reached by "%%", which has no special meaning here.
            default:
                DebugPrintf("Unsupported scanf type: %c\n", conversion);
                ZU_ASSERT(0);
                stop = true;
                break;
        }
        if (stop) break;
    }
    va_end(args);
    return count;
}

}  // namespace Tokeniser

// Splits the arguments of the first parenthesised call, character by character and without the
// token functions, so the line counter stays put. Text in front of the first "(" is ignored. With
// trim, f(a, g(b, c), "x,y") gives three elements: a, then g(b, c), then "x,y" with its quotes.
bool SplitCallArgs(const char** pstr, Array<String>& out, bool trim) {
    out.Free();
    if (pstr == nullptr || *pstr == nullptr) return false;
    const char* p = *pstr;
    const char* elementStart = nullptr;
    bool quoted = false;
    bool closed = false;
    int depth = 0;

    auto add = [&](const char* start, const char* end) {
        if (trim) {
            auto isTrimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
            while (start < end && isTrimmed(*start)) ++start;
            while (end > start && isTrimmed(end[-1])) --end;
        }
        out.PushBack(String(start, static_cast<uint32_t>(end - start)));
    };

    for (; *p != '\0'; ++p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            // Commas and parentheses inside double quotes are plain text.
            continue;
        } else if (c == '(') {
            // Only the outermost parenthesis starts an element; deeper ones belong to the argument
            // around them.
            if (depth == 0) elementStart = p + 1;
            ++depth;
        } else if (c == ')') {
            if (depth == 1) {
                add(elementStart, p);
                closed = true;
                // Leaves the loop by hand, so the step past the closing parenthesis has to be made
                // here.
                ++p;
                break;
            }
            // A ")" in front of the first "(" is ignored, so depth does not fall below 0.
            if (depth > 1) --depth;
        } else if (c == ',' && depth == 1) {
            add(elementStart, p);
            elementStart = p + 1;
        }
    }
    // The text ended inside the call, or held none. The elements gathered so far go and *pstr
    // stays.
    if (!closed) {
        out.Free();
        return false;
    }
    // "f()" yields one empty element, which means no arguments. "f(,)" yields two and keeps both.
    if (out.Size() == 1 && out[0].Length() == 0) out.Free();
    *pstr = p;
    return true;
}

// The whole text must be a number: white space in front is allowed, but not behind, and "+" is
// refused. On failure *out is 0.
bool StrToInt(const char* text, int32_t* out) {
    if (out != nullptr) *out = 0;
    if (text == nullptr) return false;
    const char* p = text;
    while (IsPlatformSpace(*p)) ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint64_t magnitude;
    // A negative number may be one larger in size, so "-2147483648" is accepted and "2147483648"
    // is not.
    if (!ReadDecimal(p, p + std::strlen(p), negative ? 2147483648ull : 2147483647ull, &magnitude))
        return false;
    // Negated in 64 bits, since 2147483648 does not fit an int32_t before the sign is applied.
    int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (out != nullptr) *out = static_cast<int32_t>(value);
    return true;
}

// Digits only: neither white space in front nor a sign is accepted.
bool StrToUInt(const char* text, uint32_t* out) {
    if (out != nullptr) *out = 0;
    if (text == nullptr) return false;
    uint64_t value;
    if (!ReadDecimal(text, text + std::strlen(text), UINT32_MAX, &value)) return false;
    if (out != nullptr) *out = static_cast<uint32_t>(value);
    return true;
}

// An empty, blank or null text counts as 0 and succeeds, unlike in StrToUInt. Hexadecimal needs
// its prefix: "0x10" is 16 but "10" is ten.
bool StrToUIntHex(const char* text, uint32_t* out) {
    if (out != nullptr) *out = 0;
    if (text == nullptr) return true;
    const char* p = text;
    while (IsPlatformSpace(*p)) ++p;
    size_t len = std::strlen(p);
    if (len == 0) return true;
    // At least one digit must follow the prefix; "0x" alone falls through to StrToUInt, which
    // fails at the "x".
    if (len >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        uint32_t value;
        if (!ReadHex(p + 2, p + len, &value)) return false;
        if (out != nullptr) *out = value;
        return true;
    }
    return StrToUInt(p, out);
}

// Reads a decimal number, or the bits of a float written in hexadecimal. Empty and blank texts
// succeed with 0, so callers that need a number must test for a token first. Anything left over
// after the number makes it fail, and *out is then 0.
bool StrToFloat(const char* text, float* out) {
    if (out != nullptr) *out = 0.0f;
    if (text == nullptr || *text == '\0') return true;
    const char* p = text;
    while (IsWhiteChar(*p)) ++p;
    const char* end = p + std::strlen(p);
    while (end > p && IsWhiteChar(end[-1])) --end;
    if (p == end) return true;  // white space alone reads as an empty text

    // The digits are the float's bit pattern, not its value: "0x3F800000" gives 1.0. The prefix
    // "0f" works the same way.
    if (end - p > 2 && p[0] == '0') {
        char kind = p[1];
        if (kind == 'f' || kind == 'F' || kind == 'x' || kind == 'X') {
            uint32_t bits;
            if (!ReadHex(p + 2, end, &bits)) return false;
            float value;
            // Copying the bytes keeps the bits as they are; a cast would convert the number
            // instead.
            std::memcpy(&value, &bits, sizeof value);
            if (out != nullptr) *out = value;
            return true;
        }
    }

    static const double kFractionScale[17] = {1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,
                                              1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12,
                                              1e-13, 1e-14, 1e-15, 1e-16, 1e-17};
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    // Summed in double and narrowed once at the end, so that the steps do not each round to float.
    double value = 0.0;
    bool anyDigit = false;
    while (p < end && IsDigit(*p)) {
        value = value * 10.0 + (*p - '0');
        anyDigit = true;
        ++p;
    }
    bool fraction = false;
    if (p < end && *p == '.') {
        fraction = true;
        ++p;
        uint32_t n = 0;
        for (; p < end && IsDigit(*p); ++p, ++n) {
            // Each digit is weighted by its place: "2.75" adds 7 * 0.1 and 5 * 0.01 to 2. Digits
            // past the 17th are still checked and passed but add nothing.
            if (n < 17) value += (*p - '0') * kFractionScale[n];
            anyDigit = true;
        }
    }
    // A sign or a point alone is not a number.
    if (!anyDigit) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            ++p;
        }
        // An exponent mark needs at least one digit, so "1e" and "1e+" fail.
        if (!(p < end && IsDigit(*p))) return false;
        uint32_t exponent = 0;
        for (; p < end && IsDigit(*p); ++p)
            if (exponent < 100000u) exponent = exponent * 10 + static_cast<uint32_t>(*p - '0');
        // Once the value is 0 or infinite further steps change nothing.
        for (uint32_t i = 0; i < exponent && value != 0.0 && !std::isinf(value); ++i)
            value = negativeExponent ? value / 10.0 : value * 10.0;
    }
    // The "f" suffix is accepted only after a point: "1.5f" is a number and "1f" is not.
    if (fraction && p < end && (*p == 'f' || *p == 'F')) ++p;
    if (p != end) return false;
    if (negative) value = -value;
    float result;
    // Converting a double outside the range of float is undefined in C++, so such values are
    // turned into infinities first.
    if (value > FLT_MAX)
        result = INFINITY;
    else if (value < -FLT_MAX)
        result = -INFINITY;
    else
        result = static_cast<float>(value);
    if (out != nullptr) *out = result;
    return true;
}

// The result tells whether the text was understood and *out holds the flag. Empty and null texts
// read as false and succeed; "yes" fails.
bool StrToBool(const char* text, bool* out) {
    if (out != nullptr) *out = false;
    if (text == nullptr || *text == '\0') return true;
    if (CompareNoCase(text, "true") == 0 || CompareNoCase(text, "1") == 0) {
        if (out != nullptr) *out = true;
        return true;
    }
    return CompareNoCase(text, "false") == 0 || CompareNoCase(text, "0") == 0;
}

bool ParseIntArray(const char* text, int32_t* out, uint32_t count, const char* delimiters) {
    return ParseNumberArray(text, out, count, delimiters,
                            [](const char* s, int32_t* v) { return StrToInt(s, v); });
}

// Each number may be decimal or carry "0x", so "10,0x10" gives 10 and 16.
bool ParseUIntArray(const char* text, uint32_t* out, uint32_t count, const char* delimiters) {
    return ParseNumberArray(text, out, count, delimiters,
                            [](const char* s, uint32_t* v) { return StrToUIntHex(s, v); });
}

bool ParseFloatArray(const char* text, float* out, uint32_t count, const char* delimiters) {
    return ParseNumberArray(text, out, count, delimiters,
                            [](const char* s, float* v) { return StrToFloat(s, v); });
}

// Appends to out without emptying it. With "," as delimiter, "a,b" adds "a", "," and "b", or just
// "a" and "b" when skipDelimiters is set. Each token is cut at 511 characters.
void ParseStringArray(Array<String>& out, const char* text, const char* delimiters,
                      bool skipDelimiters) {
    if (text == nullptr) return;
    const char* p = text;
    char token[kListTokenLen];
    while (Tokeniser::GetTokenDelims(token, &p, delimiters, sizeof token)) {
        if (skipDelimiters && InSet(token[0], delimiters)) continue;
        out.PushBack(String(token));
    }
}

// Null and empty texts are equal and sort in front of all others.
int CompareNoCase(const char* a, const char* b) {
    bool aEmpty = a == nullptr || *a == '\0';
    bool bEmpty = b == nullptr || *b == '\0';
    if (aEmpty) return bEmpty ? 0 : -1;
    if (bEmpty) return 1;
    for (;; ++a, ++b) {
        // Compared as unsigned bytes, so characters above 127 sort after ASCII even where char is
        // signed.
        int ca = static_cast<unsigned char>(FoldLower(*a));
        int cb = static_cast<unsigned char>(FoldLower(*b));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

const char* StrIStr(const char* cs, const char* ct) { return StrStrNoCase(cs, ct); }

const char* StrIRStr(const char* s1, const char* s2) { return LastOccurrence(s1, s2, true); }

const char* StrRStr(const char* s1, const char* s2) { return LastOccurrence(s1, s2, false); }

char* StrLower(char* text) {
    if (text == nullptr) return nullptr;
    char* p = text;
    for (; *p != '\0'; ++p) *p = FoldLower(*p);
    // One past the terminator, where the next text begins when several are stored back to back:
    // for "ab" that is text + 3.
    return p + 1;
}

char* StrUpper(char* text) {
    if (text == nullptr) return nullptr;
    char* p = text;
    for (; *p != '\0'; ++p) *p = FoldUpper(*p);
    return p + 1;
}

// Returns the terminator's position, not the one after it as StrLower does. With to = '\0' the
// walk still covers the whole text and cuts it into pieces.
char* StrReplaceChar(char* text, char from, char to) {
    if (text == nullptr) return nullptr;
    char* p = text;
    for (; *p != '\0'; ++p)
        if (*p == from) *p = to;
    return p;
}

uint32_t StrCountChar(const char* text, char c) {
    if (text == nullptr) return 0;
    uint32_t n = 0;
    for (; *text != '\0'; ++text)
        if (*text == c) ++n;
    return n;
}

void TrimWhite(char* text) {
    if (text == nullptr) return;
    char* start = text;
    while (IsWhiteChar(*start)) ++start;
    size_t len = std::strlen(start);
    while (len > 0 && IsWhiteChar(start[len - 1])) --len;
    // The two ranges overlap when white space was removed in front, which memmove allows and
    // memcpy does not.
    std::memmove(text, start, len);
    text[len] = '\0';
}

// Removes the first two double quotes wherever they stand: a"b"c becomes abc. Returns null, with
// the text unchanged, when it holds none.
char* RemoveQuotes(char* text) {
    if (text == nullptr) return nullptr;
    char* first = std::strchr(text, '"');
    if (first == nullptr) return nullptr;
    std::memmove(first, first + 1, std::strlen(first + 1) + 1);
    // The search starts at first itself, because the character behind the removed quote has moved
    // there.
    char* second = std::strchr(first, '"');
    if (second != nullptr) std::memmove(second, second + 1, std::strlen(second + 1) + 1);
    return text;
}

// A digit may also come first, so "1a" and "12" pass.
bool IsIdentifier(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (!IsAlpha(*text) && !IsDigit(*text) && *text != '_') return false;
    return true;
}

// The result points into path and is empty when the path ends in a separator.
const char* PathFileName(const char* path) {
    if (path == nullptr) return nullptr;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

const char* StrFirstDot(const char* text) {
    return text != nullptr ? std::strchr(text, '.') : nullptr;
}

const char* StrLastDot(const char* text) {
    return text != nullptr ? std::strrchr(text, '.') : nullptr;
}

const char* LastChar(const char* text) {
    if (text == nullptr) return nullptr;
    size_t len = std::strlen(text);
    // An empty text has no last character; its terminator stands in rather
    // than the byte in front of the text.
    return len == 0 ? text : text + len - 1;
}

// Overwrites comments with blanks in place, so the length of the text and the position of every
// other character stay the same. Quoted strings and <comment> elements are passed unchanged, and
// comment marks inside them have no effect.
void StripComments(char* text) {
    if (text == nullptr) return;
    static const char kOpen[] = "comment>";
    static const char kClose[] = "</comment>";
    char* p = text;
    while (*p != '\0') {
        if (*p == '"') {
            ++p;
            while (*p != '\0' && *p != '"') ++p;
            if (*p != '\0') ++p;
        } else if (*p == '<' && std::strlen(p + 1) >= sizeof kOpen - 1 &&
                   SameChars(p + 1, kOpen, sizeof kOpen - 1, true)) {
            // sizeof counts the terminator of kOpen, which here makes up for the "<" in front: 8
            // characters and 1 give the 9 of "<comment>".
            p += sizeof kOpen;
            const char* close = StrStrNoCase(p, kClose);
            // Without a closing tag the rest of the text belongs to the element and is left alone.
            p += close != nullptr ? (close - p) + (sizeof kClose - 1) : std::strlen(p);
        } else if (p[0] == '/' && p[1] == '*') {
            p[0] = ' ';
            p[1] = ' ';
            p += 2;
            while (*p != '\0' && !(p[0] == '*' && p[1] == '/')) {
                // Line ends and tabs are kept, so later lines keep their numbers and columns.
                if (*p != '\r' && *p != '\t' && *p != '\n') *p = ' ';
                ++p;
            }
            if (*p != '\0') {
                p[0] = ' ';
                p[1] = ' ';
                p += 2;
            }
        } else if (p[0] == '/' && p[1] == '/') {
            while (*p != '\0' && *p != '\n' && *p != '\r') {
                if (*p != '\t') *p = ' ';
                ++p;
            }
        } else {
            ++p;
        }
    }
}

// Merges neighbouring strings: "ab" "cd" becomes "abcd" within one pair of quotes. The caller owns
// the result and frees it with delete[]; null means a null text or no memory.
char* JoinQuotedStrings(const char* text) {
    if (text == nullptr) return nullptr;
    size_t len = std::strlen(text);
    // Characters are only ever dropped, so the length of the text plus the terminator is enough.
    char* joined = new (std::nothrow) char[len + 1];
    if (joined == nullptr) return nullptr;
    char* o = joined;
    bool quoted = false;
    for (const char* p = text; *p != '\0';) {
        if (*p == '"') {
            if (quoted) {
                const char* next = p + 1;
                while (IsWhiteChar(*next)) ++next;
                if (*next == '"') {
                    // Closing quote, white space and opening quote all go.
                    p = next + 1;
                    // quoted stays true, as the joined string is still open.
                    continue;
                }
            }
            quoted = !quoted;
        }
        *o++ = *p++;
    }
    *o = '\0';
    return joined;
}

// Writes each line's tokens one blank apart, which drops comments and indentation. The caller
// frees the result with delete[].
char* ReflowLines(const char* text) {
    if (text == nullptr) return nullptr;
    size_t len = std::strlen(text);
    // Each token adds at most one blank or line feed to its own length: "a;b" becomes "a ; b" and
    // a line feed, 6 characters from 3, and the terminator makes 7.
    size_t capacity = len * 2 + 1;
    char* outBufPtr = new (std::nothrow) char[capacity];
    ZU_ASSERT(outBufPtr);
    if (outBufPtr == nullptr) return nullptr;
    size_t used = 0;
    // Never past the buffer, whatever the text holds.
    auto put = [&](const char* s, size_t n) {
        if (n > capacity - 1 - used) n = capacity - 1 - used;
        std::memcpy(outBufPtr + used, s, n);
        used += n;
    };
    const char* p = text;
    while (*p != '\0') {
        bool first = true;
        while (Tokeniser::GetTokenOnLineDelims(s_reflowToken, &p, kArgListDelimiters,
                                               sizeof s_reflowToken)) {
            if (!first) put(" ", 1);
            put(s_reflowToken, std::strlen(s_reflowToken));
            first = false;
        }
        put("\n", 1);
        // The tokens ran out at the line feed or the terminator.
        if (*p != '\0') ++p;
    }
    outBufPtr[used] = '\0';
    return outBufPtr;
}

// Writes exactly the requested columns and returns their number; dest needs one byte more for the
// terminator. Negative widths count as 0. The fraction is cut, not rounded: 2.75 with a width of
// 3, one digit and a dot gives "  2.7".
uint32_t FormatFloatFixed(char* dest, float value, int32_t intWidth, int32_t fracDigits,
                          bool withDot) {
    if (dest == nullptr) return 0;
    uint32_t width = intWidth > 0 ? static_cast<uint32_t>(intWidth) : 0;
    uint32_t digits = fracDigits > 0 ? static_cast<uint32_t>(fracDigits) : 0;
    char printed[128];
    std::snprintf(printed, sizeof printed, "%1.9f", static_cast<double>(value));
    const char* fracPos = std::strchr(printed, '.');
    ZU_ASSERT(fracPos);
    // Includes the minus sign, which therefore takes up one of the columns of the integer part.
    uint32_t intLen = fracPos != nullptr ? static_cast<uint32_t>(fracPos - printed) : 0;
    uint32_t n = 0;
    if (fracPos == nullptr || intLen > width) {
        // No room for the integer part (or no number to show): blanks of the
        // full width keep columns aligned.
        n = width + digits + (withDot ? 1 : 0);
        std::memset(dest, ' ', n);
        dest[n] = '\0';
        return n;
    }
    // Blanks go in front, so the integer part ends at the same column for every value.
    for (; n < width - intLen; ++n) dest[n] = ' ';
    std::memcpy(dest + n, printed, intLen);
    n += intLen;
    if (withDot) dest[n++] = '.';
    const char* frac = fracPos + 1;
    // Nine decimals were printed; places beyond them are filled with zeros.
    for (uint32_t i = 0; i < digits; ++i) {
        if (IsDigit(*frac))
            dest[n++] = *frac++;
        else
            dest[n++] = '0';
    }
    dest[n] = '\0';
    return n;
}
