// The LIGHT chunk.
#include <cstring>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpworld.h"

namespace {

// Turns a light into a LIGHT chunk and back. The chunk holds a STRUCT chunk with a 24-byte record,
// then the plug-ins' data, with 12 bytes counted for a chunk header. Writing states the sizes
// before the content, so QpLightStreamGetSize has to agree with what QpLightStreamWrite emits.
// Reading takes the new light from the module's pool, so the light module must be open.
constexpr uint32_t chunkHeaderSize = 12;

// The offsets are the stored layout: six fields of 4 bytes, 24 in all. DecodeChunkInfo reads the
// same offsets and has to change with them.
void EncodeChunkInfo(const QpLightChunkInfo& info, uint8_t* bytes) {
    StoreReal(bytes + 0, info.radius);
    StoreReal(bytes + 4, info.red);
    StoreReal(bytes + 8, info.green);
    StoreReal(bytes + 12, info.blue);
    StoreReal(bytes + 16, info.minusCosAngle);
    StoreLE32(bytes + 20, info.typeAndFlags);
}

// The values fill QpLightChunkInfo in declaration order, so reordering its fields would mix them
// up.
QpLightChunkInfo DecodeChunkInfo(const uint8_t* bytes) {
    return {LoadReal(bytes + 0), LoadReal(bytes + 4),  LoadReal(bytes + 8),
            LoadReal(bytes + 12), LoadReal(bytes + 16), LoadLE32(bytes + 20)};
}

}  // namespace

// Leaves out the LIGHT header itself: 12 + 24 + 12 gives 48 when the plug-ins add nothing.
uint32_t QpLightStreamGetSize(const QpLight* light) {
    QVCHECK(light != nullptr, 0);
    return chunkHeaderSize + qpLIGHTCHUNKINFOSIZE + chunkHeaderSize +
           static_cast<uint32_t>(_qvPluginRegistryGetSize(&lightTKList, light));
}

const QpLight* QpLightStreamWrite(const QpLight* light, QvStream* stream) {
    QVCHECK(light != nullptr && stream != nullptr, nullptr);
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_LIGHT, QpLightStreamGetSize(light),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        _qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, qpLIGHTCHUNKINFOSIZE,
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;

    // In the last field, type 0x81 with flags 0x03 packs to 0x00810003.
    const QpLightChunkInfo info = {
        light->radius,
        light->color.red,
        light->color.green,
        light->color.blue,
        light->minusCosAngle,
        (static_cast<uint32_t>(light->object.object.subType) << 16) | light->object.object.flags};
    uint8_t record[qpLIGHTCHUNKINFOSIZE];
    EncodeChunkInfo(info, record);
    if (QvStreamWrite(stream, record, sizeof record) == nullptr) return nullptr;
    if (_qvPluginRegistryWriteDataChunks(&lightTKList, stream, light) == nullptr) return nullptr;
    return light;
}

QpLight* QpLightStreamRead(QvStream* stream) {
    QVCHECK(stream != nullptr, nullptr);
    uint8_t record[qpLIGHTCHUNKINFOSIZE];
    uint32_t size = 0;
    if (!_qpStreamReadStructRecord(stream, record, sizeof record, &size)) return nullptr;
    const QpLightChunkInfo info = DecodeChunkInfo(record);

    QpLight* light = QpLightCreate(static_cast<int32_t>((info.typeAndFlags >> 16) & 0xFF));
    if (light == nullptr) return nullptr;
    // Set directly: a light just created has no frame for QpLightSetRadius to mark.
    light->radius = info.radius;
    const QvRGBAReal color = {info.red, info.green, info.blue, 1.0f};
    // Goes through the setter so that the grey flag is worked out again.
    QpLightSetColor(light, &color);
    light->minusCosAngle = info.minusCosAngle;
    QpLightSetFlags(light, static_cast<int32_t>(info.typeAndFlags & 0xFF));

    // Runs last, so plug-in readers find the light's own fields filled in.
    if (_qvPluginRegistryReadDataChunks(&lightTKList, stream, light) == nullptr) {
        QpLightDestroy(light);
        return nullptr;
    }
    return light;
}

QpLightChunkInfo* _qpLightChunkInfoRead(QvStream* stream, QpLightChunkInfo* info,
                                        int32_t* bytesRead) {
    QVCHECK(stream != nullptr && info != nullptr, nullptr);
    uint8_t record[qpLIGHTCHUNKINFOSIZE];
    uint32_t size = 0;
    if (!_qpStreamReadStructRecord(stream, record, sizeof record, &size)) return nullptr;
    // Written on success alone; a 24-byte record gives 36.
    if (bytesRead != nullptr) *bytesRead = static_cast<int32_t>(size + chunkHeaderSize);
    *info = DecodeChunkInfo(record);
    return info;
}
