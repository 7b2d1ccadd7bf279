#pragma once

// The launch arguments: one program-wide list of words. Main thread only.

#include <cstdint>

// Takes the array and count as they are, without copying and without
// freeing them later; the caller keeps them alive while they are read.
void InitArgumentsFromArray(uint32_t count, const char* const* array);
uint32_t GetNumArgs();
// Asserts "s_argumentArr && (argIndex < s_numArgs)"; null then.
const char* GetArg(uint32_t argIndex);
void FreeArguments();
