/*
 * Feeds hand-built chunk streams to StreamHandler::ProcessStream and compares what came out the
 * other side. Bytes from a ChunkStreamBuilder are opened as a stream, mostly through Process, and
 * dispatched by chunk id; the recording callbacks append to g_seen and g_loaded, while reports,
 * asserts and halts land in the fixture's recorders. Handlers, the file loader and the system
 * flags are set through static or free functions and do not belong to a fixture object, so what a
 * test changes must be put back before the next one runs.
 */
#include "framework/core/streamhandler/streamhandler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streamhandler/streamfilemagic.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tests/support/configuration.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

using test::ChunkStreamBuilder;

// What the recording chunk handlers saw: "id:payload-bytes" per chunk.
std::vector<std::string> g_seen;

// Writes the id in upper-case hex without a prefix, then the raw payload: id 0x704 with "create"
// becomes "704:create". The payload keeps a terminating zero if the chunk carries one, so expected
// strings have to include it.
void RecordChunk(const _QvChunkHeaderInfo& header, QvStream* stream) {
    std::string payload(header.length, '\0');
    // An empty chunk has nothing to read and is logged as its id alone.
    if (header.length != 0) QvStreamRead(stream, payload.data(), header.length);
    char id[16];
    std::snprintf(id, sizeof id, "%X:", header.type);
    g_seen.push_back(id + payload);
}

std::vector<std::string> g_loaded;

// Reads nothing from the stream and logs only the second word of the header, which is enough to
// show that the loader was called and with which header.
void RecordStreamFile(QvStream* /*stream*/, const _QvChunkHeaderInfo& header) {
    g_loaded.push_back(std::to_string(header.length));
}

// A message receiver for the send-a-message chunk.
class Listener : public CEventHandler {
public:
    // Registering fills m_id, which linking then needs; the destructor undoes the two in reverse
    // order.
    explicit Listener(const char* name) {
        RegisterMsg(m_id, name, nullptr);
        LinkMsg(m_id, nullptr);
    }
    ~Listener() override {
        UnLinkMsg(m_id);
        UnRegisterMsg(m_id);
    }
    // Keeps the data word of each message, so a test sees both how many arrived and what they
    // carried.
    void HandleEvents(const CMsg& msg) override { data.push_back(msg.Data); }
    std::vector<uintptr_t> data;

private:
    CEventId m_id;
};

class StreamHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        ReportInit();
        ReportAddTarget(0, &reports);
        // The event handler has to be open before a test builds a Listener, which registers and
        // links a message.
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        g_seen.clear();
        g_loaded.clear();
        // These ids must be free at this point, since registering a taken id asserts and halts.
        for (uint32_t id : kRecorded) StreamHandler::RegisterChunkHandler(id, RecordChunk);
        RegisterStudioStreamVersionHandler();
        RegisterSendMessageChunkHandler();
    }
    void TearDown() override {
        for (uint32_t id : kRecorded) StreamHandler::UnregisterChunkHandler(id);
        UnregisterStudioStreamVersionHandler();
        UnregisterSendMessageChunkHandler();
        // The loader test expects to find none installed, so none may be left behind.
        StreamHandler::SetStreamFileLoader(nullptr);
        CEventHandler::Close();
        // Holds for every test of the fixture; one that provokes a halt on purpose must set the
        // count back to zero itself.
        EXPECT_EQ(monitor.halts, 0);
        // The report target is a member of this fixture, so reporting starts afresh before that
        // member is destroyed.
        ReportInit();
    }

    // Dispatches the bytes from a memory stream; answers the bytes left unread.
    uint32_t Process(const std::vector<uint8_t>& bytes) {
        // The memory block takes a writable pointer, so the stream runs over a private copy that
        // lives until the stream is closed.
        std::vector<uint8_t> copy = bytes;
        QvMemoryBlock block = {copy.data(), static_cast<uint32_t>(copy.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        EXPECT_NE(stream, nullptr);
        if (stream == nullptr) return 0;
        StreamHandler::ProcessStream(stream);
        // Must be taken before the close, which ends the stream's life. Zero means that every byte
        // was read or skipped.
        const uint32_t left = stream->Type.memory.capacity - stream->Type.memory.cursor;
        QvStreamClose(stream, nullptr);
        return left;
    }

    std::vector<std::string> Reports() const {
        std::vector<std::string> texts;
        for (const test::RecordedReport& r : reports.writes) texts.push_back(r.text);
        return texts;
    }
    std::vector<std::string> AssertMessages() const {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : asserts.reports) texts.push_back(a.message);
        return texts;
    }

    // 0x704 and 0x768 go to RecordChunk; the tests use 0x7AB and 0x999 as ids that nobody handles.
    static constexpr uint32_t kRecorded[] = {0x704, 0x768};
    test::EngineStreamModules modules;
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
};

