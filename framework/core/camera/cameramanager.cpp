// The camera manager's instance and viewports.
#include "framework/core/camera/cameramanager.h"

#include <new>

#include "framework/core/camera/camerablender.h"

CameraManager::CameraManager() : m_numViewports(0), m_viewportCameras{} {
    m_cameraBlender = new (std::nothrow) CameraBlender[MAX_VIEWPORTS];
    ZU_ASSERT(m_cameraBlender);
}

CameraManager::~CameraManager() { delete[] m_cameraBlender; }

CameraBlender* CameraManager::GetBlender(uint32_t player) const {
    const uint32_t playerID = player;
    ZU_ASSERT(playerID < MAX_VIEWPORTS);
    if (playerID >= MAX_VIEWPORTS || m_cameraBlender == nullptr) return nullptr;
    return &m_cameraBlender[playerID];
}

void CameraManager::PushCameraInfo(uint32_t player, CameraInfo* cameraInfo, float blendTime, uint32_t blendType) {
    if (CameraBlender* blender = GetBlender(player)) blender->PushCameraInfo(player, cameraInfo, blendTime, blendType);
}

void CameraManager::PopCameraInfo(uint32_t player, CameraInfo* cameraInfo, float blendTime, uint32_t blendType,
                                  uint8_t startFlag) {
    if (CameraBlender* blender = GetBlender(player)) {
        blender->PopCameraInfo(player, cameraInfo, blendTime, blendType, startFlag);
    }
}

const QvV3d* CameraManager::GetCameraPosition(uint32_t player) const {
    const CameraBlender* blender = GetBlender(player);
    return blender != nullptr ? &blender->GetPosition() : nullptr;
}

const QvV3d* CameraManager::GetCameraAt(uint32_t player) const {
    const CameraBlender* blender = GetBlender(player);
    return blender != nullptr ? &blender->GetAt() : nullptr;
}

float CameraManager::GetFieldOfView(uint32_t player) const {
    const CameraBlender* blender = GetBlender(player);
    return blender != nullptr ? blender->GetFieldOfView() : 0.0f;
}

void CameraManager::RestartViewportCameras(uint32_t viewport) {
    if (CameraBlender* blender = GetBlender(viewport)) blender->RestartCameras(viewport);
}

void CameraManager::UpdateCameras() {
    // Every viewport the render poll draws, and the first even without split screen.
    const uint32_t inUse = m_numViewports > 0 ? m_numViewports : 1;
    for (uint32_t i = 0; i < inUse && m_cameraBlender != nullptr; ++i) {
        if (m_settingsChanged) m_cameraBlender[i].RefreshSettings();
        m_cameraBlender[i].Update();
    }
    m_settingsChanged = 0;
}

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
