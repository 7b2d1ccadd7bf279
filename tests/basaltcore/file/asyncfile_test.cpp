/*
 * Runs asynchronous loads and reads against an in-memory device that logs its operations. A
 * request returns a handle at once, its open, read and close steps run on a worker thread, and
 * ASYNCFILE_release waits for the end and hands over buffer and size. To fix the timing, a test
 * closes a gate in the device, waits for entered, acts while the worker is held and then sets
 * release. The chain allocator counts live blocks, which shows who owns a buffer and whether one
 * leaked. The async layer sits on the file system, so it starts after it and stops before it.
 */
#include "basaltcore/file/asyncfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "basaltcore/file/file.h"
#include "basaltcore/system/thread.h"
#include "platform/kernel/sync.h"
#include "tests/basaltcore/file/syncfilefixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test::Bytes;

using Zu::Allocator::ALLOC_PARAM_ALIGNMENT;
using Zu::Allocator::ALLOC_PARAM_FILE;
using Zu::Allocator::ALLOC_PARAM_FLAGS;
using Zu::Allocator::ALLOC_PARAM_LINE;
using Zu::Allocator::ALLOC_PARAM_NAME;
using Zu::Allocator::ALLOC_PARAM_NONE;

// Waits for a condition that another thread makes true. The bound only keeps
// a broken build from hanging the run; no test depends on how long it takes.
template <typename Condition>
bool WaitFor(Condition condition) {
    // Gives up after 20000 sleeps, with one last look at the condition so that a change during the
    // final sleep still counts.
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        THREAD_sleep(1);
    }
    return condition();
}

// What the finish callbacks saw.
struct Finished {
    // The callback is a plain function without a context, so its results are static. The event is
    // set last: a test woken by it finds handle and calls already written.
    static void Record(uint32_t request) {
        handle = request;
        ++calls;
        event.Set();
    }
    static inline std::atomic<uint32_t> handle{0};
    static inline std::atomic<int> calls{0};
    // Resets itself when a wait succeeds, so one Set lets one Wait through.
    static inline platform::kernel::Event event{platform::kernel::ResetMode::Auto};
};

class AsyncFileTest : public test::FileSysFixture {
protected:
    // Makes chains the file system's allocator, which lets the tests count blocks, inspect
    // allocation parameters and make an allocation fail.
    void Configure(FILESYSOPTS& opts) override { opts.allocator = &chains; }
    void SetUp() override {
        FileSysFixture::SetUp();
        Finished::handle = 0;
        Finished::calls = 0;
        // A test can end with the event still set, as when a late callback runs and nobody waits
        // for it. Without the reset the next test's first wait would return too early.
        Finished::event.Reset();
        ASYNCFILE_init(256, 0);
    }
    void TearDown() override {
        ASYNCFILE_restore();
        FileSysFixture::TearDown();
    }

    // Waits for the request and collects it; the buffer's bytes as text.
    std::string Collect(uint32_t request, int32_t* result = nullptr, uint32_t* count = nullptr) {
        void* buffer = nullptr;
        uint32_t size = 0;
        // The buffer is copied into the result but not freed. That suits loadat and read, where it
        // belongs to the caller; the buffer of a plain load would leak here.
        int32_t answer = ASYNCFILE_release(request, &buffer, &size);
        if (result != nullptr) *result = answer;
        if (count != nullptr) *count = size;
        return buffer != nullptr ? std::string(static_cast<const char*>(buffer), size) : std::string();
    }
    std::vector<std::string> Reads() {
        std::vector<std::string> reads;
        for (const std::string& line : memory.Log())
            if (line.rfind("read ", 0) == 0) reads.push_back(line);
        return reads;
    }
    // Lists the parameter types in the order they were passed. Unused places show up as
    // ALLOC_PARAM_NONE, so the lists compared below have a fixed length.
    std::vector<uint32_t> Types(const test::RecordedAlloc& record) {
        std::vector<uint32_t> types;
        for (const auto& [type, value] : record.params) types.push_back(type);
        return types;
    }

    test::ChainAllocator chains;
};

