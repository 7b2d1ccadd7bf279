// The brightness tuning screen: its menu entry, its switching and the picture.
#include "modules/hud/brightnesstuningscreen.h"

#include "common/hash.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/font/fontmanager.h"
#include "framework/toolkits/world/texturelookup.h"
#include "modules/hud/debughud.h"
#include "modules/hud/display2dmanager.h"
#include "pyra/src/vfxutil.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"

namespace {

// Shows a calibration picture for as long as one message link exists: the link itself is the shown
// state, so no separate flag can disagree with it. Show makes the link and switches the debug HUD
// and the 2D display off; Hide switches them on again and drops the link. While linked,
// HandleEvents takes the camera out of each render message and runs Draw inside an update of that
// camera. In development builds the constructor offers Toggle as a debug menu entry, and the
// destructor hides the picture and takes the entry back.
constexpr const char* kRenderFormat = "QvCamera*";
constexpr const char* kMenuEntry = "tuning screen";
constexpr uint32_t kTextColour = 12;
constexpr float kHalfBoxWidth = 200.0f;
constexpr float kHalfBoxHeight = 100.0f;

// Alpha in the top byte, then blue, green, red: the screen rectangles' order.
constexpr uint32_t Grey(uint32_t level) { return 0xFF000000u | level << 16 | level << 8 | level; }

}  // namespace

BrightnessTuningScreen::BrightnessTuningScreen() {
#if !defined(HALDEN_FINAL)
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    DebugMenu* pTop = pMenus != nullptr ? pMenus->GetTopMenu() : nullptr;
    if (pTop != nullptr) {
        auto* pItem = new DebugMenuItemVoidFunctor(
            kMenuEntry, VoidFunctor<bool>(this, &BrightnessTuningScreen::Toggle), kMenuPriority);
        // A non-null answer means that the menu took the item over. On null the item still belongs
        // to this constructor and is deleted here.
        m_menuOwned = pTop->AddItem(pItem) != nullptr;
        if (!m_menuOwned) delete pItem;
    }
#endif
}

BrightnessTuningScreen::~BrightnessTuningScreen() {
    // Destroying the screen while it is shown must still bring the HUD and the display back; when
    // it is hidden this returns at once.
    Hide();
#if !defined(HALDEN_FINAL)
    // The page owns the entry and may have deleted it already (a replaced
    // tree goes with its lines), so it is looked up, never kept: only the
    // entry still on the top menu is this screen's to delete.
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    DebugMenu* pTop = pMenus != nullptr ? pMenus->GetTopMenu() : nullptr;
    // Without the ownership test, a screen whose entry was refused would remove another entry of
    // the same name.
    if (m_menuOwned && pTop != nullptr) pTop->RemoveItemByName(kMenuEntry, true);
#endif
}

bool BrightnessTuningScreen::IsShown() const { return IsLinkedToMsg(iMsgDoRenderFullScreen); }

bool BrightnessTuningScreen::Toggle() {
    if (IsShown())
        Hide();
    else
        Show();
    if (DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr()) pMenus->Close();
    return true;
}

void BrightnessTuningScreen::Show() {
    // A second Show would link twice and switch the HUD and display off again, so it does nothing.
    if (IsShown()) return;
    LinkMsg(iMsgDoRenderFullScreen, kRenderFormat, kMessagePriority);
    if (DebugHUD* pHud = DebugHUD::GetSingletonPtr()) pHud->Hide();
    if (Display2DManager* pDisplay = Display2DManager::GetSingletonPtr()) pDisplay->DisableRender();
}

void BrightnessTuningScreen::Hide() {
    // Hiding a screen that is not shown must not bring up a debug HUD that something else has
    // hidden.
    if (!IsShown()) return;
    if (DebugHUD* pHud = DebugHUD::GetSingletonPtr()) pHud->Show();
    if (Display2DManager* pDisplay = Display2DManager::GetSingletonPtr()) pDisplay->EnableRender();
    UnLinkMsg(iMsgDoRenderFullScreen);
}

void BrightnessTuningScreen::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgDoRenderFullScreen) || msg.Data == 0) return;
    QvCamera* pCamera = reinterpret_cast<QvCamera*>(msg.Data);
    // A camera update that did not begin must not be ended, so this leaves before both Draw and
    // the end call.
    if (QvCameraBeginUpdate(pCamera) == nullptr) return;
    Draw(pCamera);
    QvCameraEndUpdate(pCamera);
}

