/*
 * Runs the BasaltFileSystem singleton under the engine's file functions, with temporary drives, a
 * real archive image and recorders for asserts and aborts. Names go from the engine through the
 * file system to loose files first and then to the mounted archive. Asynchronous reads take a
 * request slot, stay pending, and finish when fSync collects them, which is also when the read
 * callback runs. The singleton and the completion list outlive a test, so the fixture resets both.
 * A separate table test covers how the host information is built from an image name.
 */
#include "framework/core/filesystem/basaltfilesystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "basaltcore/file/filesys.h"
#include "basaltcore/system/timer.h"
#include "framework/core/filesystem/hostfilesystem.h"
#include "tests/basaltcore/file/syncfilefixture.h"
#include "tests/basaltcore/recordingabort.h"
#include "tools/streamwriter/bigfilewriter.h"
#include "tests/support/configuration.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

using ::testing::HasSubstr;

struct Completion {
    uint32_t bytes;
    int32_t status;
    int32_t operation;
};
std::vector<Completion> g_completions;

void RecordCompletion(QzFile*, uint32_t bytes, int32_t status, int32_t operation, void*) {
    g_completions.push_back({bytes, status, operation});
}

class BasaltFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        // The size has to be filled in before the options are asked for. The saved copy lets
        // TearDown undo what opening the file system changes.
        m_saved.size = sizeof m_saved;
        ASSERT_TRUE(FILESYS_getdefaultopts(&m_saved));
        QzFSManagerOpen(-1);
        g_completions.clear();
    }
    void TearDown() override {
        // Order matters: the file system closes before its runtime, and the options are restored
        // once nothing uses the changed ones. The allocation count is read last, because blocks
        // may be held until the runtime is down.
        if (fs.IsOpen()) fs.Close();
        fs.ShutdownRuntime();
        QzFSManagerClose();
        FILE_setopts(&m_saved);
        EXPECT_EQ(allocator.Live(), 0);
    }

    void OpenWithArchive() {
        // The archive has to be on the drive before it can be mounted; the file system has to be
        // open as well.
        ASSERT_TRUE(drives.Write('D', "HALDEN.ZPK", Archive()));
        ASSERT_TRUE(fs.Open(&allocator));
        ASSERT_TRUE(fs.MountBigFile(kHostArchivePath));
    }

    // The whole file through the engine's functions, "<none>" when it fails.
    static std::string Load(const char* name) {
        void* file = QvFopen(name, "rb");
        if (file == nullptr) return "<none>";
        // The buffer is sized from the bytes left in the file, then cut to what was really read,
        // so a short read shows up as a shorter string.
        std::string text(_qvFileBytesLeft(file), '\0');
        text.resize(QvFread(text.data(), 1, static_cast<uint32_t>(text.size()), file));
        QvFclose(file);
        return text;
    }
    static std::string Archive() {
        test::BigFileWriter writer(test::BigFileKind::BigF);
        writer.Add("levels\\a.str", std::string_view("archived a"));
        writer.Add("data\\only.bin", std::string_view("only in the archive"));
        // An empty entry whose long name makes the header bigger; no test reads it.
        writer.Add("a-name-long-enough-that-the-header-reaches-64-bytes.txt", std::string_view(""));
        const test::BigFileImage image = writer.Build();
        return std::string(image.bytes.begin(), image.bytes.end());
    }

    test::EngineStreamModules modules;
    test::RecordingAssertHandler asserts;
    test::RecordingAbortHandler aborts;
    test::TempDrives drives;
    test::ChainAllocator allocator;
    BasaltFileSystem& fs = BasaltFileSystem::GetSingleton();

private:
    FILESYSOPTS m_saved{};
};

