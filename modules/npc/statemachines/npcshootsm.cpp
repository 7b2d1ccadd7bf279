// The NPC's shooting machines: the entry by fire kind, the bursts with and
// without fire animations, the projectile launch and the muzzle aim test.
#include "modules/npc/statemachines/npcshootsm.h"

#include "common/assert.h"
#include "common/rand.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/combatperception.h"
#include "modules/npc/knowledgehelpers.h"
#include "modules/npc/npcmaths.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

using npcknowledge::Normalised;

// Set by StartBurst and cleared in BurstFireSM's destructor, so it stays up between the shots of
// one burst.
constexpr uint32_t kStateFlagFiring = 1;
// A cosine, about 15 degrees to either side of the muzzle's direction.
constexpr float kMuzzleAimCos = 0.966f;
// The burst's share of a clip. The factors are the single-precision
// constants, widened before the product, so that 20 x 0.35f gives 6.
constexpr float kBurstLowShare = 0.15f;
constexpr float kBurstHighShare = 0.35f;

enum : uint32_t { kShootMsg_Done = 11 };
enum : uint32_t { kShootCond_Projectile = 9, kShootCond_Bullets = 10, kShootCond_ProjDone = 11, kShootCond_BurstDone = 12 };

// Both burst tables share this one numbering because a single HandleMessage serves them.
// kBurstMsg_Done and kBurstMsg_NoAnimDone have no case of their own there and end in its default,
// which removes the machine.
enum : uint32_t {
    kBurstMsg_Start = 11,
    kBurstMsg_Aim = 12,
    kBurstMsg_Fire = 13,
    kBurstMsg_FireUpdate = 14,
    kBurstMsg_Shot = 15,
    kBurstMsg_Done = 16,
    kBurstMsg_Blocked = 17,
    kBurstMsg_NoAnimStart = 18,
    kBurstMsg_NoAnimDone = 19,
    kBurstMsg_NoAnimShot = 20,
    kBurstMsg_NoAnimBlocked = 21,
};
// The number 12 is not used. EvaluateTransition has to exclude it by hand, since its default would
// otherwise answer it as kBurstCond_NextShot.
enum : uint32_t {
    kBurstCond_Always = 9,
    kBurstCond_Facing = 10,
    kBurstCond_AnimDone = 11,
    kBurstCond_Finished = 13,
    kBurstCond_More = 14,
    kBurstCond_Blocked = 15,
    kBurstCond_NoAnimGo = 16,
    kBurstCond_NextShot = 17,
    kBurstCond_NoAnimFinished = 18,
    kBurstCond_NoAnimBlocked = 19,
};

// HandleMessage's default stands for kProjMsg_Blocked, the one id in this range without a case. An
// id added inside the range needs its own case or it will be treated as a blocked shot.
enum : uint32_t {
    kProjMsg_Aim = 11,
    kProjMsg_Turn = 12,
    kProjMsg_Fire = 13,
    kProjMsg_FireUpdate = 14,
    kProjMsg_Done = 15,
    kProjMsg_Blocked = 16,
};
enum : uint32_t { kProjCond_Blocked = 9, kProjCond_Facing = 10, kProjCond_Launched = 11 };

enum : uint32_t { kFireKindBullets = 0, kFireKindProjectile = 1 };

// The point lies within acos(cosLimit) of the NPC's facing, heights ignored.
bool IsFacingPoint(CombatNPC* pNPC, const QvV3d& point, float cosLimit) {
    // The part of the offset along the NPC's up vector is removed before normalising, so a target
    // on a higher floor can still count as faced. Comparing cosines means a larger cosLimit is a
    // narrower cone.
    const QvV3d toward = QvV3dDifference(point, pNPC->GetPosition());
    const QvV3d up = pNPC->GetUp();
    QvV3d flat;
    Vec3PerpendicularPart(&flat, &toward, &up);
    return QvV3dDot(Normalised(flat), pNPC->GetAt()) > cosLimit;
}

// A team-mate stands in the line from the NPC's box centre to the target's.
bool IsLineBlockedByFriend(CombatNPC* pNPC, CombatPerception* pPerception, Entity* pTarget) {
    // Missing input counts as not blocked, so a shot is held back only when a team-mate was really
    // found in the line.
    if (pTarget == nullptr || pNPC == nullptr || pPerception == nullptr) return false;
    QvV3d from, to;
    pNPC->GetCentre(from);
    pTarget->GetCentre(to);
    return !pPerception->IsLineClearOfFriends(from, to, BurstFireSM::kBlockLookAhead);
}