TEST_F(AsyncFileTest, LoadReadsInPiecesOnTheWorkerAndHandsOverTheBuffer) {
    struct Case {
        size_t size;
        std::vector<std::string> reads;
    };
    // A read shorter than 8192 marks the end of the file: 20000 is 8192 + 8192 + 3616 and stops
    // there. After 16384 bytes both pieces were full, so a further read has to find the end.
    const Case cases[] = {
        {20000, {"read 8192", "read 8192", "read 3616"}},
        {16384, {"read 8192", "read 8192", "read 0"}},  // a multiple of the piece ends with an empty read
        {0, {"read 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string content = Bytes(c.size);
        memory.AddFile("M:level.bin", content);
        memory.ClearLog();
        const int before = chains.Live();
        uint32_t request = ASYNCFILE_load("M:level.bin", 0);
        // Something is set above the low byte, so a valid handle cannot be mistaken for the 0 that
        // reports failure.
        ASSERT_GE(request, 256u);
        void* buffer = nullptr;
        uint32_t count = 99;
        ASSERT_EQ(ASYNCFILE_release(request, &buffer, &count), 1);
        EXPECT_EQ(Reads(), c.reads);
        EXPECT_EQ(memory.Log().front(), "open M:level.bin");
        // The close is already logged when release returns, so the wait covers the whole chain and
        // not just the last read.
        EXPECT_EQ(memory.Log().back(), "close M:level.bin");
        // Holds for the empty file too: a load of 0 bytes still hands over a buffer that has to be
        // freed. A null buffer is the sign of a load that failed.
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(count, c.size);
        EXPECT_EQ(std::string(static_cast<const char*>(buffer), count), content);
        // The caller owns the buffer; the request itself is gone.
        EXPECT_EQ(chains.Live(), before + 1);
        chains.Free(buffer, 0);
        EXPECT_EQ(ASYNCFILE_getstatus(request), ASYNCFILE_STATUS_UNKNOWN);
        EXPECT_EQ(ASYNCFILE_release(request, &buffer, &count), -1);
    }
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(AsyncFileTest, BuffersCarryTheFlagsOfTheSynchronousFunctions) {
    memory.AddFile("M:a.bin", "abc");
    struct Case {
        uint32_t flags;
        uint32_t alignType;
        uint32_t highType;
    };
    const Case cases[] = {
        {0, ALLOC_PARAM_NONE, ALLOC_PARAM_NONE},
        {FILE_FLAG_ALIGN, ALLOC_PARAM_ALIGNMENT, ALLOC_PARAM_NONE},
        {FILE_FLAG_ALIGN | FILE_FLAG_HIGH, ALLOC_PARAM_ALIGNMENT, ALLOC_PARAM_FLAGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        uint32_t request = ASYNCFILE_load("M:a.bin", c.flags);
        void* buffer = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(ASYNCFILE_release(request, &buffer, &count), 1);
        chains.Free(buffer, 0);
        // The record stays available after its block is freed.
        const test::RecordedAlloc record = chains.Named("ASYNCFILE BUF");
        EXPECT_THAT(Types(record), ElementsAre(ALLOC_PARAM_LINE, ALLOC_PARAM_FILE, ALLOC_PARAM_NAME, c.alignType,
                                               c.highType));
        if (c.alignType == ALLOC_PARAM_ALIGNMENT) {
            // Line, file and name take places 0 to 2, so the alignment is at 3.
            EXPECT_EQ(record.params[3].second, 128u);
        }
    }
    // The blocks themselves, made again with alignment asked for.
    ASYNCFILE_restore();
    // An init on top of a running layer is refused, hence the restore before it. These flags apply
    // to the request blocks; a load's buffer follows the flags given to ASYNCFILE_load.
    ASYNCFILE_init(4, FILE_FLAG_ALIGN);
    const test::RecordedAlloc blocks = chains.Named("ASYNCFILE");
    EXPECT_THAT(Types(blocks), ElementsAre(ALLOC_PARAM_LINE, ALLOC_PARAM_FILE, ALLOC_PARAM_NAME,
                                           ALLOC_PARAM_ALIGNMENT, ALLOC_PARAM_NONE));
}

TEST_F(AsyncFileTest, LoadAtNeverWritesPastTheCallersBuffer) {
    const std::string content = Bytes(20000);
    memory.AddFile("M:big.bin", content);
    // The 16 extra bytes are a guard behind the 10000 that the request is told about.
    std::vector<char> buffer(10000 + 16, '#');
    uint32_t request = ASYNCFILE_loadat("M:big.bin", buffer.data(), 10000);
    int32_t result = 0;
    uint32_t count = 0;
    EXPECT_EQ(Collect(request, &result, &count), content.substr(0, 10000));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count, 10000u);
    // The second read is trimmed to the room left, 10000 - 8192 = 1808. With the buffer full there
    // is no further read to look for the end.
    EXPECT_EQ(Reads(), (std::vector<std::string>{"read 8192", "read 1808"}));
    EXPECT_EQ(std::string(buffer.begin() + 10000, buffer.end()), std::string(16, '#'));

    // A smaller file fills only its own bytes.
    memory.AddFile("M:small.bin", "hello");
    request = ASYNCFILE_loadat("M:small.bin", buffer.data(), 10000);
    EXPECT_EQ(Collect(request, &result, &count), "hello");
    EXPECT_EQ(count, 5u);

    // No room at all is reported, and the request still runs to its end.
    request = ASYNCFILE_loadat("M:small.bin", buffer.data(), 0);
    ASSERT_NE(request, 0u);
    // Size 0 is reported but still yields a handle that must be released, and it finishes with
    // result 1 and no bytes. A null buffer, in contrast, is refused with handle 0.
    EXPECT_EQ(Collect(request, &result, &count), "");
    EXPECT_EQ(result, 1);
    EXPECT_THAT(AbortTexts(), ElementsAre("ASYNCFILE_loadat - buffer size must be > 0 bytes\n"));
}

TEST_F(AsyncFileTest, ReadTakesARangeOfAnOpenFileAndLeavesItOpen) {
    const std::string content = Bytes(20000);
    memory.AddFile("M:data.bin", content);
    FILESYS_HANDLE file = Open("M:data.bin");
    ASSERT_NE(file, nullptr);
    memory.ClearLog();
    std::vector<char> buffer(9000);
    uint32_t request = ASYNCFILE_read(file, 100, buffer.data(), 9000);
    int32_t result = 0;
    uint32_t count = 0;
    Collect(request, &result, &count);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count, 9000u);
    EXPECT_EQ(std::string(buffer.data(), 9000), content.substr(100, 9000));
    // The range starts at byte 100 and is read as 8192 + 808 = 9000 bytes. No open or close is
    // logged, because the handle remains the caller's.
    EXPECT_THAT(memory.Log(), ElementsAre("read 8192", "read 808"));
    EXPECT_TRUE(iSyncHandleOp(file, 100));
}

TEST_F(AsyncFileTest, AFileThatCannotBeOpenedFinishesWithNoData) {
    uint32_t request = ASYNCFILE_load("M:missing.bin", 0);
    ASSERT_NE(request, 0u);
    // The open may have failed on the worker already. The callback is then called from here
    // instead, so it runs whichever side is first.
    ASYNCFILE_setcallback(request, &Finished::Record);
    // Starts as a non-null pointer so that the null expected below must have been written by the
    // release.
    void* buffer = &buffer;
    uint32_t count = 7;
    // The answer 1 says that the request was collected, not that data arrived. A caller has to
    // check the buffer to notice a missing file.
    EXPECT_EQ(ASYNCFILE_release(request, &buffer, &count), 1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(count, 0u);
    // Waits for the callback instead of assuming that it has run by the time release returns.
    Finished::event.Wait();
    EXPECT_EQ(Finished::handle.load(), request);
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(AsyncFileTest, AFailedBufferAllocationFinishesTheLoadWithNoData) {
    memory.AddFile("M:a.bin", Bytes(100));
    // Limits the failure to the load's own buffer, so the request block and the open still
    // succeed. The chain then has an open file on its hands and must go through the close.
    chains.failNamed = "ASYNCFILE BUF";
    chains.failFrom = "asyncfile.cpp";
    const int before = chains.Live();
    uint32_t request = ASYNCFILE_load("M:a.bin", 0);
    void* buffer = &buffer;
    uint32_t count = 7;
    EXPECT_EQ(ASYNCFILE_release(request, &buffer, &count), 1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_THAT(AbortTexts(), ElementsAre("Destination buffer failed to allocate"));
    // Nothing was read into nowhere, and the file was closed.
    EXPECT_THAT(memory.Log(), ElementsAre("open M:a.bin", "close M:a.bin"));
    EXPECT_EQ(chains.Live(), before);
}

TEST_F(AsyncFileTest, CallbackRunsOnTheWorkerOrAtOnceWhenInstalledLate) {
    memory.AddFile("M:a.bin", "abc");
    memory.gateOpen = true;
    uint32_t request = ASYNCFILE_load("M:a.bin", 0);
    // The worker is now held inside the open, which makes the pending status certain rather than a
    // matter of speed.
    memory.entered.Wait();
    EXPECT_EQ(ASYNCFILE_getstatus(request), ASYNCFILE_STATUS_PENDING);
    ASYNCFILE_setcallback(request, &Finished::Record);
    memory.release.Set();
    Finished::event.Wait();
    EXPECT_EQ(Finished::handle.load(), request);
    // The event is set from within the callback, so the request must already count as finished
    // when its callback is called.
    EXPECT_EQ(ASYNCFILE_getstatus(request), ASYNCFILE_STATUS_FINISHED);

    // A second callback is refused; after the end one is called at once.
    ASYNCFILE_setcallback(request, &Finished::Record);
    EXPECT_THAT(AbortTexts(), ElementsAre("ASYNCFILE_setcallback - callback already installed\n"));
    void* buffer = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(ASYNCFILE_release(request, &buffer, &count), 1);
    chains.Free(buffer, 0);

    uint32_t late = ASYNCFILE_load("M:a.bin", 0);
    // Only a request known to be finished tests the late path; otherwise the worker might make the
    // call.
    ASSERT_TRUE(WaitFor([&] { return ASYNCFILE_getstatus(late) == ASYNCFILE_STATUS_FINISHED; }));
    Finished::calls = 0;
    ASYNCFILE_setcallback(late, &Finished::Record);
    // Checked without any wait: a late callback has to run inside ASYNCFILE_setcallback, on the
    // calling thread.
    EXPECT_EQ(Finished::calls.load(), 1);
    EXPECT_EQ(Finished::handle.load(), late);
    ASSERT_EQ(ASYNCFILE_release(late, &buffer, &count), 1);
    chains.Free(buffer, 0);

    ASYNCFILE_setcallback(late, &Finished::Record);
    EXPECT_EQ(AbortTexts().back(), "ASYNCFILE_setcallback - unknown request handle\n");
}

// A callback that releases another request still in flight on its own
// device: waiting there would never end, so the release is refused.
struct ReleaseFromCallback {
    static void Run(uint32_t) {
        void* buffer = nullptr;
        uint32_t count = 0;
        result = ASYNCFILE_release(other, &buffer, &count);
        done.Set();
    }
    // Needs no atomic, since it is written before the callback is installed and while the gate
    // still holds the worker.
    static inline uint32_t other = 0;
    static inline std::atomic<int32_t> result{0};
    static inline platform::kernel::Event done{platform::kernel::ResetMode::Auto};
};

TEST_F(AsyncFileTest, ReleaseOnTheWorkerOfAnOperationInFlightIsRefusedNotHung) {
    memory.AddFile("M:a.bin", "abc");
    memory.gateOpen = true;
    uint32_t first = ASYNCFILE_load("M:a.bin", 0);
    memory.entered.Wait();
    // Queued behind the first request's steps on the same worker.
    ReleaseFromCallback::other = ASYNCFILE_load("M:a.bin", 0);
    ASYNCFILE_setcallback(first, &ReleaseFromCallback::Run);
    memory.release.Set();
    // The callback occupies the worker that the other request's steps are queued on. A release
    // that waited here would wait for itself, and this line would not return.
    ReleaseFromCallback::done.Wait();
    EXPECT_EQ(ReleaseFromCallback::result.load(), -1);
    ASSERT_EQ(aborts.aborts.size(), 1u);
    EXPECT_TRUE(Aborted("Error - you cannot call FILESYS_waitop from the callback thread\n"));
    // The refused release changed nothing: both are collected normally.
    for (uint32_t request : {first, ReleaseFromCallback::other}) {
        void* buffer = nullptr;
        uint32_t count = 0;
        // Repeating the release of the second request shows that a refusal leaves the handle valid
        // and its buffer uncollected.
        ASSERT_EQ(ASYNCFILE_release(request, &buffer, &count), 1);
        EXPECT_EQ(count, 3u);
        chains.Free(buffer, 0);
    }
}

TEST_F(AsyncFileTest, CancelWindsTheChainDownAndFreesTheLoadBuffer) {
    memory.AddFile("M:a.bin", Bytes(20000));
    const int before = chains.Live();

    // Cancelled during a read: the buffer exists and is freed with the request.
    memory.gate = true;
    uint32_t reading = ASYNCFILE_load("M:a.bin", 0);
    memory.entered.Wait();
    EXPECT_EQ(ASYNCFILE_cancel(reading), 1);
    // The first cancel already gave the request up, so a second one fails even though the worker
    // is still inside the read.
    EXPECT_EQ(ASYNCFILE_cancel(reading), -1);
    memory.release.Set();
    // The handle stays known until the worker has left the read and closed the file, so its end
    // has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return ASYNCFILE_getstatus(reading) == ASYNCFILE_STATUS_UNKNOWN; }));
    EXPECT_EQ(memory.Log().back(), "close M:a.bin");
    EXPECT_EQ(chains.Live(), before);
    void* buffer = &buffer;
    uint32_t count = 7;
    EXPECT_EQ(ASYNCFILE_release(reading, &buffer, &count), -1);
    // A failed release still clears the caller's pointer, so a stale address cannot be taken for
    // data.
    EXPECT_EQ(buffer, nullptr);

    // Cancelled while its open still waits in the queue: done at once.
    memory.gateOpen = true;
    // Its only task is to keep the worker busy in an open, so that the next request's open stays
    // in the queue.
    uint32_t holder = ASYNCFILE_load("M:a.bin", 0);
    memory.entered.Wait();
    uint32_t queued = ASYNCFILE_load("M:a.bin", 0);
    EXPECT_EQ(ASYNCFILE_cancel(queued), 1);
    // No wait is needed: the worker is still held at the gate, so the cancel must have finished
    // the request without it.
    EXPECT_EQ(ASYNCFILE_getstatus(queued), ASYNCFILE_STATUS_UNKNOWN);
    memory.release.Set();

    // Cancelled after it finished but before it was released.
    ASSERT_TRUE(WaitFor([&] { return ASYNCFILE_getstatus(holder) == ASYNCFILE_STATUS_FINISHED; }));
    EXPECT_EQ(ASYNCFILE_cancel(holder), 1);
    EXPECT_EQ(ASYNCFILE_getstatus(holder), ASYNCFILE_STATUS_UNKNOWN);
    // Nobody released the holder, so its buffer can only have been freed by the cancel.
    EXPECT_EQ(chains.Live(), before);
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(AsyncFileTest, RestoreCancelsWhatIsLeftAndFreesIt) {
    memory.AddFile("M:a.bin", Bytes(100));
    const int before = chains.Live();
    uint32_t request = ASYNCFILE_load("M:a.bin", 0);
    ASSERT_TRUE(WaitFor([&] { return ASYNCFILE_getstatus(request) == ASYNCFILE_STATUS_FINISHED; }));
    // The count in before includes the request blocks, which are one allocation. The finished load
    // adds its buffer, making before + 1, and the restore has to free both.
    ASYNCFILE_restore();
    // The unreleased load's buffer and the blocks are gone.
    EXPECT_EQ(chains.Live(), before - 1);
    ASYNCFILE_init(256, 0);
}

TEST_F(AsyncFileTest, BlocksRunOutAndInitialisationIsChecked) {
    ASYNCFILE_restore();
    // One more than the limit of 256. The refused init leaves the layer down, so the calls that
    // follow report it and return their failure values: 0 for a handle, -1 for the others.
    ASYNCFILE_init(257, 0);
    uint32_t count = 0;
    void* buffer = nullptr;
    int dummy = 0;
    EXPECT_EQ(ASYNCFILE_load("M:a.bin", 0), 0u);
    EXPECT_EQ(ASYNCFILE_loadat("M:a.bin", &dummy, sizeof dummy), 0u);
    EXPECT_EQ(ASYNCFILE_read(nullptr, 0, &dummy, sizeof dummy), 0u);
    ASYNCFILE_setcallback(256, &Finished::Record);
    EXPECT_EQ(ASYNCFILE_getstatus(256), -1);
    EXPECT_EQ(ASYNCFILE_release(256, &buffer, &count), -1);
    EXPECT_EQ(ASYNCFILE_cancel(256), -1);
    ASYNCFILE_restore();  // nothing to do
    EXPECT_THAT(AbortTexts(), ElementsAre("ASYNCFILE_init - too many async requests specified (max 256)\n",
                                          "ASYNCFILE_load - Not initialized with ASYNCFILE_init\n",
                                          "ASYNCFILE_loadat - Not initialized with ASYNCFILE_init\n",
                                          "ASYNCFILE_read - Not initialized with ASYNCFILE_init\n",
                                          "ASYNCFILE_setcallback - Not initialized with ASYNCFILE_init\n",
                                          "ASYNCFILE_getstatus - Not initialized with ASYNCFILE_init\n",
                                          "ASYNCFILE_release - Not initialized with ASYNCFILE_init\n",
                                          "ASYNCFILE_cancel - Not initialized with ASYNCFILE_init\n"));
    aborts.aborts.clear();

    ASYNCFILE_init(2, 0);
    // Refused with a report; the two blocks of the first init stay in use.
    ASYNCFILE_init(2, 0);
    memory.AddFile("M:a.bin", "abc");
    memory.gateOpen = true;
    uint32_t first = ASYNCFILE_load("M:a.bin", 0);
    // Holding the first request keeps its block taken. The second takes the other one, which
    // leaves none for the three calls below.
    memory.entered.Wait();
    uint32_t second = ASYNCFILE_loadat("M:a.bin", &dummy, sizeof dummy);
    EXPECT_NE(second, 0u);
    // The low byte tells the blocks apart, so two live requests must differ in it.
    EXPECT_NE((first & 0xFFu), (second & 0xFFu));
    EXPECT_EQ(ASYNCFILE_load("M:a.bin", 0), 0u);
    EXPECT_EQ(ASYNCFILE_loadat("M:a.bin", &dummy, sizeof dummy), 0u);
    // The null file handle is not reported here, just the lack of blocks, so a block is claimed
    // before the file is looked at.
    EXPECT_EQ(ASYNCFILE_read(nullptr, 0, &dummy, sizeof dummy), 0u);
    memory.release.Set();
    ASSERT_EQ(ASYNCFILE_release(first, &buffer, &count), 1);
    chains.Free(buffer, 0);
    ASSERT_EQ(ASYNCFILE_release(second, &buffer, &count), 1);
    // For loadat the release returns the caller's own pointer, which must not be freed through the
    // allocator.
    EXPECT_EQ(buffer, &dummy);
    EXPECT_THAT(AbortTexts(), ElementsAre("ASYNCFILE_init - already initialized\n",
                                          "ASYNCFILE_load - out of async request blocks\n",
                                          "ASYNCFILE_loadat - out of async request blocks\n",
                                          "ASYNCFILE_read - out of async request blocks\n"));

    // A freed block comes back under a new handle; the old one stays dead.
    uint32_t again = ASYNCFILE_loadat("M:a.bin", &dummy, sizeof dummy);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, first);
    // Both blocks are free again, so one of them is being reused. The new handle has to differ
    // from both old ones, or a stale handle would reach someone else's request.
    EXPECT_NE(again, second);
    EXPECT_EQ(ASYNCFILE_release(again, &buffer, &count), 1);
}

TEST_F(AsyncFileTest, RequestsThatCannotStartGiveTheirBlockBack) {
    int dummy = 0;
    // An invalid handle is refused by the file system, so no read can start.
    EXPECT_EQ(ASYNCFILE_read(nullptr, 0, &dummy, sizeof dummy), 0u);
    // No buffer to read into.
    EXPECT_EQ(ASYNCFILE_loadat("M:a.bin", nullptr, 16), 0u);
    // The read produces two reports, the file system's and then its own, and the null buffer one.
    // That last check comes before any file access, so it does not matter that M:a.bin was not
    // added here.
    ASSERT_EQ(aborts.aborts.size(), 3u);
    EXPECT_THAT(aborts.aborts[0].text, ::testing::HasSubstr("invalid file handle\n"));  // the file system's own report
    EXPECT_EQ(aborts.aborts[1].text, "ASYNCFILE_read - unable to initiate file read\n");
    EXPECT_EQ(aborts.aborts[2].text, "ASYNCFILE_loadat - buffer is NULL\n");
}

}  // namespace
