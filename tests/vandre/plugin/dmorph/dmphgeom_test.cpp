/*
 * These tests cover the morph targets stored with a geometry: filling and emptying slots, the run
 * tables that mark changed vertices, the stored differences, and reading and writing the target
 * sub-chunk. A test usually makes a geometry, creates its slots, and adds a shape that was altered
 * from the base shape, then looks at the slot or at its bytes. The fixture's payload helpers cut
 * the sub-chunk out of the geometry's extension or wrap a payload as one. Damaged payloads and
 * false lengths are fed through the same reading path as good ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/plugin/dmorph/qpdmorphfixture.h"
#include "vandre/src/qvchunk.h"

namespace {

using test::Bytes;
using test::TargetShape;

// Adds payload access to the morph fixture. Both helpers work on the geometry registry's chunks,
// so the plug-in's stream callbacks are reached the way the engine reaches them.
class DMorphGeometryTest : public test::DMorphEngineTest {
protected:
    // The target sub-chunk's payload, without the extension and sub-chunk
    // headers; other plug-ins' sub-chunks are stepped over.
    static Bytes Payload(const QpGeometry* geometry) {
        const Bytes chunk = Written([&](QvStream* s) { _qvPluginRegistryWriteDataChunks(&geometryTKList, s, geometry); });
        // Starts past the 12-byte extension header and goes on while a whole sub-chunk header
        // still fits. The id is the first word of a header and the payload length the second, so a
        // step is 12 plus that length.
        for (size_t at = 12; at + 12 <= chunk.size();) {
            const uint32_t size = test::WordAt(chunk, at + 4);
            if (test::WordAt(chunk, at) == qpDMORPHPLUGINID)
                return Bytes(chunk.begin() + static_cast<std::ptrdiff_t>(at + 12),
                             chunk.begin() + static_cast<std::ptrdiff_t>(at + 12 + size));
            at += 12 + size;
        }
        // Empty bytes stand for a missing sub-chunk, which is what a geometry without targets
        // gives.
        return Bytes{};
    }

    // Reads a payload as the geometry's target sub-chunk; true when taken.
    static bool ReadPayload(const Bytes& payload, QpGeometry* geometry) {
        const Bytes chunk = Written([&](QvStream* s) {
            // The extension's length counts the sub-chunk's own 12-byte header as well as the
            // payload.
            _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, static_cast<uint32_t>(payload.size() + 12), 0x37002, 0x2D);
            _qvStreamWriteVersionedChunkHeader(s, qpDMORPHPLUGINID, static_cast<uint32_t>(payload.size()), 0x37002, 0x2D);
            QvStreamWrite(s, payload.data(), static_cast<uint32_t>(payload.size()));
        });
        return ReadBack(chunk, [&](QvStream* s) {
            return _qvPluginRegistryReadDataChunks(&geometryTKList, s, geometry) != nullptr;
        }, 0);
    }
};

TEST_F(DMorphGeometryTest, SlotsComeAndGo) {
    QpGeometry* geometry = MakeGeometry(4);
    EXPECT_EQ(QpDMorphGeometryGetNumDMorphTargets(geometry), 0u);
    EXPECT_EQ(Payload(geometry), Bytes{});  // no sub-chunk without targets
    ASSERT_EQ(QpDMorphGeometryCreateDMorphTargets(geometry, 3), geometry);
    EXPECT_EQ(QpDMorphGeometryGetNumDMorphTargets(geometry), 3u);
    // The applied values record how much of each target is already worked into the geometry's
    // arrays, so new slots have to start at zero.
    QpDMorphGeometryData* data = _qpDMorphGeometryGetData(geometry);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(data->appliedValues[i], 0.0f);

    TargetShape shape = BaseShape(4);
    shape.vertices[2].x += 1.0f;
    ASSERT_EQ(Add(geometry, 1, shape), geometry);
    // The pointer is to the slot itself and is used again below, after the slot was refilled and
    // after it was emptied.
    QpDMorphTarget* target = QpDMorphGeometryGetDMorphTarget(geometry, 1);
    EXPECT_EQ(target->geometry, geometry);
    EXPECT_EQ(QpDMorphTargetGetFlags(target), test::dmorphAllFlags);
    // One bit for each kind of data the target changes. The normals-only add below leaves just
    // 0x04.
    EXPECT_EQ(target->lockMode, 0x02u | 0x04u | 0x08u | 0x10u);
    // Adding again into the filled slot lets go of the first runs and data.
    shape.normals[0].x = 0.5f;
    ASSERT_EQ(Add(geometry, 1, shape, qpGEOMETRYNORMALS), geometry);
    // Vertex 2 is still moved in the shape, but positions are not among the flags now. Only the
    // changed normal of vertex 0 counts, which gives one point and no position array.
    EXPECT_EQ(target->lockMode, 0x04u);
    EXPECT_EQ(target->vertices, nullptr);
    EXPECT_EQ(target->rle.numPoints, 1u);
    // Flags the geometry lacks give null.
    QpGeometry* bare = MakeGeometry(4, qpGEOMETRYPOSITIONS);
    QpDMorphGeometryCreateDMorphTargets(bare, 1);
    EXPECT_EQ(Add(bare, 0, shape, qpGEOMETRYNORMALS), nullptr);
    // Slots are numbered 0 to 2 here, so 3 is the first index out of range.
    EXPECT_EQ(Add(geometry, 3, shape), nullptr);

    // Removing a target empties its slot and keeps the slot count, so the other targets keep their
    // indices. Destroying the targets is what brings the count to zero.
    ASSERT_EQ(QpDMorphGeometryRemoveDMorphTarget(geometry, 1), geometry);
    EXPECT_EQ(target->rle.runs, nullptr);
    EXPECT_EQ(target->geometry, nullptr);
    EXPECT_EQ(QpDMorphGeometryGetNumDMorphTargets(geometry), 3u);
    ASSERT_EQ(QpDMorphGeometryDestroyDMorphTargets(geometry), geometry);
    EXPECT_EQ(QpDMorphGeometryGetNumDMorphTargets(geometry), 0u);
    QpGeometryDestroy(bare);
    QpGeometryDestroy(geometry);
    debug.reports.clear();
}

// A run byte holds a vertex count in its low seven bits, and its high bit is set when those
// vertices changed. One byte covers at most 127 vertices, so 300 unchanged ones become 127 + 127 +
// 46, or 0x7F 0x7F 0x2E, and 300 changed ones 0xFF 0xFF 0xAE. The point count is the sum of the
// changed runs.
TEST_F(DMorphGeometryTest, RunTables) {
    const int32_t n = 300;
    // In "a few", vertices 10 to 19 and 299 change: 10 unchanged (0x0A), 10 changed (0x8A), 279
    // unchanged as 127 + 127 + 25, then 1 changed (0x81). With no flags nothing is compared, so
    // even changed colours leave one unchanged stretch.
    const struct Case {
        const char* name;
        // The radius is passed in because the distance that counts as a move grows with the size
        // of the target. Changes that don't touch positions ignore it.
        void (*change)(TargetShape&, float radius);
        uint32_t flags;
        std::vector<uint8_t> runs;
        uint32_t numPoints;
    } cases[] = {
        {"identical", [](TargetShape&, float) {}, test::dmorphAllFlags, {0x7F, 0x7F, 0x2E}, 0},
        {"all changed", [](TargetShape& s, float) { for (auto& c : s.colours) c.alpha = 0; },
         test::dmorphAllFlags, {0xFF, 0xFF, 0xAE}, 300},
        {"no flags", [](TargetShape& s, float) { for (auto& c : s.colours) c.alpha = 0; }, 0,
         {0x7F, 0x7F, 0x2E}, 0},
        {"a few", [](TargetShape& s, float) {
             for (int v = 10; v < 20; ++v) s.texCoords[v].u += 0.5f;
             s.normals[299].y = 1.0f;
         }, test::dmorphAllFlags, {0x0A, 0x8A, 0x7F, 0x7F, 0x19, 0x81}, 11},
        // The sphere of the target shape is that of the base: 1.001 x the
        // farthest vertex from the box centre.
        {"moves at and past the threshold", [](TargetShape& s, float r) {
             // This comes to radius x 1e-5. With a radius of 2 the limit is 2e-5, so vertex 0
             // moves by 1e-5 and stays unchanged, while vertex 1 moves by 8e-5 and is stored.
             const float limit = std::sqrt(r * r * 1e-10f);
             s.vertices[0].x += limit * 0.5f;
             s.vertices[1].z += limit * 4.0f;
         }, qpGEOMETRYPOSITIONS, {0x01, 0x81, 0x7F, 0x7F, 0x2C}, 1},
    };
    for (const Case& c : cases) {
        QpGeometry* geometry = MakeGeometry(n);
        QpDMorphGeometryCreateDMorphTargets(geometry, 1);
        TargetShape shape = BaseShape(n);
        // The radius the change tests use: the sphere of the (unmoved) target shape.
        Add(geometry, 0, shape, qpGEOMETRYPOSITIONS);
        // The slot now holds the unaltered shape, which is where the radius comes from. The next
        // add replaces it with the altered shape and the case's own flags.
        c.change(shape, QpDMorphTargetGetBoundingSphere(QpDMorphGeometryGetDMorphTarget(geometry, 0))->radius);
        ASSERT_EQ(Add(geometry, 0, shape, c.flags), geometry) << c.name;
        const QpDMorphTarget* target = QpDMorphGeometryGetDMorphTarget(geometry, 0);
        EXPECT_EQ(Runs(target), c.runs) << c.name;
        EXPECT_EQ(target->rle.numPoints, c.numPoints) << c.name;
        QpGeometryDestroy(geometry);
    }
}

// Deltas: a colour that drops from 10 to 5 stores 251; a vertex changed by
// its normal alone still gets its (tiny) position difference.
TEST_F(DMorphGeometryTest, DeltasAndSphere) {
    QpGeometry* geometry = MakeGeometry(3);
    QpDMorphGeometryCreateDMorphTargets(geometry, 1);
    TargetShape shape = BaseShape(3);
    // Each of the two changed vertices differs in its own way, so the stored entries can be told
    // apart: vertex 1 by colour, vertex 2 by normal and by a move too small to count.
    shape.colours[1].red = static_cast<uint8_t>(shape.colours[1].red - 5);
    shape.normals[2] = {0, 1, 0};
    shape.vertices[2].x += 1e-7f;
    ASSERT_EQ(Add(geometry, 0, shape), geometry);
    const QpDMorphTarget* target = QpDMorphGeometryGetDMorphTarget(geometry, 0);
    // One unchanged vertex, then two changed ones. The arrays hold changed vertices only, so index
    // 0 below is vertex 1 and index 1 is vertex 2.
    ASSERT_EQ(Runs(target), (std::vector<uint8_t>{0x01, 0x82}));
    EXPECT_EQ(target->preLightColors[0].red, 251);
    // Vertex 2 kept its colour, yet it has an entry, because a vertex that changes in one kind of
    // data gets a difference in all the flagged kinds.
    EXPECT_EQ(target->preLightColors[1].red, 0);
    EXPECT_EQ(target->normals[1].y, 1.0f);
    EXPECT_EQ(target->normals[1].z, -1.0f);
    // The expected value is worked out by the same float subtraction, so the comparison can be
    // exact even for so small a move.
    EXPECT_EQ(target->vertices[1].x, shape.vertices[2].x - BaseVertex(2).x);

    // The sphere of a single vertex is that vertex with radius 0; of two, the
    // midpoint and 1.001 x half their distance.
    QpGeometry* one = MakeGeometry(1);
    QpDMorphGeometryCreateDMorphTargets(one, 1);
    TargetShape lone = BaseShape(1);
    lone.vertices[0] = {3, 4, 5};
    Add(one, 0, lone, qpGEOMETRYPOSITIONS);
    const QvSphere* sphere = QpDMorphTargetGetBoundingSphere(QpDMorphGeometryGetDMorphTarget(one, 0));
    EXPECT_EQ(sphere->center.y, 4.0f);
    EXPECT_EQ(sphere->radius, 0.0f);
    QpGeometry* two = MakeGeometry(2);
    QpDMorphGeometryCreateDMorphTargets(two, 1);
    TargetShape pair = BaseShape(2);
    pair.vertices = {{0, 0, 0}, {2, 0, 0}};
    Add(two, 0, pair, qpGEOMETRYPOSITIONS);
    EXPECT_EQ(QpDMorphTargetGetBoundingSphere(QpDMorphGeometryGetDMorphTarget(two, 0))->radius, 1.0f * 1.001f);

    // Transforming turns position and normal deltas as directions.
    QvMatrix turn;
    const QvV3d axis = {0, 0, 1};
    QvMatrixRotate(&turn, &axis, 90, qvCOMBINE_REPLACE);
    // A large translation makes a mistake visible: the normal's difference (0, 1, -1) has to turn
    // to (-1, 0, -1), and would land near 99 if the position were added.
    turn.pos = {100, 100, 100};
    ASSERT_EQ(QpDMorphGeometryTransformDMorphTargets(geometry, &turn), geometry);
    EXPECT_NEAR(target->normals[1].x, -1.0f, 1e-3f);
    EXPECT_NEAR(target->normals[1].y, 0.0f, 1e-3f);
    // Colour differences have no direction and must come through the transform unchanged.
    EXPECT_EQ(target->preLightColors[0].red, 251);
    for (QpGeometry* g : {geometry, one, two}) QpGeometryDestroy(g);
}

TEST_F(DMorphGeometryTest, Names) {
    QpGeometry* geometry = MakeGeometry(2);
    QpDMorphGeometryCreateDMorphTargets(geometry, 2);
    QpDMorphTarget* target = QpDMorphGeometryGetDMorphTarget(geometry, 0);
    EXPECT_EQ(QpDMorphTargetGetName(target), nullptr);
    QpDMorphTargetSetName(target, "first");
    // Setting a second name replaces the first, and only the second reaches the stream.
    QpDMorphTargetSetName(target, "smile");
    EXPECT_STREQ(QpDMorphTargetGetName(target), "smile");
    const Bytes payload = Payload(geometry);
    // Count, then L = 6 and the name with its zero.
    ASSERT_GE(payload.size(), 14u);
    // The count covers both slots, although the second was never filled.
    EXPECT_EQ(test::WordAt(payload, 0), 2u);
    EXPECT_EQ(test::WordAt(payload, 4), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&payload[8])), "smile");
    QpGeometryDestroy(geometry);
}

// Empty slots are 36 bytes; a target equal to the base is 36 + L + 3; every
// field comes back.
TEST_F(DMorphGeometryTest, ChunkRoundTrip) {
    QpGeometry* geometry = MakeGeometry(300);
    QpDMorphGeometryCreateDMorphTargets(geometry, 3);
    Add(geometry, 0, BaseShape(300));
    QpDMorphTargetSetName(QpDMorphGeometryGetDMorphTarget(geometry, 0), "rest");
    // Slot 1 stays empty between two filled ones, so the read has to keep targets at their index
    // and not close the gap.
    TargetShape shape = BaseShape(300);
    for (int v = 100; v < 110; ++v) {
        shape.vertices[v].y += 2.0f;
        shape.colours[v].green = 5;
    }
    Add(geometry, 2, shape);
    const Bytes payload = Payload(geometry);
    // Ten changed vertices, each with 12 bytes of position, 12 of normal, 4 of colour and 8 of
    // texture coordinates: 360 bytes.
    const uint32_t changed = 10 * (12 + 12 + 4 + 8);
    // 4 for the count; 44 for slot 0, with "rest" and its zero and three run bytes; 36 for the
    // empty slot; 400 for slot 2, whose runs are 100 unchanged, 10 changed and 127 + 63 unchanged.
    // The total is 484, and the empty slot lies at bytes 48 to 83.
    ASSERT_EQ(payload.size(), 4u + (36 + 5 + 3) + 36 + (36 + 4 + changed));
    EXPECT_EQ(Bytes(payload.begin() + 48, payload.begin() + 84), Bytes(36, 0));

    QpGeometry* copy = MakeGeometry(300);
    ASSERT_TRUE(ReadPayload(payload, copy));
    // Writing the copy again and comparing bytes covers every field that the stream carries, not
    // just those looked at below.
    EXPECT_EQ(Payload(copy), payload);
    EXPECT_EQ(QpDMorphGeometryGetNumDMorphTargets(copy), 3u);
    const QpDMorphTarget* read = QpDMorphGeometryGetDMorphTarget(copy, 2);
    EXPECT_EQ(read->geometry, copy);
    EXPECT_EQ(read->vertices[0].y, 2.0f);
    // Entry 9 is vertex 109, the last changed one. Its green goes from 20 to 5, and -15 is kept
    // modulo 256 as 241.
    EXPECT_EQ(read->preLightColors[9].green, static_cast<uint8_t>(5 - 20));
    EXPECT_EQ(QpDMorphGeometryGetDMorphTarget(copy, 1)->rle.runs, nullptr);

    // The geometry's own chunk carries them too.
    const Bytes whole = Written([&](QvStream* s) { QpGeometryStreamWrite(geometry, s); });
    QpGeometry* again = ReadBack(whole, [](QvStream* s) { return QpGeometryStreamRead(s); });
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Payload(again), payload);
    for (QpGeometry* g : {geometry, copy, again}) QpGeometryDestroy(g);
}

TEST_F(DMorphGeometryTest, BadChunksFailTheRead) {
    // A valid two-vertex target to break: name "ab", positions, runs 0x01 0x81.
    const auto record = [](uint32_t nameLength, const char* name, uint32_t flags, Bytes runs, uint32_t points,
                           uint32_t pointBytes) {
        Bytes b;
        test::PutWord(b, nameLength);
        b.insert(b.end(), name, name + std::strlen(name));
        // The closing zero is written only when the length counts it. A length of 2 with "ab"
        // therefore makes a name that has no end.
        if (nameLength == std::strlen(name) + 1) b.push_back(0);
        test::PutWord(b, flags);
        test::PutWord(b, 2);
        test::PutWord(b, static_cast<uint32_t>(runs.size()));
        test::PutWord(b, points);
        b.insert(b.end(), runs.begin(), runs.end());
        // Zeros serve as point data and as the closing 16 bytes, since these cases turn on lengths
        // and counts and not on values.
        b.insert(b.end(), pointBytes, 0);
        b.insert(b.end(), 16, 0);
        return b;
    };
    const auto chunk = [](uint32_t count, const Bytes& records) {
        Bytes b;
        test::PutWord(b, count);
        b.insert(b.end(), records.begin(), records.end());
        return b;
    };
    // The runs cover both vertices, and the single changed one needs 12 bytes of position. The
    // failing cases each depart from this payload.
    const Bytes good = chunk(1, record(3, "ab", qpGEOMETRYPOSITIONS, {0x01, 0x81}, 1, 12));
    // Runs of {0x81} cover one vertex of two. Runs of {0x82} cover both but mark two as changed
    // against a point count of 1. With 4 point bytes the record is 8 bytes short of the 12 + 16 it
    // needs.
    const struct Case {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"no targets", chunk(0, {})},
        {"more targets than the chunk holds", chunk(2, record(3, "ab", qpGEOMETRYPOSITIONS, {0x01, 0x81}, 1, 12))},
        {"name past the chunk", chunk(1, record(3, "ab", qpGEOMETRYPOSITIONS, {0x01, 0x81}, 1, 12)) },
        {"unterminated name", chunk(1, record(2, "ab", qpGEOMETRYPOSITIONS, {0x01, 0x81}, 1, 12))},
        {"runs short of the vertices", chunk(1, record(3, "ab", qpGEOMETRYPOSITIONS, {0x81}, 1, 12))},
        {"changed runs not the points", chunk(1, record(3, "ab", qpGEOMETRYPOSITIONS, {0x82}, 1, 12))},
        {"points past the chunk", chunk(1, record(3, "ab", qpGEOMETRYPOSITIONS, {0x01, 0x81}, 1, 4))},
        {"runs past the chunk", Bytes(good.begin(), good.begin() + 25)},
        {"negative name length", chunk(1, record(0xFFFFFFFF, "", qpGEOMETRYPOSITIONS, {0x01, 0x81}, 1, 12))},
    };
    QpGeometry* fine = MakeGeometry(2);
    // The undamaged payload has to be accepted first. Otherwise the failures below could come from
    // the way the payloads are built.
    ASSERT_TRUE(ReadPayload(good, fine));
    for (const Case& c : cases) {
        QpGeometry* geometry = MakeGeometry(2);
        Bytes payload = c.payload;
        if (std::string(c.name) == "name past the chunk") {
            // This is the low byte of the first name length, which follows the 4-byte target
            // count. The table's entry is still valid, and the length of 255 is put in here.
            payload[4] = 0xFF;  // L = 255
        }
        EXPECT_FALSE(ReadPayload(payload, geometry)) << c.name;
        QpGeometryDestroy(geometry);
    }
    QpGeometryDestroy(fine);

    // Headers that claim more than the stream holds: the slots are not set
    // aside for a count only the claim could back.
    const uint32_t claimed = 4 + 1000000 * 36;
    Bytes lying = Written([&](QvStream* s) {
        _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, claimed + 12, 0x37002, 0x2D);
        _qvStreamWriteVersionedChunkHeader(s, qpDMORPHPLUGINID, claimed, 0x37002, 0x2D);
    });
    // The count is the last thing in the stream: 28 bytes in all, two headers and this word.
    test::PutWord(lying, 1000000);
    QpGeometry* geometry = MakeGeometry(2);
    // Cleared so that the size check below sees only what the read itself allocates.
    memory.allocations.clear();
    EXPECT_FALSE(ReadBack(lying, [&](QvStream* s) {
        return _qvPluginRegistryReadDataChunks(&geometryTKList, s, geometry) != nullptr;
    }, 0));
    EXPECT_EQ(QpDMorphGeometryGetNumDMorphTargets(geometry), 0u);
    // Setting aside a million slots would show up as one allocation far above this bound.
    for (const auto& allocation : memory.allocations) EXPECT_LT(allocation.size, 4096u);
    QpGeometryDestroy(geometry);
    debug.reports.clear();
    PendingError();
}

}  // namespace
