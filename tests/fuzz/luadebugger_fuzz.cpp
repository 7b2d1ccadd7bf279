// The Lua debugger's chunks from the host link (marker, length, text form)
// through the chunk dispatcher, and the text form on its own. The debugger
// is switched on but has no Lua state, so messages are read and dropped
// without running any command.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/luadebugger/debugger.h"
#include "framework/toolkits/luadebugger/luadebuggercommunications.h"
#include "tests/fuzz/dispatchfuzz.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

void NoPoll() {}

bool Setup() {
    if (!fuzz::OpenDispatchModules()) return false;
    static LuaDebuggerCommunications* comms = new LuaDebuggerCommunications(NoPoll);
    (void)comms;
    LuaDebuggerCommunications::SetEnabled(true);
    return true;
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready || size > 0xFFFFFFFFu) return 0;
    // The text form over a copy, so that a read past its end is caught.
    std::vector<char> text(data, data + size);
    Zu::LuaDebug::DebuggerMessage message;
    message.Parse(text.data(), text.size());
    fuzz::DispatchInput(data, size);
    return 0;
}
