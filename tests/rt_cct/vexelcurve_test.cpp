// Compressed curves: every type's value and size, sampled interpolation,
// piecewise segments, and records that are unknown or run past the bank.
#include "rt_cct/vexel/vexelcurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tools/cctgen/curvewriter.h"

namespace {

using cctgen::Bytes;

// A value together with the number of bytes the cursor moved, which has to be right for the next
// channel in a run to start at its own header.
struct Decoded {
    float value;
    size_t consumed;
};

// Through the run decoder, which poses are sampled with.
Decoded DecodeAt(const Bytes& bytes, float t) {
    // The state carries the end as well as the cursor, so a record cut short can be noticed.
    VexelState state{bytes.data(), bytes.data() + bytes.size()};
    float value;
    VexelDecodeChannels(&state, t, &value, 1);
    return {value, size_t(state.cursor - bytes.data())};
}

TEST(VexelCurve, HeaderGivesTypeAndCount) {
    // Read low byte first this is 0x0154: the low four bits give type 4 and the rest, 0x15, gives
    // 21 samples.
    const uint8_t header[2] = {0x54, 0x01};
    EXPECT_EQ(VexelCurveType(header), 4u);
    EXPECT_EQ(VexelCount(header), 21u);
    Bytes record(2 + 4 * 21, 0);
    record[0] = 0x54;
    record[1] = 0x01;
    EXPECT_EQ(VexelSkipChannel(record.data(), record.data() + record.size()),
              record.data() + 86);
}

// Every type: the value at a frame and the record's size; decode and skip
// agree on where the record ends.
TEST(VexelCurve, EveryTypeDecodesAndSkipsToTheSameByte) {
    test::RecordingAssertHandler asserts;
    // Polynomial coefficients are listed from the highest power down and take three bytes each
    // after a two-byte header, so a cubic has 2 + 3 * 4 = 14 bytes. These values need few mantissa
    // bits and come back unchanged from the shorter form.
    const float a = 0.5f, b = -2.0f, c = 3.25f, d = 1.0f;
    struct Case {
        const char* name;
        Bytes record;
        float t;
        float expected;
        // Written as a sum where the record has parts: a quantised curve has a 2-byte header, 6
        // bytes for offset and step, then its samples. At frame 1.5 the 8-bit one lies between 4
        // and 8, so it gives 1 + 6 * 0.5 = 4.
        size_t size;
    } cases[] = {
        {"constant", cctgen::CurveConstant(c), 7.0f, c, 5},
        {"linear", cctgen::CurvePolynomial({a, b}, 10), 4.0f, a * 4 + b, 8},
        {"quadratic", cctgen::CurvePolynomial({a, b, c}, 10), 3.0f, (a * 3 + b) * 3 + c, 11},
        {"cubic", cctgen::CurvePolynomial({a, b, c, d}, 10), 2.0f, ((a * 2 + b) * 2 + c) * 2 + d, 14},
        {"sampled", cctgen::CurveSampled({1, 2, 4, 8}), 2.5f, 6.0f, 2 + 16},
        {"piecewise", cctgen::CurvePiecewise({cctgen::CurveSampled({0, 1, 2}),
                                              cctgen::CurveSampled({2, 10, 20, 30})}),
         3.0f, 10.0f, 2 + 14 + 18},
        {"quantised8", cctgen::CurveQuantised8(1.0f, 0.5f, {0, 4, 8}), 1.5f, 1.0f + 3.0f, 2 + 6 + 3},
        {"quantised16", cctgen::CurveQuantised16(-1.0f, 0.25f, {0, 400}), 0.0f, -1.0f, 2 + 6 + 4},
        {"shared16", cctgen::CurveShared16(300), 1.0f, 0.0f, 4},
        {"shared8", cctgen::CurveShared8(3), 1.0f, 0.0f, 3},
        {"shared0", cctgen::CurveShared(0), 1.0f, 0.0f, 2},
        {"shared1", cctgen::CurveShared(1), 1.0f, 0.0f, 2},
        {"zero", cctgen::CurveZero(), 1.0f, 0.0f, 2},
        {"one", cctgen::CurveOne(), 1.0f, 1.0f, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(k.record.size(), k.size);
        Bytes stream = k.record;
        // With a byte left over, a decoder that simply ran to the end of the data would be caught.
        stream.push_back(0xEE);  // the next record's first byte
        const Decoded got = DecodeAt(stream, k.t);
        EXPECT_FLOAT_EQ(got.value, k.expected);
        EXPECT_EQ(got.consumed, k.size);
        EXPECT_EQ(VexelSkipChannel(stream.data(), stream.data() + stream.size()),
                  stream.data() + k.size);
    }
    // The shared-channel warning may already have been used up by an earlier test in the same
    // process, so both counts are accepted.
    EXPECT_TRUE(asserts.reports.empty() || asserts.reports.size() == 1);  // shared: once at most
}

// A run of every type (the last record cut short) read by the run decoder
// and record by record: the same values bit for bit, the same cursor and the
// same reports, at frames inside, between, past and before the samples.
TEST(VexelCurve, RunOfChannelsDecodesAsOneAtATime) {
    const Bytes records[] = {
        cctgen::CurveConstant(3.25f), cctgen::CurvePolynomial({0.5f, -2.0f}, 10),
        cctgen::CurveSampled({1, 2, 4, 8}), cctgen::CurveOne(), cctgen::CurveZero(),
        cctgen::CurveQuantised8(1.0f, 0.5f, {0, 4, 8}), cctgen::CurveQuantised16(-1.0f, 0.25f, {0, 400}),
        cctgen::CurvePiecewise({cctgen::CurveSampled({0, 1, 2}), cctgen::CurveSampled({2, 10, 20, 30})}),
        cctgen::CurveSampled({}), cctgen::CurveShared8(3), cctgen::CurveSampled({5, 6})};
    Bytes stream;
    for (const Bytes& r : records) stream.insert(stream.end(), r.begin(), r.end());
    // The last record has 10 bytes, a header and two floats; losing 3 leaves its second sample
    // incomplete.
    stream.resize(stream.size() - 3);
    // The extra channel makes both decoders read once more with the cursor already at the end.
    const int32_t n = int32_t(std::size(records)) + 1;  // one more than there are
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The shared-channel warning is given once a process: it is given here,
    // so that neither decoder's count below depends on which ran first.
    {
        test::RecordingAssertHandler asserts;
        const Bytes shared = cctgen::CurveShared8(3);
        VexelState s{shared.data(), shared.data() + shared.size()};
        VexelDecodeChannel(&s, 0.0f);
    }
    for (float t : {0.0f, 1.0f, 1.5f, 2.005f, 2.5f, 3.5f, 5.0f, 9.0f, -1.0f, nan, 1e10f}) {
        SCOPED_TRACE(t);
        std::vector<float> run(static_cast<size_t>(n)), single(static_cast<size_t>(n));
        size_t runReports, singleReports;
        // Both states start at the same byte, and each decoder moves its own.
        VexelState a{stream.data(), stream.data() + stream.size()}, b = a;
        {
            // Each decoder gets its own handler, so the reports can be counted apart.
            test::RecordingAssertHandler asserts;
            VexelDecodeChannels(&a, t, run.data(), n);
            runReports = asserts.reports.size();
        }
        {
            test::RecordingAssertHandler asserts;
            for (float& v : single) v = VexelDecodeChannel(&b, t);
            singleReports = asserts.reports.size();
        }
        // Compared as bytes because a NaN is unequal to itself and 0 equals -0, so comparing
        // floats would fail on equal results or miss a difference in sign.
        EXPECT_EQ(std::memcmp(run.data(), single.data(), run.size() * sizeof(float)), 0);
        EXPECT_EQ(a.cursor, b.cursor);
        // Even the cut record and the extra channel leave the cursor exactly at the end, not
        // beyond it.
        EXPECT_EQ(a.cursor, stream.data() + stream.size());
        EXPECT_EQ(runReports, singleReports);
    }
}

TEST(VexelCurve, SampledCurvesSnapAndInterpolate) {
    const Bytes full = cctgen::CurveSampled({1, 2, 4, 8});
    EXPECT_FLOAT_EQ(DecodeAt(full, 2.005f).value, 4.0f);   // slop below 0.01: the sample
    EXPECT_FLOAT_EQ(DecodeAt(full, 2.5f).value, 6.0f);     // the mean of samples 2 and 3
    EXPECT_FLOAT_EQ(DecodeAt(full, 3.5f).value, 8.0f);     // the last sample repeats
    const Bytes q8 = cctgen::CurveQuantised8(0.0f, 1.0f, {10, 20});
    // A quarter of the way from 10 to 20, with an offset of 0 and a step of 1.
    EXPECT_FLOAT_EQ(DecodeAt(q8, 0.25f).value, 12.5f);
    EXPECT_FLOAT_EQ(DecodeAt(q8, 1.75f).value, 20.0f);
}

TEST(VexelCurve, FrameCheckReportsAndEvaluatesAnyway) {
    test::RecordingAssertHandler asserts;
    // Frame 6 is outside a count of 4, yet the line is still evaluated: 1 * 6 + 0.
    EXPECT_FLOAT_EQ(DecodeAt(cctgen::CurvePolynomial({1.0f, 0.0f}, 4), 6.0f).value, 6.0f);
    // A sampled curve cannot go on past its data, so it holds its last sample here and its first
    // one for the negative frame below.
    EXPECT_FLOAT_EQ(DecodeAt(cctgen::CurveSampled({1, 2}), 5.0f).value, 2.0f);
    EXPECT_FLOAT_EQ(DecodeAt(cctgen::CurveSampled({1, 2}), -1.0f).value, 1.0f);
    EXPECT_EQ(asserts.Expressions(), test::Reported(std::vector<std::string>(3, "t >= 0 && t < float(count)")));
}

TEST(VexelCurve, PiecewiseSegmentsShareBoundaryFrames) {
    const Bytes curve = cctgen::CurvePiecewise(
        {cctgen::CurveSampled({0, 1, 2}), cctgen::CurveSampled({2, 3, 4, 5})});
    // The first covers frames 0 to 2, the second 2 to 5.
    EXPECT_FLOAT_EQ(DecodeAt(curve, 2.0f).value, 2.0f);
    // The first segment's three samples span two frames, so frame 3 is frame 1 within the second
    // segment.
    EXPECT_FLOAT_EQ(DecodeAt(curve, 3.0f).value, 3.0f);
    EXPECT_FLOAT_EQ(DecodeAt(curve, 5.0f).value, 5.0f);
    const Decoded past = DecodeAt(curve, 9.0f);
    // Beyond both segments the value is zero, but the whole record is still consumed, which keeps
    // the following channel in step.
    EXPECT_FLOAT_EQ(past.value, 0.0f);
    EXPECT_EQ(past.consumed, curve.size());
}

TEST(VexelCurve, DegenerateRecordsDecodeAsZero) {
    test::RecordingAssertHandler asserts;
    // No samples: nothing is read.
    const Decoded empty = DecodeAt(cctgen::CurveSampled({}), 0.0f);
    EXPECT_EQ(empty.value, 0.0f);
    // Only the header is consumed, as there are no samples behind it.
    EXPECT_EQ(empty.consumed, 2u);
    // Piecewise curves nested nine deep.
    Bytes nested = cctgen::CurveSampled({1.0f});
    // Each pass wraps the curve in one more piecewise record. Nine levels are too deep: decoding
    // gives zero and skipping gives null. Eight levels, tried below, still reach the sample.
    for (int i = 0; i < 9; ++i) nested = cctgen::CurvePiecewise({nested});
    EXPECT_EQ(DecodeAt(nested, 0.0f).value, 0.0f);
    EXPECT_EQ(VexelSkipChannel(nested.data(), nested.data() + nested.size()), nullptr);
    Bytes eight = cctgen::CurveSampled({1.0f});
    for (int i = 0; i < 8; ++i) eight = cctgen::CurvePiecewise({eight});
    EXPECT_EQ(DecodeAt(eight, 0.0f).value, 1.0f);
}

TEST(VexelCurve, UnknownTypeTakesTheHeaderOnlyAndSkipRefuses) {
    test::RecordingAssertHandler asserts;
    // The low four bits give type 14. The two bytes after the header must stay unread, since an
    // unknown type says nothing about its length.
    const Bytes record = {0x0E, 0x00, 0x11, 0x22};
    const Decoded got = DecodeAt(record, 0.0f);
    EXPECT_EQ(got.value, 0.0f);
    EXPECT_EQ(got.consumed, 2u);
    EXPECT_EQ(VexelSkipChannel(record.data(), record.data() + record.size()), nullptr);
    // Decoding and skipping the record leave one report between them.
    EXPECT_EQ(asserts.Expressions(), test::Reported({"!\"Unknown curve type in VexelSkipChannel()\""}));
}

TEST(VexelCurve, RecordPastTheEndDecodesAsZeroAtTheEnd) {
    test::RecordingAssertHandler asserts;
    for (const Bytes& whole : {cctgen::CurveSampled({1, 2, 3}), cctgen::CurveConstant(2.0f),
                               cctgen::CurvePiecewise({cctgen::CurveSampled({1, 2, 3})})}) {
        // Tries every shorter length, from no bytes at all to one byte missing, so the cut falls
        // in headers, in samples and inside the nested curve.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const Bytes part(whole.begin(), whole.begin() + long(cut));
            const Decoded got = DecodeAt(part, 1.0f);
            EXPECT_EQ(got.value, 0.0f);
            // The cursor goes to the end of the data, not back to the start of the record, so
            // later channels in a run find nothing left to read.
            EXPECT_EQ(got.consumed, cut);
            EXPECT_EQ(VexelSkipChannel(part.data(), part.data() + part.size()), nullptr);
        }
    }
    // Reports are expected only in a build that has its checks on; the values above must hold in
    // both.
    EXPECT_EQ(asserts.reports.empty(), !test::kReportsChecks);
}

}  // namespace
