// The audio system object: the game audio's start, tick and stop, its debug
// page and its on-screen statistics.
#include "framework/core/audio/audiosystem.h"

#include <cstdio>
#include <new>

#include "audio/game/sys/adebug.h"
#include "audio/game/sys/amusicmanager.h"
#include "audio/game/sys/astreammanager.h"
#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/font/fontmanager.h"
#include "framework/toolkits/time/gftime.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

// Shared by the tick link and the render link.
constexpr uint16_t kMessagePriority = 0x8000;
constexpr const char* kRenderName = "iMsgDoRenderFullScreen";
constexpr const char* kRenderFormat = "QvCamera*";
constexpr int32_t kMenuPriority = 2;
constexpr const char* kPageName = "Audio";

constexpr uint32_t kTextColour = 12;
constexpr float kTextScale = 0.6f;
// A fraction of the screen, since RenderMetrics sets the 2D metric to a unit square.
constexpr float kMargin = 0.045f;
constexpr float kLayerDepthFactor = 1.01f;
constexpr uint32_t kBytesPerKb = 1024;

// Saved around the statistics and put back in this order.
constexpr QvRenderState kSavedStates[] = {qvRENDERSTATEZTESTENABLE, qvRENDERSTATEVERTEXALPHAENABLE,
                                          qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND};

// Takes y by reference and lowers it after drawing, so successive calls stack lines downwards
// without the caller keeping count.
void Line(FontManager& fonts, float x, float& y, float scale, float lineHeight, const char* pText) {
    QvV2d position = {x, y};
    fonts.DrawText(&position, scale, pText);
    y -= lineHeight;
}

bool Audio_StopAllMusic() {
    AMusicManager* pMusic = AMusicManager::GetSingletonPtr();
    return pMusic != nullptr && pMusic->StopAll();
}

}  // namespace

