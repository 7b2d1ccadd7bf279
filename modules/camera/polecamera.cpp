// The pole camera's description and its turning.
#include "modules/camera/polecamera.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/entity/entity.h"
#include "modules/camera/cameramaths.h"
#include "modules/camera/onfootcamera.h"
#include "modules/camera/pushcamera.h"

namespace {

// A limit given in degrees: converted when 0 or more, a negative kept.
float Limit(float degrees) { return degrees >= 0.0f ? degrees * kRadiansPerDegree : degrees; }

// The angle brought back onto the limit around the base.
float Clamped(float angle, float base, float limit) {
    // A negative limit means free turning, which is why Limit passes negatives on unconverted. A
    // limit of 0 is a real one and holds the angle at the base.
    if (limit < 0.0f) return angle;
    // Wrapping the difference makes the limit work across the half turn. In degrees, with base
    // 170, angle -170 and limit 10, the raw difference of -340 wraps to 20, which is 10 over, and
    // the answer is -180, the same direction as 180, the base plus 10.
    const float d = WrapAngle(angle - base);
    const float over = std::fabs(d) - limit;
    if (over <= 0.0f) return angle;
    return d >= 0.0f ? angle - over : angle + over;
}

}  // namespace

const ClassID PoleCameraInfo::s_classId = "PoleCameraInfo";

void PoleCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    CameraInfo::HandleAttributes(pPacket);
    // The packet is walked twice because the placement matrix comes in the system commands'
    // section and the camera's own values in another.
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
        QvMatrix m;
        if (!it->GetAs_QvMatrix(&m)) continue;
        m_settings.position = m.pos;
        QvV3d angles;
        MatrixToEulerAngles(&angles, &m);
        // Only pitch and yaw are kept as the centre of the limits; the roll of the placement is
        // dropped.
        m_settings.basePitch = angles.x;
        m_settings.baseYaw = angles.y;
    }
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Fov: m_settings.fieldOfView = it->GetAs_QvFloat() * kRadiansPerDegree; break;
            case CMD_TargetGuid: {
                if (!ReadCameraGuid(*it, m_settings.m_TargetGUID)) break;
                guidstr_t text;
                ReportPrintf(SIM_REPORT_INFO, "m_TargetGUID: %s\n", m_settings.m_TargetGUID.ToString(text).c_str());
                break;
            }
            case CMD_PitchLimit: m_settings.pitchLimit = Limit(it->GetAs_QvFloat()); break;
            case CMD_YawLimit: m_settings.yawLimit = Limit(it->GetAs_QvFloat()); break;
            default: break;
        }
    }
}

Camera* PoleCameraInfo::CreateCamera() {
    auto* pPoleCamera = new (std::nothrow) PoleCamera(this);
    ZU_CHECK(pPoleCamera, nullptr);
    pPoleCamera->SetSettings(m_settings);
    return pPoleCamera;
}

// Position and field of view are set here and not in Update, so changed settings must come through
// this method to show. Rotation is left to Update.
void PoleCamera::SetSettings(const PoleCameraSettings& settings) {
    m_settings = settings;
    // The target is looked up by GUID here only, so it must exist when the camera is created or
    // refreshed. A failed lookup also replaces an earlier target with null.
    Entity* handler = FindEntityByGuid(m_settings.m_TargetGUID);
    ZU_ASSERT(handler);
    m_target = handler;
    m_fov = m_settings.fieldOfView;
    m_position = m_settings.position;
}

void PoleCamera::RefreshSettings() {
    // The cast relies on the constructor, which accepts no description but a PoleCameraInfo.
    if (auto* pInfo = static_cast<PoleCameraInfo*>(GetCameraInfo())) SetSettings(*pInfo->GetSettings());
}

void PoleCamera::Update(float /*frameSeconds*/) {
    Entity* pTarget = m_target;
    const QvV3d t = pTarget != nullptr ? pTarget->GetPosition() : QvV3d{0.0f, 0.0f, 0.0f};
    // The angles are worked out afresh from the target and then limited, so a camera held at its
    // limit follows again as soon as the target comes back into range.
    GetLookAngles(m_position, t, &m_rotation.y, &m_rotation.x, &m_rotation.z);
    m_rotation.y = Clamped(m_rotation.y, m_settings.baseYaw, m_settings.yawLimit);
    m_rotation.x = Clamped(m_rotation.x, m_settings.basePitch, m_settings.pitchLimit);
}
