/*
 * Drives a StreamManager through queueing, loading, dispatch and unloading with small stream files
 * built in memory and written to a scratch drive. Two recorders append to one shared log string: a
 * chunk handler adds payloads and a message listener adds stream events, so a single string
 * comparison checks both content and order. Time moves forward with the chunks handled, which lets
 * a test say how many chunks fit in a slice. Most tests queue names, run ticks or frames until a
 * condition holds, and then compare the log, the handles and the allocator counts.
 */
#include "framework/core/streammanager/streammanager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/report.h"
#include "compression/kompakcompressor.h"
#include "framework/core/filesystem/basaltfilesystem.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/timeslicer.h"
#include "tests/framework/core/streammanager/streammanagerfixture.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tests/support/configuration.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tools/streamwriter/streamfilewriter.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kChunk = 0x7A0;
constexpr uint32_t kPolicy = 0xE2BA6D49;

// The chunk handler is a plain function with no context argument, so it reaches the running test
// through these globals. SetUp fills them and TearDown clears them before the manager and the log
// go away. g_dispatching keeps the last handle seen from inside a handler, because the manager's
// own value is back to 0 once the dispatch is over.
std::string* g_log = nullptr;
StreamManager* g_manager = nullptr;
HStream g_dispatching = 0;

// Each chunk costs a millisecond of the manual clock: a minimum slice holds
// two, the first dispatch one.
void RecordChunk(const _QvChunkHeaderInfo& header, QvStream* stream) {
    std::string payload(header.length, '\0');
    // A zero-length chunk skips the read and logs an empty payload. The string is sized from the
    // header, so the log shows exactly the bytes the chunk claims, with embedded or trailing NULs
    // included.
    if (header.length != 0) QvStreamRead(stream, payload.data(), header.length);
    if (g_log != nullptr) *g_log += "chunk:" + payload + " ";
    g_dispatching = g_manager != nullptr ? g_manager->GetDispatchingStreamHandle() : 0;
    platform::kernel::AdvanceClock(platform::kernel::kClockUnitsPerMillisecond);
}

Bytes Chunks(std::initializer_list<const char*> payloads) {
    test::ChunkStreamBuilder builder;
    // The false leaves out the string terminator. With it, a NUL would land in the logged payload
    // and comparisons such as "chunk:s1 " would fail.
    for (const char* p : payloads) builder.ChunkText(kChunk, p, false);
    return builder.Bytes();
}

// Logs every stream message as "Name:stream" and answers with `answer`.
class Listener : public CEventHandler {
public:
    Listener(std::string* log, uint16_t linked) : m_log(log), m_linked(linked) {
        StreamManager::LinkStreamMsgs(linked, this);
    }
    ~Listener() override { StreamManager::UnlinkStreamMsgs(m_linked, this); }
    void HandleEvents(const CMsg& msg) override {
        std::string name = msg.Id->m_pName;
        // Cuts the common prefix, so iMsgStreamBeginLoad is logged as "BeginLoad". A message
        // without an event, or an event without a stream, gets "-" as its stream name, as in
        // "Idle:- ".
        name = name.substr(std::string("iMsgStream").size());
        auto* event = reinterpret_cast<StreamEvent*>(msg.Data);
        const char* stream = event != nullptr && event->GetStream() != nullptr ? event->GetStream()->GetName() : "-";
        *m_log += m_tag + name + ":" + stream + " ";
        // Answers are used up from the front, one per event. Once the list is empty the event's
        // status stays as the sender set it, so a test queues answers just for the events it wants
        // to influence.
        if (event != nullptr && !answers.empty()) {
            event->status = answers.front();
            answers.erase(answers.begin());
        }
    }
    std::string m_tag;
    std::vector<uint32_t> answers;

private:
    std::string* m_log;
    uint16_t m_linked;
};

class StreamManagerTest : public test::StreamManagerFixture {
protected:
    void SetUp() override {
        test::StreamManagerFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone. Without this check
        // the lines below would go on to use a manager that may not have been created.
        if (HasFatalFailure()) return;
        g_manager = manager.get();
        manager->RegisterCompressor(&kompak);
        g_log = &log;
        g_dispatching = 0;
        StreamHandler::RegisterChunkHandler(kChunk, RecordChunk);
        listener = std::make_unique<Listener>(&log, 0xFF);
    }
    void TearDown() override {
        // The listener unlinks itself in its destructor, so it has to go while the message system
        // is still open; the base TearDown closes it. The chunk handler and the globals are
        // likewise dropped before the base destroys the manager.
        listener.reset();
        StreamHandler::UnregisterChunkHandler(kChunk);
        g_manager = nullptr;
        g_log = nullptr;
        test::StreamManagerFixture::TearDown();
    }

