// The scripted sequence entity: its commands, messages and trigger sphere,
// finding and holding its actor, and its finish.
#include "modules/sentient/scriptedsequence.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/core/persistence/entitydatamanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/utils/guidcommand.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"
#include "vandre/src/qvmatrixinv.h"

// Drives one actor at a time through start, arrival, action and end, all by calls on the actor's
// IScriptedSequenceTarget interface. Attribute packets fill in the settings; after that an
// activation message or a touch on the trigger sphere leads to AcquireTarget, which starts the
// sequence on the actor. The actor's arrival is handled by ProcessInPosition, which calls
// StartAction, and Finish ends the run. The READY and STARTED bits record how far a run has come
// and keep AcquireTarget from starting it twice. Synchronised sequences read each other's bits
// through a module-wide list that constructor and destructor maintain.
const ClassID ScriptedSequence::s_classId = "ScriptedSequence";

namespace {

constexpr ClassID kSystemCommands = "CSystemCommands";
constexpr uint32_t kCmdLoadMatrix = 1;
constexpr float kDegreesToRadians = 0.017453292f;

// Compares the pointers first and the text second, so equal names held at different addresses
// still match. Null matches only null.
bool IsSameClass(ClassID a, ClassID b) { return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0); }

float NowSeconds() { return static_cast<float>(GetGameTimeMs()) / 1000.0f; }

PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* pManager = PhysicsManager::GetSingletonPtr();
    return pManager != nullptr ? pManager->GetWorld() : nullptr;
}

// An empty or missing name is no animation.
uint32_t AnimHashOf(const AttributeCommand& command) {
    const char* name = command.GetAs_QvChar_ptr();
    return name != nullptr && name[0] != '\0' ? CommonHash(name) : ScriptedSequence::kNoAnim;
}

// The first entity with the instance id, as an Entity; null when none.
Entity* FindEntityByGuid(const Guid& id) {
    SimManager* pSim = SimManager::GetSingletonPtr();
    CAttributeHandler* pHandler = pSim != nullptr ? pSim->FindEntity(id, nullptr) : nullptr;
    void* pFound = nullptr;
    // The cast from void* relies on a successful query having stored an Entity pointer, so the
    // class id asked for and the cast type must change together.
    return pHandler != nullptr && Base::SafeQueryInterface(pHandler, Entity::s_classId, &pFound)
               ? static_cast<Entity*>(pFound)
               : nullptr;
}

// The live sequences, so that a synchronised one can find its siblings: the
// message system cannot list a message's handlers.
struct SequencesModule {
    // Raw pointers, not owned: the constructor adds each sequence and the destructor erases it. An
    // entry may already be marked deleted, so readers test IsDeleted.
    std::vector<ScriptedSequence*> live;
};
SequencesModule g_sequences;

}  // namespace

ScriptedSequence::ScriptedSequence(const AttributePacket* pPacket) : Entity(pPacket) {
    QvMatrixSetIdentity(&m_matrix);
    // The pointer refers to the member itself, so a matrix loaded later is seen through it without
    // being set again.
    m_pOwnMatrix = &m_matrix;
    // The idle animation and the script target come with the attributes, which this constructor
    // does not read, so the early search for an actor waits for this message.
    LinkMsg(iMsgPostSpawnInitialize, nullptr, EVENT_PRIORITY_DEFAULT);
    m_postSpawnLinked = true;
    g_sequences.live.push_back(this);
}

