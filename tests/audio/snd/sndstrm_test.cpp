// The stream forms of the voice controls over a channel opened on a playing
// voice.
#include <gtest/gtest.h>

#include "audio/snd/cmn/sndstrm.h"
#include "tests/audio/snd/sndbankfixture.h"

namespace {

using test::AbortOf;
using test::BankWriter;

using SndStreamTest = test::SndBankTest;

TEST_F(SndStreamTest, StreamFormsReachTheVoiceAndKeepTheirOwnValues) {
    const int32_t h = Play(Add(BankWriter().Add(test::PcmTone(1000, 5))), 0);
    const int32_t s = SNDSTRMI_openfortests(h, 0.5f);
    ASSERT_GE(s, 0);
    SNDSYS_entercritical();
    EXPECT_EQ(SNDSTRM_getprogvol(s + 1), SNDERR_BADVOICE);
    EXPECT_EQ(SNDSTRM_drylevel(s + 1, 1), SNDERR_BADVOICE);
    EXPECT_EQ(SNDSTRM_fxlevel(-1, 0, 1), SNDERR_BADVOICE);
    EXPECT_EQ(SNDSTRM_timemult(99, 4096), SNDERR_BADVOICE);
    EXPECT_EQ(SNDSTRM_queuefile(s, 0, "a.snd", 0), SNDERR_BADVOICE);

    EXPECT_EQ(SNDSTRM_getprogvol(s), 127);  // the voice's own
    EXPECT_EQ(SNDSTRM_drylevel(s, 40), 0);
    EXPECT_EQ(SNDSTRMI_channel(s)->drylevel, 40);
    EXPECT_EQ(Voice(h).drylevel, 40);
    EXPECT_EQ(SNDSTRM_fxlevel(s, 0, 127), 0);
    EXPECT_FLOAT_EQ(SNDSTRMI_channel(s)->buslevels[0], 1.0f);
    EXPECT_FLOAT_EQ(Voice(h).fxlevels[0], 1.0f);
    EXPECT_EQ(SNDSTRM_timemult(s, 9000), 0);
    EXPECT_EQ(SNDSTRMI_channel(s)->timemult, 8192);
    EXPECT_TRUE(Printed("[SNDSTRM_timemult] Warning - timeMult of 9000 out of range, clamping to 8192.\n"));

    SNDstop(h);  // without its voice the stream answers its stored volume
    EXPECT_EQ(SNDSTRM_getprogvol(s), 64);
    EXPECT_EQ(SNDSTRM_drylevel(s, 10), 0);
    EXPECT_EQ(AbortOf([&] { SNDSTRM_drylevel(s, 128); }), "SNDSTRM_drylevel - LEVEL OF 128 IS OUT OF RANGE.\n");
    SNDSYS_entercritical();
    EXPECT_EQ(AbortOf([&] { SNDSTRM_fxlevel(s, 1, 0); }), "SNDSTRM_fxlevel - BUS OF 1 OUT OF RANGE.\n");
    SNDSYS_entercritical();
    EXPECT_EQ(AbortOf([&] { SNDSTRM_fxlevel(s, 0, -1); }), "SNDSTRM_fxlevel - LEVEL OF -1 IS OUT OF RANGE.\n");
}

}  // namespace
