#pragma once

// Camera streams: a camera as a CAMERA chunk, holding a STRUCT chunk with the
// camera's parameters and the EXTENSION chunk of its plug-in data. The
// camera's frame and rasters are not stored; whoever reads a camera back
// hangs it in its frame.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvstream.h"

// The STRUCT payload, 32 bytes in the stream as little-endian words.
struct QvCameraChunkInfo {
    QvV2d viewWindow;
    QvV2d viewOffset;
    float nearPlane;
    float farPlane;
    float fogDistance;
    int32_t projection;
};

constexpr uint32_t qvCAMERACHUNKINFOSIZE = 32;

// The CAMERA chunk's payload length.
int32_t QvCameraStreamGetSize(const QvCamera* camera);
const QvCamera* QvCameraStreamWrite(const QvCamera* camera, QvStream* stream);
// The stream stands inside a CAMERA chunk whose header the caller has read.
// The camera has no frame and no rasters.
QvCamera* QvCameraStreamRead(QvStream* stream);
// Reads only the STRUCT chunk; bytesRead receives the bytes it took, header included.
QvCameraChunkInfo* QvCameraChunkInfoRead(QvStream* stream, QvCameraChunkInfo* cameraChunkInfo,
                                         int32_t* bytesRead);

int32_t QvCameraRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                     QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB);
int32_t QvCameraSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB);
