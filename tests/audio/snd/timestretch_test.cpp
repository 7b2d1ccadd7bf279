// The time-stretch filter over a ramp source (frame k is k): the identity at
// 1.0, the lengths and error term at 0.5 and 2.0, the fades' end values, the
// used-up data, streamed voices short of frames and the fatal checks.
#include <gtest/gtest.h>

#include <vector>

#include "audio/snd/mix/timestretch.h"
#include "tests/audio/snd/mixfixture.h"

namespace {

using test::MixTest;
using test::ScriptSource;

class TimeStretchTest : public MixTest {
protected:
    // Data of `frames` frames in segments of 2 x half, every splice byte m.
    static std::vector<uint8_t> Data(uint8_t half, uint32_t frames, uint8_t m, uint8_t version = 1) {
        std::vector<uint8_t> d = {version,
                                  half,
                                  static_cast<uint8_t>(frames >> 24),
                                  static_cast<uint8_t>(frames >> 16),
                                  static_cast<uint8_t>(frames >> 8),
                                  static_cast<uint8_t>(frames)};
        d.resize(d.size() + frames / (2 * half) + 1, m);
        return d;
    }
    void Start(const std::vector<uint8_t>& data, uint16_t multiplier, int32_t voice = -1) {
        s = SFILTERTIMESTRETCH{};
        SFILTER_timestretchinit(&s.header, data.data(), voice);
        SFILTER_timestretchratio(&s.header, multiplier);
        s.header.input1 = &source.header;
    }
    // Pulls `frames` frames; the answer, the output in `out`.
    int32_t Pull(int32_t frames) {
        out.assign(static_cast<size_t>(frames), -9.0f);
        work.assign(8380 / 4, 0.0f);
        return s.header.process(&s.header, frames, work.data(), out.data(), 0);
    }
    void TearDown() override {
        if (s.header.destroy != nullptr) s.header.destroy(&s.header);
        MixTest::TearDown();
    }

    SFILTERTIMESTRETCH s{};
    ScriptSource source;
    std::vector<float> out, work;
};

TEST_F(TimeStretchTest, RatioOneIsTheIdentityThenSilenceOnceTheDataIsUsedUp) {
    const std::vector<uint8_t> data = Data(100, 1000, 0);
    Start(data, 4096);
    std::vector<float> all;
    for (int32_t slice : {256, 256, 256, 256}) {
        ASSERT_EQ(Pull(slice), slice);
        all.insert(all.end(), out.begin(), out.end());
    }
    for (int32_t k = 0; k < 1000; ++k) ASSERT_EQ(all[k], static_cast<float>(k)) << k;
    for (size_t k = 1000; k < all.size(); ++k) ASSERT_EQ(all[k], 0.0f) << k;
    EXPECT_EQ(source.produced, 1000);
    EXPECT_EQ(s.error, 0.0f);
    // Used up: the input is still asked (so a memory sample can end), the
    // output is silence, never what the buffer held before.
    ASSERT_EQ(Pull(64), 64);
    EXPECT_EQ(out, std::vector<float>(64, 0.0f));
    source.dry = true;
    source.result = -1;
    EXPECT_EQ(Pull(64), -1);
}

// Each row: the ratio, the output pulled, the source frames it takes, the
// error after, and output values at given indices.
TEST_F(TimeStretchTest, HalfAndDoubleSpliceEverySegment) {
    struct Row {
        uint16_t multiplier;
        int32_t frames;
        int32_t pulled;
        float error;
        std::vector<std::pair<int32_t, float>> values;
    };
    const Row rows[] = {
        // Every pair of 200-frame segments gives 300 frames; a fade over the
        // first 100, then the second segment's last 100 as they are.
        {2048, 900, 1200, 300.0f, {{0, 0.0f}, {200, 300.0f}, {299, 399.0f}, {300, 400.0f}, {899, 1199.0f}}},
        // Every segment gives 300 frames: its first 100, then a fade into
        // the next segment; that next segment is pulled and held.
        {8192, 900, 800, -300.0f, {{0, 0.0f}, {99, 99.0f}, {100, 100.0f}, {300, 200.0f}}},
    };
    const std::vector<uint8_t> data = Data(100, 4000, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.multiplier);
        source = ScriptSource{};
        Start(data, row.multiplier);
        ASSERT_EQ(Pull(row.frames), row.frames);
        EXPECT_EQ(source.produced, row.pulled);
        EXPECT_EQ(s.error, row.error);
        for (auto [index, value] : row.values) EXPECT_FLOAT_EQ(out[index], value) << index;
    }
    // The held segment opens the next pull at 2.0: 300 more frames take 200.
    ASSERT_EQ(Pull(300), 300);
    EXPECT_EQ(source.produced, 1000);
    EXPECT_FLOAT_EQ(out[0], 600.0f);
}

