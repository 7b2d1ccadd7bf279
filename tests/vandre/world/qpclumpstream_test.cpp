/*
 * Checks that clumps and atomics survive a trip through a memory stream: each test builds a model,
 * writes it to bytes, then reads it back or first patches those bytes at computed offsets. The
 * fixture turns clumps into bytes and back, and finds chunks by type so that patches can be placed
 * relative to them. A global list collects what the rights callback receives and is emptied before
 * each test. The last two tests feed the reader altered, cut and memory-starved input, where it
 * must return null instead of a partial clump.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/world/qpclumpfixture.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/qvcamerastream.h"
#include "vandre/src/qvchunk.h"
#include "vandre/world/qpclump.h"

namespace {

using test::AtomicsOf;

using test::Bytes;

// Serves both as the plugin's id and as the pipeline's pluginId; the callback is reached because
// the two match.
constexpr uint32_t rightsOwnerId = 0xF9;
// Extra data values in the order the callback received them. It is global because a plain callback
// function has no place for captured state.
std::vector<uint32_t> rightsCalls;

// Leaves a mark in renderFrame, so a test can tell that the pointer passed in was the very atomic
// the reader returns.
bool RecordRights(void* atomic, int32_t, int32_t, uint32_t extraData) {
    rightsCalls.push_back(extraData);
    static_cast<QpAtomic*>(atomic)->renderFrame = 0xABCD;
    return true;
}

class QpClumpStreamTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        // The world attach registers the rights extension itself.
        ASSERT_GE(QpAtomicRegisterPlugin(0, rightsOwnerId, nullptr, nullptr, nullptr), 0);
        // The plugin above asks for zero bytes per atomic; it exists to give this callback an id
        // to hang on.
        ASSERT_GE(QpAtomicSetStreamRightsCallBack(rightsOwnerId, RecordRights), 0);
    }
    void SetUp() override {
        rightsCalls.clear();
        test::WorldEngineTest::SetUp();
    }

    static Bytes Write(QpClump* clump) {
        return Written([&](QvStream* s) { QpClumpStreamWrite(clump, s); });
    }
    static QpClump* Read(const Bytes& bytes) {
        return ReadBack(bytes, [](QvStream* s) { return QpClumpStreamRead(s); });
    }
    // Offsets of every chunk of `type` at the top level of a clump chunk.
    static std::vector<size_t> ChildrenOfType(const Bytes& bytes, uint32_t type) {
        // Offsets point at chunk headers, so a payload starts 12 bytes further on. A header holds
        // the type at +0 and the payload size at +4. The walk starts behind the clump's own header
        // and steps over whole payloads, so nested chunks are not seen: a structure of 12 bytes at
        // 12 leads to the next chunk at 36. The loop condition keeps both header reads inside the
        // buffer.
        std::vector<size_t> found;
        for (size_t at = 12; at + 12 <= bytes.size(); at += 12 + test::WordAt(bytes, at + 4))
            if (test::WordAt(bytes, at) == type) found.push_back(at);
        return found;
    }
};

TEST_F(QpClumpStreamTest, SharedGeometryIsWrittenOnceAndSizesAgree) {
    QpClump* clump = models::SharedGeometryClump(3);
    const Bytes bytes = Write(clump);
    // The size function leaves out the chunk's own 12-byte header, hence the 12 added here and in
    // the other size checks.
    ASSERT_EQ(bytes.size(), 12 + QpClumpStreamGetSize(clump));
    EXPECT_EQ(test::WordAt(bytes, 0), qvID_CLUMP);
    EXPECT_EQ(test::WordAt(bytes, 12 + 4), 12u);  // structure chunk size
    // Offset 24 is the structure's payload, behind two headers of 12 bytes. It opens with the
    // atomic count; the two words after it are zero in a clump with no lights or cameras.
    EXPECT_EQ(test::WordAt(bytes, 24), 3u);
    EXPECT_EQ(test::WordAt(bytes, 28), 0u);
    EXPECT_EQ(test::WordAt(bytes, 32), 0u);
    const std::vector<size_t> lists = ChildrenOfType(bytes, qvID_GEOMETRYLIST);
    ASSERT_EQ(lists.size(), 1u);
    // The list header and its structure header take 24 bytes, so the count comes right after.
    // Three atomics share one geometry, which is stored once.
    EXPECT_EQ(test::WordAt(bytes, lists[0] + 24), 1u);  // numGeoms
    const std::vector<size_t> atomics = ChildrenOfType(bytes, qvID_ATOMIC);
    ASSERT_EQ(atomics.size(), 3u);
    for (size_t at : atomics) {
        // 28 is a 12-byte header plus the 16-byte structure, and 12 is an extension header with no
        // payload. An atomic in a clump therefore carries no geometry chunk, just an index into
        // the list.
        EXPECT_EQ(test::WordAt(bytes, at + 4), 28u + 12u);  // structure + empty extension
        EXPECT_EQ(test::WordAt(bytes, at + 12 + 4), 16u);
        // The payload begins at +24 with the frame index, followed by the geometry index and the
        // flags.
        EXPECT_EQ(test::WordAt(bytes, at + 24 + 4), 0u);  // geomIndex
        EXPECT_EQ(test::WordAt(bytes, at + 24 + 8), 5u);  // flags
    }
    QpClumpDestroy(clump);
}

TEST_F(QpClumpStreamTest, ReadingReversesTheAtomicsAndKeepsTheirFrames) {
    QpClump* clump = models::SharedGeometryClump(3);
    const Bytes first = Write(clump);
    QpClump* read = Read(first);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QpClumpGetNumAtomics(read), 3);
    const std::vector<QpAtomic*> atomics = AtomicsOf(read);
    EXPECT_EQ(QpAtomicGetGeometry(atomics[0]), QpAtomicGetGeometry(atomics[2]));
    // One reference per atomic: the reader keeps none of its own once the clump is built.
    EXPECT_EQ(QpAtomicGetGeometry(atomics[0])->refCount, 3);
    // The first atomic now is the one written last, on the frame at x = 0.
    EXPECT_EQ(QvFrameGetLTM(QpAtomicGetFrame(atomics[0]))->pos.x, 0.0f);
    EXPECT_EQ(QvFrameGetLTM(QpAtomicGetFrame(atomics[2]))->pos.x, 4.0f);
    // Written again in that order, it reads back in the first order.
    const Bytes second = Write(read);
    // Sizes match but the bytes need not, since the atomics now stand in the opposite order.
    ASSERT_EQ(second.size(), first.size());
    QpClump* again = Read(second);
    ASSERT_NE(again, nullptr);
    std::vector<float> positions;
    for (QpAtomic* atomic : AtomicsOf(again))
        positions.push_back(QvFrameGetLTM(QpAtomicGetFrame(atomic))->pos.x);
    EXPECT_EQ(positions, (std::vector<float>{4, 2, 0}));
    QpClumpDestroy(again);
    QpClumpDestroy(read);
    QpClumpDestroy(clump);
}

TEST_F(QpClumpStreamTest, LightsAndCamerasComeBackOnTheirFrames) {
    QpClump* clump = models::SharedGeometryClump(2);
    // With two atomics the first in list order sits at x = 2, which is the position expected of
    // the light after reading. The camera goes on the root frame instead, so both a child and the
    // root are covered.
    QvFrame* child = QpAtomicGetFrame(AtomicsOf(clump)[0]);
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    QpLightSetRadius(light, 3.0f);
    QpLightSetFrame(light, child);
    QpClumpAddLight(clump, light);
    QvCamera* camera = QvCameraCreate();
    QvCameraSetFrame(camera, QpClumpGetFrame(clump));
    QpClumpAddCamera(clump, camera);

    const Bytes bytes = Write(clump);
    ASSERT_EQ(bytes.size(), 12 + QpClumpStreamGetSize(clump));
    QpClump* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(QpClumpGetNumLights(read), 1);
    ASSERT_EQ(QpClumpGetNumCameras(read), 1);
    QpClumpForAllLights(
        read,
        [](QpLight* l, void* data) {
            // The callback cannot capture, so the clump arrives through the data pointer.
            QpClump* owner = static_cast<QpClump*>(data);
            EXPECT_EQ(QpLightGetClump(l), owner);
            EXPECT_EQ(QpLightGetRadius(l), 3.0f);
            EXPECT_EQ(QvFrameGetLTM(QpLightGetFrame(l))->pos.x, 2.0f);
            return l;
        },
        read);
    QpClumpForAllCameras(
        read,
        [](QvCamera* c, void* data) {
            EXPECT_EQ(QvCameraGetFrame(c), QpClumpGetFrame(static_cast<QpClump*>(data)));
            return c;
        },
        read);
    QpClumpDestroy(read);
    QpClumpDestroy(clump);
}

TEST_F(QpClumpStreamTest, RightToRenderDataReachesItsPluginsRightsCallback) {
    QxPipeline pipeline = {};
    pipeline.pluginId = rightsOwnerId;
    pipeline.pluginData = 77;
    QpAtomic* atomic = models::StandaloneAtomic();
    // Written before the pipeline is set, this gives the size without rights data. The pipeline
    // then adds a 12-byte header and two words, the plugin id and the extra data.
    const Bytes plain = Written([&](QvStream* s) { QpAtomicStreamWrite(atomic, s); });
    QpAtomicSetPipeline(atomic, &pipeline);
    const Bytes bytes = Written([&](QvStream* s) { QpAtomicStreamWrite(atomic, s); });
    ASSERT_EQ(bytes.size(), plain.size() + 12 + 8);
    ASSERT_EQ(bytes.size(), 12 + QpAtomicStreamGetSize(atomic));

    QpAtomic* read = ReadBack(bytes, [](QvStream* s) { return QpAtomicStreamRead(s); });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(rightsCalls, (std::vector<uint32_t>{77}));
    EXPECT_EQ(read->renderFrame, 0xABCD);
    EXPECT_EQ(QpAtomicGetFrame(read), nullptr);
    // Outside a clump there is no geometry list to refer to, so the geometry travels inside the
    // atomic's chunk. The frame does not, which is why it is null above.
    EXPECT_EQ(QpAtomicGetGeometry(read)->numVertices, 24);
    QpAtomicDestroy(read);

    // Four bytes: the id alone, extra data 0. The sub-chunk is the last 20 bytes.
    Bytes shortRights(bytes.begin(), bytes.end() - 4);
    // With four bytes cut off, the sub-chunk is a 12-byte header and the 4-byte id, so it starts
    // 16 bytes before the end.
    const size_t sub = shortRights.size() - 16;
    shortRights[sub + 4] = 4;
    // Lowers a little-endian size word. Each enclosing chunk must shrink by the same 4 bytes, or
    // the reader would look for data past the end.
    const auto patch = [&](size_t at, uint32_t delta) {
        const uint32_t word = test::WordAt(shortRights, at) - delta;
        for (int i = 0; i < 4; ++i) shortRights[at + i] = static_cast<uint8_t>(word >> (8 * i));
    };
    patch(4, 4);                               // the atomic chunk
    // Steps back over the sub-chunk and one more header, which holds because the rights data is
    // the extension's sole content.
    patch(shortRights.size() - 16 - 12 + 4, 4);  // its extension chunk
    read = ReadBack(shortRights, [](QvStream* s) { return QpAtomicStreamRead(s); });
    ASSERT_NE(read, nullptr);
    // The list still holds the 77 from the first read, so the second call appends its 0.
    EXPECT_EQ(rightsCalls, (std::vector<uint32_t>{77, 0}));
    QpAtomicDestroy(read);
    QpAtomicDestroy(atomic);
}

TEST_F(QpClumpStreamTest, LongAtomicStructureIsReadUpToItsRecord) {
    QpAtomic* atomic = models::StandaloneAtomic();
    QpAtomicSetFlags(atomic, 0x01);
    Bytes bytes = Written([&](QvStream* s) { QpAtomicStreamWrite(atomic, s); });
    // Grow the structure chunk to 20 bytes.
    bytes.insert(bytes.begin() + 12 + 12 + 16, {9, 9, 9, 9});
    // The reader must skip the four extra bytes to find the next chunk. Both sizes are patched in
    // their low byte alone, so adding 4 must not carry out of it.
    bytes[12 + 4] = 20;
    bytes[4] = static_cast<uint8_t>(bytes[4] + 4);
    QpAtomic* read = ReadBack(bytes, [](QvStream* s) { return QpAtomicStreamRead(s); });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QpAtomicGetFlags(read), 0x01);
    QpAtomicDestroy(read);
    QpAtomicDestroy(atomic);
}

TEST_F(QpClumpStreamTest, BuiltModelsReadBackEqual) {
    // A read frame no longer knows it is the identity, so the comparison
    // starts from the first read.
    QpClump* cube = models::UnitCubeClump();
    QpClump* first = Read(Write(cube));
    ASSERT_NE(first, nullptr);
    const Bytes bytes = Write(first);
    QpClump* second = Read(bytes);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Write(second), bytes);
    EXPECT_EQ(QpClumpGetNumAtomics(second), 1);
    QpGeometry* geometry = QpAtomicGetGeometry(AtomicsOf(second)[0]);
    EXPECT_EQ(geometry->numVertices, 24);
    EXPECT_EQ(QpGeometryGetNumMaterials(geometry), 1);
    QpClumpDestroy(second);
    QpClumpDestroy(first);
    QpClumpDestroy(cube);

    QpAtomic* atomic = models::StandaloneAtomic();
    const Bytes alone = Written([&](QvStream* s) { QpAtomicStreamWrite(atomic, s); });
    QpAtomic* read = ReadBack(alone, [](QvStream* s) { return QpAtomicStreamRead(s); });
    ASSERT_NE(read, nullptr);
    // A lone atomic is read without a frame, so the first write can be compared directly.
    EXPECT_EQ(Written([&](QvStream* s) { QpAtomicStreamWrite(read, s); }), alone);
    QpAtomicDestroy(read);
    QpAtomicDestroy(atomic);
}

TEST_F(QpClumpStreamTest, BadClumpsFailWithNothingLeftBehind) {
    QpClump* clump = models::SharedGeometryClump(2);
    QpLight* light = QpLightCreate(qpLIGHTAMBIENT);
    QpLightSetFrame(light, QpClumpGetFrame(clump));
    QpClumpAddLight(clump, light);
    const Bytes good = Write(clump);
    QpClumpDestroy(clump);
    const size_t atomic = ChildrenOfType(good, qvID_ATOMIC)[0];
    // The first top-level structure is the clump's own. The second belongs to the light: its
    // payload at +12 is the frame index, and the light's chunk header begins at +16.
    const size_t lightEntry = ChildrenOfType(good, qvID_STRUCT)[1];
    // The parent index of frame k in the frame list's STRUCT.
    const auto parentOf = [&](size_t k) {
        // Skips the list and structure headers (24) and the frame count (4); each frame record
        // takes 56 bytes with the parent index at 48. For frame 1 that is 132 bytes past the
        // list's start.
        return ChildrenOfType(good, qvID_FRAMELIST)[0] + 24 + 4 + k * 56 + 48;
    };

    struct Patch {
        size_t at;
        uint32_t word;
    };
    struct Case {
        const char* name;
        std::vector<Patch> patches;
    };
    // The clump has three frames and one geometry, so frame index 3 and geometry index 1 are the
    // first values out of range. The second hierarchy needs two patches: frame 1 loses its parent
    // and frame 2 is hung below it.
    const Case cases[] = {
        {"negative atomic count", {{24, 0xFFFFFFFF}}},
        {"frame index past the list", {{atomic + 24, 3}}},
        {"negative frame index", {{atomic + 24, 0xFFFFFFFF}}},
        {"geometry index past the list", {{atomic + 28, 1}}},
        {"light frame past the list", {{lightEntry + 12, 3}}},
        {"light entry without its light", {{lightEntry + 16, 0x1234}}},
        {"clump structure under 12 bytes", {{12 + 4, 8}}},
        {"a second hierarchy", {{parentOf(1), 0xFFFFFFFF}, {parentOf(2), 1}}},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        for (const Patch& patch : c.patches)
            for (int i = 0; i < 4; ++i)
                bytes[patch.at + i] = static_cast<uint8_t>(patch.word >> (8 * i));
        EXPECT_EQ(Read(bytes), nullptr) << c.name;
        // E_QV_READ, unless the chunk search already reported the stream's end.
        const std::string error = PendingErrorText();
        EXPECT_TRUE(error == "0/8000001A" || error == "1/5") << c.name << " " << error;
    }
    // Every truncation unwinds fully.
    for (size_t size = 0; size < good.size(); size += 5) {
        EXPECT_EQ(Read(Bytes(good.begin(), good.begin() + size)), nullptr) << size;
        PendingError();
    }
}

TEST_F(QpClumpStreamTest, ReadsThatRunOutOfMemoryLeaveNothingBehind) {
    QpClump* clump = models::SharedGeometryClump(2);
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    QpLightSetFrame(light, QpClumpGetFrame(clump));
    QpClumpAddLight(clump, light);
    Bytes bytes = Write(clump);
    QpClumpDestroy(clump);
    bool succeeded = false;
    // Each round allows one more allocation than the last, so the failure moves through the read
    // step by step until a read succeeds. The cap of 200 ends the loop if that does not happen,
    // and the final check then fails.
    for (int32_t allowed = 0; !succeeded && allowed < 200; ++allowed) {
        // Counted before the stream is opened and compared after it is closed, so the stream's own
        // memory does not disturb the result.
        const size_t liveBefore = memory.live.size();
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
        // Moves past the clump's chunk header, since the read function starts at the payload.
        QvStreamSkip(stream, 12);
        // Set after the stream is open, so the limit applies to the clump read alone; -1 lifts it
        // again before anything else runs.
        memory.allowed = allowed;
        QpClump* read = QpClumpStreamRead(stream);
        memory.allowed = -1;
        QvStreamClose(stream, nullptr);
        PendingError();
        if (read != nullptr) {
            succeeded = true;
            EXPECT_EQ(QpClumpGetNumAtomics(read), 2);
            QpClumpDestroy(read);
        } else {
            EXPECT_EQ(memory.live.size(), liveBefore) << allowed;
        }
    }
    EXPECT_TRUE(succeeded);
}

}  // namespace
