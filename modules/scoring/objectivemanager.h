#pragma once

// The objective manager: objectives and the game metrics they watch. So far
// only its place among the game services and the metrics switch. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class ObjectiveManager : public Singleton<ObjectiveManager> {
public:
    ObjectiveManager() {}
    ~ObjectiveManager() override = default;

    // Metric counting runs only inside a level.
    void EnableMetrics() { m_metricsEnabled = true; }
    void DisableMetrics() { m_metricsEnabled = false; }
    bool AreMetricsEnabled() const { return m_metricsEnabled; }

private:
    bool m_metricsEnabled = false;
};
