#pragma once

// The engine's text functions. Every engine module formats, copies and
// compares text through one table in the engine globals, so a host can put
// its own routines in any slot after init. Most slots hold the C library's
// functions; five are the engine's own ASCII routines.

#include <cstdarg>
#include <cstddef>

struct QvStringFuncTable {
    int (*vecSprintf)(char* buffer, const char* format, ...);
    int (*vecVsprintf)(char* buffer, const char* format, va_list args);
    char* (*vecStrcpy)(char* dst, const char* src);
    char* (*vecStrncpy)(char* dst, const char* src, size_t count);
    char* (*vecStrcat)(char* dst, const char* src);
    char* (*vecStrncat)(char* dst, const char* src, size_t count);
    char* (*vecStrrchr)(const char* text, int c);
    char* (*vecStrchr)(const char* text, int c);
    char* (*vecStrstr)(const char* text, const char* sought);
    int (*vecStrcmp)(const char* a, const char* b);
    int (*vecStrncmp)(const char* a, const char* b, size_t count);
    int (*vecStricmp)(const char* a, const char* b);
    size_t (*vecStrlen)(const char* text);
    char* (*vecStrUpr)(char* text);
    char* (*vecStrLwr)(char* text);
    char* (*vecStrtok)(char* text, const char* delimiters);
    int (*vecSscanf)(const char* text, const char* format, ...);
};

// Installs the table into the engine globals; run first by the engine's init.
bool _qvStringOpen();
void _qvStringClose();

// ASCII only. StrICmp: 0 when either text is null, else the difference of the
// first differing characters after lowering 'A'-'Z', as signed 8-bit values.
int StrICmp(const char* a, const char* b);
// In place; null comes back unchanged.
char* StrUpr(char* text);
char* StrLwr(char* text);
// The first occurrence of c before the terminator (a zero c is never found).
char* StrChr(const char* text, int c);
// The last occurrence of c, the terminator included (a zero c finds it).
char* StrRChr(const char* text, int c);

// Frees a text the engine allocated.
bool _qvStringDestroy(char* text);

// The engine's calls through the table.
#define qvsprintf (QVSRCGLOBAL(stringFuncs).vecSprintf)
#define qvvsprintf (QVSRCGLOBAL(stringFuncs).vecVsprintf)
#define qvstrcpy (QVSRCGLOBAL(stringFuncs).vecStrcpy)
#define qvstrncpy (QVSRCGLOBAL(stringFuncs).vecStrncpy)
#define qvstrcat (QVSRCGLOBAL(stringFuncs).vecStrcat)
#define qvstrncat (QVSRCGLOBAL(stringFuncs).vecStrncat)
#define qvstrrchr (QVSRCGLOBAL(stringFuncs).vecStrrchr)
#define qvstrchr (QVSRCGLOBAL(stringFuncs).vecStrchr)
#define qvstrstr (QVSRCGLOBAL(stringFuncs).vecStrstr)
#define qvstrcmp (QVSRCGLOBAL(stringFuncs).vecStrcmp)
#define qvstrncmp (QVSRCGLOBAL(stringFuncs).vecStrncmp)
#define qvstricmp (QVSRCGLOBAL(stringFuncs).vecStricmp)
#define qvstrlen (QVSRCGLOBAL(stringFuncs).vecStrlen)
#define qvstrupr (QVSRCGLOBAL(stringFuncs).vecStrUpr)
#define qvstrlwr (QVSRCGLOBAL(stringFuncs).vecStrLwr)
#define qvstrtok (QVSRCGLOBAL(stringFuncs).vecStrtok)
#define qvsscanf (QVSRCGLOBAL(stringFuncs).vecSscanf)
