// The AI turret base: attributes, wake and sleep, the phantom, the target
// search, damage and death, motor sounds, the sight perception and its
// debug drawing.
#include "modules/turret/aiturret/aiturretbase.h"

#include <cmath>

#include "audio/game/sys/audiosys.h"
#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/sentient.h"
#include "modules/turret/turretutil.h"
#include "modules/utils/guidcommand.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "statemachine/interruptablesm.h"

// Drives what the computer-controlled turrets share, leaving aiming and target choice to virtual
// methods. The spawn message wakes the turret or puts it to sleep and places its phantom; later
// messages wake it, put it to sleep or damage it. While it is awake, Update looks for hostile
// sentients through the perception, offers the visible ones to the derived turret, then steps the
// machine tree. Damage lowers m_health and reaches the same tree as an interrupt. The perception
// is a member that points back at its turret and asks it for eye and aim.
const ClassID AITurretBase::s_classId = "AITurretBase";
const ClassID IAITurretBasePerception::s_classId = "IAITurretBasePerception";

namespace {

constexpr float kDegToRad = 0.017453292f;

// May be null, and the callers treat that differently: the sight ray counts as clear, while adding
// the phantom asserts and gives up.
PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* pManager = PhysicsManager::GetSingletonPtr();
    return pManager != nullptr ? pManager->GetWorld() : nullptr;
}

}  // namespace

// --- Perception ----------------------------------------------------------------

IAITurretBasePerception::IAITurretBasePerception() {
    // Called with the member's own default to derive the cosine; the 0 that m_cosHalfFov starts
    // with would mean a half angle of 90 degrees.
    SetFieldOfView(m_fieldOfView);
    SetBlind(false);
    SetDeaf(true);
}

void IAITurretBasePerception::SetFieldOfView(float degrees) {
    m_fieldOfView = degrees;
    // Cached so that a cone test needs no trigonometry. The default 60 degrees gives cos(30°),
    // about 0.866. Change the angle only through this method, or the two values drift apart.
    m_cosHalfFov = std::cos(degrees * 0.5f * kDegToRad);
}

void IAITurretBasePerception::HandleAttributes(const AttributePacket* pPacket) {
    IPerception::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Spare: m_spare = it->GetAs_QvFloat(); break;
            case CMD_SightRange: m_sightRange = it->GetAs_QvFloat(); break;
            case CMD_FieldOfView: SetFieldOfView(it->GetAs_QvFloat()); break;
            default: break;
        }
    }
}

// Needs an owner and does not check for one; the public queries test m_pTurret before calling it,
// and the turret's constructor sets it before any search.
IAITurretBasePerception::View IAITurretBasePerception::GetView() {
    View view{};
    m_pTurret->GetAimPosition(view.eye);
    m_pTurret->GetAimDirection(view.aim);
    // The cone test compares a dot product with a cosine, which holds only for a direction of unit
    // length.
    view.aim = UnitOrZero(view.aim);
    return view;
}

bool IAITurretBasePerception::IsInViewConeFrom(const View& view, const QvV3d& point, bool ignoreRange) const {
    const QvV3d v = QvV3dDifference(point, view.eye);
    const float distance = QvV3dLengthOf(v);
    if (!ignoreRange && m_sightRange < distance) return false;
    // A point at the eye has no direction of its own: it lies on the aim.
    if (!(distance > 0.0f)) return true;
    // Both vectors have unit length, so the dot product is the cosine of the angle between them,
    // and a larger value means closer to the aim. With a limit of 0.866, a point 45 degrees off
    // gives 0.707 and is outside.
    return QvV3dDot(QvV3dScaled(v, 1.0f / distance), view.aim) >= m_cosHalfFov;
}

bool IAITurretBasePerception::IsInViewCone(const QvV3d& point, bool ignoreRange) {
    ZU_CHECK_MSG(m_pTurret, false, "m_pOwner");
    return IsInViewConeFrom(GetView(), point, ignoreRange);
}

