// The objective kinds and the debug metric widget.
#include "modules/scoring/objectives.h"

#include <string>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "modules/ui/uiscreenmanager.h"
#include "vandre/src/qvcamera.h"

// These ids pick out a class's own section of an attribute packet. A ScoreObjective packet is
// walked twice, first for the ObjectiveBase section and then for its own, so command 0 means
// priority in one section and the metric in the other.
const ClassID ObjectiveBase::s_classId = "ObjectiveBase";
const ClassID ScoreObjective::s_classId = "ScoreObjective";
const ClassID RatioObjective::s_classId = "RatioObjective";
const ClassID DebugMetricWidget::s_classId = "DebugMetricWidget";

// ---- ObjectiveBase ----

ObjectiveBase::ObjectiveBase(const AttributePacket* pPacket) : Base(pPacket) {
    // The priority is still 0 here, as no packet has been read. HandleAttributes moves the
    // objective to its proper place later.
    if (ObjectiveManager* pManager = ObjectiveManager::GetInstance()) pManager->AddObjective(this);
}

// The keepers embedded in a derived kind are destroyed before this body runs and have left their
// metric lists, so a metric change can no longer evaluate a half-destroyed objective. The manager
// may already be gone, hence the null test.
ObjectiveBase::~ObjectiveBase() {
    if (ObjectiveManager* pManager = ObjectiveManager::GetInstance()) pManager->RemoveObjective(this);
    DropSlot(m_activateMsg);
    DropSlot(m_deactivateMsg);
    DropSlot(m_evaluateMsg);
    DropSlot(m_resetMsg);
    DropSlot(m_completeMsg);
    if (m_completionMsg.IsRegistered()) UnRegisterMsg(m_completionMsg);
}

// Takes back what LinkSlot did, in reverse: the link goes while the id is still registered. A slot
// the level never named is skipped.
void ObjectiveBase::DropSlot(CEventId& id) {
    if (!id.IsRegistered()) return;
    if (IsLinkedToMsg(id)) UnLinkMsg(id);
    UnRegisterMsg(id);
}

void ObjectiveBase::LinkSlot(CEventId& id, const char* name) {
    if (name == nullptr) return;
    RegisterAndLinkMsg(id, name, nullptr);
}

void ObjectiveBase::ReportUnknownCommand(ClassID classId, uint32_t id) {
    ReportPrintf(SIM_REPORT_ERROR, "Unknown attribute type (%s command %u)\n", classId, id);
}

