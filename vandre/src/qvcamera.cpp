/*
 * Allocates cameras from a free list, stores their settings and turns those settings plus the
 * frame's world matrix into a view matrix, frustum corners, planes and bounding box. Setters that
 * affect the view store the value and mark the frame; CameraSync does the rebuilding later, when
 * begin update synchronises the dirty frames. Begin, end and clear then reach the device through
 * the engine's table of standard functions. Plug-ins must be registered before _qvCameraOpen,
 * which fixes the size of a camera, and cameras can be created only while the module is open.
 */
#include "vandre/src/qvcamera.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "vandre/driver/xbox/qvxbcamera.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"

// The orthonormality check reads as a comparison with the boolean constant.
#ifndef TRUE
#define TRUE true
#endif

// The base size is rounded up to a multiple of 16, the alignment the free list is also given: 500
// bytes would become 512. Plug-in registration works on this registry, and its currentSize is the
// entry size used at open.
QvPluginRegistry cameraTKList =
    QVPLUGINREGISTRY(static_cast<int32_t>((sizeof(QvCamera) + 15) & ~static_cast<size_t>(15)));

namespace {

// Module state. numInstances is 0 or 1, because _qvCameraOpen refuses a second instance.
struct QvCameraModule {
    int32_t globalsOffset;
    int32_t numInstances;
    QvCameraGlobals* globals;  // the open instance's slice; null while closed
};

QvCameraModule cameraModule = {0, 0, nullptr};

constexpr uint32_t cameraFreeListHint = 0x40005;  // lives as long as the engine
constexpr uint32_t cameraHint = 0x30005;          // lives with one camera
constexpr uint32_t cameraAlignment = 16;

// The free list's own record lives here in static storage, which is why two open instances can't
// coexist.
QvFreeList cameraFreeListRecord;
int32_t cameraEntriesPerBlock = 4;
int32_t cameraBlocksInAdvance = 1;

// True between a successful begin update and the next end update.
int32_t inCameraBeginEndUpdate = 0;
// The orthonormal-flags message goes out once per run.
bool orthonormalFlagsReported = false;

// Null while the module is closed, so AllocCamera and FreeCamera both test the result before using
// it.
QvFreeList* Cameras() {
    return cameraModule.globals != nullptr ? cameraModule.globals->cameraFreeList : nullptr;
}

// Assertions alone don't decide what a function returns, so the public functions follow this macro
// with an IsCamera test and a failure value of their own. The do/while form makes it a single
// statement.
#define QVCAMERAASSERT(camera)                                                               \
    do {                                                                                     \
        QVASSERT(cameraModule.numInstances);                                                 \
        QVASSERT(camera);                                                                    \
        if ((camera) != nullptr) QVASSERT((((const QvObject *)(camera))->type)==(4));        \
    } while (0)

// Recognises a camera by its type tag, which AllocCamera writes. Null counts as not a camera.
bool IsCamera(const QvCamera* camera) {
    return camera != nullptr && camera->object.object.type == qvCAMERATYPE;
}

// Null when the camera hangs in no frame.
QvFrame* FrameOf(const QvCamera* camera) {
    return static_cast<QvFrame*>(camera->object.object.parent);
}

// The camera sync runs at the frame's next synchronisation.
void MarkFrame(QvCamera* camera) {
    // A camera without a frame is skipped: CameraSync would have no matrix to build from.
    QvFrame* frame = FrameOf(camera);
    if (frame != nullptr) QvFrameUpdateObjects(frame);
}

// Places the near plane just inside the device's near screen z and the far
// plane just inside its far screen z.
void CameraUpdateZShiftScale(QvCamera* camera) {
    // Finds zScale and zShift so that zShift + zScale * k is the device z, where k is 1/z for
    // perspective and z for parallel. It reads nearPlane, farPlane and projection, so it must run
    // after a change to one of them.
    const float n = QvIm2DGetNearScreenZ();
    const float f = QvIm2DGetFarScreenZ();
    // The margin is one ten-thousandth of the device range. For a range of 0 to 1 the planes land
    // on 0.0001 and 0.9999, which leaves room for rounding at both ends.
    const float d = (f - n) * 0.0001f;
    const float fPrime = f - d;
    const float nPrime = n + d;

    float zn, zf;
    if (camera->projection == qvPERSPECTIVE) {
        // After a perspective divide, depth is linear in 1/z and not in z, so the mapping is
        // solved between the reciprocals.
        zn = 1.0f / camera->nearPlane;
        zf = 1.0f / camera->farPlane;
    } else {
        zn = camera->nearPlane;
        zf = camera->farPlane;
    }

    union {
        float real;
        int32_t nInt;
    } zInWid;
    zInWid.real = zf - zn;
    QVASSERT(0 != zInWid.nInt);
    // A zero range keeps the mapping it had rather than dividing by zero.
    if (!(zInWid.real != 0.0f)) return;

    // Two equations, near to nPrime and far to fPrime, solved for scale and shift. With a device
    // range of 0 to 1, perspective and planes 0.05 and 10, zn is 20 and zf is 0.1; zScale is
    // 0.9998 / -19.9, about -0.05024, and zShift about 1.00492. The near plane then gives 1.00492
    // - 20 * 0.05024, about 0.0001.
    camera->zScale = (fPrime - nPrime) / zInWid.real;
    camera->zShift = ((fPrime + nPrime) - (zf + zn) * camera->zScale) * 0.5f;
}

// The fast estimate, unrefined, as every plane normal of the engine is made.
QvV3d Unit(const QvV3d& v) { return QvV3dScaled(v, _qvRecipSqrtEstimate(QvV3dDot(v, v))); }

// Tests the sign bit rather than comparing with zero, so +0 gives 1 and -0 gives 0.
uint8_t Positive(float component) { return std::signbit(component) ? 0 : 1; }

// Any point on the plane serves, since they share the same dot product with the normal. Normal (0,
// 0, 1) through (3, 4, 10) gives distance 10, and a point at z = 12 is then 2 units outside.
void SetPlane(QvFrustumPlane* plane, const QvV3d& normal, const QvV3d& point) {
    plane->normal = normal;
    plane->distance = QvV3dDot(point, normal);
    plane->positiveX = Positive(normal.x);
    plane->positiveY = Positive(normal.y);
    plane->positiveZ = Positive(normal.z);
}

// Far, near and the planes through corners (1, 5, 6) and (4, 5, 1).
void BuildFirstFourPlanes(QvCamera* camera, const QvV3d& at) {
    // Needs the eight corners in place. The at vector is used as it comes, so the far and near
    // normals have unit length only if the frame's at has.
    const QvV3d* c = camera->frustumCorners;
    SetPlane(&camera->frustumPlanes[0], at, c[4]);
    SetPlane(&camera->frustumPlanes[1], QvV3dScaled(at, -1.0f), c[0]);
    // The order of the operands turns the normal outwards, given a frame where right = up x at.
    // For an identity frame with no view offset and a parallel camera, this face has normal (-1,
    // 0, 0) and the next one (0, 1, 0).
    SetPlane(&camera->frustumPlanes[2], Unit(QvV3dCross(QvV3dDifference(c[1], c[5]), QvV3dDifference(c[6], c[5]))),
             c[1]);
    SetPlane(&camera->frustumPlanes[3], Unit(QvV3dCross(QvV3dDifference(c[4], c[5]), QvV3dDifference(c[1], c[5]))),
             c[1]);
}

// Maps a world point W to (W.cx + px, W.cy + py, W.A + pz); kx and ky carry
// the view offset, which perspective and parallel cameras take differently.
void BuildViewMatrix(QvCamera* camera, const QvMatrix* ltm, float kx, float ky) {
    const QvV3d& R = ltm->right;
    const QvV3d& U = ltm->up;
    const QvV3d& A = ltm->at;
    const QvV3d& P = ltm->pos;
    // The window spans twice its half extent, hence the 0.5; the minus sign puts the +right edge
    // at 0 and the -right edge at 1. With a half width of 2, sx is -0.25, so a point 2 to the
    // right at unit depth lands on 0.5 - 0.5 = 0.
    const float sx = -0.5f * camera->recipViewWindow.x;
    const float sy = -0.5f * camera->recipViewWindow.y;
    const QvV3d cx = QvV3dSum(QvV3dScaled(R, sx), QvV3dScaled(A, kx));
    const QvV3d cy = QvV3dSum(QvV3dScaled(U, sy), QvV3dScaled(A, ky));
    // Subtracting P's dot products makes the result relative to the camera. The extra -kx cancels
    // the depth term at depth 1, so the view offset has no effect on points at unit distance.
    const float px = 0.5f - (QvV3dDot(P, cx) + kx);
    const float py = 0.5f - (QvV3dDot(P, cy) + ky);
    const float pz = -QvV3dDot(P, A);

    QvMatrix* view = &camera->viewMatrix;
    // Points are row vectors, so cx, cy and A go into the columns: right holds what one unit of
    // world x adds to the three results, up the same for y and at for z.
    view->right = {cx.x, cy.x, A.x};
    view->up = {cx.y, cy.y, A.y};
    view->at = {cx.z, cy.z, A.z};
    view->pos = {px, py, pz};
    // Has to follow the writes above, as it works on the finished matrix.
    QvMatrixOptimize(view, nullptr);
}

// The 0.5 sits in the depth term because x and y are later divided by depth: 0.5 * z / z brings
// the window's centre to 0.5. A null matrix leaves the old view matrix in place.
void CameraBuildPerspViewMatrix(QvCamera* camera, const QvMatrix* cameraLTM) {
    QVASSERT(cameraLTM);
    if (cameraLTM == nullptr) return;
    const float sx = -0.5f * camera->recipViewWindow.x;
    const float sy = -0.5f * camera->recipViewWindow.y;
    BuildViewMatrix(camera, cameraLTM, 0.5f - camera->viewOffset.x * sx,
                    0.5f + camera->viewOffset.y * sy);
}

// No divide by depth follows here, so the 0.5 comes from the translation alone and the depth term
// carries just the offset's shear.
void CameraBuildParallelViewMatrix(QvCamera* camera, const QvMatrix* cameraLTM) {
    QVASSERT(cameraLTM);
    if (cameraLTM == nullptr) return;
    const float sx = -0.5f * camera->recipViewWindow.x;
    const float sy = -0.5f * camera->recipViewWindow.y;
    BuildViewMatrix(camera, cameraLTM, -camera->viewOffset.x * sx, camera->viewOffset.y * sy);
}

void CameraBuildPerspClipPlanes(QvCamera* camera, const QvMatrix* ltm) {
    const QvV3d& R = ltm->right;
    const QvV3d& U = ltm->up;
    const QvV3d& A = ltm->at;
    const QvV3d& P = ltm->pos;
    const float wx = camera->viewWindow.x;
    const float wy = camera->viewWindow.y;
    // The view offset moves the eye sideways, while the window at unit distance stays centred on
    // the frame's at axis. x is negated and y is not, matching the signs in the view matrix.
    const QvV3d o = QvV3dSum(QvV3dScaled(R, -camera->viewOffset.x), QvV3dScaled(U, camera->viewOffset.y));
    // Window corners at unit distance, in the order that frustumCorners uses; the plane builders
    // depend on that order.
    const QvV3d d[4] = {
        QvV3dSum(QvV3dSum(A, QvV3dScaled(R, wx)), QvV3dScaled(U, wy)),
        QvV3dSum(QvV3dSum(A, QvV3dScaled(R, -wx)), QvV3dScaled(U, wy)),
        QvV3dSum(QvV3dSum(A, QvV3dScaled(R, -wx)), QvV3dScaled(U, -wy)),
        QvV3dSum(QvV3dSum(A, QvV3dScaled(R, wx)), QvV3dScaled(U, -wy)),
    };
    const QvV3d eye = QvV3dSum(P, o);
    for (int i = 0; i < 4; ++i) {
        // With an orthonormal frame the direction advances one unit along at, so scaling it by a
        // clip distance gives depth along the axis, not slant length. With window (1, 1), no
        // offset and planes 0.05 and 10, corner 0 is (0.05, 0.05, 0.05) and corner 4 is (10, 10,
        // 10) in camera space.
        const QvV3d direction = QvV3dDifference(d[i], o);
        camera->frustumCorners[i] = QvV3dSum(eye, QvV3dScaled(direction, camera->nearPlane));
        camera->frustumCorners[i + 4] = QvV3dSum(eye, QvV3dScaled(direction, camera->farPlane));
    }

    BuildFirstFourPlanes(camera, A);
    const QvV3d* c = camera->frustumCorners;
    // The last two faces need cross products of their own, because opposite sides of a perspective
    // frustum aren't parallel. Both pass through corner 3.
    SetPlane(&camera->frustumPlanes[4], Unit(QvV3dCross(QvV3dDifference(c[3], c[7]), QvV3dDifference(c[4], c[7]))),
             c[3]);
    SetPlane(&camera->frustumPlanes[5], Unit(QvV3dCross(QvV3dDifference(c[6], c[7]), QvV3dDifference(c[3], c[7]))),
             c[3]);
}

void CameraBuildParallelClipPlanes(QvCamera* camera, const QvMatrix* ltm) {
    const float wx = camera->viewWindow.x;
    const float wy = camera->viewWindow.y;
    const float ox = camera->viewOffset.x;
    const float oy = camera->viewOffset.y;
    QvV3d local[8];
    for (int i = 0; i < 8; ++i) {
        // The low two bits pick the edge, so i and i + 4 get the same signs of x and y at
        // different depths.
        const int edge = i & 3;
        const float z = i < 4 ? camera->nearPlane : camera->farPlane;
        const float x = (edge == 0 || edge == 3) ? wx : -wx;
        const float y = (edge == 0 || edge == 1) ? wy : -wy;
        // The offset shears the box about the plane z = 1. With an x offset of 0.2, a corner at z
        // = 0.05 moves by -0.19, one at z = 1 stays put and one at z = 10 moves by +1.8.
        local[i] = {x + (1.0f - z) * -ox, y + (1.0f - z) * oy, z};
    }
    // From camera space to world space, where the planes and the bounding box are kept.
    QvV3dTransformPoints(camera->frustumCorners, local, 8, ltm);

    BuildFirstFourPlanes(camera, ltm->at);
    const QvV3d* c = camera->frustumCorners;
    // Opposite faces are parallel here, so the earlier normals are negated instead of taking new
    // cross products. Corner 3 lies on both remaining faces.
    SetPlane(&camera->frustumPlanes[4], QvV3dScaled(camera->frustumPlanes[2].normal, -1.0f), c[3]);
    SetPlane(&camera->frustumPlanes[5], QvV3dScaled(camera->frustumPlanes[3].normal, -1.0f), c[3]);
}

// The sync callback that AllocCamera installs in the object header. The cast relies on that header
// being the first member of QvCamera. Without a frame the derived values stay as they were.
QvObjectHasFrame* CameraSync(QvObjectHasFrame* object) {
    auto* camera = reinterpret_cast<QvCamera*>(object);
    QvFrame* frame = FrameOf(camera);
    if (frame == nullptr) return object;
    const QvMatrix* ltm = &frame->ltm;
    if (camera->projection == qvPERSPECTIVE) {
        CameraBuildPerspViewMatrix(camera, ltm);
        CameraBuildPerspClipPlanes(camera, ltm);
    } else {
        CameraBuildParallelViewMatrix(camera, ltm);
        CameraBuildParallelClipPlanes(camera, ltm);
    }
    // Comes after the clip planes step, which fills in the corners. The frustum is convex, so a
    // box around its corners holds the whole of it.
    QvBBoxCalculate(&camera->frustumBoundBox, camera->frustumCorners, 8);
    return object;
}

// The default beginUpdate callback. The checks at the top are assertions; the tests that return
// null are the missing frame buffer, the missing frame and the device's refusal.
QvCamera* CameraBeginUpdate(QvCamera* camera) {
    QVASSERT(camera->frameBuffer);
    QVASSERT(camera->nearPlane > 0.0f);
    QVASSERT(camera->nearPlane < camera->farPlane);
    if (camera->zBuffer != nullptr && camera->frameBuffer != nullptr &&
        camera->frameBuffer->parent != nullptr && camera->zBuffer->parent != nullptr) {
        QVASSERT(camera->frameBuffer->parent->width == camera->zBuffer->parent->width);
        QVASSERT(camera->frameBuffer->parent->height == camera->zBuffer->parent->height);
    }

    // Without a frame buffer or a frame there is nothing to render into and
    // no place to render from: the device is not asked.
    if (camera->frameBuffer == nullptr) return nullptr;
    QvFrame* frame = FrameOf(camera);
    if (frame == nullptr) {
        QVERROR(qvCAMERAPLUGINID, E_QV_NOFRAME);
        return nullptr;
    }

    QVSRCGLOBAL(curCamera) = camera;
    // Brings pending changes into the view matrix and frustum before the device is called; setters
    // have only marked the frame up to this point.
    _qvFrameSyncDirty();

    // The matrix is fetched for the orthonormality check alone. The outcome leads to a message or
    // an assertion and picks no other path to the device.
    const QvMatrix* ltm = QvFrameGetLTM(frame);
    if (ltm != nullptr) {
        QvMatrixTolerances tolerances;
        QvEngineGetMatrixTolerances(&tolerances);
        const bool CameraFrameIsOrthonormal =
            _qvMatrixNormalError(ltm) <= tolerances.normal &&
            _qvMatrixOrthogonalError(ltm) <= tolerances.orthogonal;
        if (CameraFrameIsOrthonormal) {
            // True only when both flags are clear; a matrix with either one set gets no message.
            if ((ltm->flags & (qvMATRIXFLAGNORMAL | qvMATRIXFLAGORTHOGONAL)) == 0 &&
                !orthonormalFlagsReported) {
                orthonormalFlagsReported = true;
                QVMESSAGE("The current camera frame is orthonormal but the matching matrix "
                          "flags are not set. This could result in performance loss as "
                          "orthonormal matrix operation optimization won't be used");
            }
        } else {
            QVASSERT(TRUE == CameraFrameIsOrthonormal);
        }
    }

    // The camera goes in the second argument here and in end update, whereas clear passes it
    // first. A zero result means the device refused.
    if (!QVSRCGLOBAL(standardFunctions)[qvSTANDARDCAMERABEGINUPDATE](nullptr, camera, 0))
        return nullptr;
    // Runs only once the device has accepted the camera.
    _qvPipeInitForCamera();
    return camera;
}

// The default endUpdate callback. If the device refuses, the camera remains the current one and
// the result is null.
QvCamera* CameraEndUpdate(QvCamera* camera) {
    QVASSERT(camera == QVSRCGLOBAL(curCamera));
    if (!QVSRCGLOBAL(standardFunctions)[qvSTANDARDCAMERAENDUPDATE](nullptr, camera, 0))
        return nullptr;
    QVSRCGLOBAL(curCamera) = nullptr;
    return camera;
}

// The parts that create and clone share: a fresh record with its header.
QvCamera* AllocCamera() {
    QvFreeList* freeList = Cameras();
    if (freeList == nullptr) return nullptr;
    auto* camera = static_cast<QvCamera*>(QVSRCGLOBAL(objectAlloc)(freeList, cameraHint));
    if (camera == nullptr) return nullptr;
    // Clears the camera proper but not the plug-in data behind it, which is left to the plug-in
    // registry's initialisation. It also leaves the frame and raster pointers null, which
    // QvCameraClone relies on before it attaches them.
    std::memset(static_cast<void*>(camera), 0, sizeof(QvCamera));
    // Without this tag the public setters would refuse the new camera.
    camera->object.object.type = qvCAMERATYPE;
    camera->object.sync = CameraSync;
    return camera;
}

// Gives back the memory and nothing else; plug-in data and the frame link must be dealt with
// beforehand.
void FreeCamera(QvCamera* camera) {
    QvFreeList* freeList = Cameras();
    if (freeList != nullptr) QVSRCGLOBAL(objectFree)(freeList, camera);
}

}  // namespace

