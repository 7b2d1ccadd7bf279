// Shots: spread, instant-hit rays with their damage, impacts, tracers and
// near misses, projectile shots and throws; the lead-aim solver and the
// box-phantom helpers.
#include "modules/gun/weaponfire.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "audio/game/sys/audiosys.h"
#include "common/assert.h"
#include "common/blockrecycler.h"
#include "common/report.h"
#include "framework/core/entity/entity.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/core/player/playermanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/controllermanager/controllerclient.h"
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"
#include "modules/gun/projectile.h"
#include "modules/gun/weaponsounds.h"
#include "modules/item/item.h"
#include "modules/item/throwableitem.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/utils.h"
#include "physics/collisionfilter.h"
#include "physics/physicsbinding.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "physics/zumaterial.h"
#include "platform/physics/kitbase.h"
#include "platform/physics/kitworld.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxhandle.h"
#include "vandre/plugin/random/qprandom.h"

namespace {

// With kBelowOne this bounds the part of a ray where a near miss counts, leaving out its two ends;
// it is also the length below which BuildImpactMatrix takes the shot as head-on.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kBelowOne = 0.99999988f;
constexpr float kTwoPi = 6.283185f;
// Distance an impact effect is raised along the surface normal, so that it does not lie in the
// plane of the surface.
constexpr float kImpactLift = 0.01f;
// What instant-hit rays hit: layers 1 (world), 5, 8 (projectiles, dynamic
// objects) and 14 (character bodies), on the bullet material.
constexpr uint32_t kBulletLayerMask = 0x4122;
constexpr uint32_t kBulletMaterialMask = 0x800000;
// Upper bound on the near-miss records of one shot, whatever number of players the manager
// reports.
constexpr uint32_t kMaxLocalPlayers = 4;

// Scales a random number by 2^31: a draw of 2^30 gives half of x. The division is done in double,
// since a float cannot hold all 31 bits.
float RandomUpTo(float x) { return static_cast<float>(double(QpRandom()) / 2147483648.0 * double(x)); }

PhysicsKit::Vector4 ToKit(const QvV3d& v) { return {v.x, v.y, v.z, 0.0f}; }
QvV3d FromKit(const PhysicsKit::Vector4& v) { return {v.x, v.y, v.z}; }

// A block of the physics kit's scratch stack for the life of one shot.
class KitStackBlock {
public:
    // A size of 0 takes nothing and leaves a null pointer, which the destructor skips. Blocks on a
    // stack must go back in reverse order, which local variables of one scope do by themselves.
    explicit KitStackBlock(size_t bytes)
        : m_p(bytes != 0 ? PhysicsKit::BaseSystem::GetMemory().AllocateStack(bytes) : nullptr) {}
    ~KitStackBlock() {
        if (m_p != nullptr) PhysicsKit::BaseSystem::GetMemory().DeallocateStack(m_p);
    }
    // A copy would give the same block back twice.
    KitStackBlock(const KitStackBlock&) = delete;
    KitStackBlock& operator=(const KitStackBlock&) = delete;
    // Raw memory: no constructor or destructor runs here, so the caller builds each element with
    // placement new.
    template <typename T>
    T* As() const {
        return static_cast<T*>(m_p);
    }

private:
    void* m_p;
};

// The end is drawn before the cast; the cast fills in the hit, whose fraction is measured along
// the way from the origin to this end.
struct ShotRay {
    PhysicsKit::Vector4 end;
    PhysicsKit::WorldRayCastOutput hit;
};

// The closest pass of this shot by one local player.
struct NearMiss {
    Entity* player;
    QvV3d pointA;
    QvV3d pointB;
    // Squared distance; it starts at the squared limit, so a value below the limit also tells that
    // a pass was recorded.
    float closest;
};

PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

// The bone a ray hit on an entity's bound geometry, without the reference's
// two flag bits; 0 when the object has no binding or the key names no entry.
uint32_t HitBone(const PhysicsKit::WorldRayCastOutput& hit) {
    const PhysicsBinding* binding = PhysicsProperty::GetBindingFromCollidable(hit.rootCollidable);
    if (binding == nullptr) return 0;
    const PhysicsKit::Shape* bound = PhysicsBinding::GetBoundShape(hit.rootCollidable, hit.shapeKey);
    if (bound == nullptr) return 0;
    uint32_t boneInfo = 0;
    binding->GetBoneInfoForObject(boneInfo, bound);
    // Drops the two low bits: a value of 22 (binary 10110) gives bone 5.
    return boneInfo / 4;
}

// A hit without a material, or with material type 0, counts as surface type 1, so the impact table
// is still asked for an effect.
uint32_t HitSurface(const PhysicsKit::WorldRayCastOutput& hit) {
    const ZuMaterial* material = GetRayHitMaterial(hit);
    return material != nullptr && material->materialType != 0 ? uint32_t(material->materialType) : 1u;
}

// Links are heap objects the effect holds; the handle is let go at once and
// the effect lives on by itself. Letting go cuts the handle: releasing the
// sequencer instead would destroy the effect before its first frame.
void AttachLink(VFXHandle& handle, VFXRCBase* link) {
    // The link goes in first, while the handle still refers to the effect.
    handle.SetUserObject(link);
    handle.Unlink();
}

// A Base's interface through its class id, tolerating a null object.
template <typename T>
T* Query(Base* pBase, ClassID classId) {
    return pBase != nullptr ? Base::QueryInterface<T>(pBase, classId) : nullptr;
}

void ReportNoDirection() { ReportOnceDefault("Weapon fire: the shot has no direction; nothing fired\n"); }

}  // namespace

