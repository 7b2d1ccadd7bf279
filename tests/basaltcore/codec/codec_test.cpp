/*
 * Checks compression and decompression from both ends: hand-worked streams pin the exact bytes,
 * while round trips over generated data check that coder and decoder agree. The fixture installs
 * counting allocation callbacks before each test and compares grants with frees afterwards, so a
 * work table that is not released fails the test that used it. The callbacks are plain function
 * pointers without a context argument, so they reach the current fixture's log through one global
 * pointer. Error texts go to the recording abort handler, and tests that provoke several reports
 * clear its list between steps so that counts stay exact.
 */
#include "basaltcore/codec/codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/basaltcore/codec/kompakstreambuilder.h"
#include "tests/basaltcore/recordingabort.h"

namespace {

using Bytes = std::vector<uint8_t>;
using BasaltCodec::Kompak;

// Plain vectors over malloc that count what they hand out and can refuse
// from a given call on.
struct VectorLog {
    // Counts granted blocks only; a refused call shows up in the size list but not here, so grants
    // and frees can still be compared after a refusal.
    int allocs = 0;
    int frees = 0;
    int refuseFrom = -1;  // the call index from which allocations fail
    std::vector<uint32_t> sizes;
    // Filled only by the sized free callback, which also bumps the plain free count.
    std::vector<std::pair<void*, uint32_t>> sizedFrees;
};
VectorLog* g_log = nullptr;

void* LogAlloc(const char* name, uint32_t size, uint32_t alignment, uint32_t a, uint32_t b) {
    EXPECT_STREQ(name, "");
    EXPECT_EQ(alignment, 0u);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    // Recorded before the refusal check, so the list length minus one is the zero-based index of
    // this call. With refuseFrom at 1, the first call sees length 1 and passes, while the second
    // sees 2 and gets null.
    g_log->sizes.push_back(size);
    if (g_log->refuseFrom >= 0 && static_cast<int>(g_log->sizes.size()) > g_log->refuseFrom)
        return nullptr;
    ++g_log->allocs;
    return std::malloc(size);
}
void LogFree(void* block) {
    ++g_log->frees;
    std::free(block);
}
void LogSizedFree(void* block, uint32_t size) {
    g_log->sizedFrees.emplace_back(block, size);
    LogFree(block);
}

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log pointer must be set before the callbacks are installed, because they dereference
        // it without a check.
        g_log = &log;
        BasaltCodec::SetMemVectors(&LogAlloc, &LogFree);
    }
    void TearDown() override {
        // Compared before the vectors are replaced, while the log still describes this test alone.
        // A test that assigns a fresh log restarts the count, so blocks taken before that point
        // must already be freed.
        EXPECT_EQ(log.allocs, log.frees) << "work tables leaked";
        BasaltCodec::SetMemVectors(nullptr, nullptr);
        // Some tests replace the sized vectors, and these are global, so the forwarding defaults
        // are put back for whichever test runs next.
        BasaltCodec::SetSizeMemVectors(&BasaltCodec::DefaultFastAlloc,
                                       &BasaltCodec::DefaultFastFree);
        g_log = nullptr;
    }

    // Asks for the size first and allocates exactly that much, so a coding pass that wrote more
    // than the counting pass promised would run off the heap block. Both return values must agree.
    Bytes Compress(const Bytes& in) {
        const uint32_t counted =
            codec.GetCompressedSize(in.data(), static_cast<uint32_t>(in.size()));
        Bytes out(counted);
        EXPECT_EQ(codec.Compress(in.data(), static_cast<uint32_t>(in.size()), out.data()), counted);
        return out;
    }
    // The caller passes the expected output size, which is also the full capacity; decoding must
    // fill it completely.
    Bytes Decompress(const Bytes& stream, uint32_t size) {
        Bytes out(size);
        EXPECT_EQ(
            codec.Decompress(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), size),
            size);
        return out;
    }

    VectorLog log;
    Kompak codec;
    test::RecordingAbortHandler aborts;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Random(size_t n, uint32_t seed) {
    // The standard fixes the output sequence of this generator, so a seed gives the same bytes on
    // every platform.
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

struct WorkedCase {
    const char* name;
    Bytes input;
    Bytes stream;
};

// Streams worked out by hand from the coder's rules.
TEST_F(CodecTest, CompressesToTheWorkedBytes) {
    // In the 2-byte case, 0x1B holds 3 literals in its low two bits and 6 in the next three,
    // meaning length 6 + 3 = 9; the following 0x02 means distance 3. Three literals, nine copied
    // bytes and the run of four, 0xE0, make 16. The 3,000 zeros split as 1 + 1028 + 1028 + 939 +
    // 4: 0xCC with a last byte of 0xA6 gives 768 + 166 + 5 = 939. In these match cases the last
    // four bytes go out as literals.
    const std::vector<WorkedCase> cases = {
        {"empty", {}, {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC}},
        {"one byte", {0x41}, {0x10, 0xFB, 0x00, 0x00, 0x01, 0xFD, 0x41}},
        {"three bytes", Text("ABC"), {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x41, 0x42, 0x43}},
        {"run of four then three",
         Text("ABCDEFG"),
         {0x10, 0xFB, 0x00, 0x00, 0x07, 0xE0, 0x41, 0x42, 0x43, 0x44, 0xFF, 0x45, 0x46, 0x47}},
        {"2-byte match with three literals",
         Text("abcabcabcabcwxyz"),
         {0x10, 0xFB, 0x00, 0x00, 0x10, 0x1B, 0x02, 0x61, 0x62, 0x63, 0xE0, 0x77, 0x78, 0x79, 0x7A,
          0xFC}},
        {"3-byte match of distance 1",
         Bytes(20, 'a'),
         {0x10, 0xFB, 0x00, 0x00, 0x14, 0x8B, 0x40, 0x00, 0x61, 0xE0, 0x61, 0x61, 0x61, 0x61,
          0xFC}},
        {"4-byte match",
         Bytes(100, 0),
         {0x10, 0xFB, 0x00, 0x00, 0x64, 0xC1, 0x00, 0x00, 0x5A, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00,
          0xFC}},
        {"matches stop at 1,028 bytes",
         Bytes(3000, 0),
         {0x10, 0xFB, 0x00, 0x0B, 0xB8, 0xCD, 0x00, 0x00, 0xFF, 0x00, 0xCC, 0x00,
          0x00, 0xFF, 0xCC, 0x00, 0x00, 0xA6, 0xE0, 0x00, 0x00, 0x00, 0x00, 0xFC}},
    };
    for (const WorkedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compress(c.input), c.stream);
        // Decodes the hand-written stream and not the coder's result, so a mistake shared by coder
        // and decoder cannot cancel out.
        EXPECT_EQ(Decompress(c.stream, static_cast<uint32_t>(c.input.size())), c.input);
    }
}

