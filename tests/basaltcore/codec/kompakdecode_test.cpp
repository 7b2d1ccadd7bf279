/*
 * Drives the stream decoder directly through its cursor, which holds start, current position and
 * end for both input and output. The stream builder supplies encoded bytes together with the
 * output they should give, and the header reader supplies the declared size and the offset where
 * commands begin. Decoding moves the cursor by whole commands and returns a status, so a caller
 * can resume with the same cursor while it says running. The tests cover the limits of the command
 * forms, stepping by budget, damaged input, and input that shares a buffer with its output.
 */
#include "basaltcore/codec/kompakdecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/basaltcore/codec/kompakstreambuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace BasaltCodec;

// Decodes a whole stream into a buffer of exactly the declared size, so that
// any stray access lands outside a heap block.
struct Decoded {
    KompakStatus status;
    Bytes out;
    size_t srcOffset;  // where the cursor stopped, from the stream's start
    size_t destOffset;
    // Stays null unless the decoder names a fault.
    const char* damage;
};

// The default budget is never used up, so one call runs to the end command or to a fault.
Decoded DecodeAll(const Bytes& stream, uint64_t budget = UINT64_MAX) {
    uint32_t header = 0;
    uint32_t size = 0;
    EXPECT_TRUE(KompakReadHeader(stream.data(), stream.size(), &header, &size));
    Bytes in(stream);  // exact-size copy
    Decoded d{KOMPAK_STATUS_DAMAGED, Bytes(size), 0, 0, nullptr};
    // Commands start after the header, whose length depends on its form. The output start is
    // needed as well as the position, since a match may not reach back before it.
    KompakCursor c = {in.data(),    in.data() + header, in.data() + in.size(),
                      d.out.data(), d.out.data(),       d.out.data() + size};
    d.status = KompakDecode(&c, budget, &d.damage);
    // Turned into offsets because the input copy is freed on return and a pointer into it would
    // dangle.
    d.srcOffset = static_cast<size_t>(c.pSrc - in.data());
    d.destOffset = static_cast<size_t>(c.pDest - d.out.data());
    return d;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A long stream of every command form with every kind of distance; random
// but fixed by the seed.
test::KompakStreamBuilder RandomStream(uint32_t seed, size_t commands) {
    std::mt19937 rng(seed);
    // Both bounds are included.
    auto pick = [&](uint32_t lo, uint32_t hi) { return lo + rng() % (hi - lo + 1); };
    auto bytes = [&](size_t n) {
        Bytes b(n);
        // About a quarter of the bytes are forced to zero, so repeated values turn up among the
        // random ones.
        for (uint8_t& x : b) x = static_cast<uint8_t>(pick(0, 3) == 0 ? 0 : rng());
        return b;
    };
    test::KompakStreamBuilder s;
    // Gives the first match something to copy from; with no output and no literals there would be
    // no valid distance.
    s.Run(bytes(112));
    for (size_t i = 0; i < commands; ++i) {
        const uint32_t produced = static_cast<uint32_t>(s.expected.size());
        const uint32_t kind = pick(0, 9);
        const Bytes lits = bytes(pick(0, 3));
        // Short distances (pattern repeats) are common in real data.
        auto distance = [&](uint32_t limit) {
            // A command's literals are written before its match is copied, so they count as
            // reachable. With 112 bytes out and 2 literals, the farthest valid distance is 114
            // whatever the form allows.
            limit = std::min(limit, produced + static_cast<uint32_t>(lits.size()));
            // One draw in three stays within 20 bytes, where matches often overlap their own
            // output.
            return pick(0, 2) == 0 ? pick(1, std::min<uint32_t>(limit, 20)) : pick(1, limit);
        };
        if (kind == 0) {
            // Literal runs come in multiples of four, from 4 to 112 bytes. The literals drawn
            // above go unused here.
            s.Run(bytes(4 * pick(1, 28)));
        } else if (kind <= 4) {
            // Of ten kinds, one is a run, four are 2-byte matches, three 3-byte and two 4-byte.
            // The length and distance limits in these branches are those of the form given as the
            // last argument.
            s.Match(lits, pick(3, 10), distance(1024), 2);
        } else if (kind <= 7) {
            s.Match(lits, pick(4, 67), distance(16384), 3);
        } else {
            s.Match(lits, pick(5, 1028), distance(131072), 4);
        }
    }
    s.End(bytes(pick(0, 3)));
    return s;
}

TEST(KompakDecode, ReadsTheHeaderForms) {
    struct Case {
        Bytes bytes;
        bool ok;
        uint32_t header;
        uint32_t size;
    };
    // Sizes are stored high byte first. Flag 0x80 widens size fields from three bytes to four, and
    // flag 0x01 puts another field of the same width before the output size. So 0x91 needs 2 + 4 +
    // 4 = 10 bytes, and nine are refused.
    const std::vector<Case> cases = {
        {{0x10, 0xFB, 0x01, 0x02, 0x03}, true, 5, 0x010203},
        {{0x11, 0xFB, 0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03}, true, 8, 0x010203},
        {{0x90, 0xFB, 0x01, 0x02, 0x03, 0x04}, true, 6, 0x01020304},
        {{0x91, 0xFB, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02, 0x03, 0x04}, true, 10, 0x01020304},
        {{0x10, 0xFB, 0x01, 0x02}, false, 0, 0},
        {{0x91, 0xFB, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02, 0x03}, false, 0, 0},
        {{0x10, 0xFC, 0x01, 0x02, 0x03}, false, 0, 0},
        {{0x20, 0xFB, 0x01, 0x02, 0x03}, false, 0, 0},
    };
    for (const Case& c : cases) {
        // A marker value that shows whether a refused header leaves both outputs untouched.
        uint32_t header = 77;
        uint32_t size = 77;
        EXPECT_EQ(KompakReadHeader(c.bytes.data(), c.bytes.size(), &header, &size), c.ok);
        EXPECT_EQ(header, c.ok ? c.header : 77u);
        EXPECT_EQ(size, c.ok ? c.size : 77u);
    }
}

TEST(KompakDecode, RunsEveryCommandForm) {
    test::KompakStreamBuilder s;
    // After four run bytes and three literals, distance 7 reaches exactly the first output byte,
    // and length 10 makes the copy run on into bytes it has just written.
    s.Run(Text("0123"))
        .Match(Text("abc"), 10, 7, 2)  // 2 bytes, longest
        .Match({}, 3, 1, 2)            // 2 bytes, shortest, a repeat of one byte
        .Run(Bytes(112, 0x5A))
        .Match(Text("Q"), 67, 100, 3)     // 3 bytes, longest
        .Match(Text("RS"), 4, 2, 3)       // 3 bytes, shortest, overlapping
        .Match({}, 1028, 3, 4)            // 4 bytes, longest, overlapping
        .Match(Text("xyz"), 5, 1000, 4);  // 4 bytes, shortest
    s.End(Text("end"));
    const Decoded d = DecodeAll(s.Stream());
    EXPECT_EQ(d.status, KOMPAK_STATUS_FINISHED);
    EXPECT_EQ(d.out, s.expected);
    // The cursor must also pass the end command and its three literals, not merely fill the
    // output.
    EXPECT_EQ(d.srcOffset, s.Stream().size());
}

TEST(KompakDecode, ReachesTheFarthestDistanceOfEachForm) {
    test::KompakStreamBuilder s;
    // 1,200 runs of 112 give 134,400 bytes, more than the largest distance of 131,072.
    for (int i = 0; i < 1200; ++i) {
        Bytes run(112);
        // Neighbouring bytes always differ, so a distance wrong by one changes the copied data.
        for (size_t j = 0; j < run.size(); ++j) run[j] = static_cast<uint8_t>(i * 31 + j * 7);
        s.Run(run);
    }
    s.Match({}, 10, 1024, 2).Match({}, 67, 16384, 3).Match({}, 1028, 131072, 4).End();
    const Decoded d = DecodeAll(s.Stream());
    EXPECT_EQ(d.status, KOMPAK_STATUS_FINISHED);
    EXPECT_EQ(d.out, s.expected);
}

TEST(KompakDecode, LongMixedStreamsDecodeWholeAndInSteps) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        const test::KompakStreamBuilder s = RandomStream(seed, 3000);
        const Bytes stream = s.Stream();
        const Decoded whole = DecodeAll(stream);
        ASSERT_EQ(whole.status, KOMPAK_STATUS_FINISHED);
        ASSERT_EQ(whole.out, s.expected);

        // A budget of 1 stops after each command that produces output, while the larger ones stop
        // after groups of commands.
        for (uint64_t budget : {uint64_t{1}, uint64_t{700}, uint64_t{65536}}) {
            Bytes out(s.expected.size());
            // The builder's default header is the 5-byte form, so commands begin at offset 5.
            KompakCursor c = {stream.data(), stream.data() + 5, stream.data() + stream.size(),
                              out.data(),    out.data(),        out.data() + out.size()};
            KompakStatus status = KOMPAK_STATUS_RUNNING;
            while (status == KOMPAK_STATUS_RUNNING) {
                uint8_t* before = c.pDest;
                status = KompakDecode(&c, budget, nullptr);
                // Whole commands only: at most one command past the budget.
                ASSERT_LE(static_cast<uint64_t>(c.pDest - before), budget + 1030);
            }
            EXPECT_EQ(status, KOMPAK_STATUS_FINISHED);
            EXPECT_EQ(out, s.expected);
        }
    }
}

