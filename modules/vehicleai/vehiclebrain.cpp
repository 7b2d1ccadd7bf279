// The vehicle brain: binding after spawn, attaching and detaching the
// vehicle, the per-tick update, the stuck test, hostility and the vehicle's
// side of scripted sequences.
#include "modules/vehicleai/vehiclebrain.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/sentient.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/vehicleaism.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicleai/vehiclescriptedsequencesm.h"
#include "modules/vehicles/basevehicle.h"
#include "statemachine/statemachinemanager.h"

using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::StateMachineManager;
using TOVU::StateMachineSys::VehicleScriptedSequenceSM;
using TOVU::StateMachineSys::VehicleSMParams;

// This text does two jobs: QueryInterface matches it, and HandleAttributes uses it to pick this
// class's commands out of the packet.
const ClassID VehicleBrain::s_classId = "VehicleBrain";

namespace {

constexpr ClassID kVehicleProxyClassId = "VehicleProxy";
// The targeting type the brain registers its vehicle under.
constexpr uint32_t kTargetType = 0;

// Class ids are C strings, so they are compared by content and not by address. A null first
// argument matches nothing; the second must not be null.
bool IsClass(ClassID a, ClassID b) { return a != nullptr && std::strcmp(a, b) == 0; }

// The handler of the identifier as the class, or null: none found leaves
// the brain unbound quietly, a found one of another class asserts.
void* FindAs(const Guid& guid, ClassID classId) {
    SimManager* pSim = SimManager::GetSingletonPtr();
    CAttributeHandler* pHandler = pSim != nullptr ? pSim->FindAttributeHandler(guid, nullptr) : nullptr;
    if (pHandler == nullptr) return nullptr;
    void* pVoid = nullptr;
    const bool bValid = Base::SafeQueryInterface(pHandler, classId, &pVoid);
    ZU_CHECK_MSG(bValid && pVoid, nullptr, "bValid && pVoid");
    // The pointer is the one the query returned for classId, so a caller may cast it straight to
    // that class and to no other.
    return pVoid;
}

// The aim point: half a metre up the vehicle's up axis.
void VehicleAimPoint(Entity* pTarget, Entity* /*pUser*/, uint32_t /*purpose*/, QvV3d* pPoint) {
    // On a null argument the output point is left as it was. The offset follows the vehicle's own
    // up axis, so for a car lying on its side the aim point moves sideways and not upwards.
    if (pTarget == nullptr || pPoint == nullptr) return;
    const QvV3d position = pTarget->GetPosition();
    const QvV3d up = pTarget->GetUp();
    *pPoint = {position.x + up.x * VehicleBrain::kAimPointUp, position.y + up.y * VehicleBrain::kAimPointUp,
               position.z + up.z * VehicleBrain::kAimPointUp};
}

// Milliseconds to seconds: 1500 becomes 1.5.
float GameSeconds() { return static_cast<float>(GetGameTimeMs()) * 0.001f; }

}  // namespace

VehicleBrain::VehicleBrain(const AttributePacket* pPacket) : Base(pPacket) {
    m_knowledge.SetOwner(this);
    m_teamGroup = Sentient::GetTeamOneGroup();
    LinkMsg(iMsgRunningTick, nullptr, kTickPriority);
    LinkMsg(iMsgPostSpawnInitialize, nullptr, kPostSpawnPriority);
    // Remembers that the post-spawn message is still linked, so that PostSpawnInitialize and the
    // destructor between them unlink it once.
    m_postSpawnLinked = true;
}

VehicleBrain::~VehicleBrain() {
    UnLinkMsg(iMsgRunningTick);
    if (m_postSpawnLinked) UnLinkMsg(iMsgPostSpawnInitialize);
    // The machines' destructors still read the proxy.
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
    // DetachVehicle returns at once when there is no proxy, so the tree is emptied separately
    // above. With a proxy it finds the tree already empty and goes on to the target record and the
    // proxy.
    DetachVehicle();
    m_pAttachedVehicle = nullptr;
}

// Only the two identifiers are stored here; PostSpawnInitialize looks up the objects behind them.
void VehicleBrain::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_DrivingAttributes:
                m_drivingAttributesGuid = it->GetAs_QVSGUID();
                break;
            case CMD_Vehicle:
                m_vehicleGuid = it->GetAs_QVSGUID();
                break;
            default:
                break;
        }
    }
}

