/*
 * Exercises the stream layer over its kinds of backing: memory blocks, files opened by name, files
 * the caller already holds, and caller-supplied functions. The fixture opens the engine's stream
 * modules on a recording memory table, so tests can count allocations and TearDown can demand that
 * no block is left. Errors are observed twice, as the pending error that TakeError fetches and as
 * texts collected by the debug handler, the latter compared only where the build reports checks. A
 * block handed out by QvStreamClose belongs to the test and goes into callerBlocks. The file tests
 * add a console file system on temporary drives.
 */
#include "vandre/src/qvstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/kernelfixture.h"
#include "tests/vandre/lasterror.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

using test::TakeError;

// Reports carry more text than the part a test cares about, so they are searched for a fragment
// instead of compared whole.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class QvStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Opening comes first, then the pending error and the reports are dropped, so a test sees
        // just what its own calls cause.
        modules.emplace(&memory.table);
        ASSERT_TRUE(modules->Opened());
        TakeError();
        debug.reports.clear();
    }
    void TearDown() override {
        // Blocks taken over from closed streams are freed while the modules are still open. The
        // modules then give back their own memory, and whatever remains in memory.live has leaked.
        for (void* block : callerBlocks) QvFree(block);
        modules.reset();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    // A block of engine memory holding `text`, as an earlier written stream leaves it.
    QvMemoryBlock EngineBlock(const std::string& text) {
        // The block comes from QvMalloc because an appending stream takes it over and may resize
        // it; a stack or static buffer could not be used that way.
        auto* base = static_cast<uint8_t*>(QvMalloc(static_cast<uint32_t>(text.size()), 0));
        std::memcpy(base, text.data(), text.size());
        return {base, static_cast<uint32_t>(text.size())};
    }

    std::string ReadAll(QvStream* stream) {
        std::string text;
        // Seven bytes is less than the files hold, so the text is put together from several reads.
        // The loop ends on a read of 0, which leaves E_QV_ENDOFSTREAM pending for the caller to
        // take.
        char buffer[7];
        for (uint32_t n; (n = QvStreamRead(stream, buffer, sizeof buffer)) != 0;)
            text.append(buffer, n);
        return text;
    }

    test::RecordingMemoryTable memory;
    // An optional, so that a test can close the modules early or reopen them with other pool
    // parameters.
    std::optional<test::EngineStreamModules> modules;
    test::RecordingEngineDebugHandler debug;
    // Blocks received from QvStreamClose, which nobody else frees; a test that forgets to add one
    // here fails in TearDown.
    std::vector<void*> callerBlocks;
};

TEST_F(QvStreamTest, AMemoryStreamGrowsInStepsOfAtLeast512Bytes) {
    // A stream opened for writing starts empty and does not look at this block, so a null base
    // with a size of 99 is accepted.
    QvMemoryBlock ignored = {nullptr, 99};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &ignored);
    ASSERT_NE(stream, nullptr);
    // Opening may itself allocate for the stream record, so the log is cleared to leave the data
    // block's allocations alone in it.
    memory.allocations.clear();

    const std::vector<uint8_t> small(10, 0xA1);
    const std::vector<uint8_t> large(600, 0xB2);
    ASSERT_EQ(QvStreamWrite(stream, small.data(), 10), stream);
    ASSERT_EQ(memory.allocations.size(), 1u);
    EXPECT_EQ(memory.allocations[0].size, 512u);
    EXPECT_EQ(memory.allocations[0].hint, 0x30404u);
    EXPECT_EQ(stream->Type.memory.capacity, 512u);

    // The cursor is at 10 and 610 bytes are needed. The capacity grows by the size of the write,
    // as that exceeds 512: 512 + 600 = 1112.
    ASSERT_EQ(QvStreamWrite(stream, large.data(), 600), stream);
    ASSERT_EQ(memory.allocations.size(), 2u);
    EXPECT_EQ(memory.allocations[1].size, 1112u);
    EXPECT_EQ(memory.allocations[1].hint, 0x1030404u);

    // A small write that no longer fits adds 512.
    ASSERT_EQ(QvStreamWrite(stream, large.data(), 503), stream);
    // 610 + 503 = 1113 is one byte over the capacity of 1112. The write is smaller than the step,
    // so 512 is added: 1112 + 512 = 1624.
    EXPECT_EQ(memory.allocations[2].size, 1624u);

    QvMemoryBlock block = {nullptr, 0};
    EXPECT_TRUE(QvStreamClose(stream, &block));
    ASSERT_NE(block.base, nullptr);
    callerBlocks.push_back(block.base);
    // The block's size is the number of bytes written, 10 + 600 + 503, and not the capacity of
    // 1624.
    EXPECT_EQ(block.size, 1113u);
    EXPECT_EQ(block.base[9], 0xA1);
    EXPECT_EQ(block.base[10], 0xB2);
    EXPECT_EQ(block.base[1112], 0xB2);
}