TEST(KompakDecode, ABudgetRunsWholeCommands) {
    test::KompakStreamBuilder s;
    s.Match(Text("abc"), 1028, 1, 4).End();
    const Bytes stream = s.Stream();
    Bytes out(1031);
    KompakCursor c = {stream.data(), stream.data() + 5, stream.data() + stream.size(),
                      out.data(),    out.data(),        out.data() + out.size()};
    // A zero budget makes no progress, so a loop that waits for another status needs at least 1.
    EXPECT_EQ(KompakDecode(&c, 0, nullptr), KOMPAK_STATUS_RUNNING);
    EXPECT_EQ(c.pDest, out.data());
    // The single command gives 3 + 1028 = 1031 bytes despite the budget of 1. The output is now
    // full, but the status stays running because the end command has not been read.
    EXPECT_EQ(KompakDecode(&c, 1, nullptr), KOMPAK_STATUS_RUNNING);
    EXPECT_EQ(c.pDest - out.data(), 1031);
    // Header, four command bytes and three literals.
    EXPECT_EQ(c.pSrc - stream.data(), 5 + 4 + 3);
    // The end command adds no output here, yet it takes this further call to finish.
    EXPECT_EQ(KompakDecode(&c, 1, nullptr), KOMPAK_STATUS_FINISHED);
    EXPECT_EQ(c.pSrc, stream.data() + stream.size());
    EXPECT_EQ(out, s.expected);
}

