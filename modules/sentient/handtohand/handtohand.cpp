// The hand-to-hand unit: choosing records, starting moves, the hit test,
// engaging defenders, the timing windows and the fighters' placements.
#include "modules/sentient/handtohand/handtohand.h"

#include <cmath>
#include <vector>

#include "common/assert.h"
#include "common/rand.h"
#include "common/report.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "modules/item/item.h"
#include "modules/sentient/handtohandmanager.h"
#include "modules/sentient/sentient.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitquery.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"

// Plays out one character's melee moves. A start call resets the unit, gathers the records whose
// flags fit the situation, draws one by weight and makes it current; a grab then engages the
// opponent at once, while a strike turns on a hit test that Update repeats while collision is
// enabled. An engaged unit copies the attacker's records and links back to it, so both sides read
// the same move for damage, animation and placement. The opponent has to be set before a move
// starts, because a grab reads it right there. In a combo the strike count picks the next strike,
// the finish and the timing windows.
const char* const HandToHand::s_boneNames[HthImage::kBoneCount] = {"r_handTAG", "l_handTAG", "r_foot", "l_foot"};

namespace {

bool IsPlayer(Sentient* pCharacter) {
    void* pPlayer = nullptr;
    return pCharacter != nullptr && pCharacter->QueryInterface("Player", &pPlayer) && pPlayer != nullptr;
}

// The weapon class of the gun in hand, 0 without one.
uint32_t WeaponClassOf(const Sentient* pCharacter) {
    // A null character counts as class 0, the same as empty hands; GetSituationFlags relies on
    // this when there is no opponent.
    if (pCharacter == nullptr) return 0;
    const Item* pGun = pCharacter->GetActiveGun();
    return pGun != nullptr ? pGun->GetWeaponClass() : 0;
}

QvV3d UnitFromTo(const QvV3d& from, const QvV3d& to) {
    QvV3d d{to.x - from.x, to.y - from.y, to.z - from.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Equal points give the zero vector instead of a division by zero, so the result is of length
    // 1 or 0.
    if (length > 0.0f) d = {d.x / length, d.y / length, d.z / length};
    return d;
}

// The first candidate whose running weight sum exceeds a draw over the sum
// of all; a draw equal to the sum chooses nothing.
template <class Record>
Record ChooseWeighted(const Record* candidates, uint32_t count) {
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) sum += candidates[i].GetWeight();
    // With weights 1 and 3 the sum is 4. A draw of 2.5 passes over the first record (1 is not
    // above 2.5) and takes the second (4 is). A record of weight 0 does not raise the running sum,
    // so it is not chosen.
    const float r = RandomFloatUpTo(sum);
    float running = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        running += candidates[i].GetWeight();
        if (running > r) return candidates[i];
    }
    // An empty candidate list ends here too. The default record is not valid, which is how
    // StartAttack and StartCombo learn that nothing fits.
    return Record();
}

void SendDefendMessage(Sentient* pDefender) {
    // With a scheduler the message goes through it with a delay of 0; without one it is sent
    // straight to the defender's handler.
    if (EventScheduler* pScheduler = EventScheduler::GetSingletonPtr())
        pScheduler->SendDelayedMsg(iMsgHTHDefend, pDefender, 0.0f, 0, false);
    else
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgHTHDefend, uintptr_t{0}), pDefender);
}

}  // namespace

void HandToHand::SetOwner(Sentient* pOwner) {
    m_pOwner = pOwner;
    for (uint32_t i = 0; i < HthImage::kBoneCount; ++i) {
        // A bone that is missing, or a null owner, leaves this mark in place, so no result from an
        // earlier owner stays behind.
        m_bones[i] = 0x2;  // unresolved until found
        if (pOwner == nullptr) continue;
        const bool exists = pOwner->HasFrame(s_boneNames[i]);
        ZU_ASSERT_MSG(exists, "m_pOwner->DoesBoneExist(s_boneNames[i])");
        if (exists) pOwner->QueryFrame(m_bones[i], s_boneNames[i]);
    }
}

void HandToHand::SetCollision(bool on) {
    m_stateFlags = on ? (m_stateFlags | STATE_FLAG_COLLISION) : (m_stateFlags & ~uint32_t{STATE_FLAG_COLLISION});
}

