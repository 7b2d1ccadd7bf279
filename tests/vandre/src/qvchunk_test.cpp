/*
 * Checks the chunk layer on memory streams: header encoding and version stamps, the search for a
 * chunk, arrays of numbers, and string chunks. Input is assembled from Header, Text and Join, and
 * output is compared with bytes built the same way. Engine calls run against a recording memory
 * table and debug handler, so tests can check allocations and messages as well as results. Errors
 * stay pending until fetched, so tests call TakeError between steps whose error codes matter.
 * Message checks depend on kReportsChecks, while return values and error codes are checked in
 * either case.
 */
#include "vandre/src/qvchunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/vandre/lasterror.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"

namespace {

using test::TakeError;

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The default stamp decodes to version 0x37002 and build 0x2D. Nothing ties the length to the
// bytes that follow, which lets tests build headers that lie.
Bytes Header(uint32_t type, uint32_t length, uint32_t stamp = 0x1C02002D) {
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

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class QvChunkTest : public ::testing::Test {
protected:
    // The modules open on the recording table, so their allocations are tracked too. The last call
    // drops any error left from opening.
    void SetUp() override {
        modules.emplace(&memory.table);
        ASSERT_TRUE(modules->Opened());
        TakeError();
    }
    // Streams and blocks are released while the modules are still open. The leak check comes after
    // the reset, because the modules' own memory must be gone as well.
    void TearDown() override {
        for (QvStream* stream : streams) QvStreamClose(stream, nullptr);
        for (void* block : blocks) QvFree(block);
        modules.reset();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    // A read stream over `bytes`, which must outlive it.
    QvStream* Reader(Bytes& bytes) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        streams.push_back(stream);
        return stream;
    }

    // Not added to the streams list, because Written closes it; closing it again in TearDown would
    // be a double close.
    QvStream* Writer() {
        QvMemoryBlock none = {nullptr, 0};
        return QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    }

    // Closes a writer and gives what it wrote.
    Bytes Written(QvStream* stream) {
        QvMemoryBlock block = {nullptr, 0};
        QvStreamClose(stream, &block);
        // The closed stream's buffer now belongs to the caller: copy it, then free it.
        Bytes bytes(block.base, block.base + block.size);
        QvFree(block.base);
        return bytes;
    }

    // Declared before the modules, so it is destroyed after them and the table stays valid while
    // they close.
    test::RecordingMemoryTable memory;
    std::optional<test::EngineStreamModules> modules;
    test::RecordingEngineDebugHandler debug;
    std::vector<QvStream*> streams;
    std::vector<void*> blocks;
};

TEST_F(QvChunkTest, HeadersAreThreeLittleEndianWordsWithTheLibraryStamp) {
    QvStream* writer = Writer();
    ASSERT_EQ(_qvStreamWriteVersionedChunkHeader(writer, qvID_TEXTURE, 0x01020304,
                                                 qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER),
              writer);
    Bytes bytes = Written(writer);
    // The length 0x01020304 has four different bytes, so a wrong byte order would show.
    EXPECT_EQ(bytes, (Bytes{0x06, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x2D, 0x00, 0x02, 0x1C}));

    // In a new-style stamp the build is the low 16 bits, and the version comes from the upper
    // half: 0x18000001 >> 14 gives 0x6000, plus 0x30000 is 0x36000, build 1. With an upper half of
    // zero the stamp is the version shifted right by 8, so 0x0310 means 0x31000.
    const struct {
        uint32_t stamp;
        uint32_t version;
        uint32_t build;
    } cases[] = {
        {0x1C02002D, 0x37002, 0x2D},
        {0x0310, 0x31000, 0},            // old style: the version alone
        {0xFFFF, 0xFFFF00, 0},
        {0x18000001, 0x36000, 1},
        {0xFFFFFFFF, 0x3FF3F + 0x30000, 0xFFFF},
    };
    for (const auto& c : cases) {
        Bytes header = Header(7, 12, c.stamp);
        uint32_t type = 0;
        uint32_t length = 0;
        uint32_t version = 0;
        uint32_t build = 0;
        ASSERT_TRUE(_qvStreamReadChunkHeader(Reader(header), &type, &length, &version, &build));
        EXPECT_EQ(type, 7u);
        EXPECT_EQ(length, 12u);
        EXPECT_EQ(version, c.version) << std::hex << c.stamp;
        EXPECT_EQ(build, c.build) << std::hex << c.stamp;
        // Every output is optional.
        Bytes again = Header(7, 12, c.stamp);
        EXPECT_TRUE(_qvStreamReadChunkHeader(Reader(again), nullptr, nullptr, nullptr, nullptr));
    }
}

TEST_F(QvChunkTest, AShortHeaderIsAReadError) {
    Bytes bytes = Header(1, 4);
    // One byte short of a header. The type's four bytes are there, yet the output must keep its
    // 99: nothing is stored unless the whole header was read.
    bytes.resize(11);
    QvStream* stream = Reader(bytes);
    uint32_t type = 99;
    EXPECT_FALSE(_qvStreamReadChunkHeader(stream, &type, nullptr, nullptr, nullptr));
    EXPECT_EQ(type, 99u);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
        // The stream reports its end first, then the header reader adds its own read error.
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_TRUE(Contains(errors[0], "E_QV_ENDOFSTREAM"));
        EXPECT_TRUE(Contains(errors[1], "E_QV_READ : Read error on stream"));
    }
}

TEST_F(QvChunkTest, HeaderInfoMarksComplexTypes) {
    for (uint32_t type = 0; type < 0x30; ++type) {
        // The length of 5 has no payload behind it, which is fine because only the header is read.
        Bytes bytes = Header(type, 5, 0x1C02002D);
        _QvChunkHeaderInfo info = {};
        QvStream* stream = Reader(bytes);
        ASSERT_EQ(QvStreamReadChunkHeaderInfo(stream, &info), stream);
        // The full list of complex types below 0x30. A type added to or removed from the engine's
        // set must be changed here too.
        const bool complex = type == 5 || type == 6 || type == 7 || type == 8 || type == 9 ||
                             type == 10 || type == 11 || type == 14 || type == 15 || type == 16 ||
                             type == 18 || type == 20 || type == 26;
        EXPECT_EQ(info.isComplex, complex) << type;
        EXPECT_EQ(info.type, type);
        EXPECT_EQ(info.length, 5u);
        EXPECT_EQ(info.version, 0x37002u);
        EXPECT_EQ(info.buildNum, 0x2Du);
    }
    Bytes empty;
    _QvChunkHeaderInfo info = {};
    EXPECT_EQ(QvStreamReadChunkHeaderInfo(Reader(empty), &info), nullptr);
}

TEST_F(QvChunkTest, FindChunkSkipsOtherChunksAndChecksTheVersion) {
    // A 3-byte payload and an empty one come first, so the skip has to use exact lengths without
    // rounding up to words.
    Bytes bytes = Join({Header(qvID_STRUCT, 3), Text("abc"), Header(qvID_STRING, 0),
                        Header(qvID_MATRIX, 4), Text("MTRX")});
    QvStream* stream = Reader(bytes);
    uint32_t length = 0;
    uint32_t version = 0;
    ASSERT_TRUE(QvStreamFindChunk(stream, qvID_MATRIX, &length, &version));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(version, 0x37002u);
    char payload[4];
    // A successful search leaves the stream at the first payload byte of the chunk it found.
    ASSERT_EQ(QvStreamRead(stream, payload, 4), 4u);
    EXPECT_EQ(std::string(payload, 4), "MTRX");
    EXPECT_TRUE(debug.reports.empty());

    // Running out of chunks fails.
    EXPECT_FALSE(QvStreamFindChunk(stream, qvID_MATRIX, nullptr, nullptr));
    EXPECT_EQ(TakeError().errorCode, E_QV_ENDOFSTREAM);
}

// Versions from 0x35000 to 0x37002 are accepted, with a message at the lower bound itself. One
// step outside either end the chunk is refused with E_QV_BADVERSION.
TEST_F(QvChunkTest, FindChunkVersions) {
    const struct {
        uint32_t version;
        bool found;
        const char* message;
    } cases[] = {
        {0x37002, true, nullptr},
        {0x36000, true, nullptr},
        {0x35000, true,
         "Old version data (0x35000) encountered, content may be sub-optimal and may require "
         "conversion during streaming. Please see the UpdatingYourQVGAssets whitepaper for details"},
        // The stamp holds six bits of the last version byte: 0x34F3F is the last before the base.
        {0x34F3F, false,
         "Old version 0x34f3f < qvLIBRARYBASEVERSION 0x35000, and should be converted with an "
         "older library"},
        {0x37003, false, "Version 0x37003 is newer than qvLIBRARYCURRENTVERSION 0x37002"},
    };
    for (const auto& c : cases) {
        // Reports pile up in the handler, so they are cleared for the count below to cover one
        // case.
        debug.reports.clear();
        // Stamps for versions 0x3xxyy with yy below 0x40.
        const uint32_t stamp = (((c.version - 0x30000) & 0x3FF00) << 14) | ((c.version & 0x3F) << 16) | 1;
        Bytes bytes = Header(qvID_CAMERA, 0, stamp);
        uint32_t version = 0;
        EXPECT_EQ(QvStreamFindChunk(Reader(bytes), qvID_CAMERA, nullptr, &version), c.found)
            << std::hex << c.version;
        const QvError error = TakeError();
        EXPECT_EQ(error.errorCode, c.found ? E_QV_NOERROR : E_QV_BADVERSION);
        const std::vector<std::string> messages = debug.TextsOf(qvDEBUGMESSAGE);
        if (c.message == nullptr || !test::kReportsChecks) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), test::Reported(1));
            EXPECT_TRUE(Contains(messages[0], c.message)) << messages[0];
        }
        // The version output is checked only on success; the test makes no promise about it after
        // a refusal.
        if (c.found) {
            EXPECT_EQ(version, c.version);
        }
    }
}

