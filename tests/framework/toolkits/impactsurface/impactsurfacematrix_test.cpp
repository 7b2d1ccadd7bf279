/*
 * Loads impact tables from images built in memory and checks which effect identifier a pair of
 * impact and surface keys gives. A lookup turns the two keys into a row and a column, reads an
 * effect index from that cell and answers the identifier found for that effect's GUID, or an empty
 * one. The fixture puts in its own init finder for the GUIDs and records allocations, asserts and
 * reports, so that the tests can also see what a load keeps, says or refuses. One last test covers
 * the local player count.
 */
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/hash.h"
#include "common/report.h"
#include "pyra/src/pyranames.h"
#include "system/localplayercount.h"
#include "tools/streamwriter/ismwriter.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/resourceload.h"
#include "tests/vandre/qvstreamfixture.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

const Guid kSpark(1, 2, 3, 4);
const Guid kDust(5, 6, 7, 8);
// Stored in a table like the other two, but FindInit refuses it.
const Guid kUnknown(9, 9, 9, 9);

// Knows two inits: their identifiers are their GUIDs' words.
bool FindInit(const Guid& guid, VFXGuid* pName) {
    // On refusal pName is left untouched.
    if (guid != kSpark && guid != kDust) return false;
    for (uint32_t w = 0; w < 4; ++w) pName->u.ui32[w] = guid.GetWord(w);
    return true;
}

// Meant for kSpark and kDust only, since the finder's answer is not looked at.
VFXGuid Named(const Guid& guid) {
    VFXGuid name;
    FindInit(guid, &name);
    return name;
}

// Impact keys 30, 10, 20 (rows 0..2) by surface keys 400, 100, 300, 200
// (columns 0..3); cell 9 (row 2, column 1) plays the spark.
test::IsmTable ThreeByFour() {
    // The keys are out of order on purpose, so that a key's place in sorted order differs from its
    // row or column. Cells are stored row by row: row 2, column 1 is 2 * 4 + 1 = 9.
    test::IsmTable t;
    t.impactKeys = {30, 10, 20};
    t.surfaceKeys = {400, 100, 300, 200};
    // Three rows of four columns; 0xFFFF marks a cell without an effect, any other value is an
    // index into effects.
    t.cells.assign(12, 0xFFFF);
    t.cells[9] = 0;
    t.cells[0] = 1;   // dust
    t.cells[1] = 2;   // an init nobody knows
    t.cells[2] = 3;   // past the effect records
    t.effects = {kSpark, kDust, kUnknown};
    return t;
}

class ImpactTables : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        // The finder is shared by the whole process, so the one it replaces is kept for TearDown.
        // It is set before any table is loaded.
        previous = Pyra::SetInitFinder(FindInit);
        ReportAddTarget(0, &reports);
        matrix = std::make_unique<ImpactSurfaceMatrix>(&allocator);
    }
    void TearDown() override {
        // Destroyed first, so that the allocator checks below see everything the matrix had to
        // give back.
        matrix.reset();
        ReportRemoveTarget(0);
        Pyra::SetInitFinder(previous);
        EXPECT_TRUE(allocator.live.empty());
        EXPECT_EQ(allocator.refs, 0u);
    }
    // A size of -1 stands for the whole image. Other sizes let a test claim fewer or more bytes
    // than there are.
    void* Load(const Bytes& bytes, const char* name, int64_t size = -1) {
        return test::LoadResource(*matrix, bytes, name, "ISM", size);
    }
    // Asserts come first, each closed by a bar, then the report text. An exact comparison must
    // therefore include the bar.
    std::string Messages() const {
        std::string all;
        for (const test::RecordedAssert& a : asserts.reports) all += a.message + "|";
        return all + reports.Text();
    }

    test::EngineStreamModules modules;
    test::RecordingAllocator allocator;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    std::unique_ptr<ImpactSurfaceMatrix> matrix;
    Pyra::InitFinder previous = nullptr;
};

