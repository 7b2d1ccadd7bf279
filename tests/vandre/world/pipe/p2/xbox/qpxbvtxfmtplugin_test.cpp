/*
 * Exercises the sorted array that pairs each vertex format descriptor with one vertex shader. A
 * descriptor is followed through the lookup that makes its shader, the token list derived from it,
 * the word a geometry stores and streams, and the meshes of a native sector block. The array is
 * filled by lookups on the started device and is gone once the engine closes. Shader calls are
 * counted from the device log, which covers what happened since it was last cleared.
 */
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpworldsector.h"

namespace gfx = platform::gfx;

namespace {

class QpXbVtxFmtPluginTest : public test::XbStartedDeviceTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpWorldPluginAttach()); }

    // Copies the descriptors out, so a result stays valid when a later lookup grows the array.
    static std::vector<QpXboxVtxFmtDesc> Descriptors() {
        int32_t count = 0;
        const QpXboxVertexFormatEntry* array = _qvXboxVertexFormatGetArray(&count, nullptr);
        std::vector<QpXboxVtxFmtDesc> descs;
        for (int32_t i = 0; i < count; ++i) descs.push_back(array[i].desc);
        return descs;
    }
    size_t Created() const { return Log({"D3DDevice_CreateVertexShader"}).size(); }
};

TEST_F(QpXbVtxFmtPluginTest, ShadersAreMadeOncePerDescriptorAndKeptSorted) {
    // Asking in the order largest, smallest, middle forces one insertion at the front and one
    // between two entries. The top bit of 0x81000005 needs an unsigned compare: as a signed number
    // it would sort first.
    const uint32_t largest = 0x81000005u, smallest = 0x5u, middle = 0x01005545u;
    uint32_t handles[3] = {};
    int k = 0;
    for (uint32_t desc : {largest, smallest, middle}) {
        handles[k] = QxXboxGetVertexFormatShader(desc);
        EXPECT_NE(handles[k++], 0u);
    }
    EXPECT_EQ(Descriptors(), (std::vector<QpXboxVtxFmtDesc>{smallest, middle, largest}));
    EXPECT_EQ(QxXboxGetVertexFormatShader(smallest), handles[1]);
    EXPECT_EQ(QxXboxGetVertexFormatShader(largest), handles[0]);
    EXPECT_EQ(Created(), 3u);

    // The 129th distinct descriptor grows the array by 128, still sorted.
    for (uint32_t i = 0; i < 126; ++i) QxXboxGetVertexFormatShader(0x10000005u + (i << 4));
    // Three descriptors plus 126 make 129. The added ones run from 0x10000005 to 0x100007D5, so
    // they are distinct and fall between middle and largest.
    int32_t count = 0, capacity = 0;
    _qvXboxVertexFormatGetArray(&count, &capacity);
    EXPECT_EQ(count, 129);
    EXPECT_EQ(capacity, 256);
    const std::vector<QpXboxVtxFmtDesc> descs = Descriptors();
    EXPECT_TRUE(std::is_sorted(descs.begin(), descs.end()));
    // A miss answers minus the insertion index minus one, which keeps it apart from a hit at index
    // 0. 0x3 would go in at 0 and gives -1; 0xFFFFFFFF would go in at 129 and gives -130.
    EXPECT_EQ(BinaryFindVertexFormat(0x3u, _qvXboxVertexFormatGetArray(nullptr, nullptr), count), -1);
    EXPECT_EQ(BinaryFindVertexFormat(0xFFFFFFFFu, _qvXboxVertexFormatGetArray(nullptr, nullptr), count),
              -130);

    // The last close deletes every shader (and the device's stop the three
    // of the 2D renderer).
    device.log.clear();
    QvEngineStop();
    QvEngineClose();
    EXPECT_EQ(Log({"D3DDevice_DeleteVertexShader"}).size(), 129u + 3u);
    EXPECT_EQ(_qvXboxVertexFormatGetArray(&count, &capacity), nullptr);
    EXPECT_EQ(count + capacity, 0);
}

TEST_F(QpXbVtxFmtPluginTest, DeclarationsFollowTheLayout) {
    QpXboxVtxFmtDesc desc = 0;
    QpXboxVtxFmtInit(&desc, qpGEOMETRYPRELIT | qpGEOMETRYNORMALS | qpGEOMETRYTEXTURED, 1);
    uint32_t tokens[16] = {};
    // The returned count includes the closing 0xFFFFFFFF.
    int32_t n = _qvXboxVertexFormatDeclaration(desc, tokens);
    EXPECT_EQ(std::vector<uint32_t>(tokens, tokens + n),
              (std::vector<uint32_t>{0x20000000, 0x40320000, 0x40160002, 0x40400003, 0x40220009,
                                     0xFFFFFFFF}));
    // Compressed types, a second set and the pair after the sets.
    QpXboxVtxFmtSetPosition(&desc, qpCOMPTYPESHORT);
    QpXboxVtxFmtSetNormal(&desc, qpCOMPTYPENONE);
    QpXboxVtxFmtSetPreLight(&desc, false);
    QpXboxVtxFmtSetTexCoord(&desc, 2, qpCOMPTYPENORMSHORT);
    QpXboxVtxFmtSetBinormalTangent(&desc, true, 0);
    n = _qvXboxVertexFormatDeclaration(desc, tokens);
    // Against the first list, the short position turns 0x40320000 into 0x40350000, the tokens
    // ending in 2 and 3 go with the normals and prelight colours, the second set adds the one
    // ending in A, and the pair adds B and C.
    EXPECT_EQ(std::vector<uint32_t>(tokens, tokens + n),
              (std::vector<uint32_t>{0x20000000, 0x40350000, 0x40220009, 0x4021000A, 0x4016000B,
                                     0x4016000C, 0xFFFFFFFF}));
    EXPECT_TRUE(AssertTexts().empty());
}