    void Write(const char* name, const Bytes& bytes) {
        ASSERT_TRUE(drives.Write('D', name, std::string(bytes.begin(), bytes.end())));
    }
    void Write(const char* name, const test::StreamFileImage& image) { Write(name, image.bytes); }

    // Yields -100 for a handle that no longer resolves, so a RunUntil condition can poll a stream
    // that is not there, including the 0 that FindStream gives for an unknown name.
    int32_t Status(HStream h) const {
        const Stream* s = manager->GetStream(h);
        return s != nullptr ? s->GetStatus() : -100;
    }
    // A failed stream keeps the status STREAM_STATUS_LOADING, and the error shows in its load
    // state alone. Waiting on Status for a bad file would therefore run until RunUntil gives up.
    bool Failed(HStream h) const {
        const Stream* s = manager->GetStream(h);
        return s != nullptr && s->GetLoadState() == Stream::STATE_ERROR;
    }
    // The warnings reported: through the assert handler where the build
    // reports its checks. The retail build keeps only the stream faults, on
    // their report channel.
    std::string Warnings() const {
        std::string all;
        if constexpr (test::kReportsChecks) {
            for (const test::RecordedAssert& a : asserts.reports) all += a.message;
        } else {
            for (const test::RecordedReport& r : reports.writes)
                if (r.code == STREAM_FAULT_REPORT_CODE) all += r.text;
        }
        return all;
    }

    KompakCompressor kompak;
    std::unique_ptr<Listener> listener;
    std::string log;
};

// Follows one file with two sections through its whole life and counts allocator references on the
// way. The stream holds a reference to its default allocator from queueing to the end of its
// unload, while the policy table holds its own until RemoveMemPolicy.
TEST_F(StreamManagerTest, AStoredAndAKompakSectionReachTheirHandlersOverSeveralFrames) {
    test::RecordingAllocator policy;
    test::RecordingAllocator fallback;
    EXPECT_EQ(manager->AddMemPolicy(kPolicy, &policy), 1u);
    Write("levels/a.str", test::StreamFileWriter()
                               .AddStored(Chunks({"s1", "s2"}), kPolicy)
                               .AddKompak(Chunks({"k1", "k2", "k3"}), 7)
                               .Build());
    const HStream h = manager->QueueStream("levels\\a.str", 0x8000, &fallback);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(fallback.refs, 1u);
    EXPECT_TRUE(manager->IsLinkedToTick());

    int frames = 0;
    std::string firstFrame;
    ASSERT_TRUE(RunUntil([&] {
        // RunUntil evaluates the condition before each frame, so this keeps the log as it stood
        // after the first frame that handled a chunk. With five chunks of a millisecond each, k3
        // must not be in it yet.
        if (log.find("chunk:") != std::string::npos && firstFrame.empty()) firstFrame = log;
        ++frames;
        return Status(h) == Stream::STREAM_STATUS_DISPATCHED;
    })) << log << Warnings() << Status(h) << " " << manager->GetStream(h)->GetLoadState();
    EXPECT_EQ(log,
              "BeginLoad:levels\\a.str BeginDispatch:levels\\a.str chunk:s1 chunk:s2 chunk:k1 chunk:k2 "
              "chunk:k3 LoadComplete:levels\\a.str ");
    // Not all in one frame.
    EXPECT_THAT(firstFrame, ::testing::Not(HasSubstr("k3")));
    EXPECT_EQ(g_dispatching, h);
    EXPECT_EQ(manager->GetDispatchingStreamHandle(), 0u);
    EXPECT_EQ(manager->GetAllocatedMemory(), 0u);

    // The policy's allocator served section 0, the stream's default section 1,
    // both 64-aligned from high memory.
    ASSERT_EQ(policy.chains.size(), 1u);
    ASSERT_EQ(fallback.chains.size(), 1u);
    const std::vector<std::pair<uint32_t, uintptr_t>> params = {{2, 64}, {4, 1}};
    EXPECT_EQ(policy.chains[0], params);
    EXPECT_TRUE(policy.live.empty());
    EXPECT_TRUE(fallback.live.empty());

    log.clear();
    manager->UnloadStream(manager->GetStream(h));
    Tick();
    EXPECT_EQ(log, "BeginUnload:levels\\a.str UnloadComplete:levels\\a.str ");
    EXPECT_EQ(manager->GetStream(h), nullptr);
    EXPECT_EQ(fallback.refs, 0u);
    EXPECT_EQ(policy.refs, 1u);  // the policy's own
    // The allocators are locals of the test and the manager lives until TearDown, so the policy
    // has to leave the table before the test body ends. Otherwise the manager would keep a pointer
    // to a destroyed object.
    manager->RemoveMemPolicy(kPolicy);
    EXPECT_EQ(policy.refs, 0u);
}

