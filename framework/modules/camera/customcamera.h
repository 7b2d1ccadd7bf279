#pragma once

// The camera that a cinematic custom camera description makes: every update
// it copies the description's position, orientation and one float (its field
// of view) while the description lives, each only when the description points
// at one. Main thread only.

#include "framework/core/camera/camera.h"

// The words of a custom camera description, each possibly null; they belong
// to the description and live as long as it does.
struct CustomCameraSource {
    const QvV3d* pPosition = nullptr;
    const QvV3d* pOrientation = nullptr;  // pitch, yaw, roll: becomes the rotation
    const float* pValue = nullptr;
};

class CustomCamera : public Camera {
public:
    CustomCamera(CameraInfo* pCameraInfo, const CustomCameraSource* pSource);
    ~CustomCamera() override;
    void Update(float frameSeconds) override;

    // The new camera, owned by the caller; null when there is no memory.
    static CustomCamera* Create(CameraInfo* pCameraInfo, const CustomCameraSource* pSource);

private:
    const CustomCameraSource* m_pSource;
};