TEST_F(QvChunkTest, ACorruptLengthEndsTheSearchCleanly) {
    // The STRUCT claims almost 4 GiB while only 12 bytes follow. The MATRIX header lies inside
    // that claimed payload, so finding it would mean the skip had gone wrong.
    Bytes bytes = Join({Header(qvID_STRUCT, 0xFFFFFFF0u), Header(qvID_MATRIX, 0)});
    EXPECT_FALSE(QvStreamFindChunk(Reader(bytes), qvID_MATRIX, nullptr, nullptr));
    EXPECT_EQ(TakeError().errorCode, E_QV_ENDOFSTREAM);
}

TEST_F(QvChunkTest, ArraysAreLittleEndianWhateverTheirWordSize) {
    const float reals[2] = {1.0f, -2.5f};
    const int32_t ints[2] = {0x01020304, -2};
    const int16_t shorts[3] = {0x0102, -1, 7};
    QvStream* writer = Writer();
    // The sizes are in bytes, not elements.
    ASSERT_EQ(QvStreamWriteReal(writer, reals, sizeof reals), writer);
    ASSERT_EQ(QvStreamWriteInt32(writer, ints, sizeof ints), writer);
    ASSERT_EQ(QvStreamWriteInt16(writer, shorts, sizeof shorts), writer);
    // A write of no bytes succeeds and adds nothing, so the expected data ends with the shorts.
    ASSERT_EQ(QvStreamWriteInt32(writer, ints, 0), writer);
    Bytes bytes = Written(writer);
    EXPECT_EQ(bytes, (Bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0,   // reals
                            0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF,   // ints
                            0x02, 0x01, 0xFF, 0xFF, 0x07, 0x00}));            // shorts

    float realsIn[2] = {};
    int32_t intsIn[2] = {};
    int16_t shortsIn[3] = {};
    QvStream* reader = Reader(bytes);
    ASSERT_EQ(QvStreamReadReal(reader, realsIn, sizeof realsIn), reader);
    ASSERT_EQ(QvStreamReadInt32(reader, intsIn, sizeof intsIn), reader);
    ASSERT_EQ(QvStreamReadInt16(reader, shortsIn, sizeof shortsIn), reader);
    EXPECT_EQ(realsIn[1], -2.5f);
    EXPECT_EQ(intsIn[0], 0x01020304);
    EXPECT_EQ(intsIn[1], -2);
    EXPECT_EQ(shortsIn[1], -1);
    EXPECT_EQ(shortsIn[2], 7);
}