TEST_F(BasaltFileSystemTest, IsTheDefaultAndLooseFilesWinOverTheArchive) {
    ASSERT_TRUE(drives.Write('D', "levels/a.str", "loose a"));
    OpenWithArchive();
    // Opening the file system starts the timer too.
    EXPECT_EQ(TIMER_getfrequency(), 100);
    EXPECT_EQ(QzFSManagerGetDefaultFileSystem(), fs.GetFileSystem());
    EXPECT_TRUE(BasaltFileSystem::GetBigVFS());

    const struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"levels\\a.str", "loose a"},
        {"zuh:levels/a.str", "loose a"},       // prefix stripped, normalised
        {"zuh:bf:levels//a.str", "loose a"},   // every prefix goes
        {"DATA/ONLY.BIN", "only in the archive"},
        {"\\data\\only.bin", "only in the archive"},
        {"missing.bin", "<none>"},
        {"..\\..\\outside.bin", "<none>"},     // the drive keeps names inside it
    };
    // Lookup ignores case, slash direction, doubled slashes and a leading backslash:
    // "DATA/ONLY.BIN" finds the entry added as "data\only.bin". A name in neither place fails
    // without an abort.
    for (const auto& c : cases) EXPECT_EQ(Load(c.name), c.content) << c.name;
    EXPECT_TRUE(QvFexist("data/only.bin"));
    EXPECT_FALSE(QvFexist("missing.bin"));
    EXPECT_TRUE(aborts.aborts.empty());

    // Without the archive only loose files remain.
    fs.UnmountBigFile();
    EXPECT_EQ(Load("data/only.bin"), "<none>");
    EXPECT_EQ(Load("levels/a.str"), "loose a");
}

TEST_F(BasaltFileSystemTest, BadAndMissingNamesAreReported) {
    ASSERT_TRUE(fs.Open(&allocator));
    QzFile file{};
    // fOpen is called directly here, not through the manager, so the test fills in the record's
    // owner itself.
    file.fileSystem = fs.GetFileSystem();
    QzFileSystem* zuh = fs.GetFileSystem();
    // Once the prefix is stripped no name is left, and that gives the same result code as a name
    // that is too long.
    EXPECT_EQ(zuh->fOpen(zuh, &file, "zuh:", QZFILE_ACCESS_OPEN_READ), QZFS_RESULT_NAMETOOLONG);
    EXPECT_EQ(zuh->fOpen(zuh, &file, "nothing.bin", QZFILE_ACCESS_OPEN_READ), QZFS_RESULT_OPENFAILED);
    // How many reports to expect depends on whether this configuration reports checks, and the
    // texts can be compared just when it does.
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "ERROR: bad filename (too long?): zuh:\n");
        EXPECT_EQ(asserts.reports[1].message, "ERROR: file not found: nothing.bin\n");
    }
}