bool IAITurretBasePerception::CanSeePoint(const QvV3d& point, bool ignoreRange, const QvV3d* pEyeBase) {
    ZU_CHECK_MSG(m_pTurret, false, "m_pOwner");
    const View view = GetView();
    // The eye offset moved to another base; the cone stays the owner's own.
    const QvV3d eye = pEyeBase != nullptr ? QvV3dSum(QvV3dDifference(view.eye, m_pTurret->GetPosition()), *pEyeBase)
                                          : view.eye;
    const QvV3d d = QvV3dDifference(point, eye);
    // Cheap tests come before the ray cast. This one is strict: at the default range of 512 a
    // point exactly 512 away is refused, though the cone test alone would take it.
    if (!ignoreRange && QvV3dDot(d, d) >= m_sightRange * m_sightRange) return false;
    if (!IsInViewConeFrom(view, point, false)) return false;
    return IsLineClear(eye, point);
}

// The same order of tests as CanSeePoint, on a view the caller already holds, so a search over
// many candidates does not ask the turret for its aim each time.
bool IAITurretBasePerception::CanSeePointFrom(const View& view, const QvV3d& point, bool ignoreRange) {
    const QvV3d d = QvV3dDifference(point, view.eye);
    if (!ignoreRange && QvV3dDot(d, d) >= m_sightRange * m_sightRange) return false;
    if (!IsInViewConeFrom(view, point, false)) return false;
    return IsLineClear(view.eye, point);
}

bool IAITurretBasePerception::IsLineClear(const QvV3d& eye, const QvV3d& point) {
    PhysicsKit::World* pWorld = PhysicsWorld();
    // Without a physics world nothing blocks the line.
    if (pWorld == nullptr) return true;
    const RayQuery ray(eye, point, CollisionFilter::MakeDetailedFilterInfo(m_sightFilter));
    PhysicsKit::WorldRayCastOutput output;
    pWorld->CastRay(ray, output);
#if !defined(HALDEN_FINAL)
    if (m_pTurret->IsDebugDisplay()) DebugDrawLine(&eye, &point, 255, 0, 0);
#endif
    // Any hit blocks the view, and what was hit is not looked at. An entity whose own shape meets
    // the sight filter could therefore hide its own aim point.
    return !output.HasHit();
}

bool IAITurretBasePerception::CanSeeEntity(Entity* pEntity, bool ignoreRange, const QvV3d* pEyeBase) {
    if (pEntity == nullptr) return false;
    QvV3d aim;
    // Sight is judged by this single point, so an entity with only its lower part in the open is
    // not seen.
    AITurretBase::GetEntityAimPoint(pEntity, aim);
    return CanSeePoint(aim, ignoreRange, pEyeBase);
}

bool IAITurretBasePerception::IsWithinDistanceSq(const QvV3d& point, float limitSq) {
    ZU_CHECK_MSG(m_pTurret, false, "m_pOwner");
    const QvV3d d = QvV3dDifference(point, m_pTurret->GetPosition());
    return QvV3dDot(d, d) <= limitSq;
}

// --- Turret base -----------------------------------------------------------------

AITurretBase::AITurretBase(const AttributePacket* pPacket) : Animated(pPacket, kMsgPriority) {
    m_perception.SetTurret(this);
    // Only the handle is taken here; SetTeam also enters the turret into the group. Without a
    // group manager the handle stays -1 and GetHostility answers 1 for everyone.
    if (GroupManager::GetSingletonPtr() != nullptr) m_teamGroup = Sentient::GetTeamOneGroup();
    // The animated entity links iMsgPostSpawnInitialize and, from then on,
    // the running tick.
}

AITurretBase::~AITurretBase() {
    if (m_pPhantom != nullptr) {
        // The phantom leaves the world before the turret's reference is dropped, because it
        // carries a pointer to this entity that physics queries could still follow.
        RemovePhantom();
        m_pPhantom->RemoveReference();
        m_pPhantom = nullptr;
    }
    StopAxisSound(1);
    StopAxisSound(0);
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
    // Messages linked only in some states are tested first, since a turret that never woke has no
    // damage link to undo.
    if (IsLinkedToMsg(iMsgDamage)) UnLinkMsg(iMsgDamage);
    ReleaseBasePtrActivation(*this, m_wakeMsg);
    ReleaseBasePtrActivation(*this, m_sleepMsg);
    m_smTree.RemoveRoot();
}

