// The AI turret machines: their tables, the scan sweep, the master's and
// the slave's tracking, search, pain and return to rest.
#include "modules/turret/aiturret/aiturretsm.h"

#include "common/assert.h"
#include "modules/sentient/machinebuild.h"
#include "modules/turret/aiturret/aiturretbase.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Turns static state lists into registered state tables and supplies the handlers that run them.
// Enter, update and exit messages reach HandleMessage, which moves the turret and stores results
// such as the scan value, the rest flag and the last aim point; EvaluateTransition reads these to
// choose the next state. The master hands its scan pause to the scan machine when that child is
// created. The slave has its own table but shares the master's handlers, apart from the search
// messages. Ids belong to one machine's numbering: 12 is a sweep's enter for the scan and a wakeup
// update for the master.
constexpr float kOneSecond = 1.0f;

struct TransitionSpec {
    uint32_t condition;
    const char* target;
};
// Holds at most three transitions. Shorter lists are zero-filled by aggregate initialisation,
// which gives the unused entries the null target that BuildTable looks for.
struct StateSpec {
    const char* name;
    uint32_t enter, update, exit;
    const char* child;
    TransitionSpec transitions[3];
};

// The states in table order, each transition tested in order; a null
// target ends the list.
template <size_t N>
bool BuildTable(const char* tableName, const StateSpec (&states)[N], uint32_t classID, StateMachineCreateFn create,
                const char* machineName, IAllocator* pAllocator) {
    AssertTableNotBuilt(tableName);
    StateMachineBuilder builder(tableName, pAllocator);
    for (const StateSpec& spec : states) {
        StateBuilder* pState = builder.AddState(spec.name);
        // Leaving here skips RegisterStateMachine below, so a partly filled table is not
        // registered.
        if (pState == nullptr) return false;
        pState->AddEnterMessage(spec.enter);
        pState->AddUpdateMessage(spec.update);
        pState->AddExitMessage(spec.exit);
        if (spec.child != nullptr) pState->AddChildStateMachine(spec.child, true);
        for (const TransitionSpec& t : spec.transitions)
            if (t.target != nullptr) pState->AddTransition(t.target, t.condition);
    }
    return builder.RegisterStateMachine(classID, create, machineName);
}

}  // namespace

AITurretSM::AITurretSM(uint32_t tableID, const TypedPtrData* pSMParams) : AnimateStateMachine(tableID, pSMParams) {
    void* pVoid = nullptr;
    Animated* pAnimated = GetAnimated();
    // The interface comes back as an untyped pointer, so the id asked for must match the type in
    // the cast below. On failure m_pTurret keeps its null initial value, which the handlers check.
    const bool bValid = pAnimated != nullptr && pAnimated->QueryInterface(AITurretBase::s_classId, &pVoid);
    ZU_CHECK_MSG(bValid && pVoid, , "bValid && pVoid");
    m_pTurret = static_cast<AITurretBase*>(pVoid);
}

// --- Scan --------------------------------------------------------------------------

bool AITurretScanSM::BuildStateTable(IAllocator* pAllocator) {
    // The cycle is right, pause, left, pause. One pause state serves both ends: the sign left by
    // the finished sweep picks the next one, so a negative value leads to "scanleft" and a
    // positive one back to "scanright_start".
    const StateSpec states[] = {
        {"scanright_start", MSG_RIGHT_ENTER, MSG_RIGHT_UPDATE, MSG_RIGHT_EXIT, nullptr,
         {{COND_AT_NEGATIVE, "scanpause"}}},
        {"scanpause", MSG_PAUSE_ENTER, MSG_PAUSE_UPDATE, MSG_PAUSE_EXIT, nullptr,
         {{COND_PAUSED_AT_NEGATIVE, "scanleft"}, {COND_PAUSED_AT_POSITIVE, "scanright_start"}}},
        {"scanleft", MSG_LEFT_ENTER, MSG_LEFT_UPDATE, MSG_LEFT_EXIT, nullptr, {{COND_AT_POSITIVE, "scanpause"}}},
    };
    return BuildTable(kTableName, states, kClassID, &Create, kMachineName, pAllocator);
}

