// The follow camera's description and its leash.
#include "modules/camera/followcamera.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/entity.h"
#include "modules/camera/camerainfoshared.h"
#include "modules/camera/cameramaths.h"
#include "modules/camera/onfootcamera.h"
#include "modules/camera/pushcamera.h"
#include "modules/npc/npcmaths.h"

namespace {

constexpr QvV3d kWorldUp{0.0f, 1.0f, 0.0f};
// Offsets shorter than this are not scaled in UpdateFollowPoint, which keeps the division by their
// length finite.
constexpr float kShortest = 1.1920929e-7f;

// A zero vector stays zero: a follow point on the target has no direction.
QvV3d Unit(const QvV3d& v) {
    const float l = QvV3dLengthOf(v);
    return l > 0.0f ? QvV3dScaled(v, 1.0f / l) : v;
}

}  // namespace

const ClassID FollowCameraInfo::s_classId = "FollowCameraInfo";

void FollowCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    CameraInfo::HandleAttributes(pPacket);
    FollowCameraSettings& s = m_followCameraSettings;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case CMD_TargetGuid: {
                if (!ReadCameraGuid(*it, m_targetGUID)) break;
                guidstr_t text;
                ReportPrintf(SIM_REPORT_INFO, "m_targetGUID: %s\n", m_targetGUID.ToString(text).c_str());
                // A target that is not found leaves the held one in place. CreateCamera looks the
                // GUID up again, but only while the held target is null.
                if (Entity* pTarget = FindEntityByGuid(m_targetGUID)) s.m_targetEntity = pTarget;
                break;
            }
            case CMD_FollowDistance: s.m_followDistance = it->GetAs_QvFloat(); break;
            case CMD_LookAtHeight: s.m_lookAtHeight = it->GetAs_QvFloat(); break;
            case CMD_CameraRise: s.m_cameraRise = it->GetAs_QvFloat(); break;
            case CMD_SideOffset: s.m_sideOffset = it->GetAs_QvFloat(); break;
            case CMD_Value: s.m_value = it->GetAs_QvFloat(); break;
            case CMD_Fov: s.m_fov = it->GetAs_QvFloat() * kRadiansPerDegree; break;
            default:
                // The range check keeps the index inside the six angles: command 5 writes element
                // 0 and command 10 element 5.
                if (id >= CMD_FirstAngle && id <= CMD_LastAngle)
                    s.m_angles[id - CMD_FirstAngle] = it->GetAs_QvFloat() * kRadiansPerDegree;
                break;
        }
    }
}

bool FollowCameraInfo::QueryInterface(ClassID classId, void** ppInterface) {
    return QueryOwnInterface<CameraInfo>(this, classId, ppInterface);
}

Camera* FollowCameraInfo::CreateCamera() {
    auto* pCamera = new (std::nothrow) FollowCamera(this);
    if (pCamera == nullptr) return nullptr;
    // The target may have arrived after the attributes were read.
    if (m_followCameraSettings.m_targetEntity.Get() == nullptr)
        m_followCameraSettings.m_targetEntity = FindEntityByGuid(m_targetGUID);
    // The copy comes after the lookup so that the camera receives the target. The found target
    // also stays in the description for later cameras and refreshes.
    pCamera->SetSettings(m_followCameraSettings);
    return pCamera;
}

QvV3d FollowCamera::TargetPosition() const {
    Entity* pTarget = m_followCameraSettings.m_targetEntity;
    return pTarget != nullptr ? pTarget->GetPosition() : QvV3d{0.0f, 0.0f, 0.0f};
}

void FollowCamera::RefreshSettings() {
    CopyInfoSettings<FollowCameraInfo>(GetCameraInfo(), m_followCameraSettings);
}

// Drags the follow point along the line to the target until it is the follow distance away. With
// distance 4, the point at z = -4 and the target walking from z = 0 to 1, the offset of -5 is
// scaled by 4/5 and the point lands at z = -3. The point carries over between updates, so the
// result depends on the path walked.
void FollowCamera::UpdateFollowPoint() {
    const QvV3d T = TargetPosition();
    const QvV3d prev = m_lastTargetPosition;
    // The old position is saved in prev first, since the comparison and the mirroring below both
    // need the step from it to the new one.
    m_lastTargetPosition = T;
    const QvV3d F = m_followPoint;
    QvV3d from = T;
    bool mirrored = false;
    if (QvV3dLengthOf(QvV3dDifference(T, F)) < QvV3dLengthOf(QvV3dDifference(prev, F))) {
        // Closing in: pulled as if the target had walked the mirrored way,
        // so the camera backs off instead of being passed.
        const QvV3d fromPrev = QvV3dDifference(F, prev);
        // w is the horizontal direction from the old target position to the follow point, and m
        // the part of the step along it. Only that part is flipped, so a sideways step still
        // swings the camera. With distance 4, the point at z = -4 and the target stepping from z =
        // 0 to -1, m is -1 and from is z = 1.
        QvV3d w, m;
        Vec3PerpendicularPart(&w, &fromPrev, &kWorldUp);
        const QvV3d moved = QvV3dDifference(T, prev);
        Vec3ProjectOnto(&m, &moved, &w);
        from = QvV3dDifference(T, QvV3dScaled(m, 2.0f));
        mirrored = true;
    }
    const QvV3d e = QvV3dDifference(F, from);
    const float length = QvV3dLengthOf(e);
    QvV3d result = F;
    if (length >= kShortest) result = QvV3dSum(from, QvV3dScaled(e, m_followCameraSettings.m_followDistance / length));
    // The mirrored pull gave an offset from a made-up position; moving it onto the real target
    // keeps the leash length. In the example above the result is z = -3, its offset from z = 1 is
    // -4, and the point ends at z = -5, one metre further back.
    m_followPoint = mirrored ? QvV3dSum(T, QvV3dDifference(result, from)) : result;
}

