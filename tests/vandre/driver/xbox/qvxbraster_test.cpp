#include "vandre/driver/xbox/qvxbraster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvrenderstate.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvraster.h"

namespace gfx = platform::gfx;

namespace {

class QvXbRasterTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        baseline = gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    }

    void TearDown() override {
        while (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED && contexts-- > 0)
            QvRasterPopContext();
        for (QvRaster* raster : rasters) QvRasterDestroy(raster);
        EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
        StartedEngineTest::TearDown();
    }

    QvRaster* Make(int32_t width, int32_t height, int32_t flags, int32_t depth = 0) {
        QvRaster* raster = QvRasterCreate(width, height, depth, flags);
        if (raster != nullptr) rasters.push_back(raster);
        return raster;
    }

    void Push(QvRaster* raster) {
        ASSERT_EQ(QvRasterPushContext(raster), raster);
        ++contexts;
    }

    // The 32-bit pixels of level 0, row by row.
    std::vector<uint32_t> Pixels32(QvRaster* raster) {
        std::vector<uint32_t> pixels;
        uint8_t* locked = QvRasterLock(raster, 0, qvRASTERLOCKREAD);
        if (locked == nullptr) return pixels;
        for (int32_t y = 0; y < raster->height; ++y)
            for (int32_t x = 0; x < raster->width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, locked + y * raster->stride + x * 4, 4);
                pixels.push_back(pixel);
            }
        QvRasterUnlock(raster);
        return pixels;
    }

    // Numbers every pixel of a 32-bit raster: 0x100 * y + x + 1.
    void Number(QvRaster* raster) {
        uint8_t* locked = QvRasterLock(raster, 0, qvRASTERLOCKWRITE);
        ASSERT_NE(locked, nullptr);
        for (int32_t y = 0; y < raster->height; ++y)
            for (int32_t x = 0; x < raster->width; ++x) {
                const uint32_t pixel = 0x100u * y + x + 1;
                std::memcpy(locked + y * raster->stride + x * 4, &pixel, 4);
            }
        QvRasterUnlock(raster);
    }

    std::vector<QvRaster*> rasters;
    int32_t contexts = 0;
    uint32_t baseline = 0;
};