// --- the shot description -----------------------------------------------------

WeaponFireInfo::WeaponFireInfo(Entity* pOwner, Base* pWeapon, uint32_t count, float range, float damage,
                               const QvV3d* pOrigin, const QvV3d& direction, const QvV3d* pRight, const QvV3d* pUp,
                               float spreadRight, float spreadUp, uint32_t damageType, uint32_t impactType)
    : m_pOwner(pOwner),
      m_pWeapon(pWeapon),
      m_count(count),
      m_range(range),
      m_damage(damage),
      m_pOrigin(pOrigin),
      m_direction{0.0f, 0.0f, 0.0f},
      m_pRight(pRight),
      m_pUp(pUp),
      m_spreadRight(spreadRight),
      m_spreadUp(spreadUp),
      m_damageType(damageType),
      m_impactType(impactType) {
    // A zero, infinite or NaN length leaves m_hasDirection false and m_direction zero; the firing
    // methods test the flag before they use the direction. The origin and the axes are kept as
    // pointers, so what they point to must live until the shot is done.
    const float length = QvV3dLengthOf(direction);
    m_hasDirection = length > 0.0f && std::isfinite(length);
    if (m_hasDirection) m_direction = QvV3dScaled(direction, 1.0f / length);
}

// Returns a vector from the origin to a random point around the end of the range, not a unit
// vector. The spreads are distances at that range, not angles: an offset of 2 to the right is
// about 1.1 degrees at range 100 and 2.3 degrees at range 50. The points stay inside an ellipse
// whose half axes are the two spreads.
QvV3d WeaponFireInfo::GetSpreadOffset() const {
    const float r1 = RandomUpTo(m_spreadRight);
    const float r2 = RandomUpTo(m_spreadUp);
    const float angle = RandomUpTo(kTwoPi);
    QvV3d offset = QvV3dScaled(m_direction, m_range);
    // A missing axis only drops its part of the spread; the three random numbers are drawn in
    // either case.
    if (m_pRight != nullptr) offset = QvV3dSum(offset, QvV3dScaled(*m_pRight, std::sin(angle) * r1));
    if (m_pUp != nullptr) offset = QvV3dSum(offset, QvV3dScaled(*m_pUp, std::cos(angle) * r2));
    return offset;
}

// --- bullets ---------------------------------------------------------------------

BulletFireInfo::BulletFireInfo(Entity* pOwner, Base* pWeapon, uint32_t count, float range, float damage, uint32_t,
                               uint32_t, const QvV3d* pOrigin, const QvV3d& direction, const QvV3d* pRight,
                               const QvV3d* pUp, float spreadRight, float spreadUp, uint32_t damageType,
                               uint32_t impactType, const VFXGuid* pTracerEffect, const VFXGuid* pExtraImpactEffect,
                               uint32_t nearMissSoundA, uint32_t nearMissSoundB, float nearMissDistanceA,
                               float nearMissDistanceB)
    : WeaponFireInfo(pOwner, pWeapon, count, range, damage, pOrigin, direction, pRight, pUp, spreadRight, spreadUp,
                     damageType, impactType),
      m_pTracerEffect(pTracerEffect),
      m_pExtraImpactEffect(pExtraImpactEffect),
      m_nearMissSoundA(nearMissSoundA),
      m_nearMissSoundB(nearMissSoundB),
      m_nearMissDistanceA(nearMissDistanceA),
      m_nearMissDistanceB(nearMissDistanceB) {}

