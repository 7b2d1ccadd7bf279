#pragma once

// The objective manager: the game metrics of the four clients and the
// watches that are told when a metric changes. So far only the metrics the
// shell and the multiplayer game use: counting switched on and off, reading,
// adding, resetting and banking a round into the totals. Main thread only.
//
// A metric or client out of range reads 0 and adds nothing.

#include <cstdint>

#include "common/assert.h"
#include "common/singleton.h"

// What an objective watching metrics answers: whether it is finished, and
// its evaluation, which a watch runs when its metric changes.
class ObjectiveStatusInterface {
public:
    virtual ~ObjectiveStatusInterface() = default;
    virtual bool IsFinished() = 0;
    virtual void Evaluate() = 0;
};

class MetricWatch;

class ObjectiveManager : public Singleton<ObjectiveManager> {
public:
    enum : uint32_t { NUM_CLIENTS = 4, NUM_METRICS = 11, MAX_WATCHES = 16 };
    enum : int32_t { METRIC_KILLS = 5, METRIC_DEATHS = 7 };

    ObjectiveManager() {}
    // Watches that outlive the manager are told so and stay quiet.
    ~ObjectiveManager() override;

    // Metric counting runs only inside a level.
    void EnableMetrics() { m_metricsEnabled = true; }
    void DisableMetrics() { m_metricsEnabled = false; }
    bool AreMetricsEnabled() const { return m_metricsEnabled; }

    float GetMetric(int32_t metric, uint32_t client) const {
        return InRange(metric, client) ? m_current[client][metric] : 0.0f;
    }
    float GetTotalMetric(int32_t metric, uint32_t client) const {
        return InRange(metric, client) ? m_totals[client][metric] : 0.0f;
    }
    // Adds to the client's metric and tells the metric's watches; nothing
    // while counting is off.
    void AddToMetric(int32_t metric, uint32_t client, float amount);
    // Every metric and total back to 0.
    void ResetMetrics();
    // Adds the current metrics of the four clients into their totals and
    // zeroes the current ones.
    void BankRoundMetrics();

    // A watch registers for its metric; a full table asserts and keeps it out.
    void RegisterWatch(MetricWatch* pWatch);
    void UnregisterWatch(MetricWatch* pWatch);

private:
    static bool InRange(int32_t metric, uint32_t client) {
        return metric >= 0 && metric < static_cast<int32_t>(NUM_METRICS) && client < NUM_CLIENTS;
    }

    bool m_metricsEnabled = false;
    float m_current[NUM_CLIENTS][NUM_METRICS] = {};
    float m_totals[NUM_CLIENTS][NUM_METRICS] = {};
    MetricWatch* m_watches[MAX_WATCHES] = {};
};

// Watches one metric for a parent objective: whenever the metric changes the
// parent is evaluated, when it answers that it is finished.
class MetricWatch {
public:
    MetricWatch() = default;
    ~MetricWatch() { Unregister(); }
    MetricWatch(const MetricWatch&) = delete;
    MetricWatch& operator=(const MetricWatch&) = delete;

    // Registers with the objective manager for that metric (when there is
    // one), leaving any earlier registration.
    void SetMetric(int32_t metric) {
        Unregister();
        m_metric = metric;
        if (ObjectiveManager* manager = ObjectiveManager::GetSingletonPtr()) manager->RegisterWatch(this);
    }
    int32_t GetMetric() const { return m_metric; }
    // Once: a second parent, or none, asserts and is not taken.
    void SetParent(ObjectiveStatusInterface* parent) {
        ZU_CHECK(parent, );
        ZU_CHECK(m_pParent == 0, );
        m_pParent = parent;
    }
    void OnMetricChanged() {
        if (m_pParent != nullptr && m_pParent->IsFinished()) m_pParent->Evaluate();
    }
    bool IsRegistered() const { return m_registered; }

private:
    friend class ObjectiveManager;
    void Unregister() {
        if (!m_registered) return;
        if (ObjectiveManager* manager = ObjectiveManager::GetSingletonPtr()) manager->UnregisterWatch(this);
        m_registered = false;
    }

    int32_t m_metric = -1;
    ObjectiveStatusInterface* m_pParent = nullptr;
    bool m_registered = false;
};

inline ObjectiveManager::~ObjectiveManager() {
    for (MetricWatch*& pWatch : m_watches) {
        if (pWatch != nullptr) pWatch->m_registered = false;
        pWatch = nullptr;
    }
}

inline void ObjectiveManager::AddToMetric(int32_t metric, uint32_t client, float amount) {
    if (!m_metricsEnabled || !InRange(metric, client)) return;
    m_current[client][metric] += amount;
    for (MetricWatch* pWatch : m_watches)
        if (pWatch != nullptr && pWatch->GetMetric() == metric) pWatch->OnMetricChanged();
}

inline void ObjectiveManager::ResetMetrics() {
    for (uint32_t client = 0; client < NUM_CLIENTS; ++client) {
        for (uint32_t metric = 0; metric < NUM_METRICS; ++metric) {
            m_current[client][metric] = 0.0f;
            m_totals[client][metric] = 0.0f;
        }
    }
}

inline void ObjectiveManager::BankRoundMetrics() {
    for (uint32_t client = 0; client < NUM_CLIENTS; ++client) {
        for (uint32_t metric = 0; metric < NUM_METRICS; ++metric) {
            m_totals[client][metric] += m_current[client][metric];
            m_current[client][metric] = 0.0f;
        }
    }
}

inline void ObjectiveManager::RegisterWatch(MetricWatch* pWatch) {
    if (pWatch == nullptr) return;
    for (MetricWatch*& pSlot : m_watches) {
        if (pSlot == nullptr) {
            pSlot = pWatch;
            pWatch->m_registered = true;
            return;
        }
    }
    ZU_ASSERT_MSG(false, "watch table full");
}

inline void ObjectiveManager::UnregisterWatch(MetricWatch* pWatch) {
    for (MetricWatch*& pSlot : m_watches)
        if (pSlot == pWatch) pSlot = nullptr;
}
