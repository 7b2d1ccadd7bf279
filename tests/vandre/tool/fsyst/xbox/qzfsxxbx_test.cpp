/*
 * Drives the console file system through the manager's calls and through the function pointers of
 * its record. An asynchronous open or seek, or a transfer still running, keeps the file pending
 * until a sync sees its end; the completion callback then reports it, except for writes. Transfers
 * normally end at once. While a ManualTransfers object exists they run until the test completes
 * them, or until a cancel, a close or a waiting sync ends them, so the state in between can be
 * checked.
 */
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/vandre/tool/fsyst/fsystfixture.h"

namespace {

struct Completion {
    uint32_t bytes;
    int32_t status;
    int32_t operation;
};
std::vector<Completion> completions;

void Complete(QzFile*, uint32_t bytes, int32_t status, int32_t operation, void*) {
    completions.push_back({bytes, status, operation});
}

// The letters repeat every 26 bytes, which does not divide 2048, so blocks differ: offset 2048
// holds 'u', since 2048 % 26 is 20. No byte is zero, so a buffer still zeroed was not written to.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

class QzXboxFSTest : public test::FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        completions.clear();
        fs = OpenConsole();
        ASSERT_NE(fs, nullptr);
        // 5000 is no multiple of 2048, so a read that reaches the end comes up short.
        ASSERT_TRUE(drives.Write('D', "big.bin", Pattern(5000)));
    }

    QzFile* OpenAsync(const char* name, uint32_t flags = QZFILE_ACCESS_OPEN_READ) {
        return QzFSManagerFOpen(name, flags | QZFILE_ACCESS_OPEN_ASYNC, Complete, nullptr);
    }

    // An asynchronous file whose open has been observed.
    QzFile* OpenReady(const char* name, uint32_t flags = QZFILE_ACCESS_OPEN_READ) {
        QzFile* file = OpenAsync(name, flags);
        // An asynchronous file refuses reads until a sync has seen its open. The completion of
        // that open is then dropped, so tests count only their own operations.
        if (file != nullptr) fs->fSync(file, false);
        completions.clear();
        return file;
    }

    uint32_t LastError() const { return _qzGetFSManager()->lastError; }

    QzFileSystem* fs = nullptr;
    char buffer[4096] = {};
};

TEST_F(QzXboxFSTest, NamesMapOntoItsOwnDriveOnly) {
    ASSERT_TRUE(drives.Write('D', "dir/a.bin", "A"));
    ASSERT_TRUE(drives.Write('T', "dir/a.bin", "T"));
    for (const char* name : {"d:\\dir\\a.bin", "\\dir\\a.bin", "dir/a.bin", "D:/DIR/A.BIN"}) {
        void* file = QvFopen(name, "rb");
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(QvFread(buffer, 1, 4, file), 1u);
        EXPECT_EQ(buffer[0], 'A') << name;
        QvFclose(file);
        EXPECT_TRUE(QvFexist(name)) << name;
    }
    // Another drive's name is not rewritten onto this one.
    EXPECT_EQ(QvFopen("t:\\dir\\a.bin", "rb"), nullptr);
    EXPECT_FALSE(QvFexist("t:\\dir\\a.bin"));
    EXPECT_FALSE(QvFexist("\\dir\\b.bin"));
    EXPECT_FALSE(QvFexist("d:\\..\\t\\dir\\a.bin"));  // outside the drive's root
    EXPECT_TRUE(_qzFSFileExists(fs, "dir\\a.bin"));  // by opening, as other file systems may
    EXPECT_FALSE(_qzFSFileExists(fs, "dir\\b.bin"));

    // fOpen is called directly on an object because its result tells the two failures apart, where
    // QvFopen returns null for both. With "d:" the first name has 255 characters and fails only
    // because no such file exists; the second has 256 and is refused for its length.
    QzFile* file = fs->getFileObject(fs, 0);
    const std::string fits = "\\" + std::string(252, 'x');      // 255 with "d:"
    const std::string tooLong = "\\" + std::string(253, 'x');   // 256
    EXPECT_EQ(fs->fOpen(fs, file, tooLong.c_str(), QZFILE_ACCESS_OPEN_READ), QZFS_RESULT_NAMETOOLONG);
    EXPECT_EQ(fs->fOpen(fs, file, fits.c_str(), QZFILE_ACCESS_OPEN_READ), QZFS_RESULT_OPENFAILED);
    EXPECT_EQ(file->status, QZFILE_STATUS_UNUSED);
}

