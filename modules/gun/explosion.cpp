// Explosions and their splash damage.
#include "modules/gun/explosion.h"

#include <cmath>
#include <vector>

#include "common/assert.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/sentient.h"
#include "physics/physicsproperty.h"
#include "physics/shapequery.h"
#include "platform/physics/kitquery.h"
#include "platform/physics/kitshape.h"

namespace {

// Entities already sent their damage by this explosion, on the stack up to a
// handful; beyond, in a growing list.
class SeenEntities {
public:
    // Returns true only the first time an entity is given. The search covers unused inline places
    // too, and those are null, so a null entity would count as seen; the caller filters null out
    // first.
    bool Insert(Entity* pEntity) {
        for (Entity* p : m_inline)
            if (p == pEntity) return false;
        for (Entity* p : m_more)
            if (p == pEntity) return false;
        if (m_inlineCount < kInline) {
            m_inline[m_inlineCount++] = pEntity;
        } else {
            m_more.push_back(pEntity);
        }
        return true;
    }

private:
    // The seventeenth distinct entity is the first to go into the vector and cost an allocation.
    static constexpr size_t kInline = 16;
    Entity* m_inline[kInline] = {};
    size_t m_inlineCount = 0;
    std::vector<Entity*> m_more;
};

void SendSplash(Base* pSource, Entity* pInstigator, const QvV3d& centre, float radius, float damage,
                uint32_t damageType, Entity* pEntity) {
    float distance = 0.0f;
    if (auto* pSentient = Base::QueryInterface<Sentient>(pEntity, Sentient::s_classId)) {
        distance = ExplosionDistanceToSentient(centre, pSentient);
    } else {
        distance = QvV3dLengthOf(QvV3dDifference(centre, pEntity->GetPosition()));
    }
    // A collision object can reach into the cube while the measured distance lies beyond the
    // radius. Such an entity gets no message, and SplashDamageFalloff's range check holds. Written
    // as a negation, the test also drops a distance that is not a number.
    if (!(distance <= radius)) return;
    SendOwnedDamage(pEntity, new DamageData(pInstigator, pSource, damage * SplashDamageFalloff(distance, radius),
                                            damageType, nullptr, nullptr, nullptr, nullptr, 0));
}

}  // namespace

float SplashDamageFalloff(float distance, float maxDistance) {
    // Tested first, as the division below needs a radius above zero.
    ZU_CHECK_MSG(maxDistance > 0.0f, 0.0f, "fMaxSplashDamageDist > 0.0f");
    ZU_CHECK_MSG(distance >= 0.0f && distance <= maxDistance, 0.0f,
                 "(fDistFromDamage >= 0.0f) && (fDistFromDamage <= fMaxSplashDamageDist)");
    const float f = 1.0f - distance / maxDistance;
    // With f = 1 - d/R this equals 1 - (d/R)^2. At d = 5 and R = 10, f is 0.5 and the result 0.75,
    // so 40 damage becomes 30.
    return 2.0f * f - f * f;
}

// Finds the nearest point on the capsule's core segment, then subtracts the radius. For an upright
// character 1.8 high with radius 0.3, the segment runs from 0.3 to 1.5 above its position.
float ExplosionDistanceToSentient(const QvV3d& centre, Sentient* pSentient) {
    const float r = pSentient->GetRadius();
    const float h = pSentient->GetHeight();
    QvV3d a = pSentient->GetPosition();
    a.y += r;
    const QvV3d d = QvV3dScaled(pSentient->GetUp(), h - 2.0f * r);
    const QvV3d b = QvV3dSum(a, d);
    const float t = QvV3dDot(QvV3dDifference(centre, a), d);
    const float dd = QvV3dDot(d, d);
    QvV3d closest = a;
    // Both t and dd are scaled by the segment's squared length, so the division waits until it is
    // needed. A segment of zero length gives t = dd = 0 and ends here, so dd is never zero in the
    // branch below.
    if (t >= dd) {
        closest = b;
    } else if (t > 0.0f) {
        closest = QvV3dSum(a, QvV3dScaled(d, t / dd));
    }
    const float distance = QvV3dLengthOf(QvV3dDifference(centre, closest)) - r;
    // Without the clamp a centre inside the capsule would give a negative distance, which
    // SplashDamageFalloff refuses with 0, and the closest character would take no damage.
    return distance > 0.0f ? distance : 0.0f;
}

void CreateExplosion(Base* pSource, Entity* pInstigator, const QvV3d& position, float radius, float damage,
                     uint32_t filterInfo, uint32_t damageType, Entity*, uint32_t) {
    ZU_ASSERT_MSG(damage >= 0.0f, "fDamage >= 0.0f");
    ZU_ASSERT_MSG(radius >= 0.0f, "fRadius >= 0.0f");
    if (!(radius > 0.0f) || !(damage > 0.0f)) return;

    auto* box = new PhysicsKit::BoxShape({radius, radius, radius, 0.0f}, PhysicsKit::BoxShape::kDefaultRadius);
    ShapeQueryBase query;
    query.SetShape(box);
    box->RemoveReference();  // the query holds it
    // Position and filter must both be in place before Execute, which does the search.
    query.SetPosition(position);
    query.GetCollidable().SetCollisionFilterInfo(filterInfo);
    PhysicsKit::AllCdBodyPairCollector collector;
    query.Execute(PhysicsKit::CollisionInput{}, collector);

    // The damage messages may delete entities (at the end of the tick) but
    // never the collidables the query found before sending.
    SeenEntities seen;
    for (const PhysicsKit::CollectedPair& pair : collector.pairs) {
        // The query's own collidable may stand on either side of a pair; the other side is what
        // was found.
        const PhysicsKit::Collidable* pCollidable =
            pair.collidableA == &query.GetCollidable() ? pair.collidableB : pair.collidableA;
        ZU_ASSERT_MSG(pCollidable, "pCollidable");
        Entity* pEntity = PhysicsProperty::GetEntityFromCollidable(pCollidable);
        // A collidable may belong to no entity. Marking an entity as seen before its distance is
        // measured loses nothing, because the distance depends on the entity and not on which of
        // its collidables was found.
        if (pEntity == nullptr || !seen.Insert(pEntity)) continue;
        SendSplash(pSource, pInstigator, position, radius, damage, damageType, pEntity);
    }
}

void CreateExplosionWithoutSource(Entity* pInstigator, const QvV3d& position, float radius, float damage,
                                  uint32_t filterInfo, uint32_t damageType, Entity* pEntityHit, uint32_t spare) {
    CreateExplosion(nullptr, pInstigator, position, radius, damage, filterInfo, damageType, pEntityHit, spare);
}

void CreateExplosionAtEntity(Entity* pSource, Entity* pInstigator, float radius, float damage, uint32_t filterInfo,
                             uint32_t damageType, Entity* pEntityHit, uint32_t spare) {
    // The source is required here because its position becomes the centre.
    ZU_CHECK(pSource, );
    CreateExplosion(pSource, pInstigator, pSource->GetPosition(), radius, damage, filterInfo, damageType, pEntityHit,
                    spare);
}
