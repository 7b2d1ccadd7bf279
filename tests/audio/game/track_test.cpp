// Tracks and performances: set-up and exit, generator type 1, the voice
// slots (take-over of released voices, wrapping, stereo pairs), the four
// renderers and the stereo stagger, the pitch ramp's limits, the variation
// modes, key-off by tone, the voices' end callback and the load's refusal
// of tracks a performance cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/audio/game/trackfixture.h"

namespace {

using test::SessionWriter;
using test::ToneBank;
using test::Track;

constexpr uint32_t kSound = 10;
// One END command at 1000. Perf() appends it once for each variation, so nvars 3 gives a track of
// three commands.
const std::vector<SessionWriter::Command> kIdle{{1000, TRACK_CMD_END, 0, 0}};

// Perf() builds most of the scenes here: it loads a session, makes an emitter and allocates a
// performance. It overwrites `session` and `emitter` on each call, so a test that loops over cases
// frees the performance first and then the session before it calls Perf() again.
class TrackLayerTest : public test::TrackTest {
protected:
    // A loaded track of `voicePoly` slots and `trackFlags`, its emitter and
    // an allocated performance of it.
    TrackPerformance* Perf(uint8_t voicePoly, uint32_t trackFlags = 0, bool loopingTones = false,
                           uint8_t templateFlags = 0, uint8_t varsel = 0, uint8_t nvars = 1) {
        SessionWriter::Emitter t = Track(kSound, {}, voicePoly, trackFlags);
        t.flags = templateFlags;
        t.varsel = varsel;
        t.nvars = nvars;
        for (uint8_t v = 0; v < nvars; ++v) t.commands.push_back(kIdle[0]);
        // Three tones, so ToneAt() takes 0 to 2. A test can key two tones and still have a third
        // that no voice plays.
        session = Load(SessionWriter().Add(ToneBank(3, loopingTones)).Add(t));
        if (session == nullptr) return nullptr;
        emitter = Emitter(kSound, session);
        // The performance is allocated but not started. Tests that need the PLAYING state call
        // Sequence_Start themselves.
        return Sequence_AllocPerf(emitter, TrackOf(emitter), 1.0f, 0);
    }
    const uint8_t* ToneAt(const TrackPerformance* p, uint16_t i) const { return GetInstrumentTone(p->pins, i); }
    // Slots and started voices of one note of tone `tone`.
    AVoice** Note(TrackPerformance* p, uint16_t tone = 0, bool looping = false) {
        // The result points into p->voices, which lets a test compare it with &p->voices[i] to see
        // which slot was chosen. It is null when no slot can be had, and then nothing is started.
        AVoice** slots = Track_RndrAllocVoices(p, 100, looping);
        if (slots != nullptr) Track_StartVoices(p, slots, ToneAt(p, tone), 100, 1.0f);
        return slots;
    }
    // Covers every slot, not just the ones the polyphony allows. A performance of polyphony 4
    // therefore has to show zeros in its last four places.
    static std::vector<int> Slots(const TrackPerformance* p) {
        std::vector<int> out;
        for (uint32_t s = 0; s < TRACK_MAX_VOICES; ++s) out.push_back(p->voices[s] != nullptr ? 1 : 0);
        return out;
    }

