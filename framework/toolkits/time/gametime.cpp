// The time manager and the game and unscaled clocks.
#include "framework/toolkits/time/gametime.h"

#include <new>

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gftime.h"

GameTimeState g_gameTime = {0.0f, 0, 0, 0.0f, 1.0f};
TimeManager* s_pTM = nullptr;

namespace {
constexpr uint16_t kFirstPriority = 0xFFFF;
constexpr float kSecondsPerMs = 0.001f;
}  // namespace

// The framework clock must be running by now, because GFTime::GetTime asserts that it is.
TimeManager::TimeManager() : m_lastTime(GFTime::GetTime()) {
    LinkMsg(iMsgRunningPreTick, nullptr, kFirstPriority);
    LinkMsg(iMsgPausedPreTick, nullptr, kFirstPriority);
}

TimeManager::~TimeManager() {
    UnLinkMsg(iMsgRunningPreTick);
    UnLinkMsg(iMsgPausedPreTick);
}

void TimeManager::HandleEvents(const CMsg& msg) {
    const bool running = msg.Id == GetMsgId(iMsgRunningPreTick);
    if (!running && msg.Id != GetMsgId(iMsgPausedPreTick)) return;
    const uint32_t now = GFTime::GetTime();
    // A clock that wrapped gives a huge difference, which the cap takes care of.
    uint32_t dt = now - m_lastTime;
    // A stall of 200 ms counts as 50 ms; the other 150 ms are dropped, not made up later.
    if (dt > GAMETIME_MAX_STEP_MS) dt = GAMETIME_MAX_STEP_MS;
    g_gameTime.unscaledDeltaSeconds = static_cast<float>(dt) * kSecondsPerMs;
    g_gameTime.unscaledMs += dt;
    if (running) {
        // Capped before the conversion, so no scale can overflow it.
        const float scaled = static_cast<float>(dt) * g_gameTime.timeScale;
        // With dt 16, scale 0.5 gives 8 ms and scale 4 gives 64, capped to 50. The fraction is cut
        // off and not carried over, so dt 16 at scale 0.05 gives 0.
        const uint32_t g = scaled >= static_cast<float>(GAMETIME_MAX_STEP_MS)
                               ? GAMETIME_MAX_STEP_MS
                               : static_cast<uint32_t>(scaled);
        // Taken from the whole milliseconds, so the delta and the game clock advance by the same
        // amount.
        g_gameTime.gameDeltaSeconds = static_cast<float>(g) * kSecondsPerMs;
        g_gameTime.gameMs += g;
    }
    // Also moved on while paused, so the first running step does not include the pause.
    m_lastTime = now;
}

void InitTime() {
    g_gameTime = GameTimeState{0.0f, 0, 0, 0.0f, 1.0f};
    if (s_pTM == nullptr) s_pTM = new (std::nothrow) TimeManager;
    ZU_ASSERT(s_pTM);
}

void ShutdownTime() {
    delete s_pTM;
    s_pTM = nullptr;
}

void SetTimeScale(float scale) {
    // The comparison is false for NaN too, so NaN is not stored either.
    ZU_CHECK(scale >= 0.0f, );
    g_gameTime.timeScale = scale;
}
