/*
 * Builds UI containers in memory with UixWriter, loads them through UixLoader into an
 * AnimationInfo, and checks the entry, the recorded messages and the allocations. MenuWriter
 * supplies a valid container whose fixed layout the offset constants describe, so the refusal
 * cases can overwrite a single field in its bytes and expect the error naming it. The loader tests
 * drive the recording doubles alone, while the texture test needs a started engine with real
 * dictionaries. A loaded entry points into the container's bytes, so a test keeps them alive for
 * as long as it looks through those pointers.
 */
#include "lumo_layer/uixloader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "lumo_layer/animationinfo.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo/lumoplayer.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "tools/lumoasm/uixwriter.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lumo::AnimationInfo;
using lumoasm::UixShape;
using lumoasm::UixWriter;

// Overwrites four existing bytes, low byte first, and never grows the vector, so `at + 3` must lie
// inside it. For example 4000 (0x0FA0) is stored as A0 0F 00 00.
void Put32At(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One shape record of 56 bytes: 44 fixed ones, then six 16-bit values, namely a count of 2, two
// coordinate pairs and a closing 0. Texture id 0 means the record asks for no texture.
UixShape Rectangle(uint32_t textureId = 0) {
    UixShape shape;
    shape.textureId = textureId;
    shape.strips = {2, 0, 0, 64, 32, 0};
    return shape;
}

// title "menu": image 12 bytes, constants 8 bytes, units with ids 0, 5 and
// 2 (the unit of id 5 holds two records).
UixWriter MenuWriter() {
    UixWriter writer;
    writer.SetTitle("menu");
    writer.SetMovieImage(Bytes(12, 0xaa));
    writer.SetConstants(Bytes(8, 0xcc));
    writer.AddRenderUnit(0, {Rectangle()});
    UixShape strip;
    // A count may be negative; its magnitude gives the number of pairs, so -3 is followed by six
    // values. That makes 14 bytes, and the list ends with the record instead of with a closing 0.
    strip.strips = {-3, 1, 2, 3, 4, 5, 6};
    writer.AddRenderUnit(5, {Rectangle(), strip});
    writer.AddRenderUnit(2, {Rectangle()});
    return writer;
}

// Offsets in MenuWriter's bytes: header 8, title 13, alig 11, image 20,
// constants 16.
constexpr size_t kImageChunk = 8 + 13 + 11;
// In numbers: the image chunk starts at 32, the constants at 52, the units chunk at 68, the first
// unit at 76 and its first record at 84. The 8 added in the last two steps skips a chunk's tag and
// size, then a unit's id and size. A change to MenuWriter's title or chunk sizes must be carried
// over here.
constexpr size_t kConstsChunk = kImageChunk + 20;
constexpr size_t kUnitsChunk = kConstsChunk + 16;
constexpr size_t kFirstUnit = kUnitsChunk + 8;
constexpr size_t kFirstRecord = kFirstUnit + 8;

class UixLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A nonzero index, so that finding 7 in a render unit shows it was taken from the entry.
        entry.m_Index = 7;
        entry.SetState(AnimationInfo::RESERVED);
    }

    // Pass a loader to read its error afterwards; otherwise a temporary one over `bytes` does the
    // work.
    bool Load(const Bytes& bytes, Lumo::UixLoader* loader = nullptr) {
        Lumo::UixLoader own(bytes.data(), static_cast<int32_t>(bytes.size()), "menu.uix");
        return (loader != nullptr ? loader : &own)->Load(&entry);
    }

    // What a refused load must leave behind: the state from SetUp, with no pointer or name set by
    // the part that was read before the error.
    void ExpectUntouched() {
        EXPECT_EQ(entry.GetState(), AnimationInfo::RESERVED);
        EXPECT_EQ(entry.m_pMovieImage, nullptr);
        EXPECT_EQ(entry.m_pRenderUnits, nullptr);
        EXPECT_EQ(entry.m_pIdTable, nullptr);
        EXPECT_STREQ(entry.m_Name, "");
    }

    test::RecordingAssertHandler asserts;
    test::RecordingDebugMonitor monitor;
    test::RecordingAllocator allocator;
    // Declared after the allocator it is given and before the entry, so destruction runs in the
    // reverse order: entry, memory, allocator.
    LumoAuxMemory memory{&allocator};
    AnimationInfo entry;
};