// Returns null for any other class, which lets the callers cast the result and test it in one
// step.
StateMachine* ChildOfKind(StateMachine* pMachine, uint32_t classID) {
    return pMachine != nullptr && pMachine->GetClassID() == classID ? pMachine : nullptr;
}

}  // namespace

// Unlike IsFacingPoint this works in all three dimensions and from the muzzle, toward the target's
// position. A target 10 m ahead and 2 m aside gives about 0.981 and passes; at 3 m aside it is
// about 0.958 and fails.
bool IsGunAimedAtTarget(Gun* pGun, Entity* pTargetEnt) {
    ZU_CHECK_MSG(pGun && pTargetEnt, false, "pGun && pTargetEnt");
    QvV3d muzzle, at;
    pGun->GetMuzzleFrame(&muzzle, &at, nullptr, nullptr);
    const QvV3d v = Normalised(QvV3dDifference(pTargetEnt->GetPosition(), muzzle));
    return QvV3dDot(v, at) > kMuzzleAimCos;
}

// Shoot.

void ShootSM::Setup(const char* pShootAnim, bool sideProbeAim) {
    // Only stored here. OnChildCreated hands it to the firing child, so Setup must run before that
    // child is created.
    m_pShootAnim = pShootAnim;
    if (sideProbeAim) m_flags |= FLAG_SIDE_PROBE_AIM;
}

// Passes Setup's choices on to whichever child the fire kind started. The side probe choice goes
// to the projectile launch alone, as a burst aims at the target's aim point.
void ShootSM::OnChildCreated(StateMachine* pChild) {
    if (auto* pBurst = static_cast<BurstFireSM*>(ChildOfKind(pChild, BurstFireSM::kClassID))) {
        pBurst->SetAnim(m_pShootAnim);
    } else if (auto* pLaunch = static_cast<ProjectileFireSM*>(ChildOfKind(pChild, ProjectileFireSM::kClassID))) {
        pLaunch->SetAnim(m_pShootAnim);
        pLaunch->SetUseSideProbePoint((m_flags & FLAG_SIDE_PROBE_AIM) != 0);
    }
}

bool ShootSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                            const MessageData* pMsgData) {
    // The machine has a single message of its own, sent on entering "done". The firing itself is
    // left to the child.
    if (messageID != kShootMsg_Done) return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    RemoveFromTree();
    return true;
}

