// The back end's call log.
#include "pyra/xbox/backendlog.h"

namespace {

bool g_recordBackendCalls = false;

}  // namespace

void Pyra::BackendLog(const char* call) {
    if (g_recordBackendCalls) GetBackendCalls().push_back(call);
}

// Switching recording on or off keeps the entries already logged; a caller that wants a fresh log
// empties GetBackendCalls() itself.
void Pyra::RecordBackendCalls(bool on) { g_recordBackendCalls = on; }

std::vector<std::string>& Pyra::GetBackendCalls() {
    static std::vector<std::string> calls;
    return calls;
}
