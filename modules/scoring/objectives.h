#pragma once

// Mission objectives: level-data behaviours that hold a target value and
// decide success by comparing their current value with it. Five messages
// named by the level activate, deactivate, evaluate, reset and complete an
// objective; it sends one message when it completes with success. Kinds
// differ in where the value comes from: SimpleObjective counts its evaluate
// messages, ScoreObjective the growth of one metric while it is active,
// RatioObjective the ratio of two such growths. Objectives join the
// objective manager while they live and re-sort after every packet.
//
// DebugMetricWidget draws the objective list and the metrics on every
// running tick (Debug and Release only) and can feed metrics and switch the
// manager's ticking from its packet.
//
// A command an objective section does not define is reported "Unknown
// attribute type" and skipped. Main thread only.

#include <cstdint>

#include "common/assert.h"
#include "common/string.h"
#include "framework/core/entity/base.h"
#include "modules/scoring/objectivemanager.h"

class ObjectiveBase : public Base, public ObjectiveStatusInterface {
public:
    static const ClassID s_classId;  // "ObjectiveBase"

    enum : uint32_t {
        FLAG_SHOW_MESSAGES = 1u << 0,
        FLAG_SUCCEED_AT_OR_BELOW = 1u << 1,
        FLAG_START_ACTIVE = 1u << 2,
        FLAG_COMPLETE_ON_CHANGE = 1u << 3,
        FLAG_DEACTIVATE_ON_CHANGE = 1u << 4,
        FLAG_STORED = 1u << 5,  // kept for the level data; nothing reads it
        FLAG_PLATINUM = 1u << 6,

        STATE_DORMANT = 1u << 0,
        STATE_ACTIVE = 1u << 1,
        STATE_COMPLETE = 1u << 2,
        STATE_SUCCEEDED = 1u << 3,

        CMD_Priority = 0,
        CMD_Text = 1,
        CMD_Target = 2,
        CMD_ShowMessages = 3,
        CMD_Platinum = 4,
        CMD_SucceedAtOrBelow = 5,
        CMD_StartActive = 6,
        CMD_CompleteOnChange = 7,
        CMD_DeactivateOnChange = 8,
        CMD_StoredFlag = 9,
        CMD_ActivateMsg = 10,
        CMD_DeactivateMsg = 11,
        CMD_EvaluateMsg = 12,
        CMD_ResetMsg = 13,
        CMD_CompleteMsg = 14,
        CMD_CompletionMsg = 15,
    };

    explicit ObjectiveBase(const AttributePacket* pPacket);
    ~ObjectiveBase() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    virtual void Activate();
    virtual void Deactivate();
    virtual void Reset();
    virtual void Complete();
    virtual float GetValue() { return 0.0f; }

    bool IsActive() override { return (m_state & STATE_ACTIVE) != 0; }
    void Evaluate() override;

    bool IsComplete() const { return (m_state & STATE_COMPLETE) != 0; }
    bool IsSucceeded() const { return (m_state & STATE_SUCCEEDED) != 0; }
    bool IsDormant() const { return (m_state & STATE_DORMANT) != 0; }
    bool IsPlatinum() const { return (m_flags & FLAG_PLATINUM) != 0; }
    const char* GetText() const { return m_text.c_str(); }
    float GetTarget() const { return m_target; }
    uint32_t GetPriority() const { return m_priority; }
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetState() const { return m_state; }

