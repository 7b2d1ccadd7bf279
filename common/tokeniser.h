#pragma once

// The text parser for hand-written text files and command lines: skipping
// white space and comments while counting lines, cutting tokens at delimiter
// characters while keeping quoted text together, argument lists, number and
// truth conversions, and small helpers on terminated texts.
//
// Everything works on terminated texts and caller buffers; the functions that
// read advance a text pointer that the caller owns. Conversions and parsers
// return a bool and write 0 to their out parameter on failure.
//
// Not thread-safe: the line counter, the "#" comment switch and the token
// buffer of ReflowLines are shared by every caller.

#include <cstdint>

#include "common/array.h"
#include "common/string.h"

// Tab, line feed, carriage return and blank.
bool IsWhiteChar(char c);

namespace Tokeniser {

// Sets the line counter. A line of 0 or more switches "#" comments on, a
// negative one switches them off.
void SetLine(int32_t line);
// Line 0, "#" comments off (the state the program runs with).
void ResetLine();
// The line counter, as counted by the skipping functions.
int32_t CurrentLine();

// Formats into a 4096-byte buffer and reports the text at level ERROR.
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Called at each line end the skipping functions pass; returns the position.
const char* OnNewLine(const char* position);

// Skips white space, "//" and "/* */" comments (and "#" comments to the line
// end while they are on), counting line feeds. With stopAtNewline it stops on
// the next line feed outside a block comment. A null text is returned as is.
const char* SkipWhite(const char* text, bool stopAtNewline = false);
// Skips white space and comments, without counting lines.
const char* SkipWhiteAndComments(const char* text);
// Moves to the next carriage return, line feed or terminator.
void SkipToLineEnd(const char** pText);
// As SkipToLineEnd, then past every carriage return and line feed that follow.
void SkipLine(const char** pText);
// Moves back while above pBegin and not on a carriage return or line feed, so
// the result is pBegin or the line end in front of the line.
void LineStart(const char** pTok, const char* pBegin);

// The end of the token that starts at `start`. A delimiter character is a
// token of its own; a token opened by a double quote or an apostrophe runs to
// the matching quote, and a double quote inside a token opens a quoted part.
// A backslash before the quote inside quotes escapes it (*hasEscapes is set).
const char* FindTokenEnd(const char* start, bool stopAtNewline, const char* delimiters,
                         bool* hasEscapes);
// Skips white space and comments and copies the next token into `token`, cut
// to maxLen - 1 characters unless maxLen is 0 (no limit: the buffer must hold
// the longest token the text can give). The pointer moves past the whole
// token. False, with an empty token, when no token follows.
bool NextToken(char* token, const char** pstr, bool stopAtNewline, const char* delimiters,
               uint32_t maxLen);
// The default delimiters "()<>{};,", across lines.
bool GetToken(char* dest, const char** pstr, uint32_t maxLen);
// The given delimiters (null for none), across lines.
bool GetTokenDelims(char* dest, const char** pstr, const char* delimiters, uint32_t maxLen);
// As GetToken and GetTokenDelims, stopping at the line end.
bool GetTokenOnLine(char* dest, const char** pstr, uint32_t maxLen);
bool GetTokenOnLineDelims(char* dest, const char** pstr, const char* delimiters,
                          uint32_t maxLen);
// Whether another token follows; the line counter is left as it was.
bool HasToken(const char* text);
// Reads and drops one token.
bool SkipToken(const char** pstr);
// Reads tokens until one equals `word` without regard to case and leaves the
// pointer after it; when none does, the pointer is restored and the result is
// false.
bool SkipPast(const char* word, const char** pstr);
// As SkipPast, leaving the pointer on the word.
bool SkipTo(const char* word, const char** pstr);
// Reads "(", one value into dest, then ")"; on any mismatch the pointer is
// restored, dest emptied and the result false.
bool ParseParenthesised(char* dest, const char** pstr, uint32_t maxLen);
// Moves back from pTok to the start of the word it stands in: stops after a
// blank, the terminator or one of ",;.[]()'\"\t\r\n", or at pBegin.
const char* FindTokenStart(const char* pTok, const char* pBegin);
// The same with white space and the characters of `set` as stops.
const char* FindTokenStartInSet(const char* pTok, const char* pBegin, const char* set);
// Copies the rest of the line into pDest (at most maxLen - 1 characters when
// maxLen is 0 or more; a negative maxLen sets no limit) and terminates it.
// When the copy stopped at a line end the pointer moves past every carriage
// return and line feed that follow. True when the pointer moved.
bool GetLine(char* pDest, const char** pstr, int32_t maxLen);

// Reads an argument list such as (a, b, (c d), "e") into `out`. pParens is
// null or two characters, the opening and the closing one; elements are split
// at tokens equal to `separator`. On failure the pointer stays, out is left
// empty and parse errors are reported.
bool ParseArgList(const char** pstr, Array<String>& out, const char* separator,
                  const char* pParens);

// The next token on the line through StrToInt or StrToFloat.
bool GetIntOnLine(const char** pstr, int32_t* out);
bool GetFloatOnLine(const char** pstr, float* out);

// A bounded scanf. Literal format characters must match the text; at each
// conversion blanks, carriage returns and line feeds of the text are skipped.
// Conversions: %c (char*), %d (int*), %f and %g (float*), %x (unsigned*) and
// %Ns (char* of at least N + 1 bytes; the width is required, and a longer word
// is cut to N characters and skipped whole). Returns the number of
// conversions made; it stops at the first mismatch or at the text's end.
int Scan(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

}  // namespace Tokeniser

// Splits the arguments of a call such as f(a, "b, c", g(d)) at the commas of
// its outer parentheses. True when the list was closed: out then holds the
// elements (none for an empty list) and the pointer stands after ")". On
// failure out is left empty and the pointer stays.
bool SplitCallArgs(const char** pstr, Array<String>& out, bool trim);

// Number and truth conversions. The value goes to `out` when one is given; on
// failure 0 (false) is written.
// Leading white space, an optional "-", then decimal digits to the terminator.
bool StrToInt(const char* text, int32_t* out = nullptr);
// Decimal digits only, to the terminator.
bool StrToUInt(const char* text, uint32_t* out = nullptr);
// "0x" or "0X" and up to 16 hexadecimal digits (the low 32 bits are kept), or
// decimal; a null or empty text gives true and 0.
bool StrToUIntHex(const char* text, uint32_t* out = nullptr);
// Decimal with optional fraction, "f" suffix and exponent; "0f" or "0x" with
// hexadecimal digits gives the float's bit pattern. A null or empty text gives
// true and 0.
bool StrToFloat(const char* text, float* out = nullptr);
// "true"/"1" and "false"/"0" without regard to case; a null or empty text
// gives true and false.
bool StrToBool(const char* text, bool* out = nullptr);

// Read `count` numbers separated by white space or by the characters of
// `delimiters`; when the set holds a character other than white space,
// every number after the first must be preceded by a separator token. True
// when exactly count numbers were read; out receives at most count values.
bool ParseIntArray(const char* text, int32_t* out, uint32_t count, const char* delimiters);
bool ParseUIntArray(const char* text, uint32_t* out, uint32_t count, const char* delimiters);
bool ParseFloatArray(const char* text, float* out, uint32_t count, const char* delimiters);
// Appends every token (cut to 511 characters); with skipDelimiters the tokens
// that start with a delimiter are dropped.
void ParseStringArray(Array<String>& out, const char* text, const char* delimiters,
                      bool skipDelimiters);

// Compares with "A"-"Z" folded to "a"-"z". An empty (or null) text sorts
// before every non-empty one.
int CompareNoCase(const char* a, const char* b);
// First occurrence of ct in cs without regard to case.
const char* StrIStr(const char* cs, const char* ct);
// Last occurrence of s2 in s1, folded or exact; s1 when s2 is empty.
const char* StrIRStr(const char* s1, const char* s2);
const char* StrRStr(const char* s1, const char* s2);
// Fold in place; return the position after the terminator.
char* StrLower(char* text);
char* StrUpper(char* text);
// Returns the position of the terminator.
char* StrReplaceChar(char* text, char from, char to);
uint32_t StrCountChar(const char* text, char c);
// Removes white space at both ends, moving the rest to the front.
void TrimWhite(char* text);
// Removes the first double quote and the next one; null when there is none.
char* RemoveQuotes(char* text);
// Non-empty and only letters, digits and "_".
bool IsIdentifier(const char* text);
// The text after the last "\" or "/", or the whole text.
const char* PathFileName(const char* path);
const char* StrFirstDot(const char* text);
const char* StrLastDot(const char* text);
// The last character; the terminator of an empty text.
const char* LastChar(const char* text);
// Blanks out "/* */" and "//" comments in place (keeping line ends and tabs),
// passing over quoted text and <comment> ... </comment> elements.
void StripComments(char* text);
// A new text (release with delete[]) in which quoted strings separated only by
// white space are joined into one.
char* JoinQuotedStrings(const char* text);
// A new text (release with delete[]) holding each line's tokens separated by
// single blanks, one line feed after each line.
char* ReflowLines(const char* text);
// Writes the value with its integer part right-aligned in intWidth characters,
// an optional ".", and fracDigits fraction digits; blanks only when the
// integer part does not fit. dest needs intWidth + fracDigits + 2 bytes.
// Returns the length written.
uint32_t FormatFloatFixed(char* dest, float value, int32_t intWidth, int32_t fracDigits,
                          bool withDot);
