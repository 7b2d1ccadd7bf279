#pragma once

// Cameras. A camera hangs in a frame whose world matrix places it, and renders
// into a frame-buffer raster with an optional z-buffer. It keeps the view
// window, view offset, clip planes, fog distance and projection; from these
// and its frame it derives the view matrix, the six world-space frustum
// planes, the eight frustum corners and their bounding box. The derived values
// are rebuilt by the camera's sync callback whenever its frame's hierarchy is
// synchronised, which every camera begin update brings about.
//
// A frame image: QvCameraClear (outside any update), QvCameraBeginUpdate,
// rendering, QvCameraEndUpdate, QvCameraShowRaster. Between begin and end the
// camera is the engine's current camera.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvbbox.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvvector.h"

enum QvCameraProjection : int32_t {
    qvPERSPECTIVE = 1,
    qvPARALLEL = 2,
};

// QvCameraClear modes.
enum : int32_t {
    qvCAMERACLEARIMAGE = 1,
    qvCAMERACLEARZ = 2,
    qvCAMERACLEARSTENCIL = 4,
};

// QvCameraFrustumTestSphere results.
enum QvFrustumTestResult : int32_t {
    qvFRUSTUMOUTSIDE = 0,
    qvFRUSTUMBOUNDARY = 1,
    qvFRUSTUMINSIDE = 2,
};

// A point X is outside when X . normal - distance > 0.
struct QvFrustumPlane {
    QvV3d normal;  // unit length, pointing out of the frustum
    float distance;
    // 1 when the sign bit of that normal component is clear.
    uint8_t positiveX;
    uint8_t positiveY;
    uint8_t positiveZ;
};

struct QvSphere {
    QvV3d center;
    float radius;
};

struct QvCamera;
typedef QvCamera* (*QvCameraBeginUpdateFunc)(QvCamera* camera);
typedef QvCamera* (*QvCameraEndUpdateFunc)(QvCamera* camera);

struct QvCamera {
    QvObjectHasFrame object;  // type 4; parent is the camera's frame
    int32_t projection;
    QvCameraBeginUpdateFunc beginUpdate;
    QvCameraEndUpdateFunc endUpdate;
    QvMatrix viewMatrix;  // world space to the camera's projection space
    QvRaster* frameBuffer;  // not owned
    QvRaster* zBuffer;      // not owned; may be null
    QvV2d viewWindow;       // half extents of the window at unit distance
    QvV2d recipViewWindow;
    QvV2d viewOffset;
    float nearPlane;
    float farPlane;
    float fogDistance;  // for the device and the renderers only
    float zScale;
    float zShift;
    // Far, near, then the planes through corners (1, 5, 6), (4, 5, 1),
    // (3, 7, 4) and (6, 7, 3).
    QvFrustumPlane frustumPlanes[6];
    QvBBox frustumBoundBox;
    // 0 to 3 on the near plane, 4 to 7 on the far plane; i and i + 4 share an
    // edge. 0 is at +right +up, 1 -right +up, 2 -right -up, 3 +right -up.
    QvV3d frustumCorners[8];
    // The camera plug-ins' data follows.
};

constexpr uint8_t qvCAMERATYPE = 4;

// The camera module's slice of the engine globals.
struct QvCameraGlobals {
    struct QvFreeList* cameraFreeList;
};

QvCamera* QvCameraCreate();
bool QvCameraDestroy(QvCamera* camera);
QvCamera* QvCameraClone(QvCamera* camera);

QvCamera* QvCameraSetFrame(QvCamera* camera, QvFrame* frame);
QvFrame* QvCameraGetFrame(const QvCamera* camera);
QvCamera* QvCameraSetRaster(QvCamera* camera, QvRaster* raster);
QvRaster* QvCameraGetRaster(const QvCamera* camera);
QvCamera* QvCameraSetZRaster(QvCamera* camera, QvRaster* zRaster);
QvRaster* QvCameraGetZRaster(const QvCamera* camera);
QvCamera* QvCameraSetViewWindow(QvCamera* camera, const QvV2d* viewWindow);
const QvV2d* QvCameraGetViewWindow(const QvCamera* camera);
QvCamera* QvCameraSetViewOffset(QvCamera* camera, const QvV2d* offset);
const QvV2d* QvCameraGetViewOffset(const QvCamera* camera);
QvCamera* QvCameraSetNearClipPlane(QvCamera* camera, float nearClip);
float QvCameraGetNearClipPlane(const QvCamera* camera);
QvCamera* QvCameraSetFarClipPlane(QvCamera* camera, float farClip);
float QvCameraGetFarClipPlane(const QvCamera* camera);
QvCamera* QvCameraSetFogDistance(QvCamera* camera, float distance);
float QvCameraGetFogDistance(const QvCamera* camera);
// Null, with the camera unchanged, for anything but qvPERSPECTIVE or qvPARALLEL.
QvCamera* QvCameraSetProjection(QvCamera* camera, int32_t projection);
int32_t QvCameraGetProjection(const QvCamera* camera);
// Valid as of the camera's last synchronisation.
QvMatrix* QvCameraGetViewMatrix(QvCamera* camera);

int32_t QvCameraFrustumTestSphere(const QvCamera* camera, const QvSphere* sphere);

QvCamera* QvCameraBeginUpdate(QvCamera* camera);
QvCamera* QvCameraEndUpdate(QvCamera* camera);
// colour is needed with qvCAMERACLEARIMAGE.
QvCamera* QvCameraClear(QvCamera* camera, QvRGBA* colour, int32_t clearMode);
QvCamera* QvCameraShowRaster(QvCamera* camera, void* dev, uint32_t flags);
QvCamera* QvCameraGetCurrentCamera();

// Plug-ins: registration only while the module is closed.
int32_t QvCameraRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QvCameraGetPluginOffset(uint32_t pluginID);
bool QvCameraValidatePlugins(const QvCamera* camera);

// Taken at the next open of the module.
void QvCameraSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksInAdvance);

// The module as an engine plug-in (its slice is a QvCameraGlobals).
void* _qvCameraOpen(void* instance, int32_t offset, int32_t size);
void* _qvCameraClose(void* instance, int32_t offset, int32_t size);

// Engine-internal: the camera plug-in registry, shared with the camera streams.
extern QvPluginRegistry cameraTKList;