TEST_F(CodecTest, LiteralsGoOutInRunsOfAtMost112) {
    Bytes input(200);
    // All 200 values differ, so no match is possible and only literal commands can appear.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i);
    Bytes expected = {0x10, 0xFB, 0x00, 0x00, 200, 0xFB};
    expected.insert(expected.end(), input.begin(), input.begin() + 112);
    // A run of n literals, n a multiple of 4, has the command byte 0xDF + n / 4. The first run of
    // 112 gives 0xFB, and the remaining 88 give 0xDF + 22 = 0xF5. Nothing is left for the end
    // command, hence 0xFC.
    expected.push_back(0xDF + 88 / 4);
    expected.insert(expected.end(), input.begin() + 112, input.end());
    expected.push_back(0xFC);
    EXPECT_EQ(Compress(input), expected);
}

TEST_F(CodecTest, RoundTripsTheCorpus) {
    Bytes text;
    for (int i = 0; i < 400; ++i)
        for (char ch :
             std::string("the stream manager reads section ") + std::to_string(i * 7) + "\n")
            text.push_back(static_cast<uint8_t>(ch));
    Bytes mixed = Random(50000, 3);
    // Leaves 57 random bytes between zero runs of 40, so the coder has to switch between literals
    // and matches throughout.
    for (size_t i = 0; i < mixed.size(); i += 97)
        std::memset(&mixed[i], 0, std::min<size_t>(40, mixed.size() - i));
    Bytes periodic(70000);
    // The two terms repeat every 7 and 13 bytes, so the whole pattern repeats every 91, well
    // inside the window.
    for (size_t i = 0; i < periodic.size(); ++i)
        periodic[i] = static_cast<uint8_t>((i * i) % 7 + (i % 13));

    const std::vector<std::pair<const char*, Bytes>> corpus = {
        {"empty", {}},
        {"one byte", {0x99}},
        {"four bytes", {1, 2, 3, 4}},
        {"five equal bytes", Bytes(5, 7)},
        {"long run", Bytes(100000, 0xAB)},
        {"incompressible, beyond the window", Random(100000, 1)},
        {"text", text},
        {"mixed", mixed},
        {"periodic", periodic},
    };
    for (const auto& [name, input] : corpus) {
        SCOPED_TRACE(name);
        const Bytes stream = Compress(input);
        // Literal runs cost one command byte per 112 bytes, which is the growth term; the constant
        // covers the header, the end command and short runs. The large-input test sizes its buffer
        // by the same bound.
        EXPECT_LE(stream.size(), input.size() + input.size() / 112 + 1024);
        EXPECT_EQ(codec.GetDecompressedSize(stream.data(), static_cast<uint32_t>(stream.size())),
                  input.size());
        EXPECT_EQ(Decompress(stream, static_cast<uint32_t>(input.size())), input);
    }
    EXPECT_TRUE(aborts.aborts.empty());
}

