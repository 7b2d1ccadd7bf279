/*
 * Supplies inert versions of the debug classes and drawing calls when HALDEN_FINAL is defined, and
 * is empty otherwise. Callers fetch an object through GetSingletonPtr, get null and skip their
 * debug work, while the free functions can be called directly and return at once. Results report
 * failure or absence, so code that checks them takes its fallback path. Signatures have to keep
 * matching the calls made in shared code, or this configuration stops compiling.
 */
#pragma once

// The Final configuration's forms of the key buffer, the dispatcher and the
// timing system: header only, never made, so GetSingletonPtr answers null
// and every caller's "when there is one" path skips them. The calls exist so
// that code which reaches them through a pointer still compiles; they do
// nothing and answer "none".

#if defined(HALDEN_FINAL)

#include <cstdint>

#include "framework/modules/console/keybinding.h"
#include "framework/toolkits/debugtools/debugtoolinterface.h"

class CMsg;
struct QvCamera;

class DebugKeyBuffer {
public:
    static DebugKeyBuffer* GetSingletonPtr() { return nullptr; }
    void HandleEvents(const CMsg&) {}
    // Resets the caller's binding before answering -1, so that no key from an earlier call is left
    // in it. A null pKey is accepted.
    int32_t GetNextKey(KeyBinding* pKey) {
        if (pKey != nullptr) *pKey = KeyBinding();
        return -1;
    }

private:
    // Private, so code outside the class cannot create an instance.
    DebugKeyBuffer() = default;
};

class DebugToolDispatcher {
public:
    static DebugToolDispatcher* GetSingletonPtr() { return nullptr; }
    void HandleEvents(const CMsg&) {}
    // False tells the caller that the tool was not taken, so it keeps no binding here.
    bool RegisterTool(DebugTool*, const KeyBinding&) { return false; }
    bool UnregisterTool(DebugTool*) { return false; }
    DebugTool* FindTool(const KeyBinding&) const { return nullptr; }

private:
    DebugToolDispatcher() = default;
};

#if !defined(HALDEN_TIMING_IN_FINAL)
// Left out when HALDEN_TIMING_IN_FINAL is defined, which frees the name for a working TimingSystem
// in this configuration.
class TimingSystem {
public:
    static TimingSystem* GetSingletonPtr() { return nullptr; }
    void BeginTiming(const char*, const char*) {}
    void EndTiming(const char*) {}
    void RestartTiming(const char*) {}
    void BeginFrame() {}
    void EndFrame() {}
    void Pause() {}
    void Resume() {}
    void Reset() {}
    void SetFrameRateCap(uint32_t) {}
    // The default argument is kept so that calls leaving it out still compile.
    void DrawTable(QvCamera*, uint32_t, float = 0.9f) {}
    void DrawGroupTable(QvCamera*, const char*, float = 0.9f) {}
    void WriteGroupCsv(const char*, const char*, void*) {}
    // The one member that computes a real result. Unsigned subtraction stays right across one
    // counter wrap: start 0xFFFFFFF0 and end 0x10 give 0x20.
    static uint32_t ElapsedCycles(uint32_t start, uint32_t end) { return end - start; }

private:
    TimingSystem() = default;
};
#endif

// Debug drawing and its texts: nothing is queued or drawn.
struct QvV3d;
struct QvMatrix;
struct QvMetrics;
struct QvRGBA;
// Inline, so that several source files can include these definitions. Arguments are still
// evaluated at the call, so side effects in them remain.
inline void DebugDrawLine(const QvV3d*, const QvV3d*, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawTriangle(const QvV3d*, const QvV3d*, const QvV3d*, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawEllipsoid(const QvV3d*, const QvV3d*, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawText3D(const QvV3d*, const char*) {}
inline void DebugDrawArrow(const QvV3d*, const QvV3d*, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawSphere(const QvMatrix*, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawBoxSphere(const QvV3d&, const QvV3d&, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawOrientedBox(const QvMatrix*, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawCylinder(const QvMatrix*, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawMatrixAxes(const QvMatrix*, float) {}
inline void DebugDrawResetQueues() {}
// The format and its arguments are ignored, so no text is built.
inline void DebugScreenPrintf(const char*, ...) {}
inline void DebugStatsPrintf(const char*, ...) {}
inline void DebugDrawTextf(int32_t, int32_t, const char*, ...) {}
// Never null, so the result can go straight to string functions.
inline const char* DebugScreenGetText() { return ""; }
inline void DebugScreenClear() {}
inline void DebugScreenSetCovered() {}
inline bool DebugScreenIsCovered() { return false; }
inline void DebugPrintRenderStates() {}
inline void DebugPrintMatrix(const QvMatrix*) {}
inline bool DebugCellInit() { return false; }
inline bool DebugCellSetColors(const QvRGBA*, const QvRGBA*) { return false; }
// Leaves both outputs unwritten; the caller must check the result before reading them.
inline bool DebugCellGetSize(int32_t*, int32_t*) { return false; }
inline bool DebugCellPrintf(int32_t, int32_t, const char*, ...) { return false; }
inline void DebugCellRelease() {}

#endif  // HALDEN_FINAL
