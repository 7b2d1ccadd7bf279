/*
 * Tests the Xbox raster driver on a started test device, partly through the engine's QvRaster
 * calls and partly by calling the _qvXb functions directly, where the engine would stop a request
 * or hide a result. Rasters are made with Make and contexts pushed with Push, so that the fixture
 * can undo both and then check that no device memory is left. Results are read from locked pixels,
 * the logged device calls, the recorded draws, the pending error and the debug reports. Checks on
 * report texts run only where test::kReportsChecks is set.
 */
#include "vandre/driver/xbox/qvxbraster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"

namespace gfx = platform::gfx;

namespace {

// Owns the rasters and counts the contexts of a test. A test that destroys a raster or pops a
// context itself must also correct rasters or contexts, or TearDown will do it a second time.
class QvXbRasterTest : public test::XbStartedDeviceTest {
protected:
    void SetUp() override {
        XbStartedDeviceTest::SetUp();
        // Taken after the base SetUp, so resources the device itself made are part of the
        // baseline.
        resources = _qvXbMemoryGetCounters().ResourcesCreated;
    }

    void TearDown() override {
        // Contexts are popped before the rasters they refer to are destroyed, and only while the
        // engine is started.
        while (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED && contexts-- > 0)
            QvRasterPopContext();
        // Reverse order destroys a sub-raster before its parent, since the parent has to exist
        // first.
        for (auto it = rasters.rbegin(); it != rasters.rend(); ++it) QvRasterDestroy(*it);
        // Must run after the destroys and before the base TearDown, which would change the count
        // by taking the device down.
        EXPECT_EQ(_qvXbMemoryGetCounters().ResourcesCreated, resources) << "memory left behind";
        XbStartedDeviceTest::TearDown();
    }

    // Returns null when creation fails and records nothing then, so tests of refusals can call it
    // too.
    QvRaster* Make(int32_t width, int32_t height, int32_t flags, int32_t depth = 0) {
        QvRaster* raster = QvRasterCreate(width, height, depth, flags);
        if (raster != nullptr) rasters.push_back(raster);
        return raster;
    }

    void Push(QvRaster* raster) {
        // A failed ASSERT leaves only this function. The count is raised after it, so a failed
        // push is not popped later.
        ASSERT_EQ(QvRasterPushContext(raster), raster);
        ++contexts;
    }

    static QvXboxRasterExt* Ext(QvRaster* raster) { return QvXboxRasterGetExtension(raster); }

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

    // Numbers every pixel of a level: 0x100 * y + x + 1 + base, cut to the
    // pixel's bytes.
    void Number(QvRaster* raster, int32_t level = 0, uint32_t base = 0, uint32_t bytes = 4) {
        uint8_t* locked = QvRasterLock(raster, level, qvRASTERLOCKWRITE);
        ASSERT_NE(locked, nullptr);
        for (int32_t y = 0; y < raster->height; ++y)
            for (int32_t x = 0; x < raster->width; ++x) {
                const uint32_t pixel = 0x100u * y + x + 1 + base;
                std::memcpy(locked + y * raster->stride + x * bytes, &pixel, bytes);
            }
        QvRasterUnlock(raster);
    }

    std::vector<std::string> ErrorsEndingIn() const { return Errors(); }
    // Matches the end of a line only, so whatever precedes the message in a report does not
    // matter.
    bool Reported(const std::string& text) const {
        for (const std::string& line : Errors())
            if (line.size() >= text.size() &&
                line.compare(line.size() - text.size(), text.size(), text) == 0)
                return true;
        return false;
    }

