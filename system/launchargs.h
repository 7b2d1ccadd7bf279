#pragma once

// The launch arguments: one program-wide list of words. The words come from
// the text file "cmd.txt" in the data root when it exists, else from the
// launcher's command line. A text is split at white space with the common
// tokeniser ("*" is a word of its own, comments are skipped, a word opened
// by a quote runs to the matching quote and keeps its quotes, at most 255
// characters a word). Main thread only.

#include <cstdint>

// A text file read whole through the engine's file functions and
// terminated, or null when there is none. A short read asserts and keeps the
// bytes that were read. The caller frees the text with delete[].
char* ReadTextFile(const char* fileName);
// "cmd.txt", as ReadTextFile reads it.
char* ReadCommandFile();
// Frees the words held; then the words of "cmd.txt", else those of the
// command line (none for null).
void InitArguments(const char* commandLine);
// Frees the words held; then the words of "cmd.txt", else the array and
// count as they are, without copying and without freeing them later: the
// caller keeps them alive while they are read.
void InitArgumentsFromArray(uint32_t count, const char* const* array);
uint32_t GetNumArgs();
// Asserts "s_argumentArr && (argIndex < s_numArgs)"; null then.
const char* GetArg(uint32_t argIndex);
// Frees the words when they were copied here; then no words.
void FreeArguments();
