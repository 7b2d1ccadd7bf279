// The combat NPC's senses: settings and commands, the hearing link and
// filter, what a heard sound gives, sight classes and lines of sight, and
// the movement, fire and friend clearance tests.
#include "modules/npc/combatperception.h"

#include <cmath>

#include "common/assert.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/knowledgehelpers.h"
#include "modules/utils/utils.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/rayquery.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "statemachine/interruptablesm.h"

using npcknowledge::Normalised;

namespace {
constexpr char kPerceptionClassName[] = "IPerception";
constexpr char kCombatPerceptionClassName[] = "CombatPerception";
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kAimHeightFraction = 0.75f;

// The cosine of half of a full view angle given in degrees.
float HalfAngleCosine(float degrees) { return std::cos(degrees * 0.5f * kDegreesToRadians); }

// Null without a physics manager. Both callers then answer true, so sight and fire count as
// unobstructed when there is no world to test against.
PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* pPhysics = PhysicsManager::GetSingletonPtr();
    return pPhysics != nullptr ? pPhysics->GetWorld() : nullptr;
}

// The entity's box as offsets from its centre, doubled (the friend tests'
// margin), with the centre.
struct CentredBox {
    QvV3d centre;
    QvV3d lo;
    QvV3d hi;
};

// The centre is subtracted before scaling, so the box grows evenly about it. A box from y 0 to 2
// with its centre at 1 has offsets -1 and 1, which become -2 and 2: twice the height, half a unit
// per side of margin for each unit of size.
CentredBox DoubledOffsets(Entity* pEntity) {
    CentredBox box;
    QvV3d min, max;
    pEntity->CopyPosition(min, max);
    pEntity->GetCentre(box.centre);
    box.lo = QvV3dScaled(QvV3dDifference(min, box.centre), 2.0f);
    box.hi = QvV3dScaled(QvV3dDifference(max, box.centre), 2.0f);
    return box;
}

QvV3d Centre(Entity* pEntity) {
    QvV3d c;
    pEntity->GetCentre(c);
    return c;
}

// Taken per axis, so the pair gives the corners of a box enclosing both inputs even when neither
// is the smaller on every axis.
QvV3d Min3(const QvV3d& a, const QvV3d& b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
QvV3d Max3(const QvV3d& a, const QvV3d& b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }

}  // namespace

const ClassID IPerception::s_classId = kPerceptionClassName;
const ClassID CombatPerception::s_classId = kCombatPerceptionClassName;

// Each flags command sets both senses, so a clear bit gives that sense back. With several in one
// packet the last one stands.
void IPerception::HandleAttributes(const AttributePacket* pPacket) {
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CMD_Flags) continue;
        const uint32_t flags = it->GetAs_QvUInt32();
        SetBlind((flags & PERCEPTION_BLIND) != 0);
        SetDeaf((flags & PERCEPTION_DEAF) != 0);
    }
}

// The defaults are the half angles of a 180 and a 360 degree view, cosines of about 0 and -1. The
// front half is then direct sight and the rest peripheral, which leaves the close-range class
// practically nothing until an attribute narrows the peripheral angle.
CombatPerception::CombatPerception()
    : m_cosViewHalfAngle(std::cos(1.5707964f)), m_cosPeripheralHalfAngle(std::cos(3.1415927f)) {
    LinkHearing();
}

// The sphere exists only if a line of fire was ever tested. This gives up the reference held since
// its creation.
CombatPerception::~CombatPerception() {
    UnlinkHearing();
    if (m_pFireSphere != nullptr) m_pFireSphere->RemoveReference();
}

// The base reads the commands filed under its own class id, this loop those under
// CombatPerception; settings without a command keep their value. Angles are stored as the cosine
// of the half angle so that ClassifySight can compare a dot product directly: 90 degrees becomes
// cos 45, about 0.707.
void CombatPerception::HandleAttributes(const AttributePacket* pPacket) {
    IPerception::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_HearingRange: m_hearingRange = it->GetAs_QvFloat(); break;
            case CMD_SightRange: m_sightRange = it->GetAs_QvFloat(); break;
            case CMD_ViewAngle: m_cosViewHalfAngle = HalfAngleCosine(it->GetAs_QvFloat()); break;
            case CMD_PeripheralAngle: m_cosPeripheralHalfAngle = HalfAngleCosine(it->GetAs_QvFloat()); break;
            case CMD_PeripheralNoticeTime: m_peripheralNoticeTime = it->GetAs_QvFloat(); break;
            case CMD_CloseRange: m_closeRange = it->GetAs_QvFloat(); break;
            case CMD_CloseNoticeTime: m_closeNoticeTime = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
}