// Candidates reach 16,383 bytes back and no further.
TEST_F(CodecTest, MatchesReachBackAtMostTheWindow) {
    // The input is a random block followed by itself, so the useful distance equals the block size
    // and the two sizes sit on either side of the limit.
    for (size_t block : {size_t{16383}, size_t{16384}}) {
        Bytes input = Random(block, 11);
        input.insert(input.end(), input.begin(), input.end());
        const Bytes stream = Compress(input);
        if (block == 16383) {
            // The first copy costs its 16,383 literals and about 147 command bytes. The second
            // shrinks to some 16 matches of up to 1,028 bytes, about 64 bytes in all, so 400
            // leaves room to spare.
            EXPECT_LT(stream.size(), block + 400);
        } else {
            // One byte farther, the second copy is out of reach and everything goes out as
            // literals, so command bytes make the stream longer than its input.
            EXPECT_GT(stream.size(), input.size());
        }
        EXPECT_EQ(Decompress(stream, static_cast<uint32_t>(input.size())), input);
    }
}

TEST_F(CodecTest, LargeInputsGetTheWideHeader) {
    // Long runs keep the coder quick: every search ends at its first
    // 1,028-byte match.
    for (uint32_t n : {0xFFFFFFu, 0x1000000u}) {
        SCOPED_TRACE(n);
        Bytes input(n, 0);
        // A lone nonzero byte near the end makes a shifted or cut tail visible, which zeros alone
        // would hide.
        input[n - 2] = 1;
        Bytes stream(n + n / 112 + 1024);
        stream.resize(codec.Compress(input.data(), n, stream.data()));
        // The wide header is 6 bytes long, and the comparison below builds a range of that length
        // from the stream.
        ASSERT_GE(stream.size(), 6u);
        const Bytes header = n > 0xFFFFFF ? Bytes({0x90, 0xFB, 0x01, 0x00, 0x00, 0x00})
                                          : Bytes({0x10, 0xFB, 0xFF, 0xFF, 0xFF});
        EXPECT_EQ(Bytes(stream.begin(), stream.begin() + header.size()), header);
        EXPECT_EQ(Decompress(stream, n), input);
    }
}

TEST_F(CodecTest, ReadsAllFourHeaderForms) {
    test::KompakStreamBuilder builder;
    // Gives 4 + (2 + 9) + 1 = 16 bytes of output. The commands are identical under the four flag
    // values; only where they begin changes.
    builder.Run(Text("abcd")).Match(Text("xy"), 9, 3, 2).End(Text("z"));
    for (uint8_t flags : {0x10, 0x11, 0x90, 0x91}) {
        SCOPED_TRACE(flags);
        const Bytes stream = builder.Stream(flags);
        EXPECT_EQ(codec.GetDecompressedSize(stream.data(), static_cast<uint32_t>(stream.size())),
                  builder.expected.size());
        EXPECT_EQ(Decompress(stream, static_cast<uint32_t>(builder.expected.size())),
                  builder.expected);
    }
}