bool ShootSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                 const TransitionData* pTransData) {
    switch (conditionID) {
        case kShootCond_Projectile:
        case kShootCond_Bullets: {
            // Asked when init is evaluated, so the gun in hand at that moment decides between the
            // two branches.
            const Gun* pGun = GetActiveGun();
            const uint32_t kind = conditionID == kShootCond_Projectile ? kFireKindProjectile : kFireKindBullets;
            return pGun != nullptr && pGun->GetFireKind() == kind;
        }
        case kShootCond_ProjDone:
        // Both branches end when their child is gone. A child removed for a blocked shot looks the
        // same from here; the difference reaches the tree's root through the child's interrupt.
        case kShootCond_BurstDone: return !HasChild();
        default: return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// One choice in init, one child state per fire kind, and a common end. The children are found by
// table name, so those tables must be registered under the same constants.
bool ShootSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pProjectile = b.AddState("projectile");
    StateBuilder* pBurst = b.AddState("burst");
    StateBuilder* pDone = b.AddState("done");
    for (StateBuilder* p : {pInit, pProjectile, pBurst, pDone})
        if (p == nullptr) return false;
    pInit->AddTransition("projectile", kShootCond_Projectile);
    pInit->AddTransition("burst", kShootCond_Bullets);
    pProjectile->AddChildStateMachine(ProjectileFireSM::kTableName, false);
    pProjectile->AddTransition("done", kShootCond_ProjDone);
    pBurst->AddChildStateMachine(BurstFireSM::kTableName, false);
    pBurst->AddTransition("done", kShootCond_BurstDone);
    pDone->AddEnterMessage(kShootMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// Burst fire.

BurstFireSM::BurstFireSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    // The ammunition and the shot interval are taken once, at the start. Without a gun the check
    // leaves the constructor early, and StartBurst removes the machine.
    Gun* pGun = GetActiveGun();
    ZU_CHECK_MSG(pGun, , "pGun");
    m_shotsAvailable = static_cast<int32_t>(pGun->GetClipAmmo());
    m_shotInterval = pGun->GetUseDelay();
}

// Clearing the flag here rather than in a message covers every way out, including a removal from
// outside in the middle of a burst.
BurstFireSM::~BurstFireSM() {
    if (m_pNPC != nullptr) m_pNPC->ResetStateFlag(kStateFlagFiring);
}

void BurstFireSM::GetBurstBounds(int32_t clipSize, int32_t* pLo, int32_t* pHi) {
    *pLo = *pHi = 0;
    ZU_CHECK_MSG(clipSize > 0, , "nClipSize > 0");
    *pLo = static_cast<int32_t>(static_cast<double>(clipSize) * static_cast<double>(kBurstLowShare));
    *pHi = static_cast<int32_t>(static_cast<double>(clipSize) * static_cast<double>(kBurstHighShare));
}

int32_t BurstFireSM::ChooseBurstLength(int32_t clipSize, int32_t shotsAvailable, float draw) {
    int32_t lo = 0, hi = 0;
    GetBurstBounds(clipSize, &lo, &hi);
    if (clipSize <= 0) return 0;
    // The draw is cut to whole shots as well. With bounds 3 and 6 a draw of 0.5 gives 3 + 1 = 4,
    // and the upper bound is reached only by a draw of exactly 1.
    int32_t length = lo + static_cast<int32_t>(draw * static_cast<float>(hi - lo));
    // A burst that would leave fewer than the lower bound in the clip takes everything instead.
    // For a clip of 20 and a length of 4, 6 shots left would leave 2, under 3, so all 6 are
    // chosen. With 2 shots left the length is 2.
    if (length > shotsAvailable || shotsAvailable - length < lo) length = shotsAvailable;
    return length;
}

void BurstFireSM::StartBurst() {
    // Started without a gun (the constructor reported it): nothing to fire.
    if (GetActiveGun() == nullptr) {
        RemoveFromTree();
        return;
    }
    // HandleMessage has already turned away a missing NPC, so StartBurst uses m_pNPC without a
    // test.
    m_pNPC->SetStateFlag(kStateFlagFiring);
    QvV3d aim{0, 0, 0};
    m_pKnowledge->GetTargetAimPoint(aim);
    m_pNPC->SetAimPoint(aim);
    // A length already above zero is kept, and only an unset one is drawn at random.
    if (m_burstLength > 0) return;
    const Gun* pGun = GetActiveGun();
    const int32_t clipSize = pGun != nullptr ? static_cast<int32_t>(pGun->GetClipSize()) : 0;
    // The bounds come from the clip's full size, the limit from the ammunition the constructor
    // counted.
    m_burstLength = ChooseBurstLength(clipSize, m_shotsAvailable, RandomFloatUpTo(1.0f));
}

// The remaining shots can only go down here: a clip that has grown since does not raise them.
// Every call counts as one shot fired, whatever the clip shows.
void BurstFireSM::CountShot(Gun* pGun) {
    const int32_t clip = static_cast<int32_t>(pGun->GetClipAmmo());
    if (clip < m_shotsAvailable) m_shotsAvailable = clip;
    ++m_shotsFired;
}

bool BurstFireSM::IsFacingTarget() const {
    Entity* pTarget = m_pKnowledge != nullptr ? m_pKnowledge->GetTargetEntity() : nullptr;
    // Without a target the answer is yes, so prepFire, whose one way out is this test, does not
    // hold the burst forever.
    return pTarget == nullptr || IsFacingPoint(m_pNPC, pTarget->GetPosition(), kFacingCos);
}

bool BurstFireSM::IsShotBlocked(Entity* pTarget) const { return IsLineBlockedByFriend(m_pNPC, m_pPerception, pTarget); }

bool BurstFireSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                const MessageData* pMsgData) {
    if (messageID < kBurstMsg_Start || messageID > kBurstMsg_NoAnimBlocked)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kBurstMsg_Start:
        case kBurstMsg_NoAnimStart: StartBurst(); break;
        // The NPC keeps turning while the fire animation plays, so it follows a target that moves
        // between aiming and the end of the clip.
        case kBurstMsg_Aim:
        case kBurstMsg_FireUpdate:
            TurnTowardsTarget(delta);
            m_pNPC->ApplyRootMotion();
            break;
        case kBurstMsg_Fire: PlayAnim(m_pFireAnim, true, true, false, 1.0f); break;
        // Only counts: the animated table sends this once the fire animation has finished, and no
        // item is used here. The table without animations fires in kBurstMsg_NoAnimShot instead.
        case kBurstMsg_Shot: {
            Gun* pGun = GetActiveGun();
            ZU_CHECK_MSG(pGun, true, "pGun");
            CountShot(pGun);
            break;
        }
        case kBurstMsg_NoAnimShot: {
            Gun* pGun = GetActiveGun();
            ZU_CHECK_MSG(pGun, true, "pGun");
            // The gun is used before CountShot, so the clip is read after the use.
            m_pNPC->UseActiveItem();
            CountShot(pGun);
            break;
        }
        case kBurstMsg_Blocked:
        case kBurstMsg_NoAnimBlocked:
            // The root is told first, while this machine still belongs to the tree; then the
            // machine goes.
            InterruptRoot(kInterruptShotBlocked);
            RemoveFromTree();
            break;
        default: RemoveFromTree(); break;
    }
    return true;
}