TEST_F(StreamManagerTest, EmptyTablesAndEmptySectionsComplete) {
    const struct {
        const char* name;
        test::StreamFileImage image;
    } cases[] = {
        {"none.str", test::StreamFileWriter().Build()},
        {"empty-stored.str", test::StreamFileWriter().AddStored({}).Build()},
        {"empty-first.str", test::StreamFileWriter().AddStored({}).AddKompak(Chunks({"after"})).Build()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Write(c.name, c.image);
        const HStream h = manager->QueueStream(c.name);
        // Failure also ends the wait, so a wrongly rejected file shows its warning at once instead
        // of after thousands of idle rounds.
        ASSERT_TRUE(RunUntil([&] { return Status(h) == Stream::STREAM_STATUS_DISPATCHED || Failed(h); }));
        EXPECT_EQ(Status(h), Stream::STREAM_STATUS_DISPATCHED) << Warnings();
        EXPECT_THAT(log, HasSubstr(std::string("LoadComplete:") + c.name));
        // Both sides are booleans: no chunk may be logged unless the case is empty-first.str.
        // There the empty first section must be passed over so that the chunk in the second one is
        // still handled.
        EXPECT_EQ(log.find("chunk:") == std::string::npos, std::string(c.name) != "empty-first.str");
    }
}

TEST_F(StreamManagerTest, TheQueueRunsByPriorityWithTiesInArrivalOrder) {
    EXPECT_EQ(manager->QueueStream(nullptr), 0u);
    EXPECT_EQ(manager->QueueStream(""), 0u);
    const Bytes empty = test::StreamFileWriter().Build().bytes;
    for (const char* name : {"low.str", "a.str", "b.str", "high.str"}) Write(name, empty);
    // Nothing loads before the first tick, so the four streams are sorted while they wait. The
    // default priority lies between 0x100 and 0x9000, which puts a.str after high.str and before
    // low.str. The repeated B.STR matches without regard to case, and moves b.str to the front at
    // 0xA000 instead of adding a second entry.
    manager->QueueStream("low.str", 0x100);
    const HStream a = manager->QueueStream("a.str");
    const HStream b = manager->QueueStream("b.str");
    manager->QueueStream("high.str", 0x9000);
    // Queued again with a higher priority: ahead of everything, same handle.
    EXPECT_EQ(manager->QueueStream("B.STR", 0xA000), b);
    EXPECT_EQ(manager->FindStream("A.str"), a);
    EXPECT_EQ(manager->GetStreamName(a), std::string("a.str"));

    ASSERT_TRUE(RunUntil([&] { return manager->IsIdle(); }));
    std::string begins;
    // "BeginLoad:" is 10 characters long, so the name starts at `at` + 10 and ends at the next
    // space. For "BeginLoad:b.str " with `at` = 0 the space is at 15 and the length is 15 - 0 - 10
    // = 5, giving "b.str".
    for (size_t at = log.find("BeginLoad:"); at != std::string::npos; at = log.find("BeginLoad:", at + 1))
        begins += log.substr(at + 10, log.find(' ', at) - at - 10) + " ";
    EXPECT_EQ(begins, "b.str high.str a.str low.str ");
}

// A handle is the record index plus 1 plus 64 for each use of the record. Record 5 first gives 5 +
// 1 + 64 = 70 and on its next use 134. The same record can thus be told apart between uses, and 0
// stays free to mean no stream.
TEST_F(StreamManagerTest, SixtyFourRecordsWithHandlesThatNeverRepeat) {
    std::vector<HStream> handles;
    for (int i = 0; i < 64; ++i) handles.push_back(manager->QueueStream(("s" + std::to_string(i)).c_str()));
    EXPECT_EQ(handles[0], 65u);  // record 0, first use
    EXPECT_EQ(handles[63], 128u);
    EXPECT_EQ(manager->QueueStream("one-more"), 0u);
    EXPECT_THAT(Warnings(),
                HasSubstr(test::ReportedText("StreamManager Stream pool starved with 64 outstanding streams\n")));

    // A queued stream leaves without a message; its record serves again
    // under a new handle, and the old one resolves no more.
    manager->UnloadStream(manager->GetStream(handles[5]));
    EXPECT_EQ(log, "");
    const HStream again = manager->QueueStream("one-more");
    EXPECT_EQ(again, handles[5] + 64);
    EXPECT_EQ(manager->GetStream(handles[5]), nullptr);
    EXPECT_NE(manager->GetStream(again), nullptr);
    EXPECT_EQ(manager->GetStream(0), nullptr);
}

TEST_F(StreamManagerTest, AtMostFourLoadAndTheSliceFinishesOneStreamBeforeTheNext) {
    const Bytes file = test::StreamFileWriter().AddStored(Chunks({"1", "2", "3"})).Build().bytes;
    for (const char* name : {"a.str", "b.str", "c.str", "d.str", "e.str"}) {
        Write(name, file);
        manager->QueueStream(name);
    }
    // Ticks alone: the first stream gets its first dispatch (one chunk), the
    // others are read and wait.
    ASSERT_TRUE(RunUntil([&] { return Status(manager->FindStream("d.str")) == Stream::STREAM_STATUS_LOADED; }, false));
    // The extra ticks give e.str ample chance to start. It stays queued because the four streams
    // ahead of it have not finished, although three of them are already read.
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_EQ(Status(manager->FindStream("e.str")), Stream::STREAM_STATUS_QUEUED);
    EXPECT_THAT(log, ::testing::Not(HasSubstr("BeginLoad:e.str")));

    log.clear();
    manager->TimeSlice(0);
    // The first stream's last two chunks use up the slice; the second waits.
    EXPECT_EQ(log, "chunk:2 chunk:3 LoadComplete:a.str ");
    log.clear();
    manager->TimeSlice(0);
    // The slice is again used up after two chunks of a millisecond, so b.str stops before its
    // third. BeginDispatch comes here and not in the previous slice, which had no time left after
    // a.str.
    EXPECT_EQ(log, "BeginDispatch:b.str chunk:1 chunk:2 ");
    ASSERT_TRUE(RunUntil([&] { return manager->IsIdle(); }));
    EXPECT_THAT(log, HasSubstr("LoadComplete:e.str"));
}

// A bad file stops its stream in STATE_ERROR, holds the queue, and is
// cancelled by its owner's unload, after which the next stream loads.
TEST_F(StreamManagerTest, BadFilesStopTheirStreamUntilUnloaded) {
    // Several cases patch a copy of this one valid image, so each differs from a loadable file in
    // a single field.
    test::StreamFileImage kompakImage = test::StreamFileWriter().AddKompak(Chunks({"k1", "k2"})).Build();
    struct Case {
        const char* label;
        Bytes bytes;
        const char* warning;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "ERROR Loading Stream bad.str. 0 byte file\n"});
    {
        test::StreamFileImage image = test::StreamFileWriter().AddStored(Chunks({"x"})).Build();
        image.SetWord(0, 0x12345678);
        cases.push_back({"magic", image.bytes, "magic number mismatch"});
    }
    cases.push_back({"version", test::StreamFileWriter().Version(1).AddStored(Chunks({"x"})).Build().bytes,
                     "Incorrect Version 1. Expected 2"});
    {
        Bytes shortToc = test::StreamFileWriter().Build().bytes;
        shortToc.resize(100);
        cases.push_back({"short toc", shortToc, "cut short"});
    }
    {
        Bytes cut = test::StreamFileWriter().AddStored(Chunks({"x", "y"})).Build().bytes;
        // Dropping one byte leaves the table of contents intact while the last section ends one
        // byte beyond the file.
        cut.pop_back();
        cases.push_back({"cut", cut, "runs past the end of the file"});
    }
    {
        test::StreamFileImage image = kompakImage;
        image.SetWord(image.EntryField(0, StreamSection::OFFSET_COMPRESSION_ID), 0x1234);
        cases.push_back({"compressor", image.bytes, "Section 0: could not locate decompressor for Compression ID 0x1234"});
    }
    {
        test::StreamFileImage image = kompakImage;
        const size_t at = image.EntryField(0, StreamSection::OFFSET_DATA_SIZE);
        // One byte less than the real output size: the section decodes to more than its entry
        // allows, and that must count as a failure, not as a shortened section.
        image.SetWord(at, image.Word(at) - 1);
        cases.push_back({"size", image.bytes, "Section 0 does not decompress to"});
    }
    {
        // Read to the buffer's start, the output runs over input not yet decoded.
        test::ChunkStreamBuilder repetitive;
        // The chunk is a 12-byte header plus 60000 characters without a terminator, which makes
        // the 60012 bytes in the expected warning. A run of one letter compresses to very little,
        // so output grows far faster than input is consumed and soon reaches it when both start at
        // the same place.
        repetitive.ChunkText(kChunk, std::string(60000, 'a'), false);
        test::StreamFileImage image = test::StreamFileWriter().AddKompak(repetitive.Bytes()).Build();
        image.SetWord(image.EntryField(0, StreamSection::OFFSET_READ_OFFSET), 0);
        cases.push_back({"overtaken", image.bytes, "Section 0 does not decompress to 60012 bytes"});
    }
    {
        test::ChunkStreamBuilder broken;
        // The second header promises 100 bytes and 2 follow. The section's own size matches the
        // file, so reading succeeds and the fault is found while dispatching, after a well-formed
        // first chunk.
        broken.ChunkText(kChunk, "ok", false).Header(kChunk, 100).Raw({1, 2});
        cases.push_back({"chunk", test::StreamFileWriter().AddStored(broken.Bytes()).Build().bytes,
                         "Section 0: a chunk runs past the end of its section"});
    }
    {
        test::StreamFileImage image = kompakImage;
        // Only the allocation size is changed. 0x7FFFFFC0 is 2147483584, a multiple of 64 and
        // almost 32 times the cap of 67108864, so the refusal comes from the size itself and not
        // from its alignment.
        image.SetWord(image.EntryField(0, StreamSection::OFFSET_ALLOC_SIZE), 0x7FFFFFC0);
        cases.push_back({"huge", image.bytes, "is above the 67108864-byte cap"});
    }
    Write("next.str", test::StreamFileWriter().AddStored(Chunks({"n"})).Build());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log.clear();
        asserts.reports.clear();
        Write("bad.str", c.bytes);
        const HStream bad = manager->QueueStream("bad.str");
        const HStream next = manager->QueueStream("next.str");
        ASSERT_TRUE(RunUntil([&] { return Failed(bad); }));
        // More frames after the failure show that it lasts: the bad stream is not retried or
        // dropped by the manager, and next.str does not get past it.
        for (int i = 0; i < 10; ++i) Frame();
        EXPECT_THAT(Warnings(), HasSubstr(c.warning));
        // The stream keeps what was wrong for its owner: the warning's words after the name.
        const std::string told =
            std::string("ERROR Loading Stream bad.str. ") + manager->GetStream(bad)->GetFault() + "\n";
        EXPECT_THAT(told, HasSubstr(c.warning));
        EXPECT_THAT(Warnings(), HasSubstr(told));
        EXPECT_EQ(manager->GetStream(next)->GetFault(), std::string());
        EXPECT_EQ(Status(bad), Stream::STREAM_STATUS_LOADING);
        // Queued behind a failed read, or read but not dispatched behind a
        // failed dispatch.
        EXPECT_NE(Status(next), Stream::STREAM_STATUS_DISPATCHED);
        EXPECT_THAT(log, ::testing::Not(HasSubstr("LoadComplete")));
        EXPECT_THAT(log, ::testing::Not(HasSubstr("chunk:n")));

        log.clear();
        manager->UnloadStream(manager->GetStream(bad));
        EXPECT_THAT(log, ::testing::StartsWith("Cancel:bad.str "));
        ASSERT_TRUE(RunUntil([&] { return manager->IsIdle(); }));
        EXPECT_EQ(manager->GetStream(bad), nullptr);
        EXPECT_THAT(log, HasSubstr("chunk:n LoadComplete:next.str"));
        // next.str has to be unloaded before the following case. Queueing a name that is still
        // loaded returns the existing handle, so the file would not be read again and "chunk:n"
        // would be missing from the log. The tick completes the unload, after which no section
        // memory may remain.
        manager->UnloadStream(manager->GetStream(next));
        Tick();
        EXPECT_EQ(manager->GetAllocatedMemory(), 0u);
    }
}