QvCamera* QvCameraCreate() {
    QVASSERT(cameraModule.numInstances);
    QvCamera* camera = AllocCamera();
    if (camera == nullptr) return nullptr;

    // Held as pointers, so the update calls go through whatever the camera carries, and a clone
    // inherits them.
    camera->beginUpdate = CameraBeginUpdate;
    camera->endUpdate = CameraEndUpdate;
    camera->viewWindow = {1.0f, 1.0f};
    camera->recipViewWindow = {1.0f, 1.0f};
    camera->viewOffset = {0.0f, 0.0f};
    camera->nearPlane = 0.05f;
    camera->farPlane = 10.0f;
    camera->fogDistance = 5.0f;
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    camera->projection = qvPERSPECTIVE;
    // Depends on the clip planes and the projection set just above.
    CameraUpdateZShiftScale(camera);
    camera->viewMatrix.flags = 0;

    // Comes last so that plug-in constructors are given a camera with its defaults in place. On
    // failure the record goes back to the free list.
    if (_qvPluginRegistryInitObject(&cameraTKList, camera) == nullptr) {
        FreeCamera(camera);
        return nullptr;
    }
    return camera;
}

bool QvCameraDestroy(QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return false;
    // Plug-ins are torn down first, while the camera still has its frame and settings. The frame
    // link goes before the memory, or the frame would keep a pointer to a freed camera. The
    // rasters aren't owned and are left alone.
    _qvPluginRegistryDeInitObject(&cameraTKList, camera);
    _qvObjectHasFrameReleaseFrame(camera);
    if (QVSRCGLOBAL(curCamera) == camera) QVSRCGLOBAL(curCamera) = nullptr;
    FreeCamera(camera);
    return true;
}