TEST_F(StreamHandlerTest, ChunksGoToTheirHandlersAndUnknownOnesAreSkipped) {
    ChunkStreamBuilder stream;
    // The false argument leaves out the terminating zero of the text, which is why "load" is
    // expected with one and "create" without. The unknown chunks, one with a payload and one
    // empty, lie between known ones, so a wrong skip would spoil the chunks after them.
    stream.ChunkText(0x704, "create", false)
        .ChunkText(0x7AB, "unknown payload")
        .ChunkText(0x768, "load")
        .Chunk(0x999, {})
        .ChunkText(0x704, "again", false);
    EXPECT_EQ(Process(stream.Bytes()), 0u);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"704:create", "768:load" + std::string(1, '\0'), "704:again"}));
    // The header of the last chunk stays readable after the stream has been processed.
    EXPECT_EQ(StreamHandler::GetCurrentChunkHeader().type, 0x704u);

    // Nothing at all, and an unregistered chunk alone, which is consumed whole.
    g_seen.clear();
    EXPECT_EQ(Process({}), 0u);
    EXPECT_EQ(Process(ChunkStreamBuilder().ChunkU32(0x7AB, 1).Bytes()), 0u);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(StreamHandlerTest, AnIdTakesOneHandlerUntilItIsUnregistered) {
    // SetUp has already registered this id, so the second attempt is refused. The message gives
    // the id in decimal: 0x768 is 1896.
    StreamHandler::RegisterChunkHandler(0x768, RecordChunk);
    EXPECT_EQ(AssertMessages(),
              test::Reported({"Unable to register chunk handler, a chunk handler for the specified chunk id "
                              "has already been registered. Chunk type = 1896"}));
    EXPECT_EQ(monitor.halts, 1);
    // The halt was expected; TearDown would otherwise count it as a failure.
    monitor.halts = 0;
    StreamHandler::UnregisterChunkHandler(0x768);
    StreamHandler::UnregisterChunkHandler(0x768);  // nothing to remove: fine
    // With the handler gone, the id is treated like any unknown one and its chunk is skipped.
    Process(ChunkStreamBuilder().ChunkText(0x768, "skipped").Bytes());
    EXPECT_TRUE(g_seen.empty());
    // The id is free again, so this registration must not halt.
    StreamHandler::RegisterChunkHandler(0x768, RecordChunk);
    EXPECT_EQ(monitor.halts, 0);
}

TEST_F(StreamHandlerTest, AStreamFileGoesToTheInstalledLoaderOnly) {
    ChunkStreamBuilder file;
    // The chunk behind the file header has a registered handler; if the stream were taken for
    // plain chunks, "inside" would show up in g_seen.
    file.Header(STREAM_FILE_MAGIC_NUMBER, 2, 0).ChunkText(0x704, "inside");
    Process(file.Bytes());
    EXPECT_TRUE(g_seen.empty());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("no stream file loader is installed"), std::string::npos);

    // The call answers the loader that was installed before, here none.
    EXPECT_EQ(StreamHandler::SetStreamFileLoader(RecordStreamFile), nullptr);
    Process(file.Bytes());
    EXPECT_EQ(g_loaded, std::vector<std::string>{"2"});
    EXPECT_TRUE(g_seen.empty());

    // Only the first header counts: later, the magic is an unknown id.
    g_loaded.clear();
    Process(ChunkStreamBuilder().ChunkText(0x704, "a", false).ChunkU32(STREAM_FILE_MAGIC_NUMBER, 2).Bytes());
    EXPECT_TRUE(g_loaded.empty());
    EXPECT_EQ(g_seen, std::vector<std::string>{"704:a"});
}

