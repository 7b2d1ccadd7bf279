// Image texture dictionaries: native objects over the image's block, the
// relocation table's padding, refused images and their unload.
#include "framework/toolkits/qvgfxresource/itxd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/toolkits/qvgfxresource/itxdlayout.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/itxdwriter.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"

namespace {

namespace gfx = platform::gfx;
using Bytes = std::vector<uint8_t>;

// Values wrap at 256. With seed 1 they run 1, 8, 15 and so on, and as 7 is odd they repeat only
// after 256 bytes. Each caller's own seed makes data taken from the wrong texture or offset show
// up in a comparison.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// A DXT1 texture with its mips, a swizzled 32-bit one and a palettised one.
std::vector<itxd::TextureSpec> ThreeTextures() {
    itxd::TextureSpec dxt;
    dxt.name = "rock";
    dxt.maskName = "rockmask";
    dxt.filterAddressing = 0x3206;  // linear mips, mirror U, clamp V
    dxt.width = 16;
    dxt.height = 8;
    // The spec keeps the raster format without its low eight bits, hence the shift here and for
    // the palettised texture.
    dxt.rasterFormat = (qvRASTERFORMAT8888 | qvRASTERFORMATMIPMAP) >> 8;
    dxt.deviceFormat = gfx::D3DFMT_DXT1;
    dxt.compressed = gfx::D3DFMT_DXT1;
    dxt.levels = 4;
    // DXT1 stores 8 bytes for each 4 x 4 block and a smaller level still fills one block, so 16 x
    // 8, 8 x 4, 4 x 2 and 2 x 1 need 64, 16, 8 and 8 bytes.
    dxt.pixels = Pattern(itxd::LevelBytes(dxt.deviceFormat, 16, 8, 4), 1);
    // Formats, depth and level count stay at the spec's defaults; the pixel size below is derived
    // from that default device format.
    itxd::TextureSpec argb;
    argb.name = "sky";
    argb.width = 8;
    argb.height = 8;
    argb.hasAlpha = 1;
    argb.pixels = Pattern(itxd::LevelBytes(argb.deviceFormat, 8, 8, 1), 2);
    itxd::TextureSpec pal;
    pal.name = "grass";
    pal.width = 4;
    pal.height = 4;
    pal.depth = 8;
    pal.rasterFormat = (qvRASTERFORMAT8888 | qvRASTERFORMATPAL8) >> 8;
    pal.deviceFormat = gfx::D3DFMT_P8;
    // One index byte for each of the 4 x 4 pixels; the palette below has 256 entries of four
    // bytes.
    pal.pixels = Pattern(16, 3);
    pal.palette = Pattern(1024, 4);
    return {dxt, argb, pal};
}

// Starts the engine, then measures the device's physical memory around each test, so an image that
// is loaded and never unloaded fails the test even if nothing else does.
class ItxdTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        ReportInit();
        ReportAddTarget(0, &reports);
        // Taken once the engine runs, so memory it holds for itself is not counted against the
        // test.
        baseline = gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    }
    void TearDown() override {
        // Compared while the engine is still up, before the base class takes it down.
        EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
        ReportInit();
        test::StartedEngineTest::TearDown();
    }

    QvTexDictionary* Load(const Bytes& payload) {
        // Wraps the payload in a chunk header, and the size passed on covers both. These bytes die
        // when the function returns, so a loaded dictionary cannot depend on them.
        Bytes bytes = test::ChunkStreamBuilder().Chunk(itxd::kChunkType, payload).Bytes();
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        void* object = handler.Load("rocks", "qvID_ITXD", "maps\\demo\\", stream, static_cast<uint32_t>(bytes.size()),
                                    nullptr);
        QvStreamClose(stream, nullptr);
        return static_cast<QvTexDictionary*>(object);
    }

    test::RecordingReportTarget reports;
    test::RecordingAssertHandler asserts;
    CVandreResource handler;
    uint32_t baseline = 0;
};