// The clone shares the source's frame and rasters. Its view matrix, planes, corners and box aren't
// copied: they start at zero and are filled in by CameraSync.
QvCamera* QvCameraClone(QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    QvCamera* clone = AllocCamera();
    if (clone == nullptr) return nullptr;

    clone->beginUpdate = camera->beginUpdate;
    clone->endUpdate = camera->endUpdate;
    clone->viewWindow = camera->viewWindow;
    clone->recipViewWindow = camera->recipViewWindow;
    clone->viewOffset = camera->viewOffset;
    clone->nearPlane = camera->nearPlane;
    clone->farPlane = camera->farPlane;
    clone->fogDistance = camera->fogDistance;
    clone->projection = camera->projection;
    // The depth mapping is worked out again from the copied planes and projection rather than
    // copied.
    CameraUpdateZShiftScale(clone);

    // Constructed before it joins the frame, so that a failure leaves no
    // link behind in the frame's object list.
    if (_qvPluginRegistryInitObject(&cameraTKList, clone) == nullptr) {
        FreeCamera(clone);
        return nullptr;
    }
    QvCameraSetFrame(clone, FrameOf(camera));
    QvCameraSetRaster(clone, camera->frameBuffer);
    QvCameraSetZRaster(clone, camera->zBuffer);
    // Plug-in data is copied last, when the clone already has its frame and rasters.
    _qvPluginRegistryCopyObject(&cameraTKList, clone, camera);
    return clone;
}

