/*
 * Checks how matrices are written to and read from chunk streams, down to the single word. Helpers
 * build chunks in memory and pick words out of written ones; the fixture starts an engine on a
 * recording memory table, feeds bytes in through Reader and collects them through Written. A
 * stored matrix is a chunk around a struct chunk of twelve row floats and a type word, and the
 * type decides whether the rows are straightened or kept bit for bit. TearDown releases streams
 * and matrices, after which no block may be left.
 */
#include "vandre/src/qvmatrixstream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/lasterror.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"

namespace {

using test::TakeError;

// What a debug-variant engine reports; the release variant reports nothing.
std::vector<std::string> Reported(std::vector<std::string> conditions) {
    return test::kReportsChecks ? conditions : std::vector<std::string>{};
}

using Bytes = std::vector<uint8_t>;

// The build fills the low 16 bits and the last digit of the version sits just above, so
// 0x1C03002D, the newer version below, differs in that digit alone.
constexpr uint32_t currentStamp = 0x1C02002D;  // version 0x37002, build 0x2D

// Lowest byte first, whatever the byte order of the host: 0x1C02002D becomes 2D 00 02 1C.
void PutU32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutF32(Bytes& bytes, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(bytes, bits);
}

// The four bytes must exist, since the index is not checked. They are widened before the shift,
// because a byte of 0x80 or more shifted by 24 would not fit in an int.
uint32_t U32At(const Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

float F32At(const Bytes& bytes, size_t at) {
    const uint32_t bits = U32At(bytes, at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The length counts the payload without these 12 bytes and is not compared with what follows, so a
// test can make the two disagree.
Bytes Header(uint32_t type, uint32_t length, uint32_t stamp = currentStamp) {
    Bytes bytes;
    PutU32(bytes, type);
    PutU32(bytes, length);
    PutU32(bytes, stamp);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The twelve row floats 1 to 12, then the type word.
Bytes Record(uint32_t type) {
    // Twelve different values make a swapped or shifted float show up, and whole numbers this
    // small compare exactly. The record takes 12 * 4 + 4 = 52 bytes.
    Bytes bytes;
    for (int i = 1; i <= 12; ++i) PutF32(bytes, static_cast<float>(i));
    PutU32(bytes, type);
    return bytes;
}

Bytes Prefix(const Bytes& bytes, size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + count);
}

void ExpectRows(const QvMatrix* matrix, float first) {
    const QvV3d* rows[4] = {&matrix->right, &matrix->up, &matrix->at, &matrix->pos};
    float expected = first;
    for (const QvV3d* row : rows) {
        EXPECT_EQ(row->x, expected++);
        EXPECT_EQ(row->y, expected++);
        EXPECT_EQ(row->z, expected++);
    }
}

class QvMatrixStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QvEngineInit(&memory.table, 0, 4096));
        const QvEngineOpenArgs args = {0};
        ASSERT_TRUE(QvEngineOpen(&args));
        ASSERT_TRUE(QvEngineStart());
        TakeError();
    }

    void TearDown() override {
        // Streams and matrices go back while the engine still runs; the live blocks are counted
        // after QvEngineTerm, when the engine's own should be gone as well.
        for (QvStream* stream : streams) QvStreamClose(stream, nullptr);
        for (QvMatrix* matrix : matrices) QvMatrixDestroy(matrix);
        QvEngineStop();
        QvEngineClose();
        QvEngineTerm();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    QvStream* Reader(Bytes& bytes) {
        // The block points into the caller's vector, which has to stay alive and keep its size
        // while the stream is read.
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        streams.push_back(stream);
        return stream;
    }

    Bytes Written(const QvMatrix* matrix) {
        // The stream starts from an empty block and manages its own buffer. Closing hands that
        // buffer over through the second block, so the bytes are copied and the buffer is freed
        // here; TearDown would otherwise count it as left.
        QvMemoryBlock none = {nullptr, 0};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
        EXPECT_EQ(QvMatrixStreamWrite(matrix, stream), matrix);
        QvMemoryBlock block = {nullptr, 0};
        QvStreamClose(stream, &block);
        Bytes bytes(block.base, block.base + block.size);
        QvFree(block.base);
        return bytes;
    }

    QvMatrix* NewMatrix() {
        QvMatrix* matrix = QvMatrixCreate();
        matrices.push_back(matrix);
        return matrix;
    }

    std::vector<std::string> Asserts() const {
        return test::AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    test::RecordingMemoryTable memory;
    test::RecordingEngineDebugHandler debug;
    std::vector<QvStream*> streams;
    std::vector<QvMatrix*> matrices;
};

TEST_F(QvMatrixStreamTest, TheIdentityIsWrittenAsAnOrthonormalRecord) {
    QvMatrix* identity = NewMatrix();
    ASSERT_EQ(identity->flags, 0x20003u);
    EXPECT_EQ(QvMatrixStreamGetSize(identity), 64u);

    const Bytes bytes = Written(identity);
    // The outer header takes 12 bytes and states 12 + 52 = 64 for the struct chunk inside, 76
    // together. The inner header starts at 12, the rows at 24 and the type word at 24 + 48 = 72.
    ASSERT_EQ(bytes.size(), 76u);
    EXPECT_EQ(U32At(bytes, 0), 0x0Du);
    EXPECT_EQ(U32At(bytes, 4), 64u);
    EXPECT_EQ(U32At(bytes, 8), currentStamp);
    EXPECT_EQ(U32At(bytes, 12), 0x01u);
    EXPECT_EQ(U32At(bytes, 16), 52u);
    EXPECT_EQ(U32At(bytes, 20), currentStamp);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) {
            const float value = F32At(bytes, 24 + 12 * row + 4 * column);
            // Even an identity is straightened on the way out, so its diagonal may miss 1 by a
            // small error, while the zeros stay exact.
            if (row == column)
                EXPECT_NEAR(value, 1.0f, std::ldexp(1.0f, -11));
            else
                EXPECT_EQ(value, 0.0f);
        }
    EXPECT_EQ(U32At(bytes, 72), 3u);
}

TEST_F(QvMatrixStreamTest, DriftedAxesAreStraightenedOnTheWayOutAndIn) {
    QvMatrix* drifted = NewMatrix();
    drifted->right = {1.01f, 0.02f, 0.0f};
    drifted->up = {-0.01f, 0.99f, 0.03f};
    drifted->at = {0.0f, -0.02f, 1.02f};
    drifted->pos = {5.0f, 6.0f, 7.0f};
    drifted->flags = 3;
    QvMatrix before;
    std::memcpy(&before, drifted, sizeof before);

    Bytes bytes = Written(drifted);
    // Straightening has to work on a copy: writing a matrix must not change it.
    EXPECT_EQ(std::memcmp(&before, drifted, sizeof before), 0);
    QvMatrix written = {};
    written.right = {F32At(bytes, 24), F32At(bytes, 28), F32At(bytes, 32)};
    written.up = {F32At(bytes, 36), F32At(bytes, 40), F32At(bytes, 44)};
    written.at = {F32At(bytes, 48), F32At(bytes, 52), F32At(bytes, 56)};
    EXPECT_LT(_qvMatrixNormalError(&written), 1e-5f);
    EXPECT_LT(_qvMatrixOrthogonalError(&written), 1e-5f);
    EXPECT_EQ(F32At(bytes, 60), 5.0f);

    QvStream* stream = Reader(bytes);
    uint32_t length = 0;
    // Finding the chunk consumes the outer header and leaves the stream at the struct chunk, where
    // QvMatrixStreamRead starts.
    ASSERT_TRUE(QvStreamFindChunk(stream, qvID_MATRIX, &length, nullptr));
    EXPECT_EQ(length, 64u);
    // Without a target the read creates a matrix, which the caller then has to destroy.
    QvMatrix* read = QvMatrixStreamRead(stream, nullptr);
    ASSERT_NE(read, nullptr);
    matrices.push_back(read);
    EXPECT_EQ(read->flags, 3u);
    EXPECT_LT(_qvMatrixNormalError(read), 1e-5f);
    EXPECT_NEAR(read->right.y, written.right.y, 1e-3f);
    EXPECT_EQ(read->pos.z, 7.0f);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvMatrixStreamTest, AGeneralMatrixComesBackExactlyWithItsFlagsCleared) {
    QvMatrix* general = NewMatrix();
    const QvV3d scale = {2.0f, 3.0f, 4.0f};
    QvMatrixScale(general, &scale, qvCOMBINE_REPLACE);
    general->pos = {-1.5f, 0.25f, 8.0f};
    ASSERT_EQ(general->flags & 3u, 0u);
    Bytes bytes = Written(general);

    QvMatrix* target = NewMatrix();
    QvStream* stream = Reader(bytes);
    ASSERT_TRUE(QvStreamFindChunk(stream, qvID_MATRIX, nullptr, nullptr));
    ASSERT_EQ(QvMatrixStreamRead(stream, target), target);
    // The target was created as an identity, so 0 shows that its old flags are gone. Without the
    // orthonormal bits the rows are not straightened, which is why they can be compared bit for
    // bit.
    EXPECT_EQ(target->flags, 0u);
    EXPECT_EQ(std::memcmp(&target->right, &general->right, sizeof(QvV3d)), 0);
    EXPECT_EQ(std::memcmp(&target->up, &general->up, sizeof(QvV3d)), 0);
    EXPECT_EQ(std::memcmp(&target->at, &general->at, sizeof(QvV3d)), 0);
    EXPECT_EQ(std::memcmp(&target->pos, &general->pos, sizeof(QvV3d)), 0);
}

TEST_F(QvMatrixStreamTest, PayloadsOfOtherLengthsReadAsFarAsTheyGo) {
    // 48 bytes: the rows, no type.
    Bytes shortPayload = Join({Header(qvID_STRUCT, 48), Prefix(Record(3), 48), Header(0x99, 0)});
    QvMatrix* target = NewMatrix();
    // The record had type 3 before the cut, but a missing type counts as 0, so the rows are not
    // straightened. Reading past the payload would take 0x99 from the next header as the type.
    ASSERT_EQ(QvMatrixStreamRead(Reader(shortPayload), target), target);
    EXPECT_EQ(target->flags, 0u);
    ExpectRows(target, 1.0f);
    EXPECT_TRUE(Asserts().empty());

    // 60 bytes: the record, then 8 bytes passed over.
    Bytes longPayload =
        Join({Header(qvID_STRUCT, 60), Record(0), Bytes(8, 0xAB), Header(0x99, 0)});
    QvStream* stream = Reader(longPayload);
    ASSERT_EQ(QvMatrixStreamRead(stream, target), target);
    ExpectRows(target, 1.0f);
    EXPECT_EQ(Asserts(), Reported({"size <= sizeof(mat)"}));
    // The next chunk is found because the 8 spare bytes were passed over; otherwise 0xABABABAB
    // would be taken for a chunk type.
    EXPECT_TRUE(QvStreamFindChunk(stream, 0x99, nullptr, nullptr));

    // Axes that cannot be made orthonormal are kept as flagged, and reported.
    Bytes zeroAxes = Join({Header(qvID_STRUCT, 52), Bytes(48, 0)});
    PutU32(zeroAxes, 3);
    debug.reports.clear();
    ASSERT_EQ(QvMatrixStreamRead(Reader(zeroAxes), target), target);
    EXPECT_EQ(target->flags, 3u);
    EXPECT_EQ(Asserts(),
              Reported({"qvMatrixIsNormal(dst, _NORMAL_TOL) && "
                        "qvMatrixIsOrthogonal(dst, _ORTHOGONAL_TOL) && "
                        "((_DETERMINANT_TOL <= _qvMatrixDeterminant(dst)))",
                        "( (qvMATRIXTYPEORTHONORMAL & flags) != (qvMATRIXTYPEORTHONORMAL) ) || "
                        "qvMatrixIsOrthonormal(matrix, _ORTHONORMAL_TOL)"}));
}

TEST_F(QvMatrixStreamTest, ABrokenChunkIsAReadErrorAndLeavesTheMatrixAlone) {
    // The error recorded is the first one raised, by the stream or the chunk
    // reader; the report of this read always says what failed.
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t recorded;
    };
    // Cutting at 32 leaves the header and five floats. In the third case the record is complete,
    // but 3 of the 8 extra bytes promised by the length follow, and that still fails the read.
    const Case cases[] = {
        {"empty stream", {}, E_QV_ENDOFSTREAM},
        {"record cut short", Prefix(Join({Header(qvID_STRUCT, 52), Record(0)}), 32),
         E_QV_ENDOFSTREAM},
        {"extra bytes cut short", Join({Header(qvID_STRUCT, 60), Record(0), Bytes(3, 0)}),
         E_QV_ENDOFSTREAM},
        {"newer version", Join({Header(qvID_STRUCT, 52, 0x1C03002D), Record(0)}),
         E_QV_BADVERSION},
    };
    QvMatrix* target = NewMatrix();
    QvMatrix before;
    std::memcpy(&before, target, sizeof before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        debug.reports.clear();
        Bytes bytes = c.bytes;
        EXPECT_EQ(QvMatrixStreamRead(Reader(bytes), target), nullptr);
        // The target may be filled only after the whole chunk has been read, or a late failure
        // would leave it half changed.
        EXPECT_EQ(std::memcmp(&before, target, sizeof before), 0);
        const QvError error = TakeError();
        EXPECT_EQ(error.errorCode, c.recorded);
        if constexpr (test::kReportsChecks) {
            const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
            ASSERT_FALSE(errors.empty());
            EXPECT_NE(errors.back().find("Read error on stream"), std::string::npos);
        }
    }

    // Nothing is created for a chunk that cannot be read.
    const size_t liveBefore = memory.live.size();
    Bytes bytes = Prefix(Join({Header(qvID_STRUCT, 52), Record(0)}), 40);
    EXPECT_EQ(QvMatrixStreamRead(Reader(bytes), nullptr), nullptr);
    EXPECT_EQ(memory.live.size(), liveBefore);
}

TEST_F(QvMatrixStreamTest, AFailedWriteIsAWriteError) {
    struct Log {
        int writes = 0;
        int failAt = 0;
    } log;
    QvStreamCustom custom = {nullptr, nullptr,
                             [](void* data, const void*, uint32_t) {
                                 auto* l = static_cast<Log*>(data);
                                 // Counts the call and refuses the one numbered failAt: with 1,
                                 // call 0 succeeds and call 1 fails.
                                 return l->writes++ != l->failAt;
                             },
                             nullptr, &log};
    QvMatrix* matrix = NewMatrix();
    for (int failAt = 0; failAt < 3; ++failAt) {
        SCOPED_TRACE(failAt);
        log = Log{0, failAt};
        debug.reports.clear();
        QvStream* stream = QvStreamOpen(qvSTREAMCUSTOM, qvSTREAMWRITE, &custom);
        EXPECT_EQ(QvMatrixStreamWrite(matrix, stream), nullptr);
        // Writing stops at the first refusal, so no call follows the failed one.
        EXPECT_EQ(log.writes, failAt + 1);
        EXPECT_EQ(TakeError().errorCode, E_QV_WRITE);
        if constexpr (test::kReportsChecks) {
            const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
            ASSERT_FALSE(errors.empty());
            EXPECT_NE(errors.back().find("Write error on stream"), std::string::npos);
        }
        QvStreamClose(stream, nullptr);
    }
}

TEST_F(QvMatrixStreamTest, TheRecordAloneCanBeRead) {
    Bytes bytes = Join({Header(qvID_STRUCT, 60), Record(7), Bytes(8, 0), Header(qvID_STRUCT, 48),
                        Prefix(Record(3), 48), Header(0x99, 0)});
    QvStream* stream = Reader(bytes);
    QvMatrixChunkInfo info = {};
    int32_t bytesRead = 0;
    ASSERT_EQ(QvMatrixChunkInfoRead(stream, &info, &bytesRead), &info);
    // The count covers the 12 bytes of the header and the whole payload of 60, including the 8
    // bytes passed over.
    EXPECT_EQ(bytesRead, 72);
    EXPECT_EQ(info.right.x, 1.0f);
    EXPECT_EQ(info.pos.z, 12.0f);
    EXPECT_EQ(info.type, 7u);  // taken as stored

    // A short payload stops at its end instead of reading into the next chunk.
    ASSERT_EQ(QvMatrixChunkInfoRead(stream, &info, &bytesRead), &info);
    EXPECT_EQ(bytesRead, 60);
    EXPECT_EQ(info.pos.z, 12.0f);
    // Neither the 7 left from the first read nor the 3 cut off the payload: a missing type is set
    // to 0.
    EXPECT_EQ(info.type, 0u);
    // This reader reports the short payload and took the long one quietly, the reverse of
    // QvMatrixStreamRead.
    EXPECT_EQ(Asserts(), Reported({"size >= sizeof(mat)"}));
    EXPECT_TRUE(QvStreamFindChunk(stream, 0x99, nullptr, nullptr));

    // A failed read leaves the caller's record as it was.
    Bytes cut = Prefix(Join({Header(qvID_STRUCT, 52), Record(1)}), 30);
    EXPECT_EQ(QvMatrixChunkInfoRead(Reader(cut), &info, &bytesRead), nullptr);
    EXPECT_EQ(info.right.x, 1.0f);
    EXPECT_NE(TakeError().errorCode, E_QV_NOERROR);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(debug.TextsOf(qvDEBUGERROR).size(), 2u);  // the stream's and this read's
    }
}

}  // namespace