TEST(KompakDecode, DamagedStreamsStopAtTheBadCommand) {
    struct Case {
        const char* name;
        Bytes stream;
        // The cursor stays at the start of the faulty command, even where its literals alone would
        // have fitted.
        size_t stopAt;  // input offset of the bad command
        const char* damage;
    };
    const char* truncated = "the input ends inside a command or before the end command";
    const char* past = "a command writes past the declared size";
    const char* before = "a match reaches back before the start of the output";
    const char* shortEnd = "the end command comes before the declared size is reached";

    // A long stream whose match deep inside reaches too far back: the fast
    // path must catch it too.
    test::KompakStreamBuilder far;
    // These runs give 3,360 bytes and the match adds 2 literals, so 3,362 bytes are reachable and
    // distance 3,363 is one too many. The runs after it keep the bad command away from the end of
    // both buffers.
    for (int i = 0; i < 30; ++i) far.Run(Bytes(112, static_cast<uint8_t>(i)));
    const size_t farAt = 5 + far.body.size();
    far.Match(Text("ab"), 500, 3363, 4);
    for (int i = 0; i < 30; ++i) far.Run(Bytes(112, static_cast<uint8_t>(i)));
    far.End();

    // The small cases break one rule each. In "match reaching back too far", 0x01 0x01 asks for
    // one literal and a match of 3 at distance 2 with a single byte written; the declared 6 leaves
    // room, so only the distance is wrong. "match past the size" uses distance 1, which is valid,
    // but needs 1 + 3 = 4 bytes where 3 are declared.
    const std::vector<Case> cases = {
        {"header only", {0x10, 0xFB, 0x00, 0x00, 0x04}, 5, truncated},
        {"command cut short",
         {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 1, 2, 3, 4, 0x80, 0x40},
         10,
         truncated},
        {"literals past the input", {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 1, 2}, 5, truncated},
        {"no end command", {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 1, 2, 3, 4}, 10, truncated},
        {"match with no output", {0x10, 0xFB, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFC}, 5, before},
        {"match reaching back too far",
         {0x10, 0xFB, 0x00, 0x00, 0x06, 0x01, 0x01, 0x41, 0xFC},
         5,
         before},
        {"literal run past the size",
         {0x10, 0xFB, 0x00, 0x00, 0x03, 0xE0, 1, 2, 3, 4, 0xFC},
         5,
         past},
        {"match past the size", {0x10, 0xFB, 0x00, 0x00, 0x03, 0x01, 0x00, 0x41, 0xFC}, 5, past},
        {"end literals past the size", {0x10, 0xFB, 0x00, 0x00, 0x01, 0xFE, 1, 2}, 5, past},
        {"end before the size", {0x10, 0xFB, 0x00, 0x00, 0x05, 0xFD, 1}, 5, shortEnd},
        {"far match in a long stream", far.Stream(0x10, 30 * 112 * 2 + 502), farAt, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = DecodeAll(c.stream);
        EXPECT_EQ(d.status, KOMPAK_STATUS_DAMAGED);
        EXPECT_EQ(d.srcOffset, c.stopAt);
        EXPECT_STREQ(d.damage, c.damage);
    }
}

// A 68-byte output from 10 stream bytes: placed at the end of a 68-byte
// buffer its match would overwrite its own end command; one byte more is
// enough.
TEST(KompakDecode, InPlaceCheckStopsBeforeOutputOvertakesInput) {
    test::KompakStreamBuilder s;
    s.Match(Text("a"), 67, 1, 3).End();
    const Bytes stream = s.Stream();
    ASSERT_EQ(stream.size(), 10u);
    for (uint32_t overhead : {0u, 1u}) {
        SCOPED_TRACE(overhead);
        Bytes buffer(68 + overhead, 0xEE);
        // The stream sits at the very end of the buffer. Without overhead its end command is at
        // offset 67, the last byte the match writes; with one extra byte it moves to 68, just past
        // the output.
        uint8_t* in = buffer.data() + buffer.size() - stream.size();
        std::memcpy(in, stream.data(), stream.size());
        // The output end is 68 in both rounds: the extra byte is room for input and not part of
        // the declared size.
        KompakCursor c = {
            in, in + 5, in + stream.size(), buffer.data(), buffer.data(), buffer.data() + 68};
        const KompakStatus status = KompakDecodeInPlace(&c, UINT64_MAX, nullptr);
        if (overhead == 0) {
            EXPECT_EQ(status, KOMPAK_STATUS_OVERTAKEN);
        } else {
            EXPECT_EQ(status, KOMPAK_STATUS_FINISHED);
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 68), s.expected);
        }
    }
}

