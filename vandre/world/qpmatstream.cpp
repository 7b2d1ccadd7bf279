// The MATERIAL chunk and the materials' right-to-render extension.
#include <cstring>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"

namespace {

// Chunk sizes exclude their own header, so this is added once for each chunk nested inside the
// MATERIAL chunk.
constexpr uint32_t chunkHeaderSize = 12;

// The right-to-render record of the material being read: its extension
// fills it, and it is handed on once the whole EXTENSION chunk is in.
QpRightsRecord materialRights = {0, 0};

// Fixes the record's byte layout, independent of how the struct is laid out in memory. It fills
// bytes 0 to 27, and DecodeChunkInfo must use the same offsets.
void EncodeChunkInfo(const QpMaterialChunkInfo& info, uint8_t* bytes) {
    StoreLE32(bytes + 0, static_cast<uint32_t>(info.flags));
    // Colour bytes keep their order whatever the machine's.
    bytes[4] = info.color.red;
    bytes[5] = info.color.green;
    bytes[6] = info.color.blue;
    bytes[7] = info.color.alpha;
    StoreLE32(bytes + 8, static_cast<uint32_t>(info.unused));
    StoreLE32(bytes + 12, static_cast<uint32_t>(info.textured));
    StoreReal(bytes + 16, info.surfaceProps.ambient);
    StoreReal(bytes + 20, info.surfaceProps.specular);
    StoreReal(bytes + 24, info.surfaceProps.diffuse);
}

QpMaterialChunkInfo DecodeChunkInfo(const uint8_t* bytes) {
    QpMaterialChunkInfo info;
    info.flags = static_cast<int32_t>(LoadLE32(bytes + 0));
    info.color = {bytes[4], bytes[5], bytes[6], bytes[7]};
    info.unused = static_cast<int32_t>(LoadLE32(bytes + 8));
    info.textured = static_cast<int32_t>(LoadLE32(bytes + 12));
    // The braces fill the members in declaration order, so this matches EncodeChunkInfo only while
    // the struct declares ambient, specular and diffuse in that order.
    info.surfaceProps = {LoadReal(bytes + 16), LoadReal(bytes + 20), LoadReal(bytes + 24)};
    return info;
}

// A pipeline with plug-in id 0 counts as no pipeline. The size and write callbacks both ask here,
// so they agree on whether there is a record to store.
const QxPipeline* RightsPipeline(const void* material) {
    const QxPipeline* pipeline = static_cast<const QpMaterial*>(material)->pipeline;
    return pipeline != nullptr && pipeline->pluginId != 0 ? pipeline : nullptr;
}

}  // namespace

// Covers what follows the MATERIAL header: the STRUCT, the texture if there is one, and the
// extensions. The terms must match what QpMaterialStreamWrite emits, since the result goes into
// the chunk header and into the size of an enclosing material list.
uint32_t QpMaterialStreamGetSize(const QpMaterial* material) {
    QVCHECK(material != nullptr, 0);
    uint32_t size = chunkHeaderSize + qpMATERIALCHUNKINFOSIZE;
    if (material->texture != nullptr)
        size += chunkHeaderSize + QvTextureStreamGetSize(material->texture);
    // The extension chunk's header is counted even when the registry reports 0 bytes of extension
    // data.
    size += chunkHeaderSize +
            static_cast<uint32_t>(_qvPluginRegistryGetSize(&materialTKList, material));
    return size;
}

// Writes header, record, texture and extensions in the order in which QpMaterialStreamRead looks
// for them. A failure part way returns null and leaves the bytes already written in the stream.
const QpMaterial* QpMaterialStreamWrite(const QpMaterial* material, QvStream* stream) {
    QVASSERT(_qpMaterialModuleOpen());
    QVCHECK(material != nullptr && stream != nullptr, nullptr);

    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_MATERIAL, QpMaterialStreamGetSize(material),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        _qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, qpMATERIALCHUNKINFOSIZE,
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;

    QpMaterialChunkInfo info;
    info.flags = 0;
    info.color = material->color;
    info.unused = 0;
    // This field alone tells the reader whether a TEXTURE chunk follows, so it must rest on the
    // same test as the texture write below.
    info.textured = material->texture != nullptr ? 1 : 0;
    info.surfaceProps = material->surfaceProps;
    uint8_t record[qpMATERIALCHUNKINFOSIZE];
    EncodeChunkInfo(info, record);
    if (QvStreamWrite(stream, record, sizeof record) == nullptr) return nullptr;

    if (material->texture != nullptr &&
        QvTextureStreamWrite(material->texture, stream) == nullptr)
        return nullptr;
    if (_qvPluginRegistryWriteDataChunks(&materialTKList, stream, material) == nullptr)
        return nullptr;
    return material;
}

