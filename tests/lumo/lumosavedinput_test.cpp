/*
 * Records input, checkpoint, frame-marker and custom-event records through host callbacks that
 * keep their arguments in globals, then feeds such bytes back as a playback buffer. The fixture
 * empties those globals and installs the callbacks before a test, and turns recording and playback
 * off after it, because both are state shared by the whole process. During playback, inputs and
 * checkpoints go to the sink, while custom events and screen grabs go to the host callbacks. The
 * last two tests use hand-written buffers for a missing handler and for damaged records.
 */
#include "lumo/lumosavedinput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumoplayer.h"
#include "tests/support/lumo_test_player.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The recording as one run of bytes. Successive callback calls are joined, so a test sees the
// stream and not how it was split into calls.
Bytes g_saved;
std::vector<std::string> g_grabs;
// One copy per custom event, so that event boundaries stay visible, unlike in g_saved.
std::vector<Bytes> g_custom;

void AddSaved(const void* bytes, uint32_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    g_saved.insert(g_saved.end(), p, p + count);
}
void Grab(const char* name) { g_grabs.push_back(name); }
void Custom(const void* bytes, uint32_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    g_custom.emplace_back(p, p + count);
}

// What playback handed on, as a text: "i<word>" and "c<name>" in order.
struct RecordingSink : LumoSavedInputSink {
    void QueueInput(uint32_t word) override { seen += "i" + std::to_string(word) + " "; }
    void NoteCheckpoint(const char* name) override { seen += "c" + std::string(name) + " "; }
    std::string seen;
};

class LumoSavedInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_saved.clear();
        g_grabs.clear();
        g_custom.clear();
        gLumoFuncs.pfnDebugAddSavedInput = AddSaved;
        gLumoFuncs.pfnDebugSetScreenGrabPending = Grab;
        gLumoFuncs.pfnCustomSavedInputHandler = Custom;
    }
    void TearDown() override {
        LumoRecordSavedInputs(false);
        LumoStopSavedInputs();
    }
    test::LumoTestHost host;
};

TEST_F(LumoSavedInputTest, RecordsAreByteExactAndOnlyWhileRecording) {
    LumoRecordSavedInput(0x11);
    LumoWriteFrameMarker();
    LumoAddSavedCustomEvent("x", 1);
    EXPECT_TRUE(g_saved.empty());

    LumoRecordSavedInputs(true);
    LumoRecordSavedInput(0x00410005);
    LumoAdvanceRecordingClock(33);
    LumoRecordSavedCheckpoint("menu");
    LumoWriteFrameMarker();
    // Brings the clock to exactly 0x10000, so the next time is stored as 0, 0, 1, 0 and shows that
    // more than the low two bytes are written.
    LumoAdvanceRecordingClock(0x10000 - 33);
    const uint8_t data[] = {0xAA, 0xBB, 0xCC};
    LumoAddSavedCustomEvent(data, sizeof data);
    // A record opens with a four-byte time, low byte first. An input then stores its word,
    // 0x00410005 as 05 00 41 00. The others store a type there: 6 with a zero-ended name, 3 with
    // nothing more, and 7 with a zero byte, a two-byte count and the data.
    const Bytes expected = {
        0, 0, 0, 0, 0x05, 0x00, 0x41, 0x00,                  // input at 0
        33, 0, 0, 0, 6, 'm', 'e', 'n', 'u', 0,               // checkpoint
        33, 0, 0, 0, 3,                                      // frame marker
        0, 0, 1, 0, 7, 0, 3, 0, 0xAA, 0xBB, 0xCC,            // custom event
    };
    EXPECT_EQ(g_saved, expected);
    // The whole recording asks for a single grab, named by the clock in decimal and padded to six
    // digits: 33 gives 000033.
    EXPECT_EQ(g_grabs, std::vector<std::string>{"000033"});

    LumoRecordSavedInputs(true);  // switching on again restarts the clock
    EXPECT_EQ(LumoGetRecordingClock(), 0u);
}

TEST_F(LumoSavedInputTest, CustomEventOverSixteenBitsIsRefusedNotCut) {
    LumoRecordSavedInputs(true);
    const Bytes big(0x10000, 0x5A);
    // One more than the 16-bit count can hold; cut to 16 bits it would be stored as 0. Nothing at
    // all may be written, not even the time, or the stream would hold half a record.
    LumoAddSavedCustomEvent(big.data(), 0x10000);
    EXPECT_TRUE(g_saved.empty());
    EXPECT_EQ(host.AssertTexts(),
              test::Reported({"nSize <= 0xFFFF && \"Saved Custom Event handler cannot handle a buffer of this size!\""}));

    // The largest count that fits: 4 bytes of time, 2 of type and 2 of count come before the data,
    // so the count lies at offsets 6 and 7.
    LumoAddSavedCustomEvent(big.data(), 0xFFFF);
    ASSERT_EQ(g_saved.size(), 8u + 0xFFFF);
    EXPECT_EQ(g_saved[6], 0xFF);
    EXPECT_EQ(g_saved[7], 0xFF);
}