ScriptedSequence::~ScriptedSequence() {
    std::erase(g_sequences.live, this);
    // The actor is told before DropActor clears the handle. An actor that has died reads as null,
    // and one that has moved on to another sequence is left alone.
    if (IScriptedSequenceTarget* pActor = GetActorInterface(); pActor != nullptr && pActor->IsRunningScriptedSequence(this))
        pActor->EndScriptedSequence(this);
    DropActor();
    RemoveTriggerSphere();
    // A sequence that has run is kept from being made again; repeatable ones
    // too, since they asked for it the same way.
    if ((m_sequenceFlags & FLAG_PERSISTENT) && m_lastFinishTime >= 0.0f) {
        // The record is written once per instance id: an existing one is kept, so no second block
        // is allocated for the same key.
        if (EntityDataManager* pData = EntityDataManager::GetSingletonPtr();
            pData != nullptr && pData->FindData(*InqInstanceId(), kRanDataId) == nullptr) {
            EntityDataManager::DataBlock* pChunk = pData->AllocData(0, *InqInstanceId(), kRanDataId);
            ZU_ASSERT_MSG(pChunk, "pChunk");
        }
    }
    if (m_postSpawnLinked) UnLinkMsg(iMsgPostSpawnInitialize);
    for (CEventId* pId : {&m_activateMsg, &m_completionMsg, &m_prepareMsg}) {
        if (!pId->IsRegistered()) continue;
        // Unlinking needs the id, so it comes before unregistering. The link is tested because the
        // completion message is registered through a different call from the other two.
        if (IsLinkedToMsg(*pId)) UnLinkMsg(*pId);
        UnRegisterMsg(*pId);
    }
}

bool ScriptedSequence::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return Entity::QueryInterface(classId, ppInterface);
}

// Matrix commands are read before the sequence's own, and the sphere is built once at the end, so
// the order of radius and matrix in a packet does not matter.
void ScriptedSequence::HandleAttributes(const AttributePacket* pPacket) {
    Entity::HandleAttributes(pPacket);
    bool matrixGiven = false;
    for (AttributeCommandIterator it(pPacket, kSystemCommands); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != kCmdLoadMatrix) continue;
        QvMatrix m;
        if (!it->GetAs_QvMatrix(&m)) continue;
        // Only the orthonormalised matrix is kept, so scale in the authored placement is lost. If
        // a packet holds several readable matrices, the last one stays.
        QvMatrixOrthoNormalize(&m_matrix, &m);
        matrixGiven = true;
    }
    bool radiusGiven = false;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        switch (command.GetCommandId()) {
            case CMD_ActivateMsg:
            case CMD_PrepareMsg: {
                const char* name = command.GetAs_QvChar_ptr();
                if (name == nullptr) break;
                CEventId& id = command.GetCommandId() == CMD_ActivateMsg ? m_activateMsg : m_prepareMsg;
                RegisterAndLinkMsgAtPriority(id, name, kBasePtrMsgFormat, EVENT_PRIORITY_DEFAULT);
                break;
            }
            case CMD_CompletionMsg:
                if (const char* name = command.GetAs_QvChar_ptr()) ReRegisterMsg(m_completionMsg, name, kBasePtrMsgFormat);
                break;
            case CMD_ScriptTarget:
                if (ReadGuidCommand(command, m_hScriptTarget, "pGUID")) {
                    guidstr_t text;
                    SCRIPTED_SEQUENCE_REPORT(REPORT_INFO, "m_hScriptTarget: %s\n", m_hScriptTarget.ToString(text).c_str());
                }
                break;
            case CMD_ActionAnim: m_actionAnim = AnimHashOf(command); break;
            case CMD_IdleAnim: m_idleAnim = AnimHashOf(command); break;
            // A bit number past the word's end would shift by more than its width.
            case CMD_MoveType: m_moveType = 1u << (command.GetAs_QvUInt32() % 32u); break;
            // The whole word is replaced, not merged: a later command without a bit clears that
            // bit.
            case CMD_Flags: m_sequenceFlags = command.GetAs_QvUInt32(); break;
            case CMD_RepeatCount: m_repeatCount = command.GetAs_QvUInt32(); break;
            case CMD_TriggerRadius:
                m_triggerRadius = command.GetAs_QvFloat();
                radiusGiven = true;
                break;
            case CMD_RetriggerDelay: m_retriggerDelay = command.GetAs_QvFloat(); break;
            case CMD_RefObj:
                if (ReadGuidCommand(command, m_refObj, "pGUID")) {
                    guidstr_t text;
                    SCRIPTED_SEQUENCE_REPORT(REPORT_INFO, "m_refObj: %s\n", m_refObj.ToString(text).c_str());
                }
                break;
            case CMD_RefTag: {
                const char* tag = command.GetAs_QvChar_ptr();
                // The tag is looked up at once in the entity that m_refObj names now, so the
                // reference object's command must come earlier and the entity must already exist.
                // Otherwise m_refTag keeps its former value.
                if (Entity* pRef = tag != nullptr ? FindEntityByGuid(m_refObj) : nullptr) pRef->QueryFrame(m_refTag, tag);
                break;
            }
            // Stored as a cosine; 60 degrees gives 0.5, and a wider angle gives a smaller value.
            case CMD_FacingAngle: m_facingCosine = std::cos(command.GetAs_QvFloat() * kDegreesToRadians); break;
            default: break;
        }
    }
    // A new radius always goes to BuildTriggerSphere, even a zero one, which removes the old
    // sphere. A new matrix alone rebuilds only where a radius is set, because the phantom's
    // position is fixed when it is made.
    if (radiusGiven || (matrixGiven && m_triggerRadius > kMinTriggerRadius)) BuildTriggerSphere();
}

