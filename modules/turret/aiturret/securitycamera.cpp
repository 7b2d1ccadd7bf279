// The security camera: attributes and rotators, aiming through the bone
// rotators, target choice and locking, the alarm steps, effects, messages
// and its life cycle.
#include "modules/turret/aiturret/securitycamera.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/sentient.h"
#include "modules/turret/aiturret/aiturretsm.h"
#include "modules/turret/turretutil.h"
#include "pyra/src/vfxbyname.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/typedptrdata.h"

using TOVU::StateMachineSys::AITurretMasterSM;
using TOVU::StateMachineSys::AnimateStateMachine;
using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::StateMachineCreateFn;
using TOVU::StateMachineSys::StateMachineManager;
using TOVU::StateMachineSys::TypedPtrData;

// Aims a turret through two bone rotators, yaw on axis 1 and pitch on axis 0, and picks its target
// from the characters offered to it. A packet sets the tuning and builds the rotators; Activate
// then registers the camera for targeting and starts a state machine with its timings. A running
// tick, while health remains, clears the candidate, runs the base update and then UpdateAlarm,
// which makes the candidate the lock and starts the sighting clock. SetTarget with an entity
// latches that lock, so UpdateAlarm leaves it alone until SetTarget(nullptr) lets go.
const ClassID SecurityCamera::s_classId = "SecurityCamera";

namespace {

constexpr float kDegToRad = 0.017453292f;
// In radians, about 0.057 degrees. A smaller step counts as standing still: RotateTo then reports
// done and AimAtPoint silences the axis.
constexpr float kStillStep = 0.001f;
constexpr float kFltEpsilon = 1.1920929e-7f;
constexpr float kFltMax = 3.4028235e38f;
constexpr ClassID kPlayerClass = "Player";

// A query that succeeds but leaves the pointer null still counts as no, and a null entity is
// answered before it is queried.
bool IsPlayer(Entity* pEntity) {
    void* pVoid = nullptr;
    return pEntity != nullptr && pEntity->QueryInterface(kPlayerClass, &pVoid) && pVoid != nullptr;
}

}  // namespace

// The running tick arrives through the animated entity's link, made at
// post-spawn.
SecurityCamera::SecurityCamera(const AttributePacket* pPacket) : AITurretBase(pPacket) {}

// The rotators go while the entity is still whole, because their release calls back into it to
// remove the bone modifiers. Unregister is needed for a camera destroyed while active, since the
// targeting manager was given a pointer to it.
SecurityCamera::~SecurityCamera() {
    for (Effect& effect : m_effects) effect.handle.Stop();
    m_pYaw.reset();
    m_pPitch.reset();
    Unregister();
    for (CEventId* id : {&m_destroyedMsg, &m_alarmMsg, &m_acquiredMsg, &m_lostMsg}) ReleaseBasePtrOutput(*id);
}

