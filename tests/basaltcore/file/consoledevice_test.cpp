/*
 * Tests the drive and null devices of the file system in two ways: through the request queue, with
 * handles and operation numbers, and by direct calls on a device object, with the ids its Open
 * returns. The fixture's drives put files in place and read them back without the queue, so
 * results are checked against what is really stored. Failures show in two shared records, the
 * count of fail function calls and the list of fatal reports; after a fatal report is recorded,
 * the call still returns. One test refuses a failure instead, which puts the worker to sleep until
 * shutdown.
 */
#include "basaltcore/file/consoledevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "basaltcore/debug/print.h"
#include "tests/basaltcore/file/filesysfixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::FailCounter;
using test::FileSysFixture;

constexpr const char* kHangMessage =
    "Error opening or reading a file.  Your application must install a ReadFile fail function by setting "
    "the ReadFileFailCallback member of FILESYSOPTS.  The system will now hang.\n";

class ConsoleDeviceTest : public FileSysFixture {
protected:
    // Reads a whole file through the queue ("" when it cannot be opened).
    std::string ReadAll(const char* path) {
        FILESYS_HANDLE file = Open(path);
        if (file == nullptr) return "";
        // The size only sets up the buffer; the resize cuts it to the bytes delivered, so a short
        // read gives a shorter string and no trailing zeros.
        std::string content(static_cast<size_t>(iSyncSize(file, 100)), '\0');
        content.resize(static_cast<size_t>(iSyncRead(file, 0, content.data(), content.size(), 100)));
        iSyncHandleOp(file, 100);
        return content;
    }
    // Opens by hand to get at the status, which the wait returns before the request is completed.
    // Completing it yields the handle, zero when the open failed, and a handle that was obtained
    // goes on to iSyncHandleOp, so the caller has nothing to give back.
    int32_t OpenStatus(const char* path, uint32_t mode) {
        uint32_t op = FILESYS_open(path, mode, 100, 0);
        int32_t status = FILESYS_waitop(op);
        uint64_t handle = FILESYS_completeop(op);
        if (handle != 0) iSyncHandleOp(reinterpret_cast<FILESYS_HANDLE>(static_cast<uintptr_t>(handle)), 100);
        return status;
    }
};

TEST_F(ConsoleDeviceTest, RootedPathsOpenOnTheDrive) {
    ASSERT_TRUE(drives.Write('D', "data/x.bin", "x bytes"));
    EXPECT_EQ(ReadAll("/data/x.bin"), "x bytes");
    EXPECT_EQ(ReadAll("\\data\\x.bin"), "x bytes");
    EXPECT_EQ(ReadAll("D:\\DATA\\X.BIN"), "x bytes");  // case falls back to a match
    EXPECT_EQ(ReadAll("d:/data/x.bin"), "x bytes");

    // The device itself turns separators round in the path it is given.
    BasaltFile::XboxDevice device("D:");
    char path[] = "/data/x.bin";
    // Starts with all bits set, so that a write by Open through its third argument would show.
    FILESYS_HANDLE extra = reinterpret_cast<FILESYS_HANDLE>(~uintptr_t{0});
    intptr_t id = device.Open(path, FILESYS_MODE_READONLY, &extra);
    ASSERT_NE(id, -1);
    EXPECT_STREQ(path, "\\data\\x.bin");
    EXPECT_EQ(extra, reinterpret_cast<FILESYS_HANDLE>(~uintptr_t{0}));
    EXPECT_EQ(device.Size(id), 7u);
    device.Close(id);
    EXPECT_EQ(FailCounter::calls.load(), 0);
}

TEST_F(ConsoleDeviceTest, CreationModes) {
    // Longer than the new content on purpose: "new" written over it without truncation would read
    // back as "newuch longer old content".
    ASSERT_TRUE(drives.Write('T', "save.bin", "a much longer old content"));
    // Mode 2 creates only new files.
    EXPECT_EQ(OpenStatus("T:\\save.bin", FILESYS_MODE_CREATE | FILESYS_MODE_NOFAILCALLBACK), FILESYS_STATUS_FAILED);
    EXPECT_EQ(drives.Read('T', "save.bin"), "a much longer old content");

    // Mode 6 replaces the file whole.
    FILESYS_HANDLE file = iSyncOpen("T:\\save.bin", FILESYS_MODE_CREATE | FILESYS_MODE_TRUNCATE, 100);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(iSyncSize(file, 100), 0u);
    EXPECT_EQ(iSyncWrite(file, 0, "new", 3, 100), 3u);
    EXPECT_TRUE(iSyncHandleOp(file, 100));
    EXPECT_EQ(drives.Read('T', "save.bin"), "new");

    EXPECT_EQ(OpenStatus("T:\\fresh.bin", FILESYS_MODE_CREATE), FILESYS_STATUS_DONE);
    EXPECT_TRUE(drives.Exists('T', "fresh.bin"));
    // Truncating an existing file without creating.
    EXPECT_EQ(OpenStatus("T:\\save.bin", FILESYS_MODE_TRUNCATE), FILESYS_STATUS_DONE);
    EXPECT_EQ(drives.Read('T', "save.bin"), "");
    EXPECT_EQ(OpenStatus("T:\\missing.bin", FILESYS_MODE_TRUNCATE | FILESYS_MODE_NOFAILCALLBACK),
              FILESYS_STATUS_FAILED);
}