// 64 MiB in writes of every kind (below, at and above the step, and large):
// a stream that grew by fixed steps copied its whole block on each of
// thousands of resizes and never finished.
TEST_F(QvStreamTest, ALargeWrittenStreamKeepsEveryByteInPlace) {
    QvMemoryBlock none = {nullptr, 0};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    ASSERT_NE(stream, nullptr);
    memory.allocations.clear();

    constexpr uint32_t total = 64u << 20;
    const uint32_t sizes[] = {1, 511, 512, 513, 4096, 70000};
    // As long as the largest write, because Fill builds each write at the start of this buffer.
    std::vector<uint8_t> chunk(70000);
    // Write i: its own byte throughout, its number at both ends.
    const auto Fill = [&chunk](size_t i, uint32_t n) {
        // memset keeps the low byte of i * 31 + 7: write 0 is filled with 7, write 1 with 38,
        // write 9 with 286 - 256 = 30. The bytes repeat after 256 writes, which is why the number
        // is stamped in as well.
        std::memset(chunk.data(), static_cast<int>(i * 31 + 7), n);
        const uint32_t stamp = static_cast<uint32_t>(i);
        // Two stamps of four bytes need eight bytes to stand apart, so the one-byte writes carry
        // the fill byte alone.
        if (n >= 2 * sizeof stamp) {
            std::memcpy(chunk.data(), &stamp, sizeof stamp);
            std::memcpy(chunk.data() + n - sizeof stamp, &stamp, sizeof stamp);
        }
    };
    // The offset at which each write begins, from which the check after closing works out where it
    // ends and what it held.
    std::vector<uint32_t> starts;
    uint32_t written = 0;
    for (size_t i = 0; written < total; ++i) {
        // One round of sizes is 75,633 bytes, so 887 rounds give 67,086,471. In the last round the
        // 70,000-byte write is cut to the 16,760 bytes still missing, which makes the total exact.
        const uint32_t n = std::min(sizes[i % std::size(sizes)], total - written);
        Fill(i, n);
        ASSERT_EQ(QvStreamWrite(stream, chunk.data(), n), stream);
        starts.push_back(written);
        written += n;
        // The cursor is checked after each write, so a lost or doubled byte shows at the write
        // that caused it.
        ASSERT_EQ(stream->Type.memory.cursor, written);
    }
    // Each resize at least a quarter larger than the last: a few dozen, not thousands.
    EXPECT_LT(memory.allocations.size(), 100u);

    QvMemoryBlock block = {nullptr, 0};
    EXPECT_TRUE(QvStreamClose(stream, &block));
    ASSERT_NE(block.base, nullptr);
    callerBlocks.push_back(block.base);
    ASSERT_EQ(block.size, total);
    for (size_t i = 0; i < starts.size(); ++i) {
        const uint32_t end = i + 1 < starts.size() ? starts[i + 1] : total;
        // Fill depends on nothing but the number and the length, so calling it again rebuilds the
        // bytes that were written and no second copy of 64 MiB is needed.
        Fill(i, end - starts[i]);
        ASSERT_EQ(std::memcmp(block.base + starts[i], chunk.data(), end - starts[i]), 0) << "write " << i;
    }
}