void AITurretBase::HandleAttributes(const AttributePacket* pPacket) {
    Animated::HandleAttributes(pPacket);
    // The perception is no entity of its own; it picks its section out of the turret's packet.
    m_perception.HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Flags: m_flags = it->GetAs_QvUInt32(); break;
            case CMD_Health: m_health = it->GetAs_QvFloat(); break;
            case CMD_WakeMsg: RegisterBasePtrActivation(*this, m_wakeMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_SleepMsg: RegisterBasePtrActivation(*this, m_sleepMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_Axis1Sound: ReadGuidCommand(*it, m_soundGuid[1], "pGuid"); break;
            case CMD_Axis0Sound: ReadGuidCommand(*it, m_soundGuid[0], "pGuid"); break;
            case CMD_Team: SetTeam(it->GetAs_QvUInt32()); break;
            default: break;
        }
    }
    // The render link follows the debug flag on every attribute update, in both directions; the
    // link tests keep it from being added or removed twice.
    if (IsDebugDisplay()) {
        if (!IsLinkedToMsg(iMsgDoRender)) LinkMsg(iMsgDoRender, nullptr, kMsgPriority);
    } else if (IsLinkedToMsg(iMsgDoRender)) {
        UnLinkMsg(iMsgDoRender);
    }
}

bool AITurretBase::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    if (IsSameClass(classId, IAITurretBasePerception::s_classId)) {
        *ppInterface = &m_perception;
        return true;
    }
    return Animated::QueryInterface(classId, ppInterface);
}

void AITurretBase::SetTeam(uint32_t team) {
    const char* const kTeams[] = {"TeamOne", "TeamTwo", "TeamPlayer"};
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    // An unknown team, a missing manager or a missing group returns before anything changes, so
    // the earlier team stays in force. Team 1, for example, looks up "TeamTwo" and stores its
    // handle.
    if (team >= 3 || pGroups == nullptr) return;
    const int32_t group = pGroups->GetGroupHandleFromGroupName(kTeams[team]);
    if (group < 0) return;
    pGroups->AddToGroup(this, group);
    m_teamGroup = group;
}

float AITurretBase::GetHostility(Entity* pOther) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    // Without a team to compare with, everyone counts as hostile.
    if (pGroups == nullptr || m_teamGroup < 0) return 1.0f;
    return pGroups->IsGroupMember(pOther, m_teamGroup) ? 0.0f : 1.0f;
}

void AITurretBase::HandleEvents(const CMsg& msg) {
    Animated::HandleEvents(msg);
    // Ids are compared as pointers below, so a message with no id must not get as far as matching
    // an id that is itself null.
    if (msg.Id == nullptr) return;
    // Wake and sleep messages are optional, hence the registration tests. If the level gives both
    // the same message, this branch takes it and the turret only wakes.
    if (m_wakeMsg.IsRegistered() && msg.Id == GetMsgId(m_wakeMsg)) {
        Entity* pWaker = nullptr;
        BasePtrMsgData* pData = BasePtrMsgData::FromMsg(msg);
        if (pData != nullptr && pData->m_pBase.Get() != nullptr)
            pWaker = Base::QueryInterface<Entity>(pData->m_pBase.Get(), Entity::s_classId);
        // The waker is null when the message carries no object or one that is not an entity.
        Activate(pWaker);
    } else if (m_sleepMsg.IsRegistered() && msg.Id == GetMsgId(m_sleepMsg)) {
        Deactivate();
    } else if (msg.Id == GetMsgId(iMsgDamage)) {
        if (const DamageData* pDamage = DamageData::FromMsg(msg))
            OnDamage(*pDamage, GetGameTimeMs(), GetGameDeltaSeconds());
    } else if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        // The flag is read here rather than in the constructor, because attributes have been
        // handled by the time of the post-spawn message.
        if ((m_flags & FLAG_START_ASLEEP) == 0)
            Activate(nullptr);
        else
            Deactivate();
        if (m_pPhantom == nullptr) CreatePhantom();
        AddPhantom();
        // Unlinked so that the start state is not applied a second time over a later wake or
        // sleep.
        if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
        if (IsDebugDisplay() && IsActive()) DrawDebug();
    }
}