TEST_F(ConsoleDeviceTest, FilesRoundTripThroughTheQueue) {
    FILESYS_HANDLE file = iSyncOpen("U:\\round.bin", FILESYS_MODE_CREATE | FILESYS_MODE_TRUNCATE, 100);
    ASSERT_NE(file, nullptr);
    const std::string content = "0123456789abcdef";
    EXPECT_EQ(iSyncWrite(file, 0, content.data(), 16, 100), 16u);
    // Replaces bytes 4 and 5 only, giving "0123", "XX", "6789abcdef". The offset counts from the
    // start of the file, not from where the first write ended.
    EXPECT_EQ(iSyncWrite(file, 4, "XX", 2, 100), 2u);
    std::string back(16, '\0');
    EXPECT_EQ(iSyncRead(file, 0, back.data(), 16, 100), 16u);
    EXPECT_EQ(back, "0123XX6789abcdef");
    EXPECT_TRUE(iSyncHandleOp(file, 100));
    // A name straight after the colon means the same file as one after a separator.
    EXPECT_TRUE(iSyncNameOp("U:round.bin", 100));
    EXPECT_FALSE(iSyncNameOp("U:other.bin", 100));
    EXPECT_TRUE(iSyncDelete("U:\\round.bin", 100));
    EXPECT_FALSE(drives.Exists('U', "round.bin"));
    EXPECT_FALSE(iSyncDelete("U:\\round.bin", 100));
    // Existence tests never call the fail function.
    EXPECT_EQ(FailCounter::calls.load(), 0);
}

TEST_F(ConsoleDeviceTest, FailedOpensGoToTheFailFunctionUnlessAskedNotTo) {
    EXPECT_EQ(OpenStatus("D:\\missing.bin", FILESYS_MODE_READONLY), FILESYS_STATUS_FAILED);
    // The count runs on through the test: 1 here, still 1 after the open with
    // FILESYS_MODE_NOFAILCALLBACK, 2 after the one with retries.
    EXPECT_EQ(FailCounter::calls.load(), 1);
    EXPECT_EQ(OpenStatus("D:\\missing.bin", FILESYS_MODE_READONLY | FILESYS_MODE_NOFAILCALLBACK),
              FILESYS_STATUS_FAILED);
    EXPECT_EQ(FailCounter::calls.load(), 1);

    // With retries the fail function still runs once, after them.
    FILESYSOPTS opts{};
    opts.size = sizeof opts;
    FILESYS_getdefaultopts(&opts);
    opts.ReadRetryCount = 2;
    ASSERT_TRUE(FILE_setopts(&opts));
    EXPECT_EQ(OpenStatus("D:\\missing.bin", FILESYS_MODE_READONLY), FILESYS_STATUS_FAILED);
    EXPECT_EQ(FailCounter::calls.load(), 2);

    // The worker went on: the drive still serves files.
    ASSERT_TRUE(drives.Write('D', "there.bin", "here"));
    EXPECT_EQ(ReadAll("D:\\there.bin"), "here");
}

TEST_F(ConsoleDeviceTest, FailedReadsGoToTheFailFunction) {
    BasaltFile::XboxDevice device("D:");
    char buffer[8];
    // -1 is what a failed Open returns. Read runs the fail function itself, without the queue, and
    // gives 0 bytes once that has returned.
    EXPECT_EQ(device.Read(-1, buffer, sizeof buffer, &device, -1), 0u);
    EXPECT_EQ(FailCounter::calls.load(), 1);
}