    std::vector<QvRaster*> rasters;
    int32_t contexts = 0;
    uint32_t resources = 0;
};

TEST_F(QvXbRasterTest, FormatsFollowTheTypeAndTheDeviceBuffers) {
    struct Case {
        int32_t flags;
        int32_t depth;        // of the raster made
        int32_t format;       // QvRasterGetFormat
        const char* report;   // the report creation goes on after, if any
    };
    const Case cases[] = {
        {qvRASTERTYPETEXTURE, 32, 0x500, nullptr},
        {qvRASTERTYPECAMERATEXTURE, 32, 0x600, nullptr},  // the depth buffer has 32 bits
        {qvRASTERTYPENORMAL, 32, 0x500, nullptr},
        {qvRASTERTYPENORMAL | qvRASTERFORMAT565, 16, 0x200, nullptr},
        {qvRASTERTYPEZBUFFER, 32, 0x900, nullptr},
        {qvRASTERTYPECAMERA, 32, 0x500, nullptr},  // the back buffer's
        {qvRASTERTYPETEXTURE | qvRASTERFORMATPAL4 | qvRASTERFORMAT8888, 8, 0x4500, nullptr},
        {qvRASTERTYPETEXTURE | qvRASTERFORMATPAL8, 8, 0x2500, nullptr},
        {qvRASTERTYPETEXTURE | qvRASTERFORMATPAL8 | qvRASTERFORMAT565, 8, 0x2200,
         "Palletized texture can only be qvRASTERFORMAT888 or qvRASTERFORMAT8888."},
        {qvRASTERTYPENORMAL | qvRASTERFORMATMIPMAP, 32, 0x8500,
         "Failed to create raster, qvRASTERTYPENORMAL can not be mip mapped."},
        {qvRASTERTYPECAMERA | qvRASTERFORMATPAL8, 32, 0x2500,
         "qvRASTERTYPECAMERATEXTURE can not be palletized."},
        {qvRASTERTYPECAMERATEXTURE | qvRASTERFORMAT565, 32, 0x200, "Unrecognized raster format"},
        {qvRASTERTYPEZBUFFER | qvRASTERFORMAT16, 16, 0x700, "Unrecognized raster format"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a report from an earlier case cannot satisfy or spoil this
        // one.
        debug.reports.clear();
        QvRaster* raster = Make(32, 32, c.flags);
        const std::string label = "flags " + std::to_string(c.flags);
        ASSERT_NE(raster, nullptr) << label;
        EXPECT_EQ(QvRasterGetDepth(raster), c.depth) << label;
        EXPECT_EQ(QvRasterGetFormat(raster), c.format) << label;
        if constexpr (test::kReportsChecks) {
            // Cases with a text still get a raster: the report is a warning and the format shown
            // is what creation settled on. Without a text, no error at all may appear.
            if (c.report != nullptr)
                EXPECT_TRUE(Reported(c.report)) << label;
            else
                EXPECT_TRUE(Errors().empty()) << label;
        }
    }
    // Unlike the reported cases above, this flags value makes no raster.
    EXPECT_EQ(Make(32, 32, 3), nullptr);

    // A 16-bit depth buffer makes camera textures 16-bit, a layout or not.
    _QvXbDeviceGlobals.depthBufferBits = 16;
    QvRaster* plain = Make(32, 32, qvRASTERTYPECAMERATEXTURE);
    QvRaster* wide = Make(32, 32, qvRASTERTYPECAMERATEXTURE | qvRASTERFORMAT8888);
    // Put back before the checks, so a failing ASSERT cannot leave the global at 16 for later
    // code.
    _QvXbDeviceGlobals.depthBufferBits = 32;
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(QvRasterGetFormat(plain), 0x200);
    EXPECT_EQ(QvRasterGetDepth(plain), 16);
    EXPECT_EQ(QvRasterGetDepth(wide), 16);
}

TEST_F(QvXbRasterTest, MipmappedTexturesTakeEveryLevelInOneBlock) {
    const uint32_t bytes = _qvXbMemoryGetCounters().BytesReserved;
    QvRaster* texture = Make(256, 64, qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(QvRasterGetNumLevels(texture), 9);  // the highest bit of 256 is bit 8
    uint64_t sum = 0;
    for (uint32_t level = 0; level < 9; ++level) sum += _qvXbRasterGetSize(texture, level);
    // The levels take 65536, 16384, 4096, 1024, 256, 64, 16, 8 and 4 bytes. The short side stays
    // at 1 from level 6 on, where the sizes are 4 x 1, 2 x 1 and 1 x 1.
    EXPECT_EQ(sum, 87388u);  // every level down to 1 x 1, four bytes a pixel
    // The reserved bytes grow by exactly the sum of the levels, so there is no padding between
    // them.
    EXPECT_EQ(_qvXbMemoryGetCounters().BytesReserved - bytes, 87388u);
    auto* header = static_cast<gfx::D3DTexture*>(Ext(texture)->resource);
    EXPECT_EQ(gfx::D3DBaseTexture_GetLevelCount(header), 9u);
    EXPECT_EQ(Ext(texture)->hasAlpha, 1);

    // A linear raster's rows are 64-byte aligned.
    QvRaster* normal = Make(4, 3, qvRASTERTYPENORMAL);
    // Four pixels of four bytes are 16 bytes, rounded up to 64 for each of the three rows.
    EXPECT_EQ(_qvXbRasterGetSize(normal, 0), 64u * 3u);
}

TEST_F(QvXbRasterTest, ZRastersShareTheDepthBufferOrMakeTheirOwn) {
    QvRaster* full = Make(640, 480, qvRASTERTYPEZBUFFER);
    ASSERT_NE(full, nullptr);
    // A z raster of the back buffer's size takes the default depth surface instead of creating
    // one.
    EXPECT_EQ(Ext(full)->resource, _QvXbDeviceGlobals.defaultDepthSurface);
    QvRaster* own = Make(64, 32, qvRASTERTYPEZBUFFER);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(device.Calls("D3DDevice_CreateDepthStencilSurface"),
              std::vector<std::string>{"D3DDevice_CreateDepthStencilSurface(64, 32, 46, 0, @)"});
    device.log.clear();
    QvRasterDestroy(full);
    // Taken off the list because it was destroyed here; full was made first, so it is the first
    // entry.
    rasters.erase(rasters.begin());
    EXPECT_TRUE(device.Calls("D3DResource_Release").empty());  // borrowed, not released
    QvRasterDestroy(own);
    rasters.clear();
    // The log still covers both destroys, so the single release belongs to the surface the raster
    // created for itself.
    EXPECT_EQ(device.Calls("D3DResource_Release").size(), 1u);
    // After its own surface is gone the state cache must name the default one, not a released
    // pointer.
    EXPECT_EQ(_qvXbGetStateCache()->depthStencil, _QvXbDeviceGlobals.defaultDepthSurface);

    // Refusals: rows under 64 bytes, and a layout without a depth format.
    struct Case {
        int32_t width, flags;
        const char* report;
    };
    // At four bytes a pixel, 15 pixels make a row of 60 bytes and 8 make 32, both under the limit.
    // The last case is wide enough and fails on its format alone.
    const Case cases[] = {
        {15, qvRASTERTYPEZBUFFER, "The minimun pitch for a ZBuffer is 64."},
        {8, qvRASTERTYPECAMERATEXTURE, "The minimun pitch for a camera texture is 64."},
        {64, qvRASTERTYPEZBUFFER | qvRASTERFORMAT24, "Failed to create depth stencil surface."},
    };
    for (const Case& c : cases) {
        debug.reports.clear();
        device.log.clear();
        EXPECT_EQ(Make(c.width, 16, c.flags), nullptr) << c.report;
        if constexpr (test::kReportsChecks) {
            EXPECT_TRUE(Reported(c.report)) << c.report;
        }
        // The refusal comes before the device is asked for a surface.
        EXPECT_TRUE(device.Calls("D3DDevice_CreateDepthStencilSurface").empty());
    }
}

TEST_F(QvXbRasterTest, SidesThatAreNotPowersOfTwoAreRefusedByTheDevice) {
    for (const int32_t type : {qvRASTERTYPETEXTURE, qvRASTERTYPECAMERATEXTURE}) {
        debug.reports.clear();
        // 48 is the side at fault; 32 is a power of two. The two reports show the device's reason
        // and then the driver's own failure.
        EXPECT_EQ(Make(48, 32, type), nullptr) << type;
        if constexpr (test::kReportsChecks) {
            EXPECT_TRUE(Reported("Width and height must be a power of two.")) << type;
            EXPECT_TRUE(Reported("Failed to create surface.")) << type;
        }
    }
    // Video memory that runs out: the header goes back, nothing is kept.
    debug.reports.clear();
    // Both sides are powers of two, so only the size, 64 MB at four bytes a pixel, can be the
    // cause. The count in TearDown would show a header left behind.
    EXPECT_EQ(Make(4096, 4096, qvRASTERTYPETEXTURE), nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(Reported("Failed to create surface."));
    }
}

TEST_F(QvXbRasterTest, ALockedLevelIsALinearCopyOfTheSwizzledTexture) {
    QvRaster* texture = Make(64, 64, qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP);
    ASSERT_NE(texture, nullptr);
    // The base marks these values as level 2's: pixel (3, 2) holds 0x10204.
    Number(texture, 2, 0x10000);
    uint8_t* pixels = QvRasterLock(texture, 2, qvRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    // While a level is locked the raster itself carries that level's size and stride: 64 >> 2 is
    // 16, and 16 pixels of four bytes make 64.
    EXPECT_EQ(texture->width, 16);
    EXPECT_EQ(texture->height, 16);
    EXPECT_EQ(texture->stride, 64);
    EXPECT_EQ(Ext(texture)->lockedMipLevel, 2);
    // The device keeps level 2 swizzled; the caller sees it in rows.
    const uint8_t* device = Ext(texture)->lockedBits;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            uint32_t linear, swizzled;
            std::memcpy(&linear, pixels + y * 64 + x * 4, 4);
            // SwizzleIndex gives the pixel's place in the device's order. Equal values show that
            // the earlier write lock was carried back into that order when it was unlocked.
            std::memcpy(&swizzled, device + gfx::SwizzleIndex(x, y, 16, 16) * 4, 4);
            ASSERT_EQ(linear, 0x10000u + 0x100u * y + x + 1) << x << "," << y;
            ASSERT_EQ(swizzled, linear) << x << "," << y;
        }
    EXPECT_TRUE(QvRasterUnlock(texture) != nullptr);
    // Unlocking restores the size of level 0; otherwise later calls would take the texture for a
    // 16 x 16 one.
    EXPECT_EQ(texture->width, 64);
    EXPECT_EQ(texture->height, 64);
    EXPECT_EQ(Ext(texture)->lockedMipLevel, qvXBUNLOCKED);
    EXPECT_EQ(Ext(texture)->pixelCopy, nullptr);
}

TEST_F(QvXbRasterTest, LocksKeepTheirGuards) {
    QvRaster* texture = Make(16, 16, qvRASTERTYPETEXTURE);
    QvRaster* sub = Make(0, 0, qvRASTERTYPETEXTURE | qvRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    // The window covers pixels 4 to 11 both ways, so its first pixel is (4, 4) of the parent,
    // numbered 0x405.
    QvRect inside = {4, 4, 8, 8};
    ASSERT_EQ(QvRasterSubRaster(sub, texture, &inside), sub);
    Number(texture);

    // A sub-raster sees its window of level 0.
    uint8_t* pixels = QvRasterLock(sub, 0, qvRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    uint32_t first;
    std::memcpy(&first, pixels, 4);
    EXPECT_EQ(first, 0x405u);
    // No second lock, on the raster or its parent; no size while locked.
    EXPECT_EQ(QvRasterLock(texture, 0, qvRASTERLOCKREAD), nullptr);
    EXPECT_EQ(_qvXbRasterGetSize(texture, 0), 0u);
    // The driver is called directly here, as its result tells a real unlock from one with nothing
    // to do.
    EXPECT_TRUE(_qvXbRasterUnlock(nullptr, sub, 0));
    EXPECT_EQ(texture->width, 16);
    EXPECT_FALSE(_qvXbRasterUnlock(nullptr, sub, 0));  // not locked: nothing to do

    EXPECT_EQ(QvRasterLock(texture, 1, qvRASTERLOCKREAD), nullptr);  // past the levels
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERMIPLEVEL);
    uint8_t* out = nullptr;
    // The driver takes the level in the bits above the low byte, so 0x100 asks for level 1.
    EXPECT_FALSE(_qvXbRasterLock(&out, sub, 0x100 | qvRASTERLOCKREAD));  // a level of a sub-raster
    // A sub-raster reaching outside its parent.
    sub->offsetX = 12;
    EXPECT_FALSE(_qvXbRasterLock(&out, sub, qvRASTERLOCKREAD));
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERLOCKREQ);
    sub->offsetX = 4;
    _qvXbTextureRelease(nullptr);
    if constexpr (test::kReportsChecks) {
        // Compared as an ordered list, so the calls above must stay in their order. The level past
        // the end and the window outside its parent add no assertion; they show as pending errors.
        EXPECT_EQ(AssertTexts(),
                  (std::vector<std::string>{"!(raster->privateFlags & qvRASTERPIXELLOCKED)",
                                            "!(qvRASTERPIXELLOCKED & (parentRaster->privateFlags))",
                                            "0xFF == rasExt->lockedMipLevel",
                                            "!((parentRaster != raster) && (0 != mipLevel))",
                                            "texture"}));
    }
    // None of the refused locks may leave a lock flag behind, or the next lock would be refused as
    // well.
    EXPECT_EQ(sub->privateFlags, 0);
    EXPECT_EQ(texture->privateFlags, 0);

    // No memory for the linear copy: refused, nothing changed.
    memory.allowed = 0;
    EXPECT_EQ(QvRasterLock(texture, 0, qvRASTERLOCKREAD), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
    EXPECT_EQ(texture->privateFlags, 0);
    EXPECT_EQ(texture->width, 16);
    EXPECT_EQ(Ext(texture)->lockedMipLevel, qvXBUNLOCKED);

    // A camera raster borrows the back buffer: it may not reach past it.
    QvRaster* camera = Make(700, 480, qvRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(QvRasterLock(camera, 0, qvRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERLOCKREQ);
}

TEST_F(QvXbRasterTest, ASubRasterOfANarrowLinearRasterStartsAtItsOwnPixel) {
    // Rows of 4 x 4 bytes are padded to 64: the offset is in pixels, not in
    // a share of the padded row.
    QvRaster* raster = Make(4, 2, qvRASTERTYPENORMAL);
    QvRaster* sub = Make(0, 0, qvRASTERTYPENORMAL | qvRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    Number(raster);
    QvRect rect = {1, 1, 2, 1};
    ASSERT_EQ(QvRasterSubRaster(sub, raster, &rect), sub);
    uint8_t* pixels = QvRasterLock(sub, 0, qvRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(sub->stride, 64);
    uint32_t word;
    std::memcpy(&word, pixels, 4);
    // Pixel (1, 1) starts 64 + 4 = 68 bytes in and holds 0x102. A quarter of the padded row would
    // be 16 bytes and would point past the four real pixels.
    EXPECT_EQ(word, 0x102u);
    QvRasterUnlock(sub);
}

TEST_F(QvXbRasterTest, CompressedTexturesLockRawAndRefuseSubRasters) {
    // Made without memory, then given a compressed texture by hand. The flag has to be cleared and
    // compressed set, or the driver would go on treating the raster as unallocated or
    // uncompressed.
    QvRaster* texture = Make(16, 16, qvRASTERTYPETEXTURE | qvRASTERDONTALLOCATE);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(_qvXbRasterNativeCreate(texture, gfx::D3DFMT_DXT1, 1));
    texture->cFlags &= static_cast<uint8_t>(~qvXBRASTERNOTALLOCATED);
    Ext(texture)->compressed = gfx::D3DFMT_DXT1;
    // DXT1 stores a 4 x 4 block in 8 bytes: 16 x 16 has 16 blocks, or 128 bytes. Level 3 is 2 x 2
    // and still takes one whole block.
    EXPECT_EQ(_qvXbRasterGetSize(texture, 0), 128u);
    EXPECT_EQ(_qvXbRasterGetSize(texture, 3), 8u);
    uint8_t* pixels = QvRasterLock(texture, 0, qvRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels, Ext(texture)->lockedBits);  // the device's bytes, no copy
    QvRasterUnlock(texture);

    QvRaster* sub = Make(0, 0, qvRASTERTYPETEXTURE | qvRASTERDONTALLOCATE);
    // Even a window that is exactly one block is refused. The sub-raster itself can be set up; the
    // lock is what fails.
    QvRect rect = {0, 0, 4, 4};
    ASSERT_EQ(QvRasterSubRaster(sub, texture, &rect), sub);
    EXPECT_EQ(QvRasterLock(sub, 0, qvRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERLOCKREQ);
}

TEST_F(QvXbRasterTest, WritingLevelZeroOfAnAutoMipmappedTextureRemakesTheOthers) {
    QvRaster* texture =
        Make(4, 4, qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP | qvRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(texture, nullptr);
    // Reads the first pixel of level 1 through a lock of its own, so it must be called while the
    // texture is unlocked. A failed lock gives 0, which none of the checks expects.
    const auto level1 = [&] {
        uint8_t* pixels = QvRasterLock(texture, 1, qvRASTERLOCKREAD);
        uint32_t word = 0;
        if (pixels != nullptr) std::memcpy(&word, pixels, 4);
        QvRasterUnlock(texture);
        return word;
    };
    // The engine refuses writes below level 0 of such a texture; the driver
    // takes one and remakes nothing for it.
    uint8_t* lower = nullptr;
    ASSERT_TRUE(_qvXbRasterLock(&lower, texture, 0x100 | qvRASTERLOCKWRITE));
    std::memcpy(lower, "\x01\x00\x00\x77", 4);
    ASSERT_TRUE(_qvXbRasterUnlock(nullptr, texture, 0));
    // The bytes 01 00 00 77 read as 0x77000001 on a little-endian machine. Finding them unchanged
    // shows that this unlock did not rebuild level 1 from level 0.
    EXPECT_EQ(level1(), 0x77000001u);
    uint8_t* pixels = QvRasterLock(texture, 0, qvRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    // All pixels are equal, so averaging them gives the same value and the check does not depend
    // on the filter. The linear copy has rows of 16 bytes without padding, so i * 4 reaches each
    // pixel.
    for (int32_t i = 0; i < 16; ++i) std::memcpy(pixels + i * 4, "\x10\x20\x30\xFF", 4);
    QvRasterUnlock(texture);
    // The rebuild belongs to unlocking level 0 after a write, so the value is read only after
    // that.
    EXPECT_EQ(level1(), 0xFF302010u);
}

TEST_F(QvXbRasterTest, PalettisedTexturesGetADevicePalette) {
    QvRaster* small = Make(8, 8, qvRASTERTYPETEXTURE | qvRASTERFORMATPAL4 | qvRASTERFORMAT8888);
    QvRaster* large = Make(8, 8, qvRASTERTYPETEXTURE | qvRASTERFORMATPAL8 | qvRASTERFORMAT888);
    QvRaster* plain = Make(8, 8, qvRASTERTYPETEXTURE);
    ASSERT_NE(large, nullptr);
    // Two headers for three textures: the one without a palette format gets none.
    EXPECT_EQ(device.Calls("XGSetPaletteHeader").size(), 2u);
    // rfind with position 0 tests the start of the text only, leaving out the arguments after the
    // entry count.
    EXPECT_EQ(device.Calls("XGSetPaletteHeader")[0].rfind("XGSetPaletteHeader(32, ", 0), 0u);
    EXPECT_EQ(device.Calls("XGSetPaletteHeader")[1].rfind("XGSetPaletteHeader(256, ", 0), 0u);
    EXPECT_EQ(small->depth, 8);

    EXPECT_EQ(QvRasterLockPalette(plain, qvRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERLOCKREQ);
    uint8_t* palette = QvRasterLockPalette(small, qvRASTERLOCKWRITE);
    ASSERT_NE(palette, nullptr);
    // A palette lock has its own flag, and unlocking must clear both it and the palette pointer.
    EXPECT_EQ(small->privateFlags, qvRASTERPALETTELOCKEDWRITE);
    // Byte 127, the last of 32 * 4, so a palette of 16 entries would be overrun here.
    palette[31 * 4 + 3] = 0xAB;  // the last of 32 entries
    QvRasterUnlockPalette(small);
    EXPECT_EQ(small->palette, nullptr);
    EXPECT_EQ(small->privateFlags, 0);

    // One byte a pixel, whatever the palette's size.
    ASSERT_NE(QvRasterLock(small, 0, qvRASTERLOCKWRITE), nullptr);
    EXPECT_EQ(small->stride, 8);
    QvRasterUnlock(small);
}

TEST_F(QvXbRasterTest, CubeTexturesAreSquareAndCameraTexturesRenderIntoTheirFace) {
    // Made without memory so that the cube can be created by hand below; the height of 8 is
    // replaced by the width.
    QvRaster* cube = Make(16, 8, qvRASTERTYPECAMERATEXTURE | qvRASTERDONTALLOCATE | qvRASTERFORMATMIPMAP);
    ASSERT_NE(cube, nullptr);
    ASSERT_TRUE(_qvXbCubeRasterNativeCreate(cube, gfx::D3DFMT_X8R8G8B8, 3));
    cube->cFlags &= static_cast<uint8_t>(~qvXBRASTERNOTALLOCATED);
    EXPECT_EQ(cube->width, 16);
    EXPECT_EQ(cube->height, 16);
    EXPECT_EQ(Ext(cube)->cube, 1);
    EXPECT_EQ(Ext(cube)->levels, 3);
    // The face field picks the face a lock works on, so it is set before each lock and not passed
    // to it.
    Ext(cube)->face = 4;
    Number(cube);
    Ext(cube)->face = 0;
    EXPECT_NE(Pixels32(cube), std::vector<uint32_t>(256, 0x101u));
    Ext(cube)->face = 4;
    // Entry 17 of a 16-pixel row is pixel (1, 1), numbered 0x102, so face 4 kept its pixels while
    // face 0 was selected.
    EXPECT_EQ(Pixels32(cube)[17], 0x102u);
}

// Rasters with pixels of their own are cleared whole, by their depth.
TEST_F(QvXbRasterTest, ClearsFillAWholeRasterByItsDepth) {
    struct Case {
        int32_t flags;
        uint32_t value;
        uint32_t bytes;
        uint32_t pixel;  // what every pixel holds after the clear
    };
    // The value is cut to the pixel's bytes: 0x1234ABCD leaves 0xABCD in two bytes and 0x1A7
    // leaves 0xA7 in one.
    const Case cases[] = {
        {qvRASTERTYPETEXTURE | qvRASTERFORMAT565, 0x1234ABCD, 2, 0xABCD},
        {qvRASTERTYPETEXTURE | qvRASTERFORMAT8888, 0x11223344, 4, 0x11223344},
        {qvRASTERTYPENORMAL | qvRASTERFORMAT8888, 0x55667788, 4, 0x55667788},
        {qvRASTERTYPETEXTURE | qvRASTERFORMATPAL8 | qvRASTERFORMAT8888, 0x1A7, 1, 0xA7},
        {qvRASTERTYPETEXTURE | qvRASTERFORMAT8888, 0, 4, 0},
    };
    for (const Case& c : cases) {
        QvRaster* raster = Make(8, 4, c.flags);
        ASSERT_NE(raster, nullptr);
        // Numbering first gives every pixel a value, so that a clear to 0 can be told from memory
        // that was zero already.
        Number(raster, 0, 0, c.bytes);
        Push(raster);
        EXPECT_TRUE(QvRasterClear(static_cast<int32_t>(c.value)));
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKREAD);
        ASSERT_NE(pixels, nullptr);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, pixels + y * raster->stride + x * c.bytes, c.bytes);
                EXPECT_EQ(pixel, c.pixel) << std::hex << c.flags << " " << x << "," << y;
            }
        QvRasterUnlock(raster);
    }
    EXPECT_TRUE(Errors().empty());

    // A depth the clear does not know.
    QvRaster* odd = rasters.back();
    // The last raster is also the current context, so the direct clear works on it. Its depth goes
    // back to 32 before TearDown destroys it.
    odd->depth = 12;
    EXPECT_FALSE(_qvXbRasterClear(nullptr, nullptr, 1));
    odd->depth = 32;
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERDEPTH);
}

TEST_F(QvXbRasterTest, OnlyAWholeTextureIsClearedWhileCamerasClearAnyRectangle) {
    QvRaster* top = Make(8, 4, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    QvRaster* sub = Make(0, 0, qvRASTERTYPETEXTURE | qvRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    QvRect area = {2, 1, 4, 2};
    ASSERT_EQ(QvRasterSubRaster(sub, top, &area), sub);
    Number(top);
    // Kept to prove that the two refused clears below change no pixel; the sub-raster's window
    // lies inside this one.
    const std::vector<uint32_t> before = Pixels32(top);
    Push(sub);
    EXPECT_FALSE(_qvXbRasterClear(nullptr, nullptr, 5));
    EXPECT_EQ(PendingError().errorCode, E_QV_DEVICEERROR);
    QvRasterPopContext();
    // Popped by hand, so the count must follow or TearDown would pop one context too many.
    --contexts;
    Push(top);
    // Three of the four rows, so the rectangle starts at the corner but does not cover the
    // texture.
    QvRect part = {0, 0, 8, 3};
    EXPECT_FALSE(_qvXbRasterClearRect(nullptr, &part, 5));
    EXPECT_EQ(Pixels32(top), before);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(Errors().size(), 2u);
        EXPECT_TRUE(Reported("Only the entire raster can be cleared"));
    }

    // A camera window at (100, 50): the rectangle moves with it and keeps
    // inside the back buffer.
    QvRaster* screen = Make(640, 480, qvRASTERTYPECAMERA);
    QvRaster* window = Make(0, 0, qvRASTERTYPECAMERA | qvRASTERDONTALLOCATE);
    ASSERT_NE(window, nullptr);
    QvRect place = {100, 50, 64, 32};
    ASSERT_EQ(QvRasterSubRaster(window, screen, &place), window);
    Push(window);
    device.log.clear();
    QvRect rect = {4, 2, 10, 6};
    EXPECT_TRUE(QvRasterClearRect(&rect, 0x00FF8040));
    // 16744512 is 0x00FF8040 in decimal: the colour reaches the device unchanged. The rectangle is
    // passed on as a viewport, which has to be set before the clear.
    EXPECT_EQ(Log({"D3DDevice_SetViewport", "D3DDevice_Clear"}),
              (std::vector<std::string>{"D3DDevice_SetViewport(@)",
                                        "D3DDevice_Clear(0, null, 240, 16744512, 1.000000, 0)"}));
    gfx::D3DVIEWPORT8 viewport = {};
    gfx::D3DDevice_GetViewport(&viewport);
    EXPECT_EQ((std::vector<uint32_t>{viewport.X, viewport.Y, viewport.Width, viewport.Height}),
              (std::vector<uint32_t>{104, 52, 10, 6}));
    // The window's offset moves the corner to (700, 520), past 640 x 480. It is held at the edge
    // with no size left, and the call still succeeds.
    QvRect past = {600, 470, 100, 100};
    EXPECT_TRUE(QvRasterClearRect(&past, 1));
    gfx::D3DDevice_GetViewport(&viewport);
    EXPECT_EQ((std::vector<uint32_t>{viewport.X, viewport.Y, viewport.Width, viewport.Height}),
              (std::vector<uint32_t>{640, 480, 0, 0}));

    // A z-buffer clears depth alone.
    QvRaster* depth = Make(16, 16, qvRASTERTYPEZBUFFER);
    Push(depth);
    device.log.clear();
    EXPECT_TRUE(QvRasterClear(0));
    EXPECT_EQ(Log({"D3DDevice_Clear"}),
              std::vector<std::string>{"D3DDevice_Clear(0, null, 1, 0, 1.000000, 0)"});
}

// A 64 x 32 texture at (10, 20) in a camera window at (100, 50) draws one
// quad from (110, 70) to (174, 102), with the states it needs for the draw
// only.
TEST_F(QvXbRasterTest, RasterQuadsLandInsideTheCameraWindow) {
    QvRaster* source = Make(64, 32, qvRASTERTYPETEXTURE);
    QvRaster* screen = Make(640, 480, qvRASTERTYPECAMERA);
    QvRaster* window = Make(0, 0, qvRASTERTYPECAMERA | qvRASTERDONTALLOCATE);
    ASSERT_NE(window, nullptr);
    QvRect place = {100, 50, 200, 100};
    ASSERT_EQ(QvRasterSubRaster(window, screen, &place), window);
    Push(window);
    // Two states the quad has to change for itself are given known values, so the checks after the
    // draw can see them put back.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATESRCBLEND, reinterpret_cast<void*>(4)));
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, screen));
    device.draws.clear();

    EXPECT_EQ(QvRasterRender(source, 10, 20), source);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].primitive, gfx::D3DPT_QUADLIST);
    std::vector<float> corners;
    for (const gfx::Vertex& v : device.draws[0].vertices)
        corners.insert(corners.end(), {v.reg[0][0], v.reg[0][1], v.reg[1][0], v.reg[1][1]});
    // Four numbers a corner: x, y, u, v, going top left, bottom left, bottom right, top right. A
    // texture raster's coordinates run from 0 to 1.
    EXPECT_EQ(corners, (std::vector<float>{110, 70, 0, 0, 110, 102, 0, 1,  //
                                           174, 102, 1, 1, 174, 70, 1, 0}));
    EXPECT_EQ(device.Calls("D3DDevice_BeginPush"),
              std::vector<std::string>{"D3DDevice_BeginPush(29)"});
    uint32_t value = 0;
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATESRCBLEND, &value));
    EXPECT_EQ(value, 4u);
    void* texture = nullptr;
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &texture));
    EXPECT_EQ(texture, screen);

    // Scaled: over the rectangle; a normal source in texels from its corner.
    QvRaster* normal = Make(4, 4, qvRASTERTYPENORMAL);
    QvRaster* part = Make(0, 0, qvRASTERTYPENORMAL | qvRASTERDONTALLOCATE);
    QvRect inside = {1, 2, 2, 2};
    ASSERT_EQ(QvRasterSubRaster(part, normal, &inside), part);
    QvRect over = {5, 6, 20, 10};
    EXPECT_EQ(QvRasterRenderScaled(part, &over), part);
    ASSERT_EQ(device.draws.size(), 2u);
    corners.clear();
    for (const gfx::Vertex& v : device.draws[1].vertices)
        corners.insert(corners.end(), {v.reg[0][0], v.reg[0][1], v.reg[1][0], v.reg[1][1]});
    // The window moves (5, 6) to (105, 56). A linear source is addressed in texels: the part
    // begins at (1, 2), half a texel is added at its start, and it ends at 1 + 2 = 3 and 2 + 2 =
    // 4.
    EXPECT_EQ(corners, (std::vector<float>{105, 56, 1.5f, 2.5f, 105, 66, 1.5f, 4,  //
                                           125, 66, 3, 4, 125, 56, 3, 2.5f}));
    EXPECT_TRUE(Errors().empty());
}

// A camera texture context draws into its own level and keeps the depth
// buffer its camera set.
TEST_F(QvXbRasterTest, QuadsIntoACameraTextureDrawIntoItsLevel) {
    QvRaster* target = Make(64, 64, qvRASTERTYPECAMERATEXTURE);
    QvRaster* depth = Make(64, 64, qvRASTERTYPEZBUFFER);
    QvRaster* source = Make(8, 8, qvRASTERTYPETEXTURE);
    ASSERT_NE(source, nullptr);
    gfx::D3DSurface* depthSurface = static_cast<gfx::D3DSurface*>(Ext(depth)->resource);
    // Stands in for a camera that has chosen its own depth surface; the draw may change the colour
    // target but not this.
    QvXboxSetRenderTarget(_QvXbDeviceGlobals.defaultColourSurface, depthSurface);
    Push(target);
    EXPECT_EQ(QvRasterRender(source, 1, 2), source);
    gfx::D3DSurface* level = nullptr;
    ASSERT_EQ(gfx::D3DTexture_GetSurfaceLevel(static_cast<gfx::D3DTexture*>(Ext(target)->resource),
                                              0, &level),
              gfx::D3D_OK);
    // Each call makes a new surface object: compare the memory they name.
    gfx::D3DSurface* current = nullptr;
    ASSERT_EQ(gfx::D3DDevice_GetRenderTarget(&current), gfx::D3D_OK);
    // Comparing pointers would fail even for the right target, as the comment above explains. Both
    // surfaces are released again so that no reference outlives the test.
    EXPECT_EQ(current->Data, level->Data);
    gfx::D3DResource_Release(current);
    EXPECT_EQ(_qvXbGetStateCache()->depthStencil, depthSurface);
    gfx::D3DResource_Release(level);
    // Set back before TearDown destroys the depth raster, which would otherwise still be the
    // current depth surface.
    QvXboxSetRenderTarget(_QvXbDeviceGlobals.defaultColourSurface,
                          _QvXbDeviceGlobals.defaultDepthSurface);
    EXPECT_EQ(device.draws.size(), 1u);
}

// Copies between rasters of one format, cut to both; other formats copy
// nothing and raise no error.
TEST_F(QvXbRasterTest, CopiesNeedOneFormatAndKeepInsideBothRasters) {
    QvRaster* source = Make(4, 4, qvRASTERTYPENORMAL);
    QvRaster* target = Make(6, 6, qvRASTERTYPENORMAL);
    QvRaster* other = Make(2, 2, qvRASTERTYPENORMAL | qvRASTERFORMAT565);
    ASSERT_NE(other, nullptr);
    Number(source);
    Push(target);
    // Gives the target a known background, so pixels outside the copy can be checked for 0.
    EXPECT_TRUE(QvRasterClear(0));
    // Source row 0 falls above the target and source columns 2 and 3 fall to its right. What is
    // left is 2 x 3 pixels, landing at (4, 0) to (5, 2).
    int32_t point[2] = {4, -1};
    EXPECT_TRUE(_qvXbRasterRender(source, point, 0));
    const std::vector<uint32_t> pixels = Pixels32(target);
    ASSERT_EQ(pixels.size(), 36u);
    EXPECT_EQ(pixels[0 * 6 + 4], 0x101u);  // source (0, 1)
    EXPECT_EQ(pixels[0 * 6 + 5], 0x102u);
    // Source pixel (1, 3), the last one copied. The two checks after it look just below and just
    // left of the copy.
    EXPECT_EQ(pixels[2 * 6 + 5], 0x302u);
    EXPECT_EQ(pixels[3 * 6 + 4], 0u);
    EXPECT_EQ(pixels[0 * 6 + 3], 0u);

    // Extreme offsets, where adding a width or an origin could overflow. Nothing overlaps, so
    // nothing is copied.
    int32_t far[2] = {INT32_MAX, INT32_MIN};
    EXPECT_FALSE(_qvXbRasterRenderFast(source, far, 0));
    EXPECT_FALSE(_qvXbRasterRender(other, point, 0));
    EXPECT_EQ(Pixels32(target), pixels);
    // Neither the copy that misses the target nor the one with another format counts as an error,
    // though both return false.
    EXPECT_EQ(PendingError().errorCode, E_QV_NOERROR);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(QvXbRasterTest, UnsupportedCombinationsAreRefused) {
    QvRaster* normal = Make(4, 4, qvRASTERTYPENORMAL);
    QvRaster* texture = Make(4, 4, qvRASTERTYPETEXTURE);
    QvRaster* camera = Make(8, 8, qvRASTERTYPECAMERA);
    // 16 pixels is the smallest width a z raster may have, since its rows need 64 bytes.
    QvRaster* zBuffer = Make(16, 2, qvRASTERTYPEZBUFFER);
    ASSERT_NE(zBuffer, nullptr);
    struct Case {
        QvRaster* context;
        QvRaster* source;
        bool scaled;
    };
    const Case cases[] = {
        {camera, camera, true}, {normal, texture, true}, {normal, zBuffer, false},
        {camera, zBuffer, false}, {zBuffer, texture, false},
    };
    QvRect rect = {0, 0, 2, 2};
    int32_t point[2] = {0, 0};
    for (const Case& c : cases) {
        Push(c.context);
        device.draws.clear();
        EXPECT_FALSE(c.scaled ? _qvXbRasterRenderScaled(c.source, &rect, 0)
                              : _qvXbRasterRender(c.source, point, 0));
        EXPECT_EQ(PendingError().errorCode, E_QV_DEVICEERROR);
        EXPECT_TRUE(device.draws.empty());
    }
    if constexpr (test::kReportsChecks) {
        // Reports are not cleared between cases, so the total shows exactly one for each refusal.
        ASSERT_EQ(Errors().size(), std::size(cases));
        EXPECT_TRUE(Reported("SRC, DST Raster render combination not supported"));
    }
}

TEST_F(QvXbRasterTest, DestroyingARasterForgetsItEverywhere) {
    // Created and pushed without Make and Push, because the test destroys the raster itself and
    // TearDown must not touch it again.
    QvRaster* texture = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(QvRasterPushContext(texture), texture);
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, texture));
    EXPECT_TRUE(QvRasterDestroy(texture));
    // Starts as the old pointer, so a query that succeeds without writing a result would be
    // noticed.
    void* bound = texture;
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &bound));
    EXPECT_EQ(bound, nullptr);
    // Destroying the raster took it off the context too, so the clear has no raster to work on and
    // fails.
    EXPECT_FALSE(_qvXbRasterClear(nullptr, nullptr, 1));
    EXPECT_NE(QvRasterPopContext(), texture);
}

}  // namespace