TEST_F(QvStreamTest, AppendingContinuesTheGivenBlock) {
    // The stream takes this block over, so the test does not free it. The block that comes back
    // from QvStreamClose is the one to release, and TearDown would find the old one if it had been
    // left behind.
    QvMemoryBlock start = EngineBlock("head:");
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMAPPEND, &start);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(QvStreamWrite(stream, "tail", 4), stream);
    QvMemoryBlock block = {nullptr, 0};
    EXPECT_TRUE(QvStreamClose(stream, &block));
    callerBlocks.push_back(block.base);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.base), block.size), "head:tail");
}

TEST_F(QvStreamTest, AWrittenBlockThatNobodyTakesIsFreed) {
    QvMemoryBlock none = {nullptr, 0};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    ASSERT_EQ(QvStreamWrite(stream, "data", 4), stream);
    // The address is read before closing, since the stream record is no longer the test's to look
    // at afterwards.
    uint8_t* written = stream->Type.memory.bytes;
    ASSERT_EQ(memory.live.count(written), 1u);
    // With no place to return the block to, closing frees it; the stream is still closed
    // successfully.
    EXPECT_TRUE(QvStreamClose(stream, nullptr));
    EXPECT_EQ(memory.live.count(written), 0u);
}

TEST_F(QvStreamTest, ReadingPastTheEndGivesWhatIsThere) {
    uint8_t bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    QvMemoryBlock block = {bytes, 9};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    ASSERT_NE(stream, nullptr);
    uint8_t out[8] = {};
    EXPECT_EQ(QvStreamRead(stream, out, 4), 4u);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);
    // Four of nine bytes are gone, so a request for eight gives the last five and raises the
    // end-of-stream error. A short count is therefore not an empty read: out holds 5 to 9 in its
    // first five places.
    EXPECT_EQ(QvStreamRead(stream, out, 8), 5u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[4], 9);
    const QvError error = TakeError();
    EXPECT_EQ(error.errorCode, E_QV_ENDOFSTREAM);
    EXPECT_EQ(error.pluginId, 1u);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(debug.TextsOf(qvDEBUGERROR).size(), 1u);
        EXPECT_TRUE(Contains(debug.TextsOf(qvDEBUGERROR)[0], "E_QV_ENDOFSTREAM : At the end of the stream."));
    }
    EXPECT_EQ(QvStreamRead(stream, out, 1), 0u);  // still at the end
    EXPECT_TRUE(QvStreamClose(stream, nullptr));
    EXPECT_EQ(bytes[0], 1);  // the caller's memory is never freed or changed
}

TEST_F(QvStreamTest, SkippingMovesForwardAndStopsAtTheEnd) {
    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QvMemoryBlock block = {bytes, 10};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    EXPECT_EQ(QvStreamSkip(stream, 0), stream);
    EXPECT_EQ(QvStreamSkip(stream, 3), stream);
    uint8_t out = 0;
    // The byte read is 3, the number of bytes skipped, and the read itself moves the cursor to 4.
    // The next skip of 6 then lands exactly on 10, which is still allowed.
    QvStreamRead(stream, &out, 1);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(QvStreamSkip(stream, 6), stream);  // exactly to the end
    EXPECT_EQ(QvStreamSkip(stream, 1), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_ENDOFSTREAM);
    // A failed skip leaves the cursor at the end and not beyond it.
    EXPECT_EQ(stream->Type.memory.cursor, 10u);

    // A skip larger than 32 bits can add up to does not wrap around.
    QvStream* again = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    QvStreamSkip(again, 4);
    // 4 + 0xFFFFFFFE is 0x100000002, which in 32 bits would come out as 2 and move the stream
    // backwards. The read that follows gives nothing, so the cursor has stopped at the end.
    EXPECT_EQ(QvStreamSkip(again, 0xFFFFFFFEu), nullptr);
    EXPECT_EQ(QvStreamRead(again, &out, 1), 0u);
    QvStreamClose(again, nullptr);
    QvStreamClose(stream, nullptr);
}