void HandToHand::SetUseOpponentMoves(bool on) {
    m_options = on ? (m_options | OPTION_USE_OPPONENT_MOVES) : (m_options & ~uint32_t{OPTION_USE_OPPONENT_MOVES});
}

void HandToHand::SetShowFinishWindow(bool on) {
    m_options = on ? (m_options | OPTION_SHOW_FINISH_WINDOW) : (m_options & ~uint32_t{OPTION_SHOW_FINISH_WINDOW});
}

uint32_t HandToHand::GetSituationFlags(const HandToHand* pOpponent) const {
    // Exactly one attacker kind and one weapon bit per side are set. An unarmed player facing a
    // non-player who holds a class 2 gun gives 0x001 + 0x008 + 0x010 + 0x200 = 0x219.
    uint32_t flags = IsPlayer(m_pOwner) ? SITUATION_ATTACKER_PLAYER : SITUATION_ATTACKER_NOT_PLAYER;
    Sentient* pOther = pOpponent != nullptr ? pOpponent->GetOwner() : nullptr;
    if (pOpponent != nullptr) flags |= IsPlayer(pOther) ? SITUATION_OPPONENT_PLAYER : SITUATION_OPPONENT_NOT_PLAYER;
    switch (WeaponClassOf(m_pOwner)) {
        case 1: flags |= SITUATION_ATTACKER_CLASS1; break;
        case 2:
        case 3: flags |= SITUATION_ATTACKER_CLASS23; break;
        default: flags |= SITUATION_ATTACKER_UNARMED; break;
    }
    // With no opponent the class is 0, so the opponent-unarmed bit is set although neither
    // opponent kind is. An unarmed player alone gives 0x091, and a record needs all three of those
    // bits to be a candidate.
    switch (WeaponClassOf(pOther)) {
        case 1: flags |= SITUATION_OPPONENT_CLASS1; break;
        case 2:
        case 3: flags |= SITUATION_OPPONENT_CLASS23; break;
        default: flags |= SITUATION_OPPONENT_UNARMED; break;
    }
    return flags;
}

const HthView* HandToHand::SourceData(const HandToHand* pOpponent) const {
    if ((m_options & OPTION_USE_OPPONENT_MOVES) != 0 && pOpponent != nullptr && pOpponent->GetData() != nullptr)
        return pOpponent->GetData();
    // This can still be null when no data was set, so both Pick methods test the result.
    return m_pData;
}

namespace {

// The candidates among `count` records (`at` gives record i) whose flags hold
// the whole situation, skipping grabs without an opponent, at most `cap`
// of them (more are reported once), then the weighted draw among them.
template <class Record, uint32_t cap, class RecordAt, class FirstMove>
Record PickFrom(uint32_t count, RecordAt at, FirstMove firstMove, uint32_t situation, bool hasOpponent,
                const char* what) {
    Record candidates[cap];
    uint32_t numCandidates = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Record record = at(i);
        // The record may hold more bits than the situation, but not fewer. For situation 0x091 a
        // record with 0x0B1 stays in and one with 0x011 drops out, as it lacks 0x080.
        if ((record.GetSituationFlags() & situation) != situation) continue;
        // A grab has no hit test that could find it an opponent later, see StartMove, so it needs
        // one from the start. For a combo the first strike decides.
        if (!hasOpponent && firstMove(record).IsGrab()) continue;
        // Tested before the store, so the array cannot overflow. The first `cap` matches in data
        // order are kept, and the next one ends the search.
        if (numCandidates >= cap) {
            ReportOnce(ReportDefaultCode | REPORT_WARNING,
                       "Hand-to-hand: more than %u %s match one situation; the rest are not considered.\n", cap,
                       what);
            break;
        }
        candidates[numCandidates++] = record;
    }
    return ChooseWeighted(candidates, numCandidates);
}

}  // namespace

HthCombo HandToHand::PickCombo(const HandToHand* pOpponent) const {
    const HthView* pData = SourceData(pOpponent);
    if (pData == nullptr) return HthCombo();
    // Strikes are numbered from 1, so GetStrike(1) is the opening strike.
    return PickFrom<HthCombo, c_maxCombosConsidered>(
        pData->GetComboCount(), [pData](uint32_t i) { return pData->GetCombo(i); },
        [](const HthCombo& combo) { return combo.GetStrike(1); }, GetSituationFlags(pOpponent), pOpponent != nullptr,
        "combos");
}