TEST_F(QvChunkTest, AShortArrayReadFails) {
    // Six of the eight bytes asked for. The first integer is complete, but a partial array still
    // counts as a failure.
    Bytes bytes = {1, 0, 0, 0, 2, 0};
    int32_t ints[2] = {};
    EXPECT_EQ(QvStreamReadInt32(Reader(bytes), ints, sizeof ints), nullptr);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_TRUE(Contains(errors[0], "E_QV_ENDOFSTREAM"));
        EXPECT_TRUE(Contains(errors[1], "E_QV_READ"));
    }
}

// Passed as the custom stream's data pointer, so the write callback can record each size and
// choose when to fail.
struct WriteLog {
    std::vector<uint32_t> sizes;
    // The default is an index no test reaches, so every write succeeds until a test sets it.
    uint32_t failAt = 0xFFFFFFFF;  // index of the write that fails
};

TEST_F(QvChunkTest, ArrayWritesGoInPiecesAndStopAtAFailure) {
    WriteLog log;
    QvStreamCustom custom = {
        nullptr, nullptr,
        [](void* data, const void*, uint32_t length) {
            auto* l = static_cast<WriteLog*>(data);
            l->sizes.push_back(length);
            // The size was pushed just above, so size() - 1 is the index of the current write.
            return l->sizes.size() - 1 != l->failAt;
        },
        nullptr, &log};
    QvStream* writer = QvStreamOpen(qvSTREAMCUSTOM, qvSTREAMWRITE, &custom);
    std::vector<float> reals(150, 1.0f);  // 600 bytes
    EXPECT_EQ(QvStreamWriteReal(writer, reals.data(), 600), writer);
    // 600 bytes go out as 256 + 256 + 88, so no piece is longer than 256 bytes.
    EXPECT_EQ(log.sizes, (std::vector<uint32_t>{256, 256, 88}));

    // Indexes count from the start of the list, so failAt only works as meant after a clear.
    log.sizes.clear();
    log.failAt = 1;
    EXPECT_EQ(QvStreamWriteReal(writer, reals.data(), 600), nullptr);
    // The second piece fails and the third is never tried.
    EXPECT_EQ(log.sizes.size(), 2u);

    log.sizes.clear();
    log.failAt = 0;
    const int32_t ints[2] = {1, 2};
    EXPECT_EQ(QvStreamWriteInt32(writer, ints, sizeof ints), nullptr);
    // Closed here and not in TearDown, because the stream's data pointer refers to the local log.
    QvStreamClose(writer, nullptr);
}