void AITurretScanSM::Reset(uint32_t pauseTimeMs) {
    m_pauseTime = pauseTimeMs;
    m_pauseStart = 0;
    m_scanValue = 1.0f;
}

bool AITurretScanSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                   const MessageData* pMsgData) {
    if (messageID < MSG_RIGHT_ENTER || messageID > MSG_PAUSE_EXIT)
        return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    ZU_CHECK_MSG(m_pTurret, false, "pTurret");
    switch (messageID) {
        case MSG_RIGHT_ENTER:
        // Zero passes neither sign test, so a new sweep cannot end before Scan has reported a
        // value.
        case MSG_LEFT_ENTER: m_scanValue = 0.0f; break;
        case MSG_RIGHT_UPDATE: m_scanValue = m_pTurret->Scan(1, delta, -1.0f); break;
        case MSG_LEFT_UPDATE: m_scanValue = m_pTurret->Scan(1, delta, 1.0f); break;
        // m_scanValue is left alone here, because the pause conditions still need its sign to know
        // which end was reached.
        case MSG_PAUSE_ENTER: m_pauseStart = gameTimeMs; break;
        default: break;
    }
    return true;
}

bool AITurretScanSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                        const TransitionData* pTransData) {
    // Unsigned subtraction keeps the elapsed time right even if the clock wraps. The comparison is
    // strict: a pause of 2000 begun at 5000 is over at 7001, not at 7000.
    const bool paused = gameTimeMs - m_pauseStart > m_pauseTime;
    switch (conditionID) {
        case COND_PAUSED_AT_NEGATIVE: return m_scanValue < 0.0f && paused;
        case COND_PAUSED_AT_POSITIVE: return m_scanValue > 0.0f && paused;
        case COND_AT_NEGATIVE: return m_scanValue < 0.0f;
        case COND_AT_POSITIVE: return m_scanValue > 0.0f;
        default: return AnimateStateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// --- Master ------------------------------------------------------------------------

bool AITurretMasterSM::BuildStateTable(IAllocator* pAllocator) {
    // Order decides when several conditions hold: in "track", losing the target wins over pain.
    // "pain" always leads back to "track", and if the target has gone by then, COND_NO_TARGET
    // moves on to "search".
    const StateSpec states[] = {
        {"wakeup", MSG_WAKEUP_ENTER, MSG_WAKEUP_UPDATE, MSG_WAKEUP_EXIT, nullptr,
         {{COND_HAS_TARGET, "track"}, {COND_NO_TARGET, "scan"}, {COND_PAIN, "pain"}}},
        {"scan", MSG_SCAN_ENTER, MSG_SCAN_UPDATE, MSG_SCAN_EXIT, AITurretScanSM::kTableName,
         {{COND_SEES_TARGET, "track"}, {COND_PAIN, "pain"}}},
        {"track", MSG_TRACK_ENTER, MSG_TRACK_UPDATE, MSG_TRACK_EXIT, nullptr,
         {{COND_LOST_TARGET, "search"}, {COND_NO_TARGET, "search"}, {COND_PAIN, "pain"}}},
        {"search", MSG_SEARCH_ENTER, MSG_SEARCH_UPDATE, MSG_SEARCH_EXIT, nullptr,
         {{COND_SEES_TARGET, "track"}, {COND_SEARCH_OVER, "reset"}, {COND_PAIN, "pain"}}},
        {"pain", MSG_PAIN_ENTER, MSG_PAIN_UPDATE, MSG_PAIN_EXIT, nullptr, {{COND_PAIN_OVER, "track"}}},
        {"reset", MSG_RESET_ENTER, MSG_RESET_UPDATE, MSG_RESET_EXIT, nullptr, {{COND_AT_REST, "scan"}}},
    };
    return BuildTable(kTableName, states, kClassID, &Create, kMachineName, pAllocator);
}

// Call this before the scan child is created: OnChildCreated copies the pause into the child, and
// a later call does not reach a child that already exists.
void AITurretMasterSM::Configure(uint32_t scanPauseMs, uint32_t secondMs, uint32_t searchTimeMs,
                                 uint32_t focusTimeMs) {
    m_scanPause = scanPauseMs;
    m_secondTime = secondMs;
    m_searchTime = searchTimeMs;
    m_focusTime = focusTimeMs;
    m_restReached = false;
}

void AITurretMasterSM::OnChildCreated(StateMachine* pChild) {
    if (pChild != nullptr && pChild->GetClassID() == AITurretScanSM::kClassID) {
        static_cast<AITurretScanSM*>(pChild)->Reset(m_scanPause);
        return;
    }
    AITurretSM::OnChildCreated(pChild);
}

bool AITurretMasterSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                     const MessageData* pMsgData) {
    // Ids 11 to 16 and 20 to 31 are handled here; the gap from 17 to 19 goes to the base class
    // along with everything outside.
    if (messageID < MSG_WAKEUP_ENTER || messageID > MSG_RESET_EXIT || (messageID > MSG_SCAN_EXIT &&
                                                                       messageID < MSG_TRACK_ENTER))
        return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    ZU_CHECK_MSG(m_pTurret, false, "pTurret");
    Entity* pTarget = m_pTurret->GetTarget();
    switch (messageID) {
        case MSG_WAKEUP_ENTER: SetInterruptMask(AITurretBase::kInterruptPain); break;
        case MSG_TRACK_ENTER:
            if (pTarget != nullptr) m_pTurret->SetTarget(pTarget);
            break;
        case MSG_TRACK_UPDATE:
            // Unless RotateTo answers true for axis 0, this update neither records an aim point
            // nor aims. Axis 1 is then aimed first, and axis 0 follows only once the target is
            // inside the cone.
            if (pTarget != nullptr && m_pTurret->RotateTo(0, delta, 0.0f)) {
                m_pTurret->GetTargetAimPoint(m_lastTargetAimPoint);
                m_pTurret->AimAt(1, pTarget, delta);
                if (m_pTurret->IsTargetInCone(pTarget)) m_pTurret->AimAt(0, pTarget, delta);
            }
            break;
        // COND_PAIN stamps m_lastPainCheck when it consumes the bit, so a stamp equal to the
        // current time marks an exit through pain. On other exits the target is dropped, and
        // "search" works from the stored aim point.
        case MSG_TRACK_EXIT:
            // Leaving for "pain" in this very update keeps the target.
            if (m_lastPainCheck != gameTimeMs) m_pTurret->SetTarget(nullptr);
            break;
        case MSG_SEARCH_UPDATE: m_pTurret->AimAtPoint(1, m_lastTargetAimPoint, delta); break;
        // Clearing on both sides keeps COND_AT_REST from answering with the result of an earlier
        // return.
        case MSG_RESET_ENTER:
        case MSG_RESET_EXIT: m_restReached = false; break;
        case MSG_RESET_UPDATE: {
            float rest[3] = {0.0f, 0.0f, 0.0f};
            m_pTurret->GetRestAngles(rest);
            // Both calls are made before the results are combined. Written directly inside the &&,
            // the pitch would not turn until the yaw had arrived.
            const bool yaw = m_pTurret->RotateTo(1, delta, rest[1]);
            const bool pitch = m_pTurret->RotateTo(0, delta, rest[0]);
            m_restReached = yaw && pitch;
            break;
        }
        default: break;
    }
    return true;
}

bool AITurretMasterSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                          const TransitionData* pTransData) {
    const bool ours = (conditionID >= COND_HAS_TARGET && conditionID <= COND_LOST_TARGET) ||
                      (conditionID >= COND_SEARCH_OVER && conditionID <= COND_AT_REST);
    if (!ours) return AnimateStateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    ZU_CHECK_MSG(m_pTurret, false, "pTurret");
    Entity* pTarget = m_pTurret->GetTarget();
    switch (conditionID) {
        case COND_HAS_TARGET: return pTarget != nullptr;
        case COND_NO_TARGET: return pTarget == nullptr;
        // This and COND_LOST_TARGET are not opposites: without a target both are false, which is
        // why the master's "track" also lists COND_NO_TARGET.
        case COND_SEES_TARGET:
            return pTarget != nullptr && m_pTurret->GetPerception().CanSeeEntity(pTarget, false, nullptr);
        case COND_LOST_TARGET:
            return pTarget != nullptr && !m_pTurret->GetPerception().CanSeeEntity(pTarget, false, nullptr);
        case COND_SEARCH_OVER: return GetTimeInState() > float(m_searchTime) / 1000.0f;
        case COND_PAIN: {
            // The pending bit is consumed wherever the condition is tested.
            if (!TestAndClearFlags(AITurretBase::kInterruptPain)) return false;
            // The stamp below is renewed even when the answer is false, so closely spaced hits
            // keep postponing the next reaction. After a reaction at 5000, hits at 6500 and 8000
            // are both ignored, each being 1500 after the previous stamp; one at 10001 counts if
            // there is a target.
            const bool pain = pTarget != nullptr && gameTimeMs - m_lastPainCheck > kPainSpacingMs;
            m_lastPainCheck = gameTimeMs;
            return pain;
        }
        case COND_PAIN_OVER: return GetTimeInState() > kOneSecond;
        // Only COND_AT_REST can get here, since the range test above let through no other unlisted
        // id. A new id inside those ranges needs its own case.
        default: return m_restReached;
    }
}

