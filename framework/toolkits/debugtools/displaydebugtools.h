#pragma once

// The one handler that draws the debug queues: at the end of every camera's
// render it draws the world-sector boxes (flag 6), the lines in one batch,
// the ellipsoids, the triangles, the labels, the screen text and the
// statistics (flag 3) over the picture, with its own render states, saved
// and restored around the pass. The next running pre-tick empties the
// queues; frozen mode stops new entries after the next pass. Created once
// by the main loop's start-up (a second instance asserts and replaces the
// first), deleted by its teardown. Main thread only. Not in Final.

#if !defined(HALDEN_FINAL)

#include <cstdint>

#include "framework/core/eventhandler/eventhandler.h"

struct QvCamera;

class DisplayDebugTools : public CEventHandler {
public:
    DisplayDebugTools();
    ~DisplayDebugTools() override;

    void HandleEvents(const CMsg& msg) override;
    // Moves the pass to another render message (format "QvCamera*").
    void SetRenderMsg(const char* name);
    void RelinkRenderMsg();

    static DisplayDebugTools* GetInstance() { return pDisplayDebugToolsInstance; }

private:
    void Render(QvCamera* camera);
    void RenderText3D(QvCamera* camera);
    void SaveRenderStates();
    void SetDebugRenderStates();
    void RestoreRenderStates();

    CEventId m_renderMsg;
    uint32_t m_renderPriority = 0;
    uint32_t m_cullMode = 1;        // none
    uint32_t m_srcBlend = 5;        // source alpha
    uint32_t m_destBlend = 6;       // inverse source alpha
    uint32_t m_vertexAlphaEnable = 1;
    uint32_t m_zWriteEnable = 0;
    uint32_t m_zTestEnable = 1;
    // Cull mode, source and destination blend, vertex alpha, z-write, z-test,
    // fog and the texture raster as they were before the pass. Pointer-sized:
    // the texture raster is a pointer.
    uintptr_t m_savedRenderStates[8] = {};
    uint32_t m_preTickTime = 0;
    uint32_t m_postTickTime = 0;

    static inline DisplayDebugTools* pDisplayDebugToolsInstance = nullptr;
};

#endif  // !HALDEN_FINAL