void CombatPerception::SetDeaf(bool deaf) {
    // The base must store the new state first: LinkHearing asks IsDeaf and would refuse to link
    // while the old state still said deaf.
    IPerception::SetDeaf(deaf);
    if (deaf) {
        UnlinkHearing();
        m_lastSoundTime = -1.0f;
    } else {
        LinkHearing();
    }
}

// May be called repeatedly: the constructor links, and a later SetDeaf(false) finds the link and
// leaves it alone.
void CombatPerception::LinkHearing() {
    if (IsDeaf() || IsLinkedToMsg(iMsgAISound)) return;
    LinkMsg(iMsgAISound, kAISoundMsgFormat, kHearingPriority);
}

// The link test lets the destructor call this after SetDeaf has already unlinked.
void CombatPerception::UnlinkHearing() {
    if (IsLinkedToMsg(iMsgAISound)) UnLinkMsg(iMsgAISound);
}

// --- Hearing ----------------------------------------------------------------

void CombatPerception::HandleEvents(const CMsg& msg) {
    if (!iMsgAISound.IsRegistered() || msg.Id != GetMsgId(iMsgAISound)) return;
    const AISoundData* pSound = AISoundData::FromMsg(msg);
    ZU_CHECK_MSG(pSound, , "pSndData");
    ZU_CHECK_MSG(m_pOwner, , "m_pOwner");
    const QvV3d d = QvV3dDifference(pSound->m_position, m_pOwner->GetPosition());
    // Far sounds go on squared distances before any other work.
    if (!pSound->HeardBy(QvV3dDot(d, d), m_hearingRange)) return;
    OnSoundHeard(pSound);
}

// Works out who made the sound, drops the owner's own, notes a disturbance, lets the knowledge
// react by type, then wakes the machine tree. The interrupt comes last so that the machines find
// the knowledge already updated.
void CombatPerception::OnSoundHeard(const AISoundData* pSndData) {
    ZU_CHECK_MSG(pSndData, , "pSndData");
    ZU_CHECK_MSG(m_pOwner, , "m_pOwner");
    CombatKnowledge* pKnowledge = m_pOwner->GetCombatKnowledge();
    ZU_CHECK_MSG(pKnowledge, , "pKnowledge");
    Base* pSource = pSndData->m_pSource.GetPtr();
    Entity* pEntity = pSource != nullptr ? Base::QueryInterface<Entity>(pSource, Entity::s_classId) : nullptr;
    const uint32_t type = pSndData->m_info[0];
    // Gunfire may come from the gun rather than its holder, so a gun is replaced by its owner. A
    // gun without an owner leaves this null and the gunfire case ignores it; any other source
    // stands for itself.
    Entity* pShooter = pEntity;
    if (type == SOUND_GUNFIRE && pSource != nullptr) {
        if (auto* pGun = Base::QueryInterface<Gun>(pSource, Gun::s_classId)) pShooter = pGun->GetOwner();
    }
    // An NPC does not hear itself: its own shot would alarm it and, taken as
    // a team-mate's fire, put it in combat.
    if (pEntity == m_pOwner || (type == SOUND_GUNFIRE && pShooter == m_pOwner)) return;

    const float now = npcknowledge::Now();
    const uint32_t kind = type == SOUND_GUNFIRE      ? KIND_GUNFIRE
                          : type == SOUND_ENEMY      ? KIND_ENEMY
                          : type == SOUND_SUSPICIOUS ? KIND_SUSPICIOUS
                                                     : KIND_OTHER;
    // Noted before the switch, so a sound counts as a disturbance even when its case below does
    // nothing, as with gunfire while the target is sensed.
    pKnowledge->AddDisturbance(kind, pSndData->m_position, now);
    const bool targetSensed = pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED);
    switch (type) {
        case SOUND_GUNFIRE:
            if (targetSensed || pSource == nullptr || pShooter == nullptr) break;
            // Hostility is exactly 0 toward the team and 1 toward others, so comparing the float
            // with 0 is reliable here.
            if (m_pOwner->GetHostility(pShooter) == 0.0f) pKnowledge->OnHeardFriendFire(now, pSndData, pShooter);
            else pKnowledge->OnHeardEnemyFire(now, pSndData, pShooter);
            break;
        case SOUND_ENEMY:
            if (targetSensed || pEntity == nullptr || m_pOwner->GetHostility(pEntity) == 0.0f) break;
            pKnowledge->OnHeardEnemy(now, pSndData, pEntity);
            break;
        case SOUND_SUSPICIOUS:
            if (pEntity == nullptr) break;
            if (m_pOwner->GetHostility(pEntity) == 0.0f) {
                // A team-mate's noise is suspicious only when the mate is not in direct view. The
                // check covers angle and range but casts no ray, so a mate behind a wall yet
                // inside the view cone still explains the noise.
                if (ClassifySight(pEntity->GetPosition(), false) != SIGHT_DIRECT) pKnowledge->OnSuspiciousSound(pSndData);
            } else {
                // An enemy that already has a valid record raises no new suspicion.
                const KnowledgeRecord* pRecord = pKnowledge->FindRecord(pEntity);
                if (pRecord == nullptr || !pRecord->IsValid()) pKnowledge->OnSuspiciousSound(pSndData);
            }
            break;
        case SOUND_ENEMY_REPORTED:
            // Unlike gunfire and enemy sounds, a report is passed on even while the target is
            // sensed.
            if (pEntity != nullptr && m_pOwner->GetHostility(pEntity) != 0.0f) pKnowledge->OnEnemyReported(-1.0f, pEntity);
            break;
        default: break;
    }
    m_lastSound = *pSndData;
    m_lastSoundTime = now;
    // Every machine of an NPC tree is interruptable.
    if (StateMachine* pRoot = m_pOwner->GetRootStateMachine())
        static_cast<TOVU::StateMachineSys::InterruptableSM*>(pRoot)->Interrupt(INTERRUPT_SOUND);
}