QvCamera* QvCameraSetFrame(QvCamera* camera, QvFrame* frame) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    _qvObjectHasFrameSetFrame(camera, frame);
    return camera;
}

QvFrame* QvCameraGetFrame(const QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    return FrameOf(camera);
}

QvCamera* QvCameraSetRaster(QvCamera* camera, QvRaster* raster) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    if (raster != nullptr)
        QVASSERT((raster->cType == qvRASTERTYPECAMERA) || (raster->cType == qvRASTERTYPECAMERATEXTURE));
    // Nothing derived depends on the raster, so the frame isn't marked. Null detaches the current
    // one.
    camera->frameBuffer = raster;
    return camera;
}

QvRaster* QvCameraGetRaster(const QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    return camera->frameBuffer;
}

QvCamera* QvCameraSetZRaster(QvCamera* camera, QvRaster* zRaster) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    if (zRaster != nullptr) QVASSERT(zRaster->cType == qvRASTERTYPEZBUFFER);
    // Whether its size matches the frame buffer is asserted at begin update, so the two rasters
    // can be set in either order.
    camera->zBuffer = zRaster;
    return camera;
}

QvRaster* QvCameraGetZRaster(const QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    return camera->zBuffer;
}

QvCamera* QvCameraSetViewWindow(QvCamera* camera, const QvV2d* viewWindow) {
    QVCAMERAASSERT(camera);
    QVASSERT(viewWindow);
    if (!IsCamera(camera) || viewWindow == nullptr) return nullptr;
    QVASSERT(viewWindow->x > 0.0f);
    QVASSERT(viewWindow->y > 0.0f);
    camera->viewWindow = *viewWindow;
    // Kept in step with viewWindow, because the view matrix uses the reciprocal and the corners
    // use the window itself. A window of (2, 0.5) stores (0.5, 2).
    camera->recipViewWindow = {1.0f / viewWindow->x, 1.0f / viewWindow->y};
    MarkFrame(camera);
    return camera;
}