void BulletFireInfo::SendDamage(Entity* pEntity, const QvV3d& hitPoint, uint32_t bone) {
    // Stands in for a missing axis, so the record receives valid addresses; it must live as long
    // as the record below.
    const QvV3d zero{0.0f, 0.0f, 0.0f};
    DamageData damage(m_pOwner, m_pWeapon, m_damage, m_damageType, &hitPoint, &m_direction,
                      m_pRight != nullptr ? m_pRight : &zero, m_pUp != nullptr ? m_pUp : &zero, bone);
    // Delay 0 delivers at once, so the record on this stack outlives it.
    if (EventScheduler* scheduler = EventScheduler::GetSingletonPtr())
        scheduler->SendDelayedMsg(iMsgDamage, pEntity, 0.0f, damage.AsMsgData(), false);
    else
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, damage.AsMsgData()), pEntity);
}

// Works in stages: the ends are drawn, then the rays are cast, and only then are damage and
// effects sent. A damage handler that changes the world therefore cannot alter what a later ray of
// the same shot hits.
void BulletFireInfo::Fire() {
    ZU_CHECK(m_pOwner, );
    ZU_CHECK(m_pOrigin, );
    if (!m_hasDirection) {
        ReportNoDirection();
        return;
    }
    // 1. One near-miss record per local player.
    PlayerManager* players = PlayerManager::GetSingletonPtr();
    // Without a player manager the count is 0, the block stays empty and the near-miss loops do
    // not run.
    uint32_t playerCount = players != nullptr ? players->GetNumPlayers() : 0;
    if (playerCount > kMaxLocalPlayers) playerCount = kMaxLocalPlayers;
    // Squared once, because SegmentDistanceSquared returns squared distances.
    const float nearMissLimit = kNearMissDistance * kNearMissDistance;
    KitStackBlock missBlock(sizeof(NearMiss) * playerCount);
    NearMiss* misses = missBlock.As<NearMiss>();
    for (uint32_t i = 0; i < playerCount; ++i) {
        ControllerClient* client = players->GetPlayer(i);
        new (&misses[i]) NearMiss{client != nullptr ? client->GetEntity() : nullptr, {}, {}, nearMissLimit};
    }

    // 2. The origin and the world.
    const QvV3d origin = *m_pOrigin;
    PhysicsKit::World* world = PhysicsWorld();
    ZU_CHECK_MSG(world != nullptr, , "pWorld");

    // 4. One query filter for every ray: the shooter is never hit.
    const uint32_t ownerId = m_pOwner->GetCollisionId();
    // Both ends start at the origin; the loops below only replace the far one. The owner's id is
    // passed by address, so it stays in this scope until the last cast.
    RayQuery query(origin, origin, kBulletLayerMask, kBulletMaterialMask, &ownerId, IgnoreCountFor(ownerId));

    // 5. Every end is drawn before any ray is cast.
    KitStackBlock rayBlock(sizeof(ShotRay) * m_count);
    ShotRay* rays = rayBlock.As<ShotRay>();
    for (uint32_t i = 0; i < m_count; ++i) {
        // The block is raw memory, so each record is constructed before the cast writes to it.
        new (&rays[i]) ShotRay{};
        rays[i].end = ToKit(QvV3dSum(origin, GetSpreadOffset()));
        rays[i].end.w = 0.0f;
    }

    // 3 and 6. The cast: a cone of many rays asks the broad phase once.
    if (m_count >= kBatchRays) {
        // The four corners are the full spreads around the end of the range. Sine and cosine do
        // not exceed 1, so every drawn end lies within them. At the origin, looking along +z with
        // right +x, up +y, range 100 and spreads 4 and 2, they are (±4, ±2, 100).
        const QvV3d centre = QvV3dSum(origin, QvV3dScaled(m_direction, m_range));
        const QvV3d zero{0.0f, 0.0f, 0.0f};
        const QvV3d r = m_pRight != nullptr ? QvV3dScaled(*m_pRight, m_spreadRight) : zero;
        const QvV3d u = m_pUp != nullptr ? QvV3dScaled(*m_pUp, m_spreadUp) : zero;
        const QvV3d corners[4] = {QvV3dSum(QvV3dSum(centre, r), u), QvV3dDifference(QvV3dSum(centre, r), u),
                                  QvV3dSum(QvV3dDifference(centre, r), u),
                                  QvV3dDifference(QvV3dDifference(centre, r), u)};
        // The box starts at the origin and grows over the corners, here to (-4, -2, 0) and (4, 2,
        // 100). It must enclose every ray whole: the casts look only among the objects found in
        // it.
        PhysicsKit::Vector4 lo = ToKit(origin), hi = ToKit(origin);
        for (const QvV3d& c : corners) {
            lo = {std::fmin(lo.x, c.x), std::fmin(lo.y, c.y), std::fmin(lo.z, c.z), 0.0f};
            hi = {std::fmax(hi.x, c.x), std::fmax(hi.y, c.y), std::fmax(hi.z, c.z), 0.0f};
        }
        // Kept between shots so that a steady rate of fire takes no memory.
        static PhysicsKit::World::BroadPhaseCache s_cache;
        // Refilled for each batch and read only by the loop below, so nothing in the later stages
        // depends on its contents.
        world->QueryBroadPhaseBox(lo, hi, s_cache);
        for (uint32_t i = 0; i < m_count; ++i) {
            query.to = rays[i].end;
            world->CastRay(s_cache, query, rays[i].hit);
        }
    } else {
        for (uint32_t i = 0; i < m_count; ++i) {
            query.to = rays[i].end;
            world->CastRay(query, rays[i].hit);
        }
    }

    // 7. Results, ray by ray.
    ImpactSurfaceMatrix* impacts = ImpactSurfaceMatrix::GetSingletonPtr();
    const bool hasTracer = m_pTracerEffect != nullptr && !m_pTracerEffect->IsNull();
    const bool hasExtraImpact = m_pExtraImpactEffect != nullptr && !m_pExtraImpactEffect->IsNull();
    for (uint32_t i = 0; i < m_count; ++i) {
        const PhysicsKit::WorldRayCastOutput& hit = rays[i].hit;
        // A ray without a hit keeps its full length, and its tracer runs to there.
        QvV3d end = FromKit(rays[i].end);
        if (hit.HasHit()) {
            // From here the end is the point struck: with a range of 100 and a hit fraction of
            // 0.25 it lies 25 from the origin. Damage, effects, near misses and the tracer all use
            // this shortened end.
            end = QvV3dSum(origin, QvV3dScaled(QvV3dDifference(end, origin), hit.hitFraction));
            // A hit object with an entity receives the damage message and no impact effect from
            // here; one without an entity, such as plain world geometry, receives the effects
            // instead.
            Entity* pHitEntity = PhysicsProperty::GetEntityFromCollidable(hit.rootCollidable);
            if (pHitEntity != nullptr) {
                SendDamage(pHitEntity, end, HitBone(hit));
            } else {
                const QvV3d normal = FromKit(hit.normal);
                // The effect is chosen by the shot's impact type and the surface struck; without a
                // table, or without an entry, only the extra effect is left.
                const VFXGuid* effect =
                    impacts != nullptr ? impacts->GetVFX(m_impactType, HitSurface(hit), 0) : nullptr;
                if (effect != nullptr && !effect->IsNull()) SpawnImpactEffect(*effect, origin, end, normal);
                if (hasExtraImpact) SpawnImpactEffect(*m_pExtraImpactEffect, origin, end, normal);
            }
            for (uint32_t p = 0; p < playerCount; ++p) {
                NearMiss& miss = misses[p];
                // Skips slots without a character, the shooter, and the player this ray struck,
                // who gets damage and no near miss.
                if (miss.player == nullptr || miss.player == m_pOwner || miss.player == pHitEntity) continue;
                QvV3d centre{};
                miss.player->GetCentre(centre);
                float t = 0.0f;
                const float d2 = SegmentDistanceSquared(centre, origin, end, t);
                // Keeps the smallest distance over the rays of the shot. A closest point at the
                // muzzle or at the point struck is no pass. Written as negations, the tests also
                // refuse values that are not numbers.
                if (!(d2 < miss.closest) || !(t > kEpsilon && t < kBelowOne)) continue;
                const QvV3d passed = QvV3dSum(origin, QvV3dScaled(QvV3dDifference(end, origin), t));
                miss.closest = d2;
                // Sound A lies before the point of closest pass and sound B beyond it: for a pass
                // 30 along the shot with distances 5 and 8, at 25 and 38. Both are laid off along
                // the aim direction, not along the spread ray.
                miss.pointA = QvV3dDifference(passed, QvV3dScaled(m_direction, m_nearMissDistanceA));
                miss.pointB = QvV3dSum(passed, QvV3dScaled(m_direction, m_nearMissDistanceB));
            }
        }
        if (hasTracer) {
            QvMatrix frame{};
            frame.at = m_direction;
            // The world's x and y axes replace missing ones, so the frame has no zero axis.
            frame.right = m_pRight != nullptr ? *m_pRight : QvV3d{1.0f, 0.0f, 0.0f};
            frame.up = m_pUp != nullptr ? *m_pUp : QvV3d{0.0f, 1.0f, 0.0f};
            frame.pos = origin;
            VFXHandle handle;
            Create_ByName(&handle, *m_pTracerEffect, &frame, 0, nullptr, -1);
            if (!handle.IsNull())
                AttachLink(handle, new TracerEffectLink(origin, end));
            else
                Pyra::ReportWarning("Missing tracer effect\n", *m_pTracerEffect);
        }
    }

    // 8. One pair of sounds per player, for the ray that passed closest.
    if (m_nearMissSoundA == 0 || m_nearMissSoundB == 0) return;
    for (uint32_t p = 0; p < playerCount; ++p) {
        // A player whose record still holds the limit had no ray pass close enough.
        if (!(misses[p].closest < nearMissLimit)) continue;
        WeaponSounds::Play(m_nearMissSoundA, misses[p].pointA);
        WeaponSounds::Play(m_nearMissSoundB, misses[p].pointB);
    }
}