void ScriptedSequence::HandleEvents(const CMsg& msg) {
    if (msg.Id == nullptr) return Entity::HandleEvents(msg);
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        // Only a sequence with an idle animation takes its actor ahead of activation; the others
        // leave it free until then.
        if (m_idleAnim != kNoAnim) AcquireTarget(false, false);
        if (m_postSpawnLinked) {
            UnLinkMsg(iMsgPostSpawnInitialize);
            m_postSpawnLinked = false;
        }
    } else if (m_prepareMsg.IsRegistered() && msg.Id == GetMsgId(m_prepareMsg)) {
        if (m_idleAnim != kNoAnim) AcquireTarget(false, false);
    } else if (m_activateMsg.IsRegistered() && msg.Id == GetMsgId(m_activateMsg)) {
        const BasePtrMsgData* pData = BasePtrMsgData::FromMsg(msg);
        // The sender is used for the report alone; a message without one activates the sequence
        // just the same.
        Base* pBy = pData != nullptr ? pData->m_pBase.GetPtr() : nullptr;
        if (pBy != nullptr) {
            guidstr_t text;
            SCRIPTED_SEQUENCE_REPORT(REPORT_INFO, "ScriptSequence::HandleEvents triggered by GUID %s\n",
                                     pBy->InqInstanceId()->ToString(text).c_str());
        } else {
            SCRIPTED_SEQUENCE_REPORT(REPORT_INFO, "ScriptedSequence::HandleEvents triggered by NULL\n");
        }
        Activate(true);
    } else {
        Entity::HandleEvents(msg);
    }
}

// --- The actor ---------------------------------------------------------------

IScriptedSequenceTarget* ScriptedSequence::GetActorInterface() const {
    // The SafePtr decides: once the actor dies it reads null, and the raw interface pointer beside
    // it, which is not cleared by that, must not be used.
    return m_targetInterfaceHandle.m_pActor.Get() != nullptr ? m_targetInterfaceHandle.m_pInterface : nullptr;
}

// Both pointers must belong to the same object, since the life of the first vouches for the
// second.
void ScriptedSequence::HoldActor(Base* pActor, IScriptedSequenceTarget* pInterface) {
    m_targetInterfaceHandle.m_pActor = pActor;
    m_targetInterfaceHandle.m_pInterface = pInterface;
}

void ScriptedSequence::DropActor() {
    m_targetInterfaceHandle.m_pActor = nullptr;
    m_targetInterfaceHandle.m_pInterface = nullptr;
}

const char* ScriptedSequence::GetScriptedMoveAnim() {
    IScriptedSequenceTarget* pActor = GetActorInterface();
    return pActor != nullptr ? pActor->GetScriptedMoveAnim() : nullptr;
}

const char* ScriptedSequence::GetScriptedIdleAnim() {
    IScriptedSequenceTarget* pActor = GetActorInterface();
    return pActor != nullptr ? pActor->GetScriptedIdleAnim() : nullptr;
}