// --- Slave -------------------------------------------------------------------------

bool AITurretSlaveSM::BuildStateTable(IAllocator* pAllocator) {
    // "wakeup" has no exit for a missing target, so the slave waits there. "track" does not test
    // for lost sight: the slave keeps following until its target is cleared.
    const StateSpec states[] = {
        {"wakeup", MSG_WAKEUP_ENTER, MSG_WAKEUP_UPDATE, MSG_WAKEUP_EXIT, nullptr,
         {{COND_HAS_TARGET, "track"}, {COND_PAIN, "pain"}}},
        {"track", MSG_TRACK_ENTER, MSG_TRACK_UPDATE, MSG_TRACK_EXIT, nullptr,
         {{COND_NO_TARGET, "search"}, {COND_PAIN, "pain"}}},
        {"search", MSG_SEARCH_ENTER, MSG_SEARCH_UPDATE, MSG_SEARCH_EXIT, nullptr,
         {{COND_SEES_TARGET, "track"}, {COND_SEARCH_OVER, "reset"}, {COND_PAIN, "pain"}}},
        {"pain", MSG_PAIN_ENTER, MSG_PAIN_UPDATE, MSG_PAIN_EXIT, nullptr, {{COND_PAIN_OVER, "track"}}},
        {"reset", MSG_RESET_ENTER, MSG_RESET_UPDATE, MSG_RESET_EXIT, nullptr, {{COND_AT_REST, "wakeup"}}},
    };
    return BuildTable(kTableName, states, kClassID, &Create, kMachineName, pAllocator);
}

bool AITurretSlaveSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    // Caught before the master's handler, which would turn the turret. Transitions are still
    // evaluated, so the search ends on time.
    if (messageID >= MSG_SEARCH_ENTER && messageID <= MSG_SEARCH_EXIT) return true;
    return AITurretMasterSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
}

}  // namespace TOVU::StateMachineSys
