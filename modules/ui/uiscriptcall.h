#pragma once

// The one road by which the game's screens call script functions of their
// movies: a function on a path with no parameter or one text parameter.
// It goes to the UI player; a test may install a sink that records the
// calls instead. Main thread only.

#include <cstdint>

namespace UIScriptCall {
// `text` null: the call takes no parameter.
using Sink = void (*)(const char* function, const char* path, const char* text);

void Call(const char* function, const char* path, const char* text = nullptr);
// The same with the number as decimal text.
void CallInt(const char* function, const char* path, int32_t value);
// Null goes back to the UI player.
void Install(Sink sink);
}  // namespace UIScriptCall