TEST_F(UixLoaderTest, LoadsUnitsBySparseIdWithoutWritingTheContainer) {
    const Bytes bytes = MenuWriter().Write();
    const Bytes before = bytes;
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(bytes, before);
    EXPECT_EQ(entry.GetState(), AnimationInfo::LOADED);
    EXPECT_STREQ(entry.m_Name, "menu");
    EXPECT_EQ(entry.m_pMovieImage, bytes.data() + kImageChunk + 8);
    EXPECT_EQ(entry.m_MovieImageSize, 12u);
    EXPECT_EQ(entry.m_ConstantFileSize, 8u);
    EXPECT_EQ(entry.m_pConstantFile[0], 0xcc);

    ASSERT_EQ(entry.m_RenderUnitCount, 3);
    ASSERT_EQ(entry.m_IdTableSize, 6);
    // Indexed by unit id, giving the unit's position in the file or -1. Ids 0, 5 and 2 were added
    // in that order, so slot 5 holds 1 and slot 2 holds 2; the highest id, 5, makes the table six
    // entries long, 24 bytes.
    EXPECT_EQ(std::vector<int32_t>(entry.m_pIdTable, entry.m_pIdTable + 6),
              (std::vector<int32_t>{0, -1, 2, -1, -1, 1}));
    const Lumo::RenderUnit& second = entry.m_pRenderUnits[1];
    EXPECT_EQ(second.m_AnimationIndex, 7u);
    EXPECT_EQ(second.m_RecordCount, 2u);
    // The reader spans both records of the unit without its 8-byte header: 56 + 58 = 114 bytes.
    EXPECT_EQ(second.m_Reader.m_Size, (44u + 12) + (44 + 14));
    EXPECT_EQ(second.m_Reader.m_Position, 0u);
    EXPECT_EQ(entry.m_pRenderUnits[0].m_Reader.m_pData, bytes.data() + kFirstRecord);
    // The id table comes from the UI allocator and goes back with the units.
    EXPECT_EQ(allocator.sizes, (std::vector<uint32_t>{24}));
    entry.ReleaseUnits();
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_EQ(monitor.output, "");
}

TEST_F(UixLoaderTest, ChunkOrderAlignmentAndTrailingBytes) {
    // Constants before the image, no units, an alig chunk between, and 8
    // bytes of padding after the last chunk.
    Bytes bytes;
    UixWriter::AppendChunk(bytes, Lumo::UIX_TAG_FILE, {});
    UixWriter::AppendChunk(bytes, Lumo::UIX_TAG_TITLE, {'p', 0});
    UixWriter::AppendChunk(bytes, Lumo::UIX_TAG_ALIGN, Bytes(5, 0));
    UixWriter::AppendChunk(bytes, Lumo::UIX_TAG_CONSTS, Bytes(4, 1));
    UixWriter::AppendChunk(bytes, Lumo::UIX_TAG_IMAGE, Bytes(4, 2));
    // Eight bytes are as long as a chunk header, and read as one they would give an unknown tag
    // and a size far past the data. The load must still succeed without a report.
    bytes.insert(bytes.end(), 8, 0xff);
    ASSERT_TRUE(Load(bytes));
    EXPECT_STREQ(entry.m_Name, "p");
    EXPECT_EQ(entry.m_RenderUnitCount, 0);
    EXPECT_EQ(entry.m_pIdTable, nullptr);
    EXPECT_TRUE(allocator.sizes.empty());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(UixLoaderTest, AnEmptyUnitIsReportedAndBuilt) {
    UixWriter writer = MenuWriter();
    writer.AddRenderUnit(1, {});
    const Bytes bytes = writer.Write();
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(monitor.output, "[UixLoader::LoadRuFiles] Lumo detected invalid movie render unit.\n");
    ASSERT_EQ(entry.m_RenderUnitCount, 4);
    // The empty unit takes a position like the others: added fourth, it is found at 3 under id 1.
    EXPECT_EQ(entry.m_pIdTable[1], 3);
    EXPECT_EQ(entry.m_pRenderUnits[3].m_RecordCount, 0u);
}

TEST_F(UixLoaderTest, AnUnknownTagIsReportedAndSkipped) {
    Bytes bytes = MenuWriter().Write();
    UixWriter::AppendChunk(bytes, 0x7a7a7a7a, Bytes(3, 0));
    ASSERT_TRUE(Load(bytes));
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // The message is read only where checks are reported, as `reports[0]` need not exist
    // otherwise.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Lumo: in lmx loading, unknown tag - file is corrupted??");
    }
}

