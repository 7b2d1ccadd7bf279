/*
 * Checks object strings: text and a font name go in, and drawing, stored text and stream chunks
 * are examined. The fixture writes two small fonts first, because a string looks its font up when
 * it is created and fonts differ in how they measure text. Strings that are created, copied or
 * read back go into one list and are destroyed before the toolkit closes. Damaged or shortened
 * chunks must read as null.
 */
#include "vandre/tool/2d/qz2dstr.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/kernelfixture.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/2d/qz2dobject.h"

namespace {

// Fonts "plain" (8-bit) and "wide" (a code from 0x80: Unicode) read from
// metrics files along "d:\".
class Qz2dStringTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        // Both metrics files below name this texture, so it is made before a string can ask for
        // either font.
        FontTexture("glyphs", 64);
        WriteFont("plain", "METRICS1\nglyphs\n16\n97 0 0 10 16\n98 10 0 20 16\n99 20 0 30 16\n");
        // 8364 is 0x20AC, the code that makes this font Unicode; the wide text in a later test
        // uses it.
        WriteFont("wide", "METRICS1\nglyphs\n16\n97 0 0 10 16\n8364 10 0 20 16\n");
        device.draws.clear();
        // Drops whatever setting up reported, so that a test counts only its own errors.
        debug.reports.clear();
    }
    void TearDown() override {
        for (Qz2dObject* object : objects) Qz2dObjectStringDestroy(object);
        test::Toolkit2dTest::TearDown();
    }
    // Records the string for TearDown, but leaves out a null so that the destroy loop meets only
    // real objects.
    Qz2dObject* Make(const char* text, const char* font) {
        Qz2dObject* object = Qz2dObjectStringCreate(text, font);
        if (object != nullptr) objects.push_back(object);
        return object;
    }
    static std::vector<uint8_t> Written(const Qz2dObject* object) {
        return test::WrittenBytes([object](QvStream* stream) { Qz2dObjectStringStreamWrite(object, stream); });
    }
    Qz2dObject* ReadBack(std::vector<uint8_t> bytes) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        Qz2dObject* read = nullptr;
        if (QvStreamFindChunk(stream, qz2dOBJECTSTRINGCHUNK, nullptr, nullptr))
            read = Qz2dObjectStringStreamRead(stream);
        QvStreamClose(stream, nullptr);
        if (read != nullptr) objects.push_back(read);
        return read;
    }

    std::vector<Qz2dObject*> objects;
};

TEST_F(Qz2dStringTest, AMissingFontLeavesAStringThatIsNeverDrawn) {
    Qz2dObject* object = Make("abc", "nowhere");
    // Creation succeeds without the font. The failure shows in the flag, the null font name and
    // the pending error instead.
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->flag & qz2dOBJECTSTRINGNOFONT, qz2dOBJECTSTRINGNOFONT);
    EXPECT_EQ(Qz2dObjectStringGetFont(object), nullptr);
    EXPECT_EQ(PendingErrorText(), "190/0");
    const std::vector<std::string> errors = Errors();
    // The missing font file is reported in every build; the engine's error
    // after it only where the build makes reports.
    ASSERT_EQ(errors.size(), 1u + test::Reported(1));
    EXPECT_TRUE(errors.front().ends_with("Font nowhere not found on the font path.")) << errors.front();
    // In builds without these reports the list has one entry, and back() would be the font message
    // already checked.
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(errors.back().ends_with("E_QV_FONTNOTFOUND : Font not found")) << errors.back();
    }
    Qz2dObjectStringRender(object);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(Qz2dStringTest, TextIsCopiedAndItsBufferOnlyGrows) {
    Qz2dObject* object = Make("abc", "plain");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(Qz2dObjectStringGetFont(object), "plain");
    EXPECT_STREQ(Qz2dObjectStringGetText(object), "abc");
    // The capacity counts bytes of text without the closing zero, so "abc" gives 3.
    EXPECT_EQ(object->data.objectString.textCapacity, 3);
    EXPECT_EQ(Qz2dObjectStringGetHeight(object), 1.0f);
    const char* buffer = Qz2dObjectStringGetText(object);
    Qz2dObjectStringSetText(object, "ab");
    // The shorter text fits the old capacity, so the same buffer is reused and its capacity stays
    // at 3. The six characters set next exceed it, and the saved pointer is not used after that.
    EXPECT_EQ(Qz2dObjectStringGetText(object), buffer);
    EXPECT_EQ(object->data.objectString.textCapacity, 3);
    Qz2dObjectStringSetText(object, "abcabc");
    EXPECT_STREQ(Qz2dObjectStringGetText(object), "abcabc");
    EXPECT_EQ(object->data.objectString.textCapacity, 6);

    // A Unicode font takes 16-bit units up to the 0 unit.
    const char wide[] = {'a', 0, static_cast<char>(0xAC), 0x20, 0, 0};
    Qz2dObject* unicode = Make(wide, "wide");
    ASSERT_NE(unicode, nullptr);
    // Two 16-bit units, 0x0061 and 0x20AC stored low byte first, make 4 bytes. The comparison
    // below covers all 6 bytes, the closing 0 unit included.
    EXPECT_EQ(unicode->data.objectString.textCapacity, 4);
    EXPECT_EQ(std::memcmp(Qz2dObjectStringGetText(unicode), wide, sizeof wide), 0);
}

