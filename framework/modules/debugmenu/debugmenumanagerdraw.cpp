// The debug menu manager's drawing: the dimming box, the path of open pages,
// the help line and the current page, over the whole screen.
#include "common/hash.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/font/fontmanager.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

constexpr QvRGBA kDimming = {0, 0, 0, 128};
constexpr uint32_t kColourText = 7;
constexpr float kLayerDepthFactor = 1.01f;
constexpr const char* kHelpText = "Scroll: D-Pad     Select: A     Back: B";
constexpr const char* kHelpExitText = "     Exit: Start";

constexpr uintptr_t kCullNone = 1;

// Restored in this order once the menu is drawn. The 2D toolkit's shapes
// face away from the camera, so culling is off while the menu draws, or the
// game's cull mode would take the box and the text away.
constexpr QvRenderState kSavedStates[] = {qvRENDERSTATEZTESTENABLE, qvRENDERSTATEVERTEXALPHAENABLE,
                                          qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND, qvRENDERSTATECULLMODE};

void DrawText(FontManager& fonts, float x, float y, const char* pText) {
    QvV2d position{x, y};
    fonts.DrawText(&position, DEBUG_MENU_TEXT_SCALE, pText);
}

}  // namespace

void DebugMenuManager::Render(QvCamera* pMsgCamera) {
    if (pMsgCamera == nullptr || !m_bActive) return;
    // The current render camera, not the message's: the menu covers the
    // whole picture whatever viewport sent the message.
    QvCamera* pCamera = MainLoop::Render::GetCamera();
    const QvRaster* pRaster = pCamera != nullptr ? QvCameraGetRaster(pCamera) : nullptr;
    if (pRaster == nullptr || QvRasterGetHeight(pRaster) <= 0) return;

    const QvV2d savedViewWindow = *QvCameraGetViewWindow(pCamera);
    float savedMetric[4] = {};
    Qz2dDeviceGetMetric(&savedMetric[0], &savedMetric[1], &savedMetric[2], &savedMetric[3]);
    const QvV2d viewWindow{
        0.5f * static_cast<float>(QvRasterGetWidth(pRaster)) / static_cast<float>(QvRasterGetHeight(pRaster)), 0.5f};
    QvCameraSetViewWindow(pCamera, &viewWindow);
    // The camera first: binding it gives the device the camera's aspect,
    // which the unit square replaces.
    Qz2dDeviceSetCamera(pCamera);
    Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
    const bool updating = QvCameraBeginUpdate(pCamera) != nullptr;
    Qz2dDeviceSetLayerDepth(QvCameraGetNearClipPlane(pCamera) * kLayerDepthFactor);
    RenderStateScope savedStates(kSavedStates);
    SetRenderStateValue(qvRENDERSTATECULLMODE, kCullNone);

    DrawScreenShade(kDimming);

    // Without the "debug" font nothing measures, so no text is placed.
    FontManager* pFonts = FontManager::GetSingletonPtr();
    float fontHeight = 0.0f;
    if (pFonts != nullptr) {
        pFonts->SetCamera(pCamera);
        pFonts->SetFont(CommonHash("debug"));
        pFonts->SetColour(kColourText);
        fontHeight = pFonts->GetFontHeight();
    }
    ZU_ASSERT(GetCurrMenu());
    if (fontHeight > 0.0f) {
        Qz2dCTMPush();
        Qz2dCTMSetIdentity();
        DrawTitle(fontHeight);
        DrawHelp(fontHeight);
        if (DebugMenu* pCurrent = GetCurrMenu()) pCurrent->Draw();
        Qz2dCTMPop();
    }

    savedStates.Restore();
    if (updating) QvCameraEndUpdate(pCamera);
    QvCameraSetViewWindow(pCamera, &savedViewWindow);
    Qz2dDeviceSetCamera(pCamera);
    Qz2dDeviceSetMetric(savedMetric[0], savedMetric[1], savedMetric[2], savedMetric[3]);
}

void DebugMenuManager::DrawTitle(float fontHeight) {
    FontManager& fonts = *FontManager::GetSingletonPtr();
    String path;
    for (DebugMenu* pMenu : *m_pMenuStack) {
        path += "/";
        path += pMenu->GetName().c_str();
    }
    // A path wider than the screen shows only the current page.
    if (fonts.GetStringWidth(path.c_str()) * DEBUG_MENU_TEXT_SCALE > 1.0f) {
        path = ". ./";
        if (const DebugMenu* pCurrent = GetCurrMenu()) path += pCurrent->GetName().c_str();
    }
    DrawText(fonts, DEBUG_MENU_LEFT_MARGIN, (1.0f - DEBUG_MENU_TOP_MARGIN) - fontHeight * DEBUG_MENU_TEXT_SCALE,
             path.c_str());
}

void DebugMenuManager::DrawHelp(float fontHeight) {
    FontManager& fonts = *FontManager::GetSingletonPtr();
    String help(kHelpText);
    if (m_bToggleEnabled) help += kHelpExitText;
    DrawText(fonts, DEBUG_MENU_LEFT_MARGIN, fontHeight * DEBUG_MENU_TEXT_SCALE + DEBUG_MENU_BOTTOM_MARGIN,
             help.c_str());
}