HthAttack HandToHand::PickAttack(const HandToHand* pOpponent, uint32_t attackType) const {
    const HthView* pData = SourceData(pOpponent);
    if (pData == nullptr) return HthAttack();
    return PickFrom<HthAttack, c_maxAttackConsidered>(
        pData->GetAttackCount(attackType), [pData, attackType](uint32_t i) { return pData->GetAttack(attackType, i); },
        [](const HthAttack& attack) { return attack.GetMove(); }, GetSituationFlags(pOpponent), pOpponent != nullptr,
        "attacks");
}

// Returns the unit to idle. Data, owner, options and bones stay. Clearing the state flags also
// stops the hit test, and the old entries of m_struck no longer count once m_numStruck is 0.
void HandToHand::ResetMove() {
    m_pOpponent = nullptr;
    m_curMove = HthMove();
    m_curCombo = HthCombo();
    m_curAttack = HthAttack();
    m_stateFlags = 0;
    m_strikeCount = 0;
    m_attackType = 0;
    m_numStruck = 0;
    if (m_pOwner != nullptr) m_pOwner->ClearCollisionIgnore();
}

bool HandToHand::StartAttack(HandToHand* pOpponent, uint32_t attackType) {
    // The reset comes before every test, so a start that fails leaves the unit without a move or
    // opponent, not with those of the previous attack.
    ResetMove();
    if (attackType >= c_numAttackTypes) return false;
    const HthAttack attack = PickAttack(pOpponent, attackType);
    if (!attack.IsValid()) return false;
    m_curAttack = attack;
    m_attackType = attackType;
    m_curMove = attack.GetMove();
    // Must be in place, as must the move and the attack type, before StartMove: a grab looks up
    // the opponent there, and the opponent copies these fields from this unit.
    m_pOpponent = pOpponent;
    StartMove();
    return true;
}

bool HandToHand::StartCombo(HandToHand* pOpponent) {
    ResetMove();
    const HthCombo combo = PickCombo(pOpponent);
    // On success the current move is still empty; NextComboStrike has to be called to start strike
    // 1.
    if (!combo.IsValid()) return false;
    m_curCombo = combo;
    m_curAttack = HthAttack();
    m_strikeCount = 0;
    m_pOpponent = pOpponent;
    return true;
}

void HandToHand::NextComboStrike() {
    ZU_CHECK_MSG(m_curCombo.IsValid() && m_strikeCount < HthCombo::kStrikeCount, ,
                 "m_pCurCombo && m_strikeCount < 3");
    // The count holds the strikes started so far: at 0 this takes strike 1 and the count becomes
    // 1, and at 2 it takes the third and last.
    m_curMove = m_curCombo.GetStrike(m_strikeCount + 1);
    ++m_strikeCount;
    StartMove();
}

void HandToHand::StartComboFinish() {
    ZU_CHECK_MSG(m_curCombo.IsValid() && m_strikeCount >= 1 && m_strikeCount <= HthCombo::kWindowCount, ,
                 "m_pCurCombo && m_strikeCount >= 1 && m_strikeCount <= 2");
    // The finish belongs to the strike last started, so count 2 takes finish 2. The count stays as
    // it is; only the current move changes.
    m_curMove = m_curCombo.GetFinish(m_strikeCount);
    StartMove();
}

void HandToHand::StartMove() {
    // A grab connects by definition: the opponent is engaged now and hit testing stays off. A
    // strike has to find its targets through HitTest.
    if (m_curMove.IsValid() && m_curMove.IsGrab()) {
        if (HandToHand* pOpponent = GetOpponent()) pOpponent->DefendAgainstGrab(this);
        SetCollision(false);
        return;
    }
    // The struck list covers one move, so the next strike of a combo can hit the same unit again.
    m_numStruck = 0;
    SetCollision(true);
}

// Whatever this unit was doing is dropped, its own attack included. The strike count is not copied
// and stays 0 after the reset, so the defender's own chain and finish windows remain closed.
void HandToHand::Engage(HandToHand* pAttacker) {
    ResetMove();
    if (m_pOwner != nullptr) SendDefendMessage(m_pOwner);
    m_pOpponent = pAttacker;
    if (pAttacker == nullptr) return;
    m_curAttack = pAttacker->m_curAttack;
    m_curCombo = pAttacker->m_curCombo;
    m_curMove = pAttacker->m_curMove;
    m_attackType = pAttacker->m_attackType;
}

