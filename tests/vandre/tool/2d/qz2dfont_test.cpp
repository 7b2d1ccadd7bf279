#include "vandre/tool/2d/qz2dfont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/kernelfixture.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

class Qz2dFontTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        // Font textures are found by name in the font texture dictionary.
        Texture("glyphs", 256, 256);
        Texture("more", 128, 64);
    }
    void TearDown() override {
        for (Qz2dFont* font : fonts) Qz2dFontDestroy(font);
        files.reset();
        drives.reset();
        test::Toolkit2dTest::TearDown();
    }
    QvTexture* Texture(const char* name, int32_t width, int32_t height) {
        QvTexture* texture = QvTextureCreate(
            QvRasterCreate(width, height, 0, qvRASTERTYPENORMAL | qvRASTERFORMAT8888));
        QvTextureSetName(texture, name);
        QvTexDictionaryAddTexture(Qz2dFontTexDictionaryGet(), texture);
        return texture;
    }
    // A 32 x 40 texture of cells: markers down column 0 every `rows` pixels,
    // and along each row at the given x (the last two adjacent end the row).
    void CellTexture(const char* name, int32_t rows, const std::vector<std::vector<int32_t>>& cells) {
        QvRaster* raster = QvTextureGetRaster(Texture(name, 32, 40));
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKWRITE);
        ASSERT_NE(pixels, nullptr);
        const int32_t stride = QvRasterGetStride(raster);
        auto mark = [&](int32_t x, int32_t y) {
            std::memset(pixels + y * stride + 4 * x, 0xC8, 4);
        };
        for (int32_t y = 0; y < 40; y += rows) mark(0, y);
        for (size_t r = 0; r < cells.size(); ++r)
            for (int32_t x : cells[r]) mark(x, static_cast<int32_t>(r) * rows);
        QvRasterUnlock(raster);
    }
    // Metrics files on drive D, read along the path "d:\".
    void File(const std::string& name, const std::string& content) {
        if (!drives) {
            drives.emplace();
            files.emplace();
            Qz2dFontSetPath("d:\\");
        }
        ASSERT_TRUE(drives->Write('D', name, content));
    }
    Qz2dFont* Keep(Qz2dFont* font) {
        if (font != nullptr) fonts.push_back(font);
        return font;
    }
    Qz2dFont* Read(const char* name) { return Keep(Qz2dFontRead(name)); }
    bool Reported(const std::string& text) const {
        for (const std::string& line : debug.TextsOf(qvDEBUGERROR))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    static std::vector<uint8_t> Written(const Qz2dFont* font) {
        return test::WrittenBytes([font](QvStream* stream) { Qz2dFontStreamWrite(font, stream); });
    }
    Qz2dFont* ReadBack(std::vector<uint8_t> bytes) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        Qz2dFont* read = nullptr;
        if (QvStreamFindChunk(stream, qz2dFONTCHUNK, nullptr, nullptr)) read = Qz2dFontStreamRead(stream);
        QvStreamClose(stream, nullptr);
        return Keep(read);
    }
    static std::vector<int32_t> Codes(const Qz2dFont* font) {
        std::vector<int32_t> codes(static_cast<size_t>(_qz2dFontGetCharacterSetCount(font)));
        codes.resize(static_cast<size_t>(_qz2dFontGetCharacterSet(font, codes.data())));
        return codes;
    }

    std::optional<test::TempDrives> drives;
    std::optional<test::ConsoleFileSystem> files;
    std::vector<Qz2dFont*> fonts;
};

const char kMetrics1[] =
    "METRICS1\n"
    "glyphs\n"
    "16\n"
    "65 0 0 10 20\n"
    "not a glyph line\n"
    "0x42 10 0 0x1E 20\n"
    "8364 30 0 40 20\n";