bool VehicleBrain::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    // A class named in this chain is answered here even when nothing stands behind it: the output
    // becomes null and the result false, without asking the base. The sequence target is cast
    // before it is stored because a void pointer keeps no type, and that base may sit at another
    // address than the brain.
    void* pAnswer = nullptr;
    if (IsClass(classId, kVehicleProxyClassId)) pAnswer = m_pVehicleProxy;
    else if (IsClass(classId, DrivingAttributes::s_classId)) pAnswer = m_pDrivingAttributes;
    else if (IsClass(classId, BaseVehicle::s_classId)) pAnswer = GetAttachedVehicle();
    else if (IsClass(classId, IScriptedSequenceTarget::s_classId)) pAnswer = static_cast<IScriptedSequenceTarget*>(this);
    else return Base::QueryInterface(classId, ppInterface);
    *ppInterface = pAnswer;
    return pAnswer != nullptr;
}

// The proxy decides whether ticks count. Before a vehicle is attached they are ignored, and after
// DetachVehicle has cleared the proxy the next tick fails the same test.
void VehicleBrain::HandleEvents(const CMsg& msg) {
    Base::HandleEvents(msg);
    if (msg.Id == nullptr) return;
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        PostSpawnInitialize();
    } else if (msg.Id == GetMsgId(iMsgRunningTick) && m_pVehicleProxy != nullptr) {
        // A vehicle that died since the last tick leaves its machines,
        // target record and proxy behind: they go once, here.
        if (GetAttachedVehicle() != nullptr) Update();
        else DetachVehicle();
    }
}

// The vehicle is attached only once the driving attributes are there, because InitRoadFollower
// passes them on and the machines' constructor asserts them. Whatever is already bound is kept.
// The message is unlinked even when a lookup found nothing, so this route is not tried again.
void VehicleBrain::PostSpawnInitialize() {
    if (m_pDrivingAttributes == nullptr && !m_drivingAttributesGuid.IsNull())
        m_pDrivingAttributes = static_cast<DrivingAttributes*>(FindAs(m_drivingAttributesGuid, DrivingAttributes::s_classId));
    if (m_pDrivingAttributes != nullptr && GetAttachedVehicle() == nullptr && !m_vehicleGuid.IsNull()) {
        if (auto* pVehicle = static_cast<BaseVehicle*>(FindAs(m_vehicleGuid, BaseVehicle::s_classId)))
            AttachVehicle(pVehicle);
    }
    if (m_postSpawnLinked) {
        UnLinkMsg(iMsgPostSpawnInitialize);
        m_postSpawnLinked = false;
    }
}

// Null detaches the current vehicle and returns false. Attaching the same vehicle again keeps its
// proxy but repeats the set-up steps below.
bool VehicleBrain::AttachVehicle(BaseVehicle* pVehicle) {
    if (pVehicle != GetAttachedVehicle()) {
        // The detach must come before the pointer changes: RemoveTarget takes out the record of
        // whatever vehicle is attached at that moment.
        DetachVehicle();
        m_pAttachedVehicle = pVehicle;
    }
    if (pVehicle == nullptr) return false;
    if (m_pVehicleProxy == nullptr) m_pVehicleProxy = new (std::nothrow) VehicleProxy(pVehicle);
    if (m_pVehicleProxy == nullptr) return false;
    // The navigator needs its owners and attributes before the default behaviour starts, since the
    // machines created there may use it.
    InitRoadFollower();
    StartDefaultBehaviour();
    m_pVehicleProxy->CreatePhantom();
    RegisterTarget(pVehicle);
    return true;
}

void VehicleBrain::RegisterTarget(BaseVehicle* pVehicle) {
    TargetingManager* pTargeting = TargetingManager::GetSingletonPtr();
    if (pTargeting == nullptr) return;
    // Attaching the same vehicle again must not leave two records of it.
    pTargeting->RemoveTarget(pVehicle, kTargetType);
    TargetingInfo info(pVehicle);
    info.pfnGetPosition = &VehicleAimPoint;
    pTargeting->AddTarget(info, kTargetType);
}

