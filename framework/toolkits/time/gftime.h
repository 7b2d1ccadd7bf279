#pragma once

// The framework clock: milliseconds since the console started, from the
// kernel's tick count. It runs between GFTime::Init (the first step of
// start-up) and GFTime::Shutdown (the last step of shutdown); asking for the
// time outside that span is a development-build assertion, answered with the
// tick count all the same. Main thread only.

#include <cstdint>

namespace GFTime {

// Asserts "!gIsInited" when the clock runs already.
void Init();
// Asserts "gIsInited" when the clock is not running.
void Shutdown();
bool IsInited();
// Wraps after 2^32 ms.
uint32_t GetTime();

}  // namespace GFTime