TEST_F(Qz2dFontTest, Metrics1GlyphsMapsAndTheUnicodeRule) {
    File("one.met", kMetrics1);
    Qz2dFont* font = Read("one");
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(Qz2dFontIsOutline(font));
    EXPECT_TRUE(Qz2dFontIsUnicode(font));  // 8364 is past 0x7F
    EXPECT_EQ(font->height, 20.0f);
    EXPECT_FLOAT_EQ(font->baseline, 16.0f / 20.0f);
    ASSERT_EQ(font->charCount, 3);
    const Qz2dFontChar& a = font->charMap[font->asciiMap['A']];
    EXPECT_FLOAT_EQ(a.width, 0.5f);
    EXPECT_FLOAT_EQ(a.uv[0], 0.5f / 256.0f);
    EXPECT_FLOAT_EQ(a.uv[3], 20.5f / 256.0f);
    EXPECT_EQ(a.texture, font->textures[0]);
    EXPECT_FLOAT_EQ(font->charMap[font->asciiMap['B']].uv[2], 30.5f / 256.0f);  // hexadecimal
    EXPECT_EQ(font->mapFirstCode, 8364);
    EXPECT_EQ(font->mapCount, 1);
    EXPECT_EQ(Codes(font), (std::vector<int32_t>{65, 66, 8364}));
}

TEST_F(Qz2dFontTest, Metrics2CellsComeFromMarkerPixelsAndTheTextFromUTF8Lines) {
    CellTexture("cells", 20, {{13, 18, 19}, {5, 6}});
    File("two.met", "METRICS2\ncells\n17\nA\nB\xC3\xA9\n\n");
    Qz2dFont* font = Read("two");
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->charCount, 3);
    EXPECT_EQ(font->height, 17.0f);
    EXPECT_EQ(font->baseline, 1.0f);
    EXPECT_TRUE(Qz2dFontIsUnicode(font));
    const Qz2dFontChar& a = font->charMap[font->asciiMap['A']];
    EXPECT_FLOAT_EQ(a.width, 10.0f / 17.0f);
    EXPECT_FLOAT_EQ(a.uv[0], 2.5f / 32.0f);
    EXPECT_FLOAT_EQ(a.uv[2], 12.5f / 32.0f);
    EXPECT_FLOAT_EQ(a.uv[3], 19.5f / 40.0f);
    EXPECT_FLOAT_EQ(font->charMap[font->asciiMap['B']].width, 2.0f / 17.0f);
    const Qz2dFontChar& e = font->charMap[font->codeMap[0xE9 - font->mapFirstCode]];
    EXPECT_FLOAT_EQ(e.uv[1], 22.5f / 40.0f);
    EXPECT_EQ(e.texture, font->textures[0]);

    // Cells under 4 pixels, marker rows under 4 and text that runs out fail.
    CellTexture("thin", 20, {{3, 4}});
    CellTexture("flat", 3, {});
    for (const char* content : {"METRICS2\nthin\n0\nA\n", "METRICS2\nflat\n0\nA\n",
                                "METRICS2\ncells\n0\nA\n", "METRICS2\ncells\n0\nAB\xFF\n"}) {
        File("bad2.met", content);
        debug.reports.clear();
        EXPECT_EQ(Read("bad2"), nullptr) << content;
        EXPECT_TRUE(Reported("bad2.met") || Reported("Unsupported character code found.")) << content;
    }
}

TEST_F(Qz2dFontTest, Metrics3OutlinesTakeTheWidthOfTheLastCommand) {
    File("out.met",
         "METRICS3\n"
         "Outline Sans\n"
         " A\n"
         "begin\n"
         "moveto 0 0\n"
         "lineto 0.5 1\n"
         "lineto 0.2 0\n"
         "closepath\n"
         "moveto 0.6 0\n"
         "end\n"
         " \xE2\x82\xAC\n"
         "begin\n"
         "moveto 0.3 0\n"
         "end\n");
    Qz2dFont* font = Read("out");
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(Qz2dFontIsOutline(font));
    EXPECT_TRUE(Qz2dFontIsUnicode(font));
    ASSERT_EQ(font->charCount, 2);
    const Qz2dFontChar& a = font->charMap[font->asciiMap['A']];
    EXPECT_FLOAT_EQ(a.width, 0.6f);
    ASSERT_NE(a.path, nullptr);
    EXPECT_EQ(a.path->next, nullptr);  // the lone moveto sub-path is gone
    const Qz2dFontChar& euro = font->charMap[font->codeMap[0x20AC - font->mapFirstCode]];
    EXPECT_EQ(euro.path, nullptr);
    EXPECT_FLOAT_EQ(euro.width, 0.3f);
    EXPECT_EQ(font->show, &qz2dFontShowOutline);
}