    ASession* session = nullptr;
    EmitterInstance* emitter = nullptr;
};

TEST_F(TrackLayerTest, APerformanceIsLinkedToItsEmitterAndItsExitSendsTheEndEvent) {
    TrackPerformance* p = Perf(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->state, PERFORMANCE_STATE_ALLOCATED);
    EXPECT_EQ(emitter->track, p);
    EXPECT_EQ(p->pemit, emitter);
    EXPECT_EQ(p->guid, kSound);
    EXPECT_EQ(p->session, session);
    EXPECT_EQ(p->maxVoicePolyphony, 3);
    EXPECT_EQ(p->pins, TrackOf(emitter)->instrument);
    // No variation is chosen at allocation; Track_SetupVariation does that later.
    EXPECT_EQ(p->var, TRACK_VAR_NONE);
    EXPECT_EQ(p->pfRender, &TrackRenderMono);
    EXPECT_EQ(Emitter_TrackEventCount(), 0u);

    Sequence_FreePerf(p);
    EXPECT_EQ(emitter->track, nullptr);
    ASSERT_EQ(Emitter_TrackEventCount(), 1u);
    EXPECT_EQ(Emitter_TrackEventAt(0)->instance, emitter);
    EXPECT_EQ(Emitter_TrackEventAt(0)->reason, EMITTER_TRACK_CB_END);
    // p is read after it was freed: its record stays in place and carries the FREE state.
    EXPECT_EQ(p->state, PERFORMANCE_STATE_FREE);
}

// The update is called with no performance, as on a first start, and allocPerf directly. Neither
// yields a performance, and together they record a single END event.
TEST_F(TrackLayerTest, ATrackOfGeneratorTypeOneStartsNothingAndEndsAtOnce) {
    session = Load(SessionWriter().Add(ToneBank(1)).Add(Track(kSound, kIdle, 1, TRACK_FLAG_GENTYPE1)));
    ASSERT_NE(session, nullptr);
    emitter = Emitter(kSound, session);
    const TrackGenInterface* gen = Track_GetGenInterface(TrackOf(emitter));
    ASSERT_NE(gen, nullptr);
    const EmitterTrackParams u{emitter, TrackOf(emitter), 1.0f, 0, EMITTER_UPD_START, 255};
    EXPECT_FALSE(gen->updatePerf(nullptr, &u));
    EXPECT_EQ(gen->allocPerf(emitter, TrackOf(emitter), 1.0f, 0), nullptr);
    EXPECT_EQ(Events(EMITTER_TRACK_CB_END), 1u);
    uint32_t used, free;
    Sequence_GetStats(&used, &free);
    EXPECT_EQ(used, 0u);
}

TEST_F(TrackLayerTest, ReleasedVoicesAreTakenOverAndLockedOnesRefuseANote) {
    TrackPerformance* p = Perf(3, 0, true);
    ASSERT_NE(p, nullptr);
    // Looping notes take slots 0, 1 and 2 in turn and keep them locked.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Note(p, 0, true), &p->voices[i]);
    EXPECT_EQ(Note(p, 0, true), nullptr) << "three locked voices hold every slot";
    EXPECT_EQ(Voices(p), 3u);

    AVoice* released = p->voices[1];
    // Stopping the voice is enough to free its slot for a new note, with no Voice_Update in
    // between.
    Voice_Stop(released);
    EXPECT_EQ(Note(p, 0, true), &p->voices[1]);
    EXPECT_NE(p->voices[1], released);
    // Still 3: the voice that was taken over leaves the count as the new one joins it.
    EXPECT_EQ(Voices(p), 3u);
}

// One-shot voices are not locked as looping ones are, so a full set of slots does not refuse the
// note. The fifth takes the place of the oldest and the count stays at 4.
TEST_F(TrackLayerTest, TheFifthOneShotNoteOnFourSlotsReusesSlotZero) {
    TrackPerformance* p = Perf(4);
    ASSERT_NE(p, nullptr);
    std::vector<AVoice**> slots;
    for (int i = 0; i < 5; ++i) slots.push_back(Note(p));
    EXPECT_EQ(slots, (std::vector<AVoice**>{&p->voices[0], &p->voices[1], &p->voices[2], &p->voices[3], &p->voices[0]}));
    EXPECT_EQ(Voices(p), 4u);
}

TEST_F(TrackLayerTest, StereoVoicesComeInPairsRenderedLeftAndRightAndDry) {
    TrackPerformance* p = Perf(4, TRACK_FLAG_STEREO);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pfRender, &TrackRenderStereo);
    // Polyphony counts voices, not notes: four slots hold two stereo notes, the first on slots 0
    // and 1, the second on 2 and 3.
    EXPECT_EQ(Note(p), &p->voices[0]);
    EXPECT_EQ(Note(p), &p->voices[2]);
    EXPECT_EQ(Slots(p), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Voices(p), 4u);
    TrackRender(p);
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_NE(p->voices[s]->flags & VOICE_FLAG_DRY, 0);
        // The azimuth is a full turn in 16 bits: 49152 is three quarters of 65536, the left, and
        // 16384 one quarter, the right. Even slots are left, odd ones right.
        EXPECT_EQ(Provider().GetChannel(p->voices[s]->channel).azim, s % 2 == 0 ? 49152 : 16384) << "slot " << s;
    }
}