const QvV2d* QvCameraGetViewWindow(const QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    // Points into the camera, so it shows later changes and is valid only as long as the camera
    // is.
    return &camera->viewWindow;
}

QvCamera* QvCameraSetViewOffset(QvCamera* camera, const QvV2d* offset) {
    QVCAMERAASSERT(camera);
    QVASSERT(offset);
    if (!IsCamera(camera) || offset == nullptr) return nullptr;
    // The depth mapping doesn't involve the offset, so marking the frame is enough.
    camera->viewOffset = *offset;
    MarkFrame(camera);
    return camera;
}

const QvV2d* QvCameraGetViewOffset(const QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    return &camera->viewOffset;
}

QvCamera* QvCameraSetNearClipPlane(QvCamera* camera, float nearClip) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    QVASSERT(nearClip > 0.0f);
    camera->nearPlane = nearClip;
    // The depth mapping changes at once, while the corners and planes wait for the next
    // synchronisation.
    CameraUpdateZShiftScale(camera);
    MarkFrame(camera);
    return camera;
}

float QvCameraGetNearClipPlane(const QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return 0.0f;
    return camera->nearPlane;
}

QvCamera* QvCameraSetFarClipPlane(QvCamera* camera, float farClip) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    // That near lies below far is asserted at begin update and at clear, not here. Moving from
    // 0.05 and 10 to 20 and 100 may therefore set near first and pass through 20 and 10.
    camera->farPlane = farClip;
    CameraUpdateZShiftScale(camera);
    MarkFrame(camera);
    return camera;
}