TEST_F(Qz2dStringTest, DrawingAppliesTheStringsOwnColourTransformAndPutsTheBrushBack) {
    Qz2dObject* object = Make("abc", "plain");
    ASSERT_NE(object, nullptr);
    Qz2dBrush* other = Qz2dBrushCreate();
    const QvRGBA green = {0, 100, 0, 255};
    Qz2dBrushSetRGBA(other, &green, &green, &green, &green);
    Qz2dObjectStringSetBrush(object, other);
    // The string keeps its own reference to the brush, which is why it can still be drawn with and
    // read back below.
    Qz2dBrushDestroy(other);
    const QvRGBAReal half = {0.5f, 0.5f, 0.5f, 1.0f};
    Qz2dObjectSetColorMultiplier(object, &half);
    Qz2dObjectStringRender(object);
    ASSERT_FALSE(device.draws.empty());
    // 100 x 0.5 = 50 in what is drawn, while the brush itself must read 100 again afterwards.
    EXPECT_FLOAT_EQ(device.draws[0].vertices[0].reg[3][1], 50.0f / 255.0f);
    EXPECT_EQ(Qz2dObjectStringGetBrush(object)->flatColor.green, 100);
    EXPECT_EQ(qz2dToolkitState.ctmTop, 0);
}

TEST_F(Qz2dStringTest, TheChunkHoldsTheTextAndFontNameWithTheirZeroBytes) {
    Qz2dObject* object = Make("abc", "plain");
    ASSERT_NE(object, nullptr);
    Qz2dObjectStringSetHeight(object, 2.5f);
    const std::vector<uint8_t> bytes = Written(object);
    ASSERT_EQ(bytes.size(), 12u + Qz2dObjectStringStreamGetSize(object));
    EXPECT_EQ(LoadLE32(bytes.data() + 4), Qz2dObjectStringStreamGetSize(object));
    const uint8_t* p = bytes.data() + 12 + 120;
    // The stored length is 3 although 4 bytes follow the height. The font name works the same way,
    // with a length of 5 and 6 bytes, which puts the brush chunk at 16 + 6 = 22.
    EXPECT_EQ(LoadLE32(p), 3u);
    EXPECT_EQ(LoadReal(p + 4), 2.5f);
    EXPECT_EQ(std::memcmp(p + 8, "abc", 4), 0);
    EXPECT_EQ(LoadLE32(p + 12), 5u);
    EXPECT_EQ(std::memcmp(p + 16, "plain", 6), 0);
    EXPECT_EQ(LoadLE32(p + 22), qz2dBRUSHCHUNK);

    Qz2dObject* read = ReadBack(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(Qz2dObjectStringGetText(read), "abc");
    EXPECT_STREQ(Qz2dObjectStringGetFont(read), "plain");
    EXPECT_EQ(Qz2dObjectStringGetHeight(read), 2.5f);
    // A copy goes through the same chunk.
    Qz2dObject* copy = Qz2dObjectCopy(nullptr, object);
    ASSERT_NE(copy, nullptr);
    objects.push_back(copy);
    EXPECT_STREQ(Qz2dObjectStringGetText(copy), "abc");
    // Since the copy is made by writing and reading, it gets a brush of its own and does not share
    // the original's.
    EXPECT_NE(Qz2dObjectStringGetBrush(copy), Qz2dObjectStringGetBrush(object));
}

TEST_F(Qz2dStringTest, BrokenChunksAreRefusedAndNothingIsKept) {
    Qz2dObject* object = Make("abc", "plain");
    ASSERT_NE(object, nullptr);
    const std::vector<uint8_t> good = Written(object);
    const size_t text = 12 + 120;
    struct Case {
        size_t offset;
        uint32_t value;
    };
    // The first two spoil the text length, the next two the font name length, and the last the
    // brush chunk's identifier. Adding 1 for the zero byte to 0xFFFFFFFF would wrap to 0 in 32
    // bits, so the length itself has to be checked.
    for (const Case& c : {Case{text, 0x7FFFFFF0}, Case{text, 0xFFFFFFFFu}, Case{text + 12, 0x10000000},
                          Case{text + 12, 0xFFFFFFFEu}, Case{text + 22, 0x1A1}}) {
        std::vector<uint8_t> bad = good;
        StoreLE32(bad.data() + c.offset, c.value);
        EXPECT_EQ(ReadBack(bad), nullptr) << c.offset << "=" << c.value;
    }
    // The cuts begin just after the chunk header and move by 5 bytes, so they fall inside numbers,
    // inside both texts and within the brush chunk.
    for (size_t cut = 12; cut < good.size(); cut += 5)
        EXPECT_EQ(ReadBack(std::vector<uint8_t>(good.begin(), good.begin() + cut)), nullptr) << cut;
}

}  // namespace
