#pragma once

// The game's development module: the "Game" debug page with the game time
// scale, pushed into the game clock on every running tick so that the
// game's scale always equals it, and a colour-bar choice that is stored
// (nothing on this platform draws colour bars). Debug and Release only: in
// Final the class is an empty stand-in. Main thread only.

#include <cstdint>
#include <memory>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"

#if !defined(HALDEN_FINAL)

// The "Game" page and its line in the top menu.
class GameDebugMenu;

class GameDebug : public CEventHandler, public Singleton<GameDebug> {
public:
    static constexpr uint16_t kMessagePriority = 0x8000;
    static constexpr int32_t kMenuPriority = 2;
    static constexpr float kMinTimeScale = 0.1f;
    static constexpr float kMaxTimeScale = 5.0f;

    GameDebug();
    ~GameDebug() override;
    void HandleEvents(const CMsg& msg) override;

    float GetTimeScale() const { return m_timeScale; }
    // Clamped to 0.1-5.0.
    void SetTimeScale(float scale);
    uint32_t GetColourBars() const { return m_colourBars; }

private:
    friend class GameDebugMenu;

    float m_timeScale = 1.0f;
    uint32_t m_colourBars = 0;
    std::unique_ptr<GameDebugMenu> m_pMenu;
};

#else

class GameDebug : public Singleton<GameDebug> {
public:
    float GetTimeScale() const { return 1.0f; }
    void SetTimeScale(float) {}
    uint32_t GetColourBars() const { return 0; }
};

#endif