// Prefers an actor that no sequence drives and falls back on the first busy one that accepts. With
// A busy, B refusing and C idle, C is held; if C were busy too, A would be. The old actor is
// dropped first, so a failed search leaves none.
bool ScriptedSequence::FindTarget() {
    DropActor();
    SimManager* pSim = SimManager::GetSingletonPtr();
    if (pSim == nullptr) return false;
    // Any object offering the interface can act, not only entities: a
    // vehicle is driven through its brain, a placed object of its own.
    Base* pFirst = nullptr;
    IScriptedSequenceTarget* pFirstInterface = nullptr;
    for (CAttributeHandler* pHandler = pSim->FindEntity(m_hScriptTarget, nullptr); pHandler != nullptr;
         pHandler = pSim->FindEntity(m_hScriptTarget, pHandler)) {
        void* pFound = nullptr;
        if (!Base::SafeQueryInterface(pHandler, IScriptedSequenceTarget::s_classId, &pFound) || pFound == nullptr)
            continue;
        auto* pInterface = static_cast<IScriptedSequenceTarget*>(pFound);
        if (!pInterface->CanStartScriptedSequence(this)) continue;
        // SafeQueryInterface answered, so the handler is a Base.
        auto* pActor = static_cast<Base*>(pHandler);
        if (!pInterface->IsRunningScriptedSequence(nullptr)) {
            HoldActor(pActor, pInterface);
            return true;
        }
        if (pFirst == nullptr) {
            pFirst = pActor;
            pFirstInterface = pInterface;
        }
    }
    if (pFirst != nullptr) HoldActor(pFirst, pFirstInterface);
    return HoldsActor();
}

void ScriptedSequence::AcquireTarget(bool begin, bool noSearch) {
    // An actor already running this sequence is kept without being asked whether it can start; any
    // other must still accept.
    if (IScriptedSequenceTarget* pActor = GetActorInterface();
        pActor != nullptr && !pActor->IsRunningScriptedSequence(this) && !pActor->CanStartScriptedSequence(this))
        DropActor();
    if (!HoldsActor() && !noSearch) {
        // A repeatable sequence outlives a failed search and can try again at its next activation.
        if (!FindTarget() && !(m_sequenceFlags & FLAG_REPEATABLE)) {
            SCRIPTED_SEQUENCE_REPORT(REPORT_WARNING, "ScriptedSequence could not find target.  Removing...\n");
            DeleteSelf();
        }
    }
    IScriptedSequenceTarget* pActor = GetActorInterface();
    // Past arrival the sequence is not started again. Before it, a second call does go through: a
    // prepared actor is started with begin false, then again with begin true when the activation
    // message comes.
    if (pActor == nullptr || (m_actionStateFlags & (SSEQ_ACTION_READY | SSEQ_ACTION_STARTED)) != 0) return;
    if (!pActor->SupportsMoveType(m_moveType)) {
        // The fallback overwrites the setting, so later runs of a repeatable sequence use it too.
        m_moveType = MOVE_NONE;
        SCRIPTED_SEQUENCE_REPORT(REPORT_WARNING,
                                 "ScriptedSequence target does not support specified move type -- defaulting to none\n");
    }
    const bool res = pActor->StartScriptedSequence(this, begin);
    ZU_ASSERT_MSG(!res, "!res");
}

void ScriptedSequence::Activate(bool begin) {
    SCRIPTED_SEQUENCE_REPORT(REPORT_INFO, "%f - ScriptedSequence::Activate Activate\n",
                             static_cast<double>(NowSeconds()));
    AcquireTarget(begin, false);
}

void ScriptedSequence::StartAction() {
    IScriptedSequenceTarget* pActor = GetActorInterface();
    ZU_CHECK_MSG(pActor, , "m_targetInterfaceHandle");
    // Set before the call, so IsActionStarted already answers true if the actor asks from within
    // it.
    m_actionStateFlags |= SSEQ_ACTION_STARTED;
    const bool res = pActor->StartScriptedAction(this);
    ZU_ASSERT_MSG(!res, "!res");
}

