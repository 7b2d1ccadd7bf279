// The camera manager's instance and viewports.
#include "framework/core/camera/cameramanager.h"

#include <new>

CameraManager::CameraManager() : m_numViewports(0), m_viewportCameras{} {}

void CameraManager::Create() {
    if (GetSingletonPtr() != nullptr) {
        ZU_ASSERT(!s_pSingleton);
        return;
    }
    new (std::nothrow) CameraManager;
}

void CameraManager::Destroy() { delete GetSingletonPtr(); }

QvCamera* CameraManager::GetViewportCamera(uint32_t index) const {
    return index < m_numViewports ? m_viewportCameras[index] : nullptr;
}

void CameraManager::SetNumViewports(uint32_t count) {
    m_numViewports = count < MAX_VIEWPORTS ? count : MAX_VIEWPORTS;
}

void CameraManager::SetViewportCamera(uint32_t index, QvCamera* camera) {
    if (index < MAX_VIEWPORTS) m_viewportCameras[index] = camera;
}
