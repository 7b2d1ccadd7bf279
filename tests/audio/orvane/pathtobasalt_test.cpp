/*
 * Runs the synchronous and the polled file binding against a simulated drive that holds one file
 * of 3003 bytes. A load hands out a block of the library's own memory, which the test gives back
 * with PATHI_memfree through Take. The recording allocator sees those blocks and the installed
 * bindings, so the fixture's last check turns a forgotten block into a failure. The fixture starts
 * the asynchronous file layer before a test uses a binding and resets the library before shutting
 * that layer down.
 */
#include "audio/orvane/pathtobasalt.h"

#include <cstring>
#include <string>

#include "audio/orvane/pathi.h"
#include "basaltcore/file/asyncfile.h"
#include "basaltcore/file/stream.h"
#include "tests/basaltcore/file/filesysfixture.h"
#include "tests/support/recording.h"

namespace test {
namespace {

class PathToBasaltTest : public FileSysFixture {
protected:
    void SetUp() override {
        FileSysFixture::SetUp();
        ASYNCFILE_init(16, 0);
        PATHI_resetfortest();
        PATH_setallocator(&m_library, nullptr);
        ASSERT_TRUE(drives.Write('D', "music/level1.mus", m_content));
    }
    void TearDown() override {
        // The reset comes first because it frees a binding still installed, as the installation
        // test leaves one; the leak check below has to follow it.
        PATHI_resetfortest();
        ASYNCFILE_restore();
        FileSysFixture::TearDown();
        EXPECT_TRUE(m_library.live.empty()) << m_library.live.size() << " library blocks leaked";
    }
    std::string Take(void* block, uint32_t size) {
        std::string text(static_cast<const char*>(block), size);
        PATHI_memfree(block);
        return text;
    }
    // Polls an asynchronous read to its end; the block it leaves.
    void* Finish(Path::IPathToBasalt& binding, uintptr_t request, void* block) {
        // LoadStatus takes the block by address and clears it when the read failed, so the value
        // returned after the loop tells success from failure.
        while (!binding.LoadStatus(request, &block)) {
        }
        return block;
    }

    RecordingAllocator m_library;
    const std::string m_content = std::string(3000, 'm') + "end";
};

TEST_F(PathToBasaltTest, TheSynchronousBindingReadsWholeFilesOrNothing) {
    auto* binding = new Path::PathToBasalt6;
    uintptr_t request = 0;
    void* block = binding->Load("D:\\music\\level1.mus", &request, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(request, 1u);
    EXPECT_TRUE(binding->LoadStatus(request, &block));
    EXPECT_EQ(Take(block, 3003), m_content);
    block = binding->Load("D:\\music\\level1.mus", &request, 256);
    EXPECT_EQ(Take(block, 256), m_content.substr(0, 256));
    // The file has 3003 bytes, so 4000 cannot be filled: the load gives null, not a partly filled
    // block.
    EXPECT_EQ(binding->Load("D:\\music\\level1.mus", &request, 4000), nullptr) << "a short read";
    EXPECT_EQ(binding->Load("D:\\music\\missing.mus", &request, 0), nullptr);
    EXPECT_EQ(binding->Load("D:\\music\\missing.mus", &request, 100), nullptr);
    EXPECT_EQ(binding->GetFileSize("D:\\music\\level1.mus"), 3003u);
    EXPECT_TRUE(binding->Exists("D:\\music\\level1.mus"));
    EXPECT_FALSE(binding->Exists("D:\\music\\missing.mus"));
    EXPECT_EQ(binding->GetStreamOverhead(8), STREAM_controlsize(8, 0, 0) + 6144);
    EXPECT_EQ(binding->GetTime(), 0u) << "no timer runs";
    delete binding;
}

TEST_F(PathToBasaltTest, TheAsynchronousBindingIsPolledAndFreesWhatNeverArrived) {
    auto* binding = new Path::PathToBasalt6Async;
    uintptr_t request = 0;
    void* block = binding->Load("D:\\music\\level1.mus", &request, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(request, 0u);
    block = Finish(*binding, request, block);
    EXPECT_EQ(Take(block, 3003), m_content);
    // With size 0 a missing file fails at once; with a size given, a block comes back first and
    // the failure shows in the polling.
    EXPECT_EQ(binding->Load("D:\\music\\missing.mus", &request, 0), nullptr);
    block = binding->Load("D:\\music\\missing.mus", &request, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Finish(*binding, request, block), nullptr) << "the block went back";
    block = nullptr;
    EXPECT_TRUE(binding->LoadStatus(request, &block)) << "a released request is unknown: finished";
    delete binding;
}

TEST_F(PathToBasaltTest, InstallingABindingReplacesTheOldOne) {
    ASSERT_EQ(PATH_createfilebindingasync(), 0);
    ASSERT_EQ(PATH_createfilebindingasync(), 0);
    EXPECT_NE(dynamic_cast<Path::PathToBasalt6Async*>(g_path.filebinding), nullptr);
    ASSERT_EQ(PATH_createfilebinding(), 0);
    EXPECT_EQ(dynamic_cast<Path::PathToBasalt6Async*>(g_path.filebinding), nullptr);
    EXPECT_EQ(m_library.live.size(), 1u) << "only the installed binding is alive";
}

}  // namespace
}  // namespace test
