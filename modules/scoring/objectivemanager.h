#pragma once

// The objective manager: the mission's objectives in one list ordered by
// descending priority, and the game metrics (eleven float counters for each
// of the four local players, "clients") that objectives, the end-of-level
// screens and the multiplayer game are judged by. Game code adds to a metric
// with AddToMetric; every score keeper watching that metric is told at once
// and its active parent re-evaluates before the call returns.
//
// The game services create the manager once; the level services Start it
// when a level starts and Stop it when it ends; the multiplayer game resets,
// banks, starts and stops it game by game. While it ticks it adds the
// unscaled frame time to metric 0 of every client.
//
// The manager owns neither the objectives (the sim manager does) nor the
// keepers (their owners embed them): it only links them. Nothing on the
// metric path allocates: the values are fixed arrays, keepers are linked
// through themselves and the list is reserved for eMAX_OBJECTIVES once.
//
// An out-of-range metric or client asserts and is neither stored nor read
// (queries answer 0). Main thread only; a keeper's parent may add metrics,
// reset objectives or register keepers from inside Evaluate.

#include <cstdint>
#include <vector>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"

class ObjectiveBase;
class ScoreKeeper;

enum eGameMetric : int32_t {
    eGM_BOGUS = -1,
    eGM_TIME_ELAPSED = 0,
    eGM_ROUNDS_FIRED = 1,
    eGM_ROUNDS_HIT = 2,
    eGM_DAMAGE_TO_ENEMY = 3,
    eGM_DAMAGE_TO_PLAYER = 4,
    eGM_ENEMY_KILLS = 5,
    eGM_ENEMY_DETECTIONS = 6,
    eGM_PLAYER_DEATHS = 7,
    eGM_PLAYER_SCORE = 8,
    eGM_SUICIDES = 9,
    eGM_ASSISTS = 10,
    eNUM_GAME_METRICS = 11,
};

// The display name of a metric ("" for 9 and 10); null out of range.
const char* GetGameMetricName(int32_t metric);

// What an object watching metrics answers: whether it counts now, and its
// re-examination, which its keepers run when their metric grows.
class ObjectiveStatusInterface {
public:
    virtual ~ObjectiveStatusInterface() = default;
    virtual bool IsActive() = 0;
    virtual void Evaluate() = 0;
};

class ObjectiveManager : public CEventHandler, public Singleton<ObjectiveManager> {
public:
    enum : int32_t { eMAX_RECORDS = 4, eMAX_OBJECTIVES = 16 };

    // Reserves the list and resets everything; neither ticking nor active.
    ObjectiveManager();
    // Unlinks the tick; keepers still linked are let go, so their later
    // destruction touches nothing.
    ~ObjectiveManager() override;

    // The manager, or null, without asserting.
    static ObjectiveManager* GetInstance() { return GetSingletonPtr(); }

    // Started and active, then ticking.
    void Start();
    // Not ticking, then inactive; the started flag stays until ResetAll.
    void Stop();
    void SetTicking(bool tick);
    bool HasStarted() const { return m_started; }
    bool IsActive() const { return m_Active; }
    bool IsTicking() const { return m_ticking; }
    // iMsgRunningTick: the unscaled frame time to metric 0 of clients 0-3.
    void HandleEvents(const CMsg& msg) override;

    // Nothing while inactive.
    void AddToMetric(int32_t metric, float amount, int32_t client);
    float GetMetric(int32_t metric, int32_t client) const;
    // Banked plus current.
    float GetMetricTotal(int32_t metric, int32_t client) const;
    // Metric 0 (time) is client 0's alone; every other metric sums the four.
    float GetMetricTotalAllClients(int32_t metric) const;
    float GetMetricAllClients(int32_t metric) const;
    // -1.0 when the denominator is 0.
    float GetMetricRatio(int32_t numerator, int32_t denominator, int32_t client) const;
    float GetMetricRatioAllClients(int32_t numerator, int32_t denominator) const;
    // Current into banked, then ClearMetrics.
    void BankMetrics();
    // Current values to 0, then every keeper is told.
    void ClearMetrics();
    void ClearBankedMetrics();
    void NotifyScoreKeepers(int32_t metric);
    void NotifyAllScoreKeepers();
    // Clears both value sets, resets every objective and keeper, clears started.
    void ResetAll();
    // The front end's score reset: everything ResetAll resets, and the
    // level-played flag, which a level's start sets.
    void ClearScore();
    void SetLevelPlayed() { m_levelPlayed = true; }
    bool IsLevelPlayed() const { return m_levelPlayed; }

    void AddObjective(ObjectiveBase* pObj);
    void RemoveObjective(ObjectiveBase* pObj);
    uint32_t NumObjectives() const { return static_cast<uint32_t>(m_Objectives.size()); }
    ObjectiveBase* GetObjective(uint32_t index) const;
    ObjectiveBase* GetPlatinum() const { return m_pPlatinum; }
    bool IsPlatinumAllowed() const { return true; }

    void AddScoreKeeper(ScoreKeeper* pScore, int32_t metric);
    void RemoveScoreKeeper(ScoreKeeper* pScore);

private:
    bool m_started = false;
    bool m_Active = false;
    bool m_ticking = false;
    bool m_levelPlayed = false;
    ObjectiveBase* m_pPlatinum = nullptr;
    std::vector<ObjectiveBase*> m_Objectives;
    float m_current[eMAX_RECORDS][eNUM_GAME_METRICS] = {};
    uint32_t m_writes = 0;  // counts every change of the values, for the keeper walk
    float m_banked[eMAX_RECORDS][eNUM_GAME_METRICS] = {};
    ScoreKeeper* m_keepers[eNUM_GAME_METRICS] = {};
};

// Watches one metric for one parent: counts the metric's all-clients growth
// that happens while the parent is active and makes the parent evaluate.
// Embedded by value in its owner; leaves its list when destroyed.
class ScoreKeeper {
public:
    ScoreKeeper() = default;
    virtual ~ScoreKeeper();
    ScoreKeeper(const ScoreKeeper&) = delete;
    ScoreKeeper& operator=(const ScoreKeeper&) = delete;

    // Once, right after construction; a null or second parent asserts and is
    // not taken.
    void SetParent(ObjectiveStatusInterface* parent);
    // Leaves the old metric's list, joins the new one's (eGM_BOGUS: none), resets.
    void SetMetric(int32_t metric);
    // Score 0; the last total is the metric's current all-clients total.
    void Reset();
    float GetScore() const { return m_score; }
    int32_t GetMetric() const { return m_MetricType; }

private:
    friend class ObjectiveManager;
    // The metric's all-clients total has become `total`.
    void OnMetricChanged(float total);

    ObjectiveStatusInterface* m_pParent = nullptr;
    int32_t m_MetricType = eGM_BOGUS;
    float m_score = 0.0f;
    float m_lastTotal = 0.0f;
    ScoreKeeper* m_NextSK = nullptr;
};
