#pragma once

// Chunk dispatch: the one place that walks a sequence of engine chunks (a
// stream file's section, a host-link packet, an effects-tool packet) and
// hands each chunk to the function registered for its chunk id. Unknown ids
// are skipped. A handler consumes exactly its chunk's payload; the dispatcher
// reads the next header right after it returns and does not resynchronise.
//
// A chunk stream whose first header carries the stream-file magic holds a
// whole stream file: it goes to the loader the stream manager installs, and
// while none is installed it is reported and nothing is dispatched.
//
// Also here: the studio stream-version chunk (0x7FF), the send-a-message
// chunk (0x712), whose payloads are read into the heap up to a cap (a larger
// payload, or one past the stream's end, is skipped with a report naming the
// chunk id), and the system flags.
//
// Main thread only.

#include <cstdint>

#include "vandre/src/qvchunk.h"

struct QvStream;

enum : uint32_t {
    STUDIO_STREAM_VERSION_CHUNK_ID = 0x7FF,
    SEND_MESSAGE_CHUNK_ID = 0x712,
    STUDIO_STREAM_VERSION = 0x0100,

    // The largest payload a built-in handler reads into the heap.
    STREAMHANDLER_MAX_HEAP_PAYLOAD = 0x10000,

    // Warnings of the stream code: Stream (2).
    STREAM_REPORT_WARNING = 0x20002,

    NUM_SYSTEM_FLAGS = 24,
};

// Takes the current header and the stream positioned at its payload.
typedef void (*ChunkHandlerFn)(const _QvChunkHeaderInfo& header, QvStream* stream);
// Loads a whole stream file whose first header was just read.
typedef void (*StreamFileLoaderFn)(QvStream* stream, const _QvChunkHeaderInfo& header);

namespace StreamHandler {

// A second handler for an id is fatal and keeps the first.
void RegisterChunkHandler(uint32_t chunkId, ChunkHandlerFn handler);
void UnregisterChunkHandler(uint32_t chunkId);

// Dispatches every chunk of the stream, without a budget.
void ProcessStream(QvStream* pStream);
// By kind: a file at its end, a memory stream at its size, a custom stream
// whose read of nothing answers 0. Other kinds are fatal (and finished).
bool IsStreamFinished(QvStream* pStream);
// Reads the next header into the current one; false when it could not be read.
bool ReadChunkHeader(QvStream* pStream);
// Dispatches the chunk whose header is current, or skips its payload.
void DispatchChunk(QvStream* pStream);
const _QvChunkHeaderInfo& GetCurrentChunkHeader();

// Installs the stream-file loader (null removes it); answers the previous one.
StreamFileLoaderFn SetStreamFileLoader(StreamFileLoaderFn loader);

// Reads a payload of the current chunk into a new[] buffer one byte longer
// than the payload (that byte 0). Null, with the payload skipped and a
// report naming the chunk id, when it is above the cap or the stream ends
// before it does.
uint8_t* ReadPayload(const _QvChunkHeaderInfo& header, QvStream* pStream);

}  // namespace StreamHandler

void RegisterStudioStreamVersionHandler();
void UnregisterStudioStreamVersionHandler();
void RegisterSendMessageChunkHandler();
void UnregisterSendMessageChunkHandler();

// System flags: 24 bytes, zero at start, and the fresh-start byte. An index
// outside 0-23 asserts; reading it answers 0 and writing it changes nothing.
uint8_t GetSystemFlag(uint32_t index);
void SetSystemFlag(uint32_t index, uint8_t value);
uint8_t GetFreshStartFlag();
void SetFreshStartFlag(uint8_t value);
// Flags 0 and 1 become 1, flags 2 to 6 become 0; the others keep their values.
void InitSystemFlags();