TEST_F(UixLoaderTest, RefusalsNameTheFieldAndLeaveTheEntryReserved) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> corrupt;
        const char* error;
    };
    // Each corruption is just past a limit or plainly beyond it. A record size of 60 exceeds the
    // first unit's 56-byte payload; a strip count of 3 needs 2 + 12 = 14 bytes where 12 remain;
    // the bytes E0 FF are -32 as a 16-bit value, which shows the limit applies to the magnitude.
    const Case cases[] = {
        {"header word", [](Bytes& b) { b[0] = 'x'; }, "header: the first word is not uixf"},
        {"chunk under 8", [](Bytes& b) { Put32At(b, kImageChunk + 4, 7); }, "lmvi chunk: size is under 8 bytes"},
        {"chunk past the data", [](Bytes& b) { Put32At(b, kConstsChunk + 4, 4000); },
         "cons chunk: runs past the data"},
        {"title unterminated", [](Bytes& b) { b[8 + 12] = 'x'; }, "title: is not terminated"},
        {"unit past its chunk", [](Bytes& b) { Put32At(b, kFirstUnit + 4, 4000); }, "render unit 0: runs past the data"},
        {"unit under 8", [](Bytes& b) { Put32At(b, kFirstUnit + 4, 4); }, "render unit 0: size is under 8 bytes"},
        {"id negative", [](Bytes& b) { Put32At(b, kFirstUnit, 0xffffffff); }, "render unit 0 id: is negative"},
        {"id 65536", [](Bytes& b) { Put32At(b, kFirstUnit, 65536); }, "render unit 0 id: is 65536 or more"},
        {"record under 44", [](Bytes& b) { Put32At(b, kFirstRecord, 40); },
         "render unit 0 shape record 0: size is under 44 bytes"},
        {"record past payload", [](Bytes& b) { Put32At(b, kFirstRecord, 60); },
         "render unit 0 shape record 0: runs past its render unit"},
        {"strip count 32", [](Bytes& b) { b[kFirstRecord + 44] = 32; },
         "render unit 0 shape record 0: strip count is 32 or more"},
        {"strip count -32", [](Bytes& b) { b[kFirstRecord + 44] = 0xe0; b[kFirstRecord + 45] = 0xff; },
         "render unit 0 shape record 0: strip count is 32 or more"},
        {"strips past record", [](Bytes& b) { b[kFirstRecord + 44] = 3; },
         "render unit 0 shape record 0: strips run past the record"},
        {"second rubi",
         [](Bytes& b) {
             // Copied out first, because inserting a vector's own range into itself is not
             // allowed: growth would invalidate the source iterators.
             const Bytes units(b.begin() + kUnitsChunk, b.end());
             b.insert(b.end(), units.begin(), units.end());
         },
         "render units: a second chunk"},
        {"no image", [](Bytes& b) { Put32At(b, kImageChunk, Lumo::UIX_TAG_ALIGN); }, "movie image: is missing"},
    };
    // The container is rebuilt for each case but the entry is shared, so anything a refusal left
    // in it would also show in the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = MenuWriter().Write();
        c.corrupt(bytes);
        Lumo::UixLoader loader(bytes.data(), static_cast<int32_t>(bytes.size()), "menu.uix");
        EXPECT_FALSE(loader.Load(&entry));
        EXPECT_EQ(loader.GetError(), c.error);
        ExpectUntouched();
        EXPECT_TRUE(allocator.live.empty());
    }
    // Each refusal past the header word names the container once.
    EXPECT_NE(monitor.output.find("UI container 'menu.uix' refused: title: is not terminated\n"), std::string::npos);
}