void VehicleBrain::RemoveTarget() {
    TargetingManager* pTargeting = TargetingManager::GetSingletonPtr();
    if (pTargeting != nullptr && GetAttachedVehicle() != nullptr) pTargeting->RemoveTarget(GetAttachedVehicle(), kTargetType);
}

// Repeated on each attach because the navigator is reached through the proxy, and DetachVehicle
// deletes that.
void VehicleBrain::InitRoadFollower() {
    if (m_pVehicleProxy == nullptr) return;
    m_pVehicleProxy->GetRoadNav().SetOwners(this, m_pVehicleProxy);
    m_pVehicleProxy->GetRoadNav().SetDrivingAttributes(m_pDrivingAttributes);
}

// The machines go first, while the proxy they point to still exists; a follow-graph machine stops
// the navigator in its destructor. Clearing the proxy pointer makes a second call do nothing. The
// attached vehicle pointer is left for the caller to change.
void VehicleBrain::DetachVehicle() {
    if (m_pVehicleProxy == nullptr) return;
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
    RemoveTarget();
    delete m_pVehicleProxy;
    m_pVehicleProxy = nullptr;
}

void VehicleBrain::DetachAndDelete() {
    AttachVehicle(nullptr);
    MarkForDeletion(*this);
}

// The order carries the data through the tick: the proxy drops last frame's cached values, the
// knowledge is refreshed and thinks, the machines evaluate on the result, and the controls are
// applied last, after any change of machine. An empty tree is given the default behaviour again
// first.
void VehicleBrain::Update() {
    const uint32_t gameTimeMs = GetGameTimeMs();
    const float frameSeconds = GetGameDeltaSeconds();
    if (m_smTree.GetRoot() == nullptr) StartDefaultBehaviour();
    if (m_pVehicleProxy == nullptr) return;  // the behaviour detached the vehicle
    m_pVehicleProxy->ClearFrameCaches();
    m_pVehicleProxy->UpdatePhantom();
    m_knowledge.Update(static_cast<float>(gameTimeMs) * 0.001f);
    m_knowledge.Think();
    m_smTree.SendEvent(gameTimeMs, frameSeconds, 0);
    // StartScriptedSequence leaves this flag when it is called while the tree is busy. The event
    // has now returned, so the tree can be replaced. The in-position flag has to be read after the
    // machine exists and before both flags are cleared.
    if (m_ssFlags & SS_CREATE_PENDING) {
        CreateScriptedSequenceMachine();
        if (m_ssFlags & SS_IN_POSITION_PENDING) SetInPositionOnMachine();
        m_ssFlags &= ~(SS_CREATE_PENDING | SS_IN_POSITION_PENDING);
    }
    ApplyControls(frameSeconds);
}

// The stuck time is a running sum over the frames in which somebody asks. A frame without a
// question neither adds to it nor resets it, while one question at a speed above kStuckSpeed sets
// it back to zero.
bool VehicleBrain::IsStuck(uint32_t gameTimeMs, float frameSeconds) {
    BaseVehicle* pVehicle = GetAttachedVehicle();
    ZU_CHECK(pVehicle, false);
    if (pVehicle->GetSpeed() <= kStuckSpeed) {
        // However many machines ask in one frame, the frame counts once.
        if (m_stuckTimeStamp != gameTimeMs) {
            // If three machines ask at time 5000 with a frame of 0.05 s, the first adds 0.05 and
            // the other two find the stamp equal, so the sum grows by 0.05 and not 0.15.
            m_stuckTime += frameSeconds;
            m_stuckTimeStamp = gameTimeMs;
        }
        return m_stuckTime > kStuckSeconds;
    }
    m_stuckTime = 0.0f;
    return false;
}

// Something that is not a character scores 0, a member of the team group 0, and other characters
// 1. Without a group manager, or with a negative team group, nobody counts as friendly, so each
// character scores 1.
float VehicleBrain::GetHostility(Entity* pEntity) const {
    Sentient* pCharacter = GetCharacterOf(pEntity);
    if (pCharacter == nullptr) return 0.0f;
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    const bool friendly = pGroups != nullptr && m_teamGroup >= 0 && pGroups->IsGroupMember(pCharacter, m_teamGroup);
    return friendly ? 0.0f : 1.0f;
}