TEST_F(QpXbVtxFmtPluginTest, GeometryDescriptorsFollowTheirFlagsAndStreams) {
    QpGeometry* geometry = QpGeometryCreate(3, 0, qpGEOMETRYTEXTURED | qpGEOMETRYPOSITIONS);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(*QpXboxGeometryGetVtxFmt(geometry), 0u);
    // Normals asked of a geometry without them become none.
    QpXboxGeometrySetVtxFmt(geometry, 0x00000545u);
    // 0x545 becomes 0x505: the normal's 0x40 bit is cleared and the rest of the word is still
    // stored, although the mismatch is reported.
    EXPECT_EQ(*QpXboxGeometryGetVtxFmt(geometry), 0x00000505u);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(AssertTexts(),
                  (std::vector<std::string>{"QpXboxVtxFmtGetNormal(desc) == qpCOMPTYPENONE"}));
    }
    debug.reports.clear();
    QpXboxGeometrySetVtxFmt(geometry, 0x04000303u);  // short position, bnt from set 1
    const QpXboxVtxFmtDesc stored = *QpXboxGeometryGetVtxFmt(geometry);

    // The word goes through a stream and comes back.
    std::vector<uint8_t> bytes =
        test::WrittenBytes([&](QvStream* stream) { QpGeometryStreamWrite(geometry, stream); });
    const uint8_t word[4] = {0x03, 0x03, 0x00, 0x04};
    auto at = std::search(bytes.begin(), bytes.end(), word, word + 4);
    ASSERT_NE(at, bytes.end());
    // The bytes come in by value, so the stream reads a private copy that outlives the close, and
    // the iterator found above still points into the caller's vector for the patching below.
    auto readBack = [](std::vector<uint8_t> data) {
        QvMemoryBlock block = {data.data(), static_cast<uint32_t>(data.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        QvStreamSkip(stream, 12);
        QpGeometry* read = QpGeometryStreamRead(stream);
        QvStreamClose(stream, nullptr);
        return read;
    };
    QpGeometry* copy = readBack(bytes);
    ASSERT_NE(copy, nullptr) << ::testing::PrintToString(Messages());
    EXPECT_EQ(*QpXboxGeometryGetVtxFmt(copy), stored);
    QpGeometryDestroy(copy);

    // Unknown types, no position or a pair beyond the sets refuse the read.
    for (uint32_t bad : {0x00000307u, 0x00000300u, 0x0A000305u, 0x00070305u}) {
        debug.reports.clear();
        // Overwrites the stored word lowest byte first: 0x00070305 becomes 05 03 07 00.
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bad >> (8 * i));
        EXPECT_EQ(readBack(bytes), nullptr) << std::hex << bad;
        EXPECT_EQ(Messages().empty(), !test::kReportsChecks) << std::hex << bad;
    }
    QpGeometryDestroy(geometry);
}

}  // namespace

namespace {

// A native block read before the world's descriptor gets its shader then.
TEST_F(QpXbVtxFmtPluginTest, NativeSectorBlocksGetTheirDescriptorsShader) {
    // The header sits right behind the entry because it is found from the entry's address; the
    // assertion on QxXboxInstancedHeaderOf confirms that this layout matches.
    struct NativeBlock {
        QvResEntry entry;
        QxXboxInstancedHeader header;
        QxXboxInstancedMesh meshes[2];
    } block{};
    block.header.begin = block.meshes;
    block.header.end = block.meshes + 2;
    QpWorldSector sector{};
    sector.repEntry = &block.entry;
    ASSERT_EQ(QxXboxInstancedHeaderOf(&block.entry), &block.header);

    const QpXboxVtxFmtDesc desc = 0x00000545u;
    EXPECT_EQ(_qxXboxVtxFmtWorldSectorFixVertexShader(&sector, desc), &sector);
    // Looked up only after the fix, so the fix itself had to make the shader. The single creation
    // counted at the end shows that this lookup reused it.
    const uint32_t shader = QxXboxGetVertexFormatShader(desc);
    EXPECT_NE(shader, 0u);
    EXPECT_EQ(block.meshes[0].vertexShader, shader);
    EXPECT_EQ(block.meshes[1].vertexShader, shader);

    // A sector without a block is left as it is.
    QpWorldSector plain{};
    EXPECT_EQ(_qxXboxVtxFmtWorldSectorFixVertexShader(&plain, desc), &plain);
    EXPECT_EQ(Created(), 1u);
}

}  // namespace