TEST_F(UixLoaderTest, TitlesUpToSixtyThreeCharacters) {
    // The order matters: 63 loads and sets the name, then 64 is refused, and the length check
    // after the loop sees the name the first load left.
    for (size_t length : {63u, 64u}) {
        UixWriter writer = MenuWriter();
        writer.SetTitle(std::string(length, 't'));
        const Bytes bytes = writer.Write();
        EXPECT_EQ(Load(bytes), length == 63) << length;
    }
    EXPECT_EQ(strlen(entry.m_Name), 63u);
}

// Texture binding against real dictionaries of the engine.
class UixTextureTest : public test::StartedEngineTest {
protected:
    QvTexture* Texture(QvTexDictionary* dictionary, const char* name) {
        QvTexture* texture = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE));
        QvTextureSetName(texture, name);
        QvTexDictionaryAddTexture(dictionary, texture);
        return texture;
    }

    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
    AnimationInfo entry;
};

TEST_F(UixTextureTest, TheFirstTexturedRecordPicksTheDictionary) {
    LumoAuxMemory memory(&allocator);
    QvTexDictionary* first = QvTexDictionaryCreate();
    QvTexDictionary* other = QvTexDictionaryCreate();
    QvTexture* three = Texture(first, "3_pausemenu");
    Texture(other, "4_pausemenu");  // only in a dictionary that is not chosen
    QvTexture* otherThree = Texture(other, "3_pausemenu");
    (void)otherThree;

    UixWriter writer;
    writer.SetTitle("pausemenu");
    writer.SetMovieImage(Bytes(4, 0));
    writer.SetConstants(Bytes(4, 0));
    // The leading untextured record must not settle the choice; the id 3 after it does. Names are
    // built from id and title, as in "3_pausemenu". Id 4 in the next unit is then looked for in
    // the chosen dictionary alone, so it stays null and makes the single report.
    writer.AddRenderUnit(0, {Rectangle(), Rectangle(3)});
    writer.AddRenderUnit(1, {Rectangle(4), Rectangle(3)});
    const Bytes bytes = writer.Write();
    Lumo::UixLoader loader(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Set before Load, which binds the textures while it builds the units.
    QvTexDictionarySetCurrent(first);
    ASSERT_TRUE(loader.Load(&entry));

    EXPECT_EQ(entry.m_pRenderUnits[0].m_pTextures[0], nullptr);
    EXPECT_EQ(entry.m_pRenderUnits[0].m_pTextures[1], three);
    EXPECT_EQ(entry.m_pRenderUnits[1].m_pTextures[0], nullptr);
    EXPECT_EQ(entry.m_pRenderUnits[1].m_pTextures[1], three);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Unable to find texture 4_pausemenu for a movie file.");
    }

    // `memory` is local to the test and goes before the fixture's entry does, so the id table is
    // given back here while it still exists. The current dictionary is then cleared so that it
    // does not refer to a destroyed one.
    entry.ReleaseUnits();
    QvTexDictionarySetCurrent(nullptr);
    QvTexDictionaryDestroy(first);
    QvTexDictionaryDestroy(other);
}

}  // namespace
