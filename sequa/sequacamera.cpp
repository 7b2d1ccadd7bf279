// The sequence camera, its custom camera description, the static camera
// state and the pool of one.
#include "sequa/sequacamera.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "common/freelist.h"
#include "framework/core/camera/cameramanager.h"
#include "modules/camera/cameramaths.h"
#include "vandre/src/qvmatrix.h"

namespace {

constexpr uint32_t kViewport = 0;
constexpr float kCut = 0.0f;
constexpr uint32_t kBlendKind = 1;
// A lens of focal length f millimetres sees 2 atan(0.6665 / (f in inches)).
constexpr float kHalfFilmInches = 0.6665f;
constexpr float kInchesPerMillimetre = 0.03937f;
constexpr float kFovRadiansPerDegree = 0.017453292f;
constexpr float kHalfTurnDegrees = 180.0f;

FreeList<SequaCamera, 1> g_cameraPool;

// Without a camera manager this does nothing, so a caller may go on to delete the description
// either way.
void PopDescription(CustomCameraInfo* info) {
    if (CameraManager* cameras = CameraManager::GetSingletonPtr())
        cameras->PopCameraInfo(kViewport, info, kCut, kBlendKind, 0);
}

}  // namespace

QvV3d SequaCamera::smCameraPosition = {0.0f, 0.0f, 0.0f};
float SequaCamera::smCameraFov = 0.0f;
QvV3d SequaCamera::smCameraAngles = {0.0f, 0.0f, 0.0f};
SafePtr<CustomCameraInfo> SequaCamera::spCustomCameraInfo;

// Only the addresses are kept, so whatever they point to must outlive the description or be
// replaced by nulls first. The sequence camera passes its static members, which last for the whole
// program.
void CustomCameraInfo::SetCameraData(const QvV3d* position, const QvV3d* angles, const float* fov) {
    m_source.pPosition = position;
    m_source.pOrientation = angles;
    m_source.pValue = fov;
}

Camera* CustomCameraInfo::CreateCamera() { return CustomCamera::Create(this, &m_source); }

SequaCamera::SequaCamera() : mpNext(nullptr), mCameraId(0), mCreateParam(0), mFocusDistance(kDefaultFocusDistance) {
    init(nullptr);
    mFovTrack.reset();
}

void SequaCamera::initCamera(Sequence* sequence, int32_t cameraId, int32_t createParam) {
    ZU_ASSERT_MSG(!spCustomCameraInfo, "SequaCamera::initCamera : customCameraInfo not NULL");
    // The report alone does not stop the work: the old description is popped while it still
    // exists, then deleted, so the camera manager is not left holding a freed one.
    if (spCustomCameraInfo != nullptr) {
        PopDescription(spCustomCameraInfo);
        delete spCustomCameraInfo.GetPtr();
    }
    try {
        spCustomCameraInfo = new CustomCameraInfo();
    } catch (const std::bad_alloc&) {
        // The description could not be registered with the sim manager.
        spCustomCameraInfo = nullptr;
    }
    ZU_ASSERT(spCustomCameraInfo);
    init(sequence);
    mCameraId = cameraId;
    mCreateParam = createParam;
    mFocusDistance = kDefaultFocusDistance;
    mFovTrack.reset();
    // The camera is already initialised here, so its tracks can still be keyed and ticked although
    // nothing was pushed.
    if (spCustomCameraInfo == nullptr) return;
    // The addresses go in before the push, so the description is complete when the camera manager
    // receives it. The static state keeps its former values until a tick overwrites them.
    spCustomCameraInfo->SetCameraData(&smCameraPosition, &smCameraAngles, &smCameraFov);
    if (CameraManager* cameras = CameraManager::GetSingletonPtr())
        cameras->PushCameraInfo(kViewport, spCustomCameraInfo, kCut, kBlendKind);
}