// Siblings are the live sequences with the same activation message id. One without an actor holds
// nobody up, and one whose actor has arrived no longer does. With A and B ready and C's actor
// still walking, A and B get true; once C is ready as well, all three get false.
bool ScriptedSequence::IsSiblingOnItsWay() const {
    for (const ScriptedSequence* pOther : g_sequences.live) {
        if (pOther == this || pOther->IsDeleted() || GetMsgId(pOther->m_activateMsg) != GetMsgId(m_activateMsg))
            continue;
        if (pOther->HoldsActor() && !(pOther->m_actionStateFlags & SSEQ_ACTION_READY)) return true;
    }
    return false;
}

void ScriptedSequence::ProcessInPosition() {
    if (!(m_actionStateFlags & SSEQ_ACTION_READY)) {
        // Set before the siblings are examined, because they read this bit in their own test. A
        // repeated call skips the block and so leaves a STARTED bit alone, and it tests the
        // siblings afresh.
        m_actionStateFlags |= SSEQ_ACTION_READY;
        m_actionStateFlags &= ~SSEQ_ACTION_STARTED;
    }
    // Without an activation message there are no siblings to wait for.
    if ((m_sequenceFlags & FLAG_SYNCHRONISED) && m_activateMsg.IsRegistered() && IsSiblingOnItsWay()) return;
    StartAction();
    SCRIPTED_SEQUENCE_REPORT(REPORT_INFO, "%f - ScriptedSequence::ProcessInPosition StartAction.\n",
                             static_cast<double>(NowSeconds()));
}

void ScriptedSequence::Finish(bool finishedOk) {
    // Stamped whether or not the run went well: the retrigger delay counts from here, and the
    // destructor takes a value of zero or more as proof that the sequence has run.
    m_lastFinishTime = NowSeconds();
    if (finishedOk) {
        IScriptedSequenceTarget* pActor = GetActorInterface();
        ZU_ASSERT_MSG(pActor, "m_targetInterfaceHandle");
        if (pActor != nullptr) {
            // Must precede DropActor, which forgets the interface. With finishedOk false this
            // whole block is skipped: the actor is not told here, and no completion message goes
            // out.
            const bool res = pActor->EndScriptedSequence(this);
            ZU_ASSERT_MSG(!res, "!res");
        }
        DropActor();
        EventScheduler* pScheduler = EventScheduler::GetSingletonPtr();
        if (m_completionMsg.IsRegistered() && pScheduler != nullptr) {
            // If the allocation fails, the message is still sent, with 0 for its data.
            BasePtrMsgData* pData = new (std::nothrow) BasePtrMsgData(this);
            pScheduler->SendDelayedMsgSimple(m_completionMsg, 0.0f, pData != nullptr ? pData->AsMsgData() : 0,
                                             pData != nullptr);
        }
    }
    if (!(m_sequenceFlags & FLAG_REPEATABLE)) {
        DeleteSelf();
        return;
    }
    // Clearing both bits re-arms the sequence, as AcquireTarget starts nothing while either is
    // set.
    m_actionStateFlags &= ~(SSEQ_ACTION_STARTED | SSEQ_ACTION_READY);
    SCRIPTED_SEQUENCE_REPORT(REPORT_INFO, "%f - Repeatable ScriptedSequence(finishedOk=%d) done...\n",
                             static_cast<double>(m_lastFinishTime), finishedOk ? 1 : 0);
}

void ScriptedSequence::DeleteSelf() {
    // AcquireTarget and Finish can both ask for deletion; the test keeps Delete from being called
    // on a sequence already marked.
    if (!IsDeleted()) Delete();
}

