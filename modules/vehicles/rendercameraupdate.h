#pragma once

// The vehicles' debug draws happen only inside an update of the current
// render camera: this opens one for its scope (IsOpen false when there is no
// camera or it cannot begin) and ends it after. Main thread only.

#include "framework/mainloop/mainloop.h"
#include "vandre/src/qvcamera.h"

// Drawing happens only inside an update of the current render camera.
class RenderCameraUpdate {
public:
    RenderCameraUpdate() : m_pCamera(MainLoop::Render::GetCamera()) {
        if (m_pCamera != nullptr && QvCameraBeginUpdate(m_pCamera) == nullptr) m_pCamera = nullptr;
    }
    ~RenderCameraUpdate() {
        if (m_pCamera != nullptr) QvCameraEndUpdate(m_pCamera);
    }
    RenderCameraUpdate(const RenderCameraUpdate&) = delete;
    RenderCameraUpdate& operator=(const RenderCameraUpdate&) = delete;
    bool IsOpen() const { return m_pCamera != nullptr; }

private:
    QvCamera* m_pCamera;
};
