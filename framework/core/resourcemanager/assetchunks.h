#pragma once

// The three chunks that bring resources in from stream files and the
// development host: load an asset from its own file (0x715), load an asset
// whose bytes follow in the chunk (0x716) and remove an unreferenced asset
// (0x70F). An asset that is loaded already is adopted by the stream under
// dispatch (one more reference, dropped when that stream unloads) and never
// loaded twice.
//
// Payload layout, all words little-endian u32; a text is a byte count and
// that many bytes, the text ending with its zero byte inside them:
//   0x715: name, id (16 bytes), type, file path, location, addRef
//   0x716: headerLen, then a header of headerLen bytes (the 0x715 fields and
//          embeddedSize), embeddedSize asset bytes that the type's handler
//          reads straight from the stream, then padding up to the payload's
//          length
//   0x70F: id (16 bytes)
// A chunk whose fields do not fit its payload (a text without its zero byte,
// a header or asset running past the payload) is skipped whole with a report
// naming the chunk id and the field. Every handler consumes exactly its
// chunk's payload.
//
// Main thread only.

#include <cstdint>

#include "vandre/src/qvchunk.h"

struct QvStream;

enum : uint32_t {
    LOAD_ASSET_CHUNK_ID = 0x715,
    LOAD_EMBEDDED_ASSET_CHUNK_ID = 0x716,
    REMOVE_ASSET_CHUNK_ID = 0x70F,
};

namespace QVS::Null {

void LoadAsset(const _QvChunkHeaderInfo& header, QvStream* pStream);
void LoadEmbeddedAsset(const _QvChunkHeaderInfo& header, QvStream* pStream);
void RemoveAsset(const _QvChunkHeaderInfo& header, QvStream* pStream);

}  // namespace QVS::Null

void RegisterAssetChunkHandlers();
void UnregisterAssetChunkHandlers();