void BrightnessTuningScreen::DrawRect(float x0, float y0, float x1, float y1, uint32_t colour, QvTexture* pTexture,
                                      int32_t blend) {
    VFXDrawScreenRect(x0, y0, x1, y1, colour, pTexture, blend);
}

void BrightnessTuningScreen::Draw(QvCamera* pCamera) {
    QvRaster* pRaster = QvCameraGetRaster(pCamera);
    if (pRaster == nullptr) return;
    const float w = static_cast<float>(QvRasterGetWidth(pRaster));
    const float h = static_cast<float>(QvRasterGetHeight(pRaster));
    int16_t offsetX = 0, offsetY = 0;
    // The raster may lie at an offset in the frame, and the rectangles are given in frame pixels:
    // a 640 by 480 raster at (0, 100) has its centre at (320, 340).
    QvRasterGetOffset(pRaster, &offsetX, &offsetY);
    const float ox = static_cast<float>(offsetX), oy = static_cast<float>(offsetY);
    DrawRect(ox, oy, ox + w, oy + h, Grey(0), nullptr, BLEND_OPAQUE);
    const float cx = ox + w * 0.5f, cy = oy + h * 0.5f;
    DrawRect(cx - kHalfBoxWidth, cy - kHalfBoxHeight, cx + kHalfBoxWidth, cy + kHalfBoxHeight, Grey(4), nullptr,
             BLEND_OPAQUE);
    // A missing logo leaves the two squares untextured.
    QvTexture* pLogo = FindTextureByReference(reinterpret_cast<const uint8_t*>(kLogoTexture));
    // Both halves are blended additively over the box, so its level of 4 stays underneath them.
    // Only the grey level differs, 90 on the left and 13 on the right.
    DrawRect(cx - kHalfBoxWidth, cy - kHalfBoxHeight, cx, cy + kHalfBoxHeight, Grey(90), pLogo, BLEND_ADDITIVE);
    DrawRect(cx, cy - kHalfBoxHeight, cx + kHalfBoxWidth, cy + kHalfBoxHeight, Grey(13), pLogo, BLEND_ADDITIVE);

    FontManager* pFonts = FontManager::GetSingletonPtr();
    if (pFonts == nullptr) return;
    pFonts->SetCamera(pCamera);
    const uint32_t debugFont = CommonHash("debug");
    const bool hasDebugFont = pFonts->HasFont(debugFont);
    if (hasDebugFont) pFonts->SetFont(debugFont);
    const float scale = hasDebugFont ? 0.6f : 1.0f;
    pFonts->SetColour(kTextColour);
    const QvV2d* pWindow = QvCameraGetViewWindow(pCamera);
    const float line = pFonts->GetFontHeight() * scale;
    // Converts the box's height to the scale of the view window. With a window of (0.667, 0.5) on
    // 640 by 480 the result is 200, the same as the box's pixels, and b is 200 / 2 / 480 = 0.208.
    // A zero window width gives 0 instead of a division by zero.
    const float boxHeight = pWindow->x != 0.0f ? (w / h) * 2.0f * kHalfBoxHeight * (pWindow->y / pWindow->x) : 0.0f;
    const float b = 0.5f * boxHeight / h;
    const struct {
        const char* pText;
        float y;
    } lines[] = {
        {"Adjust your brightness control", 0.5f - b - 3.0f * line},
        {"until you can clearly see two logos", 0.5f - b - 2.0f * line},
        {"Reduce your brightness control", 0.5f + b + 2.0f * line},
        {"until you can still see both logos", 0.5f + b + 3.0f * line},
        {"with no box around them", 0.5f + b + 4.0f * line},
    };
    for (const auto& l : lines) {
        // Half the scaled text width is taken off the middle to centre the line. The table counts
        // y from the top while the font counts from the bottom, so 0.25 becomes 0.75.
        QvV2d position = {0.5f - pFonts->GetStringWidth(l.pText) * 0.5f * scale, 1.0f - l.y};
        pFonts->DrawText(&position, scale, l.pText);
    }
}