TEST_F(ItxdTest, TexturesBecomeNativeObjectsOverTheImagesPixels) {
    const std::vector<itxd::TextureSpec> specs = ThreeTextures();
    QvTexDictionary* dictionary = Load(itxd::WritePayload(specs));
    ASSERT_NE(dictionary, nullptr) << reports.Text();
    // A successful load also makes the dictionary the current one.
    EXPECT_EQ(QvTexDictionaryGetCurrent(), dictionary);
    for (const itxd::TextureSpec& spec : specs) {
        SCOPED_TRACE(spec.name);
        QvTexture* texture = QvTexDictionaryFindNamedTexture(dictionary, spec.name.c_str());
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(std::string(QvTextureGetMaskName(texture)), spec.maskName);
        // One word packs three settings. For 0x3206 the low byte gives filter 6, the next four
        // bits give 2 for U and the four above them 3 for V.
        EXPECT_EQ(QvTextureGetFilterMode(texture), static_cast<int32_t>(spec.filterAddressing & 0xFF));
        EXPECT_EQ(QvTextureGetAddressingU(texture), static_cast<int32_t>((spec.filterAddressing >> 8) & 0xF));
        EXPECT_EQ(QvTextureGetAddressingV(texture), static_cast<int32_t>((spec.filterAddressing >> 12) & 0xF));
        QvRaster* raster = QvTextureGetRaster(texture);
        EXPECT_EQ(raster->width, spec.width);
        EXPECT_EQ(raster->height, spec.height);
        QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
        ASSERT_NE(ext->resource, nullptr);
        EXPECT_EQ(ext->levels, spec.levels);
        EXPECT_EQ(ext->compressed, spec.compressed);
        // The level count is held twice, in the raster extension and in the device header, and the
        // two must agree.
        EXPECT_EQ(gfx::D3DBaseTexture_GetLevelCount(static_cast<gfx::D3DBaseTexture*>(ext->resource)), spec.levels);
        // The device header names the pixel data where it lies in the block.
        const uint8_t* pixels = gfx::PhysicalView(ext->resource->Data, static_cast<uint32_t>(spec.pixels.size()));
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(Bytes(pixels, pixels + spec.pixels.size()), spec.pixels);
        // A palette must exist exactly when the spec has one, so a stray palette on the other
        // textures fails as well.
        ASSERT_EQ(ext->palette != nullptr, !spec.palette.empty());
        if (ext->palette != nullptr) {
            const uint8_t* entries = gfx::PhysicalView(ext->palette->Data, 1024);
            ASSERT_NE(entries, nullptr);
            EXPECT_EQ(Bytes(entries, entries + 1024), spec.palette);
        }
    }
    EXPECT_TRUE(handler.Unload("qvID_ITXD", dictionary));
    EXPECT_EQ(QvTexDictionaryGetCurrent(), nullptr);
    // Asked with the pointer of a dictionary already unloaded, which must no longer count as an
    // image dictionary.
    EXPECT_FALSE(ItxdIsImageDictionary(dictionary));
    EXPECT_EQ(reports.Text(), "");
    EXPECT_TRUE(asserts.reports.empty());
}

