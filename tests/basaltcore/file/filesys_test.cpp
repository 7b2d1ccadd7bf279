/*
 * Checks a file library, from its option record up to use by several threads at once, mostly
 * against an in-memory device that answers to M:. The first tests call FILE_setopts, FILE_init and
 * FILE_restore by hand; the later ones build on a fixture that has the library running. A typical
 * test queues an operation, gets a numeric handle back, waits on it, then collects the result with
 * FILESYS_completeop, after which the handle is unknown. Two tools fix the timing: InSection holds
 * back less urgent work while operations are set up, and the device's gate stops the worker inside
 * a step until the test sets the release event. Refused calls are checked through the messages the
 * abort handler recorded, so tests count or clear that list as they go.
 */
#include "basaltcore/file/filesys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"
#include "platform/kernel/thread.h"
#include "tests/basaltcore/file/filesysfixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::CallbackLog;
using test::FileSysFixture;
using test::InSection;
using test::RecordingAbortHandler;

// Looked for as a substring, because the recorded abort text holds more than the message itself.
// The wording has to match to the letter, double spaces included.
constexpr const char* kOutOfOps =
    "Out of free operations.  Use FILESYS_completeop to complete some operation or increase the number "
    "available with FILESYSOPTS.MaxFileOps.\n";
constexpr const char* kOutOfHandles =
    "Out of file handles.  Close some files with FILESYS_close or increase the amount allocated with "
    "FILESYSOPTS.MaxOpenFiles\n";

// Repeats the alphabet so that data from the wrong offset shows up. 26 does not divide the piece
// size of 8192 (8192 % 26 = 2), so the second piece starts with 'c' and cannot pass for the first,
// which starts with 'a'.
std::string Bytes(size_t count) {
    std::string text(count, '\0');
    for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// ---- options, without the library running ----

TEST(FileSysOptions, DefaultsComeBackWhole) {
    // Has to exist before the calls under test, so that any abort they raise lands in its list.
    RecordingAbortHandler aborts;
    FILESYSOPTS opts{};
    opts.size = sizeof opts;
    ASSERT_TRUE(FILESYS_getdefaultopts(&opts));
    EXPECT_EQ(opts.size, sizeof(FILESYSOPTS));
    EXPECT_EQ(opts.allocator, nullptr);
    EXPECT_EQ(opts.MaxOpenFiles, 8u);
    EXPECT_EQ(opts.MaxFileOps, 128u);
    // Two locations and six devices are also the limits that the search path and device pool tests
    // below run into.
    EXPECT_EQ(opts.nSearchLocs, 2u);
    EXPECT_EQ(opts.nSearchPathLength, 1024u);
    EXPECT_EQ(opts.MaxDevices, 6u);
    EXPECT_EQ(opts.ThreadStackSize, 0u);
    EXPECT_EQ(opts.ReadPieceSize, 8192u);
    EXPECT_EQ(opts.BufferAlignment, 128u);
    EXPECT_EQ(opts.ReadFileFailCallback, &FILESYS_defaultreadfilefail);
    EXPECT_EQ(opts.ReadRetryCount, 0u);
    EXPECT_TRUE(aborts.aborts.empty());
}

// A caller's record may be larger than the library's own. The known part gets the defaults and the
// rest, up to the size the caller stated, is cleared.
TEST(FileSysOptions, LargerRecordIsZeroedBeyondTheOptions) {
    RecordingAbortHandler aborts;
    struct Larger {
        FILESYSOPTS opts;
        unsigned char tail[40];
    } larger;
    // Starts from a non-zero pattern so that a byte the call leaves alone is noticed; with a
    // zeroed record the checks below would pass without the call clearing anything.
    std::memset(static_cast<void*>(&larger), 0xAB, sizeof larger);
    larger.opts.size = sizeof larger;
    ASSERT_TRUE(FILESYS_getdefaultopts(&larger.opts));
    EXPECT_EQ(larger.opts.MaxFileOps, 128u);
    // Reserved fields inside the known part are cleared as well, not just the tail.
    EXPECT_EQ(larger.opts.reserved1[5], 0u);
    for (unsigned char byte : larger.tail) EXPECT_EQ(byte, 0);
}

// Both 0 and 512 count as an unset size when reading defaults, while the record with 40 extra
// bytes above is accepted, so that check is a range and not a comparison with one size.
TEST(FileSysOptions, SizeFieldMustBeSet) {
    RecordingAbortHandler aborts;
    FILESYSOPTS opts{};
    opts.size = 0;
    EXPECT_FALSE(FILESYS_getdefaultopts(&opts));
    opts.size = 512;
    EXPECT_FALSE(FILESYS_getdefaultopts(&opts));
    opts.size = 0;
    EXPECT_FALSE(FILE_setopts(&opts));
    ASSERT_EQ(aborts.aborts.size(), 3u);
    for (const auto& a : aborts.aborts) EXPECT_THAT(a.text, HasSubstr("Message: set size field first\n"));
}

// FILE_setopts is stricter about size than FILESYS_getdefaultopts. Each refused record carries a
// changed value, and the read back at the end shows that neither value was kept.
TEST(FileSysOptions, RefusedRecordsChangeNothing) {
    RecordingAbortHandler aborts;
    FILESYSOPTS opts{};
    opts.size = sizeof opts;
    ASSERT_TRUE(FILESYS_getdefaultopts(&opts));

    FILESYSOPTS shorter = opts;
    // Four bytes short is enough for a refusal, although the other fields hold acceptable values.
    shorter.size = sizeof opts - 4;
    shorter.MaxFileOps = 3;
    EXPECT_FALSE(FILE_setopts(&shorter));
    FILESYSOPTS tooMany = opts;
    // 256 itself lies outside the accepted range.
    tooMany.MaxDevices = 256;
    EXPECT_FALSE(FILE_setopts(&tooMany));

    ASSERT_EQ(aborts.aborts.size(), 2u);
    EXPECT_THAT(aborts.aborts[0].text, HasSubstr("size field is incorrect\n"));
    EXPECT_THAT(aborts.aborts[1].text, HasSubstr("The maximum number of devices allowed is 256\n"));
    // A fresh record is used so that the values compared come from the library and not from the
    // copies edited above.
    FILESYSOPTS now{};
    now.size = sizeof now;
    FILESYS_getdefaultopts(&now);
    EXPECT_EQ(now.MaxFileOps, 128u);
    EXPECT_EQ(now.MaxDevices, 6u);
}

// Depends on the library's options holding no allocator, which is their default. A test that sets
// one has to put the old options back, as the next test does.
TEST(FileSysOptions, InitNeedsAnAllocatorAndRestoreNeedsInit) {
    RecordingAbortHandler aborts;
    EXPECT_FALSE(FILE_init(nullptr, 0));
    FILE_restore();
    ASSERT_EQ(aborts.aborts.size(), 2u);
    EXPECT_THAT(aborts.aborts[0].text, HasSubstr("FILE_init - must supply an allocator using FILE_setopts."));
    EXPECT_THAT(aborts.aborts[1].text, HasSubstr("File library is not initialized.\n"));
}

TEST(FileSysOptions, CallerBlockMustBeExactlyTheRequiredSize) {
    RecordingAbortHandler aborts;
    test::CountingAllocator allocator;
    // Keeps the options as they were, so that the last line can undo the allocator set here.
    FILESYSOPTS saved{};
    saved.size = sizeof saved;
    FILESYS_getdefaultopts(&saved);
    FILESYSOPTS opts = saved;
    opts.allocator = &allocator;
    ASSERT_TRUE(FILE_setopts(&opts));

    // Asked for after FILE_setopts, because the options determine how large the block has to be.
    uint32_t size = iFileBufferSize();
    std::vector<unsigned char> block(size);
    // One byte less is refused and leaves the library stopped, which is why the next FILE_init can
    // succeed instead of reporting that it is already initialized.
    EXPECT_FALSE(FILE_init(block.data(), size - 1));
    EXPECT_THAT(aborts.aborts.back().text, HasSubstr("bufsize is incorrect\n"));
    ASSERT_TRUE(FILE_init(block.data(), size));
    // Finding D: shows that the library really works inside the caller's block, since FILE_init is
    // what installs the drives.
    EXPECT_NE(FILESYS_finddevice("D:"), nullptr);
    // Comes before the local block goes out of scope, because the library uses that memory until
    // it is restored.
    FILE_restore();
    // The library took nothing of its own for its block.
    for (const std::string& name : allocator.Names()) EXPECT_NE(name, "File System");
    // Has to follow FILE_restore, since the allocator cannot be changed while the library runs. It
    // also has to happen before this test returns, as the options would otherwise keep the address
    // of a local allocator.
    FILE_setopts(&saved);
}

// ---- the library running ----

class FileSysTest : public FileSysFixture {};

// The library's own block is the first thing it asks the allocator for, and after the restore not
// one block is outstanding, including any taken later than that first one.
TEST_F(FileSysTest, OwnBlockIsNamedAndFreedAtRestore) {
    std::vector<std::string> names = allocator.Names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "File System");
    FILE_restore();
    // Kept in step with the restore above, so that the fixture's record of whether the library is
    // up stays true.
    running = false;
    EXPECT_EQ(allocator.Live(), 0);
}

