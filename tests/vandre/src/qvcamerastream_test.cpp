/*
 * Checks how cameras are written to and read from memory streams, comparing raw bytes and single
 * fields. CameraPayload builds input by hand as a STRUCT chunk and an empty EXTENSION, without an
 * outer CAMERA header, because QvCameraStreamRead starts just after that header. The fixture keeps
 * the read streams and cameras that tests hand it and releases them before the base class tears
 * down. Bad input comes from a changed STRUCT length or version, or from cutting the byte vector.
 */
#include "vandre/src/qvcamerastream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvchunk.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes& bytes, uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

void PutReal(Bytes& bytes, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutWord(bytes, bits);
}

uint32_t WordAt(const Bytes& bytes, size_t at) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return word;
}

float RealAt(const Bytes& bytes, size_t at) {
    const uint32_t bits = WordAt(bytes, at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Appends the 12 header bytes: type, payload length and stamp. For version 0x37002 the stamp is
// 0x7000 << 14 | 2 << 16 | 0x2D, which is 0x1C02002D.
void PutHeader(Bytes& bytes, uint32_t type, uint32_t length, uint32_t version = 0x37002) {
    PutWord(bytes, type);
    PutWord(bytes, length);
    // The library stamp of a version and a build.
    PutWord(bytes, (((version - 0x30000) & 0x3FF00) << 14) | ((version & 0x3F) << 16) | 0x2D);
}

// A STRUCT chunk of the first `length` bytes of a record, then an empty EXTENSION.
Bytes CameraPayload(uint32_t length, uint32_t version = 0x37002) {
    Bytes record;
    // View window, view offset, near plane, far plane and fog distance. The values all differ, so
    // a reader that mixes up two fields is caught.
    for (float v : {2.0f, 3.0f, 0.25f, -0.5f, 0.5f, 40.0f, 12.0f}) PutReal(record, v);
    PutWord(record, qvPARALLEL);
    Bytes bytes;
    PutHeader(bytes, qvID_STRUCT, length, version);
    // A length of 28 drops the projection word. A length of 40 copies all 32 bytes and the loop
    // below adds 8 filler bytes, so the payload is as long as its header says.
    bytes.insert(bytes.end(), record.begin(), record.begin() + std::min<uint32_t>(length, 32));
    for (uint32_t i = 32; i < length; ++i) bytes.push_back(0xEE);
    PutHeader(bytes, qvID_EXTENSION, 0);
    return bytes;
}

class QvCameraStreamTest : public test::StartedEngineTest {
protected:
    // The base class goes last, since closing streams and destroying cameras are engine calls and
    // its heap check must not count them as leaks.
    void TearDown() override {
        for (QvStream* stream : streams) QvStreamClose(stream, nullptr);
        for (QvCamera* camera : cameras) QvCameraDestroy(camera);
        test::StartedEngineTest::TearDown();
    }

    QvStream* Reader(Bytes& bytes) {
        // The block points into the vector's own storage, so the vector must not be resized or
        // destroyed while the stream is being read.
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        streams.push_back(stream);
        return stream;
    }

    Bytes Written(const QvCamera* camera) {
        QvMemoryBlock none = {nullptr, 0};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
        EXPECT_EQ(QvCameraStreamWrite(camera, stream), camera);
        QvMemoryBlock block = {nullptr, 0};
        QvStreamClose(stream, &block);
        // Closing the stream hands its buffer to the caller, so the bytes are copied out before
        // QvFree releases it.
        Bytes bytes(block.base, block.base + block.size);
        QvFree(block.base);
        return bytes;
    }

    QvCamera* Keep(QvCamera* camera) {
        // A failed read passes through as null for the test to check, and is not queued for
        // destruction.
        if (camera != nullptr) cameras.push_back(camera);
        return camera;
    }

    std::vector<QvStream*> streams;
    std::vector<QvCamera*> cameras;
};

TEST_F(QvCameraStreamTest, NewCameraIsWrittenAsTheDefaultRecord) {
    QvCamera* camera = Keep(QvCameraCreate());
    // The size leaves out the camera's own header: 12 + 32 for the STRUCT and 12 for the EXTENSION
    // make 56. With the outer 12 bytes the stream holds 68.
    EXPECT_EQ(QvCameraStreamGetSize(camera), 56);
    const Bytes bytes = Written(camera);
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(WordAt(bytes, 0), qvID_CAMERA);
    EXPECT_EQ(WordAt(bytes, 4), 56u);
    EXPECT_EQ(WordAt(bytes, 12), qvID_STRUCT);
    EXPECT_EQ(WordAt(bytes, 16), 32u);
    const float expected[] = {1.0f, 1.0f, 0.0f, 0.0f, 0.05f, 10.0f, 5.0f};
    // The record starts at 24, after two headers. Seven reals end at 52, where the projection word
    // follows.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(RealAt(bytes, 24 + 4 * i), expected[i]) << i;
    EXPECT_EQ(WordAt(bytes, 52), 1u);
    EXPECT_EQ(WordAt(bytes, 56), qvID_EXTENSION);
    EXPECT_EQ(WordAt(bytes, 60), 0u);
}

TEST_F(QvCameraStreamTest, WrittenCameraReadsBack) {
    QvCamera* camera = Keep(QvCameraCreate());
    const QvV2d window = {2.0f, 0.75f}, offset = {0.125f, -0.25f};
    QvCameraSetViewWindow(camera, &window);
    QvCameraSetViewOffset(camera, &offset);
    QvCameraSetNearClipPlane(camera, 0.5f);
    QvCameraSetFarClipPlane(camera, 300.0f);
    QvCameraSetFogDistance(camera, 120.0f);
    QvCameraSetProjection(camera, qvPARALLEL);
    Bytes bytes = Written(camera);

    QvStream* stream = Reader(bytes);
    uint32_t type = 0;
    // QvCameraStreamRead expects the CAMERA header to be consumed already.
    ASSERT_TRUE(_qvStreamReadChunkHeader(stream, &type, nullptr, nullptr, nullptr));
    QvCamera* read = Keep(QvCameraStreamRead(stream));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QvCameraGetViewWindow(read)->x, 2.0f);
    EXPECT_EQ(QvCameraGetViewWindow(read)->y, 0.75f);
    // The reciprocal is not in the record, so the reader has to derive it from the window it read.
    EXPECT_EQ(read->recipViewWindow.y, 1.0f / 0.75f);
    EXPECT_EQ(QvCameraGetViewOffset(read)->x, 0.125f);
    EXPECT_EQ(QvCameraGetViewOffset(read)->y, -0.25f);
    EXPECT_EQ(QvCameraGetNearClipPlane(read), 0.5f);
    EXPECT_EQ(QvCameraGetFarClipPlane(read), 300.0f);
    EXPECT_EQ(QvCameraGetFogDistance(read), 120.0f);
    EXPECT_EQ(QvCameraGetProjection(read), qvPARALLEL);
    EXPECT_EQ(QvCameraGetFrame(read), nullptr);
    EXPECT_EQ(QvCameraGetRaster(read), nullptr);
}

TEST_F(QvCameraStreamTest, ShortRecordWithoutProjectionReadsAsPerspective) {
    // The 28 bytes are the seven reals, so fog distance is the last field present. The next word
    // belongs to the EXTENSION header and must not be taken for a projection.
    Bytes bytes = CameraPayload(28);
    QvCamera* camera = Keep(QvCameraStreamRead(Reader(bytes)));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(QvCameraGetProjection(camera), qvPERSPECTIVE);
    EXPECT_EQ(QvCameraGetFogDistance(camera), 12.0f);
    EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "Invalid projection type specified"));
}