void HandToHand::DefendAgainst(HandToHand* pAttacker) { Engage(pAttacker); }

void HandToHand::DefendAgainstGrab(HandToHand* pAttacker) {
    Engage(pAttacker);
    Sentient* pAttackerOwner = pAttacker != nullptr ? pAttacker->GetOwner() : nullptr;
    if (pAttackerOwner == nullptr || m_pOwner == nullptr) return;
    // Set on both sides, and after Engage, whose reset would otherwise clear the defender's entry
    // again. Each unit later clears its own owner's entry in EndMachine or ResetMove.
    m_pOwner->SetCollisionIgnore(pAttackerOwner->GetCollisionId());
    pAttackerOwner->SetCollisionIgnore(m_pOwner->GetCollisionId());
}

bool HandToHand::AlreadyStruck(const HandToHand* pUnit) const {
    // Compares addresses and does not follow them, so an entry whose unit has since died does no
    // harm here.
    for (uint32_t i = 0; i < m_numStruck; ++i)
        if (m_struck[i] == pUnit) return true;
    return false;
}

void HandToHand::HitTest() {
    ZU_CHECK_MSG(m_curMove.IsValid(), , "m_pCurMove");
    if (m_pOwner == nullptr) return;
    PhysicsManager* pPhysics = PhysicsManager::GetSingletonPtr();
    PhysicsKit::World* pWorld = pPhysics != nullptr ? pPhysics->GetWorld() : nullptr;
    if (pWorld == nullptr) return;
    QvV3d p;
    // The move's bone number indexes m_bones, which SetOwner filled in the order of s_boneNames.
    m_pOwner->GetFramePosition(p, m_bones[m_curMove.GetBone()]);
    // A zero-length cast of a small sphere at the bone: every body it
    // touches there is a hit.
    auto* pSphere = new PhysicsKit::SphereShape(kHitRadius);
    PhysicsKit::AllCdPointCollector hits;
    std::vector<const PhysicsKit::Collidable*> touched;
    {
        PhysicsKit::Collidable probe(pSphere, CollisionFilter::MakeFilterInfo(kHitLayer, kHitMaterial,
                                                                               m_pOwner->GetCollisionId()));
        PhysicsKit::Transform at = PhysicsKit::Transform::Identity();
        at.translation = {p.x, p.y, p.z, 1.0f};
        PhysicsKit::LinearCastInput input;
        input.to = {p.x, p.y, p.z, 1.0f};
        // A zero-length cast finds its bodies at the start: one collector takes both.
        if (probe.SetTransform(at)) pWorld->LinearCast(probe, input, hits, &hits);
        for (const PhysicsKit::CollectedPoint& hit : hits.hits)
            touched.push_back(hit.collidableA == &probe ? hit.collidableB : hit.collidableA);
    }
    // Released after the block above, when the probe that uses the shape is gone.
    pSphere->RemoveReference();
    for (const PhysicsKit::Collidable* pTouched : touched) {
        Entity* pEntity = PhysicsProperty::GetEntityFromCollidable(pTouched);
        // Bodies without an entity are skipped, and so are entities towards which the owner's
        // hostility is exactly 0.
        if (pEntity == nullptr || m_pOwner->GetHostility(pEntity) == 0.0f) continue;
        auto* pUnit = Base::QueryInterface<HandToHand>(pEntity, "HandToHand");
        // One character can turn up several times, through several contact points or on later
        // updates while the strike is still on. It is engaged once per move.
        if (pUnit == nullptr || AlreadyStruck(pUnit)) continue;
        if (m_numStruck >= c_maxStruck) {
            ReportOnce(ReportDefaultCode | REPORT_WARNING,
                       "Hand-to-hand: a move struck more than %u units; the rest are not engaged.\n",
                       unsigned{c_maxStruck});
            break;
        }
        m_struck[m_numStruck++] = pUnit;
        // The struck unit copies the current move here, and its defend machine later reads the
        // damage and animations from that copy.
        pUnit->DefendAgainst(this);
        // An opponent named at the start is kept even if someone else is struck first. Without
        // one, the first unit struck takes the place, which a combo needs before it can go on.
        if (GetOpponent() == nullptr) m_pOpponent = pUnit;
    }
}

