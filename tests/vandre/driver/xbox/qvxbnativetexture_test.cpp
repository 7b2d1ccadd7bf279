/*
 * Checks the driver's native texture records: their size, writing, reading, and the refusal of
 * damaged ones. Helpers build textures with known bytes, write them to a memory stream and read
 * them back, so the tests can change single bytes in between. The fixture keeps the textures it is
 * given and destroys them at the end, then compares the device's physical memory with the amount
 * in use at the start. A refused read that leaves memory behind therefore fails its test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;

namespace {

using Bytes = std::vector<uint8_t>;

class QvXbNativeTextureTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        // Taken after the engine has started, so that what the engine itself holds is not counted
        // as a leak.
        baseline = gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    }

    void TearDown() override {
        // The textures must go before the memory check, and both must come before the base class
        // stops the engine.
        for (QvTexture* texture : textures) QvTextureDestroy(texture);
        EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
        StartedEngineTest::TearDown();
    }

    // A texture on a new raster whose every byte (palette included) is
    // numbered, so a copy is checked byte for byte.
    QvTexture* Make(int32_t width, int32_t height, int32_t format) {
        QvRaster* raster = QvRasterCreate(width, height, 0, qvRASTERTYPETEXTURE | format);
        EXPECT_NE(raster, nullptr);
        if (raster == nullptr) return nullptr;
        // Lower levels of an auto-mipmapped raster are the device's to make.
        const int32_t levels =
            (format & qvRASTERFORMATAUTOMIPMAP) ? 1 : QvRasterGetNumLevels(raster);
        // A failed check in here does not end the test, so the loop stops by itself rather than
        // write through a null pointer.
        for (int32_t level = 0; level < levels; ++level) {
            uint8_t* pixels = QvRasterLock(raster, level, qvRASTERLOCKWRITE);
            EXPECT_NE(pixels, nullptr);
            if (pixels == nullptr) break;
            const int32_t bytes = QvRasterGetStride(raster) * QvRasterGetHeight(raster);
            // The factor 7 is odd, so any 256 bytes in a row are all different, and adding the
            // level makes the same offset differ between levels.
            for (int32_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(i * 7 + level);
            QvRasterUnlock(raster);
        }
        if (format & (qvRASTERFORMATPAL8 | qvRASTERFORMATPAL4)) {
            uint8_t* palette = QvRasterLockPalette(raster, qvRASTERLOCKWRITE);
            for (int32_t i = 0; i < 1024; ++i) palette[i] = static_cast<uint8_t>(255 - i);
            QvRasterUnlockPalette(raster);
        }
        return Keep(QvTextureCreate(raster));
    }

    // Hands the texture to TearDown for destruction and returns it, so that calls can be nested.
    // Null is passed through without being stored, which lets Read use this for refused records
    // too.
    QvTexture* Keep(QvTexture* texture) {
        if (texture != nullptr) textures.push_back(texture);
        return texture;
    }

    static uint32_t Size(QvTexture* texture) {
        uint32_t size = 0;
        EXPECT_TRUE(_qvXbNativeTextureGetSize(&size, texture, 0));
        return size;
    }

    static Bytes Write(QvTexture* texture) {
        QvMemoryBlock none = {nullptr, 0};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
        // The writer is told the size in advance and refuses a wrong one, so it is taken from the
        // size function for the same texture.
        EXPECT_TRUE(_qvXbNativeTextureWrite(stream, texture, static_cast<int32_t>(Size(texture))));
        QvMemoryBlock block = {nullptr, 0};
        QvStreamClose(stream, &block);
        // The bytes are copied out because the block that the closed stream hands over belongs to
        // the caller and is freed on the next line.
        Bytes bytes(block.base, block.base + block.size);
        QvFree(block.base);
        return bytes;
    }

    // Reads a record out of bytes, the chunk length being the bytes' size
    // unless given.
    QvTexture* Read(Bytes bytes, int64_t length = -1, bool* result = nullptr) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        // Starts as a pointer that is not null, so the check below proves that a failed read sets
        // it to null and does not merely leave it alone.
        QvTexture* texture = reinterpret_cast<QvTexture*>(1);
        // Only a negative length means the size of the bytes. Zero is passed on as a real chunk
        // length, which the test of shortened records needs.
        const bool ok = _qvXbNativeTextureRead(
            stream, &texture, static_cast<int32_t>(length < 0 ? bytes.size() : length));
        QvStreamClose(stream, nullptr);
        if (result != nullptr) *result = ok;
        EXPECT_EQ(ok, texture != nullptr);
        return Keep(texture);
    }

    // Stores the value with its low byte first, the byte order of the record.
    static void Put32(Bytes& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    std::vector<QvTexture*> textures;
    // The device's physical bytes in use before the test made anything.
    uint32_t baseline = 0;
};

TEST_F(QvXbNativeTextureTest, SizesFollowTheRecordLayout) {
    QvTexture* bare = Keep(QvTextureCreate(nullptr));
    // Without a raster the record is the header alone, with no size word after it.
    EXPECT_EQ(Size(bare), 84u);
    // 84 + size word + 4 x 4 pixels of 4 bytes.
    EXPECT_EQ(Size(Make(4, 4, qvRASTERFORMAT8888)), 84u + 4 + 64);
    // Mip levels 4x2, 2x1, 1x1 of 2 bytes, and the palette for a palettised one.
    EXPECT_EQ(Size(Make(4, 2, qvRASTERFORMAT565 | qvRASTERFORMATMIPMAP)), 84u + 4 + 22);
    // The palette is 256 entries of 4 bytes, and the pixels take one byte each, so 16 for the 4 by
    // 4 raster.
    EXPECT_EQ(Size(Make(4, 4, qvRASTERFORMAT8888 | qvRASTERFORMATPAL8)), 84u + 1024 + 4 + 16);

    // A raster without pixels of its own cannot be stored.
    QvRaster* sub = QvRasterCreate(0, 0, 0, qvRASTERTYPETEXTURE | qvRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    QvTexture* onSub = Keep(QvTextureCreate(sub));
    uint32_t size = 7;
    EXPECT_FALSE(_qvXbNativeTextureGetSize(&size, onSub, 0));
    // The 7 shows that a refusal leaves the caller's size untouched.
    EXPECT_EQ(size, 7u);
}

TEST_F(QvXbNativeTextureTest, RecordsRoundTripExactly) {
    const int32_t formats[] = {
        0,  // no raster
        qvRASTERFORMAT8888,
        qvRASTERFORMAT1555 | qvRASTERFORMATMIPMAP,
        qvRASTERFORMAT4444 | qvRASTERFORMATMIPMAP | qvRASTERFORMATAUTOMIPMAP,
        qvRASTERFORMAT8888 | qvRASTERFORMATPAL8 | qvRASTERFORMATMIPMAP,
    };
    for (int32_t format : formats) {
        SCOPED_TRACE(format);
        QvTexture* texture = format == 0 ? Keep(QvTextureCreate(nullptr)) : Make(8, 4, format);
        // With its terminator this name fills the 32-byte field exactly, the longest case that a
        // record can hold.
        QvTextureSetName(texture, "0123456789012345678901234567890");  // 31 characters
        QvTextureSetMaskName(texture, "mask");
        QvTextureSetFilterMode(texture, 6);
        QvTextureSetAddressingU(texture, 3);
        QvTextureSetAddressingV(texture, 4);

        const Bytes bytes = Write(texture);
        ASSERT_EQ(bytes.size(), Size(texture));
        EXPECT_EQ(bytes[0], 8);  // the platform id
        QvTexture* copy = Read(bytes);
        ASSERT_NE(copy, nullptr);
        // The copy comes back with one reference and in no dictionary, so the reader's caller owns
        // it.
        EXPECT_EQ(copy->refCount, 1);
        EXPECT_EQ(copy->dictionary, nullptr);
        EXPECT_STREQ(copy->name, texture->name);
        EXPECT_STREQ(copy->maskName, "mask");
        // The filter mode 6 is in the low byte, the U addressing 3 in the next four bits and the V
        // addressing 4 in the four above.
        EXPECT_EQ(copy->filterAndAddressing, 0x4306u);
        EXPECT_EQ(copy->raster == nullptr, format == 0);
        // Written again, the copy gives the same bytes: pixels, palette and all.
        EXPECT_EQ(Write(copy), bytes);
    }
}

TEST_F(QvXbNativeTextureTest, CorruptRecordsAreRefusedWithNothingLeft) {
    QvTexture* texture = Make(4, 4, qvRASTERFORMAT8888 | qvRASTERFORMATPAL8);
    const Bytes good = Write(texture);
    // The size word follows the 84-byte header and the 1024-byte palette, so it is at byte 1108.
    // Its correct value is 16.
    const size_t sizeWord = 84 + 1024;

    // One change to a correct record: value replaces four bytes at the offset when word is set,
    // and otherwise a single byte.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool word;
    };
    // Each row damages one field and leaves the others correct, so no other fault can explain the
    // refusal. A pixel size of 15 is one short of the real 16, and 0xFFFFFFF0 would be -16 if it
    // were taken as signed.
    const Case cases[] = {
        {"platform id", 0, 9, true},
        {"high bits of the filter word", 4, 0x10001, true},
        {"name without terminator", 8 + 31, 'x', false},
        {"mask name without terminator", 40 + 31, 'x', false},
        {"format bits outside the format byte", 72, 0x12500, true},
        {"zero width", 76, 0, false},
        {"raster type", 82, 1, false},
        {"unknown flag", 83, 3, false},
        {"level count", 81, 2, false},
        {"depth", 80, 16, false},
        {"pixel size", sizeWord, 15, true},
        {"huge pixel size", sizeWord, 0xFFFFFFF0u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        if (c.word) {
            Put32(bytes, c.at, c.value);
        } else {
            bytes[c.at] = static_cast<uint8_t>(c.value);
            // The width takes two bytes, so both have to be zero.
            if (c.at == 76) bytes[77] = 0;
        }
        // Changing the last byte of a name is not enough, because a shorter name has its
        // terminator earlier. All 32 bytes are filled so that the field holds none.
        if (c.at == 8 + 31 || c.at == 40 + 31)
            std::memset(bytes.data() + (c.at - 31), 'x', 32);
        EXPECT_EQ(Read(bytes), nullptr);
    }

    // Every cut of the record, whether the stream or the chunk length says so.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Read(Bytes(good.begin(), good.begin() + cut)), nullptr);
        EXPECT_EQ(Read(good, static_cast<int64_t>(cut)), nullptr);
    }
    // The undamaged record still loads, so the refusals above come from the changes and not from
    // the record itself.
    EXPECT_NE(Read(good), nullptr);
}

TEST_F(QvXbNativeTextureTest, PixelsTheChunkCannotHoldAreRefusedBeforeTheRaster) {
    // A 4 x 4 record that claims 2048 x 2048 32-bit pixels (16 MiB) in a
    // chunk of about a hundred bytes: refused as larger than its chunk,
    // before a raster is made (one made first would be refused as not
    // matching its data instead).
    Bytes bytes = Write(Make(4, 4, qvRASTERFORMAT8888));
    ASSERT_EQ(bytes.size(), 84u + 4 + 64);
    // Width and height are 16-bit with the low byte first, so 00 08 is 0x0800 = 2048.
    bytes[76] = 0x00;
    bytes[77] = 0x08;
    bytes[78] = 0x00;
    bytes[79] = 0x08;
    // Earlier reports are dropped so that the count of one below covers this read alone.
    debug.reports.clear();
    EXPECT_EQ(Read(bytes), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_DEVICEERROR);
    if (QVDEBUG) {
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_NE(Errors()[0].find("Native texture is larger than its chunk"), std::string::npos)
            << Errors()[0];
    }
}

TEST_F(QvXbNativeTextureTest, AWriteOfTheWrongSizeIsRefused) {
    QvTexture* texture = Make(2, 2, qvRASTERFORMAT8888);
    QvMemoryBlock none = {nullptr, 0};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    // 84 is the header alone; this texture needs 84 + 4 + 16 = 104 bytes.
    EXPECT_FALSE(_qvXbNativeTextureWrite(stream, texture, 84));
    QvStreamClose(stream, nullptr);
}

}  // namespace