TEST_F(ImpactTables, CellsAnswerTheirEffectsAndEveryEmptyCaseTheEmptyIdentifier) {
    // An effect whose init cannot be found does not make the load fail; it is reported and its
    // cells answer the empty identifier.
    ASSERT_NE(Load(test::IsmImage(ThreeByFour()), "bullets"), nullptr);
    EXPECT_THAT(Messages(), HasSubstr(test::ReportedText("Pyra::GetNameFromGUID cannot find init {00000009-")));
    const uint32_t table = CommonHash("bullets");
    EXPECT_EQ(*matrix->GetVFX(20, 100, table), Named(kSpark));  // row 2, column 1: cell 9
    EXPECT_EQ(*matrix->GetVFX(30, 400, 0), Named(kDust));       // 0: the smallest name hash
    EXPECT_TRUE(matrix->GetVFX(30, 100, table)->IsNull());      // unknown init
    EXPECT_TRUE(matrix->GetVFX(30, 300, table)->IsNull());      // past the records
    // Key 10 is row 1 and key 200 is column 3, so this reads cell 1 * 4 + 3 = 7.
    EXPECT_TRUE(matrix->GetVFX(10, 200, table)->IsNull());      // 0xFFFF
    EXPECT_TRUE(matrix->GetVFXForImpactName(nullptr, 100, table)->IsNull());
    // Names are matched without regard to case, and the answer is the name's hash, or 0 when no
    // such table is loaded.
    EXPECT_EQ(matrix->IsTableLoaded("BULLETS"), table);
    EXPECT_EQ(matrix->IsTableLoaded("other"), 0u);
    EXPECT_EQ(matrix->IsTableLoaded(nullptr), 0u);
}

TEST_F(ImpactTables, TablesAreKeptByNameHashAndLookedUpByName) {
    test::IsmTable named = ThreeByFour();
    // Row 2 gets the hash of a name as its key, which is how a lookup by impact name finds it.
    named.impactKeys[2] = CommonHash("ammo_default");
    // Load the larger name hash first: hash 0 still finds the smaller.
    const char* names[2] = {"alpha", "beta"};
    // After this names[0] has the larger hash, whichever way the two words hash.
    if (CommonHash(names[0]) < CommonHash(names[1])) std::swap(names[0], names[1]);
    test::IsmTable other = ThreeByFour();
    // The same cell plays dust in this table, so the answer tells which table was used.
    other.cells[9] = 1;
    void* first = Load(test::IsmImage(other), names[0]);
    void* second = Load(test::IsmImage(named), names[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*matrix->GetVFXForImpactName("ammo_default", 100, 0), Named(kSpark));
    EXPECT_EQ(*matrix->GetVFX(20, 100, CommonHash(names[0])), Named(kDust));
    EXPECT_TRUE(matrix->Unload("ISM", second));
    // With the smaller hash unloaded, 0 now means the table that is left.
    EXPECT_EQ(*matrix->GetVFX(20, 100, 0), Named(kDust));
}

TEST_F(ImpactTables, LookupsWithoutATableOrWithUnknownKeysWarn) {
    EXPECT_TRUE(matrix->GetVFX(1, 2, 0)->IsNull());
    EXPECT_TRUE(matrix->GetVFX(1, 2, 0)->IsNull());
    // Two lookups without a table give only one warning.
    EXPECT_EQ(Messages(), test::ReportedText("ImpactSurfaceMatrix::GetVFX called with data not loaded (or possibly unloaded).|"));
    asserts.reports.clear();
    ASSERT_NE(Load(test::IsmImage(ThreeByFour()), "bullets"), nullptr);
    // Drops what the load itself reported about the unknown init.
    asserts.reports.clear();
    EXPECT_TRUE(matrix->GetVFX(99, 100, 0)->IsNull());
    EXPECT_TRUE(matrix->GetVFX(20, 99, 0)->IsNull());
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        // A key that is not found gets the index one past the last: 3 with rows 0 to 2, and 4 with
        // columns 0 to 3. The messages name that index, not the key 99.
        EXPECT_EQ(asserts.reports[0].message,
                  "ImpactSurfaceMatrix::GetVFX called with illegal impact type 3 (range is 0 to 2.");
        EXPECT_EQ(asserts.reports[1].message,
                  "ImpactSurfaceMatrix::GetVFX called with illegal surface type 4 (range is 0 to 3.");
    }
    int dummy = 0;
    // Unloading a pointer that is no loaded table still answers true, but warns.
    EXPECT_TRUE(matrix->Unload("ISM", &dummy));
    EXPECT_THAT(Messages(),
                HasSubstr(test::ReportedText("Attempting to unload ImpactTable that is not the currently loaded")));
}