TEST_F(FileSysTest, InitTwiceIsRefused) {
    EXPECT_FALSE(FILE_init(nullptr, 0));
    EXPECT_TRUE(Aborted("File library is already initialized.  Call FILE_restore first.\n"));
}

// The options that size the block may be passed again unchanged but not altered while the library
// runs. Each table entry alters one option and names the message it must produce.
TEST_F(FileSysTest, BlockSizingOptionsAreFrozenWhileRunning) {
    FILESYSOPTS opts{};
    opts.size = sizeof opts;
    FILESYS_getdefaultopts(&opts);
    EXPECT_TRUE(FILE_setopts(&opts));  // the same values are taken

    // Only its address matters: it differs from the allocator in use, which is what the first case
    // needs.
    test::CountingAllocator other;
    struct Case {
        void (*change)(FILESYSOPTS&, IAllocator*);
        const char* message;
    };
    const Case cases[] = {
        {[](FILESYSOPTS& o, IAllocator* a) { o.allocator = a; },
         "the malloc function cannot be changed while the File library is initialized\n"},
        {[](FILESYSOPTS& o, IAllocator*) { ++o.MaxOpenFiles; },
         "MaxOpenFiles cannot be changed while the File library is initialized\n"},
        {[](FILESYSOPTS& o, IAllocator*) { ++o.MaxFileOps; },
         "MaxFileOps cannot be changed while the File library is initialized\n"},
        {[](FILESYSOPTS& o, IAllocator*) { ++o.nSearchLocs; },
         "nSearchLocs cannot be changed while the File library is initialized\n"},
        {[](FILESYSOPTS& o, IAllocator*) { ++o.nSearchPathLength; },
         "nSearchPathLength cannot be changed while the File library is initialized\n"},
        {[](FILESYSOPTS& o, IAllocator*) { ++o.MaxDevices; },
         "MaxDevices cannot be changed while the File library is initialized\n"},
        {[](FILESYSOPTS& o, IAllocator*) { o.ThreadStackSize = 1 << 20; },
         "ThreadStackSize cannot be changed while the File library is initialized\n"},
    };
    for (const Case& c : cases) {
        // Each case starts again from the current values, so exactly one option differs and the
        // message can be tied to it. Carrying changes over would leave several differences at
        // once.
        FILESYSOPTS changed = opts;
        c.change(changed, &other);
        EXPECT_FALSE(FILE_setopts(&changed)) << c.message;
        EXPECT_THAT(aborts.aborts.back().text, HasSubstr(c.message));
    }
    // Options that do not size the block may change.
    FILESYSOPTS retry = opts;
    retry.ReadRetryCount = 2;
    EXPECT_TRUE(FILE_setopts(&retry));
    // Seven refused cases give seven aborts, so the two accepted calls, before and after the loop,
    // raised none.
    EXPECT_EQ(aborts.aborts.size(), 7u);
}

// Resolution ignores case, sends a name without a device to null:, and sends a path that starts
// with a slash or backslash to the device of the first search location, here D:. An empty path
// counts as a name without a device.
TEST_F(FileSysTest, DeviceNamesResolve) {
    struct Case {
        const char* path;
        const char* device;
    };
    const Case cases[] = {
        {"D:\\data\\x.bin", "D:"}, {"d:file", "D:"},      {"T:/a", "T:"},       {"u:x", "U:"},
        {"Z:", "Z:"},              {"null:x", "null:"},   {"file.dat", "null:"}, {"", "null:"},
        {"/data/x", "D:"},         {"\\data\\x", "D:"},   {"m:X", "M:"},
    };
    for (const Case& c : cases) {
        // The path and the bare device name must lead to the same record, so comparing pointers is
        // enough.
        BasaltFile::DeviceRecord* device = FILESYS_finddevice(c.path);
        ASSERT_NE(device, nullptr) << c.path;
        EXPECT_EQ(device, FILESYS_finddevice(c.device)) << c.path;
    }
    // Without this the comparisons above would also hold if one record were returned for
    // everything.
    EXPECT_NE(FILESYS_finddevice("D:"), FILESYS_finddevice("T:"));
    EXPECT_TRUE(aborts.aborts.empty());

    EXPECT_EQ(FILESYS_finddevice("x:file"), nullptr);
    EXPECT_EQ(FILESYS_open("x:file", 1, 100, 0), 0u);
    // FILESYS_finddevice and FILESYS_open each raise the abort once, and the open hands back 0
    // instead of an operation.
    ASSERT_EQ(aborts.aborts.size(), 2u);
    EXPECT_EQ(aborts.aborts[0].text,
              "fatal error: unknown device: x:.\n  Install a driver for this device with BasaltFile::AddDevice\n");
}

TEST_F(FileSysTest, RootedPathsFollowTheFirstSearchLocation) {
    // The location supplies only its device. The rooted path is passed on as it stands, so the
    // file is registered as "/x" and not under \base.
    FILESYS_setsearchpath("M:\\base");
    EXPECT_EQ(FILESYS_finddevice("/x"), Memory());
    memory.AddFile("/x", "rooted");
    FILESYS_HANDLE file = Open("/x");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(iSyncSize(file, 100), 6u);
    // With a file handle this call closes the file, and its result says whether that worked.
    EXPECT_TRUE(iSyncHandleOp(file, 100));
}

