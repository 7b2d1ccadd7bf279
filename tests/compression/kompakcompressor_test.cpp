/*
 * Exercises the kompak compressor from both ends: its streams are decoded in one call, in steps
 * and in place, and hand-built streams are fed to the decoder. The fixture owns the compressor and
 * recorders for checks, report lines and allocations, so a test can look at side effects as well
 * as results. A compression hands back a block together with a reference on its allocator, and the
 * test gives up both through Release. Stepwise decoding starts with DecompressBegin, which reads
 * the header and sets the bounds, and goes on with DecompressStep on the same cursors until the
 * state is no longer RUNNING.
 */
#include "compression/kompakcompressor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basaltcore/codec/codec.h"
#include "common/report.h"
#include "tests/basaltcore/codec/kompakstreambuilder.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using Bytes = std::vector<uint8_t>;
using State = ICompressor::DecompressorState;

// The engine is seeded by the caller and its sequence is fixed by the standard, so a seed gives
// the same bytes on every run. The cast keeps the low eight bits of each draw.
Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Text-like data: words from a small vocabulary, so it compresses well but
// not trivially.
Bytes Words(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"stream ",  "section ", "chunk ",  "load ",   "the ",
                                         "texture ", "entity ",  "frame\n", "kompak ", "data "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        // The modulus has to match the number of entries in kWords, or the index leaves the table
        // or misses words.
        const char* w = kWords[rng() % 10];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    // The last word usually overshoots n, so the tail is cut, possibly in the middle of a word.
    out.resize(n);
    return out;
}

// Members are built in order and destroyed in reverse. The assert handler comes first so that
// checks made in the compressor's constructor are already recorded, and the compressor comes last
// so that it goes before the recorders.
class KompakCompressorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &target);
    }
    // GoogleTest calls this before the fixture's members are destroyed, so reporting is reset
    // while the target still exists.
    void TearDown() override { ReportInit(); }

    // Returns a record that owns its data block and one allocator reference; pass it to Release
    // when done. The ASSERT macros need a void function, so a failure here is noted with EXPECT
    // and the test carries on.
    ICompressor::CompressResult CompressOk(const Bytes& in) {
        ICompressor::CompressResult r{};
        EXPECT_TRUE(
            compressor.Compress(in.data(), static_cast<uint32_t>(in.size()), &r, &allocator));
        return r;
    }
    // Copies the bytes, so the result stays usable after the record has been released.
    Bytes Data(const ICompressor::CompressResult& r) {
        const uint8_t* p = static_cast<const uint8_t*>(r.pData);
        return Bytes(p, p + r.compressedSize);
    }
    // The block is freed first, while the record's reference on the allocator is still held. Free
    // is given the compressed size, not the decompressed one.
    void Release(ICompressor::CompressResult& r) {
        r.pAllocator->Free(r.pData, r.compressedSize);
        r.pAllocator->Release();
    }
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget target;
    test::RecordingAllocator allocator;
    KompakCompressor compressor;
};

TEST_F(KompakCompressorTest, DescribesItself) {
    EXPECT_STREQ(compressor.GetName(), "kompak");
    EXPECT_EQ(compressor.GetID(), 0xB9F0B9ECu);
    // The bound is n + n / 112 + 1024 in whole numbers: 0 + 0 + 1024 = 1024 here, and 112 + 1 +
    // 1024 = 1137 below.
    EXPECT_EQ(compressor.GetMaxCompressedSize(0), 1024u);
    EXPECT_EQ(compressor.GetMaxCompressedSize(112), 1137u);
    EXPECT_EQ(compressor.GetDecompressCost(), 80000000.0f);
    // Constructing the fixture's compressor is what makes it the singleton; nothing else registers
    // it.
    EXPECT_EQ(&KompakCompressor::GetSingleton(), &compressor);
}

TEST_F(KompakCompressorTest, ASecondInstanceTripsTheSingleton) {
    {
        // The inner scope destroys the second instance before the reports are cleared. Whether the
        // check is recorded depends on the build configuration, so both outcomes are accepted
        // through kReportsChecks.
        KompakCompressor second;
        ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(asserts.reports[0].expression, "!s_pSingleton");
        }
    }
    asserts.reports.clear();
}

