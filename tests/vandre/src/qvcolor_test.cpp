/*
 * Checks the conversions between byte and real colors and the arithmetic on real colors, including
 * values outside 0 to 1. The fixture opens the math modules for each test and records debug
 * reports. The last test closes the modules early to see how a call behaves without them.
 */
#include "vandre/src/qvcolor.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"

namespace {

using test::AssertConditions;

class QvColorTest : public ::testing::Test {
protected:
    void SetUp() override {
        modules.emplace();
        ASSERT_TRUE(modules->Opened());
    }

    // Passes one value through the red channel, so a test can look at the rounding alone.
    static uint8_t ToByte(float channel) {
        const QvRGBAReal real = {channel, 0.0f, 0.0f, 0.0f};
        QvRGBA rgba;
        QvRGBAFromQvRGBAReal(&rgba, &real);
        return rgba.red;
    }

    // Declared before the modules, so it outlives them and can still record while they close.
    test::RecordingEngineDebugHandler debug;
    std::optional<test::EngineMathModules> modules;
};

TEST_F(QvColorTest, EightBitChannelsRoundTrip) {
    const QvRGBA source = {255, 128, 0, 1};
    QvRGBAReal real;
    QvRGBARealFromQvRGBA(&real, &source);
    EXPECT_FLOAT_EQ(real.red, 1.0f);
    // 128 / 255 is about 0.50196, and the alpha below is 1 / 255.
    EXPECT_NEAR(real.green, 0.50196f, 1e-5f);
    EXPECT_EQ(real.blue, 0.0f);
    EXPECT_EQ(real.alpha, 0.003921569f);

    QvRGBA back;
    QvRGBAFromQvRGBAReal(&back, &real);
    EXPECT_EQ(back.red, 255);
    EXPECT_EQ(back.green, 128);
    EXPECT_EQ(back.blue, 0);
    EXPECT_EQ(back.alpha, 1);

    // Every byte survives the round trip.
    for (int value = 0; value < 256; ++value) {
        const QvRGBA one = {static_cast<uint8_t>(value), 0, 0, 0};
        QvRGBARealFromQvRGBA(&real, &one);
        EXPECT_EQ(ToByte(real.red), value);
    }
}

TEST_F(QvColorTest, ConversionToBytesRoundsAndKeepsTheLowEightBits) {
    struct Case {
        float channel;
        uint8_t expected;
    };
    // The result is channel * 255 + 0.5, truncated, with the low byte kept: 1.2 gives 306, and 306
    // - 256 is 50; -50 becomes 256 - 50 = 206. C++ leaves converting NaN or 1e20 to an integer
    // undefined, so the last two rows hold the function to a fixed 0.
    const Case cases[] = {
        {0.499f, 127},  // 127.745
        {0.5f, 128},
        {1.0f, 255},
        {1.2f, 50},     // 306
        {-0.2f, 206},   // -50.5 truncates to -50
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e20f, 0},     // beyond the 32-bit range
    };
    for (const Case& c : cases) EXPECT_EQ(ToByte(c.channel), c.expected) << c.channel;
}

TEST_F(QvColorTest, ArithmeticCoversAlphaAndDoesNotClamp) {
    const QvRGBAReal a = {0.8f, 0.5f, 0.25f, 1.0f};
    const QvRGBAReal b = {0.4f, 0.75f, 0.5f, 0.5f};
    QvRGBAReal out;
    QvRGBARealAdd(&out, &a, &b);
    EXPECT_FLOAT_EQ(out.red, 1.2f);
    EXPECT_EQ(out.green, 1.25f);
    EXPECT_EQ(out.alpha, 1.5f);
    // The operands are swapped here: b - a, so red and alpha go below zero and must stay there.
    QvRGBARealSub(&out, &b, &a);
    EXPECT_FLOAT_EQ(out.red, -0.4f);
    EXPECT_EQ(out.blue, 0.25f);
    EXPECT_EQ(out.alpha, -0.5f);
    QvRGBARealScale(&out, &a, 0.5f);
    EXPECT_EQ(out.red, 0.4f);
    EXPECT_EQ(out.green, 0.25f);
    EXPECT_EQ(out.blue, 0.125f);
    EXPECT_EQ(out.alpha, 0.5f);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvColorTest, MisuseIsReported) {
    QvRGBAReal out = {9.0f, 9.0f, 9.0f, 9.0f};
    // A null source is reported and the result is left untouched.
    QvRGBARealAdd(&out, nullptr, &out);
    QvRGBAFromQvRGBAReal(nullptr, &out);
    EXPECT_EQ(out.red, 9.0f);

    modules.reset();
    // With the modules closed the call is reported but still computes. Source and result are the
    // same object, so this also covers scaling in place.
    QvRGBARealScale(&out, &out, 2.0f);
    EXPECT_EQ(out.red, 18.0f);
    EXPECT_EQ(AssertConditions(debug.TextsOf(qvDEBUGASSERT)),
              test::Reported({"source1", "result", "colorModule.numInstances"}));
}

}  // namespace