// The loop only remembers the bone names. The rotators are built after it because a bone's rate,
// sweep and rest angle may stand later in the packet than its name.
void SecurityCamera::HandleAttributes(const AttributePacket* pPacket) {
    AITurretBase::HandleAttributes(pPacket);
    const char* yawBone = nullptr;
    const char* pitchBone = nullptr;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_YawBone: yawBone = it->GetAs_QvChar_ptr(); break;
            case CMD_YawSweep: m_yawSweep = it->GetAs_QvFloat(); break;
            case CMD_YawRest: m_yawRest = it->GetAs_QvFloat(); break;
            case CMD_YawScanRate: m_yawScanRate = it->GetAs_QvFloat(); break;
            case CMD_TrackingRate: m_trackingRate = it->GetAs_QvFloat(); break;
            case CMD_PitchBone: pitchBone = it->GetAs_QvChar_ptr(); break;
            case CMD_PitchSweep: m_pitchSweep = it->GetAs_QvFloat(); break;
            case CMD_PitchRest: m_pitchRest = it->GetAs_QvFloat(); break;
            case CMD_PitchRate: m_pitchRate = it->GetAs_QvFloat(); break;
            case CMD_AimFrame: m_aimFrame = ReadFrameCommand(*this, *it); break;
            case CMD_FocusTime: m_focusTime = SecondsToMs(it->GetAs_QvFloat()); break;
            case CMD_ScanPause: m_scanPause = SecondsToMs(it->GetAs_QvFloat()); break;
            case CMD_SearchTime: m_searchTime = SecondsToMs(it->GetAs_QvFloat()); break;
            case CMD_Animation: SetAnimation(it->GetAs_QvChar_ptr(), true, false); break;
            case CMD_DestroyedMsg: RegisterBasePtrOutput(m_destroyedMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_AcquiredMsg: RegisterBasePtrOutput(m_acquiredMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_LostMsg: RegisterBasePtrOutput(m_lostMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_AlarmMsg: RegisterBasePtrOutput(m_alarmMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_AlarmInterval: m_alarmInterval = SecondsToMs(it->GetAs_QvFloat()); break;
            case CMD_TargetingFlags: m_targetingFlags = it->GetAs_QvUInt32(); break;
            case CMD_TrackingEffect:
            case CMD_LostEffect:
            case CMD_ActiveEffect:
                // The three effect commands run in the order of the effect slots, so the
                // difference is the slot: CMD_LostEffect is 21, and 21 - 20 gives EFFECT_LOST, 1.
                m_effects[it->GetCommandId() - CMD_TrackingEffect].name = EffectFromCommand(*it);
                break;
            default: break;
        }
    }
    // A rotator that does not bind is deleted: its axis answers 0.
    const struct {
        const char* bone;
        std::unique_ptr<BoneRotator>& rotator;
        uint32_t axis;
        float rate, sweep;
    } rotators[] = {{yawBone, m_pYaw, 1, m_yawScanRate, m_yawSweep}, {pitchBone, m_pPitch, 0, m_pitchRate, m_pitchSweep}};
    for (const auto& r : rotators) {
        // A packet that names no bone for an axis leaves its existing rotator untouched, with the
        // rate and limits it already had.
        if (r.bone == nullptr) continue;
        if (!r.rotator) r.rotator = std::make_unique<BoneRotator>();
        // The rate goes in as radians per second but the limits as degrees, which the rotator
        // converts itself. The sweep is the full width around zero: the default yaw sweep of 90
        // gives limits of -45 and 45.
        if (!r.rotator->Init(this, r.bone, r.rate * kDegToRad, -r.sweep * 0.5f, r.sweep * 0.5f)) {
            r.rotator.reset();
            continue;
        }
        // Init has reset the rotation to identity, so the axis is put back to its rest angle. The
        // limits apply here too: a yaw rest of 60 with a sweep of 90 ends at 45, and a pitch sweep
        // left at 0 holds the pitch at 0.
        r.rotator->SetAngles(r.axis, m_pitchRest, m_yawRest, 0.0f);
    }
}

bool SecurityCamera::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return AITurretBase::QueryInterface(classId, ppInterface);
}

// Dead cameras ignore the tick. The null test comes first so that a message without an id cannot
// match a tick id that is itself null.
void SecurityCamera::HandleEvents(const CMsg& msg) {
    AITurretBase::HandleEvents(msg);
    if (msg.Id != nullptr && msg.Id == GetMsgId(iMsgRunningTick) && m_health > 0.0f)
        Update(GetGameTimeMs(), GetGameDeltaSeconds());
}

// --- Aiming ----------------------------------------------------------------------

void SecurityCamera::AimFrameWorldMatrix(QvMatrix& out) {
    if (!IsFrameValid()) {
        out = *GetMatrix();
        return;
    }
    FrameWorldMatrix(*this, m_aimFrame, out);
}

// The direction is the aim frame's at axis as stored, without normalising; IsTargetInCone does
// that for itself.
void SecurityCamera::GetAimDirection(QvV3d& out) {
    if (!IsFrameValid()) return AITurretBase::GetAimDirection(out);
    QvMatrix m;
    AimFrameWorldMatrix(m);
    out = m.at;
}

void SecurityCamera::GetAimMatrix(QvMatrix& out) {
    if (!IsFrameValid()) return AITurretBase::GetAimMatrix(out);
    AimFrameWorldMatrix(out);
}

void SecurityCamera::GetAimPosition(QvV3d& out) {
    if (!IsFrameValid()) return AITurretBase::GetAimPosition(out);
    QvMatrix m;
    AimFrameWorldMatrix(m);
    out = m.pos;
}

// The order is x, y, z, the same as SetAxisAngles takes, so pitch stands before yaw.
void SecurityCamera::GetRestAngles(float (&out)[3]) {
    out[0] = m_pitchRest;
    out[1] = m_yawRest;
    out[2] = 0.0f;
}

// Called on every motion step, so the sound is started only when it is not already playing;
// otherwise it would restart each tick.
void SecurityCamera::FollowMotion(uint32_t axis, bool moving) {
    if (!moving)
        StopAxisSound(axis);
    else if (!IsAxisSoundPlaying(axis))
        PlayAxisSound(axis);
}

// Returns the rotator's limit result as a float: -1 at the minimum, 1 at the maximum, 0 between
// them. Having reached a limit silences the axis even if the requested step was large, since the
// bone can follow it no further.
float SecurityCamera::AimAtPoint(uint32_t axis, const QvV3d& point, float dt) {
    BoneRotator* pRotator = GetRotator(axis);
    if (pRotator == nullptr) return 0.0f;
    float step = 0.0f;
    const int32_t limit = pRotator->AimAt(axis, dt, point, &step);
    FollowMotion(axis, !(std::fabs(step) < kStillStep || limit != 0));
    return float(limit);
}

float SecurityCamera::AimAt(uint32_t axis, Entity* pEntity, float dt) {
    if (pEntity == nullptr) return 0.0f;
    QvV3d point;
    GetEntityAimPoint(pEntity, point);
    // The qualified name bypasses virtual dispatch, so an override of AimAtPoint in a derived
    // class is not used from here.
    return SecurityCamera::AimAtPoint(axis, point, dt);
}

// The direction multiplies the rotator's current rate, so its sign picks the way to turn. At the
// default 5 degrees per second, a direction of -1 over 0.1 seconds turns the yaw by -0.5 degrees.
float SecurityCamera::Scan(uint32_t axis, float dt, float direction) {
    BoneRotator* pRotator = GetRotator(axis);
    if (pRotator == nullptr) return 0.0f;
    const int32_t limit = pRotator->Rotate(axis, direction, dt);
    FollowMotion(axis, limit == 0);
    return float(limit);
}

bool SecurityCamera::RotateTo(uint32_t axis, float dt, float angleDegrees) {
    BoneRotator* pRotator = GetRotator(axis);
    // An axis without a rotator cannot move further: it is done, so that a
    // camera without a pitch bone still tracks and leaves its reset.
    if (pRotator == nullptr) return true;
    float step = 0.0f;
    // The goal is converted because RotateTowards works in radians, unlike SetAngles.
    const int32_t limit = pRotator->RotateTowards(axis, dt, angleDegrees * kDegToRad, &step);
    // An angle beyond the limits can never be reached, so running into a limit also counts as
    // done; otherwise a caller waiting for the goal would wait forever.
    const bool done = std::fabs(step) < kStillStep || limit != 0;
    FollowMotion(axis, !done);
    return done;
}

void SecurityCamera::SetAxisAngles(uint32_t axis, const float (&degrees)[3]) {
    if (BoneRotator* pRotator = GetRotator(axis)) pRotator->SetAngles(axis, degrees[0], degrees[1], degrees[2]);
}

// Without a locked target the output is left as it was, so the caller must give it a value
// beforehand.
void SecurityCamera::GetTargetAimPoint(QvV3d& out) {
    if (Entity* pTarget = m_lockedTarget.Get()) GetEntityAimPoint(pTarget, out);
}

// Compares cosines, so a larger dot product means closer to the aim. With the default 10 degree
// half angle, a point 10 units ahead and 1 aside gives 0.995 and is inside; 2 aside gives 0.981,
// below 0.985, and is outside.
bool SecurityCamera::IsTargetInCone(Entity* pEntity) {
    if (pEntity == nullptr) return false;
    QvV3d eye, aim, point;
    GetAimPosition(eye);
    GetAimDirection(aim);
    GetEntityAimPoint(pEntity, point);
    return QvV3dDot(UnitOrZero(QvV3dDifference(point, eye)), UnitOrZero(aim)) >= m_coneCosine;
}

// --- Targets -----------------------------------------------------------------------

void SecurityCamera::SetTarget(Entity* pEntity) {
    const float trackingRate = m_trackingRate * kDegToRad;
    // Latching raises both rotators from their scanning rates to the tracking rate; the branch for
    // null puts the scanning rates back.
    if (pEntity != nullptr) {
        m_lockedTarget = pEntity;
        m_latched = 1;
        SendBaseMessage(m_acquiredMsg, pEntity);
        StartEffect(EFFECT_TRACKING);
        if (m_pYaw) m_pYaw->SetRate(trackingRate);
        if (m_pPitch) m_pPitch->SetRate(trackingRate);
        return;
    }
    StopEffect(EFFECT_TRACKING);
    StartEffect(EFFECT_LOST);
    // The loss message carries 0 in place of an entity and goes out while the lock is still held;
    // the pointers are cleared after it.
    if (m_lostMsg.IsRegistered()) CEventHandler::SendMsgIfLinked(CMsg(m_lostMsg, uintptr_t{0}));
    m_lockedTarget = nullptr;
    m_candidate = nullptr;
    // This must fall together with the lock: while it is set, UpdateAlarm neither drops a sighting
    // nor locks a new candidate.
    m_latched = 0;
    if (m_pYaw) m_pYaw->SetRate(m_yawScanRate * kDegToRad);
    if (m_pPitch) m_pPitch->SetRate(m_pitchRate * kDegToRad);
}

// Returns true only for the character already locked, which becomes the candidate whatever its
// distance. Others compete on squared distance, which orders them as the distance would without a
// square root: offers at 5 and 3 units compare as 25 and 9, and the second wins.
bool SecurityCamera::OfferTarget(Sentient* pCandidate) {
    if (pCandidate == nullptr) return false;
    if (pCandidate == m_lockedTarget.Get()) {
        m_candidate = pCandidate;
        return true;
    }
    const QvV3d d = QvV3dDifference(pCandidate->GetPosition(), GetPosition());
    const float distanceSq = QvV3dDot(d, d);
    if (distanceSq < m_bestDistance) {
        m_bestDistance = distanceSq;
        m_candidate = pCandidate;
    }
    return false;
}

// Candidate and best distance start afresh before the base update, so the offers of this tick
// compete only with each other. UpdateAlarm must come last because it reads the winner.
void SecurityCamera::Update(uint32_t timeMs, float dt) {
    m_bestDistance = kFltMax;
    m_candidate = nullptr;
    AITurretBase::Update(timeMs, dt);
    UpdateAlarm(timeMs, dt);
}

void SecurityCamera::UpdateAlarm(uint32_t timeMs, float) {
    Entity* pCandidate = m_candidate.Get();
    if (pCandidate == nullptr) {
        // Losing sight before the latch forgets the sighting altogether, so the next one counts
        // from zero. Once latched, the lock and its start time survive a tick without a candidate.
        if (m_sightingStart != 0 && !m_latched) {
            m_sightingStart = 0;
            m_lockedTarget = nullptr;
        }
        return;
    }
    // A new candidate restarts the clock, so time spent watching one character is not credited to
    // another.
    if (pCandidate != m_lockedTarget.Get() && !m_latched) {
        m_lockedTarget = pCandidate;
        m_sightingStart = timeMs;
    }
    const uint32_t seen = timeMs - m_sightingStart;
    if (GetHostility(pCandidate) != 0.0f) {
        if (seen > m_focusTime && timeMs - m_alarmStamp > m_alarmInterval) m_alarmStamp = timeMs;
    } else if (float(seen) > m_nonPlayerAlertTime * 1000.0f) {
        SendBaseMessage(m_alarmMsg, m_lockedTarget.Get());
    }
}

// The alert time is the focus time for a player and the non-player time, kept in seconds, for
// others. With a focus time of 2000 ms, a player sighted 500 ms ago gives 0.25.
float SecurityCamera::GetAlertLevel() {
    Entity* pTarget = m_lockedTarget.Get();
    if (m_sightingStart == 0 || pTarget == nullptr || GetUpdateStamp() == 0) return 0.0f;
    const float alertMs = IsPlayer(pTarget) ? float(m_focusTime) : m_nonPlayerAlertTime * 1000.0f;
    // A zero alert time means full alert at once and must not reach the division.
    if (alertMs <= kFltEpsilon) return 1.0f;
    const float level = float(GetGameTimeMs() - m_sightingStart) / alertMs;
    return level < 1.0f ? level : 1.0f;
}

// --- Life cycle ----------------------------------------------------------------------

AITurretMasterSM* SecurityCamera::GetMachine() {
    StateMachine* pRoot = GetStateMachineTree().GetRoot();
    if (pRoot == nullptr) return nullptr;
    // The class id is checked because static_cast checks nothing at run time. A slave machine is
    // accepted too and handled through the master type.
    const uint32_t id = pRoot->GetClassID();
    return id == AITurretMasterSM::kClassID || id == TOVU::StateMachineSys::AITurretSlaveSM::kClassID
               ? static_cast<AITurretMasterSM*>(pRoot)
               : nullptr;
}

void SecurityCamera::StartMachine(uint32_t classID, const char* tableName) {
    auto& tree = GetStateMachineTree();
    // The old root goes before the new machine is looked up, so if any later step fails the camera
    // is left with no machine.
    if (tree.GetRoot() != nullptr) tree.Remove(tree.GetRoot());
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return;
    StateMachineCreateFn create = pManager->FindCreateFunction(classID);
    if (create == nullptr) return;
    TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(this)};
    StateMachine* pMachine = create(StateMachineManager::GetStateTableIDFromName(tableName), &params);
    if (pMachine == nullptr) return;
    // The machine receives its timings before it enters the tree.
    static_cast<AITurretMasterSM*>(pMachine)->Configure(m_scanPause, kMachineSecondTimeMs, m_searchTime, m_focusTime);
    tree.Insert(GetGameTimeMs(), GetGameDeltaSeconds(), pMachine, nullptr, false);
}