namespace Audio {

System::System(IAllocator* pAllocator, const ASessionPoolConfig& settings) : m_pAllocator(pAllocator) {
    ZU_ASSERT_MSG(m_pAllocator != nullptr, "m_pAllocator");
    if (m_pAllocator != nullptr) {
        m_pAllocator->AddRef();
        // A failed start is only reported. The constructor goes on to link the tick and register
        // the render message, so the destructor can undo the same steps either way.
        if (!Audio_SystemInit(m_pAllocator, &settings)) ReportError("Audio::System::Init FAILED!\n");
    }
    LinkMsg(iMsgRunningTick, nullptr, kMessagePriority);
    // Registered here but not linked: Update links it when the metrics are switched on.
    RegisterMsg(m_renderMsg, kRenderName, kRenderFormat);
}

System::~System() {
    // The tick is unlinked before the shutdown below, so that no Update is sent to game audio that
    // has stopped.
    UnLinkMsg(iMsgRunningTick);
    // The render message is linked only part of the time, so the flag decides. Its link must go
    // before the message itself is unregistered.
    if (m_renderLinked) UnLinkMsg(m_renderMsg);
    m_renderLinked = false;
    UnRegisterMsg(m_renderMsg);
    if (m_pAllocator != nullptr) {
        // The game audio was started with this allocator, so it shuts down before the reference is
        // released.
        Audio_SystemShutdown();
        m_pAllocator->Release();
    }
}

void System::InitDebugMenu() {
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    DebugMenu* pTop = pMenus != nullptr ? pMenus->GetTopMenu() : nullptr;
    // A list that already exists means the page is built, so a second call adds nothing.
    // ShutdownDebugMenu resets the pointer, after which the page can be built again.
    if (pTop == nullptr || m_pMenuItems != nullptr) return;
    auto* pPage = new (std::nothrow) DebugMenu(kPageName);
    m_pMenuItems = new (std::nothrow) std::vector<DebugMenuItem*>;
    // Either allocation may fail alone. Deleting the null one does nothing, so both are simply
    // deleted and the pointer is reset to mean no page.
    if (pPage == nullptr || m_pMenuItems == nullptr) {
        delete pPage;
        delete m_pMenuItems;
        m_pMenuItems = nullptr;
        return;
    }
    // Each item gets the address of a member switch. The menu changes only that bool; Update acts
    // on it at the next tick.
    const struct {
        const char* name;
        bool* pSwitch;
    } toggles[] = {{"Show Metrics", &m_showMetrics}, {"Mute Music", &m_muteMusic}, {"Solo Music", &m_soloMusic}};
    for (const auto& t : toggles) {
        DebugMenuItem* pItem = pPage->AddItem(new DebugMenuItemBool(t.name, t.pSwitch, kMenuPriority));
        if (pItem != nullptr) m_pMenuItems->push_back(pItem);
    }
    // The page goes with its sub-menu item, which is recorded last.
    DebugMenuItem* pSubMenu = pTop->AddItem(new DebugMenuItemSubMenu(pPage, kMenuPriority));
    if (pSubMenu != nullptr) m_pMenuItems->push_back(pSubMenu);
    // The list is complete and never moves again: each item clears its own
    // entry when it is deleted, whoever deletes it.
    for (DebugMenuItem*& pItem : *m_pMenuItems) pItem->SetHolder(&pItem);
}

void System::ShutdownDebugMenu() {
    if (m_pMenuItems == nullptr) return;
    // Every item still alive, the switches first; the sub-menu item, last,
    // takes the emptied page with it. A tree replaced or deleted meanwhile
    // has taken them all along already, and their entries are null.
    for (DebugMenuItem* pItem : *m_pMenuItems) delete pItem;
    // The list goes after its items, because each item writes null into its own entry while it is
    // being deleted.
    delete m_pMenuItems;
    m_pMenuItems = nullptr;
}

void System::StopAllMusicAndStreams() {
    // The result is ignored: without a music manager this does nothing, and the audio streams are
    // stopped all the same.
    Audio_StopAllMusic();
    Audio_StopAllStreams();
}

void System::HandleEvents(const CMsg& msg) {
    // The ids are looked up at run time, hence the if chain rather than a switch. The render
    // message carries its camera in Data, as kRenderFormat declares.
    if (msg.Id == GetMsgId(iMsgRunningTick))
        Update();
    else if (msg.Id == GetMsgId(m_renderMsg))
        RenderMetrics(reinterpret_cast<QvCamera*>(msg.Data));
}

void System::Update() {
    // The switches hold what is wanted, and m_renderLinked, m_musicMuted and m_musicSoloed hold
    // what has been applied. Work is done only where the two differ, so a switch flipped and
    // flipped back between ticks causes no call.
    if (m_showMetrics && !m_renderLinked) {
        LinkMsg(m_renderMsg, kRenderFormat, kMessagePriority);
        m_renderLinked = true;
    } else if (!m_showMetrics && m_renderLinked) {
        UnLinkMsg(m_renderMsg);
        m_renderLinked = false;
    }
    // The result is stored so that a refusal leaves the old state. Muting that returns false keeps
    // m_musicMuted false; unmuting that returns false keeps it true. Either way the next tick sees
    // a difference and asks again.
    if (m_muteMusic && !m_musicMuted)
        m_musicMuted = Audio_MuteMusic(true);
    else if (!m_muteMusic && m_musicMuted)
        m_musicMuted = !Audio_MuteMusic(false);
    if (m_soloMusic && !m_musicSoloed)
        m_musicSoloed = Audio_SoloMusic(true);
    else if (!m_soloMusic && m_musicSoloed)
        m_musicSoloed = !Audio_SoloMusic(false);
    // Runs last, so the audio update of this tick already follows the switches.
    Audio_SystemUpdate(GFTime::GetTime());
}

void System::RenderMetrics(QvCamera* pCamera) {
    // All the early returns come before any camera or device state is changed, so they have
    // nothing to put back.
    if (!m_showMetrics || pCamera == nullptr) return;
    if (DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr(); pMenus != nullptr && pMenus->IsActive())
        return;
    const QvRaster* pRaster = QvCameraGetRaster(pCamera);
    FontManager* pFonts = FontManager::GetSingletonPtr();
    // The height divides the width below, so an empty raster must stop here.
    if (pRaster == nullptr || QvRasterGetHeight(pRaster) <= 0 || pFonts == nullptr) return;

    // Copied by value, because setting the window below would change what a kept pointer shows.
    const QvV2d savedWindow = *QvCameraGetViewWindow(pCamera);
    float metric[4];
    Qz2dDeviceGetMetric(&metric[0], &metric[1], &metric[2], &metric[3]);
    QvCamera* pSaved2d = Qz2dDeviceGetCamera();
    // Half the aspect ratio by one half: a raster of 1280 by 720 gives about 0.89 by 0.5.
    const QvV2d window = {
        0.5f * static_cast<float>(QvRasterGetWidth(pRaster)) / static_cast<float>(QvRasterGetHeight(pRaster)), 0.5f};
    QvCameraSetViewWindow(pCamera, &window);
    // The camera first: binding it gives the device the camera's aspect,
    // which the unit square replaces.
    Qz2dDeviceSetCamera(pCamera);
    Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
    // If the update cannot begin, only the drawing is skipped; the window, camera and metric are
    // still put back below.
    if (QvCameraBeginUpdate(pCamera) != nullptr) {
        Qz2dDeviceSetLayerDepth(kLayerDepthFactor * QvCameraGetNearClipPlane(pCamera));
        // States are set only inside a camera update, so they are saved and
        // put back inside it.
        RenderStateScope saved(kSavedStates);
        SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 0);
        pFonts->SetCamera(pCamera);
        pFonts->SetFont(CommonHash("debug"));
        pFonts->SetColour(kTextColour);
        // Read after SetFont, since the height depends on the chosen font, and scaled like the
        // text so that the lines do not overlap.
        const float lineHeight = pFonts->GetFontHeight() * kTextScale;
        ADebugStats stats;
        if (Audio_GetDebugStats(stats)) {
            Qz2dCTMPush();
            Qz2dCTMSetIdentity();
            // The first line starts two line heights below the top margin: with a line height of
            // 0.03, y is 1 - 0.045 - 0.06 = 0.895.
            DrawMetricsText(*pFonts, stats, kMargin, 1.0f - kMargin - lineHeight - lineHeight, kTextScale,
                            lineHeight);
            Qz2dCTMPop();
        }
        // Restored by hand because the scope object would otherwise live until the closing brace,
        // after the camera update has ended.
        saved.Restore();
        QvCameraEndUpdate(pCamera);
    }
    QvCameraSetViewWindow(pCamera, &savedWindow);
    // Same order as on the way in: binding a camera changes the metric, so the saved metric must
    // be set last.
    Qz2dDeviceSetCamera(pSaved2d);
    Qz2dDeviceSetMetric(metric[0], metric[1], metric[2], metric[3]);
}

