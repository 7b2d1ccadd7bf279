// The gadget camera: trailing, lag, and the clear line from the gadget.
#include "modules/player/whirlet/whirletcamera.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/assert.h"
#include "modules/whirlet/whirlet.h"
#include "platform/physics/kitquery.h"

namespace {

Whirlet* AsWhirlet(Entity* pEntity) {
    return pEntity != nullptr ? Base::QueryInterface<Whirlet>(pEntity, Whirlet::s_classId) : nullptr;
}

constexpr float kDegreesToRadians = 3.14159265f / 180.0f;

}  // namespace

void WhirletCameraInfo::SetWhirlet(Whirlet* pWhirlet) {
    ZU_CHECK_MSG(pWhirlet != nullptr, , "pWhirlet");
    m_whirlet = pWhirlet;
}

Whirlet* WhirletCameraInfo::GetWhirlet() const { return AsWhirlet(m_whirlet.Get()); }

Camera* WhirletCameraInfo::CreateCamera() {
    auto* pWhirletCamera = new (std::nothrow) WhirletCamera(this);
    ZU_CHECK_MSG(pWhirletCamera != nullptr, nullptr, "pWhirletCamera");
    pWhirletCamera->SetWhirlet(GetWhirlet());
    return pWhirletCamera;
}

WhirletCamera::WhirletCamera(CameraInfo* pInfo) : CollisionCamera(pInfo, kBoxSize) {}

void WhirletCamera::SetWhirlet(Whirlet* pWhirlet) { m_whirlet = pWhirlet; }

void WhirletCamera::Start(uint32_t /*viewportIndex*/, uint8_t /*startFlag*/) { Follow(1.0f); }

void WhirletCamera::Update(float frameSeconds) {
    CollisionCamera::Update(frameSeconds);
    Follow(frameSeconds);
}

void WhirletCamera::Follow(float t) {
    Whirlet* pWhirlet = AsWhirlet(m_whirlet.Get());
    if (pWhirlet == nullptr) return;
    const WhirletCameraParams& s = pWhirlet->GetCameraParams();
    m_fov = s.fieldOfView * kDegreesToRadians;
    // The matrix copy holds the axes only: the position is the gadget's own.
    QvMatrix m;
    pWhirlet->GetMatrixCopy(m);
    const QvV3d p = pWhirlet->GetPosition();
    QvV3d velocity;
    pWhirlet->GetVelocity(velocity);
    velocity = QvV3dScaled(velocity, kVelocityScale);
    // Lag along each axis by the part of the velocity beyond the dead zone.
    QvV3d lag{0.0f, 0.0f, 0.0f};
    const struct {
        QvV3d axis;
        float weight;
    } axes[] = {{m.at, s.lagAt}, {m.up, s.lagUp}, {m.right, s.lagRight}};
    for (const auto& a : axes) {
        const QvV3d projection = QvV3dScaled(a.axis, QvV3dDot(velocity, a.axis));
        const float length = QvV3dLengthOf(projection);
        if (length > s.deadBand)
            lag = QvV3dSum(lag, QvV3dScaled(projection, (length - s.deadBand) / length * a.weight));
    }
    const QvV3d wanted =
        QvV3dSum(QvV3dSum(QvV3dDifference(p, QvV3dScaled(m.at, s.distance)), QvV3dScaled(m.up, s.height)), lag);
    const QvV3d target = QvV3dSum(p, lag);
    GetLookAngles(wanted, target, &m_rotation.y, &m_rotation.x, &m_rotation.z);
    const float free = Cast(p, wanted, nullptr);
    // A factor past 1 would carry the camera beyond the free fraction (to
    // the far side of the gadget on a start or a long frame).
    const float rate = std::min(1.0f, free >= m_pullIn ? t : kPullInRate * t);
    m_pullIn += (free - m_pullIn) * rate;
    const QvV3d arm = QvV3dDifference(wanted, p);
    QvV3d point = QvV3dSum(p, QvV3dScaled(arm, m_pullIn));
    if (free < m_pullIn) {
        PhysicsKit::WorldRayCastOutput hit;
        RayCast(hit, p, point);
        if (hit.HasHit()) {
            m_pullIn = free;
            point = QvV3dSum(p, QvV3dScaled(arm, m_pullIn));
        }
    }
    m_position = QvV3dSum(point, QvV3dScaled(m.at, kForwardOffset));
}