TEST_F(StreamHandlerTest, TheStudioVersionChunkChecksItsWord) {
    // 0x0100 is the accepted version and the following chunk is still dispatched; 0x0101, or 257,
    // is refused below.
    Process(ChunkStreamBuilder().ChunkU32(0x7FF, 0x0100).ChunkText(0x704, "after", false).Bytes());
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_EQ(g_seen, std::vector<std::string>{"704:after"});
    Process(ChunkStreamBuilder().ChunkU32(0x7FF, 0x0101).Bytes());
    EXPECT_EQ(AssertMessages(), test::Reported({"Incompatible Vandre Studio Stream, version number (257)"}));
    // A payload shorter than the word reads zeros past it and stays in step.
    Process(ChunkStreamBuilder().Chunk(0x7FF, {0x01}).ChunkText(0x704, "b", false).Bytes());
    // The recorder is not cleared between the calls, so the earlier message is expected again. The
    // single byte 0x01, filled up with zeros, reads as version 1.
    EXPECT_EQ(AssertMessages(), test::Reported({"Incompatible Vandre Studio Stream, version number (257)",
                                                  "Incompatible Vandre Studio Stream, version number (1)"}));
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // seen.
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back(), "704:b");
}

TEST_F(StreamHandlerTest, TheSendMessageChunkReachesListenersWithDataZero) {
    Listener listener("iMsgLevelReset");
    Process(ChunkStreamBuilder()
                .ChunkText(0x712, "iMsgLevelReset")
                .ChunkText(0x712, "iMsgLevelReset", false)  // cut at its payload
                .ChunkText(0x712, "iMsgNobodyListens")
                .Bytes());
    // Two of the three chunks name the listener's message, one with and one without its
    // terminating zero; the third has no listener and adds nothing.
    EXPECT_EQ(listener.data, (std::vector<uintptr_t>{0, 0}));
    // The temporary registrations are gone again; the listener's stays.
    CEventId probe;
    CEventHandler::RegisterMsg(probe, "iMsgLevelReset", nullptr);
    // One registration is the listener's and one is the probe's. A registration left over from a
    // chunk would make the count higher.
    EXPECT_EQ(probe.pEventId->m_registrationCount, 2);
    CEventHandler::UnRegisterMsg(probe);
}

TEST_F(StreamHandlerTest, PayloadsAboveTheCapOrPastTheEndAreSkippedWithAReport) {
    Listener listener("iMsgBig");
    // One byte above the cap: 65536 + 1 = 65537, the size named in the report.
    std::vector<uint8_t> huge(STREAMHANDLER_MAX_HEAP_PAYLOAD + 1, 'x');
    // Zero bytes left and "next" in g_seen show that the large payload was skipped by its exact
    // length.
    EXPECT_EQ(Process(ChunkStreamBuilder().Chunk(0x712, huge).ChunkText(0x704, "next", false).Bytes()), 0u);
    EXPECT_EQ(g_seen, std::vector<std::string>{"704:next"});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Chunk 0x712: payload of 65537 bytes is above the 65536-byte cap; skipped\n");

    // A header that declares more than the stream holds, even 4 GiB.
    for (uint32_t declared : {20u, 0xFFFFFFFFu}) {
        // Each round must find its own report only. The stream holds 8 payload bytes, the complete
        // name "iMsgBig" and its zero, so a handler that ignored the declared length could still
        // send the message; the listener shows that none was sent.
        reports.writes.clear();
        Process(ChunkStreamBuilder().Header(0x712, declared).Raw({'i', 'M', 's', 'g', 'B', 'i', 'g', 0}).Bytes());
        ASSERT_EQ(Reports().size(), 1u) << declared;
        // rfind with position 0 matches at the start of the text only.
        EXPECT_EQ(Reports()[0].rfind("Chunk 0x712: payload of ", 0), 0u);
    }
    EXPECT_TRUE(listener.data.empty());
}