TEST_F(QzXboxFSTest, AnAsynchronousOpenReportsTheSizeAtTheFirstSync) {
    QzFile* file = OpenAsync("big.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, QZFILE_STATUS_PENDING);
    EXPECT_EQ(fs->fRead(file, buffer, 2048), 0u);  // not before the open was observed
    EXPECT_EQ(file->position, 0u);
    EXPECT_EQ(fs->fSync(file, false), QZFILE_STATUS_READY);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].bytes, 5000u);
    EXPECT_EQ(completions[0].status, QZFILE_STATUS_READY);
    EXPECT_EQ(completions[0].operation, QZFS_FILEOP_OPEN);
    EXPECT_EQ(fs->fSync(file, false), QZFILE_STATUS_READY);
    EXPECT_EQ(completions.size(), 1u);

    // Without manual completion a read ends at once and reports at once.
    EXPECT_EQ(QvFread(buffer, 1, 2048, file), 0u);
    EXPECT_EQ(file->status, QZFILE_STATUS_READY);
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[1].bytes, 2048u);
    EXPECT_EQ(completions[1].operation, QZFS_FILEOP_READ);
    EXPECT_EQ(QvFtell(file), 2048);
    EXPECT_EQ(std::string(buffer, 2048), Pattern(2048));

    // A seek reports its position at the next sync.
    EXPECT_EQ(QvFseek(file, 4096, 0), 0);
    // Cancelling the pending seek leaves the file failed, so it is closed and opened afresh before
    // the seek is tried again.
    EXPECT_EQ(QvFAsyncCancel(file), 1);
    EXPECT_EQ(file->status, QZFILE_STATUS_FAILED);
    QvFclose(file);
    file = OpenReady("big.bin");
    EXPECT_EQ(QvFseek(file, 4096, 0), 0);
    EXPECT_EQ(file->status, QZFILE_STATUS_PENDING);
    QzFSManagerSyncAllFiles();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].bytes, 4096u);
    EXPECT_EQ(completions[0].operation, QZFS_FILEOP_SETPOSITION);
    QvFclose(file);
}

TEST_F(QzXboxFSTest, ARunningReadStaysPendingUntilSyncSeesItsEnd) {
    test::ManualTransfers transfers;
    QzFile* file = OpenReady("big.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QvFread(buffer, 1, 2048, file), 0u);
    EXPECT_EQ(file->status, QZFILE_STATUS_PENDING);
    EXPECT_EQ(LastError(), 997u);
    // Goes straight to the file system's fRead, with one transfer already in flight. The count of
    // running transfers shows that no second one was started.
    EXPECT_EQ(fs->fRead(file, buffer + 2048, 2048), 0u);  // a second read is refused
    EXPECT_EQ(transfers.Running(), 1u);

    EXPECT_EQ(fs->fSync(file, false), QZFILE_STATUS_PENDING);
    EXPECT_EQ(LastError(), 996u);
    EXPECT_EQ(fs->fileGetStatus(file), QZFILE_STATUS_PENDING);
    EXPECT_TRUE(completions.empty());
    // The position does not move when the read starts, only when a sync sees that it has ended.
    EXPECT_EQ(file->position, 0u);

    EXPECT_EQ(transfers.Complete(), 1u);
    EXPECT_EQ(fs->fSync(file, false), QZFILE_STATUS_READY);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].bytes, 2048u);
    EXPECT_EQ(completions[0].operation, QZFS_FILEOP_READ);
    EXPECT_EQ(file->position, 2048u);
    EXPECT_EQ(std::string(buffer, 2048), Pattern(2048));
    // The event lives only as long as the transfer and is gone once the sync has seen the end.
    EXPECT_EQ(reinterpret_cast<QzXboxFile*>(file)->event, nullptr);

    // A waiting sync ends it there; the short last read is only reported.
    EXPECT_EQ(QvFread(buffer, 1, 4096, file), 0u);
    // Nobody calls Complete here: the waiting sync itself brings the transfer to its end. 4096
    // bytes were asked for and 2952 were left.
    EXPECT_EQ(fs->fSync(file, true), QZFILE_STATUS_READY);
    EXPECT_EQ(completions.back().bytes, 5000u - 2048u);
    EXPECT_EQ(file->position, 5000u);
    EXPECT_TRUE(QvFeof(file));
    QvFclose(file);
}

TEST_F(QzXboxFSTest, TransfersOfPartSectorsAreReportedAndIssued) {
    QzFile* file = OpenReady("big.bin");
    // 100 bytes are no whole sector. That raises the assertion but does not stop the read, which
    // completes and moves the position.
    EXPECT_EQ(QvFread(buffer, 1, 100, file), 0u);
    EXPECT_TRUE(Asserted("nBytes % diskSectorSize == 0"));
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_EQ(file->position, 100u);
    QvFclose(file);

    // A drive whose sector size cannot be told gets no transfer.
    QzFileSystem* other = QzXboxFSystemInit(2, "t:", "tfs");
    ASSERT_TRUE(QzFSManagerRegister(other));
    ASSERT_TRUE(drives.Write('T', "a.bin", Pattern(4096)));
    file = OpenReady("t:\\a.bin");
    ASSERT_NE(file, nullptr);
    // The drive goes away only after the open, which needed it. The read then fails before it
    // starts: the file stays ready, its position stays at 0 and no completion is reported.
    ASSERT_TRUE(platform::kernel::SetDriveRoot('T', nullptr));
    EXPECT_EQ(QvFread(buffer, 1, 2048, file), 0u);
    EXPECT_TRUE(Asserted("diskSectorSize > 0"));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(ENODEV));
    EXPECT_EQ(file->status, QZFILE_STATUS_READY);
    EXPECT_EQ(file->position, 0u);
    EXPECT_TRUE(completions.empty());
    QvFclose(file);
}