// A path that fits in the operation is kept there: opening a file again and
// again (a music stream's next part) takes no block; a longer one is copied
// for the operation and freed with it.
TEST_F(FileSysTest, AnOpenKeepsAShortPathInItselfAndCopiesALongOne) {
    // 302 characters with the device, too many for the operation's own storage.
    const std::string longPath = "M:" + std::string(300, 'p');
    memory.AddFile("M:a", "a");
    memory.AddFile(longPath, "long");
    struct Case {
        std::string path;
        size_t blocks;
    };
    for (const Case& c : {Case{"M:a", 0}, Case{longPath, 1}}) {
        // Names() keeps an entry for each block requested, even after it is freed, while Live()
        // counts those still held. Comparing both shows that the long path took one block and that
        // it was given back.
        const size_t before = allocator.Names().size();
        const int live = allocator.Live();
        FILESYS_HANDLE file = Open(c.path.c_str());
        ASSERT_NE(file, nullptr) << c.path.size();
        // The sizes 4 and 1 differ, so a long path cut short or mixed up with the other file would
        // be noticed.
        EXPECT_EQ(iSyncSize(file, 100), c.path == longPath ? 4u : 1u);
        EXPECT_EQ(allocator.Names().size() - before, c.blocks) << c.path.size();
        EXPECT_EQ(allocator.Live(), live) << "the copy goes with its operation";
        EXPECT_TRUE(iSyncHandleOp(file, 100));
    }
}

// A lower number is more urgent. The third operation, at 10, overtakes the two at 128, and those
// keep the order in which they were queued, hence 3, 1, 2.
TEST_F(FileSysTest, QueueRunsByPriorityThenArrival) {
    memory.AddFile("M:a", "a");
    std::vector<uint32_t> ops;
    // Priority 0 is the most urgent, so neither 10 nor 128 may run while the section is open.
    InSection(Memory(), 0, [&] {
        // Nothing runs until the section ends, so all three wait together.
        ops.push_back(FILESYS_exists("M:a", 128, 1));
        ops.push_back(FILESYS_exists("M:a", 128, 2));
        ops.push_back(FILESYS_exists("M:a", 10, 3));
        for (uint32_t op : ops) {
            // Attached while the operation is still pending, so the callbacks log the order of
            // execution. On a finished operation the callback would run at once and log the order
            // of these calls instead.
            FILESYS_callbackop(op, &CallbackLog::Record);
            EXPECT_EQ(FILESYS_getstatus(op), FILESYS_STATUS_PENDING);
        }
    });
    for (uint32_t op : ops) {
        EXPECT_EQ(FILESYS_waitop(op), FILESYS_STATUS_DONE);
        EXPECT_EQ(FILESYS_completeop(op), 1u);
    }
    EXPECT_THAT(CallbackLog::Users(), ElementsAre(3u, 1u, 2u));
}

// A handle holds the device index in its low 8 bits and a serial number in the next 16. With
// device 5 and serial 7 it is 0x705, and the next operation on that device gets 0x805.
TEST_F(FileSysTest, HandlesCarryDeviceAndSerial) {
    memory.AddFile("M:a", "a");
    uint32_t first = FILESYS_exists("M:a", 100, 0);
    uint32_t second = FILESYS_exists("M:a", 100, 0);
    EXPECT_EQ(first & 0xFFu, static_cast<uint32_t>(memoryIndex));
    EXPECT_EQ((second >> 8) & 0xFFFFu, ((first >> 8) & 0xFFFFu) + 1);
    EXPECT_EQ(second >> 24, 0u);
    // The wait comes before the collection, because FILESYS_completeop looks the handle up among
    // completed operations.
    FILESYS_waitop(first);
    FILESYS_waitop(second);
    FILESYS_completeop(first);
    FILESYS_completeop(second);
    // FILE_init installs null: and the drives as devices 0 to 4.
    const char* paths[] = {"null:x", "D:x", "T:x", "U:x", "Z:x"};
    for (uint32_t index = 0; index < 5; ++index) {
        uint32_t op = FILESYS_exists(paths[index], 100, 0);
        EXPECT_EQ(op & 0xFFu, index);
        FILESYS_waitop(op);
        FILESYS_completeop(op);
    }
}

// The wide read is cut by ReadPieceSize: 20000 = 8192 + 8192 + 3616, one device read for each
// part.
TEST_F(FileSysTest, WideReadRunsInPiecesAndStopsAtTheEnd) {
    const std::string content = Bytes(20000);
    memory.AddFile("M:big", content);
    FILESYS_HANDLE file = Open("M:big");
    ASSERT_NE(file, nullptr);
    // Drops the entry made by the open, so the list holds reads only.
    memory.ClearLog();

    std::string buffer(20000, '\0');
    EXPECT_EQ(iSyncRead(file, 0, buffer.data(), 20000, 100), 20000u);
    EXPECT_EQ(buffer, content);
    EXPECT_THAT(memory.Log(), ElementsAre("read 8192", "read 8192", "read 3616"));

    // Past the end: the read completes with what there was.
    memory.ClearLog();
    std::string tail(20000, '\0');
    // From 15000 only 5000 bytes are left. The first piece asks for 8192, gets 5000, and that
    // short answer ends the read without a second request.
    EXPECT_EQ(iSyncRead(file, 15000, tail.data(), 20000, 100), 5000u);
    EXPECT_EQ(tail.substr(0, 5000), content.substr(15000));
    EXPECT_THAT(memory.Log(), ElementsAre("read 8192"));
    EXPECT_TRUE(iSyncHandleOp(file, 100));
}

// FILESYS_read does not use ReadPieceSize, so 20000 bytes go to the device in one step. Only the
// device's own limit splits them: with 6000 that makes three full steps and one of 2000.
TEST_F(FileSysTest, NarrowReadIsOnePieceUnlessTheDeviceLimitsIt) {
    const std::string content = Bytes(20000);
    memory.AddFile("M:big", content);
    FILESYS_HANDLE file = Open("M:big");
    ASSERT_NE(file, nullptr);
    std::string buffer(20000, '\0');

    memory.ClearLog();
    uint32_t op = FILESYS_read(file, 0, buffer.data(), 20000, 100, 0);
    EXPECT_EQ(FILESYS_waitop(op), FILESYS_STATUS_DONE);
    EXPECT_EQ(FILESYS_completeop(op), 20000u);
    EXPECT_THAT(memory.Log(), ElementsAre("read 20000"));

    memory.largest = 6000;
    memory.ClearLog();
    op = FILESYS_read(file, 0, buffer.data(), 20000, 100, 0);
    FILESYS_waitop(op);
    EXPECT_EQ(FILESYS_completeop(op), 20000u);
    EXPECT_THAT(memory.Log(), ElementsAre("read 6000", "read 6000", "read 6000", "read 2000"));
    EXPECT_EQ(buffer, content);
    iSyncHandleOp(file, 100);
}

