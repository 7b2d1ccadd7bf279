/*
 * Checks the stored form of Xbox textures: how large a record is, where each field lies, that a
 * texture survives writing and reading, and that damaged records are refused. The fixture fills
 * rasters with a known byte pattern, writes them to a memory stream and reads textures back from
 * such bytes. Textures go into one list that TearDown destroys before it compares the device's
 * memory with its level at the start, so a reader that leaks texture memory fails the test. A
 * record is 12 bytes of chunk header, 92 bytes of fields, then the palette and the pixels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;

namespace {

using Bytes = std::vector<uint8_t>;

// Field offsets in the tests are written as block + n; the fields end at 12 + 92 = 104, where the
// palette or the pixels begin.
constexpr size_t block = 12;  // the record starts after the STRUCT header

class XbTexDicTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        baseline = gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    }

    // The textures must go first, as they hold device memory, and the comparison must come before
    // the engine stops, because the baseline includes the engine's own use.
    void TearDown() override {
        for (QvTexture* texture : textures) QvTextureDestroy(texture);
        EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
        StartedEngineTest::TearDown();
    }

    // Numbers every byte of every face and level (and the palette) in the
    // device's own layout, so a copy is checked byte for byte.
    QvTexture* Fill(QvRaster* raster) {
        QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
        for (uint32_t face = 0; face < (ext->cube ? 6u : 1u); ++face) {
            // The lock works on the face selected here, so it is set before the levels are locked
            // and put back to 0 after the loop.
            ext->face = static_cast<uint8_t>(face);
            for (uint32_t level = 0; level < ext->levels; ++level) {
                const uint32_t size = _qvXbRasterGetSize(raster, level);
                uint8_t* pixels = nullptr;
                // The level travels in the lock flags from bit 8 up, beside the write and raw
                // flags.
                EXPECT_TRUE(_qvXbRasterLock(&pixels, raster, static_cast<int32_t>(level << 8) | qvRASTERLOCKWRITE |
                                                                 qvXBRASTERLOCKRAW));
                // Face and level shift the pattern, so swapped ones show up: byte 0 of face 2,
                // level 1 is 1 + 62 = 63. After a failed lock `pixels` stays null and nothing is
                // written.
                for (uint32_t i = 0; i < size && pixels != nullptr; ++i)
                    pixels[i] = static_cast<uint8_t>(i * 7 + level + face * 31);
                _qvXbRasterUnlock(nullptr, raster, 0);
            }
        }
        ext->face = 0;
        // cFormat holds the format flags shifted down by 8, so the masks are shifted the same way.
        if (raster->cFormat & ((qvRASTERFORMATPAL8 | qvRASTERFORMATPAL4) >> 8)) {
            uint8_t* palette = QvRasterLockPalette(raster, qvRASTERLOCKWRITE);
            // A 4-bit palette takes 128 bytes and an 8-bit one 1024, the same amounts the size
            // test expects in the record.
            const int32_t bytes = (raster->cFormat & (qvRASTERFORMATPAL4 >> 8)) ? 128 : 1024;
            for (int32_t i = 0; i < bytes; ++i) palette[i] = static_cast<uint8_t>(255 - i);
            QvRasterUnlockPalette(raster);
        }
        return Keep(QvTextureCreate(raster));
    }

    QvTexture* Make(int32_t width, int32_t height, int32_t format) {
        QvRaster* raster = QvRasterCreate(width, height, 0, qvRASTERTYPETEXTURE | format);
        EXPECT_NE(raster, nullptr);
        return raster != nullptr ? Fill(raster) : nullptr;
    }

    // A raster made the way the DDS reader makes them: a compressed
    // texture, or a cube of a device format.
    QvTexture* MakeNative(int32_t width, int32_t height, int32_t format, uint32_t deviceFormat, bool cube,
                          uint32_t levels) {
        // The flag yields a raster without pixels, so that the native create call below can add
        // them in a device format.
        QvRaster* raster = QvRasterCreate(width, height, 0, qvRASTERTYPETEXTURE | format | qvXBRASTERNOTALLOCATED);
        EXPECT_NE(raster, nullptr);
        QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
        // The compressed format has to be in the extension before the pixels are created. Values
        // below DXT1 are uncompressed device formats and leave the field alone.
        if (deviceFormat >= gfx::D3DFMT_DXT1) ext->compressed = static_cast<uint8_t>(deviceFormat);
        const bool made = cube ? _qvXbCubeRasterNativeCreate(raster, deviceFormat, levels)
                               : _qvXbRasterNativeCreate(raster, deviceFormat, levels);
        EXPECT_TRUE(made);
        // The raster now has pixels of its own, so the flag is cleared before Fill locks them.
        raster->cFlags &= static_cast<uint8_t>(~qvXBRASTERNOTALLOCATED);
        return Fill(raster);
    }

    // Hands the texture over to TearDown, so tests must not destroy it themselves. Null passes
    // through, which lets refused reads use the same path.
    QvTexture* Keep(QvTexture* texture) {
        if (texture != nullptr) textures.push_back(texture);
        return texture;
    }

    static uint32_t Size(QvTexture* texture) {
        uint32_t size = 0;
        EXPECT_TRUE(_qvXbNativeTextureGetSize(&size, texture, 0));
        return size;
    }

    // The stream starts without a buffer and grows its own; closing it hands that buffer over, to
    // be copied and then freed here. The writer is given exactly the size that Size reports.
    static Bytes Write(QvTexture* texture) {
        QvMemoryBlock none = {nullptr, 0};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
        EXPECT_TRUE(_qvXbNativeTextureWrite(stream, texture, static_cast<int32_t>(Size(texture))));
        QvMemoryBlock written = {nullptr, 0};
        QvStreamClose(stream, &written);
        Bytes bytes(written.base, written.base + written.size);
        QvFree(written.base);
        return bytes;
    }

    // Reads a record out of bytes, the enclosing chunk's length being the
    // bytes' size unless given; *next gets the first byte after the read.
    QvTexture* Read(Bytes bytes, int64_t length = -1, int32_t* next = nullptr) {
        // The bytes are taken by value and outlive the stream, which reads straight from them.
        QvMemoryBlock memory = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &memory);
        // A bogus non-null start value exposes a reader that fails without setting its result to
        // null: the comparison of `ok` with the pointer would then not hold.
        QvTexture* texture = reinterpret_cast<QvTexture*>(1);
        const bool ok =
            _qvXbNativeTextureRead(stream, &texture, static_cast<int32_t>(length < 0 ? bytes.size() : length));
        if (next != nullptr) {
            // Reads one byte after the record to show where the reader stopped; -1 means the
            // stream was at its end.
            uint8_t byte = 0;
            *next = QvStreamRead(stream, &byte, 1) == 1 ? byte : -1;
        }
        QvStreamClose(stream, nullptr);
        EXPECT_EQ(ok, texture != nullptr);
        return Keep(texture);
    }

    std::vector<QvTexture*> textures;
    uint32_t baseline = 0;
};

TEST_F(XbTexDicTest, SizesCountHeaderBlocksPaletteAndPaddedPixels) {
    // Without a raster the record ends after the two 32-byte names: 12 + 72 = 84.
    EXPECT_EQ(Size(Keep(QvTextureCreate(nullptr))), 84u);
    EXPECT_EQ(Size(Make(4, 4, qvRASTERFORMAT8888)), 104u + 64);
    // The levels 4x2, 2x1 and 1x1 take 16, 4 and 2 bytes; the total of 22 is padded to 24.
    EXPECT_EQ(Size(Make(4, 2, qvRASTERFORMAT565 | qvRASTERFORMATMIPMAP)), 104u + 16 + 4 + 4);
    // Even with a 4-bit palette each index takes a whole byte, so 4 x 4 pixels need 16.
    EXPECT_EQ(Size(Make(4, 4, qvRASTERFORMAT8888 | qvRASTERFORMATPAL4)), 104u + 128 + 16);
    // Indices of 2 x 1 and 1 x 1: 3 bytes, recorded as 4 with one pad byte.
    QvTexture* odd = Make(2, 1, qvRASTERFORMAT8888 | qvRASTERFORMATPAL8 | qvRASTERFORMATMIPMAP);
    EXPECT_EQ(Size(odd), 104u + 1024 + 4);
    const Bytes bytes = Write(odd);
    ASSERT_EQ(bytes.size(), 104u + 1024 + 4);
    EXPECT_EQ(LoadLE32(&bytes[block + 88]), 4u);
    EXPECT_EQ(bytes.back(), 0);  // the pad byte
    // A raster without pixels of its own cannot be stored.
    QvRaster* sub = QvRasterCreate(0, 0, 0, qvRASTERTYPETEXTURE | qvRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    // An arbitrary value that a refused call must leave as it was.
    uint32_t size = 7;
    EXPECT_FALSE(_qvXbNativeTextureGetSize(&size, Keep(QvTextureCreate(sub)), 0));
    EXPECT_EQ(size, 7u);
}

TEST_F(XbTexDicTest, AHandBuiltRecordPinsEveryOffset) {
    QvTexture* texture = Make(4, 2, qvRASTERFORMAT565 | qvRASTERFORMATMIPMAP);
    QvTextureSetName(texture, "rock");
    QvTextureSetMaskName(texture, "rockmask");
    QvTextureSetFilterMode(texture, 6);
    QvTextureSetAddressingU(texture, 3);
    QvTextureSetAddressingV(texture, 2);
    const Bytes bytes = Write(texture);

    // Starts out zeroed, so the comparison also demands zeros in the unused bytes after each name.
    Bytes want(12 + 92, 0);
    StoreLE32(&want[0], 1);                          // STRUCT
    StoreLE32(&want[4], 92 + 24);                    // its length
    // The length leaves out the 12-byte chunk header: 92 bytes of fields and 24 of padded pixels,
    // 116 in all.
    StoreLE32(&want[8], 0x1C02002D);                 // version 0x37002, build 0x2D
    StoreLE32(&want[block + 0], 5);                  // platform
    // Filter 6 fills the low byte, U mode 3 the next four bits and V mode 2 the four above them.
    StoreLE32(&want[block + 4], 0x2306);             // filter, U, V
    std::memcpy(&want[block + 8], "rock", 4);        // name
    std::memcpy(&want[block + 40], "rockmask", 8);   // mask name
    StoreLE32(&want[block + 72], 0x8200);            // mipmapped 565
    StoreLE16(&want[block + 76], 0);                 // alpha
    StoreLE16(&want[block + 78], 0);                 // cube
    StoreLE16(&want[block + 80], 4);                 // width
    StoreLE16(&want[block + 82], 2);                 // height
    want[block + 84] = 16;                           // depth
    want[block + 85] = 3;                            // levels 4x2, 2x1, 1x1
    want[block + 86] = qvRASTERTYPETEXTURE;
    want[block + 87] = 0;                            // not compressed
    StoreLE32(&want[block + 88], 24);                // 16 + 4 + 2 rounded up
    ASSERT_EQ(bytes.size(), want.size() + 24);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 104), want);
    // The pixels fill 22 bytes, so bytes 22 and 23 are padding and must be zero.
    EXPECT_EQ(bytes[104 + 22], 0);
    EXPECT_EQ(bytes[104 + 23], 0);
}

TEST_F(XbTexDicTest, TexturesRoundTripByteForByte) {
    struct Case {
        const char* what;
        QvTexture* texture;
    };
    const Case cases[] = {
        {"no raster", Keep(QvTextureCreate(nullptr))},
        {"plain", Make(8, 4, qvRASTERFORMAT8888)},
        {"mipmapped", Make(8, 4, qvRASTERFORMAT1555 | qvRASTERFORMATMIPMAP)},
        {"palettised", Make(8, 4, qvRASTERFORMAT8888 | qvRASTERFORMATPAL8 | qvRASTERFORMATMIPMAP)},
        {"4-bit palette", Make(4, 4, qvRASTERFORMAT888 | qvRASTERFORMATPAL4)},
        {"compressed", MakeNative(8, 8, qvRASTERFORMAT8888 | qvRASTERFORMATMIPMAP, gfx::D3DFMT_DXT5, false, 4)},
        {"cube", MakeNative(4, 4, qvRASTERFORMAT8888 | qvRASTERFORMATMIPMAP, 0x06, true, 3)},
        {"compressed cube", MakeNative(8, 8, qvRASTERFORMAT8888, gfx::D3DFMT_DXT1, true, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QvTexture* texture = c.texture;
        ASSERT_NE(texture, nullptr);
        // The longest name that fits: 31 characters and the terminator fill the 32-byte field.
        QvTextureSetName(texture, "0123456789012345678901234567890");  // 31 characters
        QvTextureSetMaskName(texture, "mask");
        QvTextureSetFilterMode(texture, 6);
        QvTextureSetAddressingU(texture, 3);
        QvTextureSetAddressingV(texture, 4);
        const Bytes bytes = Write(texture);
        ASSERT_EQ(bytes.size(), Size(texture));
        QvTexture* copy = Read(bytes);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->refCount, 1);
        EXPECT_STREQ(copy->name, texture->name);
        EXPECT_STREQ(copy->maskName, "mask");
        // V mode 4, U mode 3 and filter 6; bits above the low 16 are left out of the comparison.
        EXPECT_EQ(copy->filterAndAddressing & 0xFFFF, 0x4306u);
        EXPECT_EQ(copy->raster == nullptr, texture->raster == nullptr);
        if (copy->raster != nullptr) {
            const QvXboxRasterExt* ext = QvXboxRasterGetExtension(copy->raster);
            const QvXboxRasterExt* was = QvXboxRasterGetExtension(texture->raster);
            EXPECT_EQ(ext->compressed, was->compressed);
            EXPECT_EQ(ext->cube, was->cube);
            EXPECT_EQ(ext->hasAlpha, was->hasAlpha);
            EXPECT_EQ(copy->raster->cFlags & qvXBRASTERNOTALLOCATED, 0);
        }
        // Writing the copy again compares palette, pixels and padding of each face and level in
        // one step.
        EXPECT_EQ(Write(copy), bytes);
    }
}

TEST_F(XbTexDicTest, CubePadBytesAreSkipped) {
    // Six faces of one luminance byte: 6 bytes, recorded as 8.
    QvTexture* cube = MakeNative(1, 1, qvRASTERFORMATLUM8, 0x00, true, 1);
    Bytes bytes = Write(cube);
    ASSERT_EQ(bytes.size(), 104u + 8);
    EXPECT_EQ(LoadLE32(&bytes[block + 88]), 8u);
    bytes.push_back(0xAB);  // what follows the chunk
    int32_t next = 0;
    ASSERT_NE(Read(bytes, -1, &next), nullptr);
    // Had the reader stopped after the 6 pixel bytes, a zero pad byte would turn up here instead.
    EXPECT_EQ(next, 0xAB);
}

// Each case damages one field of a valid record. The read has to return null, give the matching
// report and leave the device's memory use unchanged.
TEST_F(XbTexDicTest, BadRecordsAreRefusedBeforeTextureMemoryWithNothingLeft) {
    const Bytes good = Write(Make(4, 4, qvRASTERFORMAT8888 | qvRASTERFORMATPAL8));
    const Bytes goodMip = Write(Make(4, 4, qvRASTERFORMAT565 | qvRASTERFORMATMIPMAP));
    // Taken after both source textures are made, since they stay alive until TearDown.
    const uint32_t inUse = gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    // `at` 8 selects the version case, where `value` is a version number to be packed. Otherwise
    // `width` picks how the value is stored, and 32 fills a whole name field so that no terminator
    // remains. A null `report` means the message is not checked.
    struct Case {
        const char* what;
        const Bytes* base;
        size_t at;
        uint32_t value;
        int width;  // bytes written
        const char* report;
    };
    // Several limits follow from the base records: a 4x4 raster has at most three levels, 4, 2 and
    // 1, so 4 is refused, and its 16 index bytes contradict a stored size of 20 or a depth of 16.
    const Case cases[] = {
        {"version below 0x35000", &good, 8, 0x34F3F, 0, nullptr},
        {"version 0x37003", &good, 8, 0x37003, 0, nullptr},
        {"platform 4", &good, block + 0, 4, 4, "platform id is not 5"},
        {"name unterminated", &good, block + 8, 0, 32, "name is not terminated within its field"},
        {"mask unterminated", &good, block + 40, 0, 32, "name is not terminated within its field"},
        {"both palette flags", &good, block + 72, 0x6500, 4, "raster has both palette flags"},
        {"stray format bits", &good, block + 72, 0x2501, 4, "raster format has bits outside the format byte"},
        {"width 0", &good, block + 80, 0, 2, "raster side is 0 or over 4096"},
        {"height over 4096", &good, block + 82, 4097, 2, "raster side is 0 or over 4096"},
        {"too many levels", &goodMip, block + 85, 4, 1, "mip level count does not fit the raster's sides"},
        {"no levels", &good, block + 85, 0, 1, "mip level count does not fit the raster's sides"},
        {"raster type", &good, block + 86, 1, 1, "raster type is not normal, texture or camera texture"},
        {"compressed 0x0D", &good, block + 87, 0x0D, 1, "compressed format is not DXT1 to DXT5"},
        {"pixel size", &good, block + 88, 20, 4, "pixel size does not match the raster's levels"},
        {"depth the format does not have", &good, block + 84, 16, 1, "pixel size does not match the raster's levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = *c.base;
        if (c.at == 8) {
            // The chunk's library stamp with another version.
            StoreLE32(&bytes[8], ((c.value - 0x30000) & 0x3FF00) << 14 | (c.value & 0x3F) << 16 | 0x2D);
        } else if (c.width == 4) {
            StoreLE32(&bytes[c.at], c.value);
        } else if (c.width == 2) {
            StoreLE16(&bytes[c.at], static_cast<uint16_t>(c.value));
        } else if (c.width == 1) {
            bytes[c.at] = static_cast<uint8_t>(c.value);
        } else if (c.width == 32) {
            std::memset(&bytes[c.at], 'x', 32);
        }
        debug.reports.clear();
        EXPECT_EQ(Read(bytes), nullptr);
        if (c.report != nullptr && test::kReportsChecks) {
            EXPECT_TRUE(OnlyReport(qvDEBUGERROR, std::string("Native texture ") + c.report));
        }
        EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), inUse);
        PendingError();
    }
    // A cube whose depth is not its device format's, though its pixel size
    // agrees with that depth.
    Bytes cube = Write(MakeNative(4, 4, qvRASTERFORMAT8888, 0x06, true, 1));
    // 64 bits are 8 bytes a pixel, so six 4x4 faces take 768 bytes. Pixel size, chunk length and
    // buffer are all changed to match, which gets the record past the size check and leaves the
    // refusal to raster creation.
    cube[block + 84] = 64;
    StoreLE32(&cube[block + 88], 4 * 4 * 8 * 6);
    StoreLE32(&cube[4], 92 + 4 * 4 * 8 * 6);
    cube.resize(104 + 4 * 4 * 8 * 6);
    debug.reports.clear();
    EXPECT_EQ(Read(cube), nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "Native texture raster could not be created"));
    }

    // Every cut, whether the stream or the enclosing chunk's length says so.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Read(Bytes(good.begin(), good.begin() + cut)), nullptr);
        EXPECT_EQ(Read(good, static_cast<int64_t>(cut)), nullptr);
    }
    // The uncut record still reads, so the refusals above come from the cuts and not from the
    // record itself.
    EXPECT_NE(Read(good), nullptr);
}

// 84 is the size of a record without a raster, while this texture needs 104 + 16 = 120. The writer
// compares the size it is given with the texture instead of relying on the caller.
TEST_F(XbTexDicTest, AWriteOfTheWrongSizeIsRefused) {
    QvTexture* texture = Make(2, 2, qvRASTERFORMAT8888);
    QvMemoryBlock none = {nullptr, 0};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    EXPECT_FALSE(_qvXbNativeTextureWrite(stream, texture, 84));
    QvStreamClose(stream, nullptr);
}

}  // namespace
