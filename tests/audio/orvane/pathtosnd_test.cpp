/*
 * Checks how the sound binding registers its periodic client and how the tracks it creates turn
 * setter calls into sound library calls. The track tests work on a recorder whose trace lines end
 * in @ and the lock depth, so @1 means inside the lock and @0 outside it. A stream track owns a
 * sound stream from creation to deletion and addresses it by handle 0 here, while a bank track
 * with nothing playing uses -1.
 */
#include "audio/orvane/pathtosnd.h"

#include "audio/orvane/pathi.h"
#include "tests/audio/orvane/sndbindingfixture.h"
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
    // An assertion, not an expectation, because the next line reads the first client entry.
    ASSERT_EQ(g_snd.count100hz, 1);
    EXPECT_EQ(g_snd.clients100hz[0], &PATHI_banktick);
    ASSERT_EQ(PATH_createsndbinding(), 0);
    EXPECT_EQ(g_snd.count100hz, 1) << "the replaced binding took its client away";
    PATHI_resetfortest();
    EXPECT_EQ(g_snd.count100hz, 0);
}

using SndTrackTest = SndBindingTest;

TEST_F(SndTrackTest, StreamTracksAreSizedFromTheirBufferAndRate) {
    // Buffer bytes are seconds x rate x 1000: 0.5 x 48 gives 24000, but 0.1 x 10 gives 1000, which
    // is raised to the overhead of 7840. A rate of 0 counts as 48. The packet numbers fit 15 a
    // second, halves going up: 0.5 s is 7.5 and gives 8, 1.5 s is 22.5 and gives 23.
    struct Case {
        float seconds;
        int rate;
        int packets;
        int buffer;
        bool defaultRate;
    };
    // The fake file binding's overhead for 4 requests is 7840 bytes.
    const Case cases[] = {
        {0.5f, 48, 8, 24000, false},
        {0.5f, 0, 8, 24000, true},
        {0.1f, 10, 2, 7840, false},
        {1.5f, 100, 23, 150000, false},
    };
    for (const Case& c : cases) {
        snd.calls.clear();
        Log().reports.clear();
        Path::IPathTrack* out = nullptr;
        ASSERT_EQ(m_binding->CreateStreamTrack(&out, 4, c.seconds, c.rate), 0);
        // For 8 packets this is 512 + 256 + 128 = 896, so the first case asks for 896 + 24000 =
        // 24896 bytes.
        const int control = 512 + 64 * 4 + 16 * c.packets;
        EXPECT_EQ(snd.Trace("SNDSTRM_create"),
                  (std::vector<std::string>{"SNDSTRM_create(4," + std::to_string(c.packets) + "," +
                                            std::to_string(control + c.buffer) + ")@0"}))
            << c.seconds;
        EXPECT_EQ(Reported("Could not calculate bytes per second for stream track, using 48.\n"), c.defaultRate);
        EXPECT_EQ(out->GetSoundHandle(), 0);
        delete out;
        EXPECT_EQ(snd.Trace("SNDSTRM_destroy"), (std::vector<std::string>{"SNDSTRM_destroy(0)@0"}));
    }
}

TEST_F(SndTrackTest, AFailedStreamCreationHandsOutNothingAndFreesItAll) {
    snd.Script("SNDSTRM_create", {-6});
    const size_t before = m_allocator.live.size();
    // Starts as a junk non-null value, so that the null below proves the failed call wrote it.
    Path::IPathTrack* out = reinterpret_cast<Path::IPathTrack*>(1);
    EXPECT_EQ(m_binding->CreateStreamTrack(&out, 4, 1.5f, 48), -6);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(Reported("SNDSTRM_create err = -6\n"));
    EXPECT_EQ(m_allocator.live.size(), before) << "track, requests, options and stream memory are freed";
    // Without buffer seconds no stream is made.
    ASSERT_EQ(m_binding->CreateStreamTrack(&out, 0, 0.0f, 48), 0);
    // -1 means that no sound stream exists; the 0 requests asked for are nevertheless kept as 1.
    EXPECT_EQ(out->GetSoundHandle(), -1);
    EXPECT_EQ(static_cast<Path::PathTrackSndStream*>(out)->MaxRequests(), 1);
    delete out;
}

TEST_F(SndTrackTest, BankTracksNeedSubBankSlots) {
    Path::IPathTrack* out = nullptr;
    // A bank track with no slots could hold no sub-bank, so creation refuses 0 and leaves the
    // pointer null.
    EXPECT_EQ(m_binding->CreateBankTrack(&out, 0), PATH_ERR_NOMEM);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(Reported("maxsubbanks"));
    ASSERT_EQ(m_binding->CreateBankTrack(&out, 3), 0);
    EXPECT_EQ(out->GetMaxSubBanks(), 3);
    EXPECT_EQ(out->FindSubBank(0), nullptr);
    EXPECT_NE(out->FindFreeSubBank(), nullptr);
    EXPECT_EQ(out->GetSoundHandle(), -1);
    delete out;
}

