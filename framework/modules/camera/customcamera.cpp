// The custom camera: a copy of its description's words each update.
#include "framework/modules/camera/customcamera.h"

#include <new>

#include "common/assert.h"

CustomCamera::CustomCamera(CameraInfo* pCameraInfo, const CustomCameraSource* pSource)
    : Camera(pCameraInfo), m_pSource(pSource) {}

CustomCamera::~CustomCamera() = default;

void CustomCamera::Update(float) {
    // The source is the description's: once that is gone, so are its words.
    if (GetCameraInfo() == nullptr || m_pSource == nullptr) return;
    if (m_pSource->pPosition != nullptr) m_position = *m_pSource->pPosition;
    if (m_pSource->pOrientation != nullptr) m_rotation = *m_pSource->pOrientation;
    if (m_pSource->pValue != nullptr) m_fov = *m_pSource->pValue;
}

CustomCamera* CustomCamera::Create(CameraInfo* pCameraInfo, const CustomCameraSource* pSource) {
    CustomCamera* pCamera = new (std::nothrow) CustomCamera(pCameraInfo, pSource);
    ZU_ASSERT(pCamera);
    return pCamera;
}
