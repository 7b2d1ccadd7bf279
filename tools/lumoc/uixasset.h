#pragma once

// A compiled UI container as the "UIX" resource a stream carries: the
// resource's fields (its name is the movie name the screens open it by) and
// the embedded-asset chunk holding the container's bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "common/guid.h"
#include "framework/core/resourcemanager/assetchunks.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"

namespace lumoc {

inline test::AssetChunkFields UixAsset(const std::string& name, const Guid& id) {
    test::AssetChunkFields fields;
    fields.name = name;
    fields.id = id;
    fields.type = "UIX";
    fields.filePath = "ui\\" + name + ".uix";
    return fields;
}

inline std::vector<uint8_t> UixAssetChunk(const std::string& name, const Guid& id,
                                          const std::vector<uint8_t>& container) {
    return test::ChunkStreamBuilder()
        .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
               test::EmbeddedAssetPayload(UixAsset(name, id), std::string(container.begin(), container.end())))
        .Bytes();
}

}  // namespace lumoc