TEST_F(StreamHandlerTest, CustomAndFileStreamsEndWhereTheirDataEnds) {
    const std::vector<uint8_t> bytes =
        ChunkStreamBuilder().ChunkText(0x704, "one", false).ChunkText(0x768, "two", false).Bytes();

    // A byte source behind the custom stream callbacks. The position at never passes the size of
    // bytes, so the subtractions below cannot wrap.
    struct Source {
        std::vector<uint8_t> bytes;
        size_t at = 0;
        static uint32_t Read(void* data, void* buffer, uint32_t length) {
            auto* self = static_cast<Source*>(data);
            const size_t left = self->bytes.size() - self->at;
            // Answers how much is left without moving the position.
            if (buffer == nullptr) return static_cast<uint32_t>(left);  // the end test
            // A read past the end is cut short and returns the count really copied.
            const size_t n = length < left ? length : left;
            std::memcpy(buffer, self->bytes.data() + self->at, n);
            self->at += n;
            return static_cast<uint32_t>(n);
        }
        static bool Skip(void* data, uint32_t count) {
            auto* self = static_cast<Source*>(data);
            // A skip that would leave the data fails as a whole and keeps the position.
            if (count > self->bytes.size() - self->at) return false;
            self->at += count;
            return true;
        }
    } source{bytes};
    QvStreamCustom custom = {nullptr, Source::Read, nullptr, Source::Skip, &source};
    QvStream* stream = QvStreamOpen(qvSTREAMCUSTOM, qvSTREAMREAD, &custom);
    ASSERT_NE(stream, nullptr);
    StreamHandler::ProcessStream(stream);
    EXPECT_TRUE(StreamHandler::IsStreamFinished(stream));
    QvStreamClose(stream, nullptr);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"704:one", "768:two"}));

    g_seen.clear();
    test::TempDrives drives;
    test::ConsoleFileSystem files;
    // The same bytes again, this time as a file on the temporary D drive, must give the same
    // chunks.
    ASSERT_TRUE(drives.Write('D', "packet.bin", std::string(bytes.begin(), bytes.end())));
    stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, "d:\\packet.bin");
    ASSERT_NE(stream, nullptr);
    StreamHandler::ProcessStream(stream);
    QvStreamClose(stream, nullptr);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"704:one", "768:two"}));
}

TEST_F(StreamHandlerTest, SystemFlagsKeepTheirValuesAndRefuseBadIndexes) {
    // Gives each flag a value of its own, 10 plus its index, so that the flags InitSystemFlags
    // leaves alone can be told from those it sets.
    for (uint32_t i = 0; i < NUM_SYSTEM_FLAGS; ++i) SetSystemFlag(i, static_cast<uint8_t>(10 + i));
    InitSystemFlags();
    // Flags 0 and 1 become 1, flags 2 to 6 become 0, and from flag 7 on the old value stays, as in
    // 10 + 7 = 17.
    const uint8_t expected[NUM_SYSTEM_FLAGS] = {1, 1, 0, 0, 0, 0, 0, 17, 18, 19, 20, 21,
                                                22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
    for (uint32_t i = 0; i < NUM_SYSTEM_FLAGS; ++i) EXPECT_EQ(GetSystemFlag(i), expected[i]) << i;

    // The first index past the end and the largest possible one; both writes and the read below
    // assert, which makes three, and the read answers 0.
    SetSystemFlag(NUM_SYSTEM_FLAGS, 9);
    SetSystemFlag(0xFFFFFFFF, 9);
    EXPECT_EQ(GetSystemFlag(NUM_SYSTEM_FLAGS), 0);
    EXPECT_EQ(asserts.reports.size(), test::Reported(3));
    // A refused write must not have landed in a valid flag either.
    for (uint32_t i = 0; i < NUM_SYSTEM_FLAGS; ++i) EXPECT_EQ(GetSystemFlag(i), expected[i]) << i;

    // The fresh start flag is not among those that InitSystemFlags resets.
    SetFreshStartFlag(1);
    InitSystemFlags();
    EXPECT_EQ(GetFreshStartFlag(), 1);
    // The flags outlive the test, so they are set back to zero.
    SetFreshStartFlag(0);
    for (uint32_t i = 0; i < NUM_SYSTEM_FLAGS; ++i) SetSystemFlag(i, 0);
}

}  // namespace