float QvCameraGetFarClipPlane(const QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return 0.0f;
    return camera->farPlane;
}

QvCamera* QvCameraSetFogDistance(QvCamera* camera, float distance) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    // No derived value uses the fog distance, so there is nothing to mark or recompute.
    camera->fogDistance = distance;
    return camera;
}

float QvCameraGetFogDistance(const QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return 0.0f;
    return camera->fogDistance;
}

QvCamera* QvCameraSetProjection(QvCamera* camera, int32_t projection) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    if (projection != qvPERSPECTIVE && projection != qvPARALLEL) {
        QVERROR(qvCAMERAPLUGINID, E_QV_BADPARAM, "Invalid projection type specified");
        return nullptr;
    }
    camera->projection = projection;
    MarkFrame(camera);
    // Needed because the mapping switches between reciprocal and plain depth with the projection.
    CameraUpdateZShiftScale(camera);
    return camera;
}

int32_t QvCameraGetProjection(const QvCamera* camera) {
    QVCAMERAASSERT(camera);
    // Zero is neither of the two projection values, so a caller can tell failure apart.
    if (!IsCamera(camera)) return 0;
    return camera->projection;
}

QvMatrix* QvCameraGetViewMatrix(QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    // Hands out the stored matrix without synchronising, so a setter called just before doesn't
    // show in it yet.
    return &camera->viewMatrix;
}