TEST_F(BasaltFileSystemTest, SynchronousReadsWritesAndSeeksStayInsideTheFile) {
    ASSERT_TRUE(drives.Write('D', "hundred.bin", std::string(100, 'x')));
    ASSERT_TRUE(fs.Open(&allocator));
    void* file = QvFopen("hundred.bin", "rb");
    ASSERT_NE(file, nullptr);
    QzFile* f = static_cast<QzFile*>(file);
    QzFileSystem* zuh = fs.GetFileSystem();

    // Each row starts from the position the row before it left, so their order matters. An offset
    // from the end counts backwards: 4 gives 100 - 4 = 96. From there -200 would be -104 and is
    // clamped to 0, and +500 is clamped to the length, 100.
    const struct {
        int32_t offset;
        int32_t method;
        int64_t expected;
    } seeks[] = {
        {4, QZFILE_POSITION_END, 96},
        {-200, QZFILE_POSITION_CURRENT, 0},
        {500, QZFILE_POSITION_CURRENT, 100},
        {30, QZFILE_POSITION_BEGIN, 30},
        {500, QZFILE_POSITION_BEGIN, 100},
    };
    for (const auto& s : seeks) {
        EXPECT_EQ(zuh->setPosition(f, s.offset, s.method), s.expected) << s.offset << "," << s.method;
        EXPECT_EQ(f->position, static_cast<uint64_t>(s.expected));
    }
    // An unknown method returns -1 and leaves the position at 100.
    EXPECT_EQ(zuh->setPosition(f, 0, 7), -1);
    EXPECT_EQ(f->position, 100u);

    zuh->setPosition(f, 90, QZFILE_POSITION_BEGIN);
    char buffer[100];
    // From position 90 of 100 a request for 100 bytes is cut to 10. The next one returns 0, and
    // the file then reports its end.
    EXPECT_EQ(zuh->fRead(f, buffer, 100), 10u);
    EXPECT_EQ(zuh->fRead(f, buffer, 100), 0u);
    EXPECT_EQ(zuh->isEOF(f), 1);
    QvFclose(file);

    void* out = QvFopen("written.bin", "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(QvFwrite("hello", 1, 5, out), 5u);
    // A null source writes nothing and leaves the file intact, as the content read back below
    // shows.
    EXPECT_EQ(QvFwrite(nullptr, 1, 5, out), 0u);
    QvFclose(out);
    // Read back after the close, when the writing handle is gone.
    EXPECT_EQ(drives.Read('D', "written.bin"), "hello");
}

TEST_F(BasaltFileSystemTest, AsyncReadsCompleteThroughFileSync) {
    ASSERT_TRUE(drives.Write('D', "async.bin", "0123456789"));
    ASSERT_TRUE(fs.Open(&allocator));
    QzFile* file = QzFSManagerFOpen("async.bin", QZFILE_ACCESS_OPEN_READ | QZFILE_ACCESS_OPEN_ASYNC,
                                    RecordCompletion, nullptr);
    ASSERT_NE(file, nullptr);
    // The open completes at once.
    ASSERT_EQ(g_completions.size(), 1u);
    EXPECT_EQ(g_completions[0].operation, QZFS_FILEOP_OPEN);

    QzFileSystem* zuh = fs.GetFileSystem();
    char buffer[16] = {};
    QzFileSystemSetOutstandingOpCallback(file, RecordCompletion, nullptr);
    // The return value is the number of bytes requested after clipping to the file's end, 10 of
    // 16, not the number already delivered. The buffer may not be looked at until fSync has
    // returned READY.
    EXPECT_EQ(zuh->fRead(file, buffer, 16), 10u);
    EXPECT_EQ(file->status, QZFILE_STATUS_PENDING);
    EXPECT_EQ(zuh->fSync(file, true), QZFILE_STATUS_READY);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(file->bytesTransferred, 10u);
    // The second completion is the read's. It is there once fSync has returned, with the same 10
    // bytes that the file record holds.
    ASSERT_EQ(g_completions.size(), 2u);
    EXPECT_EQ(g_completions[1].operation, QZFS_FILEOP_READ);
    EXPECT_EQ(g_completions[1].bytes, 10u);
    QvFclose(file);
}

// A file that shrinks under an open reader delivers fewer bytes than asked:
// the read fails rather than reporting done.
TEST_F(BasaltFileSystemTest, ShortAsyncReadFails) {
    ASSERT_TRUE(drives.Write('D', "shrinks.bin", std::string(64, 's')));
    ASSERT_TRUE(fs.Open(&allocator));
    QzFile* file = QzFSManagerFOpen("shrinks.bin", QZFILE_ACCESS_OPEN_READ | QZFILE_ACCESS_OPEN_ASYNC,
                                    RecordCompletion, nullptr);
    ASSERT_NE(file, nullptr);
    // The length was taken at the open, so the read below is still accepted for 64 bytes although
    // 8 exist. The shortfall shows at the sync, and the completion callback does not run for the
    // failed read.
    ASSERT_TRUE(drives.Write('D', "shrinks.bin", std::string(8, 's')));
    QzFileSystemSetOutstandingOpCallback(file, RecordCompletion, nullptr);
    char buffer[64];
    QzFileSystem* zuh = fs.GetFileSystem();
    EXPECT_EQ(zuh->fRead(file, buffer, 64), 64u);
    EXPECT_EQ(zuh->fSync(file, true), QZFILE_STATUS_FAILED);
    EXPECT_EQ(file->status, QZFILE_STATUS_FAILED);
    EXPECT_EQ(g_completions.size(), 1u);  // only the open's
    QvFclose(file);
}

TEST_F(BasaltFileSystemTest, EightLoadRequestsAtMost) {
    ASSERT_TRUE(drives.Write('D', "many.bin", std::string(900, 'm')));
    ASSERT_TRUE(fs.Open(&allocator));
    QzFileSystem* zuh = fs.GetFileSystem();
    QzFile* first = QzFSManagerFOpen("many.bin", QZFILE_ACCESS_OPEN_READ | QZFILE_ACCESS_OPEN_ASYNC,
                                     nullptr, nullptr);
    QzFile* second = QzFSManagerFOpen("many.bin", QZFILE_ACCESS_OPEN_READ | QZFILE_ACCESS_OPEN_ASYNC,
                                      nullptr, nullptr);
    ASSERT_TRUE(first && second);
    // One 100-byte block for each attempted read: seven for the first file, one for the second,
    // and a ninth that finds no slot free.
    std::vector<char> buffers(9 * 100);
    // Slots stay taken until FileSync collects them, finished or not.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(zuh->fRead(first, &buffers[i * 100], 100), 100u);
    // The eight slots are shared by all open files. This read takes the last one, so the next
    // returns 0 although this file has a single request of its own.
    EXPECT_EQ(zuh->fRead(second, &buffers[700], 100), 100u);
    EXPECT_EQ(zuh->fRead(second, &buffers[800], 100), 0u);
    if constexpr (test::kReportsChecks) {
        ASSERT_GE(asserts.reports.size(), 2u);
        EXPECT_THAT(asserts.reports.back().message, HasSubstr("ReadAsync returned less than zero"));
        EXPECT_THAT(asserts.reports[asserts.reports.size() - 2].message,
                    HasSubstr("BasaltFileSystem out of LoadRequests for async reads"));
    }

    // A sync waits for the file's own requests only.
    EXPECT_EQ(zuh->fSync(second, true), QZFILE_STATUS_READY);
    EXPECT_EQ(second->bytesTransferred, 100u);
    // The sync gave back the second file's one slot, so the read refused above now goes through,
    // while the first file still holds seven.
    EXPECT_EQ(zuh->fRead(second, &buffers[800], 100), 100u);
    zuh->abort(second);
    EXPECT_EQ(second->status, QZFILE_STATUS_READY);
    EXPECT_EQ(zuh->fSync(first, true), QZFILE_STATUS_READY);
    // Only the first file's seven blocks are compared. The ninth block belongs to the aborted
    // read, so its content is not defined.
    EXPECT_EQ(std::string(buffers.begin(), buffers.begin() + 700), std::string(700, 'm'));
    QvFclose(first);
    QvFclose(second);
}

// No byte of an aborted or abandoned read lands after its owner let go.
TEST_F(BasaltFileSystemTest, ReadsInFlightStopBeforeTheirFilesClose) {
    ASSERT_TRUE(drives.Write('D', "large.bin", std::string(1 << 20, 'l')));
    ASSERT_TRUE(fs.Open(&allocator));
    QzFileSystem* zuh = fs.GetFileSystem();
    for (int i = 0; i < 2; ++i) {
        QzFile* file = QzFSManagerFOpen("large.bin", QZFILE_ACCESS_OPEN_READ | QZFILE_ACCESS_OPEN_ASYNC,
                                        nullptr, nullptr);
        ASSERT_NE(file, nullptr);
        // The buffer lives on the heap and is freed at the end of each round, so a read still
        // running by then would write into freed memory. A megabyte makes it likely that the read
        // is still under way when it is stopped.
        auto buffer = std::make_unique<std::vector<char>>(1 << 20);
        EXPECT_EQ(zuh->fRead(file, buffer->data(), 1 << 20), 1u << 20);
        if (i == 0) {
            // The first round stops the read through abort, which leaves the file ready to be
            // closed. The second leaves both the read and the file to the file system's own Close.
            zuh->abort(file);
            EXPECT_EQ(file->status, QZFILE_STATUS_READY);
            QvFclose(file);
        } else {
            fs.Close();  // with the file still open and reading
        }
        buffer.reset();
    }
}

TEST_F(BasaltFileSystemTest, OpenNeedsAnAllocatorAndCloseFreesEverything) {
    EXPECT_FALSE(fs.Open(nullptr));
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Invalid allocator");
    }
    ASSERT_TRUE(fs.Open(&allocator));
    // A second Open is refused while the first is in force, and the file system stays usable: the
    // mount below succeeds.
    EXPECT_FALSE(fs.Open(&allocator));
    ASSERT_TRUE(drives.Write('D', "HALDEN.ZPK", Archive()));
    ASSERT_TRUE(fs.MountBigFile(kHostArchivePath));
    // Close also unmounts the archive and withdraws the default file system. The allocator is
    // checked after ShutdownRuntime, since the runtime is a separate step that Close does not
    // stand for.
    EXPECT_TRUE(fs.Close());
    EXPECT_FALSE(BasaltFileSystem::GetBigVFS());
    EXPECT_EQ(QzFSManagerGetDefaultFileSystem(), nullptr);
    fs.ShutdownRuntime();
    EXPECT_EQ(allocator.Live(), 0);

    // The manager may let go of the record first; Close then has nothing to free.
    ASSERT_TRUE(fs.Open(&allocator));
    QzFSManagerClose();
    EXPECT_TRUE(fs.Close());
}

