// The chunk-id dispatcher and the walk over a chunk stream.
#include "framework/core/streamhandler/streamhandler.h"

#include <map>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/streamhandler/streamfilemagic.h"
#include "vandre/src/qvstream.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

struct ChunkDispatcher {
    std::map<uint32_t, ChunkHandlerFn> handlers;
    // One header slot shared by every walk; each ReadChunkHeader overwrites it.
    _QvChunkHeaderInfo current = {};
    StreamFileLoaderFn streamFileLoader = nullptr;
};

// Made by its first use, during start-up registration, and kept to the end.
ChunkDispatcher& GetStreamHandler() {
    // A function-local static is built on the first call, so registrations made by static
    // initialisers in other source files do not depend on initialisation order.
    static ChunkDispatcher dispatcher;
    return dispatcher;
}

}  // namespace

namespace StreamHandler {

void RegisterChunkHandler(uint32_t chunkId, ChunkHandlerFn handler) {
    ChunkDispatcher& dispatcher = GetStreamHandler();
    // The first registration stays in force. To replace a handler, unregister its id first.
    if (dispatcher.handlers.count(chunkId) != 0) {
        ZU_FATAL("Unable to register chunk handler, a chunk handler for the specified chunk id has "
                 "already been registered. Chunk type = %d",
                 static_cast<int>(chunkId));
        return;
    }
    dispatcher.handlers[chunkId] = handler;
}

void UnregisterChunkHandler(uint32_t chunkId) { GetStreamHandler().handlers.erase(chunkId); }

bool IsStreamFinished(QvStream* _pStream) {
    ZU_CHECK(_pStream, true);
    switch (_pStream->type) {
    case qvSTREAMFILE:
    case qvSTREAMFILENAME: return QvFeof(_pStream->Type.file.fpFile) != 0;
    case qvSTREAMMEMORY: return _pStream->Type.memory.cursor >= _pStream->Type.memory.capacity;
    case qvSTREAMCUSTOM: {
        const QvStreamCustom& custom = _pStream->Type.custom;
        // A read of zero bytes into a null buffer serves as the probe: the reader must accept it
        // and return nonzero while data remains.
        return custom.readFn == nullptr || custom.readFn(custom.userData, nullptr, 0) == 0;
    }
    default:
        ZU_FATAL("Unknown Stream Type.");
        // Nothing can be read from it, so every walk ends here.
        return true;
    }
}

bool ReadChunkHeader(QvStream* pStream) {
    return QvStreamReadChunkHeaderInfo(pStream, &GetStreamHandler().current) != nullptr;
}

// The reference is to the shared slot, so copy whatever is needed beyond the next ReadChunkHeader.
const _QvChunkHeaderInfo& GetCurrentChunkHeader() { return GetStreamHandler().current; }

void DispatchChunk(QvStream* pStream) {
    ChunkDispatcher& dispatcher = GetStreamHandler();
    const auto found = dispatcher.handlers.find(dispatcher.current.type);
    if (found != dispatcher.handlers.end()) {
        // The handler has to consume exactly the payload's length. Nothing realigns the stream
        // afterwards, and the next header is read from wherever it stops.
        found->second(dispatcher.current, pStream);
        return;
    }
    QvStreamSkip(pStream, dispatcher.current.length);
}

void ProcessStream(QvStream* pStream) {
    ZU_ASSERT(pStream);
    if (pStream == nullptr || IsStreamFinished(pStream)) return;
    if (!ReadChunkHeader(pStream)) return;

    ChunkDispatcher& dispatcher = GetStreamHandler();
    // Only the first header is tested for the magic number. The loader receives the stream with
    // that header already consumed, and the walk ends after it.
    if (dispatcher.current.type == STREAM_FILE_MAGIC_NUMBER) {
        if (dispatcher.streamFileLoader != nullptr) {
            dispatcher.streamFileLoader(pStream, dispatcher.current);
        } else {
            ReportPrintf(STREAM_REPORT_WARNING,
                         "A stream file arrived in a chunk stream, but no stream file loader is "
                         "installed; nothing dispatched\n");
        }
        return;
    }
    // Every round reads a header, so the walk ends with the stream's bytes.
    for (;;) {
        DispatchChunk(pStream);
        if (IsStreamFinished(pStream) || !ReadChunkHeader(pStream)) return;
    }
}

// Returns the previous loader so that a caller can put it back; null removes the current one.
StreamFileLoaderFn SetStreamFileLoader(StreamFileLoaderFn loader) {
    StreamFileLoaderFn previous = GetStreamHandler().streamFileLoader;
    GetStreamHandler().streamFileLoader = loader;
    return previous;
}

uint8_t* ReadPayload(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    // Checked before allocating, so a corrupt length cannot demand a huge buffer. The payload is
    // still skipped to keep the next header in line.
    if (header.length > STREAMHANDLER_MAX_HEAP_PAYLOAD) {
        ReportPrintf(STREAM_REPORT_WARNING,
                     "Chunk 0x%X: payload of %u bytes is above the %u-byte cap; skipped\n",
                     header.type, header.length, static_cast<uint32_t>(STREAMHANDLER_MAX_HEAP_PAYLOAD));
        QvStreamSkip(pStream, header.length);
        return nullptr;
    }
    // The extra byte holds a terminating zero: a payload of 5 bytes gets 6, with buffer[5] set to
    // 0. An empty payload therefore still yields a buffer, and null always means failure. The
    // caller frees the result with delete[].
    auto* buffer = new (std::nothrow) uint8_t[header.length + 1];
    if (buffer == nullptr) {
        ReportPrintf(STREAM_REPORT_WARNING, "Chunk 0x%X: no memory for a payload of %u bytes; skipped\n",
                     header.type, header.length);
        QvStreamSkip(pStream, header.length);
        return nullptr;
    }
    const uint32_t got = header.length != 0 ? QvStreamRead(pStream, buffer, header.length) : 0;
    // No skip is needed after a short read, as the stream has no more bytes to step over.
    if (got != header.length) {
        ReportPrintf(STREAM_REPORT_WARNING,
                     "Chunk 0x%X: payload of %u bytes runs past the stream's end (%u read); skipped\n",
                     header.type, header.length, got);
        delete[] buffer;
        return nullptr;
    }
    buffer[header.length] = 0;
    return buffer;
}

}  // namespace StreamHandler