int32_t QvCameraFrustumTestSphere(const QvCamera* camera, const QvSphere* sphere) {
    QVCAMERAASSERT(camera);
    QVASSERT(sphere);
    if (!IsCamera(camera) || sphere == nullptr) return qvFRUSTUMOUTSIDE;

    int32_t result = qvFRUSTUMINSIDE;
    for (const QvFrustumPlane& plane : camera->frustumPlanes) {
        // The signed distance of the centre from the plane, positive on the outer side. For radius
        // 2, a distance of 3 means outside, 1 or -1 boundary, and -5 inside.
        const float d = QvV3dDot(sphere->center, plane.normal) - plane.distance;
        if (d > sphere->radius) return qvFRUSTUMOUTSIDE;
        // The loop goes on after a boundary hit, as a later plane may still put the sphere
        // outside. A sphere just beyond an edge can come out as boundary, because the planes are
        // tested one at a time.
        if (d > -sphere->radius) result = qvFRUSTUMBOUNDARY;
    }
    return result;
}

QvCamera* QvCameraBeginUpdate(QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera) || camera->beginUpdate == nullptr) return nullptr;
    QvCamera* result = camera->beginUpdate(camera);
    // Set only on success; QvCameraClear asserts that it is zero.
    if (result != nullptr) inCameraBeginEndUpdate = 1;
    return result;
}

QvCamera* QvCameraEndUpdate(QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera) || camera->endUpdate == nullptr) return nullptr;
    QvCamera* result = camera->endUpdate(camera);
    // Cleared even when the callback fails, unlike the current camera, which the default callback
    // then keeps.
    inCameraBeginEndUpdate = 0;
    return result;
}

