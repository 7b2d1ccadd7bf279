/*
 * Writes small DDS files to a temporary D drive, has QvXboxDDSTextureRead load them, and compares
 * the resulting texture and raster with what went into the file. A test describes a header,
 * appends pixel bytes whose values it knows, and passes both through the fixture's Read, which
 * also records the texture for release. The pixels come back through a raster lock, so the checks
 * cover the stored bytes as well as the format. Device memory is measured once the engine is up
 * and must return to that figure, both when a test ends and after each refused file.
 */
#include "vandre/tool/dds/qvxbdds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/softdevice.h"
#include "tests/support/kernelfixture.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qzfsfixture.h"
#include "tests/vandre/tool/dds/ddsfile.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;

namespace {

using test::DdsDescription;
using test::DdsFile;

// A DXT1 block: two colours, then one index byte a row.
std::string Block(uint16_t colour0, uint16_t colour1, uint32_t rows) {
    // Both colours are stored low byte first. The index word goes in the same way, so its lowest
    // byte is row 0, and within a byte the lowest two bits are column 0: 0x30000 puts index 3 at
    // row 2, column 0.
    std::string block(8, '\0');
    block[0] = static_cast<char>(colour0);
    block[1] = static_cast<char>(colour0 >> 8);
    block[2] = static_cast<char>(colour1);
    block[3] = static_cast<char>(colour1 >> 8);
    test::PutDdsWord(block, 4, rows);
    return block;
}

// Fixture that owns the textures its tests load. The baseline is only meaningful if it is taken
// after the engine and file system are up and compared after the textures are gone, so the order
// of steps in SetUp and TearDown matters.
class DdsTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        files.emplace();
        QvImageSetPath("");
        // Taken last, so that memory the engine itself holds is not counted against the tests.
        baseline = gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    }

    void TearDown() override {
        // The textures have to go before the comparison below, or their pixels would count as a
        // leak. The file system is then closed before the engine, the reverse of SetUp.
        for (QvTexture* texture : textures) QvTextureDestroy(texture);
        EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
        QvImageSetPath("");
        files.reset();
        StartedEngineTest::TearDown();
    }

    // The file written and the name looked up are separate arguments, so a test can store one file
    // and ask for another. A null result is handed back without being recorded, which lets refusal
    // tests use this too.
    QvTexture* Read(const std::string& file, const std::string& content, const char* name) {
        EXPECT_TRUE(drives.Write('D', file, content));
        QvTexture* texture = QvXboxDDSTextureRead(name, nullptr);
        if (texture != nullptr) textures.push_back(texture);
        return texture;
    }

    // Level 0 (of the current face) as the raster's linear layout.
    static std::vector<uint8_t> Level(QvRaster* raster, int32_t level = 0) {
        // A failed lock gives an empty vector, which the callers' size or content checks then
        // catch. Stride and height are asked for while the level is locked, and the bytes are
        // copied out before the unlock because the pointer belongs to the lock.
        const uint8_t* pixels = QvRasterLock(raster, level, qvRASTERLOCKREAD);
        if (pixels == nullptr) return {};
        std::vector<uint8_t> bytes(pixels, pixels + QvRasterGetStride(raster) * QvRasterGetHeight(raster));
        QvRasterUnlock(raster);
        return bytes;
    }

    test::TempDrives drives;
    // Optional so that it can be built after the base SetUp and destroyed before the base
    // TearDown, rather than living as long as the fixture object.
    std::optional<test::ConsoleFileSystem> files;
    std::vector<QvTexture*> textures;
    uint32_t baseline = 0;
};