// --- Sight ------------------------------------------------------------------

CombatPerception::SightClass CombatPerception::ClassifySight(const QvV3d& point, bool ignoreRange) {
    // Judges by angle and distance alone; walls are left to HasLineOfSight. With a 90 degree view,
    // a point 30 degrees off the view direction gives 0.866, above 0.707, and is direct; one at 60
    // degrees gives 0.5 and falls through to the peripheral test.
    ZU_CHECK_MSG(m_pOwner, SIGHT_NONE, "m_pOwner");
    QvV3d eye, direction;
    m_pOwner->GetViewPoint(&eye, &direction);
    direction = Normalised(direction);
    QvV3d v = QvV3dDifference(point, eye);
    const float dist = QvV3dLengthOf(v);
    v = Normalised(v);
    // ignoreRange lifts only this limit; the close-range test at the end still applies.
    if (!ignoreRange && dist > m_sightRange) return SIGHT_NONE;
    const float c = QvV3dDot(v, direction);
    if (c >= m_cosViewHalfAngle) return SIGHT_DIRECT;
    // Once the knowledge has a target, the peripheral band counts as direct sight.
    if (c >= m_cosPeripheralHalfAngle)
        return m_pOwner->GetCombatKnowledge()->GetTargetEntity() != nullptr ? SIGHT_DIRECT : SIGHT_PERIPHERAL;
    return dist <= m_closeRange ? SIGHT_CLOSE : SIGHT_NONE;
}

bool CombatPerception::CanSeePoint(const QvV3d& point, bool ignoreRange, const QvV3d* pStandAt) {
    if (IsBlind()) return false;
    const SightClass sight = ClassifySight(point, ignoreRange);
    // With pStandAt the question is about a place the owner is not at, so its present view angle
    // and range are disregarded and the ray alone decides. Otherwise a point that is merely close
    // is refused.
    if (pStandAt == nullptr && sight != SIGHT_DIRECT && sight != SIGHT_PERIPHERAL) return false;
    return HasLineOfSight(point, ignoreRange, pStandAt);
}

bool CombatPerception::CanSeeEntity(Entity* pEntity, bool ignoreRange, const QvV3d* pStandAt) {
    if (IsBlind() || pEntity == nullptr) return false;
    // An NPC that is watching the owner is seen by it.
    if (IsSensedBy(pEntity)) return true;
    // The view class is judged at a point one unit along the entity's up axis from its position,
    // while the ray later goes to the aim point in its box.
    const QvV3d probe = QvV3dSum(pEntity->GetPosition(), Normalised(pEntity->GetUp()));
    const SightClass sight = ClassifySight(probe, ignoreRange);
    if (pStandAt == nullptr && sight != SIGHT_DIRECT && sight != SIGHT_PERIPHERAL) return false;
    return HasLineOfSightToEntity(pEntity, ignoreRange, pStandAt);
}

