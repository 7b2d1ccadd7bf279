#pragma once

// HUD elements: the nodes of the overlay tree the 2D display draws, from
// plain containers to textured quads, meters, icon meters, texts, text
// boxes and raster quads. Positions and sizes are fractions of the camera
// raster, (0, 0) top left, y downward, relative to the parent's drawn
// position when HUD_ELEMENT_RELATIVE is set; colours are red, green, blue,
// alpha bytes.
//
// Every class has one id bit, and an element's type id is the OR of the
// bits of its class and its bases, so IsTypeOf answers for the class and
// each base. Each constructor sets its class's id, so the id always tells
// the object's class (the typed lookups rely on it).
//
// Elements live in the block of the HUD resource that built them (texts
// point into the same block) and die with it; the tree never owns them, and
// their destructors destroy nothing else. Textures are resolved by name on
// the first draw and kept. Game code shows, hides, moves and sets elements
// between updates; a setter on an element of another class asserts and
// changes nothing. Main thread only.

#include <cstdint>

#include "vandre/src/qvcolor.h"
#include "vandre/src/qvvector.h"

class FontManager;
struct QvRaster;
struct QvTexture;

enum : uint32_t {
    HUD_ELEMENT_VISIBLE = 1,   // the element and its children are drawn and updated
    HUD_ELEMENT_RELATIVE = 2,  // x, y are added to the parent's drawn position
};

enum : uint32_t {
    ELEMENT_ID_BASE = 1,
    ELEMENT_ID_IMAGE = 2,
    ELEMENT_ID_TEXT = 4,
    ELEMENT_ID_METER = 8,
    ELEMENT_ID_TEXTBOX = 16,
    ELEMENT_ID_ICONMETER = 32,
    ELEMENT_ID_RASTER = 64,
};

enum : uint32_t {
    METER_FILL_UP = 0,
    METER_FILL_DOWN = 1,
    METER_FILL_LEFT = 2,
    METER_FILL_RIGHT = 3,
};

// A texture area shown: u, v, du, dv.
struct HudUVRect {
    float u, v, du, dv;
};

class HudElement {
public:
    static constexpr uint32_t kElementId = ELEMENT_ID_BASE;

    HudElement(const char* pName, float x, float y, uint32_t flags) : HudElement(kElementId, pName, x, y, flags) {}
    virtual ~HudElement() = default;
    // Draws the element with its top-left corner at `position`.
    virtual void Draw(const QvV2d& /*position*/) {}
    virtual void Update() {}

    HudElement(const HudElement&) = delete;
    HudElement& operator=(const HudElement&) = delete;

    // Every bit of `id` is set in the element's type id.
    bool IsTypeOf(uint32_t id) const { return (m_typeId & id) == id; }
    uint32_t GetTypeId() const { return m_typeId; }
    const char* GetName() const { return m_pName; }
    void SetFlags(uint32_t bits) { m_flags |= bits; }
    void ClearFlags(uint32_t bits) { m_flags &= ~bits; }
    uint32_t GetFlags() const { return m_flags; }
    void SetPosition(float x, float y) {
        m_x = x;
        m_y = y;
    }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }

    HudElement* GetFirstChild() const { return m_pFirstChild; }
    HudElement* GetNextSibling() const { return m_pNextSibling; }
    void SetFirstChild(HudElement* pChild) { m_pFirstChild = pChild; }
    void SetNextSibling(HudElement* pSibling) { m_pNextSibling = pSibling; }

protected:
    HudElement(uint32_t typeId, const char* pName, float x, float y, uint32_t flags)
        : m_typeId(typeId), m_pName(pName), m_x(x), m_y(y), m_flags(flags) {}

private:
    uint32_t m_typeId;
    const char* m_pName;
    float m_x;
    float m_y;
    HudElement* m_pFirstChild = nullptr;
    HudElement* m_pNextSibling = nullptr;
    uint32_t m_flags;
};

// A quad of the element's size and colour, textured by the texture named
// by the reference (untextured when there is none), showing the UV rectangle.
class HudImageElement : public HudElement {
public:
    static constexpr uint32_t kElementId = ELEMENT_ID_IMAGE | HudElement::kElementId;

    HudImageElement(const char* pName, float x, float y, uint32_t flags) : HudImageElement(kElementId, pName, x, y, flags) {}
    void Draw(const QvV2d& position) override;

    void GetSize(float* pWidth, float* pHeight) const {
        *pWidth = m_width;
        *pHeight = m_height;
    }

    float m_width = 0.0f;
    float m_height = 0.0f;
    QvRGBA m_colour = {255, 255, 255, 255};
    const char* m_pTextureRef = nullptr;
    QvTexture* m_pTexture = nullptr;
    HudUVRect m_uv = {0.0f, 0.0f, 1.0f, 1.0f};

protected:
    HudImageElement(uint32_t typeId, const char* pName, float x, float y, uint32_t flags)
        : HudElement(typeId, pName, x, y, flags) {}
    // The quad, the texture resolved first.
    void DrawImage(const QvV2d& position);
};