TEST_F(QvXbRasterTest, FormatsTheDeviceMakesAndRefuses) {
    struct Case {
        int32_t flags;
        int32_t depth;
        int32_t wantDepth;   // 0: refused
        int32_t wantFormat;  // or the error code
        const char* message;  // the refusal's text, when it has one
    };
    const Case cases[] = {
        {qvRASTERTYPENORMAL, 0, 32, 0x500, nullptr},
        {qvRASTERTYPENORMAL, 16, 16, 0x200, nullptr},
        {qvRASTERTYPENORMAL | qvRASTERFORMATLUM8, 0, 8, 0x400, nullptr},
        {qvRASTERTYPENORMAL | qvRASTERFORMAT888, 0, 32, 0x600, nullptr},
        {qvRASTERTYPEZBUFFER, 0, 32, 0x900, nullptr},
        {qvRASTERTYPEZBUFFER, 16, 16, 0x700, nullptr},
        {qvRASTERTYPEZBUFFER, 24, 32, 0x800, nullptr},
        {qvRASTERTYPECAMERA, 16, 32, 0x500, nullptr},
        {qvRASTERTYPECAMERATEXTURE | qvRASTERFORMAT4444, 0, 16, 0x300, nullptr},
        {qvRASTERTYPETEXTURE | qvRASTERFORMATPAL8 | qvRASTERFORMAT888, 0, 8, 0x2600, nullptr},
        {qvRASTERTYPETEXTURE | qvRASTERFORMATPAL4, 0, 4, 0x4500, nullptr},
        {qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP | qvRASTERFORMAT1555, 0, 16, 0x8100, nullptr},
        {qvRASTERTYPENORMAL | qvRASTERFORMATMIPMAP, 0, 0, E_QV_DEVICEERROR,
         "Failed to create raster, qvRASTERTYPENORMAL can not be mip mapped."},
        {qvRASTERTYPENORMAL | qvRASTERFORMATAUTOMIPMAP, 0, 0, E_QV_DEVICEERROR,
         "Failed to create raster, qvRASTERTYPENORMAL can not be mip mapped."},
        {qvRASTERTYPENORMAL | qvRASTERFORMATPAL8, 0, 0, E_QV_DEVICEERROR,
         "Failed to create raster, qvRASTERTYPENORMAL can not be palettized."},
        {qvRASTERTYPECAMERATEXTURE | qvRASTERFORMATPAL4, 0, 0, E_QV_DEVICEERROR,
         "Failed to create raster, qvRASTERTYPECAMERATEXTURE can not be palettized."},
        {qvRASTERTYPECAMERA | qvRASTERFORMAT565, 0, 0, E_QV_INVRASTERFORMAT,
         "Unrecognized raster format"},
        {qvRASTERTYPETEXTURE | qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8, 0, 0,
         E_QV_INVRASTERFORMAT, nullptr},
        {qvRASTERTYPETEXTURE | 0x0B00, 0, 0, E_QV_INVRASTERFORMAT, nullptr},
        {3, 0, 0, E_QV_INVRASTERFORMAT, nullptr},
        {6, 0, 0, E_QV_INVRASTERFORMAT, nullptr},
    };
    for (const Case& c : cases) {
        debug.reports.clear();
        QvRaster* raster = Make(32, 32, c.flags, c.depth);  // a 16-bit z-buffer row is 64 bytes
        const std::string label = "flags " + std::to_string(c.flags);
        if (c.wantDepth != 0) {
            ASSERT_NE(raster, nullptr) << label;
            EXPECT_EQ(QvRasterGetDepth(raster), c.wantDepth) << label;
            EXPECT_EQ(QvRasterGetFormat(raster), c.wantFormat) << label;
            EXPECT_EQ(QvRasterGetType(raster), c.flags & qvRASTERTYPEMASK) << label;
            EXPECT_TRUE(Errors().empty()) << label;
        } else {
            EXPECT_EQ(raster, nullptr) << label;
            EXPECT_EQ(PendingError().errorCode, c.wantFormat) << label;
#if QVDEBUG
            if (c.message != nullptr) {
                EXPECT_TRUE(OnlyReport(qvDEBUGERROR, c.message)) << label;
            }
#endif
        }
    }
}

TEST_F(QvXbRasterTest, ZBufferRowsAreAtLeast64Bytes) {
    EXPECT_EQ(Make(15, 4, qvRASTERTYPEZBUFFER), nullptr);
#if QVDEBUG
    EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "The minimun pitch for a ZBuffer is 64."));
#endif
    EXPECT_EQ(PendingError().errorCode, E_QV_DEVICEERROR);
    EXPECT_NE(Make(16, 4, qvRASTERTYPEZBUFFER), nullptr);
    EXPECT_EQ(Make(31, 4, qvRASTERTYPEZBUFFER, 16), nullptr);
    EXPECT_NE(Make(32, 4, qvRASTERTYPEZBUFFER, 16), nullptr);
    // An empty one has no rows at all.
    EXPECT_NE(Make(0, 4, qvRASTERTYPEZBUFFER), nullptr);
}

TEST_F(QvXbRasterTest, EmptyRastersHaveNoPixels) {
    for (const int32_t flags : {int32_t{qvRASTERTYPENORMAL}, int32_t{qvRASTERTYPECAMERA},
                                qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP}) {
        QvRaster* raster = Make(0, 32, flags);
        ASSERT_NE(raster, nullptr) << flags;
        EXPECT_EQ(raster->cFlags & qvRASTERDONTALLOCATE, qvRASTERDONTALLOCATE) << flags;
        EXPECT_EQ(QvRasterLock(raster, 0, qvRASTERLOCKREAD), nullptr) << flags;
        EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERLOCKREQ) << flags;
    }
    EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
}