TEST_F(TrackLayerTest, AStaggeredPairStartsItsChannelsOneFrameApartAlternately) {
    TrackPerformance* p = Perf(4, TRACK_FLAG_STEREO_STAGGER);
    ASSERT_NE(p, nullptr);
    const auto pending = [p] {
        std::vector<int> out;
        // The null check is needed because slots 2 and 3 stay empty until the second note.
        for (uint32_t s = 0; s < 4; ++s)
            out.push_back(p->voices[s] != nullptr && (p->voices[s]->flags & VOICE_FLAG_START_PENDING) != 0 ? 1 : 0);
        return out;
    };
    Note(p);  // the first pair's odd channel starts late
    TrackRender(p);
    EXPECT_EQ(pending(), (std::vector<int>{0, 1, 0, 0}));
    Note(p);  // the second pair's even one
    TrackRender(p);
    // The same render that holds back slot 2 starts slot 1, which had waited since the frame
    // before.
    EXPECT_EQ(pending(), (std::vector<int>{0, 0, 1, 0}));
    // With no new note, a further render starts the last waiting channel and leaves nothing
    // pending.
    TrackRender(p);
    EXPECT_EQ(pending(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(TrackLayerTest, RenderersTurnLevelAttenuationDopplerAndYawIntoTheVoice) {
    // The first voice of each: stereo pairs put it on the left unless positional.
    const struct {
        uint8_t templateFlags;
        uint32_t trackFlags;
        uint8_t vol;
        uint32_t pitch;
        uint16_t azim;
    } cases[] = {
        {0, 0, 100, 4096, 0},                                          // mono: velocity x level, ahead
        {0, TRACK_FLAG_STEREO, 100, 4096, 49152},                      // stereo: left
        {EMITTER_FLAG_POSITIONAL, 0, 50, 5120, 5215},                  // 3-D: x attn, Doppler, listener yaw
        {EMITTER_FLAG_POSITIONAL, TRACK_FLAG_STEREO, 50, 5120, 5215},  // 3-D stereo: both at the listener yaw
    };
    for (const auto& c : cases) {
        TrackPerformance* p = Perf(2, c.trackFlags, false, c.templateFlags);
        ASSERT_NE(p, nullptr);
        // These inputs are set for all four cases, but only positional ones use them. Volume
        // becomes 100 x 0.5 = 50 and pitch 4096 x 1.25 = 5120. A yaw of 0.5 rad is 0.5 / 2 pi of a
        // turn, and that x 65536 is 5215. The other cases keep 100, 4096 and their fixed azimuth.
        p->attn = 0.5f;
        emitter->dopplerFactor = 1.25f;
        emitter->azimuth = 0.5f;
        Note(p);
        TrackRender(p);
        const SoundChannel& ch = Provider().GetChannel(p->voices[0]->channel);
        EXPECT_EQ(ch.vol, c.vol);
        EXPECT_EQ(ch.pitchMult, c.pitch);
        EXPECT_EQ(ch.azim, c.azim);
        // Mono leaves slot 1 empty. In a stereo pair it is the right channel, unless the emitter
        // is positional, when both channels share one azimuth.
        if (p->voices[1] != nullptr) {
            EXPECT_EQ(Provider().GetChannel(p->voices[1]->channel).azim, c.templateFlags != 0 ? c.azim : 16384);
        }
        // The performance points at the session and its instrument, so it goes before the session
        // does.
        Sequence_FreePerf(p);
        ASSERT_TRUE(Sessions().FreeSession(session));
    }
}

TEST_F(TrackLayerTest, APitchRampStopsItsPerformanceHardAtEitherLimit) {
    // Ticks of 0.03 s: up by 3.0 takes 3 seconds (the sum may land a rounding
    // short of 4), down by 1.0 one second.
    const struct {
        // Pitch change per millisecond: a tick of 30 ms moves the bend by 0.03. From 1.0 up to 4.0
        // takes 3.0 / 0.03 = 100 ticks, and down to 0.0 takes 1.0 / 0.03 = 33.3, so the 34th tick
        // gets there.
        float ramp;
        int firstStop, lastStop;
    } cases[] = {{0.001f, 100, 101}, {-0.001f, 34, 34}};
    for (const auto& c : cases) {
        TrackPerformance* p = Perf(2);
        ASSERT_NE(p, nullptr);
        // The loop below runs only while the state is PLAYING, so an allocated performance that
        // was not started would leave it with no ticks counted.
        ASSERT_TRUE(Sequence_Start(p, 0, 0));
        Note(p);
        p->pitchRamp = c.ramp;
        int ticks = 0;
        // The cap of 200 ends the loop if the ramp never stops the performance; the lastStop check
        // then fails instead of the test hanging.
        while (p->state == PERFORMANCE_STATE_PLAYING && ticks < 200) {
            Track_Tick(p, 0.03f);
            ++ticks;
        }
        EXPECT_GE(ticks, c.firstStop) << c.ramp;
        EXPECT_LE(ticks, c.lastStop) << c.ramp;
        EXPECT_EQ(p->state, PERFORMANCE_STATE_STOPPED) << c.ramp;
        // The bend is clamped to the limit itself, so the last step leaves no overshoot and exact
        // comparison works.
        EXPECT_EQ(p->pitchBend, c.ramp > 0 ? 4.0f : 0.0f);
        EXPECT_EQ(Slots(p), (std::vector<int>(8, 0)));
        Sequence_FreePerf(p);
        ASSERT_TRUE(Sessions().FreeSession(session));
    }
}

// Each case makes four choices in a row on one performance, because the ordered modes depend on
// the choice before. Mode 4 with three variations gives 0, 1, 2 and wraps to 0.
TEST_F(TrackLayerTest, VariationModesChooseInTheirOrder) {
    const struct {
        uint8_t mode;
        uint8_t nvars;
        uint32_t counter;
        std::vector<int> choices;
    } cases[] = {
        {4, 3, 0, {0, 1, 2, 0}},
        {5, 2, 0, {0, 1, 0, 1}},
        {2, 2, 0, {0, 1, 0, 1}},  // never the same twice, whatever is drawn
        {2, 2, 777, {0, 1, 0, 1}},
        {1, 1, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        TrackPerformance* p = Perf(1, 0, false, 0, c.mode, c.nvars);
        ASSERT_NE(p, nullptr);
        // Set after Perf() and just before the choices, so each case draws from a known place in
        // the random sequence. Mode 2 is run from 0 and from 777 to show that its answer does not
        // depend on the draw.
        g_randomFloatCounter = c.counter;
        std::vector<int> got;
        for (size_t i = 0; i < c.choices.size(); ++i) {
            Track_SetupVariation(p, TRACK_VAR_NONE);
            got.push_back(p->var);
        }
        EXPECT_EQ(got, c.choices) << "mode " << int{c.mode};
        Sequence_FreePerf(p);
        ASSERT_TRUE(Sessions().FreeSession(session));
    }
}

TEST_F(TrackLayerTest, RandomModesDrawFromOneFewerThanTheVariations) {
    TrackPerformance* p = Perf(1, 0, false, 0, 1, 4);
    ASSERT_NE(p, nullptr);
    std::vector<int> expected;
    // The expected values use the same generator with a factor of 3, one less than the four
    // variations: a draw of 0.5 gives 1.5, cut to 1.
    for (int i = 0; i < 8; ++i) expected.push_back(static_cast<int>(RandomFloat() * 3.0f));
    // Rewinds the generator to where SetUp put it, so that Track_SetupVariation gets the same
    // eight draws. The match relies on Perf() drawing none itself.
    g_randomFloatCounter = 0;
    std::vector<int> got;
    for (int i = 0; i < 8; ++i) {
        Track_SetupVariation(p, TRACK_VAR_AUTO);
        got.push_back(p->var);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(TrackLayerTest, ModeThreeAvoidsTheTracksLastChoiceAcrossItsPerformances) {
    TrackPerformance* a = Perf(1, 0, false, 0, 3, 2);
    ASSERT_NE(a, nullptr);
    EmitterInstance* other = Emitter(kSound, session);
    // Allocated directly, since Perf() would load a second session and the two performances would
    // no longer share one track.
    TrackPerformance* b = Sequence_AllocPerf(other, TrackOf(other), 1.0f, 0);
    ASSERT_NE(b, nullptr);
    std::vector<int> got;
    for (TrackPerformance* p : {a, b, a, b}) {
        Track_SetupVariation(p, TRACK_VAR_NONE);
        got.push_back(p->var);
    }
    // The last choice is remembered with the track. With two variations each performance must take
    // the one the other just left; a memory in each performance would not keep b's first choice
    // away from a's.
    EXPECT_EQ(got, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(TrackLayerTest, AFixedVariationPastTheLastIsReportedAndClamped) {
    TrackPerformance* p = Perf(1, 0, false, 0, 0, 3);
    ASSERT_NE(p, nullptr);
    Track_SetupVariation(p, 1);
    EXPECT_EQ(p->var, 1);
    Track_SetupVariation(p, 7);
    // Three variations are numbered 0 to 2, so 7 becomes 2. The report names the emitter by its
    // sound id, 10.
    EXPECT_EQ(p->var, 2);
    EXPECT_TRUE(Reported("Track_SetupVariation(tmpl 10, trk 0, var 7): bad var (max 2)\n"));
}

TEST_F(TrackLayerTest, AKeyOffStopsTheNewestVoiceOfItsToneOnly) {
    TrackPerformance* p = Perf(4);
    ASSERT_NE(p, nullptr);
    // Slots 0, 1 and 2 now hold tones 0, 1 and 0.
    Note(p, 0);
    Note(p, 1);
    Note(p, 0);
    const auto stopped = [p] {
        std::vector<int> out;
        // The slots can be read without a null check because no Voice_Update runs in this test, so
        // stopped voices stay in place.
        for (uint32_t s = 0; s < 3; ++s) out.push_back((p->voices[s]->flags & VOICE_FLAG_STOPPED) != 0 ? 1 : 0);
        return out;
    };
    // No voice plays tone 2, so this key-off changes nothing.
    Track_StopVoicesOfTone(p, ToneAt(p, 2));
    EXPECT_EQ(stopped(), (std::vector<int>{0, 0, 0}));
    Track_StopVoicesOfTone(p, ToneAt(p, 0));
    EXPECT_EQ(stopped(), (std::vector<int>{0, 0, 1}));
    // Slot 2 is already stopped and is passed over, so the second key-off reaches the older voice
    // in slot 0.
    Track_StopVoicesOfTone(p, ToneAt(p, 0));
    EXPECT_EQ(stopped(), (std::vector<int>{1, 0, 1}));
}

TEST_F(TrackLayerTest, ASoftStopEndsWhenItsLastVoiceEndsAndAHardStopAtOnce) {
    TrackPerformance* p = Perf(4);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Sequence_Start(p, 0, 0));
    Note(p);
    Note(p);
    Track_StopVoices(p, false);
    EXPECT_EQ(p->state, PERFORMANCE_STATE_STOPPING);
    EXPECT_EQ(Voices(p), 2u);
    // Only voices are updated, with no track cycle: the end of the last voice is what moves the
    // performance to STOPPED. The limit of 6 keeps a voice that never ends from hanging the test.
    for (int i = 0; i < 6 && p->state == PERFORMANCE_STATE_STOPPING; ++i) Voice_Update();
    EXPECT_EQ(p->state, PERFORMANCE_STATE_STOPPED);
    EXPECT_EQ(Voices(p), 0u);
    EXPECT_EQ(Slots(p), (std::vector<int>(8, 0)));

    // A stopped performance can be started again without a new allocation.
    ASSERT_TRUE(Sequence_Start(p, 0, 0));
    Note(p);
    Track_StopVoices(p, true);
    EXPECT_EQ(p->state, PERFORMANCE_STATE_STOPPED);
    EXPECT_EQ(Slots(p), (std::vector<int>(8, 0)));
    // A hard stop empties the slot at once, but the voice record returns to the pool only at the
    // next Voice_Update.
    EXPECT_EQ(FreeVoices(), MAX_VOICES - 1) << "the deleted voice waits for its channel";
    Voice_Update();
    EXPECT_EQ(FreeVoices(), MAX_VOICES);
}

// Each case breaks one limit and keeps the other value valid: polyphony 9 is over the maximum of
// 8, and 0 variations is under the minimum of 1. Perf() is not used because the load itself has to
// fail.
TEST_F(TrackLayerTest, ATrackThePerformancesCannotHoldRefusesItsSession) {
    const struct {
        uint8_t voicePoly;
        uint8_t nvars;
        const char* report;
    } cases[] = {
        {9, 1, "bad voice polyphony 9 (min: 1, max: 8).\n"},
        {1, 0, "there must be at least 1 variation on a sequencer track.\n"},
    };
    for (const auto& c : cases) {
        SessionWriter::Emitter t = Track(kSound, kIdle, c.voicePoly);
        t.nvars = c.nvars;
        ASSERT_EQ(Load(SessionWriter().Add(ToneBank(1)).Add(t)), nullptr);
        EXPECT_EQ(Sessions().FindAudioScriptById(kSound), nullptr);
        // Assertions are recorded only in builds where kReportsChecks is set. The refusal and its
        // report below are expected in either kind of build.
        EXPECT_EQ(asserts.reports.empty(), !test::kReportsChecks);
        EXPECT_EQ(Asserted(c.report), test::kReportsChecks) << c.report;
        EXPECT_TRUE(Reported("track of emitter 0 (sound 10) refused.\n")) << c.report;
        // Cleared so that the next case cannot pass on this one's assertion.
        asserts.reports.clear();
    }
}

}  // namespace