TEST_F(DdsTest, ColourFilesTakeTheirMasksFormat) {
    struct Case {
        uint32_t pixelFlags;
        uint32_t redMask;
        int32_t format;
        uint32_t bytesPerPixel;
    };
    // The red mask and the pixel flags together pick the format. The bit count is left at 0, so
    // DdsBitCount supplies it: 32 for mask 0xFF0000 with flags 0x41, and 16 for the other three
    // rows.
    const Case cases[] = {
        {0x40, 0xF800, qvRASTERFORMAT565, 2},
        {0x41, 0xFF0000, qvRASTERFORMAT8888, 4},
        {0x41, 0x7C00, qvRASTERFORMAT1555, 2},
        {0x41, 0x0F00, qvRASTERFORMAT4444, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        DdsDescription d;
        d.pixelFlags = c.pixelFlags;
        d.redMask = c.redMask;
        std::string pixels;
        // For 4x4 texels this makes 32 or 64 bytes. The largest value is 63 * 3 + 1 = 190, so
        // nothing wraps and no two bytes are equal; a swapped or shifted byte would show in the
        // comparison.
        for (uint32_t i = 0; i < 16 * c.bytesPerPixel; ++i) pixels += static_cast<char>(i * 3 + 1);
        QvTexture* texture = Read("plain.dds", DdsFile(d, pixels), "plain");
        ASSERT_NE(texture, nullptr);
        QvRaster* raster = QvTextureGetRaster(texture);
        EXPECT_EQ(QvRasterGetFormat(raster) & qvRASTERFORMATPIXELFORMATMASK, c.format);
        EXPECT_EQ(QvTextureGetFilterMode(texture), 2);
        EXPECT_STREQ(QvTextureGetName(texture), "plain");
        const std::vector<uint8_t> level = Level(raster);
        // Equality also fixes the size: stride times height must be exactly the file's pixel
        // bytes, with no padding in the rows.
        EXPECT_EQ(std::string(level.begin(), level.end()), pixels);
    }
}

TEST_F(DdsTest, RgbFilesOfThreeAndFourBytesBecomeOpaque888) {
    struct Case {
        const char* what;
        uint32_t bitCount;
        std::string pixel;  // blue, green, red as the file holds it
        uint32_t levels;
    };
    const Case cases[] = {
        {"24 bits", 24, std::string("\x10\x20\x30", 3), 1},
        {"X8R8G8B8, its spare byte 0", 32, std::string("\x10\x20\x30\x00", 4), 1},
        {"X8R8G8B8 of three levels", 32, std::string("\x10\x20\x30\x7F", 4), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DdsDescription d;
        d.pixelFlags = 0x40;
        // Set explicitly because flags 0x40 with the default red mask would otherwise give 24, and
        // the 32-bit rows need the same flags with a different pixel size.
        d.bitCount = c.bitCount;
        if (c.levels > 1) {
            d.flags |= 0x20000;
            d.mipCount = c.levels;
        }
        // Level sizes follow 16 >> (2 * level): 16, 4 and 1 pixels for 4x4, 2x2 and 1x1. The
        // three-level case therefore holds 21 pixels, or 84 bytes.
        std::string pixels;
        for (uint32_t level = 0; level < c.levels; ++level)
            for (uint32_t i = 0; i < (16u >> (2 * level)); ++i) pixels += c.pixel;
        QvTexture* texture = Read("rgb.dds", DdsFile(d, pixels), "rgb");
        ASSERT_NE(texture, nullptr);
        QvRaster* raster = QvTextureGetRaster(texture);
        EXPECT_EQ(QvRasterGetFormat(raster) & qvRASTERFORMATPIXELFORMATMASK, qvRASTERFORMAT888);
        for (int32_t level = 0; level < QvRasterGetNumLevels(raster); ++level) {
            const std::vector<uint8_t> bytes = Level(raster, level);
            const size_t count = 16u >> (2 * level);
            ASSERT_GE(bytes.size(), count * 4) << level;
            for (size_t pixel = 0; pixel < count; ++pixel) {
                SCOPED_TRACE(pixel);
                EXPECT_EQ(bytes[pixel * 4 + 0], 0x10);
                EXPECT_EQ(bytes[pixel * 4 + 1], 0x20);
                EXPECT_EQ(bytes[pixel * 4 + 2], 0x30);
                // The spare byte is not carried over: 0x00 and 0x7F in the file both have to read
                // back as 0xFF, as does the alpha that a 24-bit pixel never had.
                EXPECT_EQ(bytes[pixel * 4 + 3], 0xFF);
            }
        }
    }
}

TEST_F(DdsTest, DxtAlphaDecidesTheFlagAndTheLabel) {
    struct Case {
        const char* what;
        uint32_t fourCC;
        uint32_t width, height;
        std::string blocks;
        bool alpha;
    };
    // Two bits a texel, a byte a row: 0x3 is row 0 column 0, 0xC is row 0 column 1, and 0x30000 is
    // row 2 column 0.
    const uint32_t index3AtOrigin = 0x3, index3AtColumn1 = 0xC, index3AtRow2 = 0x30000;
    // In DXT1, index 3 is transparent only when colour 0 is not above colour 1, hence 3 over 2
    // stays opaque with every index at 3, while equal colours count as transparent. Texels outside
    // the image must not count: a 4x2 file covers rows 0 and 1, so 0x30000 is ignored and 0x300,
    // in row 1, is a hit. A DXT5 block is 16 bytes, here two 8-byte halves.
    const Case cases[] = {
        {"1x1 tests one texel", test::ddsDXT1, 1, 1, Block(1, 2, index3AtColumn1), false},
        {"1x1 hit", test::ddsDXT1, 1, 1, Block(1, 2, index3AtOrigin), true},
        {"4x2 tests two rows", test::ddsDXT1, 4, 2, Block(1, 2, index3AtRow2), false},
        {"4x2 hit", test::ddsDXT1, 4, 2, Block(1, 2, 0x300), true},
        {"colour 0 above colour 1", test::ddsDXT1, 4, 4, Block(3, 2, 0xFFFFFFFF), false},
        {"equal colours", test::ddsDXT1, 4, 4, Block(2, 2, index3AtRow2), true},
        {"DXT5 always", test::ddsDXT5, 4, 4, Block(3, 2, 0) + Block(3, 2, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DdsDescription d;
        d.pixelFlags = 0x04;
        d.fourCC = c.fourCC;
        d.width = c.width;
        d.height = c.height;
        QvTexture* texture = Read("dxt.dds", DdsFile(d, c.blocks), "dxt");
        ASSERT_NE(texture, nullptr);
        QvRaster* raster = QvTextureGetRaster(texture);
        EXPECT_EQ(QvXboxRasterGetExtension(raster)->hasAlpha, c.alpha ? 1 : 0);
        const int32_t format = QvRasterGetFormat(raster) & qvRASTERFORMATPIXELFORMATMASK;
        if (c.alpha) EXPECT_NE(format, qvRASTERFORMAT888);
        else EXPECT_TRUE(format == qvRASTERFORMAT888 || format == qvRASTERFORMAT565) << format;
    }
}

TEST_F(DdsTest, MipmappedFilesFilterBetweenLevels) {
    DdsDescription d;
    d.flags |= 0x20000;
    d.mipCount = 3;
    d.pixelFlags = 0x04;
    d.fourCC = test::ddsDXT1;
    // Levels 4x4, 2x2 and 1x1: one block each; only the last holds a transparent texel.
    QvTexture* texture =
        Read("mip.dds", DdsFile(d, Block(1, 2, 0) + Block(1, 2, 0) + Block(1, 2, 3)), "mip");
    ASSERT_NE(texture, nullptr);
    QvRaster* raster = QvTextureGetRaster(texture);
    EXPECT_EQ(QvRasterGetNumLevels(raster), 3);
    EXPECT_EQ(QvTextureGetFilterMode(texture), 6);
    // The first two blocks use index 0 throughout, so the flag can only come from the 1x1 level; a
    // scan of level 0 alone would give 0.
    EXPECT_EQ(QvXboxRasterGetExtension(raster)->hasAlpha, 1);
}

TEST_F(DdsTest, CubeFacesFollowCapsTwo) {
    struct Case {
        uint32_t caps2;
        std::vector<uint8_t> faces;  // in file order
    };
    // 0xFE00 is the cube bit 0x0200 plus six face bits from 0x0400 up. 0x1000 is the third of
    // these, so it selects face 2, and face 0 is read beside it although its own bit is clear.
    const Case cases[] = {
        {0xFE00, {0, 1, 2, 3, 4, 5}},
        {0x0200, {0}},                // the cube bit alone reads +X
        {0x0200 | 0x1000, {0, 2}},    // its test takes the cube bit away first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps2);
        DdsDescription d;
        d.caps1 = 0x1008;
        d.caps2 = c.caps2;
        std::string pixels;
        // Each face is 4x4 texels of 4 bytes filled with 0x40 plus its number. In the last case
        // the second 64 bytes are 0x42 and must turn up on face 2, not on face 1.
        for (uint8_t face : c.faces) pixels += std::string(64, static_cast<char>(0x40 + face));
        QvTexture* texture = Read("cube.dds", DdsFile(d, pixels), "cube");
        ASSERT_NE(texture, nullptr);
        QvRaster* raster = QvTextureGetRaster(texture);
        QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
        EXPECT_EQ(ext->cube, 1);
        EXPECT_EQ(ext->face, 0);
        for (uint8_t face : c.faces) {
            // The extension's face field chooses which face the next lock exposes. It is put back
            // to 0, the value the reader left, once the faces are checked.
            ext->face = face;
            const std::vector<uint8_t> level = Level(raster);
            ASSERT_EQ(level.size(), 64u);
            EXPECT_EQ(level.front(), 0x40 + face);
            EXPECT_EQ(level.back(), 0x40 + face);
        }
        ext->face = 0;
    }
}

TEST_F(DdsTest, NamesAreLookedForAlongThePath) {
    const std::string file = DdsFile(DdsDescription{}, std::string(64, '\x11'));
    ASSERT_TRUE(drives.Write('D', "second/brick.dds", file));
    // Has no separator after "runs", so it is found only if the prefix and the name are joined
    // exactly as they stand.
    ASSERT_TRUE(drives.Write('D', "runsbrick.dds", file));

    QvImageSetPath("d:\\first\\;d:\\second\\");
    // Read stores wall.dds here, which plays no part in the lookup. The first folder holds no
    // brick.dds, so the search has to go on to the second prefix.
    QvTexture* texture = Read("second/wall.dds", file, "brick");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(QvTextureGetName(texture), "brick");

    // Prefixes are used as written.
    QvImageSetPath("d:\\runs");
    EXPECT_NE(Read("x.dds", file, "brick"), nullptr);
    QvImageSetPath("d:\\first\\");
    EXPECT_EQ(Read("x.dds", file, "brick"), nullptr);

    // An absolute name ignores the path and names the texture after its last part.
    texture = Read("x.dds", file, "d:\\second\\brick");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(QvTextureGetName(texture), "brick");
}

TEST_F(DdsTest, BadFilesAreRefusedWithNothingLeft) {
    struct Case {
        const char* what;
        std::string content;
        const char* report;
    };
    // Starts from a description that would load, 4x4 at 32 bits with its 64 bytes of pixels, so
    // that a case breaks only what it changes.
    auto with = [](auto change, std::string pixels = std::string(64, '\x22')) {
        DdsDescription d;
        change(d);
        return DdsFile(d, pixels);
    };
    std::string badMagic = with([](DdsDescription&) {});
    badMagic[3] = 'X';
    // The sizes sit close to the limits: 63 bytes where 64 are needed, 47 where a 24-bit 4x4 level
    // takes 48, and 16 where three DXT1 levels take 24. A 4x4 image has three levels, so asking
    // for four is one too many. The side of 6 comes with its full 6 * 4 * 4 = 96 bytes, which
    // leaves the side as the only fault.
    const Case cases[] = {
        {"wrong magic", badMagic, "bad.dds: not a DDS file"},
        {"short header", with([](DdsDescription&) {}).substr(0, 100), "bad.dds: the file ends in its header"},
        {"not a texture", with([](DdsDescription& d) { d.flags = 0x8; }), "bad.dds: This is not a texture"},
        {"a side of 6", with([](DdsDescription& d) { d.width = 6; }, std::string(96, '\x22')),
         "bad.dds: texture sides are not powers of two"},
        {"side 0", with([](DdsDescription& d) { d.width = 0; }), "side is 0 or over 4096"},
        {"side 8192", with([](DdsDescription& d) { d.height = 8192; }), "side is 0 or over 4096"},
        {"too many levels", with([](DdsDescription& d) { d.flags |= 0x20000; d.mipCount = 4; }), "more mip levels"},
        {"unknown mask", with([](DdsDescription& d) { d.redMask = 0xFF; }), "pixel format"},
        {"RGB with 1555 mask", with([](DdsDescription& d) { d.pixelFlags = 0x40; d.redMask = 0x7C00; }), "pixel format"},
        {"luminance flags", with([](DdsDescription& d) { d.pixelFlags = 0x20000; }), "pixel format"},
        {"unknown FourCC", with([](DdsDescription& d) { d.pixelFlags = 4; d.fourCC = 0x31495441; }), "compression"},
        {"short pixels", with([](DdsDescription&) {}, std::string(63, '\x22')), "shorter than the header"},
        {"short cube face", with([](DdsDescription& d) { d.caps1 = 0x1008; d.caps2 = 0xFE00; },
                                 std::string(64 * 5 + 10, '\x22')), "shorter than the header"},
        {"short 888 level", with([](DdsDescription& d) { d.pixelFlags = 0x40; }, std::string(47, '\x22')),
         "shorter than the header"},
        {"short mip chain", with([](DdsDescription& d) { d.flags |= 0x20000; d.mipCount = 3; d.pixelFlags = 4; d.fourCC = test::ddsDXT1; },
                                 std::string(16, '\x22')), "shorter than the header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        debug.reports.clear();
        EXPECT_EQ(Read("bad.dds", c.content, "bad"), nullptr);
        // Checked for each case rather than only in TearDown, so that a leak is pinned to the file
        // that caused it.
        EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
        // One report, of either kind, that names the file.
        std::vector<std::string> reports = debug.TextsOf(qvDEBUGERROR);
        for (const std::string& message : debug.TextsOf(qvDEBUGMESSAGE)) reports.push_back(message);
        if constexpr (test::kReportsChecks) {
            ASSERT_EQ(reports.size(), 1u) << testing::PrintToString(reports);
            EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
        }
        PendingError();
    }
    // A missing file and a name too long for the file-name buffer.
    EXPECT_EQ(QvXboxDDSTextureRead("missing", nullptr), nullptr);
    // 252 characters and the ".dds" ending come to 256 before the terminating null.
    EXPECT_EQ(QvXboxDDSTextureRead(std::string(252, 'n').c_str(), nullptr), nullptr);
    PendingError();
}

}  // namespace
