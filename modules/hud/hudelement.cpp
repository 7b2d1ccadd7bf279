// HUD elements: the draw of each class and the typed setters.
#include "modules/hud/hudelement.h"

#include <cmath>

#include "common/assert.h"
#include "framework/toolkits/font/fontmanager.h"
#include "modules/hud/display2dmanager.h"
#include "vandre/tool/2d/qz2dpath.h"

namespace {

// The flowed-text service's centred justification.
constexpr int32_t kJustifyCentre = 1;

// Does nothing while no display exists. The size is in fractions of the camera raster, like the
// position, and a null texture gives a plain quad in the colour.
void Quad(const QvV2d& position, float w, float h, const QvRGBA& colour, QvTexture* pTexture, const HudUVRect& uv) {
    Display2DManager* pDisplay = Display2DManager::GetSingletonPtr();
    if (pDisplay == nullptr) return;
    const float rect[4] = {uv.u, uv.v, uv.du, uv.dv};
    pDisplay->DrawQuad(position, {w, h}, colour, pTexture, rect);
}

// The font and the palette colour of a text; null when text cannot be drawn.
FontManager* SelectFont(uint32_t fontKey, int32_t colourIndex) {
    FontManager* pFonts = FontManager::GetSingletonPtr();
    if (pFonts == nullptr) return nullptr;
    // The draw calls take neither font nor colour, so both are selected on the shared manager just
    // before each text.
    pFonts->SetFont(fontKey);
    pFonts->SetColour(static_cast<uint32_t>(colourIndex));
    return pFonts;
}

}  // namespace

// The lookup runs at every draw but returns at once when the slot is filled. Until a texture is
// found under the name, the quad is drawn untextured in m_colour.
void HudImageElement::DrawImage(const QvV2d& position) {
    Display2DManager::ResolveTexture(m_pTextureRef, &m_pTexture);
    Quad(position, m_width, m_height, m_colour, m_pTexture, m_uv);
}

void HudImageElement::Draw(const QvV2d& position) { DrawImage(position); }

// Only stores the number; the filled fraction is worked out in Draw, so this and SetMax may be
// called in either order.
void HudMeterElement::SetValue(int32_t value) {
    ZU_CHECK(IsTypeOf(ELEMENT_ID_METER), );
    m_value = value;
}

void HudMeterElement::SetMax(int32_t maximum) {
    ZU_CHECK(IsTypeOf(ELEMENT_ID_METER), );
    m_max = maximum;
}

// The bar is cut, not squeezed: the texture rectangle shrinks with the quad.
void HudMeterElement::Draw(const QvV2d& position) {
    // Keeps the divisions by max below away from zero, and leaves the default case only directions
    // up to METER_FILL_RIGHT.
    if (m_max <= 0 || m_direction > METER_FILL_RIGHT) return;
    Display2DManager::ResolveTexture(m_pTextureRef, &m_pTexture);
    const float max = static_cast<float>(m_max), v = static_cast<float>(m_value);
    // In 64 bits: max - value of two 32-bit integers cannot overflow.
    const float rest = static_cast<float>(int64_t{m_max} - int64_t{m_value});
    QvV2d at = position;
    float w = m_width, h = m_height;
    HudUVRect uv = m_uv;
    switch (m_direction) {
        case METER_FILL_UP:
            // The top edge moves down by the empty part so that the bottom stays put. With value
            // 30 of 100, height 0.2 and y 0.5, the top goes to 0.64 and the height cut below gives
            // 0.06, still ending at 0.7; a whole texture then shows v from 0.7 to 1.
            at.y += rest * m_height / max;
            uv.v += rest * m_uv.dv / max;
            [[fallthrough]];
        case METER_FILL_DOWN:
            h = v * m_height / max;
            uv.dv = v * m_uv.dv / max;
            break;
        case METER_FILL_LEFT:
            at.x += rest * m_width / max;
            uv.u += rest * m_uv.du / max;
            [[fallthrough]];
        default:
            w = v * m_width / max;
            uv.du = v * m_uv.du / max;
            break;
    }
    Quad(at, w, h, m_colour, m_pTexture, uv);
}