// A bar that shows value / maximum of its image, cut in the fill direction
// (the texture cut with it). A maximum of 0 or less, or a direction outside
// 0-3, draws nothing.
class HudMeterElement : public HudImageElement {
public:
    static constexpr uint32_t kElementId = ELEMENT_ID_METER | HudImageElement::kElementId;

    HudMeterElement(const char* pName, float x, float y, uint32_t flags) : HudMeterElement(kElementId, pName, x, y, flags) {}
    void Draw(const QvV2d& position) override;

    void SetValue(int32_t value);
    void SetMax(int32_t maximum);
    int32_t GetValue() const { return m_value; }
    int32_t GetMax() const { return m_max; }

    uint32_t m_direction = METER_FILL_UP;
    int32_t m_max = 0;
    int32_t m_value = 0;

protected:
    HudMeterElement(uint32_t typeId, const char* pName, float x, float y, uint32_t flags)
        : HudImageElement(typeId, pName, x, y, flags) {}
};

// The whole image as background, then one icon per unit of value in a row
// from the icon-row offset, in the fill direction; the maximum plays no
// part. At most kMaxIcons icons are drawn, so a value from data cannot make
// a draw take unbounded time.
class HudIconMeterElement : public HudMeterElement {
public:
    static constexpr uint32_t kElementId = ELEMENT_ID_ICONMETER | HudMeterElement::kElementId;
    static constexpr int32_t kMaxIcons = 1024;

    HudIconMeterElement(const char* pName, float x, float y, uint32_t flags)
        : HudMeterElement(kElementId, pName, x, y, flags) {}
    void Draw(const QvV2d& position) override;

    const char* m_pIconTextureRef = nullptr;
    QvTexture* m_pIconTexture = nullptr;
    HudUVRect m_iconUV = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_iconWidth = 0.0f;
    float m_iconHeight = 0.0f;
    float m_iconOffsetX = 0.0f;
    float m_iconOffsetY = 0.0f;
};

// The text that the text and text-box elements carry over `BaseElement`:
// the text pointer (kept, not copied: the text must outlive its display),
// its font key and palette colour.
template <class BaseElement>
class HudTextFields : public BaseElement {
public:
    const char* GetText() const { return m_pText; }

    const char* m_pText = nullptr;
    uint32_t m_fontKey = 0;
    int32_t m_colourIndex = 0;

protected:
    HudTextFields(uint32_t typeId, const char* pName, float x, float y, uint32_t flags)
        : BaseElement(typeId, pName, x, y, flags) {}
    // The font manager set to the text's font and colour; null when there
    // is no text or no font manager.
    FontManager* SelectTextFont() const;
};

// A text in a font and palette colour at a scale; a null text draws nothing.
class HudTextElement : public HudTextFields<HudElement> {
public:
    static constexpr uint32_t kElementId = ELEMENT_ID_TEXT | HudElement::kElementId;

    HudTextElement(const char* pName, float x, float y, uint32_t flags)
        : HudTextFields(kElementId, pName, x, y, flags) {}
    void Draw(const QvV2d& position) override;

    // Asserts the element's own id and sets nothing on another element.
    void SetText(const char* pText);

    float m_scale = 1.0f;
};

// A background image, an optional outline, and a text flowed centred into
// the box less its margins and text offset.
class HudTextBoxElement : public HudTextFields<HudImageElement> {
public:
    static constexpr uint32_t kElementId = ELEMENT_ID_TEXTBOX | HudImageElement::kElementId;

    HudTextBoxElement(const char* pName, float x, float y, uint32_t flags)
        : HudTextFields(kElementId, pName, x, y, flags) {}
    void Draw(const QvV2d& position) override;

    // Asserts the element's own id and sets nothing on another element.
    void SetText(const char* pText);

    float m_marginX = 0.0f;
    float m_marginY = 0.0f;
    float m_textOffsetX = 0.0f;
    float m_textOffsetY = 0.0f;
    QvRGBA m_outlineColour = {255, 255, 255, 255};
    float m_textScale = 1.0f;
    uint32_t m_outline = 0;
};

// A quad of the element's size and colour textured by an engine raster
// (untextured while none is set).
class HudRasterElement : public HudElement {
public:
    static constexpr uint32_t kElementId = ELEMENT_ID_RASTER | HudElement::kElementId;

    HudRasterElement(const char* pName, float x, float y, uint32_t flags)
        : HudElement(kElementId, pName, x, y, flags) {}
    void Draw(const QvV2d& position) override;

    void SetRaster(QvRaster* pRaster) { m_pRaster = pRaster; }
    QvRaster* GetRaster() const { return m_pRaster; }

    float m_width = 0.0f;
    float m_height = 0.0f;
    QvRGBA m_colour = {255, 255, 255, 255};
    QvRaster* m_pRaster = nullptr;
    HudUVRect m_uv = {0.0f, 0.0f, 1.0f, 1.0f};
};

// Built once, in hudelement.cpp.
extern template class HudTextFields<HudElement>;
extern template class HudTextFields<HudImageElement>;
