// Straight-line clearance of a character's capsule.
#include "physics/characterproxy.h"

#include "common/assert.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"

namespace {
// The casts start a little above the feet so the floor does not stop them.
constexpr float kLift = 0.1f;
}  // namespace

CharacterProxy::CharacterProxy(const PhysicsKit::Shape* pCapsule, uint32_t filterInfo)
    : m_collidable(nullptr, filterInfo) {
    m_collidable.SetShape(pCapsule);
}

CharacterProxy::~CharacterProxy() { m_collidable.SetShape(nullptr); }

bool CharacterProxy::SetCapsuleAt(const QvV3d& from, const QvV3d& to, int, int) {
    const PhysicsKit::Collidable* pCollidable = &m_collidable;
    const PhysicsKit::Shape* pCharacterProxyCapsuleShape = m_collidable.GetShape();
    ZU_ASSERT(pCollidable);
    ZU_ASSERT(pCharacterProxyCapsuleShape);
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    PhysicsKit::World* pWorld = manager != nullptr ? manager->GetWorld() : nullptr;
    ZU_ASSERT(pWorld);
    if (pCharacterProxyCapsuleShape == nullptr || pWorld == nullptr) return false;
    PhysicsKit::Transform start = PhysicsKit::Transform::Identity();
    QvV3dToHkVector4(QvV3d{from.x, from.y + kLift, from.z}, start.translation);
    if (!m_collidable.SetTransform(start)) return false;
    PhysicsKit::LinearCastInput input;
    QvV3dToHkVector4(QvV3d{to.x, to.y + kLift, to.z}, input.to);
    PhysicsKit::ClosestCdPointCollector collector;
    if (!pWorld->LinearCast(m_collidable, input, collector, nullptr)) return false;
    return !collector.HasHit();
}