void System::DrawMetricsText(FontManager& fonts, const ADebugStats& stats, float x, float y, float scale,
                             float lineHeight) {
    // Room for two names at their full bounded length, plus 16 for the index, brackets, spaces and
    // the terminator. snprintf cuts off whatever would not fit.
    char text[2 * ADEBUG_NAME_CHARS + 16];
    for (int i = 0; i < ADEBUG_STREAMS; ++i) {
        // The names are the game audio's; bound them in case one lost its end.
        std::snprintf(text, sizeof text, "[%d] %.*s %.*s", i, ADEBUG_NAME_CHARS, stats.streams[i].name,
                      ADEBUG_NAME_CHARS, stats.streams[i].stateName);
        Line(fonts, x, y, scale, lineHeight, text);
    }
    // Converts the unsigned counters to int, the type that %d expects.
    const auto u = [](uint32_t v) { return static_cast<int>(v); };
    std::snprintf(text, sizeof text, "Performances: %d   Free: %d", u(stats.performancesInUse),
                  u(stats.performancesFree));
    Line(fonts, x, y, scale, lineHeight, text);
    std::snprintf(text, sizeof text, "Stolen Performances: %d", u(stats.stolenPerformances));
    Line(fonts, x, y, scale, lineHeight, text);
    std::snprintf(text, sizeof text, "Voices: %d   Free: %d", u(stats.voicesInUse), u(stats.voicesFree));
    Line(fonts, x, y, scale, lineHeight, text);
    std::snprintf(text, sizeof text, "Stolen Voices: %d", u(stats.stolenVoices));
    Line(fonts, x, y, scale, lineHeight, text);
    std::snprintf(text, sizeof text, "Playing Streams: %d", u(stats.playingStreams));
    Line(fonts, x, y, scale, lineHeight, text);
    std::snprintf(text, sizeof text, "Loaded Banks: %d", u(stats.sessionsInUse));
    Line(fonts, x, y, scale, lineHeight, text);
    for (const ADebugSessionStats& bank : stats.sessions) {
        // Sessions without samples get no line, so the length of the block varies.
        if (bank.samples == 0) continue;
        // The integer division rounds down: 1535 bytes show as 1 kb and 1023 as 0.
        std::snprintf(text, sizeof text, "Bank Size: %d kb Slot Size: %d kb Samples: %d", u(bank.bankSize / kBytesPerKb),
                      u(bank.slotSize / kBytesPerKb), u(bank.samples));
        Line(fonts, x, y, scale, lineHeight, text);
    }
}

}  // namespace Audio