TEST_F(QvCameraStreamTest, ChunkInfoReadCountsTheStructChunk) {
    Bytes bytes = CameraPayload(32);
    QvCameraChunkInfo info = {};
    int32_t bytesRead = 0;
    ASSERT_EQ(QvCameraChunkInfoRead(Reader(bytes), &info, &bytesRead), &info);
    // 12 header bytes and 32 record bytes; the EXTENSION is not counted.
    EXPECT_EQ(bytesRead, 44);
    EXPECT_EQ(info.viewWindow.y, 3.0f);
    EXPECT_EQ(info.viewOffset.y, -0.5f);
    EXPECT_EQ(info.farPlane, 40.0f);
    EXPECT_EQ(info.projection, qvPARALLEL);
}

TEST_F(QvCameraStreamTest, LongerStructIsReportedAndPassedOver) {
    // The 8 extra bytes must be skipped, or the next header would be read out of the filler.
    Bytes bytes = CameraPayload(40);
    QvCamera* camera = Keep(QvCameraStreamRead(Reader(bytes)));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(QvCameraGetProjection(camera), qvPARALLEL);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "size <= sizeof(cam)"));
}

TEST_F(QvCameraStreamTest, CorruptOrShortChunksFailWithAnError) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes truncatedRecord = CameraPayload(32);
    // Keeps the whole STRUCT header but only 20 of the 32 bytes it promises.
    truncatedRecord.resize(12 + 20);
    Bytes truncatedHeader = CameraPayload(32);
    truncatedHeader.resize(7);
    Case cases[] = {
        {"record cut short", truncatedRecord},
        {"header cut short", truncatedHeader},
        {"no chunk at all", {}},
    };
    for (Case& c : cases) {
        // The previous round ended in a failed read too. Its error is fetched here so that the
        // check below speaks for this case alone.
        PendingError();
        EXPECT_EQ(QvCameraStreamRead(Reader(c.bytes)), nullptr) << c.name;
        EXPECT_NE(PendingError().errorCode, E_QV_NOERROR) << c.name;
        QvCameraChunkInfo info;
        EXPECT_EQ(QvCameraChunkInfoRead(Reader(c.bytes), &info, nullptr), nullptr) << c.name;
    }
    // No camera was left behind: the fixture's heap check would see it.
}

TEST_F(QvCameraStreamTest, VersionOutsideTheLibraryRangeIsRefused) {
    // Only the STRUCT header carries this version, which is above 0x37002.
    Bytes bytes = CameraPayload(32, 0x38000);
    EXPECT_EQ(QvCameraStreamRead(Reader(bytes)), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_BADVERSION);
}

}  // namespace