bool BurstFireSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                     const TransitionData* pTransData) {
    // Everything outside the machine's own ids, and the unused 12 among them, goes to the base
    // class.
    if (conditionID < kBurstCond_Always || conditionID > kBurstCond_NoAnimBlocked || conditionID == 12)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    switch (conditionID) {
        case kBurstCond_Always:
        case kBurstCond_More:
        case kBurstCond_NoAnimGo: return true;
        case kBurstCond_Facing: return IsFacingTarget();
        case kBurstCond_AnimDone: return IsAnimDone();
        case kBurstCond_Finished:
        case kBurstCond_NoAnimFinished:
            // Without a gun there is nothing left to fire: the burst ends.
            ZU_CHECK_MSG(GetActiveGun(), true, "pGun");
            // Reached only after a shot has been counted, so even a length of 0 gives one shot
            // before the burst ends. A length of 4 ends on the test after the fourth.
            return m_shotsFired >= m_burstLength;
        case kBurstCond_Blocked:
        case kBurstCond_NoAnimBlocked: {
            Entity* pTarget = m_pKnowledge != nullptr ? m_pKnowledge->GetTargetEntity() : nullptr;
            return pTarget != nullptr && IsShotBlocked(pTarget);
        }
        // The interval is the gun's use delay as read in the constructor, measured from the entry
        // into the present state.
        default: return GetTimeInState() > m_shotInterval;  // kBurstCond_NextShot
    }
}

// The loop is prepFire, fire, doneFiring and back to prepFire, so the NPC has to face its target
// again before each shot. The line is tested for team-mates in burstInit alone, once per burst.
bool BurstFireSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("burstInit");
    StateBuilder* pPrep = b.AddState("prepFire");
    StateBuilder* pFire = b.AddState("fire");
    StateBuilder* pDoneFiring = b.AddState("doneFiring");
    StateBuilder* pDone = b.AddState("burstDone");
    StateBuilder* pBlocked = b.AddState("burstDoneShotBlocked");
    for (StateBuilder* p : {pInit, pPrep, pFire, pDoneFiring, pDone, pBlocked})
        if (p == nullptr) return false;
    pInit->AddEnterMessage(kBurstMsg_Start);
    // Has to come before the transition below, which is always true.
    pInit->AddTransition("burstDoneShotBlocked", kBurstCond_Blocked);
    pInit->AddTransition("prepFire", kBurstCond_Always);
    pPrep->AddUpdateMessage(kBurstMsg_Aim);
    pPrep->AddTransition("fire", kBurstCond_Facing);
    pFire->AddEnterMessage(kBurstMsg_Fire);
    pFire->AddUpdateMessage(kBurstMsg_FireUpdate);
    pFire->AddTransition("doneFiring", kBurstCond_AnimDone);
    pDoneFiring->AddEnterMessage(kBurstMsg_Shot);
    pDoneFiring->AddTransition("burstDone", kBurstCond_Finished);
    // The fallback when the burst is not finished. It is always true, so it must stay last in this
    // state.
    pDoneFiring->AddTransition("prepFire", kBurstCond_More);
    pDone->AddEnterMessage(kBurstMsg_Done);
    pBlocked->AddEnterMessage(kBurstMsg_Blocked);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// A second table for the same class, registered with the same class id and creator. It fires at
// the gun's own interval and has no aiming state, so the NPC is not turned between shots.
bool BurstFireSM::BuildNoAnimStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kNoAnimTableName)) return false;
    StateMachineBuilder b(kNoAnimTableName, pAllocator);
    StateBuilder* pInit = b.AddState("burstNoAnimInit");
    StateBuilder* pUse = b.AddState("useGunNoAnim");
    StateBuilder* pDone = b.AddState("burstNoAnimDone");
    StateBuilder* pBlocked = b.AddState("burstNoAnimDoneShotBlocked");
    for (StateBuilder* p : {pInit, pUse, pDone, pBlocked})
        if (p == nullptr) return false;
    pInit->AddEnterMessage(kBurstMsg_NoAnimStart);
    pInit->AddTransition("burstNoAnimDoneShotBlocked", kBurstCond_NoAnimBlocked);
    pInit->AddTransition("useGunNoAnim", kBurstCond_NoAnimGo);
    pUse->AddEnterMessage(kBurstMsg_NoAnimShot);
    // The state leads back to itself. The shot is an enter message, so entering again is what
    // fires the next one and restarts the interval. Until the interval has passed this is false
    // and the finished test below gets its turn, so a burst can end without waiting after its last
    // shot.
    pUse->AddTransition("useGunNoAnim", kBurstCond_NextShot);
    pUse->AddTransition("burstNoAnimDone", kBurstCond_NoAnimFinished);
    pDone->AddEnterMessage(kBurstMsg_NoAnimDone);
    pBlocked->AddEnterMessage(kBurstMsg_NoAnimBlocked);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// Projectile fire.

