#pragma once

// Writes the payloads of the asset chunks (load from a file, load with the
// bytes embedded, remove) for tests, fuzz seeds and the sample data:
// little-endian words, counted texts that carry their zero byte, ids as four
// words.

#include <cstdint>
#include <string>
#include <vector>

#include "common/guid.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

struct AssetChunkFields {
    std::string name;
    Guid id{0, 0, 0, 0};
    std::string type;
    std::string filePath;
    std::string location;
    uint32_t addRef = 0;
};

inline void PutAssetText(std::vector<uint8_t>& out, const std::string& text) {
    PutLE32(out, static_cast<uint32_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

inline void PutAssetId(std::vector<uint8_t>& out, const Guid& id) {
    for (uint32_t i = 0; i < 4; ++i) PutLE32(out, id.GetWord(i));
}

// The fields every asset chunk starts with: the whole payload of a load from a file.
inline std::vector<uint8_t> AssetFieldBytes(const AssetChunkFields& fields) {
    std::vector<uint8_t> out;
    PutAssetText(out, fields.name);
    PutAssetId(out, fields.id);
    PutAssetText(out, fields.type);
    PutAssetText(out, fields.filePath);
    PutAssetText(out, fields.location);
    PutLE32(out, fields.addRef);
    return out;
}

// headerLen, the fields and embeddedSize, the asset bytes, then `padding` zero bytes.
inline std::vector<uint8_t> EmbeddedAssetPayload(const AssetChunkFields& fields, const std::string& data,
                                                 uint32_t padding = 0) {
    std::vector<uint8_t> header = AssetFieldBytes(fields);
    PutLE32(header, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> out;
    PutLE32(out, static_cast<uint32_t>(header.size()));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), padding, 0);
    return out;
}

inline std::vector<uint8_t> RemoveAssetPayload(const Guid& id) {
    std::vector<uint8_t> out;
    PutAssetId(out, id);
    return out;
}

}  // namespace test
