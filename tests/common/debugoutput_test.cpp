#include "common/debugoutput.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/recording.h"

namespace {

class DebugOutput : public ::testing::Test {
protected:
    void TearDown() override { SetDebugChannels(0xFFFFFFFFu); }
    test::RecordingDebugMonitor monitor;
};

TEST_F(DebugOutput, LongTextIsWrittenWhole) {
    std::string text(3000, 'x');
    text += "end";
    EXPECT_EQ(DebugPrintf("%s", text.c_str()), 3003);
    EXPECT_EQ(monitor.output, text);
    EXPECT_EQ(monitor.writes, 1);
}

TEST_F(DebugOutput, ChannelsFilterButTheLengthIsStillReturned) {
    EXPECT_EQ(SetDebugChannels(2), 0xFFFFFFFFu);
    EXPECT_EQ(DebugPrintf("abc%d", 7), 4);
    EXPECT_EQ(monitor.output, "");
    EXPECT_EQ(DebugChannelPrintf(3, "on"), 2);
    EXPECT_EQ(monitor.output, "on");
    EXPECT_EQ(ResetDebugChannels(), 2u);
    DebugChannelPrintf(2, "off");
    DebugPrintf("one");
    EXPECT_EQ(monitor.output, "onone");
}

int SizedPrint(uint32_t size, const char* format, ...) __attribute__((format(printf, 2, 3)));
int SizedPrint(uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = DebugVPrintfSized(1, size, format, args);
    va_end(args);
    return n;
}

TEST_F(DebugOutput, SizedFormRefusesTextThatDoesNotFit) {
    EXPECT_EQ(SizedPrint(8, "%s", "1234567"), 7);
    EXPECT_EQ(SizedPrint(8, "%s", "12345678"), -1);
    EXPECT_EQ(monitor.output, "1234567");
}

}  // namespace