TEST_F(QvStreamTest, OpenRefusesWhatItCannotServe) {
    uint8_t bytes[4] = {};
    QvMemoryBlock block = {bytes, 4};
    QvMemoryBlock noMemory = {nullptr, 4};
    // With no stream open, the stream free list holds no block.
    QvStreamClose(QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block), nullptr);
    // Taken after a stream has been opened and closed, so that it can be compared with the count
    // after all the refusals.
    const size_t liveBefore = memory.live.size();
    // One wrong argument per row. Reading and appending both need a block with a base, unlike
    // writing, which accepts a null one.
    const struct {
        QvStreamType type;
        QvStreamAccessType access;
        const void* data;
        int32_t error;
    } cases[] = {
        {static_cast<QvStreamType>(9), qvSTREAMREAD, &block, E_QV_INVSTREAMTYPE},
        {qvSTREAMMEMORY, static_cast<QvStreamAccessType>(4), &block, E_QV_INVSTREAMACCESSTYPE},
        {qvSTREAMMEMORY, qvSTREAMREAD, &noMemory, E_QV_NULLP},
        {qvSTREAMMEMORY, qvSTREAMAPPEND, &noMemory, E_QV_NULLP},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QvStreamOpen(c.type, c.access, c.data), nullptr);
        // Taking the error also clears it for the next row; the first pending error is kept, so
        // one left over would hide those that follow.
        EXPECT_EQ(TakeError().errorCode, c.error);
    }
    // A null data pointer is a broken precondition and raises an assertion. It is the only one
    // expected, so the rows above report errors without asserting.
    EXPECT_EQ(QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, nullptr), nullptr);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(debug.TextsOf(qvDEBUGASSERT).size(), 1u);
        EXPECT_TRUE(Contains(debug.TextsOf(qvDEBUGASSERT)[0], ": pData"));
    }
    EXPECT_FALSE(QvStreamClose(nullptr, nullptr));
    // Every record went back, so the stream free list gave its block back too.
    EXPECT_EQ(memory.live.size(), liveBefore);
}

TEST_F(QvStreamTest, AccessIsCheckedBeforeUse) {
    uint8_t bytes[4] = {1, 2, 3, 4};
    QvMemoryBlock block = {bytes, 4};
    QvStream* reader = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    // Both streams are given the same block. Opening for writing must leave it untouched, which
    // the check of bytes[0] confirms at the end.
    QvStream* writer = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &block);
    uint8_t out[4];
    // The four misuses come in the order of the assertions checked below: writing to a reader,
    // reading from a writer, skipping in a writer, and reading into a null buffer.
    EXPECT_EQ(QvStreamWrite(reader, "x", 1), nullptr);
    EXPECT_EQ(QvStreamRead(writer, out, 4), 0u);
    EXPECT_EQ(QvStreamSkip(writer, 1), nullptr);
    EXPECT_EQ(QvStreamRead(reader, nullptr, 4), 0u);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> asserts = debug.TextsOf(qvDEBUGASSERT);
        ASSERT_EQ(asserts.size(), 4u);
        EXPECT_TRUE(Contains(asserts[0],
                             "(stream->accessType == qvSTREAMWRITE) || (stream->accessType == qvSTREAMAPPEND)"));
        EXPECT_TRUE(Contains(asserts[1], "stream->accessType == qvSTREAMREAD"));
        EXPECT_TRUE(Contains(asserts[3], ": buffer"));
    }
    EXPECT_EQ(bytes[0], 1);
    QvStreamClose(reader, nullptr);
    QvStreamClose(writer, nullptr);
}

// The state behind the custom stream's functions. It reaches them as the data pointer in the last
// field of QvStreamCustom, and it outlives the streams that use it.
struct CustomLog {
    std::string written;
    std::string source = "custom bytes";
    uint32_t position = 0;
    uint32_t skipped = 0;
    int closes = 0;
};