// Input inside its own output buffer, as stream sections are decompressed:
// the fast copies must never write over input not read yet.
TEST(KompakDecode, DecodesInPlaceBehindItsOwnInput) {
    const test::KompakStreamBuilder s = RandomStream(9, 2000);
    const Bytes stream = s.Stream();
    const size_t n = s.expected.size();
    // Input starts right where the output ends, without overlap, so a copy that rounds up past the
    // output would damage commands still to be read.
    Bytes buffer(n + stream.size());
    uint8_t* in = buffer.data() + n;
    std::memcpy(in, stream.data(), stream.size());
    KompakCursor c = {
        in, in + 5, in + stream.size(), buffer.data(), buffer.data(), buffer.data() + n};
    ASSERT_EQ(KompakDecode(&c, UINT64_MAX, nullptr), KOMPAK_STATUS_FINISHED);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), s.expected);

    // With the input overlapping the output's end the plain decoder still
    // gives the right bytes whenever the in-place check passes.
    Bytes tight(n + 64);
    // Halves the spare room from 64 down to 1, moving the stream deeper into the output area each
    // time.
    for (size_t room = 64; room > 0; room /= 2) {
        const size_t total = n + room;
        // The stream would have to start before the buffer, and smaller rooms only make that
        // worse.
        if (stream.size() > total) break;
        uint8_t* at = tight.data() + total - stream.size();
        std::memcpy(at, stream.data(), stream.size());
        // Copied after the stream is placed and before any decoding, so both decoders start from
        // the same bytes; decoding in place destroys its input.
        Bytes check(tight.begin(), tight.begin() + total);
        uint8_t* checkAt = check.data() + total - stream.size();
        KompakCursor ck = {checkAt,      checkAt + 5,  checkAt + stream.size(),
                           check.data(), check.data(), check.data() + n};
        const bool fits = KompakDecodeInPlace(&ck, UINT64_MAX, nullptr) == KOMPAK_STATUS_FINISHED;
        KompakCursor pc = {at,           at + 5,       at + stream.size(),
                           tight.data(), tight.data(), tight.data() + n};
        const KompakStatus status = KompakDecode(&pc, UINT64_MAX, nullptr);
        // When the in-place check fails, the plain decoder may have overwritten commands it had
        // yet to read, so neither its status nor its output means anything.
        if (fits) {
            EXPECT_EQ(status, KOMPAK_STATUS_FINISHED);
            EXPECT_EQ(Bytes(tight.begin(), tight.begin() + n), s.expected);
        }
    }
}

