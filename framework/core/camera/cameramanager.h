#pragma once

// The camera manager: one instance made by the game services. Each viewport
// has a camera blender holding its stack of camera descriptions (a player's
// index is its viewport's) and, for split screen, an engine camera. Main
// thread only.

#include <cstdint>

#include "common/singleton.h"
#include "vandre/src/qvvector.h"

struct QvCamera;
class CameraBlender;
class CameraInfo;

class CameraManager : public Singleton<CameraManager> {
public:
    enum : uint32_t { MAX_VIEWPORTS = 4 };

    CameraManager();
    ~CameraManager() override;

    // Makes the one camera manager (a second fails the singleton check and is
    // not made); none when memory runs out.
    static void Create();
    // Destroys the camera manager when there is one.
    static void Destroy();

    // 0 when split-screen is not set up.
    uint32_t GetNumViewports() const { return m_numViewports; }
    // The viewport's current camera, or null (also for an index out of range).
    QvCamera* GetViewportCamera(uint32_t index) const;

    // Split-screen set-up: the number of viewports (cut to 4) and their cameras.
    void SetNumViewports(uint32_t count);
    void SetViewportCamera(uint32_t index, QvCamera* camera);

    // The player's viewport blender's stack. A player index of 4 or more
    // asserts and does nothing.
    void PushCameraInfo(uint32_t player, CameraInfo* cameraInfo, float blendTime, uint32_t blendType);
    void PopCameraInfo(uint32_t player, CameraInfo* cameraInfo, float blendTime, uint32_t blendType,
                       uint8_t startFlag);
    // The player's current view (null, or 0, for a player index of 4 or more).
    const QvV3d* GetCameraPosition(uint32_t player) const;
    const QvV3d* GetCameraAt(uint32_t player) const;
    float GetFieldOfView(uint32_t player) const;
    // Starts every live camera of the viewport again from its own settings.
    void RestartViewportCameras(uint32_t viewport);
    // The player's viewport; null for an index of 4 or more.
    CameraBlender* GetBlender(uint32_t player) const;
    // Once per running tick: refreshes every live camera's settings when a
    // description changed, then advances each viewport's blender.
    void UpdateCameras();

    // Set when a camera description applies new settings: the next running
    // tick refreshes every live camera.
    void SetSettingsChanged() { m_settingsChanged = 1; }
    bool GetSettingsChanged() const { return m_settingsChanged != 0; }

private:
    uint32_t m_numViewports;
    QvCamera* m_viewportCameras[MAX_VIEWPORTS];
    uint32_t m_settingsChanged = 0;
    CameraBlender* m_cameraBlender = nullptr;  // MAX_VIEWPORTS of them
};