// The image's headers go with it: a stage that still holds one is cleared,
// so the device never rebinds a freed header.
TEST_F(ItxdTest, UnloadingClearsTheStagesThatHoldItsTextures) {
    QvTexDictionary* dictionary = Load(itxd::WritePayload(ThreeTextures()));
    ASSERT_NE(dictionary, nullptr) << reports.Text();
    // Looks the texture up by name and answers its raster extension, where both the device header
    // and the palette are found.
    auto resource = [&](const char* name) {
        QvTexture* texture = QvTexDictionaryFindNamedTexture(dictionary, name);
        return QvXboxRasterGetExtension(QvTextureGetRaster(texture));
    };
    // Kept before the unload, since the dictionary cannot be searched afterwards. Two stages are
    // bound, one of them with a palette, so clearing a single stage would not be enough.
    auto* sky = static_cast<gfx::D3DBaseTexture*>(resource("sky")->resource);
    QvXboxRasterExt* grass = resource("grass");
    ASSERT_EQ(gfx::D3DDevice_SetTexture(1, sky), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_SetTexture(2, static_cast<gfx::D3DBaseTexture*>(grass->resource)), gfx::D3D_OK);
    ASSERT_EQ(gfx::D3DDevice_SetPalette(2, grass->palette), gfx::D3D_OK);
    EXPECT_TRUE(handler.Unload("qvID_ITXD", dictionary));
    EXPECT_EQ(gfx::D3DDevice_GetTexture(1), nullptr);
    EXPECT_EQ(gfx::D3DDevice_GetTexture(2), nullptr);
    // Binding other textures now touches nothing of the freed image.
    EXPECT_EQ(gfx::D3DDevice_SetTexture(1, nullptr), gfx::D3D_OK);
    // The palette is released separately from the texture, as it was bound by its own call.
    EXPECT_EQ(gfx::D3DDevice_SetPalette(2, nullptr), gfx::D3D_OK);
    EXPECT_EQ(reports.Text(), "");
}

TEST_F(ItxdTest, TheBodyFollowsTheTablePaddedToWholeBlocks) {
    // The table is one count word plus a word per relocation, rounded up to 128 bytes. 31
    // relocations take 4 + 124 = 128 and just fit; one more takes 132 and moves the body to 256.
    EXPECT_EQ(itxd::BodyStart(0), 128u);
    EXPECT_EQ(itxd::BodyStart(31), 128u);
    EXPECT_EQ(itxd::BodyStart(32), 256u);
    // Four textures, one with a palette: 2 + 4 x 7 + 2 = 32 relocations.
    std::vector<itxd::TextureSpec> specs = ThreeTextures();
    // A copy of "sky", which has no palette and so adds just the seven relocations of a plain
    // texture. It needs a new name for the lookup below to tell it apart.
    specs.push_back(specs[1]);
    specs.back().name = "cloud";
    const Bytes payload = itxd::WritePayload(specs);
    uint32_t count;
    std::memcpy(&count, payload.data(), 4);
    // Guards the premise: with fewer relocations the body would start at 128 and the second block
    // would go untested.
    ASSERT_EQ(count, 32u);
    QvTexDictionary* dictionary = Load(payload);
    ASSERT_NE(dictionary, nullptr) << reports.Text();
    EXPECT_NE(QvTexDictionaryFindNamedTexture(dictionary, "cloud"), nullptr);
    EXPECT_TRUE(handler.Unload("qvID_ITXD", dictionary));
}

// Where the writer puts the records of a payload of `textures` textures.
struct Layout {
    // Takes the relocation count from the payload itself, but the number of textures must be
    // passed in and match what was written.
    explicit Layout(const Bytes& payload, uint32_t textures) {
        std::memcpy(&relocations, payload.data(), 4);
        body = static_cast<uint32_t>(itxd::BodyStart(relocations));
        this->textures = textures;
    }
    // These positions count from the start of the payload, whereas offsets stored inside the image
    // count from the body. A case that writes such an offset therefore subtracts body first.
    uint32_t Texture(uint32_t i) const { return body + 24 + i * itxd::kTexSize; }
    uint32_t Raster(uint32_t i) const { return body + 24 + textures * itxd::kTexSize + i * 80; }
    // Headers come after all textures and all rasters. The palette records follow them, which is
    // how the last case below reaches the third one: three headers of 24 bytes on, then two
    // palettes.
    uint32_t Header(uint32_t i) const { return body + 24 + textures * (itxd::kTexSize + 80) + i * 24; }
    uint32_t relocations = 0, body = 0, textures = 0;
};

// Copies the bytes, so the position need not be aligned; it must leave four bytes before the end.
void Put(Bytes& bytes, uint32_t at, uint32_t word) { std::memcpy(&bytes[at], &word, 4); }

