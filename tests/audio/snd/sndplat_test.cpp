// Hardware voices on the recording device: classes, init and restore
// failures, stop, volume, pan, pitch, low-pass and the service.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/snd/cmn/sndvoice.h"
#include "audio/snd/mix/mix.h"
#include "audio/snd/mix/resample.h"
#include "audio/snd/xbox/sndplat.h"
#include "tests/audio/snd/sndfixture.h"

namespace {

using test::AbortOf;
using Result = platform::sound::Result;

// Works on voice records and driver buffers directly, and checks the calls that the recording
// device writes down as text. Hardware voices are numbered 0 to 175 by default, and higher numbers
// belong to the mixer.
class SndPlatformTest : public test::SndTest {
protected:
    // Starts a sound on voice `v`: hardware class `voiceclass`, or software
    // when voiceclass is -1.
    SNDHWBUF* Start(int32_t v, int32_t voiceclass, uint16_t rate = 22050, uint16_t pitch = 4096) {
        // Fills in the voice record by hand instead of going through the library's start. A pitch
        // of 4096 plays at the sample rate itself.
        SNDVOICE& r = g_snd.voices[v];
        r.state = SNDVOICE_INUSE;
        r.handle = v;
        r.primary = -1;
        r.channelcount = 1;
        r.channelvoices[0] = static_cast<int16_t>(v);
        r.playloc = voiceclass < 0 ? 0x24 : 0x420;
        r.samplerate = rate;
        r.finalpitch = pitch;
        r.drylevel = 127;
        r.finalvol = 1.0f;
        if (voiceclass < 0) {
            // The samples are static so that they stay valid after this function returns, while
            // the mixer voice still exists.
            static const int16_t kSilence[64] = {};
            MIX_playinit(v - g_snd.snapshot.hwvoices, 8, 1, kSilence, nullptr, nullptr, 1, 64, 0, 0, 0, 0, 0, 0);
            return nullptr;
        }
        // The returned buffer carries the device's buffer id, which the tests use to build the
        // expected call text. Software voices have no such buffer and return null.
        SNDHWBUF* buf = SNDDRV_takebuffer(voiceclass, v);
        SNDDRV_channel(v)->playing = 1;
        return buf;
    }
    // Finds the latest call of this name, or an empty string if there was none. The opening
    // bracket is part of the match, so "Release" does not also find "ReleaseBuffer".
    std::string Last(const std::string& name) {
        for (auto it = device.calls.rbegin(); it != device.calls.rend(); ++it)
            if (it->rfind(name + "(", 0) == 0) return *it;
        return "";
    }
};

TEST_F(SndPlatformTest, ReservationSplitsTheClassesAndConversionRefills) {
    EXPECT_EQ(AbortOf([] { SNDPLATFORM_reserveHardwareVoices(100); }),
              "SNDPLATFORM_reserveHardwareVoices - Reserving too many voices: 100.  Try again with less than 100.\n");
    // The reservation has to come before init, which then creates 176 - 10 = 166 buffers, 138 of
    // class 0 and 28 of class 1.
    EXPECT_EQ(SNDPLATFORM_reserveHardwareVoices(10), 0);
    InitFlat();
    EXPECT_EQ(g_snd.snapshot.hwvoices, 166);
    EXPECT_EQ(SNDDRV_freecount(0), 138);
    EXPECT_EQ(SNDDRV_freecount(1), 28);
    EXPECT_EQ(device.Count("CreateBuffer"), 166u);
    EXPECT_EQ(Last("SetEnvelope"), "SetEnvelope(166, 1, 2, 0, 0, 0, 0, 0, 255)");

    // One start more than class 1 has buffers. The 29th takes a free class 0 buffer, releases it
    // and creates it again as class 1, which lowers the class 0 count from 138 to 137.
    for (int32_t v = 0; v < 29; ++v) Start(v, 1);
    EXPECT_EQ(SNDDRV_freecount(1), 0);
    EXPECT_EQ(SNDDRV_playingcount(1), 29);
    EXPECT_EQ(SNDDRV_freecount(0), 137);
    EXPECT_EQ(device.Count("ReleaseBuffer"), 1u);
    EXPECT_EQ(Last("CreateBuffer"), "CreateBuffer(1)");
    SNDSYS_entercritical();
    // The stopped voice's buffer goes back to the free list of class 1, the class it was playing
    // in.
    SNDPLATFORM_stop(28);
    SNDSYS_leavecritical();
    EXPECT_EQ(SNDDRV_freecount(1), 1);
    EXPECT_EQ(g_snd.voices[28].state, SNDVOICE_FREE);
}

// For each listed call, nth chooses which occurrence fails. Among the releases, the first 176 are
// the voice buffers and the 177th is the mix buffer, which has its own message.
TEST_F(SndPlatformTest, EveryDeviceFailureAtInitAndRestoreAborts) {
    struct Case {
        const char* call;
        size_t nth;
        const char* message;
    };
    const Case init[] = {
        {"Open", 1, "Snd::System::Init - COULDN'T CREATE DIRECTSOUND.\n"},
        {"LoadEffectsProgram", 1, "SNDPLATFORM_init - COULDN'T DOWNLOAD EFFECT IMAGE.\n"},
        {"WriteEffectParameter", 1, "DSound_SetFxChannelLevel - PROBLEM CALLING SetEffectData.\n"},
        {"CreateBuffer", 30, "Snd::System::Init - COULDN'T CREATE HARDWARE VOICE BUFFER.\n"},
        {"SetBinLevels", 1, "Snd::System::Init - COULDN'T SET DIRECTSOUND MIX BUFFER BINS.\n"},
        {"SetEnvelope", 1, "Snd::System::Init - COULDN'T SET DIRECTSOUND BUFFER ENV.\n"},
        {"CreateRing", 1, "Snd::System::Init - COULDN'T CREATE DIRECTSOUND MIX BUFFER.\n"},
        {"AttachSamples", 1, "Snd::System::Init - COULDN'T SET DIRECTSOUND MIX BUFFER DATA.\n"},
        {"SetPlayCursor", 1, "Snd::System::Init - COULDN'T SET DIRECTSOUND MIX BUFFER POSITION.\n"},
        {"SetBinLevels", 177, "Snd::System::Init - COULDN'T SET DIRECTSOUND MIX BUFFER BINS.\n"},
        {"Start", 1, "Snd::System::Init - COULDN'T PLAY DIRECTSOUND MIX BUFFER.\n"},
    };
    for (const Case& c : init) {
        // A failed init leaves the library partly set up, so each case starts from a full reset.
        // Clearing the results keeps one case's planned failure out of the next.
        SNDI_resetfortests();
        SNDDRV_setthreadenabled(false);
        g_snd.opts.abortfunc = test::ThrowingAbort;
        device.results.clear();
        device.FailCall(c.call, Result::kFailed, c.nth);
        EXPECT_EQ(AbortOf([&] { SNDSYS_init(Heap(), kHeapBytes, SND_VERSION); }), c.message) << c.call;
    }
    const Case restore[] = {
        {"ReleaseBuffer", 1, "Snd::System::Restore - COULDN'T RELEASE DS2/3D BUFFER.\n"},
        {"Stop", 1, "Snd::System::Init - COULDN'T STOP DIRECTSOUND MIX BUFFER.\n"},
        {"IsPlaying", 1, "iSNDserve - COULDN'T GET BUFFER STATUS.\n"},
        {"ReleaseBuffer", 177, "Snd::System::Init - COULDN'T RELEASE DIRECTSOUND MIX BUFFER.\n"},
        {"Release", 1, "Snd::System::Restore - COULDN'T RELEASE DIRECTSOUND.\n"},
    };
    for (const Case& c : restore) {
        SNDI_resetfortests();
        SNDDRV_setthreadenabled(false);
        g_snd.opts.abortfunc = test::ThrowingAbort;
        device.results.clear();
        InitFlat();
        // The failure is planned after init, so that init completes and the error shows up in
        // restore.
        device.FailCall(c.call, Result::kFailed, c.nth);
        EXPECT_EQ(AbortOf([] { SNDSYS_restore(); }), c.message) << c.call;
    }
}

TEST_F(SndPlatformTest, RestoreReleasesWhatInitCreated) {
    InitFlat();
    SNDSYS_restore();
    // These are the 176 voice buffers and the mix buffer.
    EXPECT_EQ(device.Count("ReleaseBuffer"), 177u);
    EXPECT_EQ(device.Count("Release"), 1u);
    // Every block went back to the heap.
    char map[256];
    SNDMEM_heapmap(map, sizeof map);
    EXPECT_NE(std::string(map).find("Total main RAM in use: 0\n"), std::string::npos) << map;
}

TEST_F(SndPlatformTest, VolumeGoesThroughTheAttenuationTableAndPanPlacesIt) {
    InitFlat();
    SNDSYS_entercritical();
    SNDHWBUF* buf = Start(0, 0);
    const std::string id = std::to_string(buf->buffer);
    Snd::Hal::SetPan(0);  // azimuth 0: centre alone
    // Each pair is a mix bin and its level in hundredths of a decibel, with -10000 for silence.
    // Only the centre, bin 2, is at full level.
    EXPECT_EQ(Last("SetBinLevels"), "SetBinLevels(" + id + ", 2:0, 1:-10000, 5:-10000, 4:-10000, 0:-10000, 3:-10000)");
    g_snd.voices[0].azimuth = 8192;  // front right
    g_snd.voices[0].drylevel = 64;
    Snd::Hal::SetPan(0);
    EXPECT_EQ(Last("SetBinLevels"), "SetBinLevels(" + id + ", 2:-10000, 1:-601, 5:-10000, 4:-10000, 0:-10000, 3:-10000)");
    g_snd.voices[0].lfeonly = 1;
    Snd::Hal::SetPan(0);
    // With lfeonly set the azimuth no longer counts, and the same -601 goes to bin 3 alone.
    EXPECT_EQ(Last("SetBinLevels"), "SetBinLevels(" + id + ", 2:-10000, 1:-10000, 5:-10000, 4:-10000, 0:-10000, 3:-601)");
    // A new dry level re-applies the speaker bins, then the effect send (bin 11).
    g_snd.voices[0].lfeonly = 0;
    g_snd.voices[0].drylevel = 0;
    g_snd.voices[0].fxlevels[0] = 0.5f;
    // The count taken here shows that one dry level change makes exactly two device calls, in this
    // order. The dry level of 0 silences the speaker bins but not the effect send, which has its
    // own level.
    const size_t before = device.calls.size();
    SNDPLATFORM_setdryvol(0);
    ASSERT_EQ(device.calls.size(), before + 2);
    EXPECT_EQ(device.calls[before], "SetBinLevels(" + id + ", 2:-10000, 1:-10000, 5:-10000, 4:-10000, 0:-10000, 3:-10000)");
    EXPECT_EQ(device.calls[before + 1], "SetBinLevels(" + id + ", 11:-615)");  // 0.5 x 127 truncated to step 63
    EXPECT_EQ(SNDDRV_attenuation(1), -4200);
    // Steps above 127 give full level instead of reading past the table.
    EXPECT_EQ(SNDDRV_attenuation(200), 0);

    // Software voices take linear gains in the mixer.
    Start(200, -1);
    Snd::Hal::SetPan(200);
    const MIXVOICE* mix = MIX_voice(200 - 176);
    ASSERT_NE(mix, nullptr);
    EXPECT_FLOAT_EQ(mix->tgtdry[0], 1.0f);
    EXPECT_FLOAT_EQ(mix->tgtdry[1], 0.0f);
    // A location that is neither the software nor the hardware value used by Start must abort.
    g_snd.voices[200].playloc = 0x28;
    EXPECT_EQ(AbortOf([] { Snd::Hal::SetPan(200); }), "Hal::SetPan - UNKNOWN PLAYLOC.\n");
}

TEST_F(SndPlatformTest, PitchPausesAtZeroAndClampsTheFrequency) {
    InitFlat();
    SNDSYS_entercritical();
    SNDHWBUF* buf = Start(0, 1);
    const std::string id = std::to_string(buf->buffer);
    SNDPLATFORM_setpitch(0);
    EXPECT_EQ(Last("SetRate"), "SetRate(" + id + ", 22050)");
    // The rate is 22050 * 65535 / 4096, about 352794, so it is held at the upper limit of 191983.
    // The pitch of 30 further down gives about 161 and is raised to 188.
    g_snd.voices[0].finalpitch = 65535;
    SNDPLATFORM_setpitch(0);
    EXPECT_EQ(Last("SetRate"), "SetRate(" + id + ", 191983)");
    EXPECT_TRUE(Printed("[SND pitch] Warning - PITCH SET ABOVE DSP CAPABILITY, CLAMPING...\n"));
    g_snd.voices[0].finalpitch = 30;
    SNDPLATFORM_setpitch(0);
    EXPECT_EQ(Last("SetRate"), "SetRate(" + id + ", 188)");
    EXPECT_TRUE(Printed("[SND pitch] Warning - PITCH SET BELOW DSP CAPABILITY, CLAMPING...\n"));

    // A rate of 0 cannot be set on the device, so the voice is paused. The service must tell this
    // from a finished voice, or it would free a voice that is due to resume.
    g_snd.voices[0].finalpitch = 0;
    SNDPLATFORM_setpitch(0);
    EXPECT_EQ(device.Count("Pause"), 1u);
    SNDPLATFORM_service();  // not playing, but paused: not finished
    EXPECT_EQ(g_snd.voices[0].state, SNDVOICE_INUSE);
    g_snd.voices[0].finalpitch = 4096;
    SNDPLATFORM_setpitch(0);
    EXPECT_EQ(device.Count("Resume"), 1u);

    // A hardware stream stops at twice the sample rate.
    buf->packetplayer = 0;
    g_snd.voices[0].finalpitch = 9000;
    SNDPLATFORM_setpitch(0);
    EXPECT_EQ(Last("SetRate"), "SetRate(" + id + ", 44100)");
    buf->packetplayer = -1;

    Start(180, -1);
    SNDPLATFORM_setpitch(180);
    // The mixer steps through the source in 16.16 fixed point against its 48000 Hz output. 22050 /
    // 48000 becomes 30105, and a pitch of 4096 leaves it unchanged. Voice 180 is mixer voice 4.
    EXPECT_EQ(reinterpret_cast<const SFILTERRESAMPLE*>(MIX_voice(4)->resample)->step, ((22050u << 16) / 48000u * 4096u) >> 12);
    SNDDRV_channel(0)->playing = 2;
    EXPECT_EQ(AbortOf([] { SNDPLATFORM_setpitch(0); }),
              "SNDPLATFORM_setpitch - Unrecognized status for current voice.\n");
}

TEST_F(SndPlatformTest, LowPassCoefficientsAndTheFilterOffAboveTheTable) {
    // The coefficients rise with the index up to 249. From 250 on the value is 0, which turns the
    // filter off.
    const std::pair<int32_t, uint16_t> table[] = {{0, 32768},   {1, 33181},   {2, 37277}, {3, 39673},
                                                  {4, 41373},   {249, 65515}, {250, 0},   {255, 0}};
    for (auto [index, coefficient] : table) EXPECT_EQ(SNDDRV_lowpasscoefficient(index), coefficient) << index;

    InitFlat();
    SNDSYS_entercritical();
    const std::string id = std::to_string(Start(0, 0)->buffer);
    SNDPLATFORM_lowpass(0, 1000);
    // A cutoff of 1000 falls on index 31 of the table.
    EXPECT_EQ(Last("SetLowPass"), "SetLowPass(" + id + ", 1, " + std::to_string(SNDDRV_lowpasscoefficient(31)) + ", 65535)");
    SNDPLATFORM_lowpass(0, 0xFFFF);  // the play options' "no low-pass"
    EXPECT_EQ(Last("SetLowPass"), "SetLowPass(" + id + ", 1, 0, 65535)");
}

TEST_F(SndPlatformTest, TheServiceStopsFinishedVoicesAndChecksVoiceNumbers) {
    InitFlat();
    SNDSYS_entercritical();
    Start(0, 0);
    Start(1, 0);
    // The device answers are used up in list order, so false goes to voice 1 and true to voice 0.
    // Voice 0 must still be checked after voice 1 has been taken off the list.
    device.playing = {false, true};  // the list holds 1 then 0
    SNDPLATFORM_service();
    EXPECT_EQ(g_snd.voices[1].state, SNDVOICE_FREE);
    EXPECT_EQ(g_snd.voices[0].state, SNDVOICE_INUSE);
    EXPECT_EQ(SNDDRV_playingcount(0), 1);
    // Valid voices end at 207. The message goes on with a source line number, so only its
    // beginning is compared.
    const std::string message = AbortOf([] { SNDPLATFORM_stop(208); });
    EXPECT_EQ(message.rfind("SND LIBRARY CHECKVOICE - VOICE OF 208 OUT OF RANGE, audio/snd/xbox/sndplat.cpp LINE ", 0), 0u)
        << message;
    EXPECT_EQ(AbortOf([] { SNDVOICEI_free(1); }), "SNDVOICEI_free - VOICE 1 ALREADY FREE.\n");
}

TEST_F(SndPlatformTest, EffectLevelsStepTowardTheirTarget) {
    InitFlat();
    const std::string full = std::to_string(platform::sound::kEffectLevelFullScale);
    EXPECT_EQ(device.Count("WriteEffectParameter"), 8u);  // four levels and four clears
    EXPECT_EQ(Last("WriteEffectParameter"), "WriteEffectParameter(5, 36, 0)");
    // A step is 0.03 and the last one lands exactly on the target. From 1.0 to 0, 33 steps leave
    // 0.01 and the 34th finishes; to 0.5, 16 steps leave 0.02 and the 17th finishes.
    const std::pair<float, int> cases[] = {{0.0f, 34}, {0.5f, 17}};
    for (auto [target, passes] : cases) {
        SNDFX_settargetlevel(1.0f);
        while (SNDFX_currentlevel() != 1.0f) SNDFX_levelstep();
        SNDFX_settargetlevel(target);
        float before = 0;
        int count = 0;
        // The exact comparison works because the final step sets the target itself. The limit of
        // 100 ends the loop if the level never arrives.
        for (; SNDFX_currentlevel() != target && count < 100; ++count) {
            before = SNDFX_currentlevel();
            SNDFX_levelstep();
        }
        EXPECT_EQ(count, passes) << target;
        EXPECT_NEAR(before - target, passes == 17 ? 0.02f : 0.01f, 1e-5f);
    }
    EXPECT_EQ(AbortOf([] { DSound_SetFxChannelLevel(5, 1.0f, false); }),
              "DSound_SetFxChannelLevel - UNSUPPORTED CHANNEL INDEX.\n");
}

}  // namespace
