#pragma once

// The skid marks vehicles leave. So far only its place among the level
// services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class SkidManager : public Singleton<SkidManager> {
public:
    SkidManager(uint32_t /*maxSkids*/, uint32_t /*maxSegmentsPerSkid*/, uint32_t /*maxVertices*/, uint32_t /*maxIndices*/, float fadeTime) : m_fadeTime(fadeTime) {}
    ~SkidManager() override = default;

    float GetFadeTime() const { return m_fadeTime; }

private:
    float m_fadeTime;
};