TEST_F(QvXbRasterTest, SizesAreCheckedAndMemoryRunsOut) {
    // Wider than the device's textures is an assertion; the raster is still made.
    ASSERT_NE(Make(qvMAXTEXTURESIZE + 1, 1, qvRASTERTYPENORMAL), nullptr);
#if QVDEBUG
    ASSERT_EQ(Asserts().size(), 1u);
    EXPECT_NE(Asserts()[0].find("qvMAXTEXTURESIZE >= raster->width"), std::string::npos);
#endif
    // The largest mipmapped texture does not fit the video memory.
    const uint32_t inUse = gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    EXPECT_EQ(Make(4096, 4096, qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
    EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), inUse);
    // Sizes beyond 32 bits are refused the same way.
    EXPECT_EQ(Make(INT32_MAX, INT32_MAX, qvRASTERTYPENORMAL), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
    EXPECT_EQ(Make(INT32_MAX, INT32_MAX, qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
}

TEST_F(QvXbRasterTest, EveryMipLevelLocksInsideTheTexture) {
    QvRaster* texture = Make(300, 200, qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(QvRasterGetNumLevels(texture), 9);
    uint8_t* previousEnd = nullptr;
    for (int32_t level = 0; level < 9; ++level) {
        uint8_t* pixels = QvRasterLock(texture, level, qvRASTERLOCKWRITE);
        ASSERT_NE(pixels, nullptr) << level;
        const int32_t width = 300 >> level > 0 ? 300 >> level : 1;
        const int32_t height = 200 >> level > 0 ? 200 >> level : 1;
        EXPECT_EQ(texture->width, width) << level;
        EXPECT_EQ(texture->height, height) << level;
        EXPECT_EQ(texture->stride, width * 4) << level;
        EXPECT_EQ(texture->privateFlags & (qvRASTERPIXELLOCKED | qvRASTERDEVICEPRIVATE),
                  qvRASTERPIXELLOCKEDWRITE | qvRASTERDEVICEPRIVATE);
        if (previousEnd != nullptr) {
            EXPECT_EQ(pixels, previousEnd) << level;
        }
        // The level's last byte is writable (the sanitizer would notice otherwise).
        pixels[height * texture->stride - 1] = static_cast<uint8_t>(level);
        previousEnd = pixels + height * texture->stride;
        QvRasterUnlock(texture);
        EXPECT_EQ(texture->width, 300);
        EXPECT_EQ(texture->height, 200);
        EXPECT_EQ(texture->privateFlags, 0);
        EXPECT_EQ(texture->pixels, nullptr);
    }
    EXPECT_EQ(QvRasterLock(texture, 9, qvRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERMIPLEVEL);
    // Neither read nor write is no lock.
    EXPECT_EQ(QvRasterLock(texture, 0, 0), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERLOCKREQ);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvXbRasterTest, ClearsFillOnlyTheContext) {
    QvRaster* top = Make(8, 4, qvRASTERTYPENORMAL | qvRASTERFORMAT565);
    QvRaster* sub = Make(0, 0, qvRASTERTYPENORMAL | qvRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    QvRect area = {2, 1, 4, 2};
    ASSERT_EQ(QvRasterSubRaster(sub, top, &area), sub);

    Push(sub);
    EXPECT_TRUE(QvRasterClear(0x1234ABCD));  // a 16-bit pixel takes the low half
    QvRect corner = {3, 1, 1, 1};
    EXPECT_TRUE(QvRasterClearRect(&corner, 0x5555));
    uint8_t* pixels = QvRasterLock(top, 0, qvRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    std::string rows;
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            uint16_t pixel;
            std::memcpy(&pixel, pixels + y * top->stride + x * 2, 2);
            rows += pixel == 0 ? '.' : pixel == 0xABCD ? 'c' : pixel == 0x5555 ? 'r' : '?';
        }
        rows += '/';
    }
    QvRasterUnlock(top);
    EXPECT_EQ(rows, "......../..cccc../..cccr../......../");

    // A rectangle beyond the context is cut to it (after the assertion).
    QvRect beyond = {-5, -5, 100, 100};
    EXPECT_TRUE(QvRasterClearRect(&beyond, 0));
    pixels = QvRasterLock(top, 0, qvRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    uint16_t outside;
    std::memcpy(&outside, pixels, 2);
    EXPECT_EQ(outside, 0);
    QvRasterUnlock(top);
}

TEST_F(QvXbRasterTest, RenderCopiesAndClipsAtTheContextsEdges) {
    QvRaster* source = Make(4, 4, qvRASTERTYPENORMAL);
    QvRaster* target = Make(6, 6, qvRASTERTYPECAMERA);
    ASSERT_NE(target, nullptr);
    Number(source);
    Push(target);
    EXPECT_EQ(QvRasterRender(source, 4, -1), source);
    const std::vector<uint32_t> pixels = Pixels32(target);
    ASSERT_EQ(pixels.size(), 36u);
    EXPECT_EQ(pixels[0 * 6 + 4], 0x101u);  // source (0, 1)
    EXPECT_EQ(pixels[0 * 6 + 5], 0x102u);
    EXPECT_EQ(pixels[2 * 6 + 5], 0x302u);
    EXPECT_EQ(pixels[3 * 6 + 4], 0u);
    EXPECT_EQ(pixels[0 * 6 + 3], 0u);

    // Far outside draws nothing.
    EXPECT_EQ(QvRasterRenderFast(source, INT32_MAX, INT32_MIN), source);
    EXPECT_EQ(Pixels32(target), pixels);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(QvXbRasterTest, RenderWithinOneRasterReadsThePixelsBeforeTheDraw) {
    QvRaster* raster = Make(4, 1, qvRASTERTYPENORMAL);
    ASSERT_NE(raster, nullptr);
    Number(raster);
    Push(raster);
    QvRasterRender(raster, 1, 0);
    EXPECT_EQ(Pixels32(raster), (std::vector<uint32_t>{1, 1, 2, 3}));
}

TEST_F(QvXbRasterTest, RenderScaledTakesTheNearestPixel) {
    QvRaster* source = Make(2, 2, qvRASTERTYPETEXTURE);
    QvRaster* target = Make(5, 4, qvRASTERTYPENORMAL);
    ASSERT_NE(target, nullptr);
    Number(source);
    Push(target);
    QvRect rect = {1, 0, 4, 4};
    EXPECT_EQ(QvRasterRenderScaled(source, &rect), source);
    EXPECT_EQ(Pixels32(target), (std::vector<uint32_t>{0, 1, 1, 2, 2,            //
                                                       0, 1, 1, 2, 2,            //
                                                       0, 0x101, 0x101, 0x102, 0x102,  //
                                                       0, 0x101, 0x101, 0x102, 0x102}));
    QvRect empty = {0, 0, 0, 4};
    EXPECT_EQ(QvRasterRenderScaled(source, &empty), source);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(QvXbRasterTest, RenderRefusesUnlikeFormats) {
    QvRaster* source = Make(2, 2, qvRASTERTYPENORMAL | qvRASTERFORMAT565);
    QvRaster* palettised = Make(2, 2, qvRASTERTYPETEXTURE | qvRASTERFORMATPAL8);
    QvRaster* zBuffer = Make(16, 2, qvRASTERTYPEZBUFFER);
    QvRaster* target = Make(4, 4, qvRASTERTYPENORMAL);
    ASSERT_NE(target, nullptr);
    Push(target);
    for (QvRaster* raster : {source, palettised, zBuffer}) {
        debug.reports.clear();
        EXPECT_EQ(QvRasterRender(raster, 0, 0), raster);
        EXPECT_EQ(PendingError().errorCode, E_QV_DEVICEERROR);
#if QVDEBUG
        EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "SRC, DST Raster render combination not supported"));
#endif
    }
    EXPECT_EQ(Pixels32(target), std::vector<uint32_t>(16, 0));
}

TEST_F(QvXbRasterTest, ShowPresentsTheCameraRasterOnTheFrame) {
    QvRaster* camera = Make(qvXBFRAMEWIDTH, qvXBFRAMEHEIGHT, qvRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    Push(camera);
    ASSERT_TRUE(QvRasterClear(static_cast<int32_t>(0xFF203040)));
    QvRect spot = {639, 479, 1, 1};
    QvRasterClearRect(&spot, 0x7);

    gfx::SoftDevice* device = gfx::InstalledSoftDevice();
    const uint32_t presents = device->PresentCount();
    EXPECT_EQ(QvRasterShowRaster(camera, nullptr, 1), camera);
    const std::vector<uint32_t>& frame = device->LastFrame();
    ASSERT_EQ(frame.size(), size_t{qvXBFRAMEWIDTH} * qvXBFRAMEHEIGHT);
    EXPECT_EQ(frame[0], 0xFF203040u);
    EXPECT_EQ(frame[qvXBFRAMEWIDTH * qvXBFRAMEHEIGHT - 1], 0x7u);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_PRESENTATIONINTERVAL), qvXBPRESENTWAIT);

    EXPECT_EQ(QvRasterShowRaster(camera, nullptr, 0), camera);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_PRESENTATIONINTERVAL), qvXBPRESENTIMMEDIATE);
    EXPECT_EQ(device->PresentCount(), presents + 2);

    // A camera raster without pixels has nothing to show.
    QvRaster* empty = Make(0, 0, qvRASTERTYPECAMERA);
    EXPECT_EQ(QvRasterShowRaster(empty, nullptr, 0), nullptr);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvXbRasterTest, PalettesOnlyForPalettisedRastersOfTheRightTypes) {
    QvRaster* plain = Make(4, 4, qvRASTERTYPETEXTURE);
    QvRaster* camera = Make(4, 4, qvRASTERTYPECAMERA);
    QvRaster* paletted = Make(4, 4, qvRASTERTYPETEXTURE | qvRASTERFORMATPAL4);
    ASSERT_NE(paletted, nullptr);
    for (QvRaster* raster : {plain, camera}) {
        EXPECT_EQ(QvRasterLockPalette(raster, qvRASTERLOCKREAD), nullptr);
        EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERLOCKREQ);
        EXPECT_EQ(raster->privateFlags, 0);
    }
    uint8_t* palette = QvRasterLockPalette(paletted, qvRASTERLOCKREAD);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(paletted->palette, palette);
    EXPECT_EQ(paletted->privateFlags, qvRASTERPALETTELOCKEDREAD);
    EXPECT_EQ(palette[0], 0);
    QvRasterUnlockPalette(paletted);
    EXPECT_EQ(paletted->palette, nullptr);

    // 4-bit indices take a byte each.
    ASSERT_NE(QvRasterLock(paletted, 0, qvRASTERLOCKWRITE), nullptr);
    EXPECT_EQ(paletted->stride, 4);
    QvRasterUnlock(paletted);
}

TEST_F(QvXbRasterTest, DestroyingTheContextLeavesTheDeviceWithoutOne) {
    QvRaster* raster = QvRasterCreate(8, 8, 0, qvRASTERTYPENORMAL);
    ASSERT_NE(raster, nullptr);
    EXPECT_GT(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
    ASSERT_EQ(QvRasterPushContext(raster), raster);
    EXPECT_TRUE(QvRasterDestroy(raster));
    EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
    // Neither the device nor the context stack hands the record out again.
    EXPECT_FALSE(_qvXbRasterClear(nullptr, nullptr, 1));
    EXPECT_NE(QvRasterGetCurrentContext(), raster);
    EXPECT_NE(QvRasterPopContext(), raster);
}

}  // namespace

TEST_F(QvXbRasterTest, DestroyingATextureRasterClearsTheTextureRenderState) {
    QvRaster* texture = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, texture));
    void* bound = nullptr;
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &bound));
    EXPECT_EQ(bound, texture);
    EXPECT_TRUE(QvRasterDestroy(texture));
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &bound));
    EXPECT_EQ(bound, nullptr);
}