TEST_F(Qz2dFontTest, BadMetricsFilesFailWithAReportAndLeaveTheDictionaryAlone) {
    struct Case {
        const char* content;
        const char* report;
    };
    const Case cases[] = {
        {"METRICS1\nglyphs\n0\n-5 0 0 10 20\n", "Unsupported character code found."},
        {"METRICS1\nglyphs\n0\n65536 0 0 10 20\n", "Unsupported character code found."},
        {"METRICS1\nglyphs\n0\n65 0 7 10 7\n", "no height"},
        {"METRICS1\nabsent\n0\n65 0 0 10 20\n", "absent"},
        {"METRICS3\nname\n \xC3(\nbegin\nend\n", "Unsupported character code found."},
        {"METRICS3\nname\n \xF4\x90\x80\x80\nbegin\nend\n", "Unsupported character code found."},
        {"METRICS9\n", "Unknown font format file - bad."},
    };
    Qz2dFont* kept = Keep(Qz2dFontRead("missing"));
    EXPECT_EQ(kept, nullptr);
    File("good.met", kMetrics1);
    ASSERT_NE(_qz2dFontDictionaryLookup("good"), nullptr);
    for (const Case& c : cases) {
        File("bad.met", c.content);
        debug.reports.clear();
        EXPECT_EQ(_qz2dFontDictionaryLookup("bad"), nullptr) << c.content;
        EXPECT_TRUE(Reported(c.report)) << c.content;
        EXPECT_EQ(_qz2dFontDictionaryFindNamedNode("bad"), nullptr);
        EXPECT_NE(Qz2dFontGetFont("good"), nullptr);
    }
}

TEST_F(Qz2dFontTest, ThePathIsTriedPrefixByPrefix) {
    File("b/two.met", "METRICS3\nname\n");
    File("a/one.met", "METRICS3\nname\n");
    ASSERT_EQ(std::string(Qz2dFontSetPath("d:\\a\\;d:\\b\\")), "d:\\a\\;d:\\b\\");
    EXPECT_NE(Read("two"), nullptr);  // second prefix
    EXPECT_NE(Read("one"), nullptr);  // first prefix
    EXPECT_EQ(Read("three"), nullptr);
}

TEST_F(Qz2dFontTest, DictionaryIsNewestFirstAndLookupRestoresTheImagePath) {
    File("one.met", kMetrics1);
    const std::string longPath(300, 'p');
    QvImageSetPath(longPath.c_str());
    Qz2dFontDictionaryNode* node = _qz2dFontDictionaryLookup("one");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::string(QvImageGetPath()), longPath);
    EXPECT_EQ(_qz2dFontDictionaryLookup("one"), node);  // found, not read again

    Qz2dFont* second = Read("one");
    ASSERT_NE(second, nullptr);
    fonts.clear();  // the dictionary owns it now
    EXPECT_EQ(_qz2dFontDictionaryAddFont(second, "one"), second);
    EXPECT_EQ(Qz2dFontGetFont("one"), second);
    EXPECT_EQ(_qz2dFontDictionaryRemoveFont(second), second);
    EXPECT_EQ(Qz2dFontGetFont("one"), node->font);
    EXPECT_EQ(_qz2dFontDictionaryRemoveFont(second), nullptr);
    Qz2dFontDestroy(second);
    QvImageSetPath("");
}

