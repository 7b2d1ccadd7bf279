// The 2D toolkit as a whole: module open and close, the CTM stack, the
// device metric, steps, tolerance, clip path and visibility, and the camera
// binding.
#include "vandre/tool/2d/qz2d.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/src/qvraster.h"
#include "vandre/tool/2d/qz2dobject.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dpriv.h"

// The toolkit's single shared state: the matrix stack, the device mapping, the bound camera and
// the values cached from them. Code that changes an input of a cached value has to clear its valid
// flag.
Qz2dToolkitState qz2dToolkitState;

namespace {

Qz2dToolkitState& State() { return qz2dToolkitState; }

// ctmValid covers both ctmToCamera and its inverse. The tolerance is measured through that
// inverse, so a change of the top matrix makes both stale.
void ResetCaches() {
    State().ctmValid = false;
    State().toleranceValid = false;
}

// Null before the first slot is made and after _qz2dGstateClose, hence the checks in the callers.
QvMatrix* Top() { return State().ctmStack[State().ctmTop]; }

// 1 for a parallel camera, whose 2D plane does not shrink with depth.
float EffectiveDepth() {
    // In a perspective view the visible area grows with depth: a view width of 2 at layer depth 3
    // spans 6 units.
    const Qz2dToolkitState& s = State();
    if (s.camera != nullptr && s.camera->projection == qvPARALLEL) return 1.0f;
    return s.layerDepth;
}

// Makes the next slot the top; its matrix is made on first use. FALSE, with
// nothing changed, when the stack is full or the matrix cannot be made.
bool PushSlot() {
    Qz2dToolkitState& s = State();
    if (s.ctmTop >= qz2dCTMSTACKDEPTH - 1) return false;
    // A reference, so a new matrix stays in the stack and is reused by later pushes until the
    // close frees it. It can hold old contents, so callers must fill the new top.
    QvMatrix*& slot = s.ctmStack[s.ctmTop + 1];
    if (slot == nullptr) slot = QvMatrixCreate();
    if (slot == nullptr) return false;
    ++s.ctmTop;
    return true;
}

void RestoreHook() {
    Qz2dToolkitState& s = State();
    // The saved function goes back only while the toolkit's own is still in place; one installed
    // later by other code is left alone.
    if (s.hookedCamera != nullptr && s.hookedCamera->endUpdate == PS2CameraEndUpdate2d)
        s.hookedCamera->endUpdate = s.savedEndUpdate;
    s.hookedCamera = nullptr;
    s.savedEndUpdate = nullptr;
}

QvV3d Point(float x, float y) { return QvV3d{x, y, 0.0f}; }

struct ErrorText {
    const char* name;
    const char* message;
};

// Indexed directly by error code, so the order of the entries has to follow the numbering of the
// codes.
const ErrorText toolkitErrors[] = {
    {"E_QV_FONTNOTFOUND", "Font not found"},
    {"E_QV_LAST", "Last Error"},
};

}  // namespace

// The text is in one static buffer: the next call overwrites it, and two threads must not share
// it. Code 0 gives "E_QV_FONTNOTFOUND : Font not found", and an unknown code gives an empty
// string.
const char* _qz2dErrorCodeFormat(int32_t code, ...) {
    static char text[256];
    constexpr int32_t count = static_cast<int32_t>(sizeof toolkitErrors / sizeof toolkitErrors[0]);
    text[0] = '\0';
    if (code < 0 || code >= count) return text;
    const int written = std::snprintf(text, sizeof text, "%s : ", toolkitErrors[code].name);
    // snprintf returns the length it wanted, which can exceed the buffer. Without this check the
    // remaining size below would wrap round to a huge number.
    if (written < 0 || static_cast<size_t>(written) >= sizeof text) return text;
    va_list args;
    va_start(args, code);
    std::vsnprintf(text + written, sizeof text - written, toolkitErrors[code].message, args);
    va_end(args);
    return text;
}

void _qz2dErrorSet(int32_t code, const char* funcName) {
    const QvError error = {qz2dPLUGINID, code};
    QvErrorSet(&error);
#if QVDEBUG
    // No format arguments are passed on, so this holds only while the messages contain no
    // conversions.
    _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, funcName, _qz2dErrorCodeFormat(code));
