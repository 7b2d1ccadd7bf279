// The zone extension of geometries: its 4-byte stream form, its copy, and
// chunks of other sizes stepped over without losing what follows.
#include "modules/zone/zonemeshdata.h"

#include <gtest/gtest.h>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/world/qpgeometry.h"

namespace {

using test::Bytes;

// Geometries are created through the fixture with the zone extension attached, then written, read
// and copied through the geometry plugin registry.
class ZoneMeshDataTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { ASSERT_TRUE(ZoneMeshPluginAttach()); }
    void TearDown() override {
        // The geometries go before the base fixture's teardown, since they were made by the engine
        // it runs.
        for (QpGeometry* geometry : geometries) QpGeometryDestroy(geometry);
        test::WorldEngineTest::TearDown();
    }
    // Each geometry is recorded as it is made, so a test that stops at a failed assertion still
    // leaves it to be destroyed.
    QpGeometry* Geometry() { return geometries.emplace_back(QpGeometryCreate(3, 1, 0)); }

    test::RecordingAssertHandler asserts;
    std::vector<QpGeometry*> geometries;
};

// The stream form holds the flags alone, 4 of the structure's 24 bytes, while a copy in memory
// takes the owner and base position too.
TEST_F(ZoneMeshDataTest, FlagsRoundTripAsFourLittleEndianBytesAndCopyWhole) {
    EXPECT_EQ(sizeof(ZoneMeshGeometryData), 24u);
    QpGeometry* made = Geometry();
    ZoneMeshGeometryData* data = QpGeometryGetZoneMeshData(made);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->owner, nullptr);
    EXPECT_EQ(data->flags, 0u);
    // The highest and the lowest bit are set, so the byte order is visible: 0x80000001 is written
    // as 01 00 00 80.
    data->flags = 0x80000001u;
    data->basePosition[0] = 1.5f;
    data->basePosition[2] = -7.0f;
    data->owner = reinterpret_cast<ZoneMesh*>(data);  // any marker: only copied, never followed
    const Bytes chunk = SubChunk(&geometryTKList, ZONE_MESH_PLUGIN_ID, made);
    EXPECT_EQ(chunk, (Bytes{0x01, 0, 0, 0x80}));

    QpGeometry* read = Geometry();
    ASSERT_TRUE(ReadSubChunk(&geometryTKList, ZONE_MESH_PLUGIN_ID, chunk, read));
    EXPECT_EQ(QpGeometryGetZoneMeshData(read)->flags, 0x80000001u);
    EXPECT_EQ(QpGeometryGetZoneMeshData(read)->owner, nullptr);  // only the flags travel

    QpGeometry* copy = Geometry();
    // The copy starts with a null owner and zero flags like any new geometry, so the values
    // checked below can only have come from the source.
    _qvPluginRegistryCopyObject(&geometryTKList, copy, made);
    const ZoneMeshGeometryData* copied = QpGeometryGetZoneMeshData(copy);
    EXPECT_EQ(copied->owner, data->owner);
    EXPECT_EQ(copied->flags, 0x80000001u);
    EXPECT_EQ(copied->basePosition[0], 1.5f);
    EXPECT_EQ(copied->basePosition[2], -7.0f);
    // A chunk of the expected 4 bytes is read without any report.
    EXPECT_TRUE(asserts.reports.empty());
}

// A wrong size is not a failed read: the call succeeds, the flags keep their initial 0 and one
// report names the size found.
TEST_F(ZoneMeshDataTest, ChunksOfAnotherSizeAreReportedAndSteppedOver) {
    for (size_t size : {size_t{0}, size_t{3}, size_t{5}, size_t{64}}) {
        asserts.reports.clear();
        QpGeometry* geometry = Geometry();
        // Filled with 0xFF so that even one payload byte taken into the flags would make them
        // nonzero.
        const Bytes payload(size, 0xFF);
        EXPECT_TRUE(ReadSubChunk(&geometryTKList, ZONE_MESH_PLUGIN_ID, payload, geometry)) << size;
        EXPECT_EQ(QpGeometryGetZoneMeshData(geometry)->flags, 0u) << size;
        ASSERT_EQ(asserts.reports.size(), test::Reported(1)) << size;
        if constexpr (test::kReportsChecks) {
            EXPECT_NE(asserts.reports[0].message.find("Zone mesh geometry chunk 0xC428: " + std::to_string(size)),
                      std::string::npos);
        }
    }
}

TEST_F(ZoneMeshDataTest, ATruncatedChunkFailsTheRead) {
    QpGeometry* geometry = Geometry();
    // The header promises 4 bytes; only 2 follow.
    const Bytes chunk = Written([](QvStream* s) {
        // The outer length covers the inner chunk's 12-byte header and the 4 bytes it promises, so
        // both headers agree and only the payload is short.
        _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, 12 + 4, 0x37002, 0x2D);
        _qvStreamWriteVersionedChunkHeader(s, ZONE_MESH_PLUGIN_ID, 4, 0x37002, 0x2D);
        const uint8_t two[2] = {1, 0};
        QvStreamWrite(s, two, 2);
    });
    EXPECT_FALSE(ReadBack(chunk, [&](QvStream* s) {
        return _qvPluginRegistryReadDataChunks(&geometryTKList, s, geometry) != nullptr;
    }, 0));
}

}  // namespace