bool ScriptedSequence::OnContact(Entity* pOther, uint32_t /*word1*/, uintptr_t /*word2*/) {
    if (pOther == nullptr || IsDeleted()) return true;
    // After a finish at 10 s with a delay of 5 s, a touch at 15 s is still refused and one just
    // after it is taken. The comparison is negated so that a NaN delay refuses as well.
    if (!(NowSeconds() - m_lastFinishTime > m_retriggerDelay) || HoldsActor()) return true;
    // A null script target accepts whoever touches the sphere; otherwise only the named instance
    // counts.
    if (!m_hScriptTarget.IsNull() && m_hScriptTarget != *pOther->InqInstanceId()) return true;
    auto* pActor = Base::QueryInterface<IScriptedSequenceTarget>(pOther, IScriptedSequenceTarget::s_classId);
    if (pActor == nullptr || !pActor->IsFacingSequence(this)) return true;
    HoldActor(pOther, pActor);
    // Searching is off, so if the toucher refuses it is merely dropped, and even a non-repeatable
    // sequence stays to wait for the next touch.
    AcquireTarget(true, true);
    return true;
}

// Writes the result only on success; on false the caller's matrix is untouched.
bool ScriptedSequence::GetReferenceMatrix(QvMatrix& out) {
    Entity* pRef = FindEntityByGuid(m_refObj);
    if (pRef == nullptr) return false;
    QvMatrix frame;
    pRef->GetFrameMatrix(frame, m_refTag);
    const QvMatrix* pWorld = pRef->GetMatrix();
    if (pWorld == nullptr) return false;
    QvMatrixMultiply(&out, &frame, pWorld);
    return true;
}

// --- The trigger sphere ------------------------------------------------------

void ScriptedSequence::RemoveTriggerSphere() {
    if (m_pPhantom == nullptr) return;
    // The phantom leaves its world before the reference taken at its creation is given up. The
    // pointer is then cleared, so a second call does nothing.
    if (PhysicsKit::World* pWorld = m_pPhantom->GetWorld()) pWorld->RemovePhantom(m_pPhantom);
    m_pPhantom->RemoveReference();
    m_pPhantom = nullptr;
}

void ScriptedSequence::BuildTriggerSphere() {
    // A new radius takes a new sphere; the phantom is made again around it.
    RemoveTriggerSphere();
    // The negated comparison also turns away NaN, and the second test infinity. The old sphere is
    // gone by then, so such a radius leaves the sequence without one.
    if (!(m_triggerRadius >= kMinTriggerRadius) || !std::isfinite(m_triggerRadius)) return;
    PhysicsKit::World* pWorld = PhysicsWorld();
    ZU_CHECK_MSG(pWorld, , "pWorld");
    auto* pSphere = new PhysicsKit::SphereShape(m_triggerRadius);
    PhysicsKit::Transform t = PhysicsKit::Transform::Identity();
    // Only the position is taken over, since rotation makes no difference to a sphere.
    t.translation = {m_matrix.pos.x, m_matrix.pos.y, m_matrix.pos.z, 1.0f};
    auto* pTmp = new PhysicsKit::SimpleShapePhantom(
        pSphere, t, CollisionFilter::MakeFilterInfo(kTriggerLayer, kTriggerGroup, GetCollisionId()));
    // The phantom keeps its own reference on the sphere.
    pSphere->RemoveReference();
    m_pPhantom = pTmp;
    // The phantom is tied to this sequence before the world receives it, so it is never in the
    // world without its entity.
    PhysicsProperty::SetEntityPtr(*m_pPhantom, this);
    pWorld->AddPhantom(m_pPhantom);
}

void ScriptedSequence::DebugDraw() {
    if (m_pPhantom != nullptr) {
        QvMatrix box;
        QvMatrixSetIdentity(&box);
        // The axes carry the sphere's diameter: a radius of 1.5 gives 3. They follow the world's
        // axes, not the sequence's rotation.
        const float size = 2.0f * m_triggerRadius;
        box.right = {size, 0.0f, 0.0f};
        box.up = {0.0f, size, 0.0f};
        box.at = {0.0f, 0.0f, size};
        box.pos = m_matrix.pos;
        DebugDrawOrientedBox(&box, 255, 0, 0);
    }
    DebugDrawMatrixAxes(&m_matrix, 1.0f);
}
