// A GSTR PCM stream file played end to end through the stream façade on the
// started audio system: the owner hears STARTED, BUFFERED, PLAYING and
// FINISHED in order, and the tone is in the capture between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/game/sys/audiosys.h"
#include "audio/snd/cmn/snd.h"
#include "basaltcore/system/thread.h"
#include "tests/audio/game/audiofixture.h"
#include "tests/basaltcore/file/filesysfixture.h"
#include "tools/audiowriter/streamfilewriter.h"

namespace {

constexpr int16_t kLevel = 8000;
std::vector<std::string> g_log;

void Log(uint32_t, int32_t status, uintptr_t) { g_log.push_back(AudioStreamStatusName(status)); }

class StreamPlayTest : public test::AudioTest {
protected:
    StreamPlayTest() {
        g_log.clear();
        FILESYSOPTS opts{};
        opts.size = sizeof opts;
        FILESYS_getdefaultopts(&opts);
        opts.allocator = &fileAllocator;
        EXPECT_TRUE(FILE_setopts(&opts));
        EXPECT_TRUE(FILE_init(nullptr, 0));
        EXPECT_GE(BasaltFile::AddDevice(&files), 0);
    }
    ~StreamPlayTest() override {
        if (ASystem::GetSingletonPtr() != nullptr) Audio_SystemShutdown();
        FILE_restore();
    }

    test::CountingAllocator fileAllocator;
    test::MemoryDevice files;
};

TEST_F(StreamPlayTest, AStreamFilePlaysThroughTheFacade) {
    ASSERT_TRUE(Start());
    test::StreamHeaderFormat format;
    format.frames = 480 * 20;
    test::audio::StreamFileWriter writer;
    writer.Header(format, true);
    for (int c = 0; c < 20; ++c) writer.Pcm({std::vector<int16_t>(480, kLevel)});
    const std::vector<uint8_t> bytes = writer.End().Bytes();
    files.AddFile("M:tone.snd", std::string(bytes.begin(), bytes.end()));

    StreamOpts opts;
    opts.callback = Log;
    uint32_t h = 0;
    ASSERT_TRUE(Audio_PlayStream(&h, "M:tone.snd", &opts));
    EXPECT_NE(h, 0u);
    size_t heardAt = SIZE_MAX;  // statuses reported when the tone was first heard
    uint32_t now = 0;
    for (int frame = 0; frame < 3000 && (g_log.empty() || g_log.back() != "STREAM_STATUS_FINISHED"); ++frame) {
        Audio_SystemUpdate(now += 10);
        SNDSYS_service();
        const double level = test::CaptureMean(Next(), platform::sound::kBinCenter);
        if (heardAt == SIZE_MAX && level > kLevel * 0.5) heardAt = g_log.size();
        THREAD_sleep(1);  // the file arrives on the file system's worker
    }
    EXPECT_EQ(g_log.front(), "STREAM_STATUS_STARTED");
    // STARTED comes twice: the item queued its one file and moved from
    // FADE_IN to TRANSITION. When the file system's worker is quick the
    // second comes in the same update, when it is slow after BUFFERED.
    std::vector<std::string> order = g_log;
    ASSERT_EQ(std::count(order.begin(), order.end(), "STREAM_STATUS_STARTED"), 2);
    order.erase(std::find(order.begin() + 1, order.end(), "STREAM_STATUS_STARTED"));
    EXPECT_EQ(order, (std::vector<std::string>{"STREAM_STATUS_STARTED", "STREAM_STATUS_BUFFERED",
                                               "STREAM_STATUS_PLAYING", "STREAM_STATUS_FINISHED"}));
    EXPECT_EQ(heardAt, 4u) << "the tone belongs between PLAYING and FINISHED";
    EXPECT_FALSE(AStreamManager::GetSingleton().GetStream(0).IsClaimed());
    EXPECT_EQ(reports.Text(), "");
}

}  // namespace
