/*
 * Builds small BSP worlds in memory, streams them in and out, and checks both the structures read
 * and the exact bytes written. Most cases start from a models::BspWorldSpec, either as a ready
 * world or as a byte image in which chosen words are patched before reading. The patch offsets
 * rest on 12-byte chunk headers and on the fixed layout of the world and sector records. Worlds
 * that are read successfully go through Keep, so TearDown can destroy them ahead of the base
 * fixture. The rights callback reports through a file-level vector that SetUp empties.
 */
#include "vandre/world/qpbinworld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/world/qpworldwalk.h"

namespace {

using test::Bytes;

// Ties the registered rights callback to the pipeline of RightsInvokeTheirPlugin; both must carry
// the same id for the callback to be reached.
constexpr uint32_t rightsOwnerId = 0xF7;
// At file level because RecordRights is a plain function that ignores its object pointer and so
// cannot reach the fixture.
std::vector<uint32_t> rightsCalls;

bool RecordRights(void*, int32_t, int32_t, uint32_t extraData) {
    rightsCalls.push_back(extraData);
    return true;
}

// Offsets in a world chunk: the header record behind the chunk and
// structure headers, then the material list, then the root's chunk.
constexpr size_t recordAt = 24;
// The material list's size word lies 4 bytes into its 12-byte header, at recordAt + 68. With a
// list payload of N bytes the root's chunk starts at 24 + 64 + 12 + N = 100 + N. This holds just
// while the world record is 64 bytes long.
size_t RootAt(const Bytes& bytes) { return recordAt + 64 + 12 + test::WordAt(bytes, recordAt + 68); }

// Overwrites four bytes in little-endian order without resizing, so at + 3 must lie inside the
// array. 0x00010004 is stored as 04 00 01 00, which lets one word set two neighbouring 16-bit
// fields.
void PutWordAt(Bytes& bytes, size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(word >> (8 * i));
}

class QpBinWorldTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        // The id is registered first, then the callback is attached to it; a negative result from
        // either call stops the test.
        ASSERT_GE(QpWorldRegisterPlugin(0, rightsOwnerId, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(QpWorldSetStreamRightsCallBack(rightsOwnerId, RecordRights), 0);
    }
    void SetUp() override {
        rightsCalls.clear();
        test::WorldEngineTest::SetUp();
    }
    void TearDown() override {
        // Worlds must go while the engine is still up, before the base TearDown runs.
        for (QpWorld* world : worlds) QpWorldDestroy(world);
        test::WorldEngineTest::TearDown();
    }

    static QpWorld* Read(const Bytes& bytes) {
        return ReadBack(bytes, [](QvStream* s) { return QpWorldStreamRead(s); });
    }
    // Null passes through unrecorded, so a test can wrap a read in Keep and assert on the result
    // afterwards.
    QpWorld* Keep(QpWorld* world) {
        if (world != nullptr) worlds.push_back(world);
        return world;
    }
    static Bytes Write(const QpWorld* world) {
        return Written([&](QvStream* s) { QpWorldStreamWrite(world, s); });
    }

    // Collects the sectors the walk visits as base pointers; callers look at type before casting.
    // Returning true from the visitor carries the walk on.
    static std::vector<QpSector*> Sectors(QpWorld* world) {
        std::vector<QpSector*> sectors;
        qpw::ForAllSectors(world->rootSector, [&](QpSector* sector) {
            sectors.push_back(sector);
            return true;
        });
        return sectors;
    }

    std::vector<QpWorld*> worlds;
};

TEST_F(QpBinWorldTest, AWrittenWorldReadsBackToTheSameBytes) {
    models::BspWorldSpec spec;
    spec.depth = 3;
    spec.quadsPerSector = 2;
    // The set count in bits 16 and up agrees with the two-set flag here, so either way of
    // announcing the sets gives 2.
    spec.format = qpWORLDNORMALS | qpWORLDPRELIT | (2u << 16) | qpWORLDTEXTURED2;
    QpWorld* world = Keep(models::BspWorld(spec));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->numTexCoordSets, 2);
    EXPECT_EQ(world->object.privateFlags, qpWORLDSINGLEMALLOC);
    EXPECT_EQ(world->renderOrder, qpWORLDRENDERBACK2FRONT);

