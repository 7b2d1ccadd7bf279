#pragma once

// The sequence camera: while a sequence holds it, viewport 0 shows what its
// key tracks say. Creating it pushes a custom camera description on the
// camera manager with a cut; each tick the tracks are evaluated into one
// static camera state (position, three angles, field of view) that the
// framework's custom camera copies every frame through the description's
// three addresses; ending it pops the description with a cut, after nulling
// the addresses so that the custom camera keeps the last state while it
// goes. There is one sequence camera at a time: the pool holds one and the
// state is static.
//
// Main thread only. The description is the only allocation, made by
// initCamera and deleted by freeSequaCamera; the tick allocates nothing.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/camera/camera.h"
#include "framework/modules/camera/customcamera.h"
#include "sequa/sequatransformbase.h"

// The camera description whose camera follows three addresses. Made with
// the entity allocator (Base's operator new) and deleted through its
// destructor.
class CustomCameraInfo : public CameraInfo {
public:
    CustomCameraInfo() = default;
    ~CustomCameraInfo() override = default;

    // Each address may be null; the camera skips a null one and keeps what
    // it copied last.
    void SetCameraData(const QvV3d* position, const QvV3d* angles, const float* fov);
    const CustomCameraSource& GetCameraData() const { return m_source; }

    // A new custom camera reading the addresses, owned by the caller.
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Custom Camera"; }

private:
    CustomCameraSource m_source;
};

class SequaCamera : public SequaTransformBase {
public:
    // Radians from a lens of focal length 0.
    static constexpr float kDefaultFov = 1.0471976f;
    static constexpr float kDefaultFocusDistance = 10.0f;
    static constexpr float kMinFocusDistance = 0.25f;

    SequaCamera();

    // Owned by `sequence`: a new description, pushed on viewport 0 with a
    // cut; every track empty. A description still installed is reported
    // ("!spCustomCameraInfo") and popped and deleted first, so that the
    // stack never holds two. Without memory for the description it is
    // reported and nothing is pushed.
    void initCamera(Sequence* sequence, int32_t cameraId, int32_t createParam);
    // Advances the translation, rotation and field-of-view tracks that run
    // and writes their values into the static state.
    void tick(float dt);
    // Field-of-view keys: KEY_1D in degrees, or sampled KEY_4D cubic
    // segments of a focal length in millimetres. A count of 65536 or more
    // is reported and its low 16 bits are used.
    void setFovKeys(uint32_t count, const uint8_t* keys);
    void setFovKeysSampled(uint32_t count, const uint8_t* keys);
    // Nulls the description's addresses, then pops it from viewport 0 with a
    // cut.
    void endCamera();
    int32_t getCameraId() const { return mCameraId; }
    // Distances below 0.25 are stored as 10.0.
    void setFocusDistance(float distance) {
        mFocusDistance = distance < kMinFocusDistance ? kDefaultFocusDistance : distance;
    }
    static float getFov() { return smCameraFov; }

    SequaCamera* mpNext;
    int32_t mCameraId;
    int32_t mCreateParam;
    float mFocusDistance;
    Interpolator mFovTrack;

    // The state the custom camera reads: world position, the view's angles
    // (pitch, yaw, roll, radians) and the field of view in radians.
    static QvV3d smCameraPosition;
    static float smCameraFov;
    static QvV3d smCameraAngles;
    // The installed description; null while no sequence camera exists. The
    // description is an entity of the sim manager, which deletes every
    // entity when a level ends, before the level's resources go and stop
    // their sequences: held safely, it reads null once deleted, and the
    // camera's end and free leave it alone.
    static SafePtr<CustomCameraInfo> spCustomCameraInfo;
};

// The pool of one camera. Alloc answers null at once when the camera is in
// use (no starvation report). Free deletes the installed description, gives
// the camera back and answers true. Reset frees the camera; the front end
// runs it at its initialisation and shutdown.
SequaCamera* allocSequaCamera();
bool freeSequaCamera(SequaCamera* camera);
void resetSequaCameraPool();
uint32_t numFreeSequaCameras();
