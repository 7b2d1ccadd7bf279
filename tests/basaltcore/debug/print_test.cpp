/*
 * Checks how text travels from a channel to the output devices. A print call formats its text,
 * drops it if the channel is off and otherwise hands it to the enabled devices in order of their
 * number. The monitor collects what the debugger device emits, g_calls what the devices installed
 * by the tests receive, and aborts the fatal reports. Printing state is global, so each test
 * starts and ends with a full reset.
 */
#include "basaltcore/debug/print.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/basaltcore/recordingabort.h"
#include "tests/support/recording.h"

namespace {

struct DeviceCall {
    int device;
    int32_t channel;
    std::string text;
};

// Global because a device function is a plain pointer that receives just a channel and a text,
// with no room for a context.
std::vector<DeviceCall> g_calls;

// The device number is a template argument, so each instance is a function of its own and can
// record which device was called.
template <int Device>
void RecordOn(int32_t channel, const char* text) {
    g_calls.push_back({Device, channel, text});
}

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        Reinit();
    }
    void TearDown() override {
        // Devices and names outside what PRINT_init resets go back by hand.
        for (int32_t device : {0, 2, 3, 4, 5}) PRINT_setdevice(device, nullptr, nullptr);
        Reinit();
    }
    // Restoring is legal only after an init, and an init on top of another is ignored. The first
    // call therefore makes the restore valid in either state, and the last one really resets the
    // flags.
    static void Reinit() {
        PRINT_init();
        PRINT_restore();
        PRINT_init();
    }

    test::RecordingDebugMonitor monitor;
    test::RecordingAbortHandler aborts;
};

