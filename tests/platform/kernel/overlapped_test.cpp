/*
 * Runs file transfers that carry their own offset and event in an Overlapped, and asks for their
 * outcome with FileOverlappedResult. By default a transfer ends within the call that starts it.
 * While a test::ManualTransfers object exists it stays running until it is completed, waited on or
 * cancelled. The Overlapped, event and buffer belong to the fixture, so they are still there when
 * a later call ends the transfer.
 */
#include "platform/kernel/overlapped.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/kernel/sync.h"
#include "tests/support/kernelfixture.h"

namespace {

using namespace platform::kernel;

class KernelOverlapped : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(drives.Write('D', "a.bin", "0123456789"));
        file = FileOpen("d:\\a.bin", FileCreation::OpenExisting, kFileOpenWrite);
        ASSERT_NE(file, kInvalidFile);
    }
    // GoogleTest calls this even when SetUp stopped early. The handle is then still kInvalidFile,
    // which FileClose answers with false.
    void TearDown() override { FileClose(file); }

    test::TempDrives drives;
    FileHandle file = kInvalidFile;
    // With automatic reset a successful Wait(0) also clears the event, so each check accounts for
    // one completion.
    Event event{ResetMode::Auto};
    Overlapped overlapped;
    char buffer[16] = {};
    // 99 is a count no transfer here gives, so it shows when a call left the count alone.
    uint32_t count = 99;
};

TEST_F(KernelOverlapped, ImmediateTransfersEndAtOnceAtTheirOffset) {
    overlapped.offset = 6;
    overlapped.event = &event;
    ASSERT_TRUE(FileReadOverlapped(file, buffer, 8, &overlapped, &count));
    EXPECT_EQ(count, 4u);  // short at the end of the file
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(LastErrorCode(), 0);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(FileOverlappedResult(&overlapped, &count, false));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(FileSeek(file, 0, SeekOrigin::Current), 0);  // the file position is not moved

    // Once a transfer has ended its Overlapped may be used again. The two bytes at offset 2, "23",
    // become "ab".
    overlapped.offset = 2;
    ASSERT_TRUE(FileWriteOverlapped(file, "ab", 2, &overlapped, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(drives.Read('D', "a.bin"), "01ab456789");
    EXPECT_FALSE(FileReadOverlapped(kInvalidFile, buffer, 1, &overlapped, &count));
    EXPECT_EQ(LastErrorCode(), EBADF);
}

TEST_F(KernelOverlapped, ManualTransfersRunUntilEndedWaitedOnOrCancelled) {
    test::ManualTransfers transfers;
    overlapped.event = &event;
    // False with kErrorIoPending means the read was started, not that it failed.
    EXPECT_FALSE(FileReadOverlapped(file, buffer, 4, &overlapped, &count));
    EXPECT_EQ(LastErrorCode(), kErrorIoPending);
    EXPECT_EQ(count, 99u);
    EXPECT_FALSE(FileOverlappedResult(&overlapped, &count, false));
    EXPECT_EQ(LastErrorCode(), kErrorIoIncomplete);
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(FileReadOverlapped(file, buffer, 4, &overlapped, &count));  // one at a time
    EXPECT_EQ(LastErrorCode(), EBUSY);

    // Complete answers how many transfers it ended. It is 1 because the read refused with EBUSY
    // was not added.
    EXPECT_EQ(transfers.Complete(), 1u);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(FileOverlappedResult(&overlapped, &count, false));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");

    // A waiting query ends the transfer there and then.
    overlapped.offset = 8;
    EXPECT_FALSE(FileReadOverlapped(file, buffer, 4, &overlapped, &count));
    EXPECT_TRUE(FileOverlappedResult(&overlapped, &count, true));
    // The file has 10 bytes, so a read of 4 from offset 8 gets 2.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(transfers.Running(), 0u);

    // A cancelled write never reaches the file.
    EXPECT_FALSE(FileWriteOverlapped(file, "zz", 2, &overlapped, &count));
    EXPECT_TRUE(FileCancelOverlapped(&overlapped));
    EXPECT_FALSE(FileCancelOverlapped(&overlapped));
    // Even a waiting query returns after a cancel, with false and kErrorOperationAborted.
    EXPECT_FALSE(FileOverlappedResult(&overlapped, &count, true));
    EXPECT_EQ(LastErrorCode(), kErrorOperationAborted);
    EXPECT_EQ(transfers.Complete(), 0u);
    EXPECT_EQ(drives.Read('D', "a.bin"), "0123456789");
}

TEST(KernelFileInfo, AttributesAndSectorSizes) {
    test::TempDrives drives;
    ASSERT_TRUE(drives.Write('T', "dir/a.bin", "x"));
    EXPECT_EQ(FileAttributes("t:\\dir\\A.BIN"), kFileAttributeNormal);
    EXPECT_EQ(FileAttributes("t:\\dir"), kFileAttributeDirectory);
    // A missing file and a path that leaves the root give the same invalid value.
    EXPECT_EQ(FileAttributes("t:\\dir\\b.bin"), kInvalidFileAttributes);
    EXPECT_EQ(FileAttributes("t:\\..\\d"), kInvalidFileAttributes);  // outside the root
    struct Case {
        const char* root;
        uint32_t size;
    };
    // The size depends on the drive letter, with or without a separator after it. A letter without
    // a drive and an empty text both give 0.
    for (const Case& c : {Case{"d:\\", 2048}, Case{"D:", 2048}, Case{"t:\\", 512},
                          Case{"z:\\", 512}, Case{"q:\\", 0}, Case{"", 0}})
        EXPECT_EQ(DiskSectorSize(c.root), c.size) << c.root;
}

}  // namespace