#else
    (void)funcName;
#endif
}

bool Qz2dOpen(QvCamera* camera) {
    Qz2dSetPipelineFlags(0);
    _qz2dTriangulateOpen();
    _qz2dPathOpen();
    _qz2dBrushOpen();
    _qz2dFontOpen();
    _qz2dObjectOpen();
    _qz2dGstateOpen();
    // Comes last because _qz2dGstateOpen clears the camera and the metric. A null camera or one
    // without a raster makes the result false, though the parts opened above stay open.
    return Qz2dDeviceSetCamera(camera);
}

bool Qz2dClose() {
    if (void (*hook)() = State().closeHook) {
        // Cleared before the call, so a hook that itself closes the toolkit is not run again. The
        // hook runs while the parts below are still open.
        State().closeHook = nullptr;
        hook();
    }
    // The parts close in the reverse of the order in which Qz2dOpen opened them.
    _qz2dGstateClose();
    _qz2dObjectClose();
    _qz2dFontClose();
    _qz2dBrushClose();
    _qz2dPathClose();
    _qz2dTriangulateClose();
    // Gives the camera its own endUpdate back. This path returns false, and so does Qz2dClose.
    return Qz2dDeviceSetCamera(nullptr);
}

bool Qz2dSetCloseHook(void (*hook)()) {
    Qz2dToolkitState& s = State();
    // There is one slot: setting the same hook twice is accepted, but a different one is refused
    // until Qz2dClose has used up the first. Null is refused then too, so it cannot remove a hook.
    if (s.closeHook != nullptr && s.closeHook != hook) return false;
    s.closeHook = hook;
    return true;
}

bool _qz2dGstateOpen() {
    Qz2dToolkitState& s = State();
    s.ctmTop = 0;
    s.ctmStack[0] = QvMatrixCreate();
    // Only the bottom level is made now; PushSlot makes the others when they are first needed.
    for (int32_t i = 1; i < qz2dCTMSTACKDEPTH; ++i) s.ctmStack[i] = nullptr;
    if (s.ctmStack[0] == nullptr) return false;
    // Needs the bottom matrix to exist, so it follows the null check.
    Qz2dCTMSetIdentity();
    Qz2dDeviceSetFlat(0.5f);
    Qz2dDeviceSetLayerDepth(1.0f);
    s.flattenDepth = qz2dFLATTENDEPTH;
    QvMatrixSetIdentity(&s.deviceMatrix);
    for (int32_t i = 0; i < qz2dSTRIPINDICES; ++i) s.stripIndices[i] = static_cast<uint16_t>(i);
    s.camera = nullptr;
    s.metricX = s.metricY = 0.0f;
    s.metricW = s.metricH = 1.0f;
    s.fillScratch = nullptr;
    s.fillScratchCapacity = 0;
    return true;
}

bool _qz2dGstateClose() {
    Qz2dToolkitState& s = State();
    // Walks the whole array, not just up to ctmTop, because popped levels keep their matrices.
    // Clearing each slot makes a second close harmless.
    for (QvMatrix*& slot : s.ctmStack) {
        if (slot != nullptr) QvMatrixDestroy(slot);
        slot = nullptr;
    }
    s.ctmTop = 0;
    if (s.fillScratch != nullptr) QvFree(s.fillScratch);
    s.fillScratch = nullptr;
    s.fillScratchCapacity = 0;
    return true;
}

bool Qz2dCTMPush() {
    // Fetched before PushSlot moves the top, so it still names the level to copy from.
    QvMatrix* previous = Top();
    QZ2DCHECK(previous != nullptr, "ctmStack[ctmTop]", false);
    if (!PushSlot()) return false;
    // The new top equals the old one, so the cached mapping stays right and is not reset.
    QvMatrixCopy(Top(), previous);
    return true;
}

bool Qz2dCTMPop() {
    Qz2dToolkitState& s = State();
    // The bottom level cannot be popped, so there is a current matrix for as long as the toolkit
    // is open.
    if (s.ctmTop <= 0) return false;
    --s.ctmTop;
    ResetCaches();
    return true;
}

