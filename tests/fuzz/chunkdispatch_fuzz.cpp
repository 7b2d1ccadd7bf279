// Chunk streams from outside (stream-file sections, host-link packets) through
// the dispatcher: the built-in version and send-a-message chunks, a handler
// that reads its payload, unknown ids, and stream files with and without a
// loader installed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/report.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvchunkgroup.h"
#include "vandre/src/qvstream.h"

namespace {

// Reads exactly its payload, in pieces, as every handler must.
void ReadingHandler(const _QvChunkHeaderInfo& header, QvStream* stream) {
    uint8_t piece[64];
    uint32_t left = header.length;
    while (left > 0) {
        const uint32_t n = left < sizeof piece ? left : static_cast<uint32_t>(sizeof piece);
        if (QvStreamRead(stream, piece, n) != n) return;
        left -= n;
    }
}

void SkippingLoader(QvStream* stream, const _QvChunkHeaderInfo& header) { QvStreamSkip(stream, header.length); }

// A listener, so that a send-a-message chunk naming it is delivered.
class Listener : public CEventHandler {
public:
    Listener() {
        RegisterMsg(m_id, "iMsgFuzz", nullptr);
        LinkMsg(m_id, nullptr);
    }
    ~Listener() override {
        UnLinkMsg(m_id);
        UnRegisterMsg(m_id);
    }
    void HandleEvents(const CMsg&) override {}

private:
    CEventId m_id;
};

bool Setup() {
    if (!fuzz::OpenStreamModules()) return false;
    CEventHandler::Open(0, 0);
    RegisterStudioStreamVersionHandler();
    RegisterSendMessageChunkHandler();
    for (uint32_t id : {0x704u, 0x705u, 0x768u}) StreamHandler::RegisterChunkHandler(id, ReadingHandler);
    static Listener* listener = new Listener;
    // Runs before the framework's static ids go, so that they end unregistered.
    std::atexit([] {
        delete listener;
        CEventHandler::Close();
    });
    return true;
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready || size > 0xFFFFFFFFu) return 0;
    // The first byte chooses whether a stream-file loader is installed.
    StreamHandler::SetStreamFileLoader(size > 0 && (data[0] & 1) ? SkippingLoader : nullptr);
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    if (QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block)) {
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
    return 0;
}
