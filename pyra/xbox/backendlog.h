#pragma once

// The console back end's least forms record their calls here, in order, so
// the effect manager's order can be checked. Main thread only.

#include <string>
#include <vector>

namespace Pyra {
void BackendLog(const std::string& call);
std::vector<std::string>& GetBackendCalls();
}  // namespace Pyra