TEST_F(KompakCompressorTest, CompressFillsTheRecord) {
    ICompressor::CompressResult r = CompressOk({0x42});
    EXPECT_EQ(r.pAllocator, &allocator);
    EXPECT_EQ(allocator.refs, 1u);
    EXPECT_EQ(r.decompressedSize, 1u);
    EXPECT_EQ(r.compressedSize, 7u);
    // Five header bytes, the last three being the size 1 with its high byte first, then the end
    // command 0xFD carrying one literal, then the literal: 5 + 1 + 1 = 7.
    EXPECT_EQ(Data(r), Bytes({0x10, 0xFB, 0x00, 0x00, 0x01, 0xFD, 0x42}));
    Release(r);
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(KompakCompressorTest, RefusesNullOrZeroArguments) {
    const Bytes in = {1, 2, 3};
    ICompressor::CompressResult r{};
    // A marker value: if a refused call wrote to the record, 1234 would be gone.
    r.compressedSize = 1234;
    EXPECT_FALSE(compressor.Compress(in.data(), 0, &r, &allocator));
    EXPECT_FALSE(compressor.Compress(nullptr, 3, &r, &allocator));
    EXPECT_FALSE(compressor.Compress(in.data(), 3, &r, nullptr));
    EXPECT_EQ(r.compressedSize, 1234u);
    EXPECT_EQ(r.pAllocator, nullptr);
    EXPECT_EQ(compressor.GetCompressedSize(in.data(), 3, nullptr), 0u);
    EXPECT_EQ(compressor.GetCompressedSize(nullptr, 3, &allocator), 0u);
    EXPECT_EQ(compressor.GetCompressedSize(in.data(), 0, &allocator), 0u);
    // Arguments are checked before any work memory is requested.
    EXPECT_TRUE(allocator.sizes.empty());

    uint8_t dest[8];
    const uint8_t* src = in.data();
    uint8_t* dst = dest;
    ICompressor::DecompressBounds bounds{};
    // Each call spoils one argument and keeps the others usable, so the refusal can be pinned on
    // that one. The null length pointer is not the cause, since it is optional and successful
    // decodes pass null too.
    EXPECT_EQ(compressor.Decompress(nullptr, 3, dest, 8, nullptr),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    EXPECT_EQ(compressor.Decompress(in.data(), 0, dest, 8, nullptr),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    EXPECT_EQ(compressor.Decompress(in.data(), 3, nullptr, 8, nullptr),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    EXPECT_EQ(compressor.DecompressBegin(nullptr, 3, &dst, 8, nullptr, &bounds),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    EXPECT_EQ(compressor.DecompressBegin(&src, 0, &dst, 8, nullptr, &bounds),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    EXPECT_EQ(compressor.DecompressBegin(&src, 3, nullptr, 8, nullptr, &bounds),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    EXPECT_EQ(compressor.DecompressStep(nullptr, &dst, nullptr, 8, &bounds),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    EXPECT_EQ(compressor.DecompressStep(&src, nullptr, nullptr, 8, &bounds),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
}

TEST_F(KompakCompressorTest, CompressesThroughTheGivenAllocator) {
    const Bytes in = Words(5000, 1);
    const uint32_t size = compressor.GetCompressedSize(in.data(), 5000, &allocator);
    // The codec's two work tables, each with an empty parameter entry.
    ASSERT_EQ(allocator.sizes, std::vector<uint32_t>({7331 * 4, 16384 * 4}));
    for (const auto& chain : allocator.chains)
        EXPECT_EQ(chain, (std::vector<std::pair<uint32_t, uintptr_t>>{{0, 0}}));
    // The codec frees its tables with size 0, unlike Release, which passes the real size. An
    // allocator given to the compressor must not depend on the size in Free.
    EXPECT_EQ(allocator.freeSizes, std::vector<uint32_t>({0, 0}));
    EXPECT_TRUE(allocator.live.empty());

    // Cleared so that the indices below count from the start of Compress.
    allocator.sizes.clear();
    ICompressor::CompressResult r = CompressOk(in);
    EXPECT_EQ(r.compressedSize, size);
    // Counting pass, the data, the writing pass, the in-place work buffer.
    ASSERT_EQ(allocator.sizes.size(), 6u);
    // Entries 0 and 1 are the counting pass's tables, 2 is the data, 3 and 4 are the writing
    // pass's tables and 5 is the work buffer. The data block is exactly as large as the counting
    // pass found, so both passes must produce the same length.
    EXPECT_EQ(allocator.sizes[2], size);
    // 5000 + 44 + 1024 = 6068, the same formula as GetMaxCompressedSize.
    EXPECT_EQ(allocator.sizes[5], 5000u + 5000 / 112 + 1024);
    // Just the compressed data outlives the call; tables and work buffer have been given back.
    EXPECT_EQ(allocator.live.size(), 1u);
    Release(r);

    // The codec's hooks have no allocator outside a compression.
    EXPECT_EQ(BasaltCodec::AllocateMem("", 16, 0, 0, 0), nullptr);
}

TEST_F(KompakCompressorTest, RefusedMemoryFailsCleanly) {
    const Bytes in = Words(3000, 2);
    allocator.refuse = true;
    EXPECT_EQ(compressor.GetCompressedSize(in.data(), 3000, &allocator), 0u);
    ICompressor::CompressResult r{};
    EXPECT_FALSE(compressor.Compress(in.data(), 3000, &r, &allocator));
    // A failed compression must not leave the reference that a successful one hands to its caller.
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_TRUE(allocator.live.empty());
}

TEST_F(KompakCompressorTest, RoundTripsInOneCallAndInSteps) {
    Bytes mixed = Random(60000, 5);
    // Puts 150 equal bytes at the start of every 300, so long matches alternate with literals. The
    // last run starts at 59700 and ends at 59850, inside the buffer.
    for (size_t i = 0; i < mixed.size(); i += 300) std::memset(&mixed[i], 'x', 150);
    const std::vector<std::pair<const char*, Bytes>> corpus = {
        {"one byte", {7}},
        {"three bytes", {1, 2, 3}},
        {"long run", Bytes(40000, 0)},
        {"words", Words(80000, 3)},
        {"mixed", mixed},
        {"incompressible", Random(20000, 4)},
    };
    for (const auto& [name, in] : corpus) {
        SCOPED_TRACE(name);
        asserts.reports.clear();
        ICompressor::CompressResult r = CompressOk(in);
        const Bytes stream = Data(r);
        const uint32_t n = static_cast<uint32_t>(in.size());

        Bytes out(n);
        uint32_t length = 0;
        EXPECT_EQ(compressor.Decompress(stream.data(), r.compressedSize, out.data(), n, &length),
                  ICompressor::DECOMPRESSOR_STATE_FINISHED);
        EXPECT_EQ(length, n);
        EXPECT_EQ(out, in);

        // A budget of 1 stops after each command that writes output, 1000 stops partway through
        // the larger inputs, and 100000 is more than the longest input of 80000 bytes.
        for (uint32_t budget : {1u, 1000u, 100000u}) {
            Bytes stepped(n);
            const uint8_t* src = stream.data();
            uint8_t* dst = stepped.data();
            ICompressor::DecompressBounds bounds;
            uint32_t total = 0;
            State state =
                compressor.DecompressBegin(&src, r.compressedSize, &dst, n, &total, &bounds);
            // The total is known from the header, before the first step.
            EXPECT_EQ(total, n);
            uint32_t sum = 0;
            while (state == ICompressor::DECOMPRESSOR_STATE_RUNNING) {
                uint32_t written = 0;
                state = compressor.DecompressStep(&src, &dst, &written, budget, &bounds);
                // A command is never split, so the budget can be overrun. The largest one writes 3
                // literals and a match of 1028, 1031 bytes, and it can start with budget - 1 bytes
                // already written: budget - 1 + 1031 = budget + 1030.
                ASSERT_LE(written, budget + 1030);
                sum += written;
            }
            EXPECT_EQ(state, ICompressor::DECOMPRESSOR_STATE_FINISHED);
            EXPECT_EQ(sum, n);
            // The source cursor must end exactly behind the stream, which shows that the end
            // command was consumed too.
            EXPECT_EQ(src, stream.data() + stream.size());
            EXPECT_EQ(stepped, in);
        }
        Release(r);
    }
    EXPECT_TRUE(target.writes.empty());
}

// Decoding in place is what the overhead is for: the stream at the end of
// a buffer of n + overhead bytes decodes into its start.
TEST_F(KompakCompressorTest, TheInPlaceOverheadIsEnough) {
    const std::vector<std::pair<const char*, Bytes>> corpus = {
        {"run", Bytes(30000, 'z')},
        {"words", Words(30000, 7)},
        {"half random",
         [] {
             Bytes b = Random(30000, 8);
             for (size_t i = 0; i < b.size(); i += 2) b[i] = 0;
             return b;
         }()},
    };
    for (const auto& [name, in] : corpus) {
        SCOPED_TRACE(name);
        ICompressor::CompressResult r = CompressOk(in);
        const uint32_t n = r.decompressedSize;
        // Has to stop the test: the marker for no overhead is not a length and must not be added
        // to the buffer size below.
        ASSERT_NE(r.inPlaceOverhead, ICompressor::INPLACE_OVERHEAD_NONE);
        if (std::string(name) == "run") {
            EXPECT_EQ(r.inPlaceOverhead, 2u);
        }

        for (bool stepped : {false, true}) {
            Bytes buffer(n + r.inPlaceOverhead);
            // The stream's last byte is the buffer's last byte. Output grows from the front
            // towards it, and the overhead is the room that keeps the write position from
            // overtaking input not yet read.
            uint8_t* at = buffer.data() + buffer.size() - r.compressedSize;
            std::memcpy(at, r.pData, r.compressedSize);
            if (!stepped) {
                EXPECT_EQ(compressor.Decompress(at, r.compressedSize, buffer.data(), n, nullptr),
                          ICompressor::DECOMPRESSOR_STATE_FINISHED);
            } else {
                const uint8_t* src = at;
                uint8_t* dst = buffer.data();
                ICompressor::DecompressBounds bounds;
                State state =
                    compressor.DecompressBegin(&src, r.compressedSize, &dst, n, nullptr, &bounds);
                while (state == ICompressor::DECOMPRESSOR_STATE_RUNNING)
                    state = compressor.DecompressStep(&src, &dst, nullptr, 4096, &bounds);
                EXPECT_EQ(state, ICompressor::DECOMPRESSOR_STATE_FINISHED);
            }
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), in);
        }
        Release(r);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(KompakCompressorTest, IncompressibleDataHasNoInPlaceOverhead) {
    // Compression itself still succeeds here. A caller must compare the overhead with
    // INPLACE_OVERHEAD_NONE before sizing an in-place buffer from it.
    ICompressor::CompressResult r = CompressOk(Random(300000, 9));
    EXPECT_EQ(r.inPlaceOverhead, ICompressor::INPLACE_OVERHEAD_NONE);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"validOverhead != 0xFFFFFFFF"}));
    Release(r);
}

TEST_F(KompakCompressorTest, DecodesEveryHeaderForm) {
    test::KompakStreamBuilder s;
    // Builds 4 literals, then 1 literal with a match of 30 from 5 bytes back, then 2 closing
    // literals, 37 bytes in all. The match is longer than its distance, so it reads bytes that it
    // has just written.
    s.Run({1, 2, 3, 4}).Match({9}, 30, 5, 3).End({7, 7});
    const uint32_t n = static_cast<uint32_t>(s.expected.size());
    // The four values combine bits 0x01 and 0x80 in every way over 0x10. The commands are the same
    // each time, so the output must not change with the header.
    for (uint8_t flags : {0x10, 0x11, 0x90, 0x91}) {
        SCOPED_TRACE(flags);
        const Bytes stream = s.Stream(flags);
        Bytes out(n);
        uint32_t length = 0;
        EXPECT_EQ(compressor.Decompress(stream.data(), static_cast<uint32_t>(stream.size()),
                                        out.data(), n, &length),
                  ICompressor::DECOMPRESSOR_STATE_FINISHED);
        EXPECT_EQ(length, n);
        EXPECT_EQ(out, s.expected);
    }
}

TEST_F(KompakCompressorTest, StepsAreWholeCommands) {
    test::KompakStreamBuilder s;
    // Three literals and a match of 1028 from distance 1, which repeats the last literal: 1031
    // bytes from a single command.
    s.Match({1, 2, 3}, 1028, 1, 4).End();
    const Bytes stream = s.Stream();
    Bytes out(1031);
    const uint8_t* src = stream.data();
    uint8_t* dst = out.data();
    ICompressor::DecompressBounds bounds;
    ASSERT_EQ(compressor.DecompressBegin(&src, static_cast<uint32_t>(stream.size()), &dst, 1031,
                                         nullptr, &bounds),
              ICompressor::DECOMPRESSOR_STATE_RUNNING);
    // DecompressBegin moves the cursor past the header, so steps start at the first command.
    EXPECT_EQ(src, stream.data() + 5);
    uint32_t written = 0;
    EXPECT_EQ(compressor.DecompressStep(&src, &dst, &written, 1, &bounds),
              ICompressor::DECOMPRESSOR_STATE_RUNNING);
    EXPECT_EQ(written, 1031u);
    // The output is already full, but the state stays RUNNING until the end command is read. That
    // takes one more step, which writes nothing.
    EXPECT_EQ(compressor.DecompressStep(&src, &dst, &written, 1, &bounds),
              ICompressor::DECOMPRESSOR_STATE_FINISHED);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(out, s.expected);

    // A stream of nothing is finished at its header.
    const Bytes empty = {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC};
    src = empty.data();
    dst = out.data();
    // A marker, to show that a total of zero is really stored.
    uint32_t total = 99;
    EXPECT_EQ(compressor.DecompressBegin(&src, 6, &dst, 0, &total, &bounds),
              ICompressor::DECOMPRESSOR_STATE_FINISHED);
    EXPECT_EQ(total, 0u);
}

TEST_F(KompakCompressorTest, DamagedStreamsEndInTheErrorState) {
    test::KompakStreamBuilder s;
    // The run fills 4 bytes and the first match 10 more. The second match then asks for distance
    // 5000 with only 14 bytes written.
    s.Run({1, 2, 3, 4}).Match({}, 10, 4, 2).Match({}, 10, 5000, 3).End();
    // Declares 30 bytes. The header takes 5, the run 1 + 4 and the first match 2, so the bad
    // command sits at 5 + 5 + 2 = 12, the offset named in the message.
    const Bytes bad = s.Stream(0x10, 30);
    Bytes out(30);
    uint32_t length = 0;
    EXPECT_EQ(compressor.Decompress(bad.data(), static_cast<uint32_t>(bad.size()), out.data(), 30,
                                    &length),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].text,
              "KompakCompressor: damaged stream at input byte 12: a match reaches back before the "
              "start of the output\n");
    EXPECT_EQ(asserts.Expressions(), test::Reported({"retVal == DECOMPRESSOR_STATE_FINISHED"}));

    // Stepwise: the error comes at the bad command, after the good ones.
    target.writes.clear();
    const uint8_t* src = bad.data();
    uint8_t* dst = out.data();
    ICompressor::DecompressBounds bounds;
    ASSERT_EQ(compressor.DecompressBegin(&src, static_cast<uint32_t>(bad.size()), &dst, 30, nullptr,
                                         &bounds),
              ICompressor::DECOMPRESSOR_STATE_RUNNING);
    uint32_t written = 0;
    // The budget is above the declared size, so one step runs through both good commands and
    // reaches the bad one. Their 4 + 10 = 14 bytes still count as written, and the source cursor
    // stays at the start of the bad command.
    EXPECT_EQ(compressor.DecompressStep(&src, &dst, &written, 100, &bounds),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    EXPECT_EQ(written, 14u);
    EXPECT_EQ(src, bad.data() + 12);
    EXPECT_EQ(target.writes.size(), 1u);

    // A stream that declares more than the destination holds is refused
    // before anything is written.
    target.writes.clear();
    // The same bytes as the damaged stream. The size is compared before any command is decoded, so
    // the one report is about the size and not about the match.
    const Bytes good = s.Stream(0x10, 30);
    EXPECT_EQ(compressor.Decompress(good.data(), static_cast<uint32_t>(good.size()), out.data(), 29,
                                    nullptr),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].text,
              "KompakCompressor: stream size 30 exceeds the destination size 29\n");

    // Cursors moved outside their stream are not followed.
    target.writes.clear();
    // The bounds still describe the damaged stream from DecompressBegin, and the step checks the
    // cursor against them before reading.
    src = bad.data() + bad.size() + 1;
    EXPECT_EQ(compressor.DecompressStep(&src, &dst, nullptr, 100, &bounds),
              ICompressor::DECOMPRESSOR_STATE_ERROR);
    EXPECT_EQ(target.writes.size(), 1u);
}

}  // namespace