void VehicleBrain::RefreshKnowledge() { m_knowledge.SenseAll(GameSeconds()); }

// --- Scripted sequences -----------------------------------------------------------

VehicleScriptedSequenceSM* VehicleBrain::FindScriptedSequenceMachine() const {
    StateMachine* pMachine = m_smTree.FindByClassID(GetScriptedSequenceMachineId());
    // Each brain's sequence machine derives from the vehicle one and carries
    // the brain's machine id as its class id.
    return pMachine != nullptr && pMachine->GetClassID() == GetScriptedSequenceMachineId()
               ? static_cast<VehicleScriptedSequenceSM*>(pMachine)
               : nullptr;
}

void VehicleBrain::CreateScriptedSequenceMachine() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    ZU_CHECK(pManager, );
    VehicleSMParams params(this);
    StateMachine* pMachine =
        pManager->CreateStateMachine(GetScriptedSequenceMachineId(), GetScriptedSequenceTableId(), &params);
    // The new machine is made before the old tree is removed, so a failed creation leaves the
    // current behaviour running.
    if (pMachine == nullptr) return;
    // The sequence is handed over before the insertion, so the machine already has it when it
    // enters the tree. The class id is compared first because the cast itself checks nothing.
    if (pMachine->GetClassID() == GetScriptedSequenceMachineId())
        static_cast<VehicleScriptedSequenceSM*>(pMachine)->SetScriptedSequence(m_pScriptedSequence);
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
    m_smTree.Insert(GetGameTimeMs(), GetGameDeltaSeconds(), pMachine, nullptr, false);
}

void VehicleBrain::SetInPositionOnMachine() {
    if (VehicleScriptedSequenceSM* pMachine = FindScriptedSequenceMachine()) pMachine->SetInPosition();
}

// A repeated call for the sequence already held creates no second machine but can still deliver
// the in-position signal. For example, a first call with false starts the machine and a later one
// with true only marks it in position.
bool VehicleBrain::StartScriptedSequence(ScriptedSequence* pSequence, bool inPosition) {
    if ((m_ssFlags & SS_HELD) && m_pScriptedSequence != nullptr && pSequence != m_pScriptedSequence) {
        if (!m_pScriptedSequence->IsInterruptible()) return false;
        // The abort clears SS_HELD, so the next test succeeds and the new sequence takes the place
        // of the old one in the same call.
        AbortScriptedSequence(m_pScriptedSequence);
    }
    if (!(m_ssFlags & SS_HELD)) {
        m_pScriptedSequence = pSequence;
        m_ssFlags |= SS_HELD;
        // The tree cannot change under a machine that is evaluating.
        if (IsTreeBusy()) m_ssFlags |= SS_CREATE_PENDING;
        else CreateScriptedSequenceMachine();
    }
    if (inPosition) {
        // The machine does not exist yet, so the signal is kept as a flag and Update delivers it
        // right after creating the machine.
        if (m_ssFlags & SS_CREATE_PENDING) m_ssFlags |= SS_IN_POSITION_PENDING;
        else SetInPositionOnMachine();
    }
    // The result is false on each path, so it does not tell whether the sequence was accepted;
    // IsRunningScriptedSequence does.
    return false;
}

// The machine must already exist: while its creation is still pending, the first check fails.
// Success returns false as well.
bool VehicleBrain::StartScriptedAction(ScriptedSequence* pSequence) {
    VehicleScriptedSequenceSM* pScriptedSequenceSM = FindScriptedSequenceMachine();
    ZU_CHECK_MSG(pScriptedSequenceSM, false, "pScriptedSequenceSM");
    ZU_CHECK_MSG(pSequence == m_pScriptedSequence, false, "pSC == m_pScriptedSequence");
    pScriptedSequenceSM->SetActionBegun();
    return false;
}

bool VehicleBrain::EndScriptedSequence(ScriptedSequence* pSequence) {
    ZU_CHECK_MSG(pSequence == m_pScriptedSequence, false, "pSC == m_pScriptedSequence");
    // The hook runs while the sequence is still held, so code in it can still find the sequence
    // through the brain. The hold is dropped afterwards.
    OnScriptedSequenceEnded(pSequence);
    m_ssFlags &= ~SS_HELD;
    m_pScriptedSequence = nullptr;
    return false;
}

