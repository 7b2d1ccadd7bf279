#include "audio/orvane/pathtosnd.h"

#include "audio/orvane/pathi.h"
#include "tests/audio/snd/sndfixture.h"

namespace test {
namespace {

class PathToSndTest : public SndTest {
protected:
    void SetUp() override {
        PATHI_resetfortest();
        PATH_setallocator(&m_library, nullptr);
    }
    void TearDown() override { PATHI_resetfortest(); }

    RecordingAllocator m_library;
};

TEST_F(PathToSndTest, TheSoundBindingDrivesTheBankPassWhileItLives) {
    InitFlat();
    ASSERT_EQ(PATH_createsndbinding(), 0);
    ASSERT_EQ(g_snd.count100hz, 1);
    EXPECT_EQ(g_snd.clients100hz[0], &PATHI_banktick);
    ASSERT_EQ(PATH_createsndbinding(), 0);
    EXPECT_EQ(g_snd.count100hz, 1) << "the replaced binding took its client away";
    PATHI_resetfortest();
    EXPECT_EQ(g_snd.count100hz, 0);
}

}  // namespace
}  // namespace test