// A read in pieces goes back to the queue after each piece, so more urgent work waits for one
// piece at most and not for the whole read.
TEST_F(FileSysTest, UrgentWorkRunsBetweenPieces) {
    memory.AddFile("M:big", Bytes(20000));
    memory.AddFile("M:small", "s");
    FILESYS_HANDLE file = Open("M:big");
    ASSERT_NE(file, nullptr);
    memory.ClearLog();

    std::string buffer(20000, '\0');
    // Stops the worker inside the first piece. Without it the whole read could be over before the
    // urgent open is queued.
    memory.gate = true;
    uint32_t read = FILESYS_read64(file, 0, buffer.data(), 20000, 200, 0);
    memory.entered.Wait();  // the first piece is being read
    // Queued at 10 against the read's 200, so it is next as soon as the current piece returns.
    uint32_t open = FILESYS_open("M:small", 1, 10, 0);
    memory.release.Set();
    EXPECT_EQ(FILESYS_waitop(read), FILESYS_STATUS_DONE);
    EXPECT_EQ(FILESYS_completeop(read), 20000u);
    FILESYS_waitop(open);
    // The result of an open is the file handle carried as a number, so it is widened to pointer
    // size before the cast.
    FILESYS_HANDLE small = reinterpret_cast<FILESYS_HANDLE>(static_cast<uintptr_t>(FILESYS_completeop(open)));
    EXPECT_THAT(memory.Log(), ElementsAre("read 8192", "open M:small", "read 8192", "read 3616"));
    iSyncHandleOp(small, 100);
    iSyncHandleOp(file, 100);
}

// Asking about a handle that is not known is quiet and gives UNKNOWN, whereas collecting one twice
// raises an abort.
TEST_F(FileSysTest, WaitReportsUnknownAndFinishedOperations) {
    EXPECT_EQ(FILESYS_waitop(0), FILESYS_STATUS_UNKNOWN);
    // The low byte names an existing device, so it is the rest of the handle that must fail to
    // match.
    EXPECT_EQ(FILESYS_waitop(0x12345600u + static_cast<uint32_t>(memoryIndex)), FILESYS_STATUS_UNKNOWN);
    EXPECT_EQ(FILESYS_getstatus(0x7F0001u), FILESYS_STATUS_UNKNOWN);

    // A missing file is an ordinary answer: the operation ends as DONE with result 0, not as
    // FAILED.
    uint32_t op = FILESYS_exists("M:none", 100, 0);
    EXPECT_EQ(FILESYS_waitop(op), FILESYS_STATUS_DONE);
    // Finished: it answers at once, as often as asked, until collected.
    EXPECT_EQ(FILESYS_waitop(op), FILESYS_STATUS_DONE);
    EXPECT_EQ(FILESYS_getstatus(op), FILESYS_STATUS_DONE);
    EXPECT_EQ(FILESYS_completeop(op), 0u);
    EXPECT_EQ(FILESYS_getstatus(op), FILESYS_STATUS_UNKNOWN);
    // Checked before the second collection below, which is the one call here that has to raise an
    // abort.
    EXPECT_TRUE(aborts.aborts.empty());

    EXPECT_EQ(FILESYS_completeop(op), 0u);
    EXPECT_TRUE(Aborted("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n"));
}

// Callbacks are plain function pointers and cannot carry state, so the outcome is passed back
// through static members.
struct WaitInCallback {
    static void Callback(uint32_t op, int32_t, uintptr_t) {
        // Stored before the event is set, so the test thread finds the final value once its wait
        // returns.
        result = FILESYS_waitop(op);
        done.Set();
    }
    static inline std::atomic<int32_t> result{0};
    static inline platform::kernel::Event done{platform::kernel::ResetMode::Auto};
};

// The worker runs the callbacks, so a wait made there would hold up the very thread that carries
// out the operations. It is refused with an abort and UNKNOWN.
TEST_F(FileSysTest, WaitingOnTheWorkerIsFatal) {
    memory.AddFile("M:a", "a");
    uint32_t op = 0;
    // The section guarantees that the callback is attached before the operation finishes.
    // Otherwise it could run on the test thread, where waiting is allowed, and nothing would be
    // refused.
    InSection(Memory(), 0, [&] {
        op = FILESYS_exists("M:a", 100, 0);
        FILESYS_callbackop(op, &WaitInCallback::Callback);
    });
    WaitInCallback::done.Wait();
    EXPECT_EQ(WaitInCallback::result.load(), FILESYS_STATUS_UNKNOWN);
    EXPECT_TRUE(Aborted("Error - you cannot call FILESYS_waitop from the callback thread\n"));
    FILESYS_completeop(op);
}

TEST_F(FileSysTest, CancellingAQueuedReadCompletesItAtOnce) {
    memory.AddFile("M:a", "abc");
    FILESYS_HANDLE file = Open("M:a");
    ASSERT_NE(file, nullptr);
    char buffer[4] = {};
    uint32_t op = 0;
    // At priority 0 the section keeps the read, queued at 200, from starting before it is
    // cancelled.
    InSection(Memory(), 0, [&] {
        op = FILESYS_read(file, 0, buffer, 3, 200, 7);
        FILESYS_callbackop(op, &CallbackLog::Record);
        FILESYS_cancelop(op);
        // The callback ran on this thread, during the cancel.
        ASSERT_EQ(CallbackLog::Entries().size(), 1u);
        EXPECT_EQ(CallbackLog::Entries()[0].status, FILESYS_STATUS_CANCELLED);
        EXPECT_EQ(CallbackLog::Entries()[0].user, 7u);
        EXPECT_EQ(FILESYS_getstatus(op), FILESYS_STATUS_CANCELLED);
    });
    // A cancelled operation counts as finished: the wait returns its status and the collection
    // gives 0 bytes.
    EXPECT_EQ(FILESYS_waitop(op), FILESYS_STATUS_CANCELLED);
    EXPECT_EQ(FILESYS_completeop(op), 0u);
    EXPECT_EQ(buffer[0], '\0');
    // Still one entry, so neither the wait nor the collection ran the callback a second time.
    EXPECT_EQ(CallbackLog::Entries().size(), 1u);
    iSyncHandleOp(file, 100);
}