TEST_F(ConsoleDeviceTest, BuiltInFailFunctionReportsTheHang) {
    EXPECT_FALSE(FILESYS_defaultreadfilefail());
    ASSERT_EQ(aborts.aborts.size(), 1u);
    EXPECT_EQ(aborts.aborts[0].text, kHangMessage);
}

// The callback is a plain function pointer without a user argument, so the event it signals is
// static. It is set before false is returned: the test may go on before the worker sleeps, but the
// failed open is pending at either moment.
struct RefusingFailFunction {
    static bool Refuse() {
        called.Set();
        return false;
    }
    static inline platform::kernel::Event called{platform::kernel::ResetMode::Auto};
};

class ConsoleDeviceHangTest : public ConsoleDeviceTest {
    void Configure(FILESYSOPTS& opts) override { opts.ReadFileFailCallback = &RefusingFailFunction::Refuse; }
};

TEST_F(ConsoleDeviceHangTest, RefusedFailureStopsTheDeviceUntilItIsRemoved) {
    ASSERT_TRUE(drives.Write('D', "there.bin", "here"));
    uint32_t failed = FILESYS_open("D:\\missing.bin", FILESYS_MODE_READONLY, 100, 0);
    // This file exists, so the request would succeed by itself; staying pending shows that it is
    // held up behind the failed open.
    uint32_t behind = FILESYS_exists("D:\\there.bin", 100, 0);
    RefusingFailFunction::called.Wait();
    // The worker sleeps: neither the failed open nor the work behind it ends.
    EXPECT_EQ(FILESYS_getstatus(failed), FILESYS_STATUS_PENDING);
    EXPECT_EQ(FILESYS_getstatus(behind), FILESYS_STATUS_PENDING);
    // Other drives carry on.
    ASSERT_TRUE(drives.Write('T', "t.bin", "t"));
    EXPECT_TRUE(iSyncNameOp("T:t.bin", 100));
    // Shutting down wakes the worker so that it can end.
    FILE_restore();
    // The system was shut down in the test body, so the flag shared with the fixture has to say
    // so.
    running = false;
}

TEST_F(ConsoleDeviceTest, SeekOrigins) {
    ASSERT_TRUE(drives.Write('Z', "seek.bin", "0123456789"));
    BasaltFile::XboxDevice device("Z:");
    char path[] = "Z:\\seek.bin";
    intptr_t id = device.Open(path, FILESYS_MODE_READONLY, nullptr);
    ASSERT_NE(id, -1);
    // Origin 2 is the end (10 + 0), 0 the start (4) and 1 the current position, so the third call
    // builds on the second: 4 + 2 = 6.
    EXPECT_EQ(device.Seek(id, 0, 2, &device, id), 10);
    EXPECT_EQ(device.Seek(id, 4, 0, &device, id), 4);
    EXPECT_EQ(device.Seek(id, 2, 1, &device, id), 6);
    char byte = 0;
    // Reading the digit at position 6 leaves the position at 7. That lets the seek with the
    // unknown origin show its base: 3 from the start, where the current position would give 10 and
    // the end 13.
    EXPECT_EQ(device.Read(id, &byte, 1, &device, id), 1u);
    EXPECT_EQ(byte, '6');
    EXPECT_TRUE(aborts.aborts.empty());
    // An unknown origin is fatal and counts from the start.
    EXPECT_EQ(device.Seek(id, 3, 7, &device, id), 3);
    ASSERT_EQ(aborts.aborts.size(), 1u);
    EXPECT_THAT(aborts.aborts[0].text, HasSubstr("Message: illegal whence value\n"));
    device.Close(id);
}

// The print device is a plain function, so what it collects is static and has to be cleared before
// use. The mutex is there because text can be printed on a worker thread.
struct PrintCapture {
    static void Device(int32_t channel, const char* text) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::to_string(channel) + ":" + text);
    }
    static inline std::mutex mutex;
    static inline std::vector<std::string> lines;
};

TEST_F(ConsoleDeviceTest, FailedWritesArePrintedOnTheFileChannel) {
    ASSERT_TRUE(drives.Write('D', "ro.bin", "read only"));
    PrintCapture::lines.clear();
    PRINT_setdevice(0, "capture", &PrintCapture::Device);
    PRINT_setdeviceenable(0, 1);
    PRINT_setdeviceenable(PRINT_DEV_DEBUGGER, 0);
    PRINT_setchannelenable(PRINT_CH_FILE, 1);

    FILESYS_HANDLE file = Open("D:\\ro.bin", FILESYS_MODE_READONLY);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(iSyncWrite(file, 0, "x", 1, 100), 0u);
    iSyncHandleOp(file, 100);

    PRINT_setchannelenable(PRINT_CH_FILE, 0);
    PRINT_setdeviceenable(0, 0);
    PRINT_setdeviceenable(PRINT_DEV_DEBUGGER, 1);
    PRINT_setdevice(0, nullptr, nullptr);
    EXPECT_THAT(PrintCapture::lines, ElementsAre("9:write failed\n"));
    EXPECT_EQ(drives.Read('D', "ro.bin"), "read only");
}