TEST_F(ImpactTables, RefusedImagesRegisterNothingAndKeepTheLoadedTable) {
    ASSERT_NE(Load(test::IsmImage(ThreeByFour()), "kept"), nullptr);
    // Overwrites width bytes of a good image, lowest byte first: patched(4, 3, 2) puts 3 and 0 at
    // bytes 4 and 5.
    auto patched = [](size_t at, uint32_t value, int width = 4) {
        Bytes b = test::IsmImage(ThreeByFour());
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    Bytes unsorted = test::IsmImage(ThreeByFour());
    // The impact key table starts at byte 128 with eight bytes an entry, so this swaps its first
    // two entries and breaks the ascending order of the keys.
    std::swap_ranges(unsorted.begin() + 128, unsorted.begin() + 136, unsorted.begin() + 136);
    const Bytes image = test::IsmImage(ThreeByFour());
    // Each row spoils one thing. The row index case writes 3 at byte 4 of the first key entry, one
    // past the rows 0 to 2; the last row claims 10000 bytes, more than the stream holds.
    const struct {
        const char* what;
        Bytes bytes;
        int64_t size;
        std::string message;
        const char* named = "";  // the refusal's report, in every build
    } cases[] = {
        // The warning sites' texts, which Final does not build.
        {"magic", patched(0, 0x12345678), -1,
         test::ReportedText("magic cookie doesn't match (305419896 != 1537248426)"),
         "Impact table bad: the magic word is 305419896, not 1537248426\n"},
        {"version", patched(4, 3, 2), -1, test::ReportedText("Invalid ImpactSurfaceMatrix version: bad 3."),
         "Impact table bad: version 3 is not 2\n"},
        {"duplicate", image, -1, test::ReportedText("Impact table kept, already loaded.")},
        {"header", image, 20, "the header is cut short"},
        {"cells outside", patched(12, 4000), -1, "the cell matrix does not fit"},
        {"cells misaligned", patched(12, 129), -1, "the cell matrix does not fit"},
        {"records outside", patched(10, 200, 2), -1, "the effect records does not fit"},
        {"row index", patched(128 + 4, 3, 2), -1, "the impact key table does not fit"},
        {"keys unsorted", unsorted, -1, "the impact key table does not fit"},
        {"stream short", image, 10000, "larger than its stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        asserts.reports.clear();
        reports.writes.clear();
        // Only the duplicate row uses the name already loaded; its image is good, so the name
        // alone causes the refusal.
        const char* name = std::string(c.what) == "duplicate" ? "kept" : "bad";
        EXPECT_EQ(Load(c.bytes, name, c.size), nullptr);
        EXPECT_THAT(Messages(), HasSubstr(c.message));
        EXPECT_THAT(reports.Text(), HasSubstr(c.named));
        EXPECT_EQ(matrix->IsTableLoaded("bad"), 0u);
        // The one live block belongs to the kept table, so a refused load has freed whatever it
        // took.
        EXPECT_EQ(allocator.live.size(), 1u);
    }
    EXPECT_EQ(Load(image, "empty", 0), nullptr);
    EXPECT_EQ(*matrix->GetVFX(20, 100, 0), Named(kSpark));
}

TEST(LocalPlayers, TheCountChangesOnlyWithACameraManager) {
    LocalPlayerCount::Reset();
    // No camera manager exists here, so the 3 is not taken and the count stays at one player.
    LocalPlayerCount::SetCount(3);
    EXPECT_EQ(LocalPlayerCount::GetCount(), 1u);
    EXPECT_FALSE(LocalPlayerCount::IsMultiplayer());
}

}  // namespace