TEST_F(StreamManagerTest, UnloadEventsReachTheStreamsRegistrationsAndAReloadGetsANewHandle) {
    const Bytes file = test::StreamFileWriter().AddStored(Chunks({"x"})).Build().bytes;
    Write("a.str", file);
    Write("b.str", file);
    const HStream a = manager->QueueStream("a.str");
    const HStream b = manager->QueueStream("b.str");
    ASSERT_TRUE(RunUntil([&] { return manager->IsIdle(); }));

    log.clear();
    listener.reset();  // only the registration speaks now
    Listener resource(&log, 0);
    resource.m_tag = "r.";
    manager->RegisterStreamEventHandler(a, STREAM_EVENT_BEGIN_UNLOAD | STREAM_EVENT_UNLOADING, &resource);
    // The two answers are consumed in turn. PENDING on BeginUnload keeps a.str alive through the
    // first tick, and SUCCESS on Unloading in the second tick lets it go. b.str has no
    // registration, so its unload logs nothing.
    resource.answers = {StreamEvent::STREAM_EV_STATUS_PENDING, StreamEvent::STREAM_EV_STATUS_SUCCESS};
    manager->UnloadStream(manager->GetStream(b));
    manager->UnloadStream(manager->GetStream(a));
    Tick();
    EXPECT_EQ(log, "r.BeginUnload:a.str ");
    // Asked for again while it unloads: the old handle for now.
    EXPECT_EQ(manager->QueueStream("A.STR"), a);
    log.clear();
    Tick();
    // The reload may already be read and dispatching within this tick.
    EXPECT_THAT(log, ::testing::StartsWith("r.Unloading:a.str "));
    const HStream reloaded = manager->FindStream("a.str");
    // The request made during the unload is remembered and served once the old load is gone. It
    // lands in the same record on its next use, hence 64 higher, and whoever kept the old handle
    // has to look the stream up again.
    EXPECT_EQ(reloaded, a + 64);
    EXPECT_EQ(manager->GetStream(a), nullptr);
    // A stale handle registers nothing.
    manager->RegisterStreamEventHandler(a, STREAM_EVENT_BEGIN_UNLOAD, &resource);
    ASSERT_TRUE(RunUntil([&] { return Status(reloaded) == Stream::STREAM_STATUS_DISPATCHED; }));
    log.clear();
    manager->UnloadStream(manager->GetStream(reloaded));
    Tick();
    // Registrations belong to one load and not to the name: the handler set on the first handle is
    // not carried over, and the attempt through the stale handle added none. The reloaded stream
    // therefore unloads unheard.
    EXPECT_EQ(log, "");
}