// Cancelling a read that has done one piece and is queued for the next completes it at once, and
// its result is the 8192 bytes already delivered.
TEST_F(FileSysTest, CancellingBetweenPiecesKeepsWhatWasRead) {
    const std::string content = Bytes(20000);
    memory.AddFile("M:big", content);
    memory.AddFile("M:a", "a");
    FILESYS_HANDLE file = Open("M:big");
    ASSERT_NE(file, nullptr);
    std::string buffer(20000, '\0');
    memory.gate = true;
    uint32_t read = FILESYS_read64(file, 0, buffer.data(), 20000, 200, 0);
    FILESYS_callbackop(read, &CallbackLog::Record);
    memory.entered.Wait();
    // Opened while the worker is still held inside the first piece, so entering a section does not
    // wait for a step in progress. If it did, the release inside the section would never be
    // reached.
    InSection(Memory(), 100, [&] {
        // An operation at the section's priority runs after the first piece
        // and before the read, whose next piece then waits in the queue.
        uint32_t marker = FILESYS_exists("M:a", 100, 0);
        memory.release.Set();
        EXPECT_EQ(FILESYS_waitop(marker), FILESYS_STATUS_DONE);
        FILESYS_completeop(marker);
        // The marker has finished, so the first piece is over, and the read at 200 is less urgent
        // than the section at 100. It is therefore known to be queued and not running when it is
        // cancelled.
        EXPECT_EQ(FILESYS_getstatus(read), FILESYS_STATUS_PENDING);
        FILESYS_cancelop(read);
        EXPECT_EQ(FILESYS_getstatus(read), FILESYS_STATUS_CANCELLED);
    });
    // No wait is needed, because the cancel above has already completed the read.
    EXPECT_EQ(FILESYS_completeop(read), 8192u);
    EXPECT_EQ(buffer.substr(0, 8192), content.substr(0, 8192));
    ASSERT_EQ(CallbackLog::Entries().size(), 1u);
    EXPECT_EQ(CallbackLog::Entries()[0].status, FILESYS_STATUS_CANCELLED);
    iSyncHandleOp(file, 100);
}

// A step that has begun is not interrupted. The status stays PENDING until the device returns,
// then the read ends as CANCELLED with that piece counted and no further piece started.
TEST_F(FileSysTest, CancellingAStepInProgressEndsAfterIt) {
    memory.AddFile("M:big", Bytes(20000));
    FILESYS_HANDLE file = Open("M:big");
    ASSERT_NE(file, nullptr);
    std::string buffer(20000, '\0');
    memory.gate = true;
    uint32_t read = FILESYS_read64(file, 0, buffer.data(), 20000, 200, 0);
    memory.entered.Wait();
    // The worker is known to be inside the device here, having signalled entered, so this cancel
    // cannot meet a queued read.
    FILESYS_cancelop(read);
    EXPECT_EQ(FILESYS_getstatus(read), FILESYS_STATUS_PENDING);
    memory.release.Set();
    EXPECT_EQ(FILESYS_waitop(read), FILESYS_STATUS_CANCELLED);
    EXPECT_EQ(FILESYS_completeop(read), 8192u);
    iSyncHandleOp(file, 100);
}

// Both operations are cancelled while queued and still run to the end with result 1. If a close
// could be cancelled, the file would stay open.
TEST_F(FileSysTest, CloseAndDeleteIgnoreCancel) {
    memory.AddFile("M:a", "a");
    memory.AddFile("M:gone", "g");
    FILESYS_HANDLE file = Open("M:a");
    ASSERT_NE(file, nullptr);
    uint32_t close = 0;
    uint32_t remove = 0;
    InSection(Memory(), 0, [&] {
        close = FILESYS_close(file, 200, 0);
        remove = FILESYS_delete("M:gone", 200, 0);
        FILESYS_cancelop(close);
        FILESYS_cancelop(remove);
        EXPECT_EQ(FILESYS_getstatus(close), FILESYS_STATUS_PENDING);
    });
    EXPECT_EQ(FILESYS_waitop(close), FILESYS_STATUS_DONE);
    EXPECT_EQ(FILESYS_completeop(close), 1u);
    EXPECT_EQ(FILESYS_waitop(remove), FILESYS_STATUS_DONE);
    EXPECT_EQ(FILESYS_completeop(remove), 1u);
    // The log also holds other device calls, so this looks for the close among them instead of
    // comparing the whole list.
    EXPECT_THAT(memory.Log(), ::testing::Contains("close M:a"));
}

TEST_F(FileSysTest, CancelledOpenClosesWhatItOpened) {
    memory.AddFile("M:a", "a");
    // Cancelled while queued: it never opens.
    uint32_t queued = 0;
    // At this priority the section keeps the open queued, so the cancel reaches it before the
    // device does. The empty log afterwards proves that the device was not asked.
    InSection(Memory(), 0, [&] {
        queued = FILESYS_open("M:a", 1, 100, 0);
        FILESYS_cancelop(queued);
    });
    EXPECT_EQ(FILESYS_completeop(queued), 0u);
    EXPECT_TRUE(memory.Log().empty());

    // Cancelled while opening: the file that did open is closed on collection.
    memory.gateOpen = true;
    // The gate now stops the worker inside the device's open, so the cancel arrives when the file
    // can no longer be left unopened.
    uint32_t open = FILESYS_open("M:a", 1, 100, 0);
    memory.entered.Wait();
    FILESYS_cancelop(open);
    memory.release.Set();
    EXPECT_EQ(FILESYS_waitop(open), FILESYS_STATUS_CANCELLED);
    // The caller gets 0 and so has no handle to close. That is why the library has to close the
    // file itself, as the log shows.
    EXPECT_EQ(FILESYS_completeop(open), 0u);
    EXPECT_THAT(memory.Log(), ElementsAre("open M:a", "close M:a"));
}

// All three start at 200. Moving the third to 100 puts it first, and the refused value 256 leaves
// the first at 200 and ahead of the second, hence 3, 1, 2.
TEST_F(FileSysTest, SetPriorityMovesAQueuedOperation) {
    memory.AddFile("M:a", "a");
    std::vector<uint32_t> ops;
    InSection(Memory(), 0, [&] {
        for (uintptr_t user = 1; user <= 3; ++user) {
            ops.push_back(FILESYS_exists("M:a", 200, user));
            FILESYS_callbackop(ops.back(), &CallbackLog::Record);
        }
        FILESYS_setpriority(ops[2], 100);
        FILESYS_setpriority(ops[0], 256);
    });
    for (uint32_t op : ops) {
        FILESYS_waitop(op);
        FILESYS_completeop(op);
    }
    EXPECT_THAT(CallbackLog::Users(), ElementsAre(3u, 1u, 2u));
    EXPECT_TRUE(Aborted("Priority out of range.  Must be 0-255.\n"));
    // The same limit applies when an operation is created: it is refused with handle 0 and a
    // different message.
    EXPECT_EQ(FILESYS_exists("M:a", 256, 0), 0u);
    EXPECT_TRUE(Aborted("iAllocateOp - INVALID PRIORITY, MUST BE [0..255].\n"));
}

TEST_F(FileSysTest, CallbacksOnFinishedOperationsRunAtOnce) {
    uint32_t op = FILESYS_exists("M:none", 100, 9);
    FILESYS_waitop(op);
    // Runs on the calling thread before the call returns, so the log can be read straight away
    // without a wait.
    FILESYS_callbackop(op, &CallbackLog::Record);
    ASSERT_EQ(CallbackLog::Entries().size(), 1u);
    EXPECT_EQ(CallbackLog::Entries()[0].op, op);
    EXPECT_EQ(CallbackLog::Entries()[0].status, FILESYS_STATUS_DONE);
    EXPECT_EQ(CallbackLog::Entries()[0].user, 9u);

    // Refused even though the operation exists; the next case has a good callback but an operation
    // that has been collected.
    FILESYS_callbackop(op, nullptr);
    EXPECT_TRUE(Aborted("callback is NULL\n"));
    FILESYS_completeop(op);
    FILESYS_callbackop(op, &CallbackLog::Record);
    EXPECT_TRUE(Aborted("FILESYS_callbackop - UNKNOWN FILEOP.\n"));
    EXPECT_EQ(CallbackLog::Entries().size(), 1u);
}