TEST_F(QzXboxFSTest, CancelStopsTheTransferAndKeepsTheFileUntilClosed) {
    test::ManualTransfers transfers;
    // A pool of two files, small enough for two opens to use up.
    QzFileSystem* small = QzXboxFSystemInit(2, "t:", "tfs");
    ASSERT_NE(small, nullptr);
    ASSERT_TRUE(QzFSManagerRegister(small));
    ASSERT_TRUE(drives.Write('T', "a.bin", Pattern(4096)));

    QzFile* file = OpenReady("t:\\a.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QvFread(buffer, 1, 2048, file), 0u);
    EXPECT_EQ(QvFAsyncCancel(file), 1);
    EXPECT_EQ(transfers.Running(), 0u);
    // Nothing is left to complete, so the buffer keeps its zeros; a transfer that had survived the
    // cancel would write the pattern into it.
    transfers.Complete();
    EXPECT_EQ(buffer[0], '\0');  // the buffer is the caller's again
    QzFSManagerSyncAllFiles();
    EXPECT_TRUE(completions.empty());

    // The cancelled file still holds its object, so this open gets the other one and the next
    // finds none. Only QvFclose returns the first object, which the open after it receives.
    QzFile* other = QzFSManagerFOpen("t:\\a.bin", QZFILE_ACCESS_OPEN_READ, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, file);
    EXPECT_EQ(QzFSManagerFOpen("t:\\a.bin", QZFILE_ACCESS_OPEN_READ, nullptr, nullptr), nullptr);
    QvFclose(file);
    EXPECT_EQ(QzFSManagerFOpen("t:\\a.bin", QZFILE_ACCESS_OPEN_READ, nullptr, nullptr), file);
    QvFclose(file);
    QvFclose(other);
}

TEST_F(QzXboxFSTest, CloseWaitsForTheTransferInFlight) {
    test::ManualTransfers transfers;
    QzFile* file = OpenReady("big.bin");
    EXPECT_EQ(QvFread(buffer, 1, 2048, file), 0u);
    // Closes with no sync before it. Unlike a cancel, this lets the read finish, so the buffer
    // holds the data and is no longer in use when the call returns.
    QvFclose(file);
    EXPECT_EQ(transfers.Running(), 0u);
    EXPECT_EQ(std::string(buffer, 2048), Pattern(2048));
    EXPECT_EQ(file->status, QZFILE_STATUS_UNUSED);
    EXPECT_EQ(reinterpret_cast<QzXboxFile*>(file)->event, nullptr);
}

TEST_F(QzXboxFSTest, APendingWriteMovesThePositionWhenItsEndIsSeen) {
    test::ManualTransfers transfers;
    QzFile* file =
        OpenReady("out.bin", QZFILE_ACCESS_OPEN_WRITE | QZFILE_ACCESS_OPEN_CREATE);
    ASSERT_NE(file, nullptr);
    const std::string first(2048, '1');
    const std::string second(2048, '2');
    EXPECT_EQ(QvFwrite(first.data(), 1, 2048, file), 0u);
    EXPECT_EQ(file->status, QZFILE_STATUS_PENDING);
    EXPECT_EQ(fs->fSync(file, false), QZFILE_STATUS_PENDING);
    transfers.Complete();
    EXPECT_EQ(fs->fSync(file, false), QZFILE_STATUS_READY);
    EXPECT_EQ(file->position, 2048u);
    EXPECT_TRUE(completions.empty());  // a write reports no completion
    // The second write starts from the position that the sync moved to 2048. Had it stayed at 0,
    // this block would overwrite the first and the file would not hold both.
    EXPECT_EQ(QvFwrite(second.data(), 1, 2048, file), 0u);
    EXPECT_EQ(fs->fSync(file, true), QZFILE_STATUS_READY);
    QvFclose(file);
    EXPECT_EQ(drives.Read('D', "out.bin"), first + second);
}

TEST_F(QzXboxFSTest, SynchronousTransfersMoveThePosition) {
    void* file = QvFopen("new.bin", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QvFwrite("abcdef", 2, 3, file), 3u);
    EXPECT_EQ(QvFtell(file), 6);
    // Writing extends the size along with the position, both 6 here, so the file is at its end.
    EXPECT_TRUE(QvFeof(file));
    QvFclose(file);
    file = QvFopen("new.bin", "rb");
    EXPECT_EQ(QvFread(buffer, 1, 4, file), 4u);
    EXPECT_EQ(QvFtell(file), 4);
    EXPECT_EQ(LastError(), 0u);
    QvFclose(file);
}

}  // namespace