bool Qz2dCTMSetIdentity() {
    QZ2DCHECK(Top() != nullptr, "ctmStack[ctmTop]", false);
    QvMatrixSetIdentity(Top());
    ResetCaches();
    return true;
}

bool Qz2dCTMScale(float sx, float sy) {
    QZ2DCHECK(Top() != nullptr, "ctmStack[ctmTop]", false);
    const QvV3d scale = {sx, sy, 1.0f};
    // Combined in front, so the scale acts on coordinates before what is already there: after a
    // translation by 10, a scale of 2 takes x = 3 to 2 * 3 + 10 = 16. Translation and rotation
    // below combine the same way.
    QvMatrixScale(Top(), &scale, qvCOMBINE_PRE);
    ResetCaches();
    return true;
}

bool Qz2dCTMTranslate(float tx, float ty) {
    QZ2DCHECK(Top() != nullptr, "ctmStack[ctmTop]", false);
    const QvV3d translation = Point(tx, ty);
    QvMatrixTranslate(Top(), &translation, qvCOMBINE_PRE);
    ResetCaches();
    return true;
}

bool Qz2dCTMRotate(float degrees) {
    QZ2DCHECK(Top() != nullptr, "ctmStack[ctmTop]", false);
    // Turning about z keeps the drawing in its plane. The centre is the current origin, so
    // translate first to turn about another point.
    const QvV3d axis = {0.0f, 0.0f, 1.0f};
    QvMatrixRotate(Top(), &axis, degrees, qvCOMBINE_PRE);
    ResetCaches();
    return true;
}

QvMatrix* Qz2dCTMRead(QvMatrix* result) {
    QZ2DCHECK(result != nullptr, "result", nullptr);
    // This is the whole mapping to world space, not the top of the stack. The copy stays as it is
    // when the toolkit's matrix changes later.
    const QvMatrix* matrix = _qz2dCTMGet();
    if (matrix == nullptr) return nullptr;
    QvMatrixCopy(result, matrix);
    return result;
}

bool _qz2dCTMPush(const QvMatrix* matrix) {
    QZ2DCHECK(matrix != nullptr, "matrix", false);
    ResetCaches();
    QvMatrix* previous = Top();
    if (previous == nullptr || !PushSlot()) return false;
    // Points go through matrix first and then through the previous top. The two tops are separate
    // slots, so the source is not overwritten while it is read.
    QvMatrixMultiply(Top(), matrix, previous);
    return true;
}

bool _qz2dCTMSet(const QvMatrix* matrix) {
    QZ2DCHECK(matrix != nullptr, "matrix", false);
    ResetCaches();
    // Sets by pushing a level, so the earlier matrix survives and the caller owes a Qz2dCTMPop.
    if (!PushSlot()) return false;
    QvMatrixCopy(Top(), matrix);
    return true;
}

QvMatrix* _qz2dCTMGet() {
    Qz2dToolkitState& s = State();
    QZ2DCHECK(s.camera != nullptr, "qz2dToolkitState.camera", nullptr);
    QZ2DCHECK(Top() != nullptr, "ctmStack[ctmTop]", nullptr);
    // Only the part up to camera space is cached. The step to world space is redone at each call,
    // because the camera's frame can move without the toolkit being told.
    if (!s.ctmValid) {
        const float d = EffectiveDepth();
        QvMatrix m;
        QvMatrixMultiply(&m, Top(), &s.deviceMatrix);
        const QvV3d depth = {d, d, 1.0f};
        QvMatrixScale(&m, &depth, qvCOMBINE_POST);
        const float side = std::min(s.viewWidth, s.viewHeight);
        // One unit becomes the shorter side of the view, and x is negated because 2D x runs
        // against camera x.
        const QvV3d view = {-side, side, 1.0f};
        QvMatrixScale(&m, &view, qvCOMBINE_POST);
        // Moves the 2D origin to a corner of the view. It comes after the depth scale, so it
        // carries d itself. For a 2 by 1 view at depth 1, (0, 0) lands on (1, -0.5) and (2, 1) on
        // (-1, 0.5).
        const QvV3d corner = Point(s.viewWidth * 0.5f * d, -(s.viewHeight * 0.5f * d));
        QvMatrixTranslate(&m, &corner, qvCOMBINE_POST);
        QvMatrixCopy(&s.ctmToCamera, &m);
        QvMatrixInvert(&s.cameraToCtm, &s.ctmToCamera);
        s.ctmValid = true;
    }
    QvFrame* frame = QvCameraGetFrame(s.camera);
    if (frame != nullptr)
        QvMatrixMultiply(&s.ctmToWorld, &s.ctmToCamera, QvFrameGetLTM(frame));
    else
        QvMatrixCopy(&s.ctmToWorld, &s.ctmToCamera);
    // Points into the shared state, so the next call can change what the caller holds.
    return &s.ctmToWorld;
}

