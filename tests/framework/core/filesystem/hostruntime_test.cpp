/*
 * Starts and stops the host runtime on temporary drives and checks where the synchronous loader
 * finds its files. Startup brings up the timer and the file library and mounts the archive if
 * there is a usable one; a plain name is then looked up among loose files before the archive.
 * Blocks come from a locking allocator that counts them, so a test can check that shutdown
 * returned everything. Options are saved before each start and restored after the shutdown.
 */
#include "framework/core/filesystem/hostruntime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <string>

#include "basaltcore/file/file.h"
#include "basaltcore/file/filesys.h"
#include "basaltcore/system/timer.h"
#include "tests/basaltcore/recordingabort.h"
#include "tests/support/bigfilewriter.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"

namespace {

using ::testing::HasSubstr;

// The file library allocates on its workers too, so this one locks. Every
// block is aligned to 128, so that any alignment asked for holds.
class LockedCountingAllocator : public IAllocator {
public:
    // The same alignment has to go to operator new and operator delete, or the release does not
    // match the allocation.
    static constexpr std::align_val_t kAlign{128};

    void* Alloc(uint32_t size, AllocParam*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_live;
        return ::operator new(size, kAlign);
    }
    void Free(void* block, uint32_t) override {
        // A null block was never counted, so it leaves before the decrement; otherwise the live
        // count would drift below the truth.
        if (block == nullptr) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_live;
        ::operator delete(block, kAlign);
    }
    // The fixture owns the allocator as a member, so references are not counted and releasing one
    // destroys nothing.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int Live() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live;
    }

private:
    std::mutex m_mutex;
    int m_live = 0;
};

class HostRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved.size = sizeof m_saved;
        ASSERT_TRUE(FILESYS_getdefaultopts(&m_saved));
    }
    void TearDown() override {
        // Runs even when a test has already shut the runtime down, so a second shutdown in a row
        // has to do no harm. It comes before the members are destroyed, because the runtime still
        // uses the allocator and the drives.
        HostRuntimeShutdown();
        FILE_setopts(&m_saved);
    }

    // The whole file through the synchronous loader, "<none>" when it fails.
    std::string Load(const char* path) {
        uint32_t size = 0;
        void* buffer = FILE_loadquiet(path, &size, 0);
        if (buffer == nullptr) return "<none>";
        std::string text(static_cast<const char*>(buffer), size);
        // The loader hands over a block from the fixture's allocator, and the caller has to return
        // it or Live would not reach 0. The size passed is ignored there, so 0 will do.
        allocator.Free(buffer, 0);
        return text;
    }
    // The padding sets the length of the last entry added; the damage test needs it so that there
    // are bytes to cut off.
    static std::string Archive(int padding = 0) {
        test::BigFileWriter writer(test::BigFileKind::BigF);
        writer.Add("x.bin", std::string_view("archived"));
        writer.Add("data/only.bin", std::string_view("only in the archive"));
        writer.Add("a-name-long-enough-that-the-header-reaches-64-bytes.txt", std::string_view(std::string(padding, '.')));
        const test::BigFileImage image = writer.Build();
        return std::string(image.bytes.begin(), image.bytes.end());
    }

    LockedCountingAllocator allocator;
    test::RecordingAbortHandler aborts;
    test::TempDrives drives;

private:
    FILESYSOPTS m_saved{};
};

TEST_F(HostRuntimeTest, ArchiveIsSearchedAfterTheDisc) {
    ASSERT_TRUE(drives.Write('D', "HALDEN.ZPK", Archive()));
    ASSERT_TRUE(drives.Write('D', "x.bin", "loose"));
    ASSERT_TRUE(HostRuntimeStartup(&allocator));
    EXPECT_EQ(TIMER_getfrequency(), 100);
    EXPECT_EQ(Load("x.bin"), "loose");
    EXPECT_EQ(Load("DATA/ONLY.BIN"), "only in the archive");
    // The prefix sends the lookup straight to the archive, so the loose x.bin that wins for the
    // plain name is passed over.
    EXPECT_EQ(Load("bf:x.bin"), "archived");
    EXPECT_EQ(Load("missing.bin"), "<none>");

    HostRuntimeShutdown();
    // The timer belongs to the runtime and reads 0 again after shutdown.
    EXPECT_EQ(TIMER_getfrequency(), 0);
    EXPECT_EQ(allocator.Live(), 0);
    EXPECT_TRUE(aborts.aborts.empty());

    // Everything came down, so it comes up again.
    ASSERT_TRUE(HostRuntimeStartup(&allocator));
    EXPECT_EQ(Load("data/only.bin"), "only in the archive");
}

TEST_F(HostRuntimeTest, WithoutAnArchiveOnlyLooseFilesAreFound) {
    ASSERT_TRUE(drives.Write('D', "x.bin", "loose"));
    ASSERT_TRUE(HostRuntimeStartup(&allocator));
    EXPECT_EQ(Load("x.bin"), "loose");
    EXPECT_EQ(Load("data/only.bin"), "<none>");
    HostRuntimeShutdown();
    EXPECT_EQ(allocator.Live(), 0);
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(HostRuntimeTest, DamagedArchiveIsReportedAndLeftUnmounted) {
    std::string archive = Archive(100);
    // Of the 100 padding bytes 50 are cut, so the file is shorter than the image that was built.
    // Startup still succeeds: it reports the archive once and carries on with loose files.
    archive.resize(archive.size() - 50);
    ASSERT_TRUE(drives.Write('D', "HALDEN.ZPK", archive));
    ASSERT_TRUE(drives.Write('D', "x.bin", "loose"));
    ASSERT_TRUE(HostRuntimeStartup(&allocator));
    ASSERT_EQ(aborts.aborts.size(), 1u);
    EXPECT_THAT(aborts.aborts[0].text, HasSubstr("\\HALDEN.ZPK"));
    EXPECT_EQ(Load("x.bin"), "loose");
    EXPECT_EQ(Load("data/only.bin"), "<none>");
    HostRuntimeShutdown();
    EXPECT_EQ(allocator.Live(), 0);
}

TEST_F(HostRuntimeTest, NeedsAnAllocatorAndStartsOnce) {
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(HostRuntimeStartup(nullptr));
    ASSERT_TRUE(HostRuntimeStartup(&allocator));
    EXPECT_FALSE(HostRuntimeStartup(&allocator));
    // One report for the missing allocator and one for the second start.
    ASSERT_EQ(asserts.reports.size(), 2u);
    EXPECT_EQ(asserts.reports[0].message, "Invalid allocator");
    // The refused second start changed nothing.
    ASSERT_TRUE(drives.Write('D', "x.bin", "loose"));
    // The file was written after startup and is still found, so the lookup does not rely on a
    // listing taken at the start.
    EXPECT_EQ(Load("x.bin"), "loose");
}

}  // namespace