// FILESYS_atomic runs a function while holding the device at a priority, passes that priority in
// and returns the function's result. An inner section may be equally or more urgent (100 - 10 =
// 90) but not less (101), and a refused one returns 0 without running.
TEST_F(FileSysTest, AtomicSectionsNestOnlyTowardsMoreUrgent) {
    BasaltFile::DeviceRecord* device = Memory();
    // The functions are passed as plain pointers with one integer argument, so the device and the
    // place for the inner result travel through this struct.
    struct Args {
        BasaltFile::DeviceRecord* device;
        uintptr_t inner;
    } args{device, 0};
    uintptr_t result = FILESYS_atomic(
        [](int32_t priority, uintptr_t argument) -> uintptr_t {
            auto* a = reinterpret_cast<Args*>(argument);
            auto inner = [](int32_t p, uintptr_t) -> uintptr_t { return static_cast<uintptr_t>(p); };
            a->inner = FILESYS_atomic(inner, a->device, priority - 10, 0);
            // Less urgent than the section around it: refused.
            EXPECT_EQ(FILESYS_atomic(inner, a->device, priority + 1, 0), 0u);
            return 77;
        },
        device, 100, reinterpret_cast<uintptr_t>(&args));
    EXPECT_EQ(result, 77u);
    EXPECT_EQ(args.inner, 90u);
    EXPECT_TRUE(Aborted("FILESYS_atomic - CALLED AT PRIORITY LOWER THAN CURRENT DEVICE PRIORITY.\n"));
    EXPECT_EQ(FILESYS_atomic([](int32_t, uintptr_t) -> uintptr_t { return 1; }, nullptr, 100, 0), 0u);
    EXPECT_TRUE(Aborted("FILESYS_atomic - device must not be NULL.\n"));
}

// Covers four kinds of bad handle: null, one already closed, an address that is no usable memory,
// and readable memory that was never a handle. Each of the five calls has to refuse each of them
// with 0 and the same message.
TEST_F(FileSysTest, OperationsOnBadHandlesAreRefused) {
    memory.AddFile("M:a", "a");
    FILESYS_HANDLE file = Open("M:a");
    ASSERT_NE(file, nullptr);
    // Turns the handle into a stale one, which goes into the list below.
    ASSERT_TRUE(iSyncHandleOp(file, 100));

    long notAHandle[8] = {};
    FILESYS_HANDLE bad[] = {nullptr, file, reinterpret_cast<FILESYS_HANDLE>(~uintptr_t{0}),
                            reinterpret_cast<FILESYS_HANDLE>(notAHandle)};
    char byte = 0;
    for (FILESYS_HANDLE handle : bad) {
        // Cleared for each handle, so the count of five belongs to this handle's five calls.
        aborts.aborts.clear();
        EXPECT_EQ(FILESYS_read(handle, 0, &byte, 1, 100, 0), 0u);
        EXPECT_EQ(FILESYS_read64(handle, 0, &byte, 1, 100, 0), 0u);
        EXPECT_EQ(FILESYS_write(handle, 0, &byte, 1, 100, 0), 0u);
        EXPECT_EQ(FILESYS_size(handle, 100, 0), 0u);
        EXPECT_EQ(FILESYS_close(handle, 100, 0), 0u);
        ASSERT_EQ(aborts.aborts.size(), 5u);
        for (const auto& a : aborts.aborts) EXPECT_THAT(a.text, HasSubstr("Message: invalid file handle\n"));
    }
}

// A small pool, so that four operations use it up. The value has to be in place before the library
// starts, because MaxFileOps is frozen while it runs.
class FileSysFewOps : public FileSysFixture {
    void Configure(FILESYSOPTS& opts) override { opts.MaxFileOps = 4; }
};

// An operation keeps its place in the pool until it is collected, even when it has finished. With
// four uncollected the fifth call is refused with 0, and collecting one makes room again.
TEST_F(FileSysFewOps, ExhaustedOperationPoolIsFatalUntilOneCompletes) {
    std::vector<uint32_t> ops;
    for (int i = 0; i < 4; ++i) {
        ops.push_back(FILESYS_exists("M:none", 100, 0));
        ASSERT_NE(ops.back(), 0u);
        FILESYS_waitop(ops.back());  // finished, not collected
    }
    EXPECT_EQ(FILESYS_exists("M:none", 100, 0), 0u);
    ASSERT_EQ(aborts.aborts.size(), 1u);
    EXPECT_THAT(aborts.aborts[0].text, HasSubstr(kOutOfOps));
    FILESYS_completeop(ops[0]);
    uint32_t again = FILESYS_exists("M:none", 100, 0);
    EXPECT_NE(again, 0u);
    // The new operation can only have taken the place just freed, yet its handle differs, so the
    // old number cannot be mistaken for it.
    EXPECT_NE(again, ops[0]);
    FILESYS_waitop(again);
    FILESYS_completeop(again);
    // Starts at 1 because the first operation was collected above.
    for (size_t i = 1; i < ops.size(); ++i) FILESYS_completeop(ops[i]);
}

class FileSysOneHandle : public FileSysFixture {
    void Configure(FILESYSOPTS& opts) override { opts.MaxOpenFiles = 1; }
};

// Here the call itself is accepted, unlike with an exhausted operation pool. The device opens the
// file, no handle is left for it, and so the file is closed again and the operation ends as
// FAILED.
TEST_F(FileSysOneHandle, ExhaustedHandlePoolFailsTheOpenAndClosesTheFile) {
    memory.AddFile("M:a", "a");
    memory.AddFile("M:b", "b");
    FILESYS_HANDLE first = Open("M:a");
    ASSERT_NE(first, nullptr);
    uint32_t op = FILESYS_open("M:b", 1, 100, 0);
    EXPECT_EQ(FILESYS_waitop(op), FILESYS_STATUS_FAILED);
    EXPECT_EQ(FILESYS_completeop(op), 0u);
    EXPECT_TRUE(Aborted(kOutOfHandles));
    EXPECT_THAT(memory.Log(), ::testing::Contains("close M:b"));
    // Gives the single handle back, which is what lets the second open of M:b succeed.
    ASSERT_TRUE(iSyncHandleOp(first, 100));
    FILESYS_HANDLE second = Open("M:b");
    EXPECT_NE(second, nullptr);
    iSyncHandleOp(second, 100);
}

