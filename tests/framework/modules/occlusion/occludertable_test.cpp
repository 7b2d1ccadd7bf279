/*
 * Decodes occluder tables from byte images and checks both the native form of valid ones and the
 * refusal of damaged ones. ThreeKinds describes one table with each kind of occluder. The decoding
 * test reads it back field by field, while the malformed cases build its image, change a few bytes
 * in a copy and expect null plus a report naming the table. The small byte helpers read and write
 * the little-endian layout directly, so the offsets used here must follow the image format.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/report.h"
#include "framework/modules/occlusion/occluder.h"
#include "tests/framework/modules/occlusion/occlusionfixture.h"
#include "tests/support/recording.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

// Writes the low byte first and doesn't grow the buffer, so b must already hold at + 4 bytes.
void Put32(Bytes& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, uint32_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Get32(const Bytes& b, uint32_t at) {
    // The top byte is widened to unsigned first. As a promoted int, a value of 128 or more shifted
    // by 24 would run into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// A box, an oriented box and a cube mesh; entries 3 and 4 both name the box.
test::OccTableWriter ThreeKinds() {
    test::OccTableWriter w;
    w.Add(0x10, test::OccTableWriter::AABox({0, 0, 0}, {1, 2, 3}, true));
    w.Add(0x20, test::OccTableWriter::OOBox({5, 0, 0}, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, {1, 2, 3}));
    w.Add(0x30, test::CubeMesh(-1, 1));
    // Adds an entry without a record: the second number is the index of an existing one.
    w.entries.push_back({0x40, 0});
    return w;
}

class OccluderTables : public ::testing::Test {
protected:
    void SetUp() override { ReportAddTarget(0, &reports); }
    void TearDown() override { ReportRemoveTarget(0); }
    test::RecordingReportTarget reports;
};

TEST_F(OccluderTables, RecordsDecodeIntoNativeFormWithResolvedArrays) {
    // The references taken below point into what table owns, so it has to stay alive for the whole
    // test.
    auto table = test::Decoded(ThreeKinds());
    ASSERT_NE(table, nullptr);
    const OccluderToc& toc = table->toc;
    ASSERT_EQ(toc.numEntries, 4u);
    EXPECT_EQ(toc.aEntries[1].guid.GetWord(), 0x20u);
    EXPECT_EQ(toc.aEntries[0].pOccluder, toc.aEntries[3].pOccluder);  // one record, one identity

    const Occluder& box = *toc.aEntries[0].pOccluder;
    EXPECT_EQ(box.type, OCCLUDER_AABB);
    EXPECT_EQ(box.testContainment, 1u);
    EXPECT_EQ(box.bbox[1].z, 3.0f);

    const Occluder& oob = *toc.aEntries[1].pOccluder;
    EXPECT_EQ(oob.type, OCCLUDER_OOBB);
    // Axis 1 of the oriented box points along world -x, so its half extent 2 counts in x.
    EXPECT_EQ(oob.oobb.axis[1].x, -1.0f);
    EXPECT_EQ(oob.oobb.worldToBox[0].y, -1.0f);  // row 0 = (X.x, Y.x, Z.x)
    EXPECT_EQ(oob.oobb.halfExtents[2], 3.0f);
    // The bounds are derived from centre, axes and half extents: 5 - 2 = 3.
    EXPECT_EQ(oob.bbox[0].x, 3.0f);  // half extent 2 along world x

    const Occluder& mesh = *toc.aEntries[2].pOccluder;
    ASSERT_EQ(mesh.type, OCCLUDER_CMESH);
    EXPECT_EQ(mesh.numFaces, 6u);
    // Six faces with four edges make 24 references, and two faces share each edge.
    EXPECT_EQ(mesh.numEdges, 12u);
    EXPECT_EQ(mesh.numVerts, 8u);
    // Face 1 (z = +1) runs 4, 5, 7, 6: its second reference is edge 5-7 forwards.
    const uint16_t ref = mesh.aFaces[1].pEdgeRefs[1];
    // A reference packs an edge index and a direction flag, so the index has to be masked out
    // before it is used.
    const OccluderEdge& e = mesh.aEdges[ref & OCCLUDER_EDGE_INDEX_MASK];
    // For a reversed reference the edge runs from v[1] to v[0], so start and end swap.
    EXPECT_EQ(e.v[(ref & OCCLUDER_EDGE_REVERSED) ? 1 : 0], 5u);
    EXPECT_EQ(e.v[(ref & OCCLUDER_EDGE_REVERSED) ? 0 : 1], 7u);
    EXPECT_EQ(mesh.aFacePlanes[1].z, 1.0f);
    // The face at z = 1 has the plane z - 1 = 0, so w is the negated distance.
    EXPECT_EQ(mesh.aFacePlanes[1].w, -1.0f);
    EXPECT_EQ(mesh.aVerts[7].x, 1.0f);
    EXPECT_EQ(reports.Text(), "");
}

TEST_F(OccluderTables, EmptyTablesAndEmptyArraysStayEmpty) {
    test::OccTableWriter none;
    auto table = test::Decoded(none);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->toc.numEntries, 0u);
    // An empty array is a null pointer, so code that walks it must go by the count.
    EXPECT_EQ(table->toc.aEntries, nullptr);

    test::OccTableWriter w;
    w.Add(1, test::OccTableWriter::ConvexMesh({}, {}));
    auto empty = test::Decoded(w);
    ASSERT_NE(empty, nullptr);
    const Occluder& mesh = *empty->toc.aEntries[0].pOccluder;
    EXPECT_EQ(mesh.aFaces, nullptr);
    EXPECT_EQ(mesh.aEdges, nullptr);
    EXPECT_EQ(mesh.aVerts, nullptr);
}

// Offsets in the image ThreeKinds builds: entries at 16, records from 48.
struct Breakage {
    // Names the case in the trace. The function below damages a copy of the image, and report is a
    // part of the message expected for it.
    const char* what;
    std::function<void(Bytes&)> breakIt;
    const char* report;
};

// An entry takes 8 bytes, with the GUID first and then the record's offset from the start of the
// image. For entry 1 the offset is read at 16 + 8 + 4 = 28.
uint32_t Record(const Bytes& b, int entry) { return Get32(b, 16 + 8 * entry + 4); }

TEST_F(OccluderTables, MalformedTablesAreRefusedWithAReportNamingThem) {
    // Offsets inside a mesh record: edge count at 50, vertex count at 52, then the arrays for
    // faces at 56, planes at 60, edges at 64 and vertices at 68. Array offsets count from the
    // start of the record, not of the image.
    const Breakage cases[] = {
        {"magic", [](Bytes& b) { Put32(b, 0, 0x12345678); }, "not an occluder table (at byte 0)"},
        {"version", [](Bytes& b) { Put32(b, 4, 3); }, "unsupported version"},
        {"entries", [](Bytes& b) { Put32(b, 8, 0x10000000); }, "entry array out of range"},
        {"no entry array", [](Bytes& b) { Put32(b, 12, 0); }, "entry array out of range"},
        {"record 0", [](Bytes& b) { Put32(b, 20, 0); }, "occluder record out of range or misaligned"},
        {"misaligned", [](Bytes& b) { Put32(b, 20, Record(b, 0) + 4); }, "out of range or misaligned"},
        {"record past end", [](Bytes& b) { Put32(b, 20, static_cast<uint32_t>(b.size())); }, "out of range"},
        {"record magic", [](Bytes& b) { Put32(b, Record(b, 1), 0); }, "not an occluder record"},
        {"record version", [](Bytes& b) { Put32(b, Record(b, 1) + 4, 5); }, "unsupported occluder record version"},
        {"oriented box cut short", [](Bytes& b) { b.resize(Record(b, 1) + 160); }, "record runs past the end"},
        {"edges", [](Bytes& b) { Put16(b, Record(b, 2) + 50, 257); }, "more than 256 edges"},
        {"vertices", [](Bytes& b) { Put16(b, Record(b, 2) + 52, 128); }, "128 or more vertices"},
        {"faces without array", [](Bytes& b) { Put32(b, Record(b, 2) + 56, 0); }, "mesh face array"},
        {"planes misaligned", [](Bytes& b) { Put32(b, Record(b, 2) + 60, Get32(b, Record(b, 2) + 60) + 4); },
         "mesh face planes out of range or misaligned"},
        {"vertices misaligned", [](Bytes& b) { Put32(b, Record(b, 2) + 68, 8); }, "mesh vertices"},
        {"edges past end", [](Bytes& b) { Put32(b, Record(b, 2) + 64, 0x7FFFFFF0); }, "mesh edge array"},
        {"edge vertex", [](Bytes& b) {
             const uint32_t rec = Record(b, 2);
             // The first edge now names vertex 8, while the cube has vertices 0 to 7.
             Put16(b, rec + Get32(b, rec + 64), 8);
         }, "mesh edge names a missing vertex"},
        {"face edge", [](Bytes& b) {
             const uint32_t rec = Record(b, 2), face = rec + Get32(b, rec + 56);
             // Two steps lead here: the record gives the face array, and the first face gives its
             // edge list. Edge 12 is one past the last, 11.
             Put16(b, rec + Get32(b, face), 12);
         }, "mesh face names a missing edge"},
        {"face list", [](Bytes& b) {
             const uint32_t rec = Record(b, 2);
             // Clears the edge list offset of the first face, which still has its edges to name.
             Put32(b, rec + Get32(b, rec + 56), 0);
         }, "mesh face edge list out of range"},
    };
    const Bytes good = ThreeKinds().Build();
    for (const Breakage& c : cases) {
        SCOPED_TRACE(c.what);
        reports.writes.clear();
        // A fresh copy for each case, so that one kind of damage is present at a time.
        Bytes bytes = good;
        c.breakIt(bytes);
        EXPECT_EQ(OccluderTable::Decode("zone7.occ", bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
        EXPECT_THAT(reports.Text(), HasSubstr("Occluder table zone7.occ: "));
        EXPECT_THAT(reports.Text(), HasSubstr(c.report));
    }
}

// Many records whose arrays all overlap one large mesh would cost far more
// than the image holds: the table is refused instead.
TEST_F(OccluderTables, OverlappingMeshArraysCannotClaimMoreThanTheTableHolds) {
    // The counts are the largest a single record may have, so no record is refused on its own
    // account.
    const uint32_t records = 64, edges = 256, verts = 127;
    const uint32_t recordsAt = 16 + 8 * records, arraysAt = recordsAt + 80 * records;
    const uint32_t vertsAt = arraysAt + 4 * edges;
    // The image is 8704 bytes: 528 for header and entries, 5120 for records, 1024 for edges and
    // 2032 for vertices. The 64 records together claim 64 * 3056 = 195584 bytes of arrays.
    Bytes b(vertsAt + 16 * verts, 0);  // every edge joins vertex 0 to itself
    Put32(b, 0, OccluderToc::MAGIC_NUMBER);
    Put32(b, 4, OccluderToc::VERSION);
    Put32(b, 8, records);
    Put32(b, 12, 16);
    for (uint32_t k = 0; k < records; ++k) {
        // Records start at 528 and are 80 bytes apart, both multiples of 16, so alignment is not
        // what gets the table refused.
        const uint32_t rec = recordsAt + 80 * k;
        Put32(b, 16 + 8 * k, k + 1);
        Put32(b, 20 + 8 * k, rec);
        Put32(b, rec, Occluder::MAGIC_NUMBER);
        Put32(b, rec + 4, Occluder::VERSION);
        Put32(b, rec + 8, OCCLUDER_CMESH);
        Put16(b, rec + 50, edges);
        Put16(b, rec + 52, verts);
        // Offsets are relative to the record, so each record needs a different value to reach the
        // same shared array.
        Put32(b, rec + 64, arraysAt - rec);
        Put32(b, rec + 68, vertsAt - rec);
    }
    EXPECT_EQ(OccluderTable::Decode("big.occ", b.data(), static_cast<uint32_t>(b.size())), nullptr);
    EXPECT_THAT(reports.Text(), HasSubstr("Occluder table big.occ: mesh arrays claim more than the table holds"));
    // One such record alone is fine.
    Put32(b, 8, 1);
    // With the entry count cut to 1, the claim is 3056 bytes, well within the image.
    EXPECT_NE(OccluderTable::Decode("big.occ", b.data(), static_cast<uint32_t>(b.size())), nullptr);
}

}  // namespace