    const Bytes first = Write(world);
    // The stream size leaves out the world chunk's own 12-byte header.
    ASSERT_EQ(first.size(), QpWorldStreamGetSize(world) + 12u);
    // Always the overlap flag and the set count in the written format.
    EXPECT_EQ(test::WordAt(first, recordAt + 36), spec.format | qpWORLDSECTORSOVERLAP);
    // The comparison is between two writes, not with the builder's bytes, because writing adds the
    // overlap flag to the format. Byte equality also covers fields that are not checked one by
    // one.
    QpWorld* again = Keep(Read(first));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Write(again), first);

    // Every sector was given its mesh and the box its place in the tree gives.
    int32_t leaves = 0;
    for (QpSector* sector : Sectors(again)) {
        // World sectors have a negative type and plane sectors zero or more, so the cast below is
        // reached by leaves alone.
        if (sector->type >= 0) continue;
        auto* leaf = static_cast<QpWorldSector*>(sector);
        ++leaves;
        EXPECT_NE(leaf->mesh, nullptr);
        // Two quads of two triangles each.
        EXPECT_EQ(leaf->numTriangles, 4);
        EXPECT_EQ(leaf->boundingBox.sup.x - leaf->boundingBox.inf.x, 32.0f);
        EXPECT_EQ(leaf->boundingBox.sup.z - leaf->boundingBox.inf.z, 32.0f);
        EXPECT_EQ(QpWorldSectorGetWorld(leaf), again);
    }
    // Three levels of splitting give 2 * 2 * 2 = 8 leaves.
    EXPECT_EQ(leaves, 8);
}

TEST_F(QpBinWorldTest, ARootWorldSectorNeedsNoPlaneSector) {
    models::BspWorldSpec spec;
    spec.depth = 0;
    QpWorld* world = Keep(models::BspWorld(spec));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->rootSector->type, qpWORLDSECTORTYPE);
    const Bytes bytes = Write(world);
    // The record's first word says that the root is a world sector; the word at 24 counts plane
    // sectors and must then be 0.
    EXPECT_EQ(test::WordAt(bytes, recordAt), 1u);
    EXPECT_EQ(test::WordAt(bytes, recordAt + 24), 0u);
    EXPECT_EQ(test::WordAt(bytes, RootAt(bytes)), static_cast<uint32_t>(qvID_ATOMICSECT));
}

TEST_F(QpBinWorldTest, PlaneLimitsComeFromTheRecordOnlyWithTheOverlapFlag) {
    models::BspWorldSpec spec;
    spec.depth = 1;
    // Both worlds are built with the same overlap, so the format flag is the one difference
    // between them.
    spec.overlap = 2.0f;
    QpWorld* plain = Keep(models::BspWorld(spec));
    spec.format = qpWORLDSECTORSOVERLAP;
    QpWorld* overlapping = Keep(models::BspWorld(spec));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(overlapping, nullptr);
    const auto* a = static_cast<const QpPlaneSector*>(plain->rootSector);
    EXPECT_EQ(a->leftValue, 32.0f);
    EXPECT_EQ(a->rightValue, 32.0f);
    const auto* b = static_cast<const QpPlaneSector*>(overlapping->rootSector);
    // The split lies at 32 with an overlap of 2: the left side reaches 32 + 2 = 34 and the right
    // side starts at 32 - 2 = 30. Without the flag both limits are 32.
    EXPECT_EQ(b->leftValue, 34.0f);
    EXPECT_EQ(b->rightValue, 30.0f);
    EXPECT_EQ(static_cast<QpWorldSector*>(b->rightSubTree)->boundingBox.inf.x, 30.0f);
}