TEST_F(QvChunkTest, ByteOrderConversionsCheckTheirSize) {
    uint8_t words[6] = {1, 2, 3, 4, 5, 6};
    // Conversion is in place and returns its argument. On a little-endian machine the bytes stay
    // as they are, which the checks on the first and last byte rely on.
    EXPECT_EQ(QvMemLittleEndian32(words, 4), words);
    EXPECT_EQ(QvMemNative32(words, 4), words);
    EXPECT_EQ(QvMemLittleEndian16(words, 6), words);
    EXPECT_EQ(QvMemNative16(words, 6), words);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[5], 6);
    EXPECT_TRUE(debug.reports.empty());
    // Six bytes are whole 16-bit words but not whole 32-bit ones, and five are neither.
    QvMemLittleEndian32(words, 6);
    QvMemNative16(words, 5);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> asserts = debug.TextsOf(qvDEBUGASSERT);
        ASSERT_EQ(asserts.size(), 2u);
        EXPECT_TRUE(Contains(asserts[0], "(size & 3) == 0"));
        EXPECT_TRUE(Contains(asserts[1], "(size & 1) == 0"));
    }
}

TEST_F(QvChunkTest, StringChunksPadToWholeWords) {
    // The size counts the terminator and rounds up to four: "abc" needs 4 bytes, "abcd" needs 5
    // and takes 8. Null counts as an empty text, and the 12-byte header is not included.
    EXPECT_EQ(_qvStringStreamGetSize("abc"), 4u);
    EXPECT_EQ(_qvStringStreamGetSize("abcd"), 8u);
    EXPECT_EQ(_qvStringStreamGetSize(""), 4u);
    EXPECT_EQ(_qvStringStreamGetSize(nullptr), 4u);

    QvStream* writer = Writer();
    EXPECT_NE(_qvStringStreamWrite("abcd", writer), nullptr);
    EXPECT_NE(_qvStringStreamWrite(nullptr, writer), nullptr);
    Bytes bytes = Written(writer);
    EXPECT_EQ(bytes, Join({Header(qvID_STRING, 8), Text("abcd"), Bytes(4, 0),
                           Header(qvID_STRING, 4), Bytes(4, 0)}));
}