// Null asks whether any sequence is held.
bool VehicleBrain::IsRunningScriptedSequence(ScriptedSequence* pSequence) {
    return (m_ssFlags & SS_HELD) != 0 && (pSequence == nullptr || pSequence == m_pScriptedSequence);
}

void VehicleBrain::AbortScriptedSequence(ScriptedSequence* pSequence) {
    if (!(m_ssFlags & SS_HELD) || pSequence != m_pScriptedSequence) return;
    ZU_CHECK_MSG(m_pScriptedSequence, , "m_pScriptedSequence");
    // The hold is dropped before Finish is called, so if that call comes back into the brain it
    // finds no sequence held, and a nested abort returns at the first test. Unlike
    // EndScriptedSequence, this path does not call OnScriptedSequenceEnded itself.
    m_ssFlags &= ~SS_HELD;
    m_pScriptedSequence = nullptr;
    pSequence->Finish(false);
}

bool VehicleBrain::IsFacingSequence(ScriptedSequence* pSequence) {
    BaseVehicle* pVehicle = GetAttachedVehicle();
    if (pVehicle == nullptr || pSequence == nullptr) return false;
    const QvV3d position = pVehicle->GetPosition();
    const QvV3d target = pSequence->GetPosition();
    QvV3d dir{target.x - position.x, target.y - position.y, target.z - position.z};
    const float length = QvV3dLengthOf(dir);
    // A vehicle exactly at the sequence's position keeps a zero direction. The dot product is then
    // 0, which passes only if the facing cosine is negative.
    if (length > 0.0f) dir = QvV3dScaled(dir, 1.0f / length);
    // With a facing cosine of 0.9, a target 30 degrees off the forward axis gives about 0.866 and
    // fails, while 20 degrees gives about 0.94 and passes. Height counts too, because the
    // direction is not flattened.
    return QvV3dDot(dir, pVehicle->GetAt()) > pSequence->GetFacingCosine();
}

// Unlike CreateScriptedSequenceMachine, this leaves the machines already in the tree alone and
// inserts the new one under pParent. If no machine could be made, the tree stays as it was.
void VehicleBrain::StartMachine(const char* tableName, uint32_t machineTypeID, StateMachine* pParent) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    ZU_CHECK(pManager, );
    VehicleSMParams params(this);
    StateMachine* pMachine = pManager->CreateStateMachine(
        machineTypeID, StateMachineManager::GetStateTableIDFromName(tableName), &params);
    if (pMachine == nullptr) return;
    m_smTree.Insert(GetGameTimeMs(), GetGameDeltaSeconds(), pMachine, pParent, true);
}

void VehicleBrain::StartBehaviourMachine(uint32_t behaviour, uint32_t removeBehaviour,
                                         std::span<const BehaviourMachine> machines, StateMachine* pParent) {
    // Tested before the range, so the remove value may lie outside the table. With three machines
    // and a remove value of 3, behaviour 3 marks the brain for deletion, while 4 is ignored.
    if (behaviour == removeBehaviour) {
        MarkForDeletion(*this);
        return;
    }
    if (behaviour >= machines.size()) return;
    const BehaviourMachine& entry = machines[behaviour];
    StartMachine(entry.tableName, entry.machineTypeID, pParent);
}

bool VehicleBrain::QueryBrainInterface(ClassID classId, ClassID ownClass, ClassID vehicleClass, void** ppInterface) {
    if (IsClass(classId, ownClass)) {
        *ppInterface = this;
        return true;
    }
    if (IsClass(classId, vehicleClass)) return QueryVehicleInterface(classId, ppInterface);
    // The qualified call bypasses virtual dispatch. A derived override that passes its query
    // through here would otherwise be called again without end.
    return VehicleBrain::QueryInterface(classId, ppInterface);
}

// The vehicle itself decides whether it is of the class asked for. The output is cleared first, so
// without a vehicle the caller gets null along with false.
bool VehicleBrain::QueryVehicleInterface(ClassID classId, void** ppInterface) {
    BaseVehicle* pVehicle = GetAttachedVehicle();
    *ppInterface = nullptr;
    return pVehicle != nullptr && pVehicle->QueryInterface(classId, ppInterface);
}