TEST_F(ItxdTest, BadImagesAreRefusedWithAReportAndKeepNothing) {
    const Bytes good = itxd::WritePayload(ThreeTextures());
    const Layout at(good, 3);
    // The spoiling step is a plain function pointer, so its lambdas can capture nothing and get
    // the layout as an argument.
    struct Case {
        const char* name;
        void (*spoil)(Bytes&, const Layout&);
        const char* report;
    };
    // Each case damages one thing in a good image and names the report it must cause. Word 0 is
    // the relocation count, and the words at 4 and 8 are the first two relocations. The ring case
    // points the second texture's link back into the first texture instead of onward.
    const Case cases[] = {
        {"a table past the payload", [](Bytes& b, const Layout&) { Put(b, 0, 0x40000000); },
         "the relocation table runs past the payload"},
        {"a relocation past the body", [](Bytes& b, const Layout&) { Put(b, 4, 0x7FFFFFF0); },
         "a relocation names no field of the body, or one twice"},
        {"a field relocated twice", [](Bytes& b, const Layout&) { Put(b, 8, 8 | 2); },
         "a relocation names no field of the body, or one twice"},
        {"a ring head out of the body",
         [](Bytes& b, const Layout& l) { Put(b, l.body + itxd::kDictTextureRing, 0x00FFFFF0); },
         "the texture ring's head is not a valid offset"},
        {"a ring that does not close",
         [](Bytes& b, const Layout& l) { Put(b, l.Texture(1) + itxd::kTexLink, l.Texture(0) - l.body + 8); },
         "the texture ring does not close"},
        {"a raster off a word", [](Bytes& b, const Layout& l) { Put(b, l.Texture(0), l.Raster(0) - l.body + 2); },
         "a texture's raster is not a valid offset"},
        {"a name without its end",
         [](Bytes& b, const Layout& l) { std::memset(&b[l.Texture(2) + itxd::kTexName], 'a', 32); },
         "a texture name does not end in its field"},
        {"a header of another size", [](Bytes& b, const Layout& l) { Put(b, l.Header(1) + itxd::kHdrWidth, 16); },
         "a texture header's size does not match its raster"},
        {"no mip levels", [](Bytes& b, const Layout& l) { b[l.Raster(0) + itxd::kExtLevels] = 0; },
         "a raster has no mip levels"},
        {"an unknown device format", [](Bytes& b, const Layout& l) { Put(b, l.Header(1) + itxd::kHdrFormat, 0x99); },
         "the device refuses a texture header"},
        {"pixels past the body",
         [](Bytes& b, const Layout& l) {
             // Starts the data of "sky" eight bytes before the end of the body, while its 8 x 8
             // pixels of 32 bits need 256.
             Put(b, l.Header(1) + itxd::kHdrData, static_cast<uint32_t>(b.size() - l.body - 8));
         },
         "a texture's pixel data runs past the body"},
        {"an unknown palette size",
         [](Bytes& b, const Layout& l) { Put(b, l.Header(0) + 3 * 24 + 2 * itxd::kPalSize + itxd::kPalSizeCode, 7); },
         "a palette's size code is unknown"},
    };
    // Stands in as the current dictionary, so a refused load that replaced or cleared it would be
    // noticed.
    QvTexDictionary* before = QvTexDictionaryCreate();
    QvTexDictionarySetCurrent(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a text left by an earlier case could satisfy the search below.
        reports.writes.clear();
        // Starts from the good image each time, so damage does not add up.
        Bytes bad = good;
        c.spoil(bad, at);
        EXPECT_EQ(Load(bad), nullptr);
        EXPECT_NE(reports.Text().find(std::string("qvID_ITXD rocks: ") + c.report), std::string::npos)
            << reports.Text();
        // Checked for each case, so a leak is tied to the image that caused it and not just seen
        // at tear-down.
        EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
        EXPECT_EQ(QvTexDictionaryGetCurrent(), before);
    }
    QvTexDictionaryDestroy(before);
}

}  // namespace