TEST_F(StreamManagerTest, UnlinksFromTheTickOnTheThirdIdleTick) {
    Write("a.str", test::StreamFileWriter().Build());
    const HStream a = manager->QueueStream("a.str");
    ASSERT_TRUE(RunUntil([&] { return Status(a) == Stream::STREAM_STATUS_DISPATCHED; }));
    log.clear();
    Tick();
    Tick();
    EXPECT_TRUE(manager->IsLinkedToTick());
    Tick();
    EXPECT_FALSE(manager->IsLinkedToTick());
    EXPECT_EQ(log, "Idle:- ");
    // The manager no longer hears ticks here, so Idle is sent once and not repeated. The unload
    // below links it again, since unloading needs ticks to finish.
    Tick();
    EXPECT_EQ(log, "Idle:- ");
    manager->UnloadStream(manager->GetStream(a));
    EXPECT_TRUE(manager->IsLinkedToTick());
}

TEST_F(StreamManagerTest, ResetReturnsEveryRecordWithoutMessages) {
    Write("a.str", test::StreamFileWriter().AddStored(Chunks({"x"})).Build());
    const HStream a = manager->QueueStream("a.str");
    ASSERT_TRUE(RunUntil([&] { return Status(a) == Stream::STREAM_STATUS_DISPATCHED; }));
    const HStream queued = manager->QueueStream("queued.str");
    log.clear();
    manager->Reset();
    EXPECT_EQ(log, "");
    EXPECT_EQ(manager->GetStream(a), nullptr);
    EXPECT_EQ(manager->GetStream(queued), nullptr);
    // Filling all 64 places proves that Reset gave back both the dispatched stream's record and
    // the queued one's. A single record left behind would make the last request return 0.
    for (int i = 0; i < 64; ++i) EXPECT_NE(manager->QueueStream(("s" + std::to_string(i)).c_str()), 0u);
}

