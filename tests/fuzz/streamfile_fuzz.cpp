// Stream files as the stream manager meets them inside a chunk stream: the
// synchronous loader validates the table of contents, reads every section
// into a buffer of its allocSize, decompresses it in place and dispatches its
// chunks. Seeds: files from the test stream-file writer (stored and Kompak
// sections, tables at several offsets).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/report.h"
#include "compression/kompakcompressor.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvchunkgroup.h"
#include "vandre/src/qvstream.h"

namespace {

// Reads exactly its payload, as every handler must.
void ReadingHandler(const _QvChunkHeaderInfo& header, QvStream* stream) { QvStreamSkip(stream, header.length); }

StreamManager* g_manager = nullptr;

bool Setup() {
    static KompakCompressor kompak;
    if (!fuzz::OpenStreamModules()) return false;
    CEventHandler::Open(0, 0);
    StreamHandler::RegisterChunkHandler(0x704, ReadingHandler);
    g_manager = new StreamManager;
    g_manager->RegisterCompressor(&kompak);
    // Runs before the framework's static ids go, so that they end unregistered.
    std::atexit([] {
        delete g_manager;
        CEventHandler::Close();
    });
    return true;
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready || size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    if (QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block)) {
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
    return 0;
}