// Changes made through this pointer do not clear the cached mapping.
QvMatrix* _qz2dCTMGetDirect() { return Top(); }

QvMatrix* _qz2dCTMGetInverse() {
    // Called to bring the cache up to date. The inverse starts from camera space, not from world
    // space.
    if (_qz2dCTMGet() == nullptr) return nullptr;
    return &State().cameraToCtm;
}

bool _qz2dCTMGetWinding() {
    QvMatrix* m = _qz2dCTMGet();
    if (m == nullptr) return false;
    QvV3d cross;
    QvV3dCrossProduct(&cross, &m->right, &m->up);
    // The sign tells whether the mapping mirrors. With identity matrices and an identity camera
    // frame the negated x makes z negative, so the result is true; a scale of (-1, 1) turns it to
    // false.
    return cross.z < 0.0f;
}

bool Qz2dDeviceGetStep(QvV2d* xStep, QvV2d* yStep, QvV2d* origin) {
    QZ2DCHECK(xStep != nullptr && yStep != nullptr && origin != nullptr,
              "xStep && yStep && origin", false);
    const QvMatrix* inv = _qz2dCTMGetInverse();
    if (inv == nullptr) return false;
    const Qz2dToolkitState& s = State();
    const float d = EffectiveDepth();
    // One pixel's width in camera space, negative because x is mirrored. For a 2 by 2 view on a
    // 200 by 100 raster at depth 1, with identity matrices, xStep comes out as (0.005, 0) and
    // yStep as (0, 0.01).
    const QvV3d right = Point(-s.viewWidth / s.rasterWidth * d, 0.0f);
    const QvV3d up = Point(0.0f, s.viewHeight / s.rasterHeight * d);
    const QvV3d corner = Point(s.viewWidth * 0.5f * d, -s.viewHeight * 0.5f * d);
    QvV3d out;
    // The steps go through as directions, which drops the offset; the corner goes through as a
    // point, which keeps it.
    QvV3dTransformVector(&out, &right, inv);
    *xStep = QvV2d{out.x, out.y};
    QvV3dTransformVector(&out, &up, inv);
    *yStep = QvV2d{out.x, out.y};
    QvV3dTransformPoint(&out, &corner, inv);
    *origin = QvV2d{out.x, out.y};
    return true;
}