void SecurityCamera::StartBrain() { StartMachine(AITurretMasterSM::kClassID, AITurretMasterSM::kTableName); }

// Registration comes before the active test, so a call on a camera that is already active can
// still register it. The flag keeps it from being added twice, and a dead camera does neither.
void SecurityCamera::Activate(Entity* pWaker) {
    if (m_health <= 0.0f) return;
    if ((m_targetingFlags & TARGETING_REGISTER) != 0 && !m_registered) {
        m_targetInfo.pTarget = this;
        if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr())
            m_registered = pTargets->AddTarget(m_targetInfo, kTargetType) ? 1 : 0;
    }
    if (IsActive()) return;
    StartEffect(EFFECT_ACTIVE);
    AITurretBase::Activate(pWaker);
    StartBrain();
}

void SecurityCamera::Deactivate() {
    if (!IsActive()) return;
    // Releasing the target starts the lost effect, so the loop that stops the effects has to
    // follow it. The loss message goes out even if nothing was locked.
    SetTarget(nullptr);
    for (uint32_t i = 0; i < NUM_EFFECTS; ++i) StopEffect(i);
    AITurretBase::Deactivate();
    Unregister();
}

// The flag makes repeated calls harmless, which matters because Deactivate, OnDeath and the
// destructor can all reach this for one camera.
void SecurityCamera::Unregister() {
    if (!m_registered) return;
    if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr()) pTargets->RemoveTarget(this, kTargetType);
    m_registered = 0;
}

void SecurityCamera::OnDeath(const DamageData& damage, uint32_t timeMs) {
    AITurretBase::OnDeath(damage, timeMs);
    Deactivate();
    m_sightingStart = 0;
    SendBaseMessage(m_destroyedMsg, this);
    // Deactivate returns early on an inactive camera without unregistering, so this call covers
    // that case.
    Unregister();
}

void SecurityCamera::StartEffect(uint32_t index) {
    Effect& effect = m_effects[index];
    if (effect.name.IsNull()) return;
    QvMatrix m;
    AimFrameWorldMatrix(m);
    // The frame id carries flag bits below the index, which the shift removes. With an invalid
    // frame the effect uses index 0 and the entity's own matrix.
    const int32_t bone = IsFrameValid() ? int32_t(m_aimFrame >> FRAMEQUERY_INDEX_SHIFT) : 0;
    Create_ByName(&effect.handle, effect.name, &m, 0, this, bone);
}

void SecurityCamera::StopEffect(uint32_t index) {
    Effect& effect = m_effects[index];
    if (!effect.name.IsNull()) effect.handle.Stop();
}
