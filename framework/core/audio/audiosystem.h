#pragma once

// The framework's owner of the game audio: it starts the game audio root
// with the allocator and session-pool settings it is given, ticks it with
// the framework clock on every running tick, offers the "Audio" debug page
// (Show Metrics, Mute Music, Solo Music) and, while Show Metrics is on,
// draws the audio statistics over the full-screen render. The level
// services have it stop all music and streams when a level ends.
//
// Main thread only (message handling and the game and level services).
// A failed start of the game audio is reported ("Audio::System::Init
// FAILED!") and the object stays usable: it keeps ticking and drawing.

#include <vector>

#include "audio/game/sys/asystem.h"
#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"

struct ADebugStats;
struct QvCamera;
class DebugMenuItem;
class FontManager;

namespace Audio {

class System : public CEventHandler, public Singleton<System> {
public:
    // Asserts "m_pAllocator"; without one the game audio is not started.
    System(IAllocator* pAllocator, const ASessionPoolConfig& settings);
    // Unlinks, shuts the game audio down and drops the allocator.
    ~System() override;

    // The "Audio" page under the debug menu's top menu; nothing without a
    // debug menu manager.
    void InitDebugMenu();
    // Deletes the items the page set-up made; nothing when there are none.
    void ShutdownDebugMenu();
    void OnLevelStart() {}
    // The level's end: every music stream, then every audio stream.
    void StopAllMusicAndStreams();

    void HandleEvents(const CMsg& msg) override;
    // One tick: the render link follows Show Metrics, the music's mute and
    // solo follow their switches (a refused change is asked again next
    // tick), then the game audio updates.
    void Update();
    // The statistics block, while Show Metrics is on and the debug menu is
    // closed.
    void RenderMetrics(QvCamera* pCamera);
    // The statistics' lines from (x, y) down, one `lineHeight` apart, in
    // the fonts' current font and colour.
    static void DrawMetricsText(FontManager& fonts, const ADebugStats& stats, float x, float y, float scale,
                                float lineHeight);

    // The switches the debug page binds.
    bool* GetShowMetricsSwitch() { return &m_showMetrics; }
    bool* GetMuteMusicSwitch() { return &m_muteMusic; }
    bool* GetSoloMusicSwitch() { return &m_soloMusic; }
    bool IsMusicMuted() const { return m_musicMuted; }
    bool IsMusicSoloed() const { return m_musicSoloed; }
    bool IsRenderLinked() const { return m_renderLinked; }
    // What the debug page was built with, the sub-menu item last; an item
    // deleted meanwhile (with the menu's tree) is null.
    const std::vector<DebugMenuItem*>* GetDebugMenuItems() const { return m_pMenuItems; }

private:
    std::vector<DebugMenuItem*>* m_pMenuItems = nullptr;
    bool m_showMetrics = false;
    bool m_muteMusic = false;
    bool m_musicMuted = false;
    bool m_soloMusic = false;
    bool m_musicSoloed = false;
    CEventId m_renderMsg;
    bool m_renderLinked = false;
    IAllocator* m_pAllocator;
};

}  // namespace Audio
