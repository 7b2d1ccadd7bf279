#pragma once

// The marketing development module: the "Marketing" debug page for footage
// and stills. It hides the HUD, freezes the game (paused mode, the debug
// menu's Start toggle off) on a button, steps single frames and asks for
// screenshots at a chosen scale from the second controller. Destroying it
// unfreezes the game and shows a hidden HUD, so that the next level does
// not start frozen or without HUD. Debug and Release only: in Final the
// class is an empty stand-in. Main thread only.

#include <cstdint>

#include "common/bitflags.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"

#if !defined(HALDEN_FINAL)

#include <memory>

// The "Marketing" page and its line in the top menu.
class MarketingDebugMenu;

class MarketingDebug : public CEventHandler, public Singleton<MarketingDebug> {
public:
    static constexpr uint16_t kMessagePriority = 0x8000;
    static constexpr int32_t kMenuPriority = 2;
    // Options, set from the page.
    enum : uint32_t { OPTION_HIDE_HUD = 1, OPTION_FREEZE_FRAME = 2, OPTION_MARKETING_CAMERA = 8 };
    // State.
    enum : uint32_t { STATE_HUD_HIDDEN = 1, STATE_FROZEN = 4 };
    // The second controller's buttons in the input devices' word: X takes a
    // screenshot, pad left freezes, pad right steps.
    static constexpr uint8_t kPort = 1;
    enum : uint16_t { BUTTON_SCREENSHOT = 0x40, BUTTON_FREEZE = 0x04, BUTTON_STEP = 0x08 };

    MarketingDebug();
    ~MarketingDebug() override;
    void HandleEvents(const CMsg& msg) override;

    bool IsFreezeFrameEnabled() const { return m_options.IsSet(OPTION_FREEZE_FRAME); }
    bool IsFrozen() const { return m_state.IsSet(STATE_FROZEN); }
    bool IsHudHidden() const { return m_state.IsSet(STATE_HUD_HIDDEN); }
    void Freeze();
    void Unfreeze();

    BitFlags32& Options() { return m_options; }
    uint32_t& ScreenshotScale() { return m_screenshotScale; }

private:
    void ApplyHudOption();
    void ReadPad();
    void ShowHud(bool show);

    BitFlags32 m_options;
    BitFlags32 m_state;
    uint32_t m_screenshotScale = 1;
    uint32_t m_stepCounter = 0;
    std::unique_ptr<MarketingDebugMenu> m_pMenu;
};

#else

class MarketingDebug : public Singleton<MarketingDebug> {
public:
    bool IsFreezeFrameEnabled() const { return false; }
    bool IsFrozen() const { return false; }
    void Freeze() {}
    void Unfreeze() {}
};

#endif
