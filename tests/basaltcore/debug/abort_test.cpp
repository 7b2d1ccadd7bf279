/*
 * Drives the abort routine and its replaceable handler, with a recording monitor standing in for
 * the debugger. BASALT_abortmessage formats into a bounded buffer and passes the text to the
 * current handler. A RecordingAbortHandler makes itself current for its scope and the one before
 * it returns afterwards, so where a test declares it decides who receives a message. SetUp
 * initialises printing because the default handler reports through it.
 */
#include "basaltcore/debug/abort.h"

#include <gtest/gtest.h>

#include <string>

#include "basaltcore/debug/print.h"
#include "tests/basaltcore/recordingabort.h"
#include "tests/support/recording.h"

namespace {

class AbortTest : public ::testing::Test {
protected:
    void SetUp() override { PRINT_init(); }

    test::RecordingDebugMonitor monitor;
};

TEST_F(AbortTest, MessageIsFormattedAndHandedOnAsPlainText) {
    test::RecordingAbortHandler handler;
    BASALT_abortmessage("bad %s %d%%", "thing", 3);
    ASSERT_EQ(handler.aborts.size(), 1u);
    // The finished text travels as the argument of a plain "%s", so the percent sign left in "3%"
    // is not read as a conversion again.
    EXPECT_EQ(handler.aborts[0].format, "%s");
    EXPECT_EQ(handler.aborts[0].text, "bad thing 3%");
}

TEST_F(AbortTest, NullFormatGivesAnEmptyText) {
    test::RecordingAbortHandler handler;
    // Leaves text behind first, so the empty result below cannot be a buffer that was empty
    // anyway.
    BASALT_abortmessage("first");
    BASALT_abortmessage(nullptr);
    ASSERT_EQ(handler.aborts.size(), 2u);
    EXPECT_EQ(handler.aborts[1].text, "");
}

TEST_F(AbortTest, LongMessageIsCutToTheBuffer) {
    test::RecordingAbortHandler handler;
    const std::string longText(3000, 'z');
    BASALT_abortmessage("%s", longText.c_str());
    ASSERT_EQ(handler.aborts.size(), 1u);
    EXPECT_EQ(handler.aborts[0].text, std::string(BASALT_ABORT_BUFFER_SIZE - 1, 'z'));
}

TEST_F(AbortTest, RuntimeErrorNamesMessageFileAndLineAndNeverFormatsTheMessage) {
    test::RecordingAbortHandler handler;
    // Used as a format, this message would fetch arguments that were not passed. Its own newline
    // stays and another follows, hence the blank line before File.
    iRuntimeError("100%s done %n\n", "src/file.cpp", 42);
    ASSERT_EQ(handler.aborts.size(), 1u);
    EXPECT_EQ(handler.aborts[0].text,
              "Runtime error detected!\nMessage: 100%s done %n\n\nFile src/file.cpp:42\n");
}

TEST_F(AbortTest, SettingReturnsThePreviousHandlerAndRefusesTheAbortRoutineItself) {
    test::RecordingAbortHandler outer;
    EXPECT_EQ(outer.previous(), &BASALT_defaultabort);
    {
        test::RecordingAbortHandler inner;
        // Installing the routine itself would make it call itself for ever.
        BASALT_setabortmessage(&BASALT_abortmessage);
        ASSERT_EQ(inner.aborts.size(), 1u);
        EXPECT_EQ(inner.aborts[0].text, "new_handler cannot be the BASALT_abortmessage function\n");
        BASALT_abortmessage("still here");
        ASSERT_EQ(inner.aborts.size(), 2u);
        EXPECT_EQ(inner.aborts[1].text, "still here");
    }
    BASALT_abortmessage("outer again");
    ASSERT_EQ(outer.aborts.size(), 1u);
    EXPECT_EQ(outer.aborts[0].text, "outer again");
}

TEST_F(AbortTest, DefaultHandlerPrintsOnTheAlertChannelAndBreaks) {
    BASALT_abortmessage("disk %d gone\n", 2);
    EXPECT_EQ(monitor.output, "ERROR: disk 2 gone\n");
    EXPECT_EQ(monitor.breaks, 1);

    // Clearing the handler puts the default back rather than leaving none.
    BASALT_ABORTHANDLER previous = BASALT_setabortmessage(nullptr);
    // No recording handler is declared here, so the one being replaced is the default itself.
    EXPECT_EQ(previous, &BASALT_defaultabort);
    BASALT_abortmessage("again");
    EXPECT_EQ(monitor.breaks, 2);
}

TEST_F(AbortTest, DebuggerPresenceAndBreakGoThroughTheDebugMonitor) {
    EXPECT_FALSE(IsDebuggerAttached());
    monitor.debuggerPresent = true;
    EXPECT_TRUE(IsDebuggerAttached());
    BASALT_break();
    EXPECT_EQ(monitor.breaks, 1);
}

}  // namespace