// Damaged input of every kind ends in FINISHED or DAMAGED, never outside
// the buffers (the sanitizer watches every access).
TEST(KompakDecode, SurvivesMutatedStreams) {
    std::mt19937 rng(1234);
    for (uint32_t seed = 20; seed < 26; ++seed) {
        const test::KompakStreamBuilder s = RandomStream(seed, 200);
        const Bytes good = s.Stream();
        for (int trial = 0; trial < 300; ++trial) {
            Bytes bad = good;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                // Edits start behind the 5-byte header, so the declared size stays valid and the
                // damage lands in the commands.
                const size_t at = 5 + rng() % (bad.size() - 5);
                bad[at] = static_cast<uint8_t>(rng());
            }
            // One trial in three is also cut short, keeping at least the header.
            if (rng() % 3 == 0) bad.resize(5 + rng() % (bad.size() - 5));
            const Decoded d = DecodeAll(bad);
            // Running would be wrong here because the budget is unlimited.
            ASSERT_TRUE(d.status == KOMPAK_STATUS_FINISHED || d.status == KOMPAK_STATUS_DAMAGED);
            ASSERT_LE(d.srcOffset, bad.size());
            ASSERT_LE(d.destOffset, d.out.size());

            // The same bytes as in-place input.
            Bytes buffer(d.out.size() + 3);
            // Small declared sizes can leave the stream longer than this buffer, and then it
            // cannot be placed.
            if (bad.size() <= buffer.size()) {
                uint8_t* in = buffer.data() + buffer.size() - bad.size();
                std::memcpy(in, bad.data(), bad.size());
                uint8_t* out = buffer.data();
                KompakCursor c = {in, in + 5, in + bad.size(), out, out, out + d.out.size()};
                const KompakStatus status = KompakDecode(&c, UINT64_MAX, nullptr);
                ASSERT_TRUE(status == KOMPAK_STATUS_FINISHED || status == KOMPAK_STATUS_DAMAGED);
            }
        }
    }
}

}  // namespace