bool CombatPerception::HasLineOfSight(const QvV3d& point, bool /*flag*/, const QvV3d* pStandAt) {
    ZU_CHECK_MSG(m_pOwner, false, "m_pOwner");
    QvV3d eye;
    m_pOwner->GetViewPoint(&eye, nullptr);
    // Keeps the eye's offset from the owner and moves it to the other place: owner at the origin,
    // eye at (0, 1.6, 0) and pStandAt (5, 0, 0) give (5, 1.6, 0).
    if (pStandAt != nullptr) eye = QvV3dSum(QvV3dDifference(eye, m_pOwner->GetPosition()), *pStandAt);
    PhysicsKit::World* pWorld = PhysicsWorld();
    if (pWorld == nullptr) return true;
    const RayQuery ray(eye, point, kSightLayerMask, kSightMaterialMask, nullptr, 0);
    PhysicsKit::WorldRayCastOutput output;
    pWorld->CastRay(ray, output);
    // What was hit is not looked at, so the masks alone decide what blocks: the target's own body
    // would too, if they let the ray hit it.
    return !output.HasHit();
}

bool CombatPerception::HasLineOfSightToEntity(Entity* pEntity, bool flag, const QvV3d* pStandAt) {
    ZU_CHECK_MSG(pEntity, false, "pEntity");
    QvV3d min, max;
    pEntity->CopyPosition(min, max);
    // Three quarters up the box, in the middle of its footprint: a box from y 0 to 2 is aimed at y
    // 1.5.
    const QvV3d aim{(min.x + max.x) * 0.5f, min.y + kAimHeightFraction * (max.y - min.y), (min.z + max.z) * 0.5f};
    return HasLineOfSight(aim, flag, pStandAt);
}

// Asks the other entity's knowledge about the owner, the reverse of the usual direction. An entity
// without a knowledge senses nobody.
bool CombatPerception::IsSensedBy(Entity* pEntity) {
    ZU_CHECK_MSG(m_pOwner, false, "m_pOwner");
    if (pEntity == nullptr) return false;
    auto* pKnowledge = Base::QueryInterface<Knowledge>(pEntity, Knowledge::s_classId);
    return pKnowledge != nullptr && pKnowledge->IsRecentlySensed(m_pOwner);
}

// --- Clearance --------------------------------------------------------------

bool CombatPerception::IsLineOfFireClear(const QvV3d& point, float radius) {
    ZU_CHECK_MSG(m_pOwner, false, "m_pOwner");
    Item* pItem = m_pOwner->GetActiveGun();
    Gun* pGun = pItem != nullptr ? Base::QueryInterface<Gun>(pItem, Gun::s_classId) : nullptr;
    // Tested before the world, so an owner without a gun in hand has no clear line even when
    // physics is missing.
    if (pGun == nullptr) return false;
    QvV3d muzzle, at, right, up;
    pGun->GetMuzzleFrame(&muzzle, &at, &right, &up);
    PhysicsKit::World* pWorld = PhysicsWorld();
    if (pWorld == nullptr) return true;
    // Made on first use and kept for later calls, which only resize it.
    if (m_pFireSphere == nullptr) m_pFireSphere = new PhysicsKit::SphereShape(radius);
    // A radius the shape refuses proves nothing clear.
    if (!m_pFireSphere->SetRadius(radius)) return false;
    PhysicsKit::Collidable probe(m_pFireSphere, CollisionFilter::MakeFilterInfo(kFireLayer, kFireMaterial, 0));
    PhysicsKit::Transform start = PhysicsKit::Transform::Identity();
    start.translation = PhysicsKit::Vector4(muzzle.x, muzzle.y, muzzle.z, 1.0f);
    if (!probe.SetTransform(start)) return false;
    PhysicsKit::LinearCastInput input;
    // The end of the sweep is a world position, not an offset from the muzzle.
    input.to = PhysicsKit::Vector4(point.x, point.y, point.z, 1.0f);
    PhysicsKit::ClosestCdPointCollector hits;
    // A cast that fails counts as blocked, like a refused radius or transform.
    if (!pWorld->LinearCast(probe, input, hits, nullptr)) return false;
    return !hits.HasHit();
}

bool CombatPerception::CanMoveToPosition(const QvV3d& position) {
    ZU_CHECK_MSG(m_pOwner, false, "m_pOwner");
    // A character not yet placed has no capsule to sweep.
    if (!m_pOwner->HasCharacterProxy()) return false;
    return m_pOwner->GetCharacterProxy()->CanMoveTo(position, 0, 0);
}

bool CombatPerception::CanMoveToEntity(Entity* pEntity) {
    ZU_CHECK_MSG(pEntity, false, "pEntity");
    return CanMoveToPosition(pEntity->GetPosition());
}

