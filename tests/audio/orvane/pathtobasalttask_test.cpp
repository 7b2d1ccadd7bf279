// The file binding's periodic stream pass on the runtime's timer: one task
// however often the binding is replaced, gone with the last binding.
#include <algorithm>

#include "audio/orvane/pathi.h"
#include "tests/audio/orvane/orvanefixture.h"
#include "tests/basaltcore/system/systemfixture.h"

namespace test {
namespace {

// Counts stream passes through the Refresh calls that a fake track logs, so a pass with no track
// attached leaves no trace here.
class PathStreamTaskTest : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        PATHI_resetfortest();
        Log() = OrvaneLog{};
        PATH_setallocator(&m_library, nullptr);
    }
    void TearDown() override {
        PATHI_resetfortest();
        SystemFixture::TearDown();
        EXPECT_TRUE(m_library.live.empty());
    }
    // Runs the due tasks at `tick`; the stream passes run so far.
    long PassesAt(int32_t tick) {
        // The count runs from the last clearing of the log, so an unchanged number between two
        // ticks means that no pass ran.
        EXPECT_TRUE(AdvanceToTick(tick));
        SYSTASK_run();
        return std::count(Log().calls.begin(), Log().calls.end(), "1sc:Refresh");
    }

    RecordingAllocator m_library;
};

TEST_F(PathStreamTaskTest, ThePassRunsEveryFiveTicksOnceAndStopsWithItsBinding) {
    StartTimer(100);
    ASSERT_EQ(PATH_createfilebinding(), 0);
    ASSERT_EQ(PATH_createfilebinding(), 0);
    ASSERT_EQ(PATH_createfilebindingasync(), 0);
    const std::vector<uint8_t> image = SmallMap().Build();
    ASSERT_EQ(PATH_addmapfile(image.data(), static_cast<uint32_t>(image.size())), 0);
    ASSERT_EQ(PATH_createstream(kTrack0, "music\\score.mus", 1000), 0);
    ASSERT_EQ(PATH_settrackimp(kTrack0, new FakeTrack), 0);
    EXPECT_EQ(PassesAt(99), 0) << "first due 100 ticks after the binding was made";
    EXPECT_EQ(PassesAt(100), 1);
    EXPECT_EQ(PassesAt(102), 1);
    // Three bindings were made above; a task left over from each would give 6 calls by now, not 2.
    EXPECT_EQ(PassesAt(105), 2) << "one task: one pass a period";
    PATH_destroy(0xFFFFFFFFu);
    PATHI_setbindingsfortest(nullptr, nullptr);
    // A fresh track and an empty log follow, so that a surviving task would show: without a track
    // to refresh, the zero at tick 110 would prove nothing.
    Log().calls.clear();
    ASSERT_EQ(PATH_addmapfile(image.data(), static_cast<uint32_t>(image.size())), 0);
    ASSERT_EQ(PATH_createstream(kTrack0, "music\\score.mus", 1000), 0);
    ASSERT_EQ(PATH_settrackimp(kTrack0, new FakeTrack), 0);
    EXPECT_EQ(PassesAt(110), 0) << "the task went with the binding";
    PATH_destroy(0xFFFFFFFFu);
}

}  // namespace
}  // namespace test