// Both kinds check a value before the sound library sees it; applied values
// reach it inside the lock.
TEST_F(SndTrackTest, SettersCheckTheirRangesAndApplyInsideTheLock) {
    auto bank = Bank();
    auto stream = Stream();
    struct Case {
        const char* what;
        int (*set)(Path::IPathTrack*, int);
        int value;
        int result;
        const char* bankCall;    // "" when nothing reaches the library
        const char* streamCall;
    };
    using T = Path::IPathTrack;
    // The rows run in order on the same two tracks, so their order counts: 127 is turned down with
    // -1 as unchanged because a new track starts there, and would be a real change after the row
    // that sets 64.
    const Case cases[] = {
        {"volume 128", [](T* t, int v) { return t->SetVolume(v); }, 128, -8, "", ""},
        {"volume -1", [](T* t, int v) { return t->SetVolume(v); }, -1, -8, "", ""},
        {"same volume", [](T* t, int v) { return t->SetVolume(v); }, 127, -1, "", ""},
        {"volume", [](T* t, int v) { return t->SetVolume(v); }, 64, 0, "SNDvol(-1,64)@1", "SNDSTRM_setvol(0,-1,64)@1"},
        {"pitch", [](T* t, int v) { return t->SetPitchMult(v); }, 0x4001, -8, "", ""},
        {"pitch", [](T* t, int v) { return t->SetPitchMult(v); }, 0x2000, 0, "SNDpitchmult(-1,8192)@1",
         "SNDSTRM_pitchmult(0,8192)@1"},
        {"stretch", [](T* t, int v) { return t->SetStretchMult(v); }, 0x7FF, -8, "", ""},
        {"stretch", [](T* t, int v) { return t->SetStretchMult(v); }, 0x2001, -8, "", ""},
        {"stretch", [](T* t, int v) { return t->SetStretchMult(v); }, 0x800, 0, "SNDCTRL_timemult(-1,2048)@1",
         "SNDSTRM_timemult(0,2048)@1"},
        {"dry", [](T* t, int v) { return t->SetDryLevel(v); }, 200, -8, "", ""},
        {"dry", [](T* t, int v) { return t->SetDryLevel(v); }, 90, 0, "SNDCTRL_drylevel(-1,90)@1",
         "SNDSTRM_drylevel(0,90)@1"},
        // The sound library has one effects bus and ends the program on another.
        {"fx bus 3", [](T* t, int v) { return t->SetFxSendLevel(3, v); }, 10, -8, "", ""},
        {"fx", [](T* t, int v) { return t->SetFxSendLevel(0, v); }, 10, 0, "SNDfxlevel(-1,0,10)@1",
         "SNDSTRM_fxlevel(0,0,10)@1"},
    };
    for (const Case& c : cases) {
        for (T* track : {static_cast<T*>(bank.get()), static_cast<T*>(stream.get())}) {
            snd.calls.clear();
            const bool isBank = track == bank.get();
            const int result = c.set(track, c.value);
            EXPECT_EQ(result, c.result) << c.what << (isBank ? " bank" : " stream");
            const std::string call = isBank ? c.bankCall : c.streamCall;
            EXPECT_EQ(snd.Trace(), call.empty() ? std::vector<std::string>{} : std::vector<std::string>{call})
                << c.what;
        }
    }
    // The getters give the last accepted value, and the reports name the refused ones in decimal:
    // 0x4001 is 16385, 0x7FF is 2047.
    EXPECT_EQ(bank->GetVolume(), 64);
    EXPECT_EQ(stream->GetPitchMult(), 0x2000);
    EXPECT_EQ(bank->GetStretchMult(), 0x800);
    EXPECT_EQ(stream->GetDryLevel(), 90);
    EXPECT_TRUE(Reported("SetVolume invalid volume 128\n"));
    EXPECT_TRUE(Reported("SetPitchMult invalid pitchmult 16385\n"));
    EXPECT_TRUE(Reported("SetStretchMult invalid stretchmult 2047\n"));
    // Zero here means that the setters gave back each lock they took.
    EXPECT_EQ(snd.depth, 0);
}

TEST_F(SndTrackTest, PauseIsPitchZeroAndResumeRestoresThePitchSetBefore) {
    auto stream = Stream();
    ASSERT_EQ(stream->SetPitchMult(0x1800), 0);
    snd.calls.clear();
    stream->Pause(1);
    EXPECT_EQ(stream->GetPitchMult(), 0);
    stream->Pause(1);  // paused twice: the pitch to restore stays
    stream->Pause(0);
    EXPECT_EQ(stream->GetPitchMult(), 0x1800);
    // The second Pause(1) sends nothing. Had it saved the current pitch, it would have stored 0
    // and Pause(0) would leave the stream stopped; instead 0x1800 comes back, 6144 in the trace.
    EXPECT_EQ(snd.Trace("SNDSTRM_pitchmult"),
              (std::vector<std::string>{"SNDSTRM_pitchmult(0,0)@1", "SNDSTRM_pitchmult(0,6144)@1"}));
}

}  // namespace
}  // namespace test
