/*
 * Fills the engine's table of text functions with thin wrappers over the C library and with a few
 * hand-written ASCII routines. _qvStringOpen must run before anything calls through the table, and
 * it sets every slot, so running it again replaces whatever a host had put there. The wrappers add
 * no checks of their own and keep the C library's demands on buffers and null pointers, while the
 * ASCII routines accept null.
 */
#include "vandre/src/plcore/qvstring.h"

#include <cstdio>
#include <cstring>

#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

// The C library's routines behind plain function pointers of the table's
// types (their own addresses may not be taken portably, and the C++ library
// overloads some of them).
int RtSprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A variadic function cannot pass its arguments on directly, so they travel as a va_list. The
    // buffer must have room for the whole text and its terminator.
    const int written = std::vsprintf(buffer, format, args);
    va_end(args);
    return written;
}
int RtVsprintf(char* buffer, const char* format, va_list args) {
    return std::vsprintf(buffer, format, args);
}
char* RtStrcpy(char* dst, const char* src) { return std::strcpy(dst, src); }
// As in the C library, no terminator is written when src has count or more characters: "abcd" with
// a count of 4 copies just the four letters.
char* RtStrncpy(char* dst, const char* src, size_t count) { return std::strncpy(dst, src, count); }
char* RtStrcat(char* dst, const char* src) { return std::strcat(dst, src); }
char* RtStrncat(char* dst, const char* src, size_t count) { return std::strncat(dst, src, count); }
// The result points into text. The cast drops the const that the C++ overload keeps, because the
// slot returns a plain char*.
char* RtStrstr(const char* text, const char* sought) {
    return const_cast<char*>(std::strstr(text, sought));
}
int RtStrcmp(const char* a, const char* b) { return std::strcmp(a, b); }
int RtStrncmp(const char* a, const char* b, size_t count) { return std::strncmp(a, b, count); }
size_t RtStrlen(const char* text) { return std::strlen(text); }
// Writes terminators into text and remembers its place between calls; a null text continues the
// previous one.
char* RtStrtok(char* text, const char* delimiters) { return std::strtok(text, delimiters); }
int RtSscanf(const char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int converted = std::vsscanf(text, format, args);
    va_end(args);
    return converted;
}

// Plain range tests, so the locale has no influence and bytes outside the ASCII letters stay as
// they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool _qvStringOpen() {
    QvStringFuncTable& funcs = QVSRCGLOBAL(stringFuncs);
    funcs.vecSprintf = RtSprintf;
    funcs.vecVsprintf = RtVsprintf;
    funcs.vecStrcpy = RtStrcpy;
    funcs.vecStrncpy = RtStrncpy;
    funcs.vecStrcat = RtStrcat;
    funcs.vecStrncat = RtStrncat;
    funcs.vecStrrchr = StrRChr;
    funcs.vecStrchr = StrChr;
    funcs.vecStrstr = RtStrstr;
    funcs.vecStrcmp = RtStrcmp;
    funcs.vecStrncmp = RtStrncmp;
    funcs.vecStricmp = StrICmp;
    funcs.vecStrlen = RtStrlen;
    funcs.vecStrUpr = StrUpr;
    funcs.vecStrLwr = StrLwr;
    funcs.vecStrtok = RtStrtok;
    funcs.vecSscanf = RtSscanf;
    return true;
}

// The table stays filled, so calls through it still work after closing.
void _qvStringClose() {}

int StrICmp(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return 0;
    for (;; ++a, ++b) {
        const signed char la = static_cast<signed char>(Lower(*a));
        const signed char lb = static_cast<signed char>(Lower(*b));
        // A shorter text ends here too: "ab" against "abc" gives 0 - 99 = -99. As the values are
        // signed, byte 0xE9 counts as -23 and sorts before every ASCII character.
        if (la != lb) return la - lb;
        if (la == 0) return 0;
    }
}

char* StrUpr(char* text) {
    if (text == nullptr) return text;
    for (char* p = text; *p != '\0'; ++p) *p = Upper(*p);
    return text;
}

char* StrLwr(char* text) {
    if (text == nullptr) return text;
    for (char* p = text; *p != '\0'; ++p) *p = Lower(*p);
    return text;
}

char* StrChr(const char* text, int c) {
    if (text == nullptr) return nullptr;
    const char sought = static_cast<char>(c);
    for (; *text != '\0'; ++text)
        if (*text == sought) return const_cast<char*>(text);
    return nullptr;
}

char* StrRChr(const char* text, int c) {
    if (text == nullptr) return nullptr;
    const char sought = static_cast<char>(c);
    const char* found = nullptr;
    for (;; ++text) {
        // Tested before the terminator check, which is what lets a zero c find the end of the
        // text.
        if (*text == sought) found = text;
        if (*text == '\0') break;
    }
    return const_cast<char*>(found);
}

bool _qvStringDestroy(char* text) {
    QvFree(text);
    return true;
}
