#pragma once

// Screen tint: a placed entity that recolours the whole picture on every
// render message, as greyscale (mode 1), tinted greyscale (2) or sepia (3)
// through a pixel-shader pass over the screen in 256 x 256 tiles, or by
// blending one flat colour over it (4); other modes draw nothing. Defaults
// where a packet is silent: mode 0, tint and colour 0, blends 5 and 6
// (source alpha, inverse source alpha). Main thread only.

#include <cstdint>

#include "framework/core/entity/base.h"
#include "modules/fx/glow/screengrab.h"
#include "platform/gfx/shaderdefs.h"

struct QpClump;
struct QvCamera;

class ScreenTint : public Base {
public:
    static const ClassID s_classId;  // "ScreenTint"
    enum : uint32_t {
        CMD_Mode = 2,
        CMD_TintRed = 3,
        CMD_TintGreen = 4,
        CMD_TintBlue = 5,
        CMD_ColourRed = 6,
        CMD_ColourGreen = 7,
        CMD_ColourBlue = 8,
        CMD_ColourAlpha = 9,
        CMD_SrcBlend = 10,
        CMD_DestBlend = 11,
    };
    enum : int32_t { MODE_NONE = 0, MODE_GREYSCALE = 1, MODE_TINTED = 2, MODE_SEPIA = 3, MODE_FLAT = 4 };
    static constexpr int32_t TILE = 256;

    explicit ScreenTint(const AttributePacket* pPacket);
    ~ScreenTint() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    // The tiled shader pass of modes 1 to 3; answers the tiles drawn.
    int32_t DrawTiles(QvCamera* pCamera, int32_t mode);
    void DrawFlatColour(QvCamera* pCamera);

    int32_t mode = MODE_NONE;
    float tint[3] = {0.0f, 0.0f, 0.0f};
    uint8_t colour[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    int32_t srcBlend = 5;
    int32_t destBlend = 6;

private:
    bool ShadeTile(QvCamera* pCamera, int32_t mode);

    ScreenGrabDevice m_device;
    CEventId m_renderMsg;
    platform::gfx::D3DPIXELSHADERDEF m_greyDef = {};
    platform::gfx::D3DPIXELSHADERDEF m_sepiaDef = {};
    platform::gfx::D3DPixelShader* m_grey = nullptr;
    platform::gfx::D3DPixelShader* m_sepia = nullptr;
    ScreenRaster m_tileA;
    ScreenRaster m_tileB;
};

// A placed model that casts a shadow with parameters of its own: on every
// render message it asks the shadow-casting module for a shadow of its
// clump in the camera's shadow layer, unless the clump is marked as an
// ordinary caster (the zone world collects those with the default
// parameters). A camera without a display list gets no request.
class ShadowCaster : public Base {
public:
    static const ClassID s_classId;  // "ShadowCaster"
    enum : uint32_t { CMD_A = 0, CMD_B = 1, CMD_C = 2, CMD_D = 3, CMD_E = 4, CMD_Mark = 5 };

    explicit ShadowCaster(const AttributePacket* pPacket);
    ~ShadowCaster() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    // True when a request joined the camera's shadow layer.
    bool RequestShadow(QvCamera* pCamera);
    QpClump* GetClump() const { return m_clump; }

    uint32_t parameterA = 8;
    float parameterB = 1.0f;
    uint32_t parameterC = 0, parameterD = 0, parameterE = 0;
    uint32_t mark = 0;

private:
    QpClump* m_clump = nullptr;
    CEventId m_renderMsg;
};