TEST_F(QvStreamTest, ACustomStreamCallsTheCallersFunctions) {
    CustomLog log;
    // The fields are, in order, the functions for closing, reading, writing and skipping, then the
    // data pointer passed to each of them.
    QvStreamCustom custom = {
        [](void* data) { ++static_cast<CustomLog*>(data)->closes; },
        [](void* data, void* buffer, uint32_t length) -> uint32_t {
            auto* l = static_cast<CustomLog*>(data);
            const uint32_t left = static_cast<uint32_t>(l->source.size()) - l->position;
            // Gives no more than what is left of the source, so the copy stays inside it.
            const uint32_t n = length < left ? length : left;
            std::memcpy(buffer, l->source.data() + l->position, n);
            l->position += n;
            return n;
        },
        [](void* data, const void* buffer, uint32_t length) {
            static_cast<CustomLog*>(data)->written.append(static_cast<const char*>(buffer), length);
            // The bytes are appended before the refusal, so a refused write still shows in the
            // log: after "four" and "abc" it holds "fourabc".
            return length != 3;  // refuses writes of three bytes
        },
        [](void* data, uint32_t offset) {
            // Adds up the offsets without moving position, and counts refused ones too: 7 + 100 =
            // 107. An offset below 100 is accepted, so the second skip returns null.
            static_cast<CustomLog*>(data)->skipped += offset;
            return offset < 100;
        },
        &log,
    };
    QvStream* reader = QvStreamOpen(qvSTREAMCUSTOM, qvSTREAMREAD, &custom);
    ASSERT_NE(reader, nullptr);
    char out[6] = {};
    EXPECT_EQ(QvStreamRead(reader, out, 6), 6u);
    EXPECT_EQ(std::string(out, 6), "custom");
    EXPECT_EQ(QvStreamSkip(reader, 7), reader);
    EXPECT_EQ(QvStreamSkip(reader, 100), nullptr);
    EXPECT_EQ(log.skipped, 107u);
    EXPECT_TRUE(QvStreamClose(reader, nullptr));
    EXPECT_EQ(log.closes, 1);

    QvStream* writer = QvStreamOpen(qvSTREAMCUSTOM, qvSTREAMWRITE, &custom);
    EXPECT_EQ(QvStreamWrite(writer, "four", 4), writer);
    EXPECT_EQ(QvStreamWrite(writer, "abc", 3), nullptr);
    EXPECT_EQ(log.written, "fourabc");
    QvStreamClose(writer, nullptr);

    // A stream without the function for a use refuses it.
    QvStreamCustom bare = {nullptr, nullptr, nullptr, nullptr, nullptr};
    QvStream* empty = QvStreamOpen(qvSTREAMCUSTOM, qvSTREAMREAD, &bare);
    EXPECT_EQ(QvStreamRead(empty, out, 1), 0u);
    EXPECT_EQ(QvStreamSkip(empty, 1), nullptr);
    EXPECT_TRUE(QvStreamClose(empty, nullptr));
}

TEST_F(QvStreamTest, PoolParametersShapeTheFreeList) {
    // The parameters count when the modules open, so the fixture's modules are closed first and
    // opened again after the change.
    modules.reset();
    _qvStreamSetPoolParams(4, 0);
    modules.emplace(&memory.table);
    // Set after opening, so the list already made keeps its blocks of four. Had 16 applied, five
    // streams would have fitted in one block.
    _qvStreamSetPoolParams(16, 1);
    ASSERT_TRUE(modules->Opened());
    memory.allocations.clear();
    std::vector<QvStream*> streams;
    uint8_t byte = 0;
    QvMemoryBlock block = {&byte, 1};
    // The streams are held open together; closing one before opening the next would reuse its
    // record and never need a second block.
    for (int i = 0; i < 5; ++i) streams.push_back(QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block));
    // Nothing reserved: the first and the fifth stream each take a block of four.
    EXPECT_EQ(memory.allocations.size(), 2u);
    for (QvStream* stream : streams) QvStreamClose(stream, nullptr);
}

TEST_F(QvStreamTest, CallsWithTheModuleClosedAssert) {
    uint8_t byte = 0;
    QvMemoryBlock block = {&byte, 1};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    QvStreamClose(stream, nullptr);
    modules.reset();
    // Closing the modules may leave reports of its own, so they are dropped and the first
    // assertion is the one raised by the open below.
    debug.reports.clear();
    EXPECT_EQ(QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block), nullptr);
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(debug.TextsOf(qvDEBUGASSERT).empty());
        EXPECT_TRUE(Contains(debug.TextsOf(qvDEBUGASSERT)[0], "streamModule.numInstances"));
    }
}

