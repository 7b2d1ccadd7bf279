// The debug menu manager's drawing: the dimming box, the path of open pages,
// the help line and the current page, over the whole screen.
#include "common/hash.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/font/fontmanager.h"
#include "vandre/src/qvcamera.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

constexpr QvRGBA kDimming = {0, 0, 0, 128};
constexpr uint32_t kColourText = 7;
constexpr const char* kHelpText = "Scroll: D-Pad     Select: A     Back: B";
constexpr const char* kHelpExitText = "     Exit: Start";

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
    ScreenOverlayScope overlay(pCamera);
    if (!overlay.IsReady()) return;
    // The list covers the left of the screen: the debug texts there give way.
    DebugScreenSetCovered();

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