// An image called default.xbe, in any case, means disc mode and another name means host mode. The
// boot path is "d:" plus everything from the last backslash on, so "e:\dev\default.xbe" becomes
// "d:\default.xbe", and a name without a backslash leaves just "d:".
TEST(HostFileSystemInfo, ModeComesFromTheImageName) {
    const struct {
        const char* image;
        int32_t mode;
        const char* bootPath;
    } cases[] = {
        {"d:\\tovu_halden.xbe", HostFileSystemInfo::MODE_HOST, "d:\\tovu_halden.xbe"},
        {"D:\\DEFAULT.XBE", HostFileSystemInfo::MODE_DISC, "d:\\DEFAULT.XBE"},
        {"e:\\dev\\default.xbe", HostFileSystemInfo::MODE_DISC, "d:\\default.xbe"},
        {"noslash", HostFileSystemInfo::MODE_HOST, "d:"},
    };
    for (const auto& c : cases) {
        // A new monitor for each row, so its output holds the text of this one Build call.
        test::RecordingDebugMonitor monitor;
        const HostFileSystemInfo info = HostFileSystemInfo::Build(c.image);
        EXPECT_EQ(info.mode, c.mode) << c.image;
        // Host mode says so on a line of its own, which the next report does not share.
        EXPECT_EQ(monitor.output, c.mode == HostFileSystemInfo::MODE_HOST ? "Using host filesystem\n" : "") << c.image;
        EXPECT_STREQ(info.GetBootPath(), c.bootPath);
        EXPECT_EQ(info.reserved[0], 0u);
    }
    EXPECT_STREQ(HostFileSystemInfo::GetRootPath(), "D:\\");
    EXPECT_STREQ(HostFileSystemInfo::GetPathSeparator(), "\\");
    // The program runs the disc image unless told otherwise.
    EXPECT_EQ(GetHostFileSystemInfo().mode, HostFileSystemInfo::MODE_DISC);
}

}  // namespace
