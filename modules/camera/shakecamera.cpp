// The shake camera's description and its wandering offset.
#include "modules/camera/shakecamera.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "modules/camera/camerainfoshared.h"
#include "vandre/plugin/random/qprandom.h"

// Walks a camera's position from one random point to the next. The description hands its speed and
// amplitude to the camera it creates, and Update works from that copy, so a later change to the
// description reaches a live camera only through RefreshSettings. Progress runs from 0 to 1 along
// the current leg and starts at 1, which makes the first Update draw a point at once.
const ClassID ShakeCameraInfo::s_classId = "ShakeCameraInfo";

void ShakeCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    CameraInfo::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_ShakeSpeed: shakeSpeed = it->GetAs_QvFloat(); break;
            case CMD_ShakeAmplitude: shakeAmplitude = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
}

bool ShakeCameraInfo::QueryInterface(ClassID classId, void** ppInterface) {
    return QueryOwnInterface<CameraInfo>(this, classId, ppInterface);
}

Camera* ShakeCameraInfo::CreateCamera() {
    auto* pShakeCamera = new (std::nothrow) ShakeCamera(this);
    ZU_CHECK(pShakeCamera, nullptr);
    pShakeCamera->SetSettings(shakeSpeed, shakeAmplitude);
    return pShakeCamera;
}

void ShakeCamera::RefreshSettings() {
    if (auto* pInfo = static_cast<ShakeCameraInfo*>(GetCameraInfo()))
        SetSettings(pInfo->shakeSpeed, pInfo->shakeAmplitude);
}

void ShakeCamera::Update(float frameSeconds) {
    if (m_progress >= 1.0f) {
        // The largest draws round up to the amplitude in float: kept just
        // inside it, so the offsets stay in [0, amplitude).
        auto draw = [this] {
            const float q = static_cast<float>(QpRandom()) / 2147483648.0f * shakeAmplitude;
            return shakeAmplitude > 0.0f && q >= shakeAmplitude ? std::nextafter(shakeAmplitude, 0.0f) : q;
        };
        // The three declarators are evaluated in order, so the draws go to x, y and z in that
        // order.
        const float x = draw(), y = draw(), z = draw();
        m_delta = QvV3dDifference({x, y, z}, m_position);
        m_start = m_position;
        m_progress = 0.0f;
    }
    // A leg of length 0 is over at once (its step would be 0 / 0).
    const float length = QvV3dLengthOf(m_delta);
    // Dividing by the length makes the speed hold for long and short legs alike: at speed 4 a leg
    // of length 2 gains 0.2 in a 0.1 s frame and takes half a second. Progress is cut at 1, so a
    // leg ends on its point and the rest of that frame is dropped.
    m_progress = length > 0.0f ? std::min(1.0f, m_progress + frameSeconds * shakeSpeed / length) : 1.0f;
    m_position = QvV3dSum(m_start, QvV3dScaled(m_delta, m_progress));
    m_rotation = {0.0f, 0.0f, 0.0f};
    m_fov = 0.0f;
}
