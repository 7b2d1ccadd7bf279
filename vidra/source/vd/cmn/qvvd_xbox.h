#pragma once

// The console video driver: each picture of a VP6 movie converted into a
// YUY2 texture of the picture's size, which the device samples as colour
// while the driver's render state is on, and drawn as one screen quad
// through the engine's immediate 2D interface. Created once per movie from
// the first picture, placed and scaled by the video manager, called once
// per update on its thread.

#include <cstdint>

#include "vandre/driver/xbox/qvxbim2d.h"
#include "vidra/source/decoder/cmn/vidrabase.h"

struct QvCamera;
struct QvRaster;
namespace platform::gfx {
struct D3DTexture;
}

namespace Vidra {

// The conversion the console driver takes.
constexpr uint32_t VD_YUY2 = 4;

class VD_DRIVER {
public:
    explicit VD_DRIVER(DECODER* decoder) : m_pdecoder(decoder) {}
    virtual ~VD_DRIVER() = default;
    VD_DRIVER(const VD_DRIVER&) = delete;
    VD_DRIVER& operator=(const VD_DRIVER&) = delete;

    virtual void SetPosition(float x, float y, uint32_t z) = 0;
    virtual void SetScale(float x, float y) = 0;
    // Converts the frame, gives it back to the decoder and draws.
    virtual void Update(FRAME* frame) = 0;
    // Draws the last picture again.
    virtual void Draw() = 0;
    virtual void NextFrame() {}

    DECODER* m_pdecoder;
};

class QV_VD_DRIVER_XBOX : public VD_DRIVER {
public:
    // The picture's border in luma samples; the quad shows the picture with
    // half of it again cropped on every side, and upside down, as the movies
    // are authored for it.
    static constexpr float kPictureBorder = 48.0f;
    static constexpr float kCrop = kPictureBorder / 2;
    static constexpr bool kFlipVertically = true;

    // Null when the block is refused.
    static QV_VD_DRIVER_XBOX* Create(DECODER* decoder, FRAME* first, uint32_t convertMode, QvCamera* camera);
    ~QV_VD_DRIVER_XBOX() override;
    static void operator delete(void* block);

    void SetPosition(float x, float y, uint32_t z) override;
    void SetScale(float x, float y) override;
    void Update(FRAME* frame) override;
    void Draw() override;

    const QvIm2DVertex* GetQuad() const { return m_Quad; }
    QvRaster* GetRaster() const { return m_pRaster; }
    platform::gfx::D3DTexture* GetTexture() const { return m_pTexture; }

    QV_VD_DRIVER_XBOX(DECODER* decoder, FRAME* first, uint32_t convertMode, QvCamera* camera);

private:
    void BuildQuad();
    void Convert(FRAME* frame);

    float m_PositionX = 0.0f, m_PositionY = 0.0f;
    float m_OriginX = 0.0f, m_OriginY = 0.0f;
    float m_ScaleX = 1.0f, m_ScaleY = 1.0f;
    float m_Width = 0.0f, m_Height = 0.0f;
    QvIm2DVertex m_Quad[4] = {};
    QvRaster* m_pRaster = nullptr;
    QvCamera* m_pCamera = nullptr;
    platform::gfx::D3DTexture* m_pTexture = nullptr;
};

}  // namespace Vidra