    // value <= target with flag 1, else value >= target; NaN gives false.
    bool EvaluateCondition() { return ConditionHolds(GetValue()); }
    bool ConditionHolds(float value) const {
        return (m_flags & FLAG_SUCCEED_AT_OR_BELOW) != 0 ? value <= m_target : value >= m_target;
    }
    // Asserts "!IsComplete()" and writes the bit anyway.
    void SetSucceeded(bool succeeded) {
        ZU_ASSERT(!IsComplete());
        m_state = succeeded ? (m_state | STATE_SUCCEEDED) : (m_state & ~uint32_t{STATE_SUCCEEDED});
    }

protected:
    // The objective's own chunk after the base commands; true when it knew the id.
    bool ShowingMessagesAllowed() const { return (m_flags & FLAG_SHOW_MESSAGES) != 0 && !IsDormant(); }
    void ShowText(const char* suffix) const;
    static void ReportUnknownCommand(ClassID classId, uint32_t id);
    void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    // Evaluate with the value already read: a kind that knows its value
    // spares the keeper walk a second virtual call. Inline, as the walk runs
    // it for every keeper of a metric on every change.
    // An unchanged judgement writes nothing: the bit it would write is the
    // one already there, and a complete objective never reaches the write.
    void EvaluateWith(float value) {
        if (IsComplete()) return;
        if (ConditionHolds(value) == IsSucceeded()) return;
        m_state ^= STATE_SUCCEEDED;
        OnSuccessChanged();
    }
    // With flag 3 Complete, then with flag 4 Deactivate.
    void OnSuccessChanged();

private:
    void LinkSlot(CEventId& id, const char* name);
    void DropSlot(CEventId& id);

    String m_text;
    float m_target = 0.0f;
    uint32_t m_priority = 0;
    CEventId m_activateMsg;
    CEventId m_deactivateMsg;
    CEventId m_evaluateMsg;
    CEventId m_resetMsg;
    CEventId m_completeMsg;
    CEventId m_completionMsg;
    uint32_t m_flags = 0;
    uint32_t m_state = STATE_DORMANT;
};

class SimpleObjective : public ObjectiveBase {
public:
    explicit SimpleObjective(const AttributePacket* pPacket) : ObjectiveBase(pPacket) {}
    void Reset() override;
    void Evaluate() override;
    float GetValue() override { return m_counter; }

private:
    float m_counter = 0.0f;
};

class ScoreObjective final : public ObjectiveBase {
public:
    static const ClassID s_classId;  // "ScoreObjective"
    enum : uint32_t { CMD_Metric = 0 };

    explicit ScoreObjective(const AttributePacket* pPacket);
    void HandleAttributes(const AttributePacket* pPacket) override;
    void Activate() override;
    void Deactivate() override;
    void Reset() override;
    float GetValue() override { return m_keeper.GetScore(); }
    void Evaluate() override { EvaluateWith(m_keeper.GetScore()); }
    const ScoreKeeper& GetKeeper() const { return m_keeper; }

private:
    ScoreKeeper m_keeper;
};

class RatioObjective : public ObjectiveBase {
public:
    static const ClassID s_classId;  // "RatioObjective"
    enum : uint32_t { CMD_Numerator = 0, CMD_Denominator = 1 };

    explicit RatioObjective(const AttributePacket* pPacket);
    void HandleAttributes(const AttributePacket* pPacket) override;
    void Activate() override;
    void Deactivate() override;
    void Reset() override;
    // -1.0 while the denominator has not grown.
    float GetValue() override;

private:
    ScoreKeeper m_numerator;
    ScoreKeeper m_denominator;
};

class DebugMetricWidget : public Base {
public:
    static const ClassID s_classId;  // "DebugMetricWidget"
    enum : uint32_t {
        CMD_ShowObjectives = 0,
        CMD_ShowMetrics = 1,
        CMD_Ticking = 2,
        CMD_Metric = 3,
        CMD_AddToMetric = 4,

        TEXT_COLUMN = 75,
        TEXT_FIRST_ROW = 30,
        TEXT_ROW_STEP = 15,
    };

    explicit DebugMetricWidget(const AttributePacket* pPacket);
    ~DebugMetricWidget() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    // The objective and metric lines into the current render camera.
    void Draw();

private:
    bool m_showObjectives = false;
    bool m_showMetrics = false;
    // No metric until command 3: command 4 alone adds nothing.
    int32_t m_metric = eGM_BOGUS;
};
