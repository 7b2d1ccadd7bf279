#pragma once

// The render visualizer, a development tool placed in a level like an
// entity ("Visualizer"; Debug and Release builds only). Twenty ticks after
// it is made it gathers every clump of the world (the zone world answers
// "VisualizerCycleTarget" with it), then pad 0's d-pad steps through the
// clumps and their atomics: up and down choose a text line, left and right
// change it. The camera manager's visualiser camera is aimed at the
// selection ("SwitchToVisualizerMode"), and each frame a box marks the
// selected atomic and three lines of counts are drawn on the camera's
// post-effects layer. With no clump it stays inert. Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/entity/base.h"
#include "vandre/src/qvcamera.h"

struct QpAtomic;
struct QpClump;

class Visualizer : public Singleton<Visualizer>, public Base {
public:
    enum : uint32_t { COUNTDOWN_TICKS = 20, MAX_CLUMPS = 4096, NUM_LINES = 3 };
    enum : uint16_t { DPAD_UP = 0x0001, DPAD_DOWN = 0x0002, DPAD_LEFT = 0x0004, DPAD_RIGHT = 0x0008 };

    explicit Visualizer(const AttributePacket* pPacket);
    ~Visualizer() override;

    void HandleEvents(const CMsg& msg) override;
    // The visualizer takes no attribute commands.
    void HandleAttributes(const AttributePacket*) override {}

    void CollectClumps();
    void SelectClump(int32_t step);
    void SelectAtomic(int32_t step);
    void NextLine(int32_t step);
    void ChangeValue(int32_t step);
    static QpAtomic* GetClumpAtomic(QpClump* pClump, int32_t n);
    // Materials and triangles of the selected atomic, or of the whole clump.
    void CountGeometry(int32_t* pMaterials, int32_t* pTriangles) const;
    // The display-list element: the data is the camera.
    static int32_t VisualizerRenderExecute(void* pData);

    int32_t GetClumpIndex() const { return m_clumpIndex; }
    int32_t GetAtomicIndex() const { return m_atomicIndex; }
    int32_t GetNumClumps() const { return m_numClumps; }
    int32_t GetLine() const { return m_line; }
    bool GetTrackAtomic() const { return m_trackAtomic != 0; }
    uint32_t GetCountdown() const { return m_countdown; }
    const QvV3d& GetCameraOffset() const { return m_cameraOffset; }
    const QvV3d& GetTargetCentre() const { return m_targetCentre; }
    QpClump* GetClump(int32_t i) const { return m_pClumps != nullptr && i >= 0 && i < m_numClumps ? m_pClumps[i] : nullptr; }

private:
    void Tick();
    void SendCamera();
    void Draw(QvCamera* pCamera);
    QpClump* SelectedClump() const { return GetClump(m_clumpIndex); }

    QvV3d m_cameraOffset{0, 0, 0};
    QvV3d m_cameraAngles{0, 0, 0};
    QvV3d m_targetCentre{0, 0, 0};
    QvV3d m_reserved{0, 0, 0};
    uint32_t m_countdown = COUNTDOWN_TICKS;
    int32_t m_clumpIndex = 0;
    int32_t m_atomicIndex = -1;
    int32_t m_numClumps = 0;
    uint8_t m_trackAtomic = 0;
    int32_t m_line = 0;
    QpClump** m_pClumps = nullptr;
    CEventId m_switchMsg;
    CEventId m_cycleMsg;
};