// Files through the file-system manager, on a temporary D: drive.
class QvFileStreamTest : public QvStreamTest {
protected:
    void SetUp() override {
        // The engine modules open before the file system. TearDown goes the other way round, so
        // the file system is gone before the base class looks for leaked blocks.
        QvStreamTest::SetUp();
        files.emplace();
    }
    void TearDown() override {
        files.reset();
        QvStreamTest::TearDown();
    }

    test::TempDrives drives;
    std::optional<test::ConsoleFileSystem> files;
};

TEST_F(QvFileStreamTest, WriteAppendAndReadByName) {
    QvStream* writer = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMWRITE, "d:\\Data\\out.bin");
    ASSERT_EQ(writer, nullptr);  // the directory does not exist yet
    EXPECT_EQ(TakeError().errorCode, E_QV_BADOPEN);
    // Writing a file into data creates the directory, after which the same open succeeds.
    ASSERT_TRUE(drives.Write('D', "data/keep.txt", ""));

    writer = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMWRITE, "d:\\Data\\out.bin");
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(QvStreamWrite(writer, "first ", 6), writer);
    EXPECT_TRUE(QvStreamClose(writer, nullptr));
    // The three spellings in this test reach one file: letter case does not matter, either slash
    // works, and a path without a drive falls on D:.
    QvStream* appender = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMAPPEND, "DATA/OUT.BIN");
    ASSERT_NE(appender, nullptr);
    ASSERT_EQ(QvStreamWrite(appender, "second", 6), appender);
    EXPECT_TRUE(QvStreamClose(appender, nullptr));
    EXPECT_EQ(drives.Read('D', "data/out.bin"), "first second");

    QvStream* reader = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, "d:/data/out.bin");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(QvStreamSkip(reader, 2), reader);
    // Skipping 2 drops "fi". The ten bytes left arrive as a read of seven and a short one of
    // three, which raises the end-of-stream error checked next.
    EXPECT_EQ(ReadAll(reader), "rst second");
    EXPECT_EQ(TakeError().errorCode, E_QV_ENDOFSTREAM);
    EXPECT_TRUE(QvStreamClose(reader, nullptr));
}

TEST_F(QvFileStreamTest, OpeningAMissingFileNamesIt) {
    EXPECT_EQ(QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, "d:\\missing.bin"), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_BADOPEN);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(debug.TextsOf(qvDEBUGERROR).size(), 1u);
        EXPECT_TRUE(Contains(debug.TextsOf(qvDEBUGERROR)[0],
                             "E_QV_BADOPEN : Error opening the file d:\\missing.bin"));
    }
}

TEST_F(QvFileStreamTest, AnInvalidAccessTypeAlsoFailsTheOpen) {
    // The file exists, so the access type is the only reason for the open to fail.
    ASSERT_TRUE(drives.Write('D', "there.bin", "x"));
    EXPECT_EQ(QvStreamOpen(qvSTREAMFILENAME, static_cast<QvStreamAccessType>(4), "there.bin"),
              nullptr);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
        // One failure is reported twice, first for the access type and then for the open. The
        // debug handler sees both, but the pending error stays at the first.
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_TRUE(Contains(errors[0], "E_QV_INVSTREAMACCESSTYPE"));
        EXPECT_TRUE(Contains(errors[1], "E_QV_BADOPEN : Error opening the file there.bin"));
    }
    EXPECT_EQ(TakeError().errorCode, E_QV_INVSTREAMACCESSTYPE);  // the first one is kept
}

