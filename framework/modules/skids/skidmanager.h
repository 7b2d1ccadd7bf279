#pragma once

// The skid marks vehicles leave. So far its place among the level services
// and the calls vehicles make on it: a handle per skidding wheel (a pointer-
// sized word; 0 until marks are drawn), released with the vehicle, and one
// update per wheel and frame with the mark's two edges and its intensity.
// The shell keeps only the latest update and a count. Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "vandre/src/qvvector.h"

typedef uintptr_t SkidHandle;

class SkidManager : public Singleton<SkidManager> {
public:
    SkidManager(uint32_t /*maxSkids*/, uint32_t /*maxSegmentsPerSkid*/, uint32_t /*maxVertices*/, uint32_t /*maxIndices*/, float fadeTime) : m_fadeTime(fadeTime) {}
    ~SkidManager() override = default;

    float GetFadeTime() const { return m_fadeTime; }

    SkidHandle AcquireSkid() { return 0; }
    void ReleaseSkid(SkidHandle /*handle*/) { ++m_released; }
    void UpdateSkid(SkidHandle handle, const QvV3d& left, const QvV3d& right, int32_t intensity) {
        m_last = {handle, left, right, intensity};
        ++m_updates;
    }

    struct Update {
        SkidHandle handle = 0;
        QvV3d left{0, 0, 0}, right{0, 0, 0};
        int32_t intensity = 0;
    };
    const Update& GetLastUpdate() const { return m_last; }
    uint32_t GetNumUpdates() const { return m_updates; }
    uint32_t GetNumReleased() const { return m_released; }

private:
    float m_fadeTime;
    Update m_last;
    uint32_t m_updates = 0;
    uint32_t m_released = 0;
};