// --- projectiles -----------------------------------------------------------------

ProjectileFireInfo::ProjectileFireInfo(Entity* pOwner, Base* pWeapon, uint32_t count, float range, float damage,
                                       const QvV3d* pOrigin, const QvV3d& direction, const QvV3d* pRight,
                                       const QvV3d* pUp, float spreadRight, float spreadUp, uint32_t damageType,
                                       uint32_t impactType, const Guid& projectileTemplate, float launchSpeed,
                                       float gravityFactor, float splashRadius, float splashDamage, uint32_t spare,
                                       bool homing, Entity* pHomingTarget, float turnRate, float turnFactor)
    : WeaponFireInfo(pOwner, pWeapon, count, range, damage, pOrigin, direction, pRight, pUp, spreadRight, spreadUp,
                     damageType, impactType),
      m_projectileTemplate(projectileTemplate),
      m_launchSpeed(launchSpeed),
      m_gravityFactor(gravityFactor),
      m_splashRadius(splashRadius),
      m_splashDamage(splashDamage),
      m_spare(spare),
      m_homing(homing),
      m_pHomingTarget(pHomingTarget),
      m_turnRate(turnRate),
      m_turnFactor(turnFactor) {}

// Returns the last projectile launched, or null when there was none. Its GetNext is the first of
// the shot, so a caller can walk the ring from there.
Projectile* ProjectileFireInfo::Fire() {
    ZU_CHECK(m_pOwner, nullptr);
    ZU_CHECK(m_pOrigin, nullptr);
    if (!m_hasDirection) {
        ReportNoDirection();
        return nullptr;
    }
    SimManager* sim = SimManager::GetSingletonPtr();
    if (sim == nullptr) return nullptr;
    // A weapon that is not an entity gives null, and the projectiles then carry no weapon.
    Entity* pWeaponEntity = Query<Entity>(m_pWeapon, Entity::s_classId);
    Projectile* pPrevious = nullptr;
    for (uint32_t i = 0; i < m_count; ++i) {
        QvV3d direction = GetSpreadOffset();
        const float length = QvV3dLengthOf(direction);
        // With range 0 and no spread the offset is zero and has no direction, so that projectile
        // is left out and the loop goes on.
        if (!(length > 0.0f) || !std::isfinite(length)) continue;
        direction = QvV3dScaled(direction, 1.0f / length);
        CAttributeHandler* pSpawned =
            sim->SpawnEntity(m_projectileTemplate, sim->GetEntityStream(m_pWeapon));
        // A template that yields nothing, or something other than a projectile, is passed over;
        // the rest of the shot still fires.
        auto* pProjectile = Query<Projectile>(static_cast<Base*>(pSpawned), Projectile::s_classId);
        if (pProjectile == nullptr) continue;
        pProjectile->SetWeapon(pWeaponEntity);
        pProjectile->SetOwner(m_pOwner);
        pProjectile->SetDamage(m_damage);
        pProjectile->SetSplashRadius(m_splashRadius);
        pProjectile->SetSplashDamage(m_splashDamage);
        pProjectile->SetLaunchSpeed(m_launchSpeed);
        pProjectile->SetGravityFactor(m_gravityFactor);
        pProjectile->SetDamageType(m_damageType);
        pProjectile->SetHoming(m_homing);
        // A null target clears the homing state: a projectile set to home without one flies
        // straight and takes no gravity.
        pProjectile->SetHomingTarget(m_pHomingTarget);
        pProjectile->SetTurnRate(m_turnRate);
        pProjectile->SetTurnFactor(m_turnFactor);
        pProjectile->SetSpareWords(m_spare, m_impactType);
        // Last, because Launch reads the values set above and may end the life at once when the
        // scheduler is full. The life end mode is not set here, so it stays at the projectile's
        // default, to vanish.
        pProjectile->Launch(*m_pOrigin, direction, 0);
        // Links only projectiles that were launched, so one left out makes no gap: three in a row
        // give A, B, C and back to A.
        if (pPrevious != nullptr) pPrevious->LinkNext(pProjectile);
        pPrevious = pProjectile;
    }
    return pPrevious;
}