// Flags, target and messages are all stored before anything is judged, so the order of commands
// within the section does not affect the first judgement. Derived kinds call this first and read
// their own section afterwards.
void ObjectiveBase::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case CMD_Priority: m_priority = it->GetAs_QvUInt32(); break;
            case CMD_Text:
                // A null string keeps the earlier text.
                if (const char* text = it->GetAs_QvChar_ptr()) m_text = text;
                break;
            case CMD_Target: m_target = it->GetAs_QvFloat(); break;
            case CMD_ShowMessages: SetFlag(FLAG_SHOW_MESSAGES, it->GetAs_QvUInt32() != 0); break;
            case CMD_Platinum: SetFlag(FLAG_PLATINUM, it->GetAs_QvUInt32() != 0); break;
            case CMD_SucceedAtOrBelow: SetFlag(FLAG_SUCCEED_AT_OR_BELOW, it->GetAs_QvUInt32() != 0); break;
            case CMD_StartActive: SetFlag(FLAG_START_ACTIVE, it->GetAs_QvUInt32() != 0); break;
            case CMD_CompleteOnChange: SetFlag(FLAG_COMPLETE_ON_CHANGE, it->GetAs_QvUInt32() != 0); break;
            case CMD_DeactivateOnChange: SetFlag(FLAG_DEACTIVATE_ON_CHANGE, it->GetAs_QvUInt32() != 0); break;
            case CMD_StoredFlag: SetFlag(FLAG_STORED, it->GetAs_QvUInt32() != 0); break;
            case CMD_ActivateMsg: LinkSlot(m_activateMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_DeactivateMsg: LinkSlot(m_deactivateMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_EvaluateMsg: LinkSlot(m_evaluateMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_ResetMsg: LinkSlot(m_resetMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_CompleteMsg: LinkSlot(m_completeMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_CompletionMsg:
                if (const char* name = it->GetAs_QvChar_ptr()) {
                    // A repeated command replaces the name, so the old registration is released
                    // first and the destructor has just one to undo. This id is registered but not
                    // linked, because the objective sends this message and does not listen for it.
                    if (m_completionMsg.IsRegistered()) UnRegisterMsg(m_completionMsg);
                    RegisterMsg(m_completionMsg, name, nullptr);
                }
                break;
            default: ReportUnknownCommand(s_classId, id); break;
        }
    }
    // A later packet never re-activates or re-judges an objective activated
    // since its last reset.
    if (IsDormant()) {
        // Judged before activation, so an objective that already meets its target starts as
        // succeeded and its first evaluation is no change. With the default target 0 and value 0,
        // 0 >= 0 holds.
        SetSucceeded(EvaluateCondition());
        if ((m_flags & FLAG_START_ACTIVE) != 0) Activate();
    }
    if (ObjectiveManager* pManager = ObjectiveManager::GetInstance()) {
        // The list is ordered by priority, which this packet may have changed. Taking the
        // objective out and adding it again restores the order.
        pManager->RemoveObjective(this);
        pManager->AddObjective(this);
    }
}

void ObjectiveBase::HandleEvents(const CMsg& msg) {
    const CRegisteredMsgs* id = msg.GetMsgId();
    // Without this exit a message with a null id would match a slot whose own id is null.
    if (id == nullptr) return;
    // The tests are not exclusive: if two slots share one id, both actions run in the order
    // written here, for example activate and then evaluate.
    if (id == GetMsgId(m_activateMsg)) Activate();
    if (id == GetMsgId(m_deactivateMsg)) Deactivate();
    if (id == GetMsgId(m_evaluateMsg)) Evaluate();
    if (id == GetMsgId(m_resetMsg)) Reset();
    if (id == GetMsgId(m_completeMsg)) Complete();
}

void ObjectiveBase::ShowText(const char* suffix) const {
    UIScreenManager* pScreens = UIScreenManager::GetSingletonPtr();
    ZU_CHECK(pScreens, );
    pScreens->ShowObjectiveText((std::string(m_text.c_str()) + suffix).c_str());
}

void ObjectiveBase::Activate() {
    const bool wasActive = IsActive();
    // Dormant is cleared before the text is considered, since ShowingMessagesAllowed refuses
    // dormant objectives and the first activation would otherwise show nothing. The complete bit
    // stays: only Reset makes a completed objective judge again.
    m_state = (m_state | STATE_ACTIVE) & ~uint32_t{STATE_DORMANT};
    if (ShowingMessagesAllowed() && !wasActive) ShowText(" -- in progress");
}

void ObjectiveBase::Deactivate() { m_state &= ~uint32_t{STATE_ACTIVE}; }

void ObjectiveBase::Evaluate() { EvaluateWith(GetValue()); }

// Runs for a change in either direction, so with the complete flag a success that turns into
// failure also ends the objective. Completing first matters to kinds whose Deactivate evaluates
// again: that evaluation then returns at once.
void ObjectiveBase::OnSuccessChanged() {
    if ((m_flags & FLAG_COMPLETE_ON_CHANGE) != 0) Complete();
    if ((m_flags & FLAG_DEACTIVATE_ON_CHANGE) != 0) Deactivate();
}

void ObjectiveBase::Complete() {
    if (IsComplete()) return;
    // Judged afresh from the current value, and before the complete bit is set, because
    // SetSucceeded asserts that the objective is not complete.
    SetSucceeded(EvaluateCondition());
    if (ShowingMessagesAllowed()) ShowText(IsSucceeded() ? " -- succeeded" : " -- failed");
    // Complete before the message goes: a receiver that sends this
    // objective's complete message back would otherwise complete it again,
    // without end.
    m_state |= STATE_COMPLETE;
    if (IsSucceeded()) SendEventIfLinked(m_completionMsg);
}

// Returns the objective to its state after loading. Derived kinds clear their counts before
// calling this, because the judgement below reads them through GetValue.
void ObjectiveBase::Reset() {
    Deactivate();
    // Assigns the whole state, dropping active, complete and succeeded together. SetSucceeded on
    // the next line relies on the complete bit being gone.
    m_state = STATE_DORMANT;
    SetSucceeded(EvaluateCondition());
    if ((m_flags & FLAG_START_ACTIVE) != 0) Activate();
}

// ---- the kinds ----

void SimpleObjective::Reset() {
    m_counter = 0.0f;
    ObjectiveBase::Reset();
}

void SimpleObjective::Evaluate() {
    // Only messages received while active count, but the judgement runs either way. With target 3,
    // the third evaluate message while active raises the counter to 3 and the objective succeeds.
    if (IsActive()) m_counter += 1.0f;
    ObjectiveBase::Evaluate();
}

ScoreObjective::ScoreObjective(const AttributePacket* pPacket) : ObjectiveBase(pPacket) { m_keeper.SetParent(this); }

void ScoreObjective::HandleAttributes(const AttributePacket* pPacket) {
    // The base section may already activate the objective, before the metric is known. Nothing is
    // lost, as SetMetric starts the keeper from score 0.
    ObjectiveBase::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() == CMD_Metric)
            m_keeper.SetMetric(it->GetAs_QvInt32());
        else
            ReportUnknownCommand(s_classId, it->GetCommandId());
    }
}