TEST_F(QvFileStreamTest, ACallersFileStaysOpenAfterClose) {
    ASSERT_TRUE(drives.Write('D', "held.bin", "0123456789"));
    void* file = QvFopen("held.bin", "rb");
    ASSERT_NE(file, nullptr);
    QvStream* stream = QvStreamOpen(qvSTREAMFILE, qvSTREAMREAD, file);
    ASSERT_NE(stream, nullptr);
    char out[4];
    EXPECT_EQ(QvStreamRead(stream, out, 4), 4u);
    EXPECT_TRUE(QvStreamClose(stream, nullptr));
    // The file is still open and stands at 4, so the stream read through the caller's handle and
    // closing it neither closed nor rewound the file.
    EXPECT_EQ(QvFtell(file), 4);
    EXPECT_EQ(QvFclose(file), 0);

    // A handle that names no open file is refused.
    EXPECT_EQ(QvStreamOpen(qvSTREAMFILE, qvSTREAMREAD, file), nullptr);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(debug.TextsOf(qvDEBUGASSERT).size(), 1u);
        EXPECT_TRUE(Contains(debug.TextsOf(qvDEBUGASSERT)[0], "-1 != QvFtell(voidptr.voidptr)"));
    }
}

TEST_F(QvFileStreamTest, AHugeSkipInAFileNeverGoesBack) {
    ASSERT_TRUE(drives.Write('D', "short.bin", "abcdefgh"));
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, "short.bin");
    ASSERT_NE(stream, nullptr);
    char out[4];
    ASSERT_EQ(QvStreamRead(stream, out, 4), 4u);
    QvStreamSkip(stream, 0xFFFFFFFCu);  // as a signed offset it would be -4
    // The cursor was at 4, so a step of -4 would have gone back to 0 and this read would return
    // "abcd" again.
    EXPECT_EQ(QvStreamRead(stream, out, 4), 0u);
    EXPECT_EQ(TakeError().errorCode, E_QV_ENDOFSTREAM);
    QvStreamClose(stream, nullptr);
}

}  // namespace

// What a stream can still give, asked before a reader sets memory aside for a
// size the stream declared: memory and file streams know their end, a custom
// stream is taken at its word.
TEST_F(QvFileStreamTest, StreamsKnowWhatTheyCanStillGive) {
    ASSERT_TRUE(drives.Write('D', "ten.bin", "0123456789"));
    QvStream* file = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, "ten.bin");
    ASSERT_NE(file, nullptr);
    uint8_t bytes[10] = {};
    QvMemoryBlock block = {bytes, 10};
    QvStream* memory = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    ASSERT_NE(memory, nullptr);
    // No functions at all: the question put to this stream below has to be answered without
    // calling any.
    QvStreamCustom custom = {nullptr, nullptr, nullptr, nullptr, nullptr};
    QvStream* unknown = QvStreamOpen(qvSTREAMCUSTOM, qvSTREAMREAD, &custom);
    ASSERT_NE(unknown, nullptr);

    // Both streams hold ten bytes, so after a read of three the same expectation of seven left
    // applies to each.
    for (QvStream* stream : {file, memory}) {
        char out[3];
        ASSERT_EQ(QvStreamRead(stream, out, 3), 3u);
        EXPECT_TRUE(_qvStreamCanGive(stream, 7, "rest"));
        EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);
        debug.reports.clear();
        // The size is 64 bits wide. Cut to 32 bits, 0x100000000 would be 0 and would seem to fit
        // in the seven bytes left.
        EXPECT_FALSE(_qvStreamCanGive(stream, 0x100000000ull, "A block"));
        EXPECT_EQ(TakeError().errorCode, E_QV_ENDOFSTREAM);
        if constexpr (test::kReportsChecks) {
            ASSERT_EQ(debug.TextsOf(qvDEBUGMESSAGE).size(), 1u);
            EXPECT_TRUE(Contains(debug.TextsOf(qvDEBUGMESSAGE)[0],
                                 "A block of 4294967296 bytes is more than the 7 bytes left"));
        }
        char rest[7];
        EXPECT_EQ(QvStreamRead(stream, rest, 7), 7u);  // asking read nothing
        EXPECT_FALSE(_qvStreamCanGive(stream, 1, "more"));
        // Clears the error of the last question, so that the second stream starts without one
        // pending.
        TakeError();
    }
    EXPECT_TRUE(_qvStreamCanGive(unknown, 0xFFFFFFFFu, "anything"));
    for (QvStream* stream : {file, memory, unknown}) QvStreamClose(stream, nullptr);
}