TEST_F(LumoSavedInputTest, PlaybackReadsWhatRecordingWroteOneTickAtATime) {
    LumoRecordSavedInputs(true);
    LumoRecordSavedInput(0x101);
    LumoRecordSavedCheckpoint("level1");
    LumoAdvanceRecordingClock(2);
    LumoWriteFrameMarker();
    const uint8_t data[] = {9, 8};
    LumoAddSavedCustomEvent(data, sizeof data);
    LumoRecordSavedInput(0x200);  // type 0 reads as an input too
    LumoRecordSavedInputs(false);
    const Bytes recording = g_saved;
    g_grabs.clear();

    RecordingSink sink;
    LumoPlaySavedInputs(recording.data(), static_cast<int32_t>(recording.size()));
    EXPECT_TRUE(LumoReadDueSavedInputs(sink));
    // 0x101 is 257. Both records carry time 0, so one read delivers them and stops at the frame
    // marker stamped 2.
    EXPECT_EQ(sink.seen, "i257 clevel1 ");
    // Reading does not move the tick; the caller does, once per step.
    ++gSIPlayback.nCurTick;
    EXPECT_TRUE(LumoReadDueSavedInputs(sink));
    EXPECT_EQ(sink.seen, "i257 clevel1 ");  // nothing due at tick 1
    ++gSIPlayback.nCurTick;
    LumoRecordSavedInputs(true);  // a recorded playback: recording ends with it
    // At tick 2 the marker, the custom event and the last input are due together. The buffer is
    // then used up, so the same read that delivers i512 also ends the playback and returns false.
    EXPECT_FALSE(LumoReadDueSavedInputs(sink));
    EXPECT_EQ(sink.seen, "i257 clevel1 i512 ");
    EXPECT_EQ(g_custom, std::vector<Bytes>{Bytes(data, data + 2)});
    EXPECT_TRUE(g_grabs.empty());  // frame markers grab only when not recording
    EXPECT_EQ(host.Printed(), "Playback of inputs completed.\n  Turning off saved inputs too.\n");
    EXPECT_FALSE(LumoIsPlayingSavedInputs());
    EXPECT_FALSE(LumoIsRecordingSavedInputs());
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoSavedInputTest, FrameMarkerGrabsTheTickAndAMissingCustomHandlerSkipsTheBytes) {
    gLumoFuncs.pfnCustomSavedInputHandler = nullptr;
    // Three records at time 0: a frame marker, a custom event with the bytes 1 and 2, and the
    // input word 1. The input arrives as i1 only if the reader steps over the two bytes that no
    // handler takes.
    const Bytes buffer = {0, 0, 0, 0, 3, 0, 0, 0, 0, 7, 0, 2, 0, 1, 2, 0, 0, 0, 0, 1, 0, 0, 0};
    RecordingSink sink;
    LumoPlaySavedInputs(buffer.data(), static_cast<int32_t>(buffer.size()));
    EXPECT_FALSE(LumoReadDueSavedInputs(sink));
    EXPECT_EQ(g_grabs, std::vector<std::string>{"000000"});
    EXPECT_EQ(sink.seen, "i1 ");
    EXPECT_EQ(host.AssertTexts(), test::Reported({"gLumoFuncs.pfnCustomSavedInputHandler && "
                                                  "\"Custom Input handler found but not handler present!\""}));
}

// Each buffer starts with a good input record; the bad record after it stops
// the playback with a report naming its offset, and the input still counts.
TEST_F(LumoSavedInputTest, BadRecordsStopPlaybackAtTheirOffset) {
    // Eight bytes long, so the reports name byte 8: the offset is where the bad record begins, not
    // where its bytes ran out.
    const Bytes good = {0, 0, 0, 0, 1, 0, 0, 0};
    // The tails break off at different points: 3 of 4 time bytes, 2 of 4 input bytes, a name
    // without its zero, 3 of 4 header bytes and 2 of 5 data bytes. The last is long enough but has
    // a type the reader does not know.
    struct Case {
        const char* name;
        Bytes tail;
        const char* report;
    } cases[] = {
        {"clock cut", {0, 0, 0}, "a record is cut short"},
        {"input cut", {0, 0, 0, 0, 1, 0}, "an input record is cut short"},
        {"checkpoint without end", {0, 0, 0, 0, 6, 'a', 'b'}, "a checkpoint's file name has no end"},
        {"custom header cut", {0, 0, 0, 0, 7, 0, 5}, "a custom event's header is cut short"},
        {"custom past end", {0, 0, 0, 0, 7, 0, 5, 0, 1, 2}, "a custom event runs past the end"},
        {"unknown type", {0, 0, 0, 0, 0x0B, 0, 0, 0}, "a record of unknown type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Printed text would otherwise pile up over the loop, and the comparison with this case's
        // report alone would fail.
        host.ClearRecords();
        Bytes buffer = good;
        buffer.insert(buffer.end(), c.tail.begin(), c.tail.end());
        RecordingSink sink;
        LumoPlaySavedInputs(buffer.data(), static_cast<int32_t>(buffer.size()));
        EXPECT_FALSE(LumoReadDueSavedInputs(sink));
        EXPECT_EQ(sink.seen, "i1 ");
        EXPECT_EQ(host.Printed(), std::string("Saved inputs: ") + c.report + " at byte 8; playback stopped.\n");
        EXPECT_FALSE(LumoIsPlayingSavedInputs());
    }
}

}  // namespace