TEST_F(QpBinWorldTest, TextureSetsFollowTheFormat) {
    // A nonzero count in the format's upper bits decides the number of sets; with a zero count the
    // texture flags do.
    const struct {
        uint32_t format;
        int32_t sets;
    } cases[] = {
        {0, 0},
        {qpWORLDTEXTURED, 1},
        {qpWORLDTEXTURED2, 2},
        {qpWORLDTEXTURED | qpWORLDTEXTURED2, 2},
        {(3u << 16) | qpWORLDTEXTURED2, 3},  // the count wins
        {8u << 16, 8},
    };
    for (const auto& c : cases) {
        models::BspWorldSpec spec;
        spec.depth = 1;
        spec.format = c.format;
        Bytes bytes = models::BspWorldBytes(spec);
        // The builder writes arrays for the count alone; an older file's
        // flags announce as many.
        if ((c.format >> 16) == 0 && c.sets > 0) {
            // Built with the count so that the arrays exist, then the format word is put back to
            // the bare flags. For qpWORLDTEXTURED the image holds one array while its format has a
            // count of 0.
            spec.format = c.format | (static_cast<uint32_t>(c.sets) << 16);
            bytes = models::BspWorldBytes(spec);
            PutWordAt(bytes, recordAt + 36, c.format);
        }
        QpWorld* world = Keep(Read(bytes));
        ASSERT_NE(world, nullptr) << std::hex << c.format;
        EXPECT_EQ(world->numTexCoordSets, c.sets) << std::hex << c.format;
        auto* leaf = static_cast<QpWorldSector*>(
            static_cast<QpPlaneSector*>(world->rootSector)->leftSubTree);
        // Slots from the set count up to qvMAXTEXTURECOORDS must be null, not just unused.
        for (int32_t set = 0; set < qvMAXTEXTURECOORDS; ++set)
            EXPECT_EQ(leaf->texCoords[set] != nullptr, set < c.sets) << set;
    }
}

TEST_F(QpBinWorldTest, NativeSectorsHoldOnlyTheirRecord) {
    models::BspWorldSpec spec;
    spec.depth = 0;
    spec.format = qpWORLDNATIVE | qpWORLDNORMALS;
    QpWorld* world = Keep(models::BspWorld(spec));
    ASSERT_NE(world, nullptr);
    auto* leaf = static_cast<QpWorldSector*>(world->rootSector);
    // The triangle count survives from the record although no arrays are read.
    EXPECT_EQ(leaf->numTriangles, 2);
    EXPECT_EQ(leaf->vertices, nullptr);
    EXPECT_EQ(leaf->triangles, nullptr);
    const Bytes bytes = Write(world);
    // Past the sector's 12-byte header comes its structure header, whose size word is at 12 + 4 =
    // 16. 44 bytes is the sector record alone, so no array was written.
    EXPECT_EQ(test::WordAt(bytes, RootAt(bytes) + 16), 44u);
}

TEST_F(QpBinWorldTest, OlderSectorsHaveTheirTrianglesReordered) {
    models::BspWorldSpec spec;
    spec.depth = 0;
    spec.numMaterials = 2;
    // The expected triangle is the same for all four versions; the stored field order must not
    // show after reading.
    for (uint32_t version : {0x35000u, 0x36001u, 0x36002u, 0x37002u}) {
        spec.sectorVersion = version;
        QpWorld* world = Keep(models::BspWorld(spec));
        ASSERT_NE(world, nullptr) << std::hex << version;
        const QpTriangle& second = static_cast<QpWorldSector*>(world->rootSector)->triangles[1];
        EXPECT_EQ(second.vertIndex[0], 0);
        EXPECT_EQ(second.vertIndex[1], 2);
        EXPECT_EQ(second.vertIndex[2], 3);
        EXPECT_EQ(second.matIndex, 0);
    }
}

