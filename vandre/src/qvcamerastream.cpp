#include "vandre/src/qvcamerastream.h"

#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/plcore/qvbytes.h"

namespace {

// The STRUCT header, the record and the EXTENSION header; the plug-in data
// comes on top.
constexpr int32_t cameraPayloadBase = static_cast<int32_t>(12 + qvCAMERACHUNKINFOSIZE + 12);





void EncodeChunkInfo(const QvCameraChunkInfo& info, uint8_t* bytes) {
    StoreReal(bytes + 0, info.viewWindow.x);
    StoreReal(bytes + 4, info.viewWindow.y);
    StoreReal(bytes + 8, info.viewOffset.x);
    StoreReal(bytes + 12, info.viewOffset.y);
    StoreReal(bytes + 16, info.nearPlane);
    StoreReal(bytes + 20, info.farPlane);
    StoreReal(bytes + 24, info.fogDistance);
    StoreLE32(bytes + 28, static_cast<uint32_t>(info.projection));
}

QvCameraChunkInfo DecodeChunkInfo(const uint8_t* bytes) {
    QvCameraChunkInfo info;
    info.viewWindow = {LoadReal(bytes + 0), LoadReal(bytes + 4)};
    info.viewOffset = {LoadReal(bytes + 8), LoadReal(bytes + 12)};
    info.nearPlane = LoadReal(bytes + 16);
    info.farPlane = LoadReal(bytes + 20);
    info.fogDistance = LoadReal(bytes + 24);
    info.projection = static_cast<int32_t>(LoadLE32(bytes + 28));
    return info;
}

}  // namespace

int32_t QvCameraStreamGetSize(const QvCamera* camera) {
    QVASSERT(camera);
    if (camera == nullptr) return 0;
    return cameraPayloadBase + _qvPluginRegistryGetSize(&cameraTKList, camera);
}

const QvCamera* QvCameraStreamWrite(const QvCamera* camera, QvStream* stream) {
    QVASSERT(camera);
    QVASSERT(stream);
    if (camera == nullptr || stream == nullptr) return nullptr;

    const int32_t size = QvCameraStreamGetSize(camera);
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_CAMERA, static_cast<uint32_t>(size),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, qvCAMERACHUNKINFOSIZE,
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;

    QvCameraChunkInfo info;
    info.viewWindow = *QvCameraGetViewWindow(camera);
    info.viewOffset = *QvCameraGetViewOffset(camera);
    info.nearPlane = QvCameraGetNearClipPlane(camera);
    info.farPlane = QvCameraGetFarClipPlane(camera);
    info.fogDistance = QvCameraGetFogDistance(camera);
    info.projection = QvCameraGetProjection(camera);
    uint8_t record[qvCAMERACHUNKINFOSIZE];
    EncodeChunkInfo(info, record);
    if (QvStreamWrite(stream, record, sizeof record) == nullptr) return nullptr;

    if (_qvPluginRegistryWriteDataChunks(&cameraTKList, stream, camera) == nullptr) return nullptr;
    return camera;
}

QvCamera* QvCameraStreamRead(QvStream* stream) {
    QVASSERT(stream);
    if (stream == nullptr) return nullptr;

    uint32_t size = 0;
    uint32_t version = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, &version)) return nullptr;
    if (version < qvLIBRARYBASEVERSION || version > qvLIBRARYCURRENTVERSION) {
        QVERROR(qvCAMERAPLUGINID, E_QV_BADVERSION);
        return nullptr;
    }

    uint8_t cam[qvCAMERACHUNKINFOSIZE] = {};
    QVASSERT(size <= sizeof(cam));
    if (!_qvStreamReadChunkRecord(stream, size, cam, qvCAMERACHUNKINFOSIZE)) {
        QVERROR(qvCAMERAPLUGINID, E_QV_READ);
        return nullptr;
    }
    const QvCameraChunkInfo info = DecodeChunkInfo(cam);

    QvCamera* camera = QvCameraCreate();
    if (camera == nullptr) return nullptr;
    if (_qvPluginRegistryReadDataChunks(&cameraTKList, stream, camera) == nullptr) {
        // Never handed out, so nobody else would give it back.
        QvCameraDestroy(camera);
        return nullptr;
    }

    QvCameraSetViewWindow(camera, &info.viewWindow);
    QvCameraSetViewOffset(camera, &info.viewOffset);
    QvCameraSetNearClipPlane(camera, info.nearPlane);
    QvCameraSetFarClipPlane(camera, info.farPlane);
    QvCameraSetFogDistance(camera, info.fogDistance);
    QvCameraSetProjection(camera, info.projection);
    return camera;
}

QvCameraChunkInfo* QvCameraChunkInfoRead(QvStream* stream, QvCameraChunkInfo* cameraChunkInfo,
                                         int32_t* bytesRead) {
    QVASSERT(stream);
    QVASSERT(cameraChunkInfo);
    if (stream == nullptr || cameraChunkInfo == nullptr) return nullptr;

    uint32_t size = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, nullptr)) return nullptr;

    uint8_t record[qvCAMERACHUNKINFOSIZE] = {};
    QVASSERT(size <= sizeof(QvCameraChunkInfo));
    if (!_qvStreamReadChunkRecord(stream, size, record, qvCAMERACHUNKINFOSIZE)) {
        QVERROR(qvCAMERAPLUGINID, E_QV_READ);
        return nullptr;
    }
    *cameraChunkInfo = DecodeChunkInfo(record);
    if (bytesRead != nullptr) {
        const uint64_t chunkBytes = static_cast<uint64_t>(size) + 12;
        *bytesRead = chunkBytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(chunkBytes);
    }
    return cameraChunkInfo;
}

int32_t QvCameraRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                     QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB) {
    QVASSERT(readCB);
    QVASSERT(writeCB);
    QVASSERT(getSizeCB);
    if (readCB == nullptr || writeCB == nullptr || getSizeCB == nullptr) return -1;
    return _qvPluginRegistryAddPluginStream(&cameraTKList, pluginID, readCB, writeCB, getSizeCB);
}

int32_t QvCameraSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB) {
    QVASSERT(alwaysCB);
    if (alwaysCB == nullptr) return -1;
    return _qvPluginRegistryAddPlgnStrmlwysCB(&cameraTKList, pluginID, alwaysCB);
}