// --- throws ------------------------------------------------------------------------

void ThrowFireInfo::ThrowItem() {
    ZU_CHECK(m_pOwner, );
    ZU_CHECK(m_pOrigin, );
    if (!m_hasDirection) {
        ReportNoDirection();
        return;
    }
    for (uint32_t i = 0; i < m_count; ++i) {
        QvV3d direction = GetSpreadOffset();
        const float length = QvV3dLengthOf(direction);
        if (length > 0.0f && std::isfinite(length)) direction = QvV3dScaled(direction, 1.0f / length);
        Item* pItem = Query<Item>(m_pWeapon, Item::s_classId);
        if (pItem == nullptr) continue;
        // An item that is not throwable asserts and is passed over.
        auto* pThrowable = Base::QueryInterface<IThrowableItem>(pItem, IThrowableItem::s_classId);
        ZU_ASSERT_MSG(pThrowable != nullptr, "pThrowable");
        if (pThrowable == nullptr) continue;
        // Unit direction times throw distance: the point to reach, relative to the origin.
        const QvV3d displacement = QvV3dScaled(direction, pThrowable->GetThrowDistance());
        const float speed = pThrowable->GetThrowSpeed();
        PhysicsKit::Vector4 velocity;
        auto* pSentient = Query<Sentient>(m_pOwner, Sentient::s_classId);
        // A thrower with a target throws at its aim point; the direction and spread drawn above
        // then have no influence.
        if (pSentient != nullptr && pSentient->HasTarget()) {
            QvV3d aim{};
            pSentient->GetAimPoint(aim);
            ComputeLaunchVelocityBetween(*m_pOrigin, aim, velocity, speed);
        } else {
            ComputeLaunchVelocity(displacement, velocity, speed);
        }
        pThrowable->Launch(*m_pOrigin, FromKit(velocity), true);
    }
}

