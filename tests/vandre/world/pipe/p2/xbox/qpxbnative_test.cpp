/*
 * Checks that instanced Xbox geometry can be written to a stream and read back, and that damaged
 * data is refused. The fixture instances a unit cube through an atomic, takes its native chunk as
 * bytes and reads such bytes into a second cube with the same meshes. Tests compare the two blocks
 * field by field, or change single words of a good chunk and look at the error and at repEntry,
 * which must stay null after a refusal. The last test takes the same path for the sectors of a
 * whole world. Instancing has to come first, because a geometry or world that is not native has no
 * such data to write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/world/pipe/p2/xbox/xbworldfixture.h"
#include "tools/models/qpmodels.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpbinworld.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace gfx = platform::gfx;

namespace {

using Bytes = std::vector<uint8_t>;

// Puts the word together from the lowest byte up, so the offsets below read the same whatever the
// host's byte order; SetWord is its inverse.
uint32_t Word(const Bytes& bytes, size_t at) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return word;
}
void SetWord(Bytes& bytes, size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(word >> (8 * i));
}

// The bytes are copied out of the locked buffer, so two buffers can be compared by value. The
// length is stride times vertex count, not the size the buffer was allocated with.
Bytes BufferBytes(const QxXboxInstancedHeader* header) {
    uint8_t* data = nullptr;
    gfx::D3DVertexBuffer_Lock(header->vertexBuffer, 0, 0, &data, 0);
    return {data, data + header->stride * header->numVertices};
}

// A native unit cube: its block built by instancing in plain memory.
class QpXbNativeTest : public test::XbWorldDeviceTest {
protected:
    void SetUp() override {
        test::XbWorldDeviceTest::SetUp();
        material = QpMaterialCreate();
        geometry = models::UnitCubeGeometry(material);
        ASSERT_NE(geometry, nullptr);
        atomic = QpAtomicCreate();
        QpAtomicSetGeometry(atomic, geometry, 0);
        QpAtomicSetFrame(atomic, QvFrameCreate());
    }
    void TearDown() override {
        // The frame is taken off the atomic before either is destroyed, so the atomic does not go
        // while still attached to it. The geometries follow the atomic that uses them, and the
        // material follows the geometries.
        QvFrame* frame = QpAtomicGetFrame(atomic);
        QpAtomicSetFrame(atomic, nullptr);
        QvFrameDestroy(frame);
        QpAtomicDestroy(atomic);
        for (QpGeometry* g : {geometry, other})
            if (g != nullptr) QpGeometryDestroy(g);
        QpMaterialDestroy(material);
        test::XbWorldDeviceTest::TearDown();
    }
    // The native data chunk as the geometry's extension writes it.
    Bytes NativeChunk() {
        return test::WrittenBytes([&](QvStream* stream) { _qpGeometryNativeWrite(stream, geometry); });
    }
    // Reads the chunk into a fresh cube of the same meshes.
    QvStream* ReadInto(Bytes bytes) {
        // The second cube is made once and reused by later calls, so a refused read must leave it
        // fit for the next. The bytes are taken by value and outlive the stream that reads them.
        // The stream is already closed when its pointer is returned: callers may only compare it
        // with null.
        if (other == nullptr) other = models::UnitCubeGeometry(material);
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        QvStream* answer = _qpGeometryNativeRead(stream, other);
        QvStreamClose(stream, nullptr);
        return answer != nullptr ? stream : nullptr;
    }

    QpMaterial* material = nullptr;
    QpGeometry* geometry = nullptr;
    QpGeometry* other = nullptr;
    QpAtomic* atomic = nullptr;
};

TEST_F(QpXbNativeTest, ANativeGeometryTravelsThroughItsStreamWithItsBlock) {
    EXPECT_EQ(_qpGeometryNativeSize(geometry), 0);
    EXPECT_TRUE(NativeChunk().empty());  // not native: nothing written
    ASSERT_TRUE(QpAtomicInstance(atomic));
    const QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(geometry->repEntry);
    const uint32_t vertexBytes = header->stride * header->numVertices;
    // The extra 16 bytes are the 12-byte chunk header and the platform word. The length stored at
    // offset 4 leaves the header out, which is why it adds only 4.
    EXPECT_EQ(_qpGeometryNativeSize(geometry), static_cast<int32_t>(header->size + 16 + vertexBytes));
    const Bytes chunk = NativeChunk();
    ASSERT_EQ(chunk.size(), header->size + 16 + vertexBytes);
    EXPECT_EQ(Word(chunk, 4), header->size + 4 + vertexBytes);
    EXPECT_EQ(Word(chunk, 12), 5u);
    EXPECT_EQ(Word(chunk, 16), header->size);
    EXPECT_EQ(Word(chunk, 16 + 20), 0u);  // the vertex buffer's slot
    // List offsets count from 24 bytes before the block. The header's 36 bytes and one 24-byte
    // mesh record end at 24 + 36 + 24 = 84, and rounding up to a multiple of 16 gives 96, which is
    // byte 72 of the block.
    EXPECT_EQ(Word(chunk, 16 + 36 + 12), (24 + 36 + 24 + 15u) & ~15u);  // first list

    // The whole geometry, read back, draws its block as it was.
    const Bytes stream = test::WrittenBytes([&](QvStream* s) { QpGeometryStreamWrite(geometry, s); });
    QvMemoryBlock block = {const_cast<uint8_t*>(stream.data()), static_cast<uint32_t>(stream.size())};
    QvStream* in = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    // The 12 bytes are the geometry's own chunk header; QpGeometryStreamRead starts at what
    // follows it.
    QvStreamSkip(in, 12);
    other = QpGeometryStreamRead(in);
    QvStreamClose(in, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->flags & qpGEOMETRYNATIVE);
    ASSERT_NE(other->repEntry, nullptr);
    const QxXboxInstancedHeader* read = QxXboxInstancedHeaderOf(other->repEntry);
    EXPECT_EQ(read->size, header->size);
    EXPECT_EQ(read->serialNumber, header->serialNumber);
    EXPECT_EQ(read->primType, header->primType);
    EXPECT_EQ(read->stride, header->stride);
    EXPECT_EQ(BufferBytes(read), BufferBytes(header));
    ASSERT_EQ(read->end - read->begin, header->end - header->begin);
    const QpMesh* meshes = _qpMeshHeaderMeshes(other->mesh);
    for (int m = 0; m < header->numMeshes; ++m) {
        const QxXboxInstancedMesh& a = header->begin[m];
        const QxXboxInstancedMesh& b = read->begin[m];
        EXPECT_EQ(std::vector<uint16_t>(b.indexBuffer, b.indexBuffer + b.numIndices),
                  std::vector<uint16_t>(a.indexBuffer, a.indexBuffer + a.numIndices));
        EXPECT_EQ(b.minVert, a.minVert);
        EXPECT_EQ(b.numVertices, a.numVertices);
        // Pointers cannot travel in a stream, so the material has to be the one of the new
        // geometry's own mesh.
        EXPECT_EQ(b.material, meshes[m].material);
        EXPECT_EQ(b.vertexShader, a.vertexShader);  // from the vertex format
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.indexBuffer) % 16, 0u);
    }
    QpAtomicSetGeometry(atomic, other, 0);
    device.log.clear();
    ASSERT_NE(QpAtomicRender(atomic), nullptr);
    EXPECT_EQ(Draws(), 1u);
}

TEST_F(QpXbNativeTest, BadNativeDataIsRefusedAndLeavesNoBlock) {
    ASSERT_TRUE(QpAtomicInstance(atomic));
    const Bytes good = NativeChunk();
    const uint32_t size = Word(good, 16);
    // The block starts after the chunk header and the platform word, and its first mesh record
    // after the block's 36-byte header.
    constexpr size_t block = 16, record = 16 + 36;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Limits are missed narrowly where possible: 36 + 23 is one byte short of a header with one
    // record, 24 + size - 2 leaves room for a single index, and 24 + 36 puts the list on top of
    // the first record.
    const Case cases[] = {
        {"platform 6", 12, 6},
        {"size short of the records", block, 36 + 23},
        {"size past the chunk", block, 0x7FFFFF00},
        {"mesh count", block + 6, 2},
        {"primitive type", block + 8, 99},
        {"vertex count past the data", block + 12, 25},
        {"stride", block + 16, 4},
        {"list past the block", record + 12, 24 + size - 2},
        {"list inside the records", record + 12, 24 + 36},
        {"odd list offset", record + 12, 81},
        {"index count past the block", record + 8, size},
        {"mesh range past the vertices", record, 20},
        {"index past the vertices", Word(good, record + 12) - 24 + block, 0x00010018},
    };
    // In the last case the word 0x00010018 holds the 16-bit indices 24 and 1; with 24 vertices, 23
    // is the highest valid index. The repEntry check also guarantees that the next case starts
    // without a block.
    for (const Case& c : cases) {
        Bytes bad = good;
        SetWord(bad, c.at, c.value);
        debug.reports.clear();
        EXPECT_EQ(ReadInto(bad), nullptr) << c.what;
        EXPECT_EQ(other->repEntry, nullptr) << c.what;
        EXPECT_EQ(PendingErrorText(), "0/8000001A") << c.what;
    }
    // A version outside the window is the version error.
    for (uint32_t version : {0x34000u, 0x37003u}) {
        Bytes bad = good;
        // Packs the version as the chunk header stores it: 0x34000 becomes 0x1000002D and 0x37003
        // becomes 0x1C03002D.
        SetWord(bad, 8, ((version - 0x30000) & 0x3FF00) << 14 | (version & 0x3F) << 16 | 0x2D);
        EXPECT_EQ(ReadInto(bad), nullptr) << version;
        EXPECT_EQ(PendingErrorText(), "0/80000004") << version;
    }
    // Truncated anywhere, nothing is kept.
    for (size_t length : {size_t{8}, size_t{20}, size_t{100}, good.size() - 1}) {
        EXPECT_EQ(ReadInto(Bytes(good.begin(), good.begin() + length)), nullptr) << length;
        EXPECT_EQ(other->repEntry, nullptr) << length;
    }
    // After all the refusals the same cube still accepts the good chunk.
    ASSERT_NE(ReadInto(good), nullptr);
    EXPECT_NE(other->repEntry, nullptr);
}

TEST_F(QpXbNativeTest, ASectorsDataIsWrittenOnlyForANativeWorld) {
    const std::vector<QpWorldSector*> sectors = MakeWorld(models::BspWorldSpec{});
    ASSERT_EQ(sectors.size(), 4u);
    // Rendering a sector does not make its world native, so its native size is still 0; only
    // QpWorldInstance changes that.
    ASSERT_NE(QpWorldSectorRender(sectors[0]), nullptr);
    EXPECT_EQ(_qpWorldSectorNativeSize(sectors[0]), 0);
    ASSERT_TRUE(QpWorldInstance(world));
    EXPECT_GT(_qpWorldSectorNativeSize(sectors[0]), 0);

    const Bytes bytes = test::WrittenBytes([&](QvStream* s) { QpWorldStreamWrite(world, s); });
    QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
    QvStream* in = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    QvStreamSkip(in, 12);
    QpWorld* read = QpWorldStreamRead(in);
    QvStreamClose(in, nullptr);
    ASSERT_NE(read, nullptr);
    int32_t withBlocks = 0;
    // The callback adds 1 for a sector with a block, then returns the sector through the comma
    // operator, which keeps the walk going.
    QpWorldForAllWorldSectors(
        read,
        [](QpWorldSector* s, void* d) { return *static_cast<int32_t*>(d) += s->repEntry != nullptr, s; },
        &withBlocks);
    EXPECT_EQ(withBlocks, 4);
    QpWorldDestroy(read);
}

}  // namespace