void AITurretBase::CreatePhantom() {
    ZU_CHECK_MSG(!m_pPhantom, , "!m_pPhantom");
    auto* pSphere = new PhysicsKit::SphereShape(kPhantomRadius);
    ZU_CHECK_MSG(pSphere, , "pSphere");
    const QvV3d at = GetPosition();
    PhysicsKit::Transform t = PhysicsKit::Transform::Identity();
    t.translation = {at.x, at.y, at.z, 1.0f};
    // The reference that comes with this creation belongs to the turret and is released in the
    // destructor.
    m_pPhantom = new PhysicsKit::SimpleShapePhantom(
        pSphere, t, CollisionFilter::MakeFilterInfo(kPhantomLayer, kPhantomMaterial, GetCollisionId()));
    // The phantom keeps its own reference on the sphere.
    pSphere->RemoveReference();
    ZU_CHECK_MSG(m_pPhantom, , "m_pPhantom");
    // Lets a physics query that meets the sphere find the turret it stands for.
    PhysicsProperty::SetEntityPtr(*m_pPhantom, this);
}

void AITurretBase::AddPhantom() {
    // A phantom already in a world is left alone, so a repeated call neither adds it twice nor
    // moves it.
    if (m_pPhantom == nullptr || m_pPhantom->GetWorld() != nullptr) return;
    PhysicsKit::World* pWorld = PhysicsWorld();
    ZU_CHECK_MSG(pWorld, , "pWorld");
    pWorld->AddPhantom(m_pPhantom);
    const QvV3d at = GetPosition();
    // The transform set at creation may be out of date if the phantom was made earlier, so the
    // position is read again.
    m_pPhantom->SetPosition({at.x, at.y, at.z, 1.0f});
}

void AITurretBase::RemovePhantom() {
    if (m_pPhantom == nullptr || m_pPhantom->GetWorld() == nullptr) return;
    m_pPhantom->GetWorld()->RemovePhantom(m_pPhantom);
}

void AITurretBase::GetAimDirection(QvV3d& out) { out = GetMatrix()->at; }
void AITurretBase::GetAimMatrix(QvMatrix& out) { out = *GetMatrix(); }
void AITurretBase::GetAimPosition(QvV3d& out) { out = GetPosition(); }
bool AITurretBase::OfferTarget(Sentient*) { return false; }

void AITurretBase::Activate(Entity*) {
    m_active = 1;
    // Damage arrives only from the first wake on. The test prevents a second link when the turret
    // is woken while awake; Deactivate leaves the link in place.
    if (!IsLinkedToMsg(iMsgDamage)) LinkMsg(iMsgDamage, kDamageMsgFormat, kMsgPriority);
}

void AITurretBase::Deactivate() {
    m_active = 0;
    m_updateStamp = 0;
    StopAxisSound(1);
    StopAxisSound(0);
    // Sleeping discards the root machine rather than pausing it, so the tree is empty until a new
    // root is set. OnDamage therefore has to allow for a null root.
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
}

void AITurretBase::ScanForTargets() {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr) return;
    // A copy: an offer may change the group.
    uint32_t count = 0;
    for (Entity* pMember : pGroups->GetGroupMembers(kSentientGroup)) {
        // Members beyond the first 256 are not looked at in this search.
        if (count == kMaxScanCandidates) break;
        m_scanBuffer[count++] = pMember;
    }
    // The turret does not move while it searches: its view is read once.
    const IAITurretBasePerception::View view = m_perception.GetView();
    for (uint32_t i = 0; i < count; ++i) {
        auto* pSentient = Base::QueryInterface<Sentient>(m_scanBuffer[i], Sentient::s_classId);
        // Friends are dropped before the sight test, which may cost a ray cast.
        if (pSentient == nullptr || GetHostility(pSentient) == 0.0f) continue;
        QvV3d aim;
        GetEntityAimPoint(pSentient, aim);
        if (!m_perception.CanSeePointFrom(view, aim, false)) continue;
        // Candidates are offered in group order, not by distance, and the first one accepted ends
        // the search.
        if (OfferTarget(pSentient)) break;
    }
}

void AITurretBase::Update(uint32_t timeMs, float dt) {
    // The stamp moves on only after more than 5000 ms: from 1000 it stays at time 6000 and becomes
    // 6001 at time 6001. Unsigned subtraction keeps the difference right when the clock wraps.
    // This runs for a sleeping turret too.
    if (timeMs - m_updateStamp > kUpdateStampPeriodMs) m_updateStamp = timeMs;
    if (!IsActive()) return;
    // The search comes before the machine step, so the machines can act on a target accepted in
    // this same update.
    ScanForTargets();
    m_smTree.SendEvent(timeMs, dt, 0);
}