void SequaCamera::tick(float dt) {
    // Each of the three parts has its own done flag; once it is set the part is skipped and its
    // static value stays as last written.
    if ((mTransformFlags & TB_TRANSLATION_DONE) == 0) {
        advanceTranslation(dt);
        vec4flt p;
        getPosition(&p);
        smCameraPosition = {p.x, p.y, p.z};
    }
    if ((mTransformFlags & TB_ROTATION_DONE) == 0) {
        advanceRotation(dt);
        float a[3];
        getRotationAngles(a);
        const float c0 = std::cos(a[0]), s0 = std::sin(a[0]);
        const float c1 = std::cos(a[1]), s1 = std::sin(a[1]);
        const float c2 = std::cos(a[2]), s2 = std::sin(a[2]);
        QvMatrix rotation;
        QvMatrixSetIdentity(&rotation);
        // The rows turn about x by a[0], then y by a[1], then z by a[2]. With angles 0, 90 and 0
        // degrees, right becomes (0, 0, -1) and at becomes (1, 0, 0).
        rotation.right = {c1 * c2, c1 * s2, -s1};
        rotation.up = {s0 * s1 * c2 - c0 * s2, s0 * s1 * s2 + c0 * c2, s0 * c1};
        rotation.at = {c0 * s1 * c2 + s0 * s2, c0 * s1 * s2 - s0 * c2, c0 * c1};
        QvMatrixUpdate(&rotation);
        // The sequence's cameras look down their z axis; the view looks the
        // other way, so it is turned half round first.
        QvMatrix halfTurn;
        const QvV3d yAxis = {0.0f, 1.0f, 0.0f};
        QvMatrixRotate(&halfTurn, &yAxis, kHalfTurnDegrees, qvCOMBINE_REPLACE);
        QvMatrix view;
        // The half turn comes first, so it negates the right and at rows and leaves up alone: for
        // zero angles at goes from (0, 0, 1) to (0, 0, -1).
        QvMatrixMultiply(&view, &halfTurn, &rotation);
        MatrixToEulerAngles(&smCameraAngles, &view);
    }
    if ((mTransformFlags & TB_FOV_DONE) == 0) {
        mFovTrack.advance(dt);
        float v = 0.0f;
        // The end value is still converted and stored below; the flag only makes later ticks skip
        // the track.
        if (mFovTrack.evaluate1d(&v)) mTransformFlags |= TB_FOV_DONE;
        // The key type tells the unit. A 35 mm lens is 1.378 inches, giving 2 atan(0.4837), about
        // 0.90 radians; length 0 would divide by zero and takes the default instead.
        if (mFovTrack.mKeyType == Interpolator::KEY_4D)
            smCameraFov = v == 0.0f ? kDefaultFov : 2.0f * std::atan(kHalfFilmInches / (v * kInchesPerMillimetre));
        else
            smCameraFov = v * kFovRadiansPerDegree;
    }
}

// Clearing the done flag lets tick run a track that had already finished.
void SequaCamera::setFovKeys(uint32_t count, const uint8_t* keys) {
    mFovTrack.setKeys1d(Interpolator::checkedCount(count), keys);
    mTransformFlags &= ~TB_FOV_DONE;
}

void SequaCamera::setFovKeysSampled(uint32_t count, const uint8_t* keys) {
    mFovTrack.setKeys4d(Interpolator::checkedCount(count), keys);
    mTransformFlags &= ~TB_FOV_DONE;
}

void SequaCamera::endCamera() {
    // Nothing is left to pop when the sim manager has already deleted the description.
    if (spCustomCameraInfo == nullptr) return;
    spCustomCameraInfo->SetCameraData(nullptr, nullptr, nullptr);
    // The description is popped but not deleted; freeSequaCamera does that.
    PopDescription(spCustomCameraInfo);
}

SequaCamera* allocSequaCamera() { return g_cameraPool.GetNumFree() == 0 ? nullptr : g_cameraPool.Alloc(false); }

// Call endCamera first, because the description is deleted here without being popped. A null one
// is harmless to delete.
bool freeSequaCamera(SequaCamera* camera) {
    delete SequaCamera::spCustomCameraInfo.GetPtr();
    SequaCamera::spCustomCameraInfo = nullptr;
    g_cameraPool.Free(camera);
    return true;
}

void resetSequaCameraPool() { g_cameraPool.Init(); }

uint32_t numFreeSequaCameras() { return g_cameraPool.GetNumFree(); }
