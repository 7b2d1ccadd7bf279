// Bytes from a host over the host link: packet headers, payloads and skip
// bytes from a peer that then hangs up, read through the link's streams in
// pieces of varying size, with every payload handed to the chunk dispatcher
// as the shell does (the built-in chunks and the host's run-mode and camera
// chunks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/report.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/netstream/netstream.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "tests/support/netdouble.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvchunkgroup.h"
#include "vandre/src/qvstream.h"

namespace {

bool Setup() {
    if (!fuzz::OpenStreamModules()) return false;
    CEventHandler::Open(0, 0);
    RegisterStudioStreamVersionHandler();
    RegisterSendMessageChunkHandler();
    // The host's run-mode and camera chunks, with no camera to move.
    RegisterLogicMessages();
    RegisterRenderMessages();
    RegisterLogicChunkHandlers();
    MainLoop::Render::RegisterChunkHandlers();
    // Runs before the framework's static ids go, so that they end unregistered.
    std::atexit([] {
        UnRegisterLogicMessages();
        UnRegisterRenderMessages();
        CEventHandler::Close();
    });
    return true;
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready || size == 0) return 0;
    test::ScriptedNetLayer net;
    // The first byte picks how the peer hands out its bytes and whether
    // payloads are read piecewise, dispatched or closed unread.
    const uint8_t mode = data[0];
    net.maxReceive = 1u + (mode & 0x3Fu) * 97u;
    NetStream* link = NetStream::Create();
    if (link == nullptr) return 0;
    link->SetMaxPacketBytes(1u << 20);
    link->Start(NETSTREAM_TOOL_PORT, nullptr);
    net.Feed(std::vector<uint8_t>(data + 1, data + size));
    net.Hangup();
    // Every packet consumes its header; the peer's bytes bound the loop.
    for (size_t packets = 0; packets <= size; ++packets) {
        QvStream* stream = link->OpenReadStream();
        if (stream == nullptr) break;
        if (mode & 0x40) {
            StreamHandler::ProcessStream(stream);
        } else if (mode & 0x80) {
            uint8_t piece[613];
            while (QvStreamRead(stream, piece, sizeof piece) > 0) {
            }
        }
        QvStreamClose(stream, nullptr);
    }
    link->Stop();
    NetStream::Destroy(link);
    return 0;
}