TEST_F(QpBinWorldTest, RightsInvokeTheirPlugin) {
    models::BspWorldSpec spec;
    spec.depth = 0;
    QpWorld* world = Keep(models::BspWorld(spec));
    ASSERT_NE(world, nullptr);
    QxPipeline pipeline = {};
    pipeline.pluginId = rightsOwnerId;
    pipeline.pluginData = 77;
    world->pipeline = &pipeline;
    const Bytes bytes = Write(world);
    // The pipeline is a local that ends with this test, while the world lives until TearDown, so
    // it is detached as soon as the write is done.
    world->pipeline = nullptr;
    ASSERT_NE(Keep(Read(bytes)), nullptr);
    // Exactly one call with the pipeline's pluginData; an extra call while building or writing
    // would fail here too.
    EXPECT_EQ(rightsCalls, std::vector<uint32_t>{77});
}

TEST_F(QpBinWorldTest, BadWorldsAreRefusedWithNothingLeftBehind) {
    models::BspWorldSpec spec;
    spec.depth = 2;
    const Bytes good = models::BspWorldBytes(spec);
    spec.depth = 0;
    const Bytes single = models::BspWorldBytes(spec);
    const size_t sector = RootAt(single);
    // Skips two 12-byte headers, the 44-byte sector record and four vertices of 12 bytes, which
    // leads to the first triangle.
    const size_t triangle = sector + 24 + 44 + 4 * 12;
    const size_t plane = RootAt(good) + 24;
    // A depth of 2 gives 3 plane sectors, 4 world sectors and 16 vertices, so 2, 5, 3 and 12 each
    // contradict the tree. For 4 vertices the highest index is 3, and 0x00010004 sets the first
    // one to 4. 0x00010002 leaves a valid third index of 2 and sets the material to 1. 70000 does
    // not fit 16 bits.
    const struct {
        const char* what;
        const Bytes* source;
        size_t at;
        uint32_t word;
    } cases[] = {
        {"fewer plane sectors than found", &good, recordAt + 24, 2},
        {"more world sectors than found", &good, recordAt + 28, 5},
        {"fewer world sectors than found", &good, recordAt + 28, 3},
        {"fewer vertices than found", &good, recordAt + 20, 12},
        {"negative triangles", &good, recordAt + 16, 0xFFFFFFFF},
        {"a block over 2 GiB", &good, recordAt + 20, 0x7FFFFFFF},
        {"nine texture sets", &good, recordAt + 36, 9u << 16},
        {"a plane type of 12", &good, plane, 12},
        {"a sector of 70000 vertices", &single, sector + 24 + 8, 70000},
        {"a materialBase of 70000", &single, sector + 24, 70000},
        {"arrays past the structure chunk", &single, sector + 16, 44 + 4 * 12},
        {"a vertex index past the count", &single, triangle, 0x00010004},
        {"a material past the list", &single, triangle + 4, 0x00010002},
    };
    for (const auto& c : cases) {
        // Patches a fresh copy, so that a refusal can come from this case's word alone.
        Bytes bytes = *c.source;
        PutWordAt(bytes, c.at, c.word);
        // Discards any error still pending, so the one read below belongs to this case.
        PendingError();
        EXPECT_EQ(Read(bytes), nullptr) << c.what;
        EXPECT_EQ(PendingError().errorCode, _qvErrorCode(E_QV_READ)) << c.what;
        EXPECT_EQ(Messages().empty(), !test::kReportsChecks) << c.what;
        debug.reports.clear();
    }
    // Cuts inside the world record, which spans bytes 24 to 87, then halfway through, then one
    // byte before the end.
    for (size_t cut : {size_t{30}, good.size() / 2, good.size() - 1}) {
        Bytes bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(Read(bytes), nullptr) << cut;
    }
}

TEST_F(QpBinWorldTest, OldCollisionDataIsABadVersion) {
    models::BspWorldSpec spec;
    Bytes bytes = models::BspWorldBytes(spec);
    // A nonzero word here has its own error code, apart from the read error that damaged worlds
    // give.
    PutWordAt(bytes, recordAt + 32, 1);
    EXPECT_EQ(Read(bytes), nullptr);
    EXPECT_EQ(PendingError().errorCode, _qvErrorCode(E_QV_BADVERSION));
}