bool CombatPerception::IsLineClearOfFriends(const QvV3d& from, const QvV3d& to, float lookAhead) {
    ZU_CHECK_MSG(m_pOwner, false, "m_pOwner");
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr) return true;
    // Points backward, from the target end to the start, which fixes the signs of the tests below.
    const QvV3d dir = Normalised(QvV3dDifference(from, to));
    // The tests only read, so the team is walked in place.
    for (Entity* pFriend : pGroups->GetGroupMembers(m_pOwner->GetTeam())) {
        ZU_CHECK_MSG(pFriend, false, "pFriend");
        if (pFriend == m_pOwner) continue;
        const CentredBox box = DoubledOffsets(pFriend);
        const QvV3d a = QvV3dDifference(from, box.centre);
        const QvV3d b = Normalised(QvV3dDifference(to, box.centre));
        // Keeps friends ahead of the start and not beyond the end. From x 0 to x 10, dir is -1: a
        // friend at 5 gives 5 and -1 and is tested; one at -3 gives -3 and is skipped; one at 13
        // passes the first test but gives 1 in the second and is skipped.
        if (!(QvV3dDot(a, dir) > 0.0f && QvV3dDot(b, dir) < 0.5f)) continue;
        const QvV3d p = pFriend->GetPosition();
        QvV3d velocity;
        pFriend->GetVelocity(velocity);
        // Where the friend will be after lookAhead at its present velocity. The box enclosing both
        // places is tested, so a friend about to step into the line blocks it as well.
        const QvV3d q = QvV3dSum(p, QvV3dScaled(velocity, lookAhead));
        const QvV3d sweptMin = Min3(QvV3dSum(p, box.lo), QvV3dSum(q, box.lo));
        const QvV3d sweptMax = Max3(QvV3dSum(p, box.hi), QvV3dSum(q, box.hi));
        // The box goes in with its maximum corner first, here and in the calls below.
        if (SegmentIntersectsBox(from, to, sweptMax, sweptMin)) return false;
    }
    return true;
}

bool CombatPerception::IsPositionClearOfFriends(const QvV3d& pos) {
    ZU_CHECK_MSG(m_pOwner, false, "m_pOwner");
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr) return true;
    // Only firing team-mates matter, and they are checked both ways: whether the owner at pos
    // would stand in their line to their target, and whether they would stand in the owner's line
    // to its own.
    const CentredBox own = DoubledOffsets(m_pOwner);
    const QvV3d ownMin = QvV3dSum(pos, own.lo);
    const QvV3d ownMax = QvV3dSum(pos, own.hi);
    // The test point rises by half the box height (a quarter of the doubled
    // one) along y, the vertical.
    QvV3d t = pos;
    t.y += (own.hi.y - own.lo.y) * 0.25f;
    const KnowledgeRecord* pMyTarget = m_pOwner->GetCombatKnowledge()->GetTargetRecord();
    Entity* pMine = pMyTarget != nullptr ? pMyTarget->GetEnemy() : nullptr;
    for (Entity* pMember : pGroups->GetGroupMembers(m_pOwner->GetTeam())) {
        auto* pMate = pMember != nullptr ? Base::QueryInterface<CombatNPC>(pMember, CombatNPC::s_classId) : nullptr;
        // The owner's own shot is never blocked by the owner.
        if (pMate == nullptr || pMate == m_pOwner || !pMate->IsStateFlagSet(CombatKnowledge::STATE_FLAG_FIRING))
            continue;
        const QvV3d m = Centre(pMate);
        const QvV3d v = QvV3dDifference(m, t);
        if (Entity* pTheirs = pMate->GetCombatKnowledge()->GetTargetEntity()) {
            const QvV3d e = Centre(pTheirs);
            // v runs from the test point to the mate, so a negative product means the mate fires
            // back toward pos. Test point at x 0, mate at 5, its target at -5: -10 times 5 is
            // negative and the segment crosses the owner's box, so pos is refused. A target at 12
            // gives 35 and is passed over.
            if (QvV3dDot(QvV3dDifference(e, m), v) < 0.0f && SegmentIntersectsBox(m, e, ownMax, ownMin)) return false;
        }
        if (pMine != nullptr) {
            const QvV3d f = Centre(pMine);
            const CentredBox mate = DoubledOffsets(pMate);
            const QvV3d at = pMate->GetPosition();
            // The positive product means the owner's target lies on the mate's side of pos. With
            // the mate at x 5 and the target at 10, the line from 0 runs through the mate's box
            // and pos is refused.
            if (QvV3dDot(QvV3dDifference(f, t), v) > 0.0f &&
                SegmentIntersectsBox(t, f, QvV3dSum(at, mate.hi), QvV3dSum(at, mate.lo)))
                return false;
        }
    }
    return true;
}