QvCamera* QvCameraClear(QvCamera* camera, QvRGBA* color, int32_t clearMode) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    // Colour may be null only when the image bit is clear. Mode 2 gives (~2) & 1 = 1 and passes
    // without one; mode 3 gives 0, so a colour is needed.
    QVASSERT(color || ((~clearMode) & qvCAMERACLEARIMAGE));
    QVASSERT(camera->frameBuffer);
    QVASSERT((qvCAMERACLEARIMAGE | qvCAMERACLEARZ | qvCAMERACLEARSTENCIL) & clearMode);
    QVASSERT(camera->nearPlane < camera->farPlane);
    QVASSERT(!inCameraBeginEndUpdate);
    // The device would read the colour through a null pointer.
    if (color == nullptr && (clearMode & qvCAMERACLEARIMAGE) != 0) return nullptr;
    if (camera->frameBuffer == nullptr) return nullptr;
    if (!QVSRCGLOBAL(standardFunctions)[qvSTANDARDCAMERACLEAR](camera, color, clearMode))
        return nullptr;
    return camera;
}

QvCamera* QvCameraShowRaster(QvCamera* camera, void* dev, uint32_t flags) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return nullptr;
    QVASSERT(camera->frameBuffer);
    // Showing needs a frame buffer but no begin or end state; the raster does the work.
    if (camera->frameBuffer == nullptr) return nullptr;
    if (QvRasterShowRaster(camera->frameBuffer, dev, flags) == nullptr) return nullptr;
    return camera;
}

QvCamera* QvCameraGetCurrentCamera() { return QVSRCGLOBAL(curCamera); }

int32_t QvCameraRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!cameraModule.numInstances);
    QVASSERT(size >= 0);
    // Cameras already made would be too small for the new data.
    if (cameraModule.numInstances != 0 || size < 0) return -1;
    // The added size ends up in currentSize, which the next open reads for its free list entries.
    return _qvPluginRegistryAddPlugin(&cameraTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

int32_t QvCameraGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&cameraTKList, pluginID);
}

bool QvCameraValidatePlugins(const QvCamera* camera) {
    QVCAMERAASSERT(camera);
    if (!IsCamera(camera)) return false;
    return _qvPluginRegistryValidateObject(&cameraTKList, camera);
}

void QvCameraSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksInAdvance) {
    QVASSERT(entriesPerBlock > 0);
    QVASSERT(blocksInAdvance >= 0);
    // Zero blocks in advance is accepted, zero entries per block is not. A refused pair leaves
    // both settings unchanged.
    if (entriesPerBlock <= 0 || blocksInAdvance < 0) return;
    cameraEntriesPerBlock = entriesPerBlock;
    cameraBlocksInAdvance = blocksInAdvance;
}

void* _qvCameraOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvCameraGlobals)));
    // One instance at a time: a second would build its free list over the
    // first one's record.
    QVASSERT(cameraModule.numInstances == 0);
    if (instance == nullptr || offset < 0 ||
        size < static_cast<int32_t>(sizeof(QvCameraGlobals)) || cameraModule.numInstances != 0)
        return nullptr;

    // The module's slice lies offset bytes into the engine instance; the size test above makes
    // sure that a QvCameraGlobals fits.
    auto* globals =
        reinterpret_cast<QvCameraGlobals*>(static_cast<unsigned char*>(instance) + offset);
    // The entry size is fixed here, including the data of the plug-ins registered so far.
    globals->cameraFreeList = QvFreeListCreateAndPreallocateSpace(
        static_cast<uint32_t>(cameraTKList.currentSize),
        static_cast<uint32_t>(cameraEntriesPerBlock), cameraAlignment,
        static_cast<uint32_t>(cameraBlocksInAdvance), &cameraFreeListRecord, cameraFreeListHint);
    // Module state hasn't been touched yet, so a failed open leaves the module closed and it can
    // be opened again.
    if (globals->cameraFreeList == nullptr) return nullptr;

    cameraModule.globalsOffset = offset;
    cameraModule.globals = globals;
    ++cameraModule.numInstances;
    inCameraBeginEndUpdate = 0;
    return instance;
}

void* _qvCameraClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    if (cameraModule.globals != nullptr) {
        if (cameraModule.globals->cameraFreeList != nullptr) {
            // The list is destroyed before the globals pointer is dropped, since that pointer is
            // the way to reach it. Afterwards Cameras() returns null and creation fails.
            QvFreeListDestroy(cameraModule.globals->cameraFreeList);
            cameraModule.globals->cameraFreeList = nullptr;
        }
        cameraModule.globals = nullptr;
    }
    // The cameras went with the free list's blocks.
    QVSRCGLOBAL(curCamera) = nullptr;
    inCameraBeginEndUpdate = 0;
    // The test keeps the count at zero if close is called without a matching open.
    if (cameraModule.numInstances > 0) --cameraModule.numInstances;
    return instance;
}
