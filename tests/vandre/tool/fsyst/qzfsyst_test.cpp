/*
 * Checks the helpers beneath the manager: joining a device and a path, telling the end of a file,
 * running a file's completion callback and initialising a file-system record. The first three work
 * on plain local data without a manager. Initialisation needs an open one, because names and
 * devices are compared with those registered there. It answers with a result code and may leave an
 * allocated device name in the record, which the test frees when the record is never registered.
 */
#include "vandre/tool/fsyst/qzfsyst.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/tool/fsyst/fsystfixture.h"
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"

namespace {

TEST(QzFSystem, BuildFileNameTurnsSeparatorsAndKeepsItsBound) {
    char buffer[256];
    EXPECT_STREQ(_qzFSBuildFileName(buffer, 256, "d:", "\\data/a.bin", '\\'), "d:\\data\\a.bin");
    // The device adds two characters, so 253 give 255 and the terminating zero takes the last of
    // the 256 bytes; one more character returns null.
    const std::string fits(253, 'x');
    EXPECT_EQ(_qzFSBuildFileName(buffer, 256, "d:", fits.c_str(), '\\'), buffer);  // 255 together
    EXPECT_EQ(std::string(buffer).size(), 255u);
    const std::string over(254, 'x');
    EXPECT_EQ(_qzFSBuildFileName(buffer, 256, "d:", over.c_str(), '\\'), nullptr);  // 256

    EXPECT_STREQ(_qzGetFileNameFromDeviceName("d:\\a"), "\\a");
    EXPECT_STREQ(_qzGetFileNameFromDeviceName("\\a"), "\\a");
    // Only the first colon counts here, even though the manager can match a device such as "a:b:".
    EXPECT_STREQ(_qzGetFileNameFromDeviceName("a:b:c"), "b:c");
}

TEST(QzFSystem, EndOfFileFollowsPositionAndSize) {
    struct Case {
        uint64_t size;
        uint64_t position;
        int32_t eof;
    };
    // The file has ended when the position is at or past the size, compared as unsigned 64-bit
    // values. Low words alone would call the fifth case ended, 0xFFFFFFFF against 0, and a signed
    // comparison would take UINT64_MAX for -1, before the end.
    const Case cases[] = {
        {0, 0, true},
        {10, 9, false},
        {10, 10, true},
        {10, UINT64_MAX, true},                    // all bits set
        {0x100000000ull, 0xFFFFFFFFull, false},    // the high words decide
        {0x100000000ull, 0x100000001ull, true},
    };
    for (const Case& c : cases) {
        QzFile file = {};
        file.size = c.size;
        file.position = c.position;
        EXPECT_EQ(_qzFSIsEOF(&file), c.eof) << c.size << " " << c.position;
    }
}

// outstandingDuringCall copies the file's operation while the callback runs, which shows whether
// it was cleared before or only after the call.
struct Completion {
    QzFile* file;
    uint32_t bytes;
    int32_t status;
    int32_t operation;
    int32_t outstandingDuringCall;
};
std::vector<Completion> completions;

void Complete(QzFile* file, uint32_t bytes, int32_t status, int32_t operation, void* data) {
    completions.push_back({file, bytes, status, operation, file->outstandingOp});
    EXPECT_EQ(data, &completions);
}

TEST(QzFSystem, TheCompletionCallbackRunsOnceWithTheOperationCleared) {
    completions.clear();
    QzFile file = {};
    file.async = true;
    file.status = QZFILE_STATUS_READY;
    // The position does not fit in 32 bits, so a seek can report only its low word, 7. The 99
    // transferred bytes differ from it to show which field each operation reports.
    file.position = 0x100000007ull;
    file.bytesTransferred = 99;
    QzFileSystemSetOutstandingOpCallback(&file, Complete, &completions);

    file.outstandingOp = QZFS_FILEOP_SETPOSITION;
    qzFSTriggerFileOutstandingOpCallback(&file);
    qzFSTriggerFileOutstandingOpCallback(&file);  // nothing new outstanding
    file.outstandingOp = QZFS_FILEOP_READ;
    qzFSTriggerFileOutstandingOpCallback(&file);
    file.async = false;
    file.outstandingOp = QZFS_FILEOP_READ;
    qzFSTriggerFileOutstandingOpCallback(&file);  // a synchronous file has none
    qzFSTriggerFileOutstandingOpCallback(nullptr);

    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0].bytes, 7u);  // a seek reports the position's low word
    EXPECT_EQ(completions[0].operation, QZFS_FILEOP_SETPOSITION);
    EXPECT_EQ(completions[0].outstandingDuringCall, QZFS_FILEOP_NONE);
    EXPECT_EQ(completions[1].bytes, 99u);
    EXPECT_EQ(completions[1].operation, QZFS_FILEOP_READ);
}

// GoogleTest wants one fixture class per suite, so the tests that need the engine's tables cannot
// share the QzFSystem suite of plain tests.
class QzFSInitTest : public test::FileSystemTest {};

TEST_F(QzFSInitTest, InitResultsAndDeviceNames) {
    QzFSManagerOpen(1);
    QzFileSystem* first = QzXboxFSystemInit(2, "d:", "xbox");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->status, 2);
    EXPECT_EQ(first->getFileObject(first, 1)->status, QZFILE_STATUS_UNUSED);
    EXPECT_EQ(first->getFileObject(first, 2), nullptr);
    EXPECT_EQ(first->getFileObject(first, -1), nullptr);

    struct Case {
        const char* fsName;
        const char* device;
        int32_t result;
    };
    // A local record with a single file, so that _qzFSInit can be called directly and repeatedly.
    // The cast in getFileObject relies on fs being the first member of QzXboxFileSystem.
    QzXboxFileSystem scratch = {};
    QzXboxFile files[1] = {};
    scratch.files = files;
    scratch.fs.getFileObject = [](QzFileSystem* fs, int32_t i) -> QzFile* {
        return i == 0 ? &reinterpret_cast<QzXboxFileSystem*>(fs)->files[0].file : nullptr;
    };
    ASSERT_TRUE(QzFSManagerRegister(first));
    EXPECT_EQ(_qzFSInit(&scratch.fs, 1, "tfs", "t:"), QZFS_RESULT_FULL);  // the manager holds one

    // The limit is set when the manager opens, so it is closed and opened again to make room.
    // Closing gives up the first file system, hence the new one.
    QzFSManagerClose();
    QzFSManagerOpen(-1);
    ASSERT_NE((first = QzXboxFSystemInit(2, "d:", "xbox")), nullptr);
    ASSERT_TRUE(QzFSManagerRegister(first));
    const Case more[] = {
        {"xbox", "t:", QZFS_RESULT_NAMEINUSE},
        {"tfs", "D:", QZFS_RESULT_DEVICEINUSE},  // device names ignore case
        {"tfs", nullptr, QZFS_RESULT_DEVICEINUSE},
        {"tfs5x", "t:", QZFS_RESULT_NAMEINUSE},  // five characters do not fit
        {"tfs", "t:", QZFS_RESULT_OK},
    };
    for (const Case& c : more) {
        EXPECT_EQ(_qzFSInit(&scratch.fs, 1, c.fsName, c.device), c.result) << c.fsName;
        // Frees whatever name a case left, whether it succeeded or not, so that the next case
        // starts with none and no block remains at the end.
        if (scratch.fs.deviceName != nullptr) QvFree(scratch.fs.deviceName);
        scratch.fs.deviceName = nullptr;
    }
    EXPECT_STREQ(scratch.fs.name, "tfs");
    EXPECT_EQ(files[0].file.status, QZFILE_STATUS_UNUSED);
}

}  // namespace