void AITurretBase::OnDamage(const DamageData& damage, uint32_t timeMs, float) {
    m_health -= damage.m_fDamage;
    // The cast is unchecked: a derived turret must use an InterruptableSM as the root of its tree.
    auto* pRoot = static_cast<TOVU::StateMachineSys::InterruptableSM*>(m_smTree.GetRoot());
    // From 100 health, a hit of 30 leaves 70 and raises the pain interrupt; a hit of 100 leaves
    // exactly 0, which counts as death.
    if (m_health > 0.0f) {
        if (pRoot != nullptr) pRoot->Interrupt(kInterruptPain);
        return;
    }
    m_health = 0.0f;
    // The tree is told before OnDeath runs, so an override of OnDeath finds the death interrupt
    // already raised.
    if (pRoot != nullptr) pRoot->Interrupt(kInterruptDeath);
    OnDeath(damage, timeMs);
}

void AITurretBase::OnDeath(const DamageData&, uint32_t) {
    // Stops further hits from reporting the death again; an override that does not call this keeps
    // the damage link.
    if (IsLinkedToMsg(iMsgDamage)) UnLinkMsg(iMsgDamage);
}

void AITurretBase::PlayAxisSound(uint32_t index) {
    if (index >= 2 || m_soundGuid[index].IsNull()) return;
    // The handle is about to be overwritten, and without it the old sound could no longer be
    // stopped.
    StopAxisSound(index);
    m_soundHandle[index] = PlayGuidSound(*this, m_soundGuid[index]);
}

void AITurretBase::StopAxisSound(uint32_t index) {
    if (index >= 2 || m_soundHandle[index] == 0) return;
    Audio_StopSound(m_soundHandle[index]);
    // Zero marks the slot as empty, so stopping again does nothing.
    m_soundHandle[index] = 0;
}

// Tells whether a handle is held, not whether the sound is still heard: one that has run out
// counts until StopAxisSound clears it.
bool AITurretBase::IsAxisSoundPlaying(uint32_t index) const { return index < 2 && m_soundHandle[index] != 0; }

void AITurretBase::SendBaseMessage(CEventId& id, Base* pObject) { SendAboutObject(id, pObject); }

void AITurretBase::GetEntityAimPoint(Entity* pEntity, QvV3d& out) {
    // The output is left unwritten for a null entity, so callers check first or set it beforehand.
    if (pEntity == nullptr) return;
    QvV3d min, max;
    pEntity->CopyPosition(min, max);
    // A box from (0, 0, 0) to (2, 4, 2) gives (1, 3, 1).
    out = {min.x + (max.x - min.x) * 0.5f, min.y + (max.y - min.y) * 0.75f, min.z + (max.z - min.z) * 0.5f};
}

void AITurretBase::DrawDebug() {
#if !defined(HALDEN_FINAL)
    QvV3d eye, aim;
    QvMatrix m;
    GetAimPosition(eye);
    GetAimDirection(aim);
    GetAimMatrix(m);
    aim = UnitOrZero(aim);
    const float range = m_perception.GetSightRange();
    const float half = m_perception.GetFieldOfView() * 0.5f;
    // Three lines as long as the sight range: the aim itself and the two edges of the field of
    // view, turned about the turret's own up axis. With 60 degrees they lie at 0, -30 and 30.
    for (float degrees : {0.0f, -half, half}) {
        QvMatrix turn;
        QvMatrixSetIdentity(&turn);
        QvMatrixRotate(&turn, &m.up, degrees, qvCOMBINE_REPLACE);
        QvV3d dir;
        QvV3dTransformVector(&dir, &aim, &turn);
        const QvV3d end = QvV3dSum(eye, QvV3dScaled(dir, range));
        DebugDrawLine(&eye, &end, 0, 255, 0);
    }
    if (m_pPhantom != nullptr) {
        const PhysicsKit::Transform t = m_pPhantom->GetTransform();
        const QvV3d c{t.translation.x, t.translation.y, t.translation.z};
        const QvV3d r{kPhantomRadius, kPhantomRadius, kPhantomRadius};
        // The drawing call takes two corners, so the centre is widened by the radius each way.
        const QvV3d lo = QvV3dDifference(c, r), hi = QvV3dSum(c, r);
        DebugDrawBoxSphere(lo, hi, 255, 255, 255);
    }
#endif
}