// A pull that does not fit the mixer's work buffer goes to the filter's own
// buffer, grown on the sound heap; the output carries on as at 1.0.
TEST_F(TimeStretchTest, LargePullsUseTheOwnSourceBuffer) {
    const std::vector<uint8_t> data = Data(100, 20000, 0);
    Start(data, 4096);
    ASSERT_EQ(Pull(4000), 4000);
    EXPECT_EQ(s.srccap, (4000 & ~63) + 64);
    ASSERT_EQ(Pull(2111), 2111);
    EXPECT_EQ(out[2110], 6110.0f);
    ASSERT_EQ(Pull(6000), 6000);
    EXPECT_EQ(s.srccap, 4032 * 2);  // doubled
    EXPECT_EQ(out[5999], 12110.0f);
}

// Splice bytes above half the segment would splice past it: they are cut to
// the segment, so a lengthened segment is at most twice as long.
TEST_F(TimeStretchTest, SpliceLongerThanItsSegmentIsCutToTheSegment) {
    const std::vector<uint8_t> data = Data(10, 400, 255);
    Start(data, 8192);
    ASSERT_EQ(Pull(400), 400);
    EXPECT_EQ(source.produced, 220);  // ten segments of 40 frames, one held
}

TEST_F(TimeStretchTest, StreamedVoiceShortOfFramesStaysSilent) {
    const int32_t player = OwnSound(3);
    (void)player;
    const std::vector<uint8_t> data = Data(100, 1000, 0);
    Start(data, 4096, 3);
    EXPECT_EQ(Pull(64), 0);
    EXPECT_EQ(out[0], -9.0f);
    EXPECT_TRUE(source.requests.empty());
    EXPECT_EQ(s.remaining, 1000);
}

TEST_F(TimeStretchTest, BadVersionSegmentAndRatioAreFatal) {
    const std::vector<uint8_t> v2 = Data(100, 1000, 0, 2);
    const std::vector<uint8_t> empty = {1, 0, 0, 0, 1, 0};
    EXPECT_EQ(Refused([&] { SFILTER_timestretchinit(&s.header, v2.data(), -1); }),
              "SFILTER_timestretchinit - TIME STRETCH DATA VERSION 2 UNSUPPORTED.\n");
    EXPECT_EQ(Refused([&] { SFILTER_timestretchinit(&s.header, empty.data(), -1); }),
              "SFILTER_timestretchinit - TIME STRETCH SEGMENT LENGTH 0 UNSUPPORTED.\n");
    const std::vector<uint8_t> data = Data(100, 1000, 0);
    SFILTER_timestretchinit(&s.header, data.data(), -1);
    EXPECT_EQ(Refused([&] { SFILTER_timestretchratio(&s.header, 1024); }),
              "SFILTER_timestretchratio - ILLEGAL STRETCH RATIO 0.250000\n");
    EXPECT_EQ(s.ratio, 0.25f);  // stored before the check
    s.header.destroy = nullptr;
}

// The loaders' check: the head, the version, the segment length, and a splice
// byte for every decision the covered count leads to. A decision is made
// while two segments remain, so with N = 2 a covered count of 5 makes one
// (at byte 0) and 7 makes two.
TEST_F(TimeStretchTest, DataFaultsAreFoundBeforeTheFilterMeetsThem) {
    const char* const kTooFew = "time stretch data covers more segments than it has splice bytes for";
    const struct {
        std::vector<uint8_t> data;
        const char* fault;
    } cases[] = {
        {Data(100, 1000, 0), nullptr},
        {{1, 100, 0, 0, 0}, "time stretch data shorter than its 6-byte head"},
        {Data(100, 1000, 0, 2), "time stretch data of a version other than 1"},
        {{1, 0, 0, 0, 1, 0, 0}, "time stretch segment length of 0"},
        {{1, 1, 0, 0, 0, 3}, nullptr},
        {{1, 1, 0, 0, 0, 5}, kTooFew},
        {{1, 1, 0, 0, 0, 5, 0}, nullptr},
        {{1, 1, 0, 0, 0, 7, 0}, kTooFew},
        {{1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0}, kTooFew},
    };
    for (const auto& c : cases) {
        const char* fault = SFILTER_timestretchdatafault(c.data.data(), static_cast<uint32_t>(c.data.size()));
        EXPECT_STREQ(fault, c.fault) << c.data.size() << " bytes, covering " << int{c.data.size() > 5 ? c.data[5] : 0};
    }
}

TEST_F(TimeStretchTest, GrowBufferDoublesAndKeepsTheContents) {
    void* buffer = nullptr;
    int32_t capacity = 0;
    SNDI_growbuffer("test", &buffer, &capacity, 10, 4);
    EXPECT_EQ(capacity, 10);
    static_cast<int32_t*>(buffer)[9] = 99;
    SNDI_growbuffer("test", &buffer, &capacity, 8, 4);
    EXPECT_EQ(capacity, 10);
    SNDI_growbuffer("test", &buffer, &capacity, 35, 4);
    EXPECT_EQ(capacity, 40);
    EXPECT_EQ(static_cast<int32_t*>(buffer)[9], 99);
    SNDMEMI_free(buffer);
}

}  // namespace