TEST_F(QpBinWorldTest, RecordsLongerThanTheirSizeAreReadAndTheRestSkipped) {
    models::BspWorldSpec spec;
    spec.depth = 0;
    const Bytes good = models::BspWorldBytes(spec);
    // The world's record grows by 8 bytes of anything.
    Bytes bytes(good.begin(), good.begin() + recordAt + 64);
    for (int i = 0; i < 8; ++i) bytes.push_back(0xEE);
    bytes.insert(bytes.end(), good.begin() + recordAt + 64, good.end());
    // Both enclosing sizes must grow: the world chunk by 8 and its structure chunk from 64 to 72.
    // With one left as it was, the chunks would no longer nest.
    PutWordAt(bytes, 4, test::WordAt(good, 4) + 8);
    PutWordAt(bytes, 16, 72);
    QpWorld* world = Keep(Read(bytes));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->rootSector->type, qpWORLDSECTORTYPE);
}

TEST_F(QpBinWorldTest, TreesDeeperThan63PlaneSectorsAreRefused) {
    models::BspWorldSpec spec;
    // A full tree 63 levels deep would need 2^63 leaves, so the spec asks for a chain instead.
    spec.chain = true;
    spec.depth = 63;
    QpWorld* deepest = Keep(models::BspWorld(spec));
    ASSERT_NE(deepest, nullptr);
    const Bytes written = Write(deepest);
    QpWorld* again = Keep(Read(written));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Write(again), written);
    // One level past the limit; the builder's bytes go through the reader and are refused with a
    // read error.
    spec.depth = 64;
    debug.reports.clear();
    EXPECT_EQ(models::BspWorld(spec), nullptr);
    EXPECT_EQ(PendingError().errorCode, _qvErrorCode(E_QV_READ));
    EXPECT_EQ(Messages().empty(), !test::kReportsChecks);
}

TEST_F(QpBinWorldTest, OnlySectorsWhoseMaterialsShareVerticesAreWarnedAbout) {
    const char* warning = "Warning: World sector is in an invalid format for QxPipeline rendering.";
    // Searches for the text anywhere in a message, so whatever surrounds it does not matter.
    auto warned = [&] {
        for (const std::string& text : Messages())
            if (text.find(warning) != std::string::npos) return true;
        return false;
    };
    models::BspWorldSpec spec;
    spec.depth = 1;
    spec.numMaterials = 2;  // one a sector
    ASSERT_NE(Keep(models::BspWorld(spec)), nullptr);
    EXPECT_FALSE(warned());
    // Both triangles of one quad share two vertices; on two materials they
    // overlap, and the sector is still taken.
    spec.depth = 0;
    Bytes bytes = models::BspWorldBytes(spec);
    // From the root: 24 bytes of headers, 44 of record, 48 of vertices, 8 for the first triangle,
    // then 6 to the second one's material index. Setting the low byte turns material 0 into 1.
    const size_t secondMaterial = RootAt(bytes) + 24 + 44 + 4 * 12 + 8 + 6;
    bytes[secondMaterial] = 1;
    ASSERT_NE(Keep(Read(bytes)), nullptr);
    EXPECT_EQ(warned(), test::kReportsChecks);
}

TEST_F(QpBinWorldTest, RightsOfOtherThanFourOrEightBytesAreRefused) {
    // Holds 12 bytes, so the length of 12 is refused for its value and not because the stream runs
    // out.
    const Bytes payload = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    for (int32_t length : {0, 2, 12}) {
        EXPECT_EQ(ReadBack(payload,
                           [&](QvStream* s) {
                               return _qpReadWorldRights(s, length, nullptr, 0, 0);
                           },
                           0),
                  nullptr)
            << length;
        EXPECT_EQ(PendingError().errorCode, _qvErrorCode(E_QV_READ));
    }
    // The sector variant takes a length of 4, which shows that the refusals above depend on the
    // length.
    EXPECT_NE(ReadBack(payload, [](QvStream* s) { return _qpReadSectorRights(s, 4, nullptr, 0, 0); },
                       0),
              nullptr);
}

}  // namespace