TEST_F(CodecTest, GetDecompressedSizeRefusesOtherData) {
    // Data that is not a stream yields 0 without a report. An empty stream also yields 0, so the
    // result alone cannot tell the two apart. The cut header has 9 bytes where the 0x91 form needs
    // 10.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"second byte not 0xFB", {0x10, 0xFA, 0x00, 0x00, 0x05}},
        {"another format id", {0x12, 0xFB, 0x00, 0x00, 0x05}},
        {"header cut short", {0x91, 0xFB, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}},
        {"one byte", {0x10}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(codec.GetDecompressedSize(bytes.data(), static_cast<uint32_t>(bytes.size())), 0u);
    }
    EXPECT_TRUE(aborts.aborts.empty());
    EXPECT_EQ(codec.GetDecompressedSize(nullptr, 16), 0u);
    ASSERT_EQ(aborts.aborts.size(), 1u);
    EXPECT_EQ(aborts.aborts[0].text,
              "Error in BasaltCodec::Codec::GetDecompressedSize: invalid source data pointer!\n");
}

TEST_F(CodecTest, DecompressRefusesWhatItCannotDecodeSafely) {
    test::KompakStreamBuilder builder;
    // Four literals and a match of 8 give 12 bytes of output from 13 bytes of stream, the figures
    // behind the reports below.
    builder.Run(Text("abcd")).Match({}, 8, 4, 2).End();
    const Bytes stream = builder.Stream();
    Bytes out(64);

    // A null source returns 0 silently here, whereas GetDecompressedSize reports it.
    EXPECT_EQ(codec.Decompress(nullptr, 10, out.data(), 64), 0u);
    EXPECT_TRUE(aborts.aborts.empty());

    struct Case {
        const char* name;
        Bytes stream;
        uint32_t capacity;
        std::string report;
    };
    // Drops just the end command: the output is complete by then, yet the stream still counts as
    // damaged, at offset 12.
    Bytes truncated(stream.begin(), stream.end() - 1);
    const std::vector<Case> cases = {
        {"destination too small", stream, 11,
         "Error in BasaltCodec::Kompak::Decompress: stream size(12) exceeds the destination "
         "size(11)!\n"},
        {"no header",
         {0x10, 0xFB, 0x00},
         64,
         "Error in BasaltCodec::Kompak::Decompress: no Kompak stream header!\n"},
        {"no end command", truncated, 64,
         "Error in BasaltCodec::Kompak::Decompress: damaged stream at input byte 12: the input "
         "ends inside a command or before the end command!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aborts.aborts.clear();
        // Sized to the exact capacity, so a write made before the refusal would leave the heap
        // block.
        Bytes dest(c.capacity);
        EXPECT_EQ(codec.Decompress(c.stream.data(), static_cast<uint32_t>(c.stream.size()),
                                   dest.data(), c.capacity),
                  0u);
        ASSERT_EQ(aborts.aborts.size(), 1u);
        EXPECT_EQ(aborts.aborts[0].text, c.report);
    }
    aborts.aborts.clear();
    EXPECT_EQ(codec.Decompress(stream.data(), static_cast<uint32_t>(stream.size()), nullptr, 64),
              0u);
    ASSERT_EQ(aborts.aborts.size(), 1u);
    EXPECT_EQ(aborts.aborts[0].text,
              "Error in BasaltCodec::Kompak::Decompress: invalid destination data pointer!\n");
}

TEST_F(CodecTest, RefusedWorkTablesLeaveTheHeaderAlone) {
    const Bytes input = Text("abcabcabcabcabcabc");
    // Index 0 refuses the first table at once. With 1, the sizing call gets its first table and is
    // refused the second, so it has to release the one it holds. The index runs on through both
    // calls, so Compress is then refused straight away.
    for (int refuseFrom : {0, 1}) {
        SCOPED_TRACE(refuseFrom);
        log = VectorLog();
        log.refuseFrom = refuseFrom;
        EXPECT_EQ(codec.GetCompressedSize(input.data(), static_cast<uint32_t>(input.size())), 5u);
        Bytes out(5);
        EXPECT_EQ(codec.Compress(input.data(), static_cast<uint32_t>(input.size()), out.data()),
                  5u);
        // The header still declares all 18 input bytes although no commands follow, so a result of
        // 5 for non-empty input means that nothing was encoded.
        EXPECT_EQ(out, Bytes({0x10, 0xFB, 0x00, 0x00, 18}));
        EXPECT_EQ(log.allocs, log.frees);
    }
    // Both tables, hash heads then chain links, through the plain vector.
    log = VectorLog();
    Bytes out(64);
    codec.Compress(input.data(), static_cast<uint32_t>(input.size()), out.data());
    // 7,331 hash heads and 16,384 chain links of four bytes each. Changing either table's size or
    // the order of allocation changes this list.
    EXPECT_EQ(log.sizes, std::vector<uint32_t>({7331 * 4, 16384 * 4}));
    EXPECT_EQ(log.frees, 2);
}

TEST_F(CodecTest, CodecObjectsUseTheSizedVectors) {
    // By default the sized vectors forward to the plain ones.
    Kompak* made = new Kompak;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(log.sizes, std::vector<uint32_t>({sizeof(Kompak)}));
    // Deleting through the base type needs a virtual destructor in the base, which also selects
    // the matching operator delete.
    BasaltCodec::Codec* base = made;
    delete base;
    EXPECT_EQ(log.frees, 1);

    log = VectorLog();
    BasaltCodec::SetSizeMemVectors(&LogAlloc, &LogSizedFree);
    made = new Kompak;
    // Kept apart because the pointer must not be used once the object is deleted.
    void* where = made;
    delete made;
    ASSERT_EQ(log.sizedFrees.size(), 1u);
    EXPECT_EQ(log.sizedFrees[0], std::make_pair(where, static_cast<uint32_t>(sizeof(Kompak))));
}

TEST_F(CodecTest, MissingVectorsReportAndDoNothing) {
    BasaltCodec::SetMemVectors(nullptr, nullptr);
    BasaltCodec::SetSizeMemVectors(nullptr, nullptr);
    int block = 0;
    EXPECT_EQ(BasaltCodec::AllocateMem("", 16, 0, 0, 0), nullptr);
    BasaltCodec::FreeMem(&block);
    EXPECT_EQ(BasaltCodec::AllocateMemWithSize("", 16, 0, 0, 0), nullptr);
    BasaltCodec::FreeMemWithSize(&block, 4);
    EXPECT_EQ(BasaltCodec::DefaultFastAlloc("", 16, 0, 0, 0), nullptr);
    BasaltCodec::DefaultFastFree(&block, 4);
    EXPECT_EQ(new Kompak, nullptr);

    const char* plain = "Call SetMemVectors with valid alloc/free function pointers.\n";
    const char* sized = "Call SetSizeMemVectors with valid alloc/free function pointers.\n";
    // One report per call above, in call order. The last belongs to the object allocation and
    // repeats the third text, since objects are allocated through the sized vector.
    const std::vector<std::string> expected = {
        std::string("Error in AllocateMem: memory allocation function pointer not initialized!\n") +
            plain,
        std::string("Error in FreeMem: memory free function pointer not initialized!\n") + plain,
        std::string("Error in AllocateMem: memory allocation function pointer with size not "
                    "initialized!\n") +
            sized,
        std::string(
            "Error in FreeMem: memory free(with size) function pointer not initialized!\n") +
            sized,
        std::string("Error in DefaultFastAlloc: memory allocation function pointer not "
                    "initialized!\n") +
            plain,
        std::string("Error in DefaultFastFree: memory free function pointer not initialized!\n") +
            plain,
        std::string("Error in AllocateMem: memory allocation function pointer with size not "
                    "initialized!\n") +
            sized,
    };
    std::vector<std::string> texts;
    for (const test::RecordedAbort& a : aborts.aborts) texts.push_back(a.text);
    EXPECT_EQ(texts, expected);

    // Compression without work tables: the header alone.
    aborts.aborts.clear();
    const Bytes input = Text("abcdabcd");
    // Only one report is expected: after the first table fails, the second is not requested.
    EXPECT_EQ(codec.GetCompressedSize(input.data(), 8), 5u);
    ASSERT_EQ(aborts.aborts.size(), 1u);
}

}  // namespace