void ScoreObjective::Activate() {
    if (IsPlatinum() && !ObjectiveManager::GetSingleton().IsPlatinumAllowed()) return;
    if (IsActive()) return;
    ObjectiveBase::Activate();
}

// Evaluate may itself call Deactivate through the deactivate-on-change flag. That nesting ends
// after one level, because the success bit has already flipped and the inner evaluation finds no
// change.
void ScoreObjective::Deactivate() {
    // The growth counted up to now is judged before counting stops.
    Evaluate();
    ObjectiveBase::Deactivate();
}

void ScoreObjective::Reset() {
    m_keeper.Reset();
    ObjectiveBase::Reset();
}

RatioObjective::RatioObjective(const AttributePacket* pPacket) : ObjectiveBase(pPacket) {
    // Both keepers report to this objective, so growth of either metric is judged as it arrives.
    // From 3 over 4, one more in the denominator gives 0.6, and one more in the numerator then
    // gives 0.8; both values are judged.
    m_numerator.SetParent(this);
    m_denominator.SetParent(this);
}

void RatioObjective::HandleAttributes(const AttributePacket* pPacket) {
    ObjectiveBase::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Numerator: m_numerator.SetMetric(it->GetAs_QvInt32()); break;
            case CMD_Denominator: m_denominator.SetMetric(it->GetAs_QvInt32()); break;
            default: ReportUnknownCommand(s_classId, it->GetCommandId()); break;
        }
    }
}

void RatioObjective::Activate() {
    if (IsPlatinum() && !ObjectiveManager::GetSingleton().IsPlatinumAllowed()) return;
    if (IsActive()) return;
    ObjectiveBase::Activate();
}

void RatioObjective::Deactivate() {
    Evaluate();
    ObjectiveBase::Deactivate();
}

void RatioObjective::Reset() {
    m_numerator.Reset();
    m_denominator.Reset();
    ObjectiveBase::Reset();
}

