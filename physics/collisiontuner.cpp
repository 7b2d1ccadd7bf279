// The collision tuner: designer settings applied to each new contact of one
// body.
#include "physics/collisiontuner.h"

#include <algorithm>
#include <cmath>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "physics/collisionfilter.h"
#include "physics/physicsassert.h"

namespace {

// Adjusts new contacts of one rigid body as they are reported. SetEntity makes the tuner a
// collision and entity listener of the body and holds a reference, which Detach gives back;
// HandleAttributes stores the settings, and ContactPointAdded reads them at the next contact.
// Against a fixed or keyframed body it lifts velocity or replaces friction, and against others it
// may scale mass by layer. The settings do not depend on the attachment and survive a change of
// body.
PhysicsKit::RigidBody* BodyOf(const PhysicsKit::CdBody& body) {
    const PhysicsKit::Collidable* c = body.rootCollidable;
    if (c == nullptr || c->GetType() != PhysicsKit::kCollidableBody) return nullptr;
    return static_cast<PhysicsKit::RigidBody*>(c->GetOwner());
}

}  // namespace

CollisionTuner::~CollisionTuner() { Detach(); }

void CollisionTuner::HandleAttributes(const AttributePacket* pPacket) {
    ZU_CHECK_MSG(pPacket != nullptr, , "pPacket");
    // If a packet repeats a command, the last one wins. Values are only stored, so contacts
    // already added keep what they were given.
    for (AttributeCommandIterator it(pPacket, kClassName); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_MASS_SCALING_ON: m_massScalingOn = it->GetAs_bool(); break;
            case CMD_MASS_FACTOR_LAYER8: m_massFactorLayer8 = it->GetAs_QvFloat(); break;
            case CMD_MASS_FACTOR_LAYER5: m_massFactorLayer5 = it->GetAs_QvFloat(); break;
            case CMD_FRICTION_OVERRIDE_ON: m_frictionOverrideOn = it->GetAs_bool(); break;
            case CMD_FRICTION: m_friction = it->GetAs_QvFloat(); break;
            case CMD_VELOCITY_LIFT_ON: m_velocityLiftOn = it->GetAs_bool(); break;
            case CMD_MIN_VELOCITY_X: m_minVelocityX = it->GetAs_QvFloat(); break;
            case CMD_MIN_VELOCITY_Y: m_minVelocityY = it->GetAs_QvFloat(); break;
            case CMD_MIN_VELOCITY_Z: m_minVelocityZ = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
}

void CollisionTuner::Detach() {
    if (m_pEntity == nullptr) return;
    // The member is cleared first and the reference dropped last, since that may destroy the body
    // and the listener calls need it alive.
    PhysicsKit::RigidBody* pEntity = m_pEntity;
    m_pEntity = nullptr;
    pEntity->RemoveCollisionListener(this);
    pEntity->RemoveEntityListener(this);
    pEntity->RemoveReference();
}

void CollisionTuner::SetEntity(PhysicsKit::RigidBody* pEntity) {
    Detach();
    m_pEntity = pEntity;
    if (m_pEntity == nullptr) return;
    m_pEntity->AddCollisionListener(this);
    m_pEntity->AddEntityListener(this);
    m_pEntity->AddReference();
}

// Unlike Detach, this gives back no reference. Forgetting the body keeps the destructor from
// calling into it later.
void CollisionTuner::EntityDeleted(PhysicsKit::RigidBody* pEntity) {
    ZU_CHECK_MSG(pEntity != nullptr, , "pEntity");
    pEntity->RemoveCollisionListener(this);
    pEntity->RemoveEntityListener(this);
    // The body is being destroyed: the reference it held for the tuner is
    // already gone with it.
    if (pEntity == m_pEntity) m_pEntity = nullptr;
}

void CollisionTuner::ContactPointAdded(PhysicsKit::ContactPointAddedEvent& event) {
    PhysicsKit::RigidBody* pA = BodyOf(event.bodyA);
    PhysicsKit::RigidBody* pB = BodyOf(event.bodyB);
    PhysicsKit::RigidBody* pTuned = event.callbackFiredFrom;
    if (pA == nullptr || pB == nullptr || pTuned == nullptr) return;
    if (pA->GetResponseType() != PhysicsKit::RESPONSE_SIMPLE_CONTACT ||
        pB->GetResponseType() != PhysicsKit::RESPONSE_SIMPLE_CONTACT) {
        return;
    }
    PhysicsKit::RigidBody* pOther = pA == pTuned ? pB : pA;
    const PhysicsKit::MotionType otherMotion = pOther->GetMotionType();
    if (otherMotion == PhysicsKit::MOTION_FIXED || otherMotion == PhysicsKit::MOTION_KEYFRAMED) {
        PhysicsKit::Vector4 v = pTuned->GetLinearVelocity();
        // The comparisons are signed. With minimums (1, 2, 1), a velocity of (3, -1, 0.5) becomes
        // (3, 2, 1); x and z are raised only when y is too low, and a lifted contact skips the
        // friction override.
        if (m_velocityLiftOn && v.y < m_minVelocityY) {
            v.x = std::max(v.x, m_minVelocityX);
            v.y = m_minVelocityY;
            v.z = std::max(v.z, m_minVelocityZ);
            pTuned->SetLinearVelocity(v);
            return;
        }
        if (m_frictionOverrideOn) {
            const float f = pTuned->GetFriction();
            // The contact's friction is sqrt(own x other); a body without
            // friction of its own leaves nothing to replace.
            ZU_CHECK_MSG(f > 0.0f, , "event.m_callbackFiredFrom->getMaterial().getFriction() > 0");
            // Multiplying sqrt(own x other) by sqrt(m_friction / own) cancels own and leaves
            // sqrt(m_friction x other). With own and other 0.5 and m_friction 0.125, that is 0.5 x
            // 0.5 = 0.25.
            const float combinedFriction = event.properties.friction * std::sqrt(m_friction / f);
            PHYSICS_ASSERT((combinedFriction >= 0.0f) && (combinedFriction <= 1.0f),
                           "(combinedFriction >= 0.0f) && (combinedFriction <= 1.0f)");
            event.properties.friction = combinedFriction;
        }
        return;
    }
    if (!m_massScalingOn) return;
    const uint32_t layer = CollisionFilter::GetLayer(pOther->GetCollidable()->GetCollisionFilterInfo());
    float factor;
    if (layer == 8) {
        factor = m_massFactorLayer8;
    } else if (layer == 5) {
        factor = m_massFactorLayer5;
    } else {
        return;
    }
    // Inverse mass is scaled, hence the reciprocal: factor 4 gives 0.25 and the tuned body answers
    // as if four times as heavy, while the other body keeps 1.
    PhysicsKit::ResponseModifier::SetInvMassScalingForContact(event, pTuned, 1.0f / factor, pOther, 1.0f);
}