TEST_F(ConsoleDeviceTest, SortKeysAreSectorPositions) {
    ASSERT_TRUE(drives.Write('D', "a.bin", "a"));
    uint64_t key = 0;
    uint64_t size = 0;
    ASSERT_TRUE(FILESYS_fileinfo("D:\\a.bin", 0, &key, &size));
    EXPECT_EQ(size, 1u);
    // The test cannot know where the file lies, so it checks only the form of the key: a multiple
    // of 2048, zero included.
    EXPECT_EQ(key % 2048, 0u);

    BasaltFile::XboxDevice device("D:");
    EXPECT_EQ(device.SortKey(-1), 0u);
    ASSERT_EQ(aborts.aborts.size(), 1u);
    EXPECT_EQ(aborts.aborts[0].text, "XGetFilePhysicalSortKey returned an error: " + std::to_string(EBADF) + "\n");
}

TEST_F(ConsoleDeviceTest, NullDeviceDoesNothing) {
    BasaltFile::NullDevice device;
    char path[] = "anything";
    char byte = 'q';
    EXPECT_STREQ(device.Name(), "null:");
    EXPECT_EQ(device.Open(path, 0, nullptr), -1);
    EXPECT_EQ(device.Read(0, &byte, 1, &device, 0), 0u);
    EXPECT_EQ(device.Write(0, &byte, 1, &device, 0), 0u);
    EXPECT_EQ(device.Seek(0, 5, 0, &device, 0), 0);
    EXPECT_EQ(device.Size(0), 0u);
    EXPECT_EQ(device.SortKey(0), 0u);
    EXPECT_FALSE(device.Delete("x"));
    EXPECT_EQ(device.DeviceQuery(), 0u);
    EXPECT_EQ(device.LargestTransfer(), 0u);
    device.Close(0);
    EXPECT_EQ(byte, 'q');
}

// Paths from data can name anything; none of them may leave the drive.
TEST_F(ConsoleDeviceTest, PathsNeverLeaveTheirDrive) {
    // This file has to exist, or the failures below would only show that it is missing.
    ASSERT_TRUE(drives.Write('D', "../outside.txt", "secret"));  // beside the drive roots
    ASSERT_TRUE(drives.Write('D', "inside.txt", "fine"));
    // With a drive, rooted, and with neither, so that the search path is used too. In the fifth
    // path the first ".." only cancels "a"; the second one climbs out.
    const char* escapes[] = {"D:\\..\\outside.txt", "D:/../outside.txt", "/../outside.txt",
                             "..\\outside.txt",     "D:\\a\\..\\..\\outside.txt", "T:\\..\\outside.txt"};
    for (const char* path : escapes) {
        EXPECT_EQ(OpenStatus(path, FILESYS_MODE_READONLY | FILESYS_MODE_NOFAILCALLBACK), FILESYS_STATUS_FAILED)
            << path;
        EXPECT_FALSE(iSyncNameOp(path, 100)) << path;
        EXPECT_FALSE(iSyncDelete(path, 100)) << path;
        // Starts at 7 so that the 0 afterwards proves the failed call wrote it.
        uint64_t size = 7;
        EXPECT_FALSE(FILESYS_filesize(path, 0, &size)) << path;
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(OpenStatus("D:\\..\\outside.bin", FILESYS_MODE_CREATE | FILESYS_MODE_NOFAILCALLBACK),
              FILESYS_STATUS_FAILED);
    EXPECT_FALSE(std::filesystem::exists(drives.Base() + "/outside.bin"));

    // A search location that climbs out finds nothing either.
    FILESYS_setsearchpath("D:\\..");
    // The plain name is joined to the search location, so the climb is in the location and not in
    // the name.
    EXPECT_FALSE(iSyncNameOp("outside.txt", 100));
    FILESYS_setsearchpath("D:");
    EXPECT_EQ(ReadAll("inside.txt"), "fine");
    // The deletes in the loop were aimed at this file, so its content shows that they did nothing.
    EXPECT_EQ(drives.Read('D', "../outside.txt"), "secret");
}

}  // namespace