bool Qz2dDeviceSetMetric(float x, float y, float w, float h) {
    Qz2dToolkitState& s = State();
    QZ2DCHECK(w > 0.0f, "w > 0", false);
    QZ2DCHECK(h > 0.0f, "h > 0", false);
    QZ2DCHECK(s.camera != nullptr, "qz2dToolkitState.camera", false);
    // The metric is measured with the base mapping alone in force; a full
    // stack would make the level below ours be overwritten and popped.
    QZ2DCHECK(s.ctmTop < qz2dCTMSTACKDEPTH - 1, "ctmTop < 31", false);
    QvMatrix device;
    // Kept so that a failed push can put the old mapping back.
    QvMatrixCopy(&device, &s.deviceMatrix);
    QvMatrixSetIdentity(&s.deviceMatrix);
    if (!PushSlot()) {
        QvMatrixCopy(&s.deviceMatrix, &device);
        return false;
    }
    // With both this level and deviceMatrix at identity, the step below measures the camera's own
    // mapping alone.
    QvMatrixSetIdentity(Top());
    ResetCaches();
    QvV2d xStep, yStep, origin;
    Qz2dDeviceGetStep(&xStep, &yStep, &origin);
    // A step times the raster width is the full width of the view, and dividing by w gives the
    // size of one metric unit. A square view is 1 wide here, so w = 640 gives 1 / 640.
    QvV2dScale(&xStep, &xStep, s.rasterWidth / w);
    QvV2dScale(&yStep, &yStep, s.rasterHeight / h);
    const float lx = QvV2dLength(&xStep);
    const float ly = QvV2dLength(&yStep);
    const QvV3d toOrigin = Point(origin.x, origin.y);
    // Each of the three is combined in front, so a point meets them in reverse: subtract (x, y),
    // scale, then add the origin. The point (x, y) thus lands on the view's origin corner.
    QvMatrixTranslate(&s.deviceMatrix, &toOrigin, qvCOMBINE_PRE);
    const QvV3d scale = {lx, ly, 1.0f};
    QvMatrixScale(&s.deviceMatrix, &scale, qvCOMBINE_PRE);
    const QvV3d fromCorner = Point(-x, -y);
    QvMatrixTranslate(&s.deviceMatrix, &fromCorner, qvCOMBINE_PRE);
    s.metricX = x;
    s.metricY = y;
    s.metricW = w;
    s.metricH = h;
    // Removes the measuring level and clears both caches, so the next mapping is built with the
    // new deviceMatrix.
    Qz2dCTMPop();
    s.ctmValid = false;
    return true;
}

bool Qz2dDeviceGetMetric(float* x, float* y, float* w, float* h) {
    QZ2DCHECK(x != nullptr && y != nullptr && w != nullptr && h != nullptr, "x && y && w && h",
              false);
    const Qz2dToolkitState& s = State();
    *x = s.metricX;
    *y = s.metricY;
    *w = s.metricW;
    *h = s.metricH;
    return true;
}

bool Qz2dDeviceSetFlat(float flat) {
    // Written as a negated comparison so that a NaN is refused as well.
    if (!(flat > 0.0f)) return false;
    State().flatness = flat;
    State().toleranceValid = false;
    return true;
}

bool Qz2dDeviceSetLayerDepth(float depth) {
    if (!(depth > 0.0f)) return false;
    State().layerDepth = depth;
    State().ctmValid = false;
    return true;
}

float Qz2dDeviceGetLayerDepth() { return State().layerDepth; }

float _qz2dGetTolerance() {
    Qz2dToolkitState& s = State();
    if (!s.toleranceValid) {
        const QvMatrix* inv = _qz2dCTMGetInverse();
        // A failure is not marked valid, so the next call tries again.
        if (inv == nullptr) return 0.0f;
        // Flatness is counted in pixels: this is the width of that many pixels in camera space.
        const QvV3d t = Point(s.viewWidth / s.rasterWidth * s.layerDepth * s.flatness, 0.0f);
        QvV3d v;
        QvV3dTransformVector(&v, &t, inv);
        // Kept as a squared length, to be compared with squared distances. A pixel width of 0.01,
        // flatness 0.5 and a mapping scale of 2 give 0.0025, stored as 0.00000625.
        s.tolerance = QvV3dDotProduct(&v, &v);
        s.toleranceValid = true;
    }
    return s.tolerance;
}

bool Qz2dDeviceGetClippath(Qz2dPath* path) {
    QZ2DCHECK(path != nullptr, "path", false);
    QZ2DCHECK(_qz2dPathIsLocked(path), "_qz2dPathIsLocked(path)", false);
    const QvMatrix* inv = _qz2dCTMGetInverse();
    if (inv == nullptr) return false;
    const Qz2dToolkitState& s = State();
    const float d = EffectiveDepth();
    const float w = s.viewWidth * d * 0.5f, h = s.viewHeight * d * 0.5f;
    // Listed in order round the edge, so the four lines form a rectangle and not a crossed shape.
    const QvV3d corners[4] = {Point(-w, -h), Point(-w, h), Point(w, h), Point(w, -h)};
    QvV3d ctm[4];
    for (int i = 0; i < 4; ++i) QvV3dTransformPoint(&ctm[i], &corners[i], inv);
    // Emptied only once the inverse is known, so an earlier failure leaves the path's contents
    // alone.
    if (Qz2dPathEmpty(path) == nullptr) return false;
    Qz2dPathMoveto(path, ctm[0].x, ctm[0].y);
    for (int i = 1; i < 4; ++i) Qz2dPathLineto(path, ctm[i].x, ctm[i].y);
    Qz2dPathClose(path);
    return true;
}

