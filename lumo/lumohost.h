#pragma once

// What leaves the interpreter for the host: host commands ("FSCommand:"
// URLs), movie loads, variable loading from name=value texts, the URL
// coding of escape and unescape, and the interval timers of setInterval
// and clearInterval. Player thread only; the host callbacks are called
// synchronously.

#include <cstdint>

#include "lumo/string/zustring.h"

class LumoValue;

// Whether the URL begins with "FSCommand:" (letter case counts).
bool isFSCommand(const char* szCommand);
// Hands the command after the prefix and the argument text to the host's
// pfnCommand; true.
bool DoFSCommand(const char* szCommand, const char* szArgument);

// Fetches a name/value text from the host (by source name, or without one
// through pfnLoadVariablesNULL) and stores each pair as a string variable of
// the target.
void LoadVariables(LumoValue* target, LumoValue* withTarget, const char* szSource);

// '+' becomes a space and %XY the byte it spells; a '%' with fewer than two
// characters after it stays as it is.
void UrlDecode(ZuString* text);
// Letters and digits stay; every other byte becomes "%X" in upper-case hex.
void UrlEncode(ZuString* text);
// The pair starting at *position: up to the next '&' or the end, split at the
// last '='; both sides URL-decoded. *position moves past the '&'. False (and
// nothing moved) when the piece holds no '='.
bool ParseVariablePair(const char* text, uint32_t* position, ZuString* name, ZuString* value);

// The global functions; arguments from the interpreter's stack, 0 on top.
LumoValue* LumoSetIntervalCallback(LumoValue* pThis, int32_t nParams);
LumoValue* LumoClearIntervalCallback(LumoValue* pThis, int32_t nParams);
LumoValue* LumoEscapeCallback(LumoValue* pThis, int32_t nParams);
LumoValue* LumoUnescapeCallback(LumoValue* pThis, int32_t nParams);
