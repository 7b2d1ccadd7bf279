#pragma once

// A started engine with the world and the material-effects plug-in
// attached, and named textures over 32-bit rasters of known pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvraster.h"

namespace test {

class MatFXEngineTest : public WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { ASSERT_TRUE(QpMatFXPluginAttach()); }

    // A texture whose pixels are all the A8R8G8B8 word.
    static QvTexture* MakeTexture(const char* name, int32_t width, int32_t height, uint32_t pixel,
                                  int32_t format = qvRASTERFORMAT8888) {
        QvRaster* raster = QvRasterCreate(width, height, 0, qvRASTERTYPETEXTURE | format);
        EXPECT_NE(raster, nullptr);
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKWRITE);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                std::memcpy(pixels + y * QvRasterGetStride(raster) + x * 4, &pixel, 4);
        QvRasterUnlock(raster);
        return QvTextureSetName(QvTextureCreate(raster), name);
    }

    static uint32_t PixelOf(QvTexture* texture, int32_t x, int32_t y) {
        QvRaster* raster = QvTextureGetRaster(texture);
        const uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKREAD);
        uint32_t pixel = 0;
        std::memcpy(&pixel, pixels + y * QvRasterGetStride(raster) + x * 4, 4);
        QvRasterUnlock(raster);
        return pixel;
    }
};

}  // namespace test