TEST_F(FileSysTest, DevicePoolAndRemoval) {
    // null:, D:, T:, U:, Z: and M: fill the six records.
    test::MemoryDevice extra("X:");
    // AddDevice returns the index of the record it took, or -1 when none is free.
    EXPECT_EQ(BasaltFile::AddDevice(&extra), -1);
    EXPECT_TRUE(
        Aborted("out of devices.  Free some with BasaltFile::RemoveDevice or allocate more by increasing "
                "FILESYSOPTS.MaxDevices.\n"));
    // With six records the indexes run from 0 to 5, so 6 is the first invalid one.
    BasaltFile::RemoveDevice(6);
    EXPECT_TRUE(Aborted("Invalid Device handle.\n"));

    memory.AddFile("M:a", "a");
    EXPECT_TRUE(iSyncNameOp("M:a", 100));  // starts M:'s worker
    BasaltFile::RemoveDevice(memoryIndex);
    // The freed record is used again, so the new device gets the index that M: had.
    EXPECT_EQ(BasaltFile::AddDevice(&extra), memoryIndex);
    aborts.aborts.clear();
    EXPECT_EQ(FILESYS_finddevice("M:a"), nullptr);
    // The device was registered as X: and is found through x:, but the path reaches it as spelled,
    // so the file is registered in lower case.
    extra.AddFile("x:b", "b");
    EXPECT_TRUE(iSyncNameOp("x:b", 100));
    // The device is a local object, so it has to leave the library's table before it is destroyed.
    BasaltFile::RemoveDevice(memoryIndex);
    BasaltFile::RemoveDevice(memoryIndex);  // a free record is left alone
    // The one abort comes from looking up M:a after its device was removed; neither removal of the
    // second device added another.
    EXPECT_EQ(aborts.aborts.size(), 1u);
}