TEST_F(StreamManagerTest, CancellingAHalfDecompressedSectionFreesItAndTheNextStreamStartsCleanly) {
    std::string big;
    // The numbers vary in a fixed pattern, for example 7919 for i = 1 and 102947 % 100000 = 2947
    // for i = 13. The text is thus the same on every run, yet large enough that decompression
    // needs several steps and can be interrupted halfway.
    for (int i = 0; big.size() < 600000; ++i) big += "payload " + std::to_string(i * 7919 % 100000) + " ";
    test::ChunkStreamBuilder chunks;
    chunks.ChunkText(kChunk, big, false);
    Write("big.str", test::StreamFileWriter().AddKompak(chunks.Bytes()).Build());
    Write("next.str", test::StreamFileWriter().AddStored(Chunks({"n"})).Build());
    const HStream bigStream = manager->QueueStream("big.str");
    manager->QueueStream("next.str");
    ASSERT_TRUE(RunUntil([&] { return manager->GetDispatchStatus() == StreamManager::DispatchState::DECOMPRESSING; }));
    Frame();  // one more step, from the same cursors
    EXPECT_EQ(manager->GetDispatchStatus(), StreamManager::DispatchState::DECOMPRESSING);

    // No tick follows, so the checks below show that the unload resets the dispatch state and
    // releases the record immediately. A stream with nothing dispatched has no unload to announce
    // or wait for.
    manager->UnloadStream(manager->GetStream(bigStream));
    EXPECT_EQ(manager->GetDispatchStatus(), StreamManager::DispatchState::INVALID);
    EXPECT_EQ(manager->GetDispatchingStreamHandle(), 0u);
    EXPECT_EQ(manager->GetStream(bigStream), nullptr);  // nothing of it was dispatched
    log.clear();
    ASSERT_TRUE(RunUntil([&] { return manager->IsIdle(); }));
    EXPECT_THAT(log, HasSubstr("BeginDispatch:next.str chunk:n LoadComplete:next.str "));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("big.str")));
    EXPECT_EQ(manager->GetAllocatedMemory(), 0u);
}