void ProjectileFireSM::SetUseSideProbePoint(bool on) {
    // Only this one bit changes; the other flags keep their values. It must be set before
    // turnToPos is entered, where the aim point is chosen.
    if (on)
        m_flags |= FLAG_USE_SIDE_PROBE_POINT;
    else
        m_flags &= ~FLAG_USE_SIDE_PROBE_POINT;
}

bool ProjectileFireSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                     const MessageData* pMsgData) {
    if (messageID < kProjMsg_Aim || messageID > kProjMsg_Blocked)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kProjMsg_Aim:
            // The aim point is taken once on entering turnToPos and then kept. The turn, the
            // facing test and the shot all use this same point, so unlike a burst the launch does
            // not follow a target that moves meanwhile.
            m_aimPosition = (m_flags & FLAG_USE_SIDE_PROBE_POINT) != 0 ? m_pKnowledge->GetSideProbePoint()
                                                                      : m_pKnowledge->GetAimPoint();
            break;
        case kProjMsg_Turn:
            m_pNPC->TurnTowardsPoint(m_aimPosition, m_pNPC->GetTurnRate() * delta);
            m_pNPC->ApplyRootMotion();
            break;
        case kProjMsg_Fire:
            // The aim point is handed over before the fire animation starts, so it is already in
            // place when the clip begins.
            m_pNPC->SetAimPoint(m_aimPosition);
            PlayAnim(m_pFireAnim, true, true, false, 1.0f);
            break;
        case kProjMsg_FireUpdate: m_pNPC->ApplyRootMotion(); break;
        case kProjMsg_Done: RemoveFromTree(); break;
        default:
            InterruptRoot(BurstFireSM::kInterruptShotBlocked);
            RemoveFromTree();
            break;
    }
    return true;
}

bool ProjectileFireSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                          const TransitionData* pTransData) {
    if (conditionID < kProjCond_Blocked || conditionID > kProjCond_Launched)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (m_pNPC == nullptr) return false;
    switch (conditionID) {
        // The line tested runs to the target entity itself, not to m_aimPosition, even when the
        // side probe point is used. Without a target it is never blocked.
        case kProjCond_Blocked: return IsLineBlockedByFriend(m_pNPC, m_pPerception, m_pKnowledge->GetTargetEntity());
        case kProjCond_Facing: return IsFacingPoint(m_pNPC, m_aimPosition, kFacingCos);
        default: {
            const Gun* pGun = GetActiveGun();
            // The launch ends by the gun's use delay and not by the end of the animation. With the
            // gun gone the delay is 0, so the state is left as soon as any time has passed.
            return GetTimeInState() > (pGun != nullptr ? pGun->GetUseDelay() : 0.0f);
        }
    }
}

// A single launch with no loop: turn, fire, done. Blocking is tested for as long as the NPC is
// turning, but no longer once projFire is entered.
bool ProjectileFireSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pTurn = b.AddState("turnToPos");
    StateBuilder* pFire = b.AddState("projFire");
    StateBuilder* pDone = b.AddState("done");
    StateBuilder* pBlocked = b.AddState("doneBlockedShot");
    for (StateBuilder* p : {pTurn, pFire, pDone, pBlocked})
        if (p == nullptr) return false;
    pTurn->AddEnterMessage(kProjMsg_Aim);
    pTurn->AddUpdateMessage(kProjMsg_Turn);
    // Listed ahead of the facing test, so that an NPC which already faces its point still holds
    // its fire when a team-mate is in the line.
    pTurn->AddTransition("doneBlockedShot", kProjCond_Blocked);
    pTurn->AddTransition("projFire", kProjCond_Facing);
    pFire->AddEnterMessage(kProjMsg_Fire);
    pFire->AddUpdateMessage(kProjMsg_FireUpdate);
    pFire->AddTransition("done", kProjCond_Launched);
    pDone->AddEnterMessage(kProjMsg_Done);
    pBlocked->AddEnterMessage(kProjMsg_Blocked);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