// Expects the stream just behind the MATERIAL header, where ReadEntry's chunk search leaves it.
// The caller owns the one reference of the material returned.
QpMaterial* QpMaterialStreamRead(QvStream* stream) {
    QVASSERT(_qpMaterialModuleOpen());
    QVCHECK(stream != nullptr, nullptr);

    uint8_t record[qpMATERIALCHUNKINFOSIZE];
    uint32_t size = 0;
    // The record is read before the material is created, so a failure here has nothing to release.
    if (!_qpStreamReadStructRecord(stream, record, sizeof record, &size)) return nullptr;
    const QpMaterialChunkInfo info = DecodeChunkInfo(record);

    QpMaterial* material = QpMaterialCreate();
    if (material == nullptr) return nullptr;
    material->color = info.color;
    material->surfaceProps = info.surfaceProps;

    // A record that promises a texture but has no TEXTURE chunk fails the whole read, unlike a
    // chunk that is present but cannot be loaded.
    if (info.textured != 0) {
        if (!QvStreamFindChunk(stream, qvID_TEXTURE, nullptr, nullptr)) {
            QpMaterialDestroy(material);
            return nullptr;
        }
        // A texture that cannot be loaded leaves the material untextured; the
        // reference the read gives becomes the material's.
        material->texture = QvTextureStreamRead(stream);
    }

    // The record is shared by all material reads. Without this reset, a material lacking the
    // rights extension would take over the record of the one read before it.
    materialRights = {0, 0};
    if (_qvPluginRegistryReadDataChunks(&materialTKList, stream, material) == nullptr) {
        QpMaterialDestroy(material);
        return nullptr;
    }
    // Id 0 is the reset value and means that no rights were read. The call waits until here so
    // that the plug-in sees the material with its colour, texture and extension data in place.
    if (materialRights.pluginId != 0)
        _qvPluginRegistryInvokeRights(&materialTKList, materialRights.pluginId, material,
                                      materialRights.extraData);
    return material;
}

// Reads just the record, without creating a material. bytesRead may be null; otherwise it gets the
// record's size plus its header, so 28 bytes are reported as 40.
QpMaterialChunkInfo* _qpMaterialChunkInfoRead(QvStream* stream, QpMaterialChunkInfo* info,
                                              int32_t* bytesRead) {
    QVCHECK(stream != nullptr && info != nullptr, nullptr);
    uint8_t record[qpMATERIALCHUNKINFOSIZE];
    uint32_t size = 0;
    if (!_qpStreamReadStructRecord(stream, record, sizeof record, &size)) return nullptr;
    if (bytesRead != nullptr) *bytesRead = static_cast<int32_t>(size + chunkHeaderSize);
    *info = DecodeChunkInfo(record);
    // Records from before the surface properties were stored.
    if (size <= 16) info->surfaceProps = {1.0f, 1.0f, 1.0f};
    return info;
}

// Must give the length that _qpWriteMaterialRights writes; both pass the same RightsPipeline
// result on, null included.
int32_t _qpSizeMaterialRights(const void* material, int32_t /*offset*/, int32_t /*size*/) {
    return _qpRightsSize(RightsPipeline(material));
}

QvStream* _qpWriteMaterialRights(QvStream* stream, int32_t /*binaryLength*/, const void* material,
                                 int32_t /*offset*/, int32_t /*size*/) {
    return _qpRightsWrite(stream, RightsPipeline(material));
}

// Leaves the material alone and fills materialRights, which QpMaterialStreamRead acts on after all
// extensions have been read.
QvStream* _qpReadMaterialRights(QvStream* stream, int32_t binaryLength, void* /*material*/,
                                int32_t /*offset*/, int32_t /*size*/) {
    return _qpRightsRead(stream, binaryLength, &materialRights);
}