float RatioObjective::GetValue() {
    // The -1.0 avoids dividing by zero and lies below any target of 0 or more, so an at-least
    // objective fails until the denominator grows, while an at-or-below one holds. Scores of 6 and
    // 8 give 0.75.
    const float below = m_denominator.GetScore();
    return below == 0.0f ? -1.0f : m_numerator.GetScore() / below;
}

// ---- DebugMetricWidget ----

DebugMetricWidget::DebugMetricWidget(const AttributePacket* pPacket) : Base(pPacket) {
    LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
}

DebugMetricWidget::~DebugMetricWidget() {
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
}

void DebugMetricWidget::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_ShowObjectives: m_showObjectives = it->GetAs_QvUInt32() != 0; break;
            case CMD_ShowMetrics: m_showMetrics = it->GetAs_QvUInt32() != 0; break;
            case CMD_Ticking:
                if (ObjectiveManager* pManager = ObjectiveManager::GetInstance())
                    pManager->SetTicking(it->GetAs_QvUInt32() != 0);
                break;
            // Remembered for later add commands, so the metric must come before the amount. One
            // packet can feed several metrics by alternating the two commands.
            case CMD_Metric: m_metric = it->GetAs_QvInt32(); break;
            case CMD_AddToMetric:
                // Adds for client 0 only, and the manager ignores the amount while it is inactive.
                if (ObjectiveManager* pManager = ObjectiveManager::GetInstance(); pManager != nullptr && m_metric != eGM_BOGUS)
                    pManager->AddToMetric(m_metric, it->GetAs_QvFloat(), 0);
                break;
            default: break;
        }
    }
}

void DebugMetricWidget::HandleEvents(const CMsg& msg) {
    if (msg.GetMsgId() == GetMsgId(iMsgRunningTick)) Draw();
}

// Has an empty body when HALDEN_FINAL is defined, though the widget still receives its ticks.
void DebugMetricWidget::Draw() {
#if !defined(HALDEN_FINAL)
    const ObjectiveManager* pManager = ObjectiveManager::GetInstance();
    QvCamera* camera = MainLoop::Render::GetCamera();
    // Leaves before anything is drawn if the camera update cannot begin, so the end call at the
    // bottom is reached only after a successful begin.
    if (pManager == nullptr || camera == nullptr || QvCameraBeginUpdate(camera) == nullptr) return;
    int32_t row = TEXT_FIRST_ROW;
    if (m_showObjectives) {
        DebugDrawTextf(TEXT_COLUMN, row, "Objectives");
        row += TEXT_ROW_STEP;
        for (uint32_t index = 0; index < pManager->NumObjectives(); ++index) {
            ObjectiveBase* pObj = pManager->GetObjective(index);
            DebugDrawTextf(TEXT_COLUMN, row, "%s %s %s T - %0.2f, V - %0.2f, %s", pObj->IsActive() ? "ACT" : "INA",
                           pObj->IsSucceeded() ? "SUCC" : "FAIL", pObj->IsComplete() ? "COM" : "INC",
                           static_cast<double>(pObj->GetTarget()), static_cast<double>(pObj->GetValue()),
                           pObj->GetText());
            row += TEXT_ROW_STEP;
        }
    }
    if (m_showMetrics) {
        // Added even when the objectives are hidden. With two objectives shown, the heading lands
        // on row 90; with the list off, it lands on 45.
        row += TEXT_ROW_STEP;  // the empty line
        DebugDrawTextf(TEXT_COLUMN, row, "Metrics");
        row += TEXT_ROW_STEP;
        for (int32_t metric = 0; metric < eNUM_GAME_METRICS; ++metric) {
            DebugDrawTextf(TEXT_COLUMN, row, "%f %s", static_cast<double>(pManager->GetMetricTotalAllClients(metric)),
                           GetGameMetricName(metric));
            row += TEXT_ROW_STEP;
        }
    }
    QvCameraEndUpdate(camera);
#endif
}