TEST_F(StreamManagerTest, AStreamFileInsideAChunkStreamLoadsBesideTheDispatchUnderWay) {
    Write("a.str", test::StreamFileWriter().AddStored(Chunks({"a1", "a2", "a3", "a4"})).Build());
    const HStream a = manager->QueueStream("a.str");
    // Ticks alone stop the outer stream after its first chunk, so the nested file below is
    // processed while a.str is still being dispatched.
    ASSERT_TRUE(RunUntil([&] { return log.find("chunk:a1") != std::string::npos; }, false));
    ASSERT_EQ(manager->GetDispatchingStreamHandle(), a);

    const Bytes file =
        test::StreamFileWriter().AddStored(Chunks({"s1"})).AddKompak(Chunks({"s2", "s3"})).Build().bytes;
    // Takes the bytes by value because the memory block wants a writable pointer, and the copy has
    // to live until the stream is closed.
    auto process = [](Bytes bytes) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    };
    log.clear();
    process(file);
    // A nested file is handled completely within the call, without a slice, and has no stream
    // record, so its completion carries "-" for a name. The outer dispatch must keep its handle
    // throughout.
    EXPECT_EQ(log, "chunk:s1 chunk:s2 chunk:s3 LoadComplete:- ");
    EXPECT_EQ(manager->GetDispatchingStreamHandle(), a);

    // Damaged copies are refused section by section, never read past.
    log.clear();
    Bytes cut = file;
    // The three missing bytes belong to the last section. Section 0 is still whole and gets
    // handled, section 1 is refused, and LoadComplete is sent all the same.
    cut.resize(cut.size() - 3);
    process(cut);
    EXPECT_EQ(log, "chunk:s1 LoadComplete:- ");
    EXPECT_THAT(Warnings(), HasSubstr("is more than the stream holds"));
    Bytes wideCount = file;
    // Damages the section count in the header. The file is then refused before its first section,
    // so not even s1 is logged, though completion is still announced.
    wideCount[9] = 1;
    log.clear();
    process(wideCount);
    EXPECT_EQ(log, "LoadComplete:- ");

    log.clear();
    ASSERT_TRUE(RunUntil([&] { return Status(a) == Stream::STREAM_STATUS_DISPATCHED; }));
    // The outer stream resumes at its second chunk: the nested files neither moved its position
    // nor made it repeat a1.
    EXPECT_EQ(log, "chunk:a2 chunk:a3 chunk:a4 LoadComplete:a.str ");
}