TEST_F(PrintTest, InitLeavesOnlyTheAlertChannelAndTheDebuggerDeviceOn) {
    for (int32_t channel = 0; channel < PRINT_MAX_CHANNELS; ++channel)
        EXPECT_EQ(PRINT_getchannelenable(channel), channel == 2 ? 1 : 0) << channel;
    for (int32_t device = 0; device < PRINT_MAX_DEVICES; ++device)
        EXPECT_EQ(PRINT_getdeviceenable(device), device == 1 ? 1 : 0) << device;
    EXPECT_STREQ(PRINT_getchannelname(0), "print_ch_all");
    EXPECT_STREQ(PRINT_getchannelname(9), "print_ch_file");
    EXPECT_STREQ(PRINT_getchannelname(14), "print_ch_zuglrend");
    EXPECT_EQ(PRINT_getchannelname(15), nullptr);
    EXPECT_STREQ(PRINT_getdevicename(1), "print_dev_debugger");

    PRINT_printf(2, "alert %d\n", 7);
    PRINT_channel2("%s", "two");
    PRINT_printf(3, "debug\n");
    // Channel 3 is off, so its text is missing. Nothing is put between two prints: the newline
    // comes from the first format.
    EXPECT_EQ(monitor.output, "alert 7\ntwo");
    EXPECT_EQ(monitor.breaks, 0);
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(PrintTest, BeforeInitEveryCallBreaksAndDoesNothing) {
    PRINT_restore();
    const std::vector<std::function<void()>> calls = {
        [] { PRINT_printf(2, "x"); },
        [] { PRINT_channel2("x"); },
        [] { PRINT_wprintf(2, L"x"); },
        [] { PRINT_setchannelenable(3, 1); },
        [] { PRINT_getchannelenable(2); },
        [] { PRINT_setdeviceenable(0, 1); },
        [] { PRINT_todevice(1, 2, "x"); },
        [] { PRINT_restore(); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        monitor.output.clear();
        calls[i]();
        EXPECT_EQ(monitor.output, "Call PRINT_init first.\n") << i;
        // The output is cleared on each pass but the breaks add up, so call number i must have
        // added exactly one.
        EXPECT_EQ(monitor.breaks, static_cast<int>(i + 1));
    }
    PRINT_init();
    EXPECT_EQ(PRINT_getchannelenable(3), 0);
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(PrintTest, SecondInitChangesNothing) {
    PRINT_setchannelenable(3, 1);
    PRINT_init();
    // Had the second init run, channel 3 would be off again.
    EXPECT_EQ(PRINT_getchannelenable(3), 1);
}

TEST_F(PrintTest, ChannelZeroSetsAllAndChannelOneTheRuntimeFamily) {
    // Channel 0 gets its flag as a member of the family 0 to 14, yet 15 and up stay off. Its flag
    // is thus no sign that all channels are on; the spreading happens when channel 0 is set.
    PRINT_setchannelenable(1, 1);
    for (int32_t channel = 0; channel < PRINT_MAX_CHANNELS; ++channel)
        EXPECT_EQ(PRINT_getchannelenable(channel), channel <= 14 ? 1 : 0) << channel;

    PRINT_setchannelenable(40, 1);
    EXPECT_EQ(PRINT_getchannelenable(40), 1);
    EXPECT_EQ(PRINT_getchannelenable(41), 0);

    PRINT_setchannelenable(0, 0);
    for (int32_t channel = 0; channel < PRINT_MAX_CHANNELS; ++channel)
        EXPECT_EQ(PRINT_getchannelenable(channel), 0) << channel;
    PRINT_setchannelenable(0, 1);
    for (int32_t channel = 0; channel < PRINT_MAX_CHANNELS; ++channel)
        EXPECT_EQ(PRINT_getchannelenable(channel), 1) << channel;
}

TEST_F(PrintTest, TextGoesToEnabledDevicesInOrderWithItsChannel) {
    PRINT_setdevice(5, "five", &RecordOn<5>);
    PRINT_setdevice(0, "zero", &RecordOn<0>);
    PRINT_setdevice(3, "three", &RecordOn<3>);
    EXPECT_EQ(PRINT_getdeviceenable(5), 0);  // installing does not enable
    EXPECT_STREQ(PRINT_getdevicename(3), "three");
    PRINT_setdeviceenable(5, 1);
    PRINT_setdeviceenable(0, 1);
    PRINT_setchannelenable(20, 1);

    PRINT_printf(20, "n=%d", 4);
    // Devices were installed as 5, 0, 3 but are served as 0, 5. Device 3 has a function and is
    // skipped because it was not enabled.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].device, 0);
    EXPECT_EQ(g_calls[1].device, 5);
    for (const DeviceCall& call : g_calls) {
        EXPECT_EQ(call.channel, 20);
        EXPECT_EQ(call.text, "n=4");
    }
    EXPECT_EQ(monitor.output, "n=4");  // device 1 is still on

    PRINT_printf(21, "silent");
    EXPECT_EQ(g_calls.size(), 2u);

    // A disabled device is reached only directly.
    PRINT_todevice(3, 21, "direct");
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[2].device, 3);
    // Channel 21 is off, as the silent print just showed, so a direct call passes over the
    // channel's flag as well as the device's.
    EXPECT_EQ(g_calls[2].channel, 21);
    EXPECT_EQ(g_calls[2].text, "direct");
}

TEST_F(PrintTest, DeviceWithoutFunctionCannotBeEnabled) {
    PRINT_setdeviceenable(4, 1);
    // The request is dropped without a report, so a caller has to read the flag back to learn that
    // it failed.
    EXPECT_EQ(PRINT_getdeviceenable(4), 0);
    PRINT_todevice(4, 2, "nowhere");  // nothing to call
    PRINT_setdeviceenable(1, 0);
    EXPECT_EQ(PRINT_getdeviceenable(1), 0);
    PRINT_channel2("off");
    // Channel 2 is still on here; with no enabled device its text goes nowhere.
    EXPECT_EQ(monitor.output, "");
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(PrintTest, InitClearsUpperChannelNamesAndLastTwoDevicesOnly) {
    PRINT_setchannelname(20, "low");
    PRINT_setchannelname(40, "high");
    PRINT_setdevice(5, "five", &RecordOn<5>);
    PRINT_setdevice(6, "six", &RecordOn<6>);
    PRINT_setdeviceenable(5, 1);
    PRINT_restore();
    PRINT_init();
    EXPECT_STREQ(PRINT_getchannelname(20), "low");
    EXPECT_EQ(PRINT_getchannelname(40), nullptr);
    EXPECT_STREQ(PRINT_getdevicename(5), "five");
    // The name of device 5 outlives the restart but its enable flag does not, so a kept device has
    // to be enabled again.
    EXPECT_EQ(PRINT_getdeviceenable(5), 0);
    EXPECT_EQ(PRINT_getdevicename(6), nullptr);
    PRINT_setdeviceenable(6, 1);
    EXPECT_EQ(PRINT_getdeviceenable(6), 0);  // its function went too
    // This name survives an init, so the fixture's reset would carry it into later tests.
    PRINT_setchannelname(20, nullptr);
}

TEST_F(PrintTest, LongTextIsCutToTheBuffer) {
    const std::string longText(3000, 'a');
    PRINT_printf(2, "%s", longText.c_str());
    // One place of the buffer goes to the terminating zero. The 3000 characters have to exceed the
    // buffer size for the cut to show.
    EXPECT_EQ(monitor.output, std::string(PRINT_BUFFER_SIZE - 1, 'a'));

    const std::wstring longWide(3000, L'b');
    monitor.output.clear();
    PRINT_wprintf(2, L"%ls", longWide.c_str());
    // Each wide character becomes one byte, so the wide path has the same limit as the narrow one.
    EXPECT_EQ(monitor.output, std::string(PRINT_BUFFER_SIZE - 1, 'b'));
}

TEST_F(PrintTest, WideTextKeepsTheLowByteOfEachCharacter) {
    PRINT_wprintf(2, L"%ls %d", L"h\u0141\u0263", 5);  // 0x141 -> 'A', 0x263 -> 'c'
    PRINT_wchannel2(L"!");
    EXPECT_EQ(monitor.output, "hAc 5!");
}

// The recording handler returns, so the functions carry on after the report. They must then leave
// without touching their tables, and the getters must answer 0 or null.
TEST_F(PrintTest, OutOfRangeNumbersAreFatalAndTouchNothing) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    // Direct output ignores the enable flag, so without this recorder a text let through by the
    // bad channel 64 would go unseen.
    PRINT_setdevice(0, "zero", &RecordOn<0>);
    const std::vector<Case> cases = {
        {"print 64", [] { PRINT_printf(64, "x"); }, "channel out of range.\n"},
        {"print -1", [] { PRINT_printf(-1, "x"); }, "channel out of range.\n"},
        {"wide 64", [] { PRINT_wprintf(64, L"x"); }, "channel out of range.\n"},
        {"enable 64", [] { PRINT_setchannelenable(64, 1); }, "channel out of range\n"},
        {"get -1", [] { EXPECT_EQ(PRINT_getchannelenable(-1), 0); }, "channel out of range\n"},
        {"name 64", [] { PRINT_setchannelname(64, "x"); }, "channel out of range\n"},
        {"getname 99", [] { EXPECT_EQ(PRINT_getchannelname(99), nullptr); },
         "channel out of range\n"},
        {"device 8", [] { PRINT_setdevice(8, "x", &RecordOn<8>); }, "device out of range\n"},
        {"devicename -1", [] { EXPECT_EQ(PRINT_getdevicename(-1), nullptr); },
         "device out of range\n"},
        {"deviceenable 8", [] { PRINT_setdeviceenable(8, 1); }, "device out of range\n"},
        {"getdeviceenable 8", [] { EXPECT_EQ(PRINT_getdeviceenable(8), 0); },
         "device out of range\n"},
        {"todevice 8", [] { PRINT_todevice(8, 2, "x"); }, "device out of range\n"},
        {"todevice channel 64", [] { PRINT_todevice(0, 64, "x"); }, "channel out of range.\n"},
    };
    for (const Case& c : cases) {
        aborts.aborts.clear();
        c.call();
        ASSERT_EQ(aborts.aborts.size(), 1u) << c.what;
        const std::string& text = aborts.aborts[0].text;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(text.rfind("Runtime error detected!\nMessage: ", 0), 0u) << c.what;
        // The message ends in its own newline and the report adds another before File. The path
        // and line after it are left open, so moving code does not break the test.
        EXPECT_NE(text.find(std::string("Message: ") + c.message + "\nFile "), std::string::npos)
            << c.what << ": " << text;
    }
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(monitor.output, "");
}

}  // namespace