void HandToHand::Update(uint32_t /*gameTimeMs*/, float /*frameSeconds*/) {
    // Runs on every update while collision is on, so a moving hand or foot is tested at each
    // position it has at an update, not along the path between them.
    if (IsCollisionEnabled()) HitTest();
    if ((m_options & OPTION_SHOW_FINISH_WINDOW) == 0 || !IsFinishWindowOpen()) return;
    HandToHand* pOpponent = GetOpponent();
    Sentient* pOther = pOpponent != nullptr ? pOpponent->GetOwner() : nullptr;
    if (pOther == nullptr) return;
    QvV3d centre;
    pOther->GetCentre(centre);
    DebugDrawText3D(&centre, "Finish Move Window");
}

bool HandToHand::IsChainWindowOpen() const {
    // Before the first strike there is no window to read.
    const uint32_t n = m_strikeCount;
    if (!m_curCombo.IsValid() || n < 1 || n >= HthCombo::kStrikeCount || m_pOwner == nullptr) return false;
    // The window has a start but no end of its own: if it opens at 0.5, then 0.5 is still too
    // early and 0.6 is in time. After the third strike there is no next one, hence the upper limit
    // on n above.
    return m_pOwner->GetAnimTimeInCycle() > m_curCombo.GetChainOpen(n);
}

bool HandToHand::IsFinishWindowOpen() const {
    const uint32_t n = m_strikeCount;
    if (n < 1 || n > HthCombo::kWindowCount || !m_curCombo.IsValid() || m_pOwner == nullptr) return false;
    // Once the finish has replaced the strike as current move, the count still names that strike;
    // this test closes the window then.
    if (!(m_curMove == m_curCombo.GetStrike(n))) return false;
    const float t = m_pOwner->GetAnimTimeInCycle();
    // Both ends are excluded: for a window from 0.4 to 0.7, a time of 0.4 or 0.7 is outside.
    return m_curCombo.GetFinishOpen(n) < t && t < m_curCombo.GetFinishClose(n);
}

bool HandToHand::IsDefendingAgainst(const HandToHand* pUnit) const {
    // The defend machine sets this flag when it is constructed and resets it when destroyed, so
    // being engaged is not enough: the machine must be running.
    return GetOpponent() == pUnit && m_pOwner != nullptr && !m_pOwner->IsDead() &&
           m_pOwner->IsStateFlagSet(Sentient::STATE_FLAG_HTH_DEFEND);
}

void HandToHand::GetAttackerPlacement(QvV3d& position, QvV3d& direction) const {
    ZU_CHECK(m_pOwner, );
    position = m_pOwner->GetPosition();
    HandToHand* pOpponent = GetOpponent();
    Sentient* pOther = pOpponent != nullptr ? pOpponent->GetOwner() : nullptr;
    // Faces the opponent, or keeps the owner's own facing when there is none.
    direction = pOther != nullptr ? UnitFromTo(position, pOther->GetPosition()) : m_pOwner->GetAt();
}

void HandToHand::GetDefenderPlacement(QvV3d& position, QvV3d& direction) const {
    HandToHand* pOpponent = GetOpponent();
    ZU_CHECK_MSG(m_pOwner && pOpponent && pOpponent->GetOwner(), , "m_pOwner && m_pOpponent && m_pOpponent->GetOwner()");
    const QvV3d attacker = pOpponent->GetOwner()->GetPosition();
    const QvV3d d = UnitFromTo(m_pOwner->GetPosition(), attacker);
    // Steps back from the attacker along the line between the two. With the defender at x = 0 and
    // the attacker at x = 5, d is (1, 0, 0) and the defender's place is x = 3.9.
    position = {attacker.x - kDefenderDistance * d.x, attacker.y - kDefenderDistance * d.y,
                attacker.z - kDefenderDistance * d.z};
    // Attacks of types 1 and 3 come from behind: the defender faces away.
    direction = m_attackType == 1 || m_attackType == 3 ? QvV3d{-d.x, -d.y, -d.z} : d;
}

// Stops the hit test and ends the pass-through of a grab. The current move and the opponent remain
// readable until the next ResetMove.
void HandToHand::EndMachine() {
    m_numStruck = 0;
    if (m_pOwner != nullptr) m_pOwner->ClearCollisionIgnore();
    m_stateFlags = 0;
}