// A name without a device is joined to each location with a slash, in order, until one opens. Here
// M:\one/file.dat fails and M:\two/file.dat is found.
TEST_F(FileSysTest, PathsWithoutDeviceFollowTheSearchPath) {
    FILESYS_setsearchpath("M:\\one;M:\\two");
    memory.AddFile("M:\\two/file.dat", "two");
    FILESYS_HANDLE file = Open("file.dat");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(iSyncSize(file, 100), 3u);
    EXPECT_THAT(memory.Log(), ElementsAre("open M:\\one/file.dat", "open M:\\two/file.dat"));
    EXPECT_TRUE(iSyncHandleOp(file, 100));

    // The default search path is the disc.
    FILESYS_setsearchpath("D:");
    ASSERT_TRUE(drives.Write('D', "file.dat", "disc"));
    file = Open("file.dat");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(iSyncSize(file, 100), 4u);
    iSyncHandleOp(file, 100);
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(FileSysTest, SearchPathEditing) {
    // Asks for a file that does not exist, so the search has to walk through every location, and
    // the log then shows the path's contents in order.
    auto attempts = [&] {
        memory.ClearLog();
        EXPECT_FALSE(iSyncNameOp("x", 100));
        return memory.Log();
    };
    FILESYS_setsearchpath("M:\\a/;M:\\b");  // a trailing separator is dropped
    EXPECT_THAT(attempts(), ElementsAre("open M:\\a/x", "open M:\\b/x"));
    EXPECT_TRUE(FILESYS_removesearchpath("M:\\a"));
    // Differs only in the case of the device letter, which FILESYS_finddevice would accept but
    // this comparison does not.
    EXPECT_FALSE(FILESYS_removesearchpath("m:\\b"));  // exact match only
    EXPECT_THAT(attempts(), ElementsAre("open M:\\b/x"));
    // With true the location goes to the front of the path; with false, below, it goes to the end.
    // The removals in between keep the count within the two available places.
    FILESYS_addsearchpath("M:\\c", true);
    EXPECT_THAT(attempts(), ElementsAre("open M:\\c/x", "open M:\\b/x"));
    EXPECT_TRUE(FILESYS_removesearchpath("M:\\b"));
    FILESYS_addsearchpath("M:\\d", false);
    EXPECT_THAT(attempts(), ElementsAre("open M:\\c/x", "open M:\\d/x"));
    EXPECT_TRUE(aborts.aborts.empty());

    struct Case {
        // One case captures the long string, so a plain function pointer would not do here.
        std::function<void()> call;
        const char* message;
    };
    // Already refused against the default nSearchPathLength of 1024.
    const std::string tooLong(1023, 'a');
    // The first case needs both places taken, which the edits above left as M:\c and M:\d. The
    // last one names a location that is present, so only its trailing separator is at fault.
    const Case cases[] = {
        {[] { FILESYS_addsearchpath("M:\\e", false); },
         "too many search locations.  Increase number of allocated search locatations "
         "(FILESYSOPTS.nSearchLocs)\n"},
        {[] { FILESYS_setsearchpath(nullptr); }, "path cannot be NULL\n"},
        {[&] { FILESYS_setsearchpath(tooLong.c_str()); },
         "search path is too long for buffer.  Increase buffer size (FILESYSOPTS.nSearchPathLength)\n"},
        {[] { FILESYS_removesearchpath("M:\\c\\"); }, "Do not put a trailing dirsep character on the path\n"},
    };
    for (const Case& c : cases) {
        aborts.aborts.clear();
        c.call();
        ASSERT_EQ(aborts.aborts.size(), 1u) << c.message;
        EXPECT_THAT(aborts.aborts[0].text, HasSubstr(c.message));
    }
    // Refused changes leave the path as it was.
    EXPECT_THAT(attempts(), ElementsAre("open M:\\c/x", "open M:\\d/x"));
}

// The location without a device raises an abort but does not end the search, which goes on to M:
// and finds M:/x.
TEST_F(FileSysTest, LocationWithoutDeviceIsRefusedDuringTheSearch) {
    FILESYS_setsearchpath("nowhere;M:");
    memory.AddFile("M:/x", "x");
    EXPECT_TRUE(iSyncNameOp("x", 100));
    EXPECT_TRUE(Aborted("unknown device in search path\n"));
}

// Delete does not walk the search path as an open does. It takes only the device of the first
// location, giving M:x and not M:\dir/x. The second delete fails because the file is already gone.
TEST_F(FileSysTest, DeleteWithoutDeviceGoesToTheFirstLocationsDevice) {
    FILESYS_setsearchpath("M:\\dir");
    memory.AddFile("M:x", "x");
    EXPECT_TRUE(iSyncDelete("x", 100));
    EXPECT_FALSE(iSyncDelete("M:x", 100));
    EXPECT_THAT(memory.Log(), ElementsAre("delete M:x", "delete M:x"));
}

TEST_F(FileSysTest, WritesLandAtTheirOffsetAfterReads) {
    memory.AddFile("M:w", "abcdefgh");
    FILESYS_HANDLE file = Open("M:w", 0);
    ASSERT_NE(file, nullptr);
    char buffer[4];
    EXPECT_EQ(iSyncRead(file, 0, buffer, 4, 100), 4u);
    // The read before it ended at offset 4, so a write that followed the current position would
    // hit "ef". "XY" at 0 and "Z" at 2 replace "abc" instead.
    EXPECT_EQ(iSyncWrite(file, 0, "XY", 2, 100), 2u);
    EXPECT_EQ(iSyncWrite(file, 2, "Z", 1, 100), 1u);
    EXPECT_EQ(memory.File("M:w"), "XYZdefgh");
    iSyncHandleOp(file, 100);
}

struct TraceLog {
    static void Record(int32_t event, const char* text) {
        // Entries may arrive on a thread other than the test's, so adding and reading both take
        // this lock.
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(std::to_string(event) + " " + text);
    }
    static inline std::mutex mutex;
    static inline std::vector<std::string> entries;
};

// Open, read, write, close and the name check give 1, 3, 4, 2 and 5, each followed by a 0 before
// the next one starts. The size query between the write and the close leaves no entry.
TEST_F(FileSysTest, TraceFollowsEveryTracedStep) {
    memory.AddFile("M:t", "trace");
    TraceLog::entries.clear();
    FILESYS_settracecallback(&TraceLog::Record, 5);
    FILESYS_HANDLE file = Open("M:t", 0);
    char buffer[5];
    iSyncRead(file, 0, buffer, 5, 100);
    iSyncWrite(file, 0, "T", 1, 100);
    iSyncSize(file, 100);
    iSyncHandleOp(file, 100);
    iSyncNameOp("M:t", 100);
    // A null callback turns tracing off, so the second name check must add nothing to the list.
    FILESYS_settracecallback(nullptr, 0);
    iSyncNameOp("M:t", 100);
    std::lock_guard<std::mutex> lock(TraceLog::mutex);
    EXPECT_THAT(TraceLog::entries, ElementsAre("1 M:", "0 M:", "3 M:", "0 M:", "4 M:", "0 M:", "2 M:", "0 M:",
                                               "5 M:", "0 M:"));
}

TEST_F(FileSysTest, DirectQueries) {
    memory.query = 42;
    EXPECT_EQ(FILESYS_devicequery("m:anything"), 42u);
    EXPECT_EQ(FILESYS_devicequery("D:x"), 0u);
    // An unknown device also answers 0, the same value as D:, so only the abort tells the two
    // apart.
    EXPECT_EQ(FILESYS_devicequery("q:x"), 0u);
    EXPECT_TRUE(Aborted("Unknown device\n"));

    memory.AddFile("M:info", "12345");
    // Both start at 1, so that a zero in them later must have been written by the call.
    uint64_t key = 1;
    uint64_t size = 1;
    EXPECT_TRUE(FILESYS_fileinfo("M:info", 0, &key, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(key, 0u);  // the memory device has no medium
    EXPECT_TRUE(FILESYS_filesize("M:info", 0, &size));
    EXPECT_EQ(size, 5u);
    // A failed query still writes its outputs, setting both to 0.
    EXPECT_FALSE(FILESYS_fileinfo("M:none", 0, &key, &size));
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(size, 0u);
    // The query opens the file to answer, and this shows that it closes it again.
    EXPECT_THAT(memory.Log(), ::testing::Contains("close M:info"));
}

TEST_F(FileSysTest, CallsBeforeInitAreFatal) {
    FILE_restore();
    running = false;
    aborts.aborts.clear();
    EXPECT_EQ(FILESYS_open("D:x", 1, 100, 0), 0u);
    EXPECT_EQ(FILESYS_finddevice("D:x"), nullptr);
    EXPECT_EQ(FILESYS_getstatus(0x101u), FILESYS_STATUS_UNKNOWN);
    // Three calls but two aborts: FILESYS_getstatus answers UNKNOWN without raising one.
    ASSERT_EQ(aborts.aborts.size(), 2u);
    for (const auto& a : aborts.aborts)
        EXPECT_THAT(a.text, HasSubstr("File library must be initialized with FILE_init first\n"));
}

// Several threads using one device at once, each waiting for its own work.
TEST_F(FileSysTest, ManyThreadsShareADevice) {
    // The lengths run from 3000 to 3003, one per thread, so an answer that reached the wrong
    // thread would show up as a wrong byte count.
    for (int i = 0; i < 4; ++i) memory.AddFile("M:f" + std::to_string(i), Bytes(3000 + i));
    // A fixed array keeps the workers' addresses valid for as long as the threads use them.
    struct Worker {
        int index;
        std::atomic<bool> ok{false};
    } workers[4];
    std::vector<platform::kernel::ThreadHandle> threads;
    for (int i = 0; i < 4; ++i) {
        workers[i].index = i;
        threads.push_back(platform::kernel::StartThread(
            [](uintptr_t argument) -> uint32_t {
                auto* w = reinterpret_cast<Worker*>(argument);
                std::string name = "M:f" + std::to_string(w->index);
                bool ok = true;
                for (int round = 0; round < 20 && ok; ++round) {
                    FILESYS_HANDLE file = iSyncOpen(name.c_str(), 1, 100);
                    std::string buffer(4000, '\0');
                    // The order matters: a failed open stops here, before a null handle is read or
                    // closed. The read asks for 4000 bytes and must get exactly the file's own
                    // length.
                    ok = file != nullptr &&
                         iSyncRead(file, 0, buffer.data(), 4000, 100) == static_cast<uint64_t>(3000 + w->index) &&
                         iSyncHandleOp(file, 100);
                }
                w->ok = ok;
                return 0;
            },
            reinterpret_cast<uintptr_t>(&workers[i]), 0, 0));
    }
    for (auto thread : threads) {
        // Joined before the results are read and before the worker array goes out of scope.
        platform::kernel::JoinThread(thread, platform::kernel::kWaitInfinite);
        platform::kernel::CloseThread(thread);
    }
    for (const Worker& w : workers) EXPECT_TRUE(w.ok) << w.index;
    EXPECT_TRUE(aborts.aborts.empty());
}

// On the main thread a wait keeps the periodic system tasks running.
struct ReleaseTask {
    static void Run(uintptr_t argument, int32_t) {
        auto* device = reinterpret_cast<test::MemoryDevice*>(argument);
        // Counted before the release, so the count is at least 1 by the time the wait that depends
        // on it returns.
        ++runs;
        device->release.Set();
    }
    static inline std::atomic<int> runs{0};
};

TEST_F(FileSysTest, MainThreadWaitRunsSystemTasks) {
    THREAD_init();
    ASSERT_EQ(TIMER_init(100), 100);
    memory.AddFile("M:a", "a");
    FILESYS_HANDLE file = Open("M:a");
    ASSERT_NE(file, nullptr);
    char byte = 0;
    // Set after the open, so that it is the read which gets held.
    memory.gate = true;
    uint32_t read = FILESYS_read(file, 0, &byte, 1, 100, 0);
    memory.entered.Wait();
    // Only a system task can open the gate, and only a wait on the main
    // thread runs it.
    SYSTASK_add(&ReleaseTask::Run, SYSTASK_EVERY_RUN, 0, reinterpret_cast<uintptr_t>(&memory));
    EXPECT_EQ(FILESYS_waitop(read), FILESYS_STATUS_DONE);
    // The task holds the device's address, so it is removed as soon as it has done its work.
    SYSTASK_remove(&ReleaseTask::Run);
    EXPECT_GE(ReleaseTask::runs.load(), 1);
    EXPECT_EQ(FILESYS_completeop(read), 1u);
    EXPECT_EQ(byte, 'a');
    iSyncHandleOp(file, 100);
    // Shut down in the reverse order of their start above.
    TIMER_shutdown();
    THREAD_shutdown();
}

// A restore while the library is stopped raises an abort, so an empty list shows that the exit
// handlers did not repeat the one made by hand.
TEST_F(FileSysTest, RestoreRunsOnceFromTheExitHandlers) {
    FILE_restore();
    running = false;
    SYSTEM_runexithandlers();
    EXPECT_TRUE(aborts.aborts.empty());
}

}  // namespace