TEST_F(Qz2dFontTest, BitmapChunkRoundTripsAndItsSizeSkipsToTheNextChunk) {
    File("one.met", kMetrics1);
    Qz2dFont* font = Read("one");
    ASSERT_NE(font, nullptr);
    Qz2dFontSetIntergapSpacing(font, 0.25f);
    std::vector<uint8_t> bytes = Written(font);
    ASSERT_EQ(bytes.size(), 12u + Qz2dFontStreamGetSize(font));
    EXPECT_EQ(LoadLE32(bytes.data() + 4), Qz2dFontStreamGetSize(font));
    EXPECT_EQ(LoadLE32(bytes.data() + 12), 0x01000001u);

    Qz2dFont* read = ReadBack(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Written(read), bytes);
    EXPECT_EQ(read->textures[0], font->textures[0]);
    EXPECT_EQ(read->charMap[read->asciiMap['A']].texture, font->textures[0]);
    EXPECT_EQ(read->intergap, 0.25f);
    EXPECT_EQ(Codes(read), Codes(font));

    // A reader that skips the chunk by its size lands on the next one.
    std::vector<uint8_t> two = bytes;
    two.insert(two.end(), bytes.begin(), bytes.end());
    QvMemoryBlock block = {two.data(), static_cast<uint32_t>(two.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    uint32_t length = 0;
    ASSERT_TRUE(QvStreamFindChunk(stream, qz2dFONTCHUNK, &length, nullptr));
    ASSERT_NE(QvStreamSkip(stream, length), nullptr);
    EXPECT_TRUE(QvStreamFindChunk(stream, qz2dFONTCHUNK, nullptr, nullptr));
    Qz2dFont* again = Keep(Qz2dFontStreamRead(stream));
    QvStreamClose(stream, nullptr);
    EXPECT_NE(again, nullptr);
}

TEST_F(Qz2dFontTest, OutlineChunkRoundTrips) {
    File("out.met", "METRICS3\nn\n A\nbegin\nmoveto 0 0\nlineto 1 1\nlineto 0.4 0\nend\n B\nbegin\nmoveto 0.3 0\nend\n");
    Qz2dFont* font = Read("out");
    ASSERT_NE(font, nullptr);
    const std::vector<uint8_t> bytes = Written(font);
    ASSERT_EQ(bytes.size(), 12u + Qz2dFontStreamGetSize(font));
    Qz2dFont* read = ReadBack(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Written(read), bytes);
    EXPECT_NE(read->charMap[read->asciiMap['A']].path, nullptr);
    EXPECT_EQ(read->charMap[read->asciiMap['B']].path, nullptr);
    EXPECT_EQ(read->show, &qz2dFontShowOutline);
}

TEST_F(Qz2dFontTest, BrokenChunksAreRefusedAndFreed) {
    File("one.met", kMetrics1);
    Qz2dFont* font = Read("one");
    ASSERT_NE(font, nullptr);
    const std::vector<uint8_t> good = Written(font);
    const size_t payload = 12;
    const size_t glyphs = payload + 36 + 2 + 256;  // one code map entry
    const size_t textureCount = glyphs + 21 * 3;
    struct Case {
        size_t offset;
        uint32_t value;
        const char* report;
    };
    const Case cases[] = {
        {payload, 0x00000001, "Old version font found. Font cannot be read."},
        {payload + 28, 0x7FFFFFFF, "counts"},
        {payload + 32, 0xFFFFFFFF, "counts"},
        {textureCount, 5, "more than four textures"},
        {textureCount, 0, "texture is missing"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        StoreLE32(bytes.data() + c.offset, c.value);
        debug.reports.clear();
        EXPECT_EQ(ReadBack(bytes), nullptr) << c.report;
        EXPECT_TRUE(Reported(c.report)) << c.report;
    }
    std::vector<uint8_t> index = good;
    index[glyphs + 20] = 1;  // the first glyph's texture index past the one texture
    EXPECT_EQ(ReadBack(index), nullptr);
    for (size_t cut = 12; cut < good.size(); cut += 7) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_EQ(ReadBack(bytes), nullptr) << cut;
    }
}

}  // namespace
