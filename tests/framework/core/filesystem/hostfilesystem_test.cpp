#include "framework/core/filesystem/hostfilesystem.h"

#include <gtest/gtest.h>

#include "basaltcore/debug/print.h"
#include "basaltcore/file/filesys.h"
#include "tests/basaltcore/recordingabort.h"
#include "tests/support/kernelfixture.h"

namespace {

// Installed as the fail function, a file that cannot be opened fails its
// operation and the drive's worker goes on with the next one.
TEST(HostFileSystem, UnreadableFilesFailInsteadOfHanging) {
    test::RecordingAbortHandler aborts;
    test::TempDrives drives;
    PRINT_init();
    FILESYSOPTS saved{};
    saved.size = sizeof saved;
    ASSERT_TRUE(FILESYS_getdefaultopts(&saved));
    FILESYSOPTS opts = saved;
    opts.allocator = GetDefaultAllocator();
    opts.ReadFileFailCallback = &HostReadFileFail;
    ASSERT_TRUE(FILE_setopts(&opts));
    ASSERT_TRUE(FILE_init(nullptr, 0));

    uint32_t missing = FILESYS_open("D:\\missing.bin", FILESYS_MODE_READONLY, 100, 0);
    EXPECT_EQ(FILESYS_waitop(missing), FILESYS_STATUS_FAILED);
    EXPECT_EQ(FILESYS_completeop(missing), 0u);

    ASSERT_TRUE(drives.Write('D', "present.bin", "here"));
    FILESYS_HANDLE file = iSyncOpen("D:\\present.bin", FILESYS_MODE_READONLY, 100);
    ASSERT_NE(file, nullptr);
    char buffer[4] = {};
    EXPECT_EQ(iSyncRead(file, 0, buffer, 4, 100), 4u);
    EXPECT_TRUE(iSyncHandleOp(file, 100));

    FILE_restore();
    FILE_setopts(&saved);
    // Nothing reported: the built-in fail function never ran.
    EXPECT_TRUE(aborts.aborts.empty());
}

}  // namespace