bool Qz2dVisible(float x, float y, float w, float h) {
    const QvMatrix* m = _qz2dCTMGet();
    if (m == nullptr) return false;
    const Qz2dToolkitState& s = State();
    const float d = EffectiveDepth();
    const float halfW = s.viewWidth * d * 0.5f, halfH = s.viewHeight * d * 0.5f;
    const QvV3d corners[4] = {Point(x, y), Point(x + w, y), Point(x + w, y + h), Point(x, y + h)};
    // One bit for each side. A bit survives the loop only if all four corners lie beyond that
    // side: codes 2, 2, 10 and 10 leave 2, so nothing shows, while 1, 2, 2 and 1 leave 0. A turned
    // rectangle just past a corner of the view can still count as visible.
    uint32_t all = 15;
    for (const QvV3d& corner : corners) {
        QvV3d p;
        QvV3dTransformPoint(&p, &corner, m);
        uint32_t code = 0;
        if (p.x > halfW) code |= 2;
        if (p.x < -halfW) code |= 1;
        if (p.y > halfH) code |= 8;
        if (p.y < -halfH) code |= 4;
        all &= code;
    }
    return all == 0;
}

bool Qz2dDeviceSetCamera(QvCamera* camera) {
    Qz2dToolkitState& s = State();
    if (camera == nullptr) {
        RestoreHook();
        s.camera = nullptr;
        return false;
    }
    const QvRaster* raster = QvCameraGetRaster(camera);
    // Leaves the earlier camera bound and its hook in place.
    if (raster == nullptr) return false;
    // The raster size and view window are copied here, so a change to either is not seen until the
    // camera is set again.
    s.rasterWidth = static_cast<float>(raster->width);
    s.rasterHeight = static_cast<float>(raster->height);
    const QvV2d* window = QvCameraGetViewWindow(camera);
    // The view window holds half extents, hence the doubling.
    s.viewWidth = 2.0f * window->x;
    s.viewHeight = 2.0f * window->y;
    if (camera != s.hookedCamera) {
        RestoreHook();
        // Saving the toolkit's own function as the original would make PS2CameraEndUpdate2d call
        // itself without end.
        if (camera->endUpdate != PS2CameraEndUpdate2d) {
            s.savedEndUpdate = camera->endUpdate;
            s.hookedCamera = camera;
            camera->endUpdate = PS2CameraEndUpdate2d;
        }
    }
    s.ctmValid = false;
    s.toleranceValid = false;
    s.metricX = s.metricY = 0.0f;
    // The shorter side counts as 1 and the longer as the ratio: a view of 2 by 1.5 gets a metric
    // of about 1.333 by 1.
    if (s.viewWidth <= s.viewHeight) {
        s.metricW = 1.0f;
        s.metricH = s.viewHeight / s.viewWidth;
    } else {
        s.metricW = s.viewWidth / s.viewHeight;
        s.metricH = 1.0f;
    }
    s.camera = camera;
    return true;
}

QvCamera* Qz2dDeviceGetCamera() { return State().camera; }

bool Qz2dSetPipelineFlags(uint32_t flags) {
    State().pipelineFlags = flags;
    return true;
}

QvCamera* PS2CameraEndUpdate2d(QvCamera* camera) {
    const Qz2dToolkitState& s = State();
    // Hands over to the function that the hook replaced. The camera is compared first, so one
    // camera's saved function is not run for another.
    if (camera == s.hookedCamera && s.savedEndUpdate != nullptr) return s.savedEndUpdate(camera);
    return camera;
}