// Here the value is a number of icons, not a share of m_max. The background is drawn first, so a
// meter at zero still shows it.
void HudIconMeterElement::Draw(const QvV2d& position) {
    DrawImage(position);
    Display2DManager::ResolveTexture(m_pIconTextureRef, &m_pIconTexture);
    if (m_direction > METER_FILL_RIGHT || m_value <= 0) return;
    const QvV2d q = {position.x + m_iconOffsetX, position.y + m_iconOffsetY};
    QvV2d at = q, step = {0.0f, 0.0f};
    switch (m_direction) {
        case METER_FILL_UP:
            // The first icon sits against the bottom edge and the rest stack upward: with q.y 0.5,
            // height 0.2 and icon height 0.05, they start at 0.65, 0.60, 0.55.
            at.y = q.y + m_height - m_iconHeight;
            step.y = -m_iconHeight;
            break;
        case METER_FILL_DOWN:
            step.y = m_iconHeight;
            break;
        case METER_FILL_LEFT:
            at.x = q.x + m_width - m_iconWidth;
            step.x = -m_iconWidth;
            break;
        default:
            step.x = m_iconWidth;
            break;
    }
    // The cap bounds the quads drawn per frame, however large the value.
    const int32_t count = m_value < kMaxIcons ? m_value : kMaxIcons;
    for (int32_t i = 0; i < count; ++i) {
        const QvV2d icon = {at.x + static_cast<float>(i) * step.x, at.y + static_cast<float>(i) * step.y};
        Quad(icon, m_iconWidth, m_iconHeight, m_colour, m_pIconTexture, m_iconUV);
    }
}

template <class BaseElement>
FontManager* HudTextFields<BaseElement>::SelectTextFont() const {
    if (m_pText == nullptr) return nullptr;
    return SelectFont(m_fontKey, m_colourIndex);
}

// The template's member is defined in this source file, so each base used elsewhere has to be
// instantiated here or its users fail to link.
template class HudTextFields<HudElement>;
template class HudTextFields<HudImageElement>;

void HudTextElement::SetText(const char* pText) {
    ZU_CHECK(IsTypeOf(ELEMENT_ID_TEXT), );
    // Keeps the pointer, not a copy: the characters must outlive their use by Draw. Null turns the
    // text off.
    m_pText = pText;
}

// The font system's y grows upward.
void HudTextElement::Draw(const QvV2d& position) {
    FontManager* pFonts = SelectTextFont();
    if (pFonts == nullptr) return;
    // A y of 0.25 from the top becomes 0.75 from the bottom.
    QvV2d at = {position.x, 1.0f - position.y};
    pFonts->DrawText(&at, m_scale, m_pText);
}

void HudTextBoxElement::SetText(const char* pText) {
    ZU_CHECK(IsTypeOf(ELEMENT_ID_TEXTBOX), );
    m_pText = pText;
}

void HudTextBoxElement::Draw(const QvV2d& position) {
    // Background, outline, then text: the display renders without a depth test, so later draws
    // cover earlier ones.
    DrawImage(position);
    if (m_outline != 0) {
        if (Display2DManager* pDisplay = Display2DManager::GetSingletonPtr())
            pDisplay->DrawRectOutline(position, {m_width, m_height}, m_outlineColour);
    }
    FontManager* pFonts = SelectTextFont();
    if (pFonts == nullptr) return;
    // The flow box starts at its lower edge, measured from the bottom. With y 0.2, height 0.3,
    // margin 0.01 and no offset, it starts at 0.51 and is 0.28 high, so its top is at 0.79, one
    // margin below the element's.
    const Qz2dBBox box = {position.x + m_marginX + m_textOffsetX,
                          1.0f - (position.y + m_height + m_textOffsetY - m_marginY),
                          m_width - 2.0f * m_marginX - std::fabs(m_textOffsetX),
                          m_height - 2.0f * m_marginY - std::fabs(m_textOffsetY)};
    pFonts->DrawTextFlow(&box, m_textScale, m_pText, kJustifyCentre);
}

void HudRasterElement::Draw(const QvV2d& position) {
    Display2DManager* pDisplay = Display2DManager::GetSingletonPtr();
    if (pDisplay == nullptr) return;
    const float rect[4] = {m_uv.u, m_uv.v, m_uv.du, m_uv.dv};
    // The raster is used as held, with no lookup by name; a null one gives an untextured quad.
    pDisplay->DrawRasterQuad(position, {m_width, m_height}, m_colour, m_pRaster, rect);
}
