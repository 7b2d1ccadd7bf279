#pragma once

// The back end records its per-frame and start-up calls here, in order, so
// the effect manager's order can be checked. Recording is off until a test
// turns it on: a running game would otherwise add to the log every frame.
// Main thread only.

#include <string>
#include <vector>

namespace Pyra {
void BackendLog(const char* call);
void RecordBackendCalls(bool on);
std::vector<std::string>& GetBackendCalls();
}  // namespace Pyra