void FollowCamera::PlaceCamera() {
    const QvV3d T = TargetPosition();
    const QvV3d F = m_followPoint;
    const QvV3d fwd = Unit(QvV3dDifference(F, T));
    const QvV3d flat{F.x - T.x, 0.0f, F.z - T.z};
    // This fixed axis serves when the follow point is almost straight above or below the target
    // and there is no horizontal direction to cross with.
    QvV3d side{1.0f, 0.0f, 0.0f};
    if (QvV3dLengthOf(flat) >= 0.0001f) side = QvV3dCross(kWorldUp, Unit(flat));
    // fwd points from the target back to the follow point, and this order of the cross product
    // makes up point upward. It tilts with the leash on a slope. If both points coincide, fwd and
    // up are zero and the height offsets drop out.
    const QvV3d up = QvV3dCross(fwd, side);
    const float h = m_followCameraSettings.m_lookAtHeight;
    m_lookAtPoint = QvV3dSum(T, QvV3dScaled(up, h));
    m_cameraPoint =
        QvV3dSum(QvV3dSum(F, QvV3dScaled(up, h + m_followCameraSettings.m_cameraRise)), QvV3dScaled(side, m_followCameraSettings.m_sideOffset));
}

void FollowCamera::UpdateFieldOfView() {
    float fov = m_followCameraSettings.m_fov;
    // The look-at height is absent because PlaceCamera raises both points by it, which leaves
    // their distance unchanged.
    const float nominal = std::sqrt(m_followCameraSettings.m_followDistance * m_followCameraSettings.m_followDistance +
                                    m_followCameraSettings.m_cameraRise * m_followCameraSettings.m_cameraRise +
                                    m_followCameraSettings.m_sideOffset * m_followCameraSettings.m_sideOffset);
    const float d = QvV3dLengthOf(QvV3dDifference(m_cameraPoint, m_lookAtPoint));
    // With a follow distance of 4, a rise of 3 and no side offset, nominal is 5; at d = 2.5 the
    // factor is 1.6 - 0.3 = 1.3. The strict comparison also keeps a nominal of 0 from being
    // divided by, as d is never negative.
    if (d < nominal) fov = (1.6f - 0.6f * d / nominal) * fov;
    m_fov = fov;
}

void FollowCamera::Start(uint32_t /*viewportIndex*/, uint8_t /*startFlag*/) {
    Entity* pTarget = m_followCameraSettings.m_targetEntity;
    ZU_ASSERT(m_followCameraSettings.m_targetEntity);
    const QvV3d T = TargetPosition();
    const QvV3d at = pTarget != nullptr ? pTarget->GetAt() : QvV3d{0.0f, 0.0f, 0.0f};
    // Seeds the comparison in UpdateFollowPoint, so the first update measures the step from here
    // and not from the origin.
    m_lastTargetPosition = T;
    m_followPoint = QvV3dDifference(T, QvV3dScaled(at, m_followCameraSettings.m_followDistance));
    UpdateFieldOfView();
    m_position = m_followPoint;
    GetLookAngles(m_followPoint, m_lookAtPoint, &m_rotation.y, &m_rotation.x, &m_rotation.z);
}

void FollowCamera::Update(float frameSeconds) {
    // A frame of zero length changes nothing. Otherwise the length is not used: the leash follows
    // the target's steps, not time.
    if (frameSeconds == 0.0f) return;
    // The order matters: PlaceCamera reads the follow point, and the field of view and the angles
    // read the two points PlaceCamera writes.
    UpdateFollowPoint();
    PlaceCamera();
    UpdateFieldOfView();
    m_position = m_cameraPoint;
    GetLookAngles(m_cameraPoint, m_lookAtPoint, &m_rotation.y, &m_rotation.x, &m_rotation.z);
}