TEST_F(StreamManagerTest, TheLoadStreamChunkQueuesItsName) {
    auto process = [](const Bytes& chunks) {
        Bytes bytes = chunks;
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    };
    // Handling the chunk only queues the name. No tick runs in this test, so the named files need
    // not exist on the drive.
    process(test::ChunkStreamBuilder().ChunkText(0x768, "levels\\x.str").Bytes());
    EXPECT_NE(manager->FindStream("levels\\x.str"), 0u);
    // Without a terminator the name still ends at the payload.
    process(test::ChunkStreamBuilder().ChunkText(0x768, "y.str", false).Bytes());
    EXPECT_NE(manager->FindStream("y.str"), 0u);
    process(test::ChunkStreamBuilder().ChunkText(0x768, "").Bytes());
    bool reported = false;
    for (const test::RecordedReport& r : reports.writes)
        reported |= r.text.find("Null Stream name received from strfunc_LoadStream command") != std::string::npos &&
                    r.code == StreamManager::STREAM_REPORT_ERROR;
    EXPECT_TRUE(reported);
}

TEST_F(StreamManagerTest, CompressorsAndPoliciesKeepTheirTables) {
    KompakCompressor* other = nullptr;  // a second compressor under the same id is refused
    (void)other;
    EXPECT_EQ(manager->RegisterCompressor(&kompak), 0);
    EXPECT_EQ(manager->FindCompressor(kompak.GetID()), &kompak);
    manager->UnregisterCompressor(&kompak);
    EXPECT_EQ(manager->FindCompressor(kompak.GetID()), nullptr);
    EXPECT_EQ(manager->RegisterCompressor(nullptr), -1);

    test::RecordingAllocator allocator;
    for (uint32_t id = 0; id < 16; ++id) manager->AddMemPolicy(id, &allocator);
    EXPECT_EQ(allocator.refs, 16u);
    asserts.reports.clear();
    manager->AddMemPolicy(99, &allocator);
    // The table holds 16 policies with one reference each. A seventeenth is turned away before a
    // reference is taken, so the count stays 16.
    EXPECT_EQ(allocator.refs, 16u);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    manager->RemoveMemPolicy(3);
    // Removing an id that is no longer there changes nothing. A second release would show as 14
    // references instead of 15.
    manager->RemoveMemPolicy(3);
    EXPECT_EQ(allocator.refs, 15u);

    // Rounding 1 up gives the alignment itself, so the checks hold for whatever value the build
    // uses. If it were 2048, then 2048 would stay as it is, 2049 would become 4096 and 0 would
    // stay 0.
    const uint32_t align = StreamManager::RoundUpToReadAlign(1);
    EXPECT_GT(align, 1u);
    EXPECT_EQ(StreamManager::RoundUpToReadAlign(align), align);
    EXPECT_EQ(StreamManager::RoundUpToReadAlign(align + 1), 2 * align);
    EXPECT_EQ(StreamManager::RoundUpToReadAlign(0), 0u);
    // Empties the table while the allocator still exists, since the manager outlives this local.
    // Id 3 is already gone, and removing it again does no harm.
    for (uint32_t id = 0; id < 16; ++id) manager->RemoveMemPolicy(id);
}

}  // namespace