TEST_F(QvChunkTest, FindAndReadTakesNarrowAndWideTexts) {
    // The STRUCT must be skipped, and the wide text is four 16-bit units: A, B, a terminator and
    // padding.
    Bytes bytes = Join({Header(qvID_STRUCT, 2), Text("zz"),
                        Header(qvID_WIDESTRING, 8), Bytes{0x41, 0, 0x42, 0, 0, 0, 0, 0},
                        Header(qvID_STRING, 8), Text("name"), Bytes(4, 0)});
    QvStream* stream = Reader(bytes);
    char buffer[16];
    EXPECT_EQ(_qvStringStreamFindAndRead(buffer, stream, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "AB");
    // With no buffer the reader allocates one, here of the chunk's 8 bytes, and the caller must
    // free it.
    char* allocated = _qvStringStreamFindAndRead(nullptr, stream, 0);
    ASSERT_NE(allocated, nullptr);
    blocks.push_back(allocated);
    EXPECT_STREQ(allocated, "name");
    EXPECT_EQ(memory.allocations.back().size, 8u);
    EXPECT_EQ(memory.allocations.back().hint, 0x30002u);
}

TEST_F(QvChunkTest, ALongWideTextKeepsTheLowBytes) {
    // The wide payload is 150 * 2 + 2 = 302 bytes, more than the 200-byte buffer. Only the
    // narrowed text and its terminator, 151 bytes, have to fit.
    std::string text(150, 'w');
    Bytes wide;
    for (char c : text) {
        wide.push_back(static_cast<uint8_t>(c));
        wide.push_back(0x01);  // a high byte the engine drops
    }
    wide.push_back(0);
    wide.push_back(0);
    Bytes bytes = Join({Header(qvID_WIDESTRING, static_cast<uint32_t>(wide.size())), wide});
    char buffer[200];
    ASSERT_EQ(_qvStringStreamFindAndRead(buffer, Reader(bytes), sizeof buffer), buffer);
    EXPECT_EQ(std::string(buffer), text);
}

TEST_F(QvChunkTest, FindAndReadRefusesBadStringChunks) {
    // A text longer than the caller's buffer is passed over, not copied.
    Bytes bytes = Join({Header(qvID_STRING, 12), Text("long enough"), Bytes(1, 0),
                        Header(qvID_STRING, 4), Text("ok"), Bytes(2, 0)});
    QvStream* stream = Reader(bytes);
    char small[8] = "intact";
    EXPECT_EQ(_qvStringStreamFindAndRead(small, stream, sizeof small), nullptr);
    EXPECT_STREQ(small, "intact");
    EXPECT_EQ(TakeError().errorCode, E_QV_BADPARAM);
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(debug.TextsOf(qvDEBUGERROR).empty());
        EXPECT_TRUE(Contains(debug.TextsOf(qvDEBUGERROR).back(),
                             "A string of 12 bytes does not fit a buffer of 8 bytes"));
    }
    // This works only if the refused chunk was skipped whole; otherwise the search would resume in
    // the middle of its text.
    EXPECT_EQ(_qvStringStreamFindAndRead(small, stream, sizeof small), small);
    EXPECT_STREQ(small, "ok");

    // A string chunk must hold a terminator, so four plain letters or no bytes at all are read
    // errors. Stamp 0x1C03002D is version 0x37003, one above the current. In the last case the
    // error comes from the STRUCT, whose stamp 0x0300 means 0x30000, below the 0x35000 base:
    // chunks that are merely passed over have their version checked too.
    const struct {
        const char* what;
        Bytes bytes;
        int32_t error;
    } cases[] = {
        {"unterminated", Join({Header(qvID_STRING, 4), Text("abcd")}), E_QV_READ},
        {"empty", Header(qvID_STRING, 0), E_QV_READ},
        {"truncated", Join({Header(qvID_STRING, 8), Text("abc")}), E_QV_ENDOFSTREAM},
        {"too new", Join({Header(qvID_STRING, 4, 0x1C03002D), Text("abc"), Bytes(1, 0)}),
         E_QV_BADVERSION},
        {"skipped too new", Join({Header(qvID_STRUCT, 0, 0x0300), Header(qvID_STRING, 4)}),
         E_QV_BADVERSION},
    };
    for (const auto& c : cases) {
        Bytes data = c.bytes;
        char buffer[16];
        EXPECT_EQ(_qvStringStreamFindAndRead(buffer, Reader(data), sizeof buffer), nullptr) << c.what;
        EXPECT_EQ(TakeError().errorCode, c.error) << c.what;
        // The same bytes again without a buffer, so that the failure paths also run with memory
        // the reader would have to release.
        Bytes again = c.bytes;
        EXPECT_EQ(_qvStringStreamFindAndRead(nullptr, Reader(again), 0), nullptr) << c.what;
        TakeError();
    }
    // A buffer the reader allocated is freed again (TearDown checks nothing is left).

    // Without a buffer, a length the stream cannot give allocates nothing.
    Bytes huge = Join({Header(qvID_STRING, 0xB0000000u), Text("abc"), Bytes(1, 0)});
    // Cleared before Reader runs, so opening the stream may add records of its own. The limit of
    // 4096 leaves room for those but not for the claimed 0xB0000000 bytes.
    memory.allocations.clear();
    EXPECT_EQ(_qvStringStreamFindAndRead(nullptr, Reader(huge), 0), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_ENDOFSTREAM);
    for (const test::RecordedAllocation& a : memory.allocations) EXPECT_LE(a.size, 4096u);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(Contains(debug.TextsOf(qvDEBUGMESSAGE).back(),
                             "STRING chunk of 2952790016 bytes is more than the 4 bytes left"));
    }
}

}  // namespace
