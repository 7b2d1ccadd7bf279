#pragma once

// Game time: the framework clock turned into the frame times that game code
// uses. An unscaled delta and clock always advance on the logic pre-tick;
// the game delta and clock advance only on the running pre-tick and follow
// the time scale (slow motion, speed-up). Both deltas are capped at 50 ms,
// so a stall (a load, a debugger break, a freeze) never makes a longer step.
// The game clock stops while paused or frozen.
//
// The time manager links the running and paused pre-ticks at the highest
// priority, so the clocks advance before any other receiver sees them.
// Main thread only.

#include <cstdint>

#include "framework/core/eventhandler/eventhandler.h"

enum : uint32_t { GAMETIME_MAX_STEP_MS = 50 };

struct GameTimeState {
    float unscaledDeltaSeconds;
    uint32_t unscaledMs;
    uint32_t gameMs;
    float gameDeltaSeconds;
    float timeScale;
};

extern GameTimeState g_gameTime;

class TimeManager : public CEventHandler {
public:
    // Measures from now; links both pre-ticks (which must be registered).
    TimeManager();
    ~TimeManager() override;
    void HandleEvents(const CMsg& msg) override;

    static uint32_t GetElapsedMs() { return g_gameTime.unscaledMs; }

private:
    uint32_t m_lastTime;
};

extern TimeManager* s_pTM;

// Both deltas and clocks 0, scale 1; makes the time manager when there is none.
void InitTime();
// Destroys the time manager.
void ShutdownTime();
// A scale below 0 asserts "scale >= 0.0f" and is not stored.
void SetTimeScale(float scale);

inline float GetUnscaledDeltaSeconds() { return g_gameTime.unscaledDeltaSeconds; }
inline float GetGameDeltaSeconds() { return g_gameTime.gameDeltaSeconds; }
inline uint32_t GetGameTimeMs() { return g_gameTime.gameMs; }