// --- effect links ------------------------------------------------------------------

namespace {

// A burst of shots from every gun of a fight with their impacts: their
// tracers and impacts last a fraction of a second.
constexpr uint32_t kSpareLinks = 24;
// Eight of each of the two kinds make 16, within the 24 of kSpareLinks.
constexpr uint32_t kReservedLinksOfEachKind = 8;
// One recycler serves both link types, so its block limit is the larger of the two sizes. A new
// link type must be added here if it is larger, or its allocation throws.
constexpr uint32_t kLargestLink =
    static_cast<uint32_t>(sizeof(TracerEffectLink) > sizeof(EntityEffectLink) ? sizeof(TracerEffectLink)
                                                                               : sizeof(EntityEffectLink));

// Never destroyed: an effect may end its link while the program exits.
BlockRecycler& LinkBlocks() {
    static BlockRecycler* s_links = new BlockRecycler(GetGlobalAllocator(), kSpareLinks, kLargestLink);
    return *s_links;
}

}  // namespace

void* PooledEffectLink::operator new(size_t size) {
    // Blocks are aligned for any standard type. A size above the limit is refused here and ends as
    // bad_alloc, since a plain operator new may not return null.
    void* block = size <= kLargestLink ? LinkBlocks().Allocate(static_cast<uint32_t>(size), alignof(std::max_align_t))
                                       : nullptr;
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void PooledEffectLink::operator delete(void* pMemory, size_t size) {
    // The size must be the one that was allocated, because the recycler is told it along with the
    // block.
    LinkBlocks().Recycle(pMemory, static_cast<uint32_t>(size));
}

// Sets blocks aside for both link types ahead of use, so that the first tracers and impacts can be
// served from them.
void PooledEffectLink::ReserveBlocks() {
    LinkBlocks().Reserve(sizeof(TracerEffectLink), alignof(std::max_align_t), kReservedLinksOfEachKind);
    LinkBlocks().Reserve(sizeof(EntityEffectLink), alignof(std::max_align_t), kReservedLinksOfEachKind);
}

EntityEffectLink::EntityEffectLink(Entity* pEntity, int32_t bone) : m_pEntity(pEntity), m_bone(bone) {}

Entity* EntityEffectLink::GetAttachEntity() { return m_pEntity.Get(); }

// The fourth component is 1 because both are positions, not directions.
TracerEffectLink::TracerEffectLink(const QvV3d& start, const QvV3d& end)
    : m_start{start.x, start.y, start.z, 1.0f}, m_end{end.x, end.y, end.z, 1.0f} {}

void TracerEffectLink::GetStart(vec4flt* out) {
    out->x = m_start[0], out->y = m_start[1], out->z = m_start[2], out->w = m_start[3];
}

void TracerEffectLink::GetEnd(vec4flt* out) {
    out->x = m_end[0], out->y = m_end[1], out->z = m_end[2], out->w = m_end[3];
}

// --- geometry ------------------------------------------------------------------------

float SegmentDistanceSquared(const QvV3d& p, const QvV3d& a, const QvV3d& b, float& t) {
    const QvV3d d = QvV3dDifference(b, a);
    // Still scaled by the squared length of the segment, so both end cases are settled without a
    // division. When a and b coincide, this is 0 and the first branch answers, so 0 is not divided
    // by 0.
    t = QvV3dDot(QvV3dDifference(p, a), d);
    QvV3d closest = a;
    const float dd = QvV3dDot(d, d);
    if (t <= 0.0f) {
        t = 0.0f;
    } else if (t >= dd) {
        t = 1.0f;
        closest = b;
    } else {
        // For a (0, 0, 0), b (10, 0, 0) and p (4, 3, 0) the product is 40 and the squared length
        // 100: t becomes 0.4, the closest point (4, 0, 0) and the result 9.
        t = t / dd;
        closest = QvV3dSum(a, QvV3dScaled(d, t));
    }
    const QvV3d e = QvV3dDifference(p, closest);
    return QvV3dDot(e, e);
}

// The frame's at axis is the surface normal; right is perpendicular to both the normal and the way
// back to the shooter, and up lies in the surface toward the shooter's side. With normal (0, 1, 0)
// and the shooter at (1, 1, 0) from the hit, right is (0, 0, -1) and up is (1, 0, 0).
void BuildImpactMatrix(QvMatrix& out, const QvV3d& origin, const QvV3d& hitPoint, const QvV3d& normal) {
    const QvV3d back = QvV3dDifference(origin, hitPoint);
    out = QvMatrix{};
    out.at = normal;
    out.pos = QvV3dSum(hitPoint, QvV3dScaled(normal, kImpactLift));
    const QvV3d cross = QvV3dCross(out.at, back);
    const float length = QvV3dLengthOf(cross);
    out.right = length > 0.0f ? QvV3dScaled(cross, 1.0f / length) : cross;
    // Head-on: any right will do.
    if (length < kEpsilon) out.right.x = 1.0f;
    out.up = QvV3dCross(out.right, out.at);
}

void SpawnImpactEffect(const VFXGuid& name, const QvV3d& origin, const QvV3d& hitPoint, const QvV3d& normal,
                       Entity* pAttach) {
    if (name.IsNull()) return;
    QvMatrix frame;
    BuildImpactMatrix(frame, origin, hitPoint, normal);
    VFXHandle handle;
    // Created unattached at the world frame; the entity to follow, if there is one, is handed over
    // through the link instead.
    Create_ByName(&handle, name, &frame, 0, nullptr, -1);
    if (!handle.IsNull()) {
        AttachLink(handle, new EntityEffectLink(pAttach, -1));
        return;
    }
    // The name is turned into text only on this path, for the report.
    char text[VFXName::TEXTSIZE];
    VFXName::ToText(name, text);
    ReportOnceDefault("Missing impact effect %s\n", text);
}

bool ComputeLeadAimPoint(QvV3d& out, const QvV3d& targetVelocity, const QvV3d& targetPosition,
                         const QvV3d& shooterPosition, float projectileSpeed, float gravity) {
    const float vv = QvV3dDot(targetVelocity, targetVelocity);
    const float ss = projectileSpeed * projectileSpeed;
    // A target as fast as the projectile or faster is refused and out stays untouched. Past this
    // test a is below 0, which the choice of root relies on.
    if (!(vv < ss)) return false;
    const QvV3d d = QvV3dDifference(targetPosition, shooterPosition);
    // The equation is |d + v t| = s t, squared and sorted by powers of t: the time at which the
    // projectile has covered the distance to the moving target.
    const float a = vv - ss;
    const float b = 2.0f * QvV3dDot(d, targetVelocity);
    const float c = QvV3dDot(d, d);
    const float disc = b * b - 4.0f * a * c;
    ZU_ASSERT_MSG(disc >= 0.0f, "d >= 0.0f");
    // As a is negative and c is not, this root is zero or positive and the other is zero or
    // negative. With d (4, 0, 0), target velocity (0, 0, 3) and speed 5: a = -16, b = 0, c = 16,
    // the discriminant is 1024 and t is 1.
    const float t = (-b - std::sqrt(disc > 0.0f ? disc : 0.0f)) / (2.0f * a);
    ZU_ASSERT_MSG(t >= 0.0f, "t >= 0.0f");
    out = QvV3dSum(targetPosition, QvV3dScaled(targetVelocity, t));
    // Aims higher by the drop over the flight time: gravity 9.8 and t = 1 give 4.9. The absolute
    // value makes the sign of the gravity irrelevant.
    out.y += std::fabs(0.5f * gravity * t * t);
    return true;
}

// --- box phantoms ------------------------------------------------------------------

namespace PhantomUtils {

void CreateOrUpdateBoxPhantom(Entity* pEnt, PhysicsKit::AabbPhantom** ppPhantom, const QvV3d corners[8],
                              uint32_t layer) {
    ZU_CHECK(pEnt, );
    ZU_CHECK(ppPhantom, );
    const QvMatrix* matrix = pEnt->GetMatrix();
    PhysicsKit::Vector4 lo, hi;
    for (int i = 0; i < 8; ++i) {
        QvV3d p = corners[i];
        // The corners are in the entity's space. The phantom's box is parallel to the world axes,
        // so it is fitted around the transformed corners: a unit cube turned 45 degrees about y
        // needs a width of about 1.41 in x and z.
        if (matrix != nullptr) QvV3dTransformPoint(&p, &corners[i], matrix);
        if (i == 0) {
            // The first corner seeds both bounds; starting from zero would draw the world's origin
            // into the box.
            lo = hi = ToKit(p);
            continue;
        }
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z), 0.0f};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z), 0.0f};
    }
    // The first call creates the phantom and leaves it with the caller through ppPhantom. Later
    // calls only move the box, so the layer matters at creation alone.
    if (*ppPhantom == nullptr) {
        auto* phantom = new PhysicsKit::AabbPhantom(lo, hi, CollisionFilter::MakeFilterInfo(layer, 31, 0));
        // Ties the phantom to its entity, so that the entity can be found from it.
        PhysicsProperty::SetEntityPtr(*phantom, pEnt);
        *ppPhantom = phantom;
    } else {
        (*ppPhantom)->SetAabb(lo, hi);
    }
}

void AddPhantomToWorld(PhysicsKit::AabbPhantom** ppPhantom) {
    // A phantom already in a world is left alone, so repeated calls do no harm.
    if (ppPhantom == nullptr || *ppPhantom == nullptr || (*ppPhantom)->GetWorld() != nullptr) return;
    PhysicsKit::World* world = PhysicsWorld();
    ZU_CHECK_MSG(world != nullptr, , "pWorld");
    world->AddPhantom(*ppPhantom);
}

void RemovePhantomFromWorld(PhysicsKit::AabbPhantom** ppPhantom) {
    if (ppPhantom == nullptr || *ppPhantom == nullptr || (*ppPhantom)->GetWorld() == nullptr) return;
    PhysicsKit::World* world = PhysicsWorld();
    ZU_CHECK_MSG(world != nullptr, , "pWorld");
    // Takes the phantom out of the world but neither deletes it nor clears the pointer; it can be
    // updated and added again.
    world->RemovePhantom(*ppPhantom);
}

}  // namespace PhantomUtils
