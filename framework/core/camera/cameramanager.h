#pragma once

// The camera manager, so far as the render poll uses it: one instance made
// by the game services, and the split-screen viewports, each with its
// current camera. Without split-screen there are no viewports. Main thread
// only.

#include <cstdint>

#include "common/singleton.h"

struct QvCamera;

class CameraManager : public Singleton<CameraManager> {
public:
    enum : uint32_t { MAX_VIEWPORTS = 4 };

    CameraManager();
    ~CameraManager() override = default;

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

    // Set when a camera description applies new settings: the next running
    // tick refreshes every live camera.
    void SetSettingsChanged() { m_settingsChanged = 1; }
    bool GetSettingsChanged() const { return m_settingsChanged != 0; }

private:
    uint32_t m_numViewports;
    QvCamera* m_viewportCameras[MAX_VIEWPORTS];
    uint32_t m_settingsChanged = 0;
};
