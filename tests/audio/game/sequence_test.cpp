// The sequencer and its performance pool: frame-quantised waits, the random
// start delay, ends and loops with variations, key-on levels, pitch and
// velocity spreads, per-note modifiers, the pitch operands, bad commands at
// run time and their repairs at load; polyphony limits, smooth stealing,
// mildew, the start and stop rules of the track kinds, the order of the
// active list and sessions flushed and freed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/byteorder.h"
#include "tests/audio/game/trackfixture.h"

namespace {

using test::SessionWriter;
using test::ToneBank;
using test::Track;
using Cmd = SessionWriter::Command;

constexpr uint32_t kSound = 20;
// Seconds that one frame advances. Command waits are in milliseconds, so a wait of 60 takes two
// ticks.
constexpr float kTick = 0.03f;

class SequencerTest : public test::TrackTest {
protected:
    // Loads one track of the tone bank and gives an emitter of it. Looping
    // tones hold their voices: the provider has no bank here, so one-shot
    // voices end as soon as they are polled.
    EmitterInstance* Load1(SessionWriter::Emitter track, bool loopingTones = true, size_t tones = 3) {
        // The session is kept in the fixture, since tests later flush or free it. A failed load
        // gives a null emitter, which the tests check before playing.
        session = Load(SessionWriter().Add(ToneBank(tones, loopingTones)).Add(track));
        return session != nullptr ? Emitter(track.soundId, session) : nullptr;
    }
    static int ToneOf(const TrackPerformance* p, const AVoice* v) {
        // Voices refer to their tone by address, so the index is found by comparing pointers over
        // the instrument's tones; -1 means the voice plays none of them.
        for (uint16_t t = 0; t < p->pins->ntones; ++t)
            if (GetInstrumentTone(p->pins, t) == v->tone) return t;
        return -1;
    }
    static uint32_t Used() {
        uint32_t used, free;
        Sequence_GetStats(&used, &free);
        return used;
    }
    static std::vector<float> ActiveAttns() {
        std::vector<float> out;
        // Follows the pool's own order, loudest first, so back() is the quietest active
        // performance.
        for (TrackPerformance* p = Sequence_FirstActive(); p != nullptr; p = Sequence_NextActive(p))
            out.push_back(p->attn);
        return out;
    }

    ASession* session = nullptr;
};

TEST_F(SequencerTest, WaitsAreCountedInWholeTicksAndZeroWaitsRunInTheSameTick) {
    EmitterInstance* e = Load1(Track(kSound, {{0, TRACK_CMD_KEYON, 0, 100},
                                              {0, TRACK_CMD_KEYON, 1, 100},
                                              {0, TRACK_CMD_KEYON, 2, 100},
                                              {100, TRACK_CMD_KEYON, 0, 100},
                                              {1000, TRACK_CMD_END, 0, 0}}));
    ASSERT_NE(e, nullptr);
    TrackPerformance* p = Play(e);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->state, PERFORMANCE_STATE_PLAYING);
    std::vector<uint32_t> voices;
    for (int tick = 0; tick <= 4; ++tick) {
        Frame(kTick);
        voices.push_back(Voices(p));
    }
    // The fourth note's 0.1 s: ticks 0 to 3 add 0.03 each, tick 4 begins at 0.12.
    EXPECT_EQ(voices, (std::vector<uint32_t>{3, 3, 3, 3, 4}));
}

TEST_F(SequencerTest, AStartDelayWaitsARandomPartOfItBeforeTheFirstCommand) {
    SessionWriter::Emitter t = Track(kSound, {{0, TRACK_CMD_KEYON, 0, 100}, {1000, TRACK_CMD_END, 0, 0}});
    t.startDelay = 200.0f;
    EmitterInstance* e = Load1(t);
    ASSERT_NE(e, nullptr);
    const float drawn = RandomFloat();
    // RandomFloat draws by this counter. Taking one value and setting the counter back makes the
    // performance draw the same value, so the test can predict the delay.
    g_randomFloatCounter = 0;
    TrackPerformance* p = Play(e);
    ASSERT_NE(p, nullptr);
    // The delay is stored as negative time in the first command, in seconds. Even a command with
    // no wait has to let the clock climb to 0 first.
    EXPECT_FLOAT_EQ(p->timeInCmd, -(drawn * 0.001f * 200.0f));
    int ticks = 0;
    while (Voices(p) == 0 && ticks < 20) {
        Frame(kTick);
        ++ticks;
    }
    // A tick runs the due commands before it adds its own time, hence the extra 1. With a draw of
    // 0.5 the delay is 0.1 s, or 3.33 ticks: four ticks bring the clock to 0.02 and the fifth
    // plays the note. The small subtraction keeps a quotient that is whole, but for rounding, from
    // going up by one.
    EXPECT_EQ(ticks, 1 + static_cast<int>(std::ceil(drawn * 0.2f / kTick - 1e-4f)));
}

TEST_F(SequencerTest, AnEndWithoutLoopWaitsForTheVoicesAndThePerformanceIsFreedAfter) {
    EmitterInstance* e = Load1(Track(kSound, {{0, TRACK_CMD_KEYON, 0, 100}, {20, TRACK_CMD_END, 0, 0}}), false);
    ASSERT_NE(e, nullptr);
    TrackPerformance* p = Play(e);
    Frame(kTick);
    // The second tick begins at 0.03 s, past the 20 ms wait, so the end command runs here. The
    // performance may only be freed, and its end event sent, once the voice has finished.
    Frame(kTick);
    EXPECT_EQ(p->state, PERFORMANCE_STATE_STOPPING) << "its one-shot voice still plays";
    for (int i = 0; i < 8 && e->track != nullptr; ++i) Frame(kTick);
    EXPECT_EQ(e->track, nullptr);
    EXPECT_EQ(Used(), 0u);
    EXPECT_EQ(Events(EMITTER_TRACK_CB_END), 1u);
}

TEST_F(SequencerTest, ALoopMovesOnFromTheStartOfANewlyChosenVariationAndSendsTheLoopEvent) {
    // Two variations of four commands. The operand 2 of the end command counts from the start of
    // the variation chosen next and so lands on its key-on, past the two NOPs. The variations play
    // different tones, which lets the last check tell whose note the second voice is.
    SessionWriter::Emitter t = Track(kSound,
                                     {{0, TRACK_CMD_NOP, 0, 0},
                                      {0, TRACK_CMD_NOP, 0, 0},
                                      {0, TRACK_CMD_KEYON, 0, 100},
                                      {50, TRACK_CMD_END, 2, 0},
                                      {0, TRACK_CMD_NOP, 0, 0},
                                      {0, TRACK_CMD_NOP, 0, 0},
                                      {0, TRACK_CMD_KEYON, 1, 100},
                                      {50, TRACK_CMD_END, 2, 0}},
                                     4, TRACK_FLAG_LOOPING | TRACK_FLAG_LOOP_EVENT);
    t.nvars = 2;
    t.varsel = 4;
    EmitterInstance* e = Load1(t);
    ASSERT_NE(e, nullptr);
    TrackPerformance* p = Play(e);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->var, 0);
    for (int i = 0; i < 3; ++i) Frame(kTick);  // the end runs in tick 2
    EXPECT_EQ(p->var, 1);
    EXPECT_EQ(p->pcurCmd, p->pvarStart + 3 * 8) << "the key-on at the third command ran, the end waits";
    EXPECT_EQ(Events(EMITTER_TRACK_CB_LOOP), 1u);
    ASSERT_EQ(Voices(p), 2u);
    EXPECT_EQ(ToneOf(p, p->voices[1]), 1);
}

TEST_F(SequencerTest, WithFixedVariationsALoopCountsFromTheEndItself) {
    // Here operand 0 means the end command itself and not the start of the track. Over the 12
    // frames the end runs again each time its 60 ms have passed, while the key-on before it is not
    // reached again.
    EmitterInstance* e = Load1(Track(kSound, {{0, TRACK_CMD_KEYON, 0, 100}, {60, TRACK_CMD_END, 0, 0}}, 4,
                                     TRACK_FLAG_LOOPING));
    ASSERT_NE(e, nullptr);
    TrackPerformance* p = Play(e);
    for (int i = 0; i < 12; ++i) Frame(kTick);
    EXPECT_EQ(p->state, PERFORMANCE_STATE_PLAYING);
    EXPECT_EQ(p->pcurCmd, p->pvarStart + 8) << "the end repeats after its wait";
    EXPECT_EQ(Voices(p), 1u) << "the key-on before it runs once";
}

TEST_F(SequencerTest, AKeyOnPlaysAtTheEmittersAttenuationAndNotAtAll) {
    EmitterInstance* e = Load1(Track(kSound, {{0, TRACK_CMD_KEYON, 0, 100}, {1000, TRACK_CMD_END, 0, 0}}));
    ASSERT_NE(e, nullptr);
    // Allocated and started by hand, because an update at attenuation 0 does not start a track.
    TrackPerformance* p = Sequence_AllocPerf(e, TrackOf(e), 0.0f, 0);
    ASSERT_TRUE(Sequence_Start(p, 0, 0));
    Frame(kTick);
    EXPECT_EQ(Voices(p), 0u) << "attenuation 0 gives base volume 0";
    EXPECT_EQ(FreeVoices(), MAX_VOICES);
    // A note at volume 0 is skipped before a voice is asked for: it takes none from the pool and
    // is not reported as a failed key-on.
    EXPECT_FALSE(Printed("couldn't KeyOn"));
}

TEST_F(SequencerTest, APitchRangeSpreadsEachNoteAroundOne) {
    SessionWriter::Emitter t = Track(kSound, {{0, TRACK_CMD_KEYON, 0, 100}, {1000, TRACK_CMD_END, 0, 0}});
    t.pitchRange = 0.5f;
    EmitterInstance* e = Load1(t);
    ASSERT_NE(e, nullptr);
    // The factor is 0.5 + 2r, with r the draw times the range, so it runs from 0.5 to 1.5. A draw
    // of 0.5 gives r = 0.25 and a factor of 1, which is pitch 4096.
    const float r = RandomFloat() * 0.5f;
    g_randomFloatCounter = 0;
    TrackPerformance* p = Play(e);
    Frame(kTick);
    ASSERT_EQ(Voices(p), 1u);
    EXPECT_EQ(p->voices[0]->pitch, static_cast<int32_t>(4096.0f * (r + r + 0.5f)));
}

TEST_F(SequencerTest, AnAttenuationSpreadKeepsSuccessiveFactorsATenthApart) {
    const float drawn = RandomFloat();
    // This comes to 1 - 0.5 x draw. When it falls within 0.1 of the last factor, the note uses the
    // last factor moved by 0.1 towards the side the new one lies on. With a draw of 0.4, f is 0.8:
    // after 0.75 the note uses 0.85, after 0.85 it uses 0.75, and after 0.3 it uses 0.8 as drawn.
    const float f = 1.0f - (drawn * (0.05f * 0.5f)) * 20.0f;
    const struct {
        float last;
        float used;
    } cases[] = {{f - 0.05f, f - 0.05f + 0.1f}, {f + 0.05f, f + 0.05f - 0.1f}, {f - 0.5f, f}};
    for (const auto& c : cases) {
        SessionWriter::Emitter t = Track(kSound, {{0, TRACK_CMD_KEYON, 0, 120}, {1000, TRACK_CMD_END, 0, 0}});
        t.attnRange = 0.5f;
        EmitterInstance* e = Load1(t);
        ASSERT_NE(e, nullptr);
        TrackPerformance* p = Play(e);
        // Set after Play and before the frame, because the key-on in that frame reads the last
        // factor and draws the new one.
        p->lastAttnFactor = c.last;
        g_randomFloatCounter = 0;
        Frame(kTick);
        ASSERT_EQ(Voices(p), 1u);
        EXPECT_FLOAT_EQ(p->lastAttnFactor, c.used);
        const uint8_t low = static_cast<uint8_t>(static_cast<int32_t>(120.0f * c.used));
        EXPECT_EQ(p->voices[0]->velocity, low >= 128 ? 127 : low);
        // The performance goes before the session whose track and instrument it uses; the next
        // case loads both again.
        Sequence_FreePerf(p);
        ASSERT_TRUE(Sessions().FreeSession(session));
    }
}

TEST_F(SequencerTest, ModifiersApplyToTheNextNoteOnly) {
    // 3 << 15 is 98304, or 1.5 in 16.16, so the first note's pitch is 4096 x 1.5 = 6144. That note
    // uses up what was set before it, and the second starts from the plain pitch. The last two
    // modifiers have no note after them and are still pending when the test looks.
    EmitterInstance* e = Load1(Track(kSound, {{0, TRACK_CMD_MOD_PITCH, 0, 3 << 15},
                                              {0, TRACK_CMD_MOD_ADSR_VOL, 0, 5},
                                              {0, TRACK_CMD_MOD_ADSR_VOL, 1, 6},
                                              {0, TRACK_CMD_MOD_START_OFFSET, 0, 0x12345},
                                              {0, TRACK_CMD_KEYON, 0, 100},
                                              {0, TRACK_CMD_KEYON, 1, 100},
                                              {0, TRACK_CMD_MOD_ADSR_VOL, 1, 7},
                                              {0, TRACK_CMD_MOD_ADSR_VOL, 0, 8},
                                              {1000, TRACK_CMD_END, 0, 0}}));
    ASSERT_NE(e, nullptr);
    TrackPerformance* p = Play(e);
    Frame(kTick);
    ASSERT_EQ(Voices(p), 2u);
    EXPECT_EQ(p->voices[0]->pitch, 6144) << "the pitch modifier, 1.5";
    EXPECT_EQ(p->voices[1]->pitch, 4096);
    // A later segment replaces the earlier one's flag.
    EXPECT_EQ(p->mods.flags, MOD_FLAG_ATTACK);
    EXPECT_EQ(p->mods.attack, 8);
}

TEST_F(SequencerTest, PitchOperandsAreSixteenSixteenAndARampRunsOverTime) {
    EmitterInstance* e = Load1(Track(kSound, {{0, TRACK_CMD_PITCH, 0, 2 << 16},
                                              {0, TRACK_CMD_PITCH_RAMP, 0, 66},
                                              {1000, TRACK_CMD_END, 0, 0}}));
    ASSERT_NE(e, nullptr);
    TrackPerformance* p = Play(e);
    Frame(kTick);
    EXPECT_FLOAT_EQ(p->pitchRamp, 66.0f / 65536.0f);
    Frame(kTick);
    EXPECT_EQ(p->state, PERFORMANCE_STATE_PLAYING);
    // The operand is a change per millisecond. The tick that reads the ramp does not apply it; the
    // next adds 30 x 66 / 65536, about 0.03, to the bend of 2.
    EXPECT_NEAR(p->pitchBend, 2.0f + 30.0f * 66.0f / 65536.0f, 1e-4f);
}

TEST_F(SequencerTest, BadCommandsAtRunTimeAssertOrSkipAndTheRestRuns) {
    // Three commands that cannot run, then one good note. The tone -1 is read as an unsigned byte,
    // 255, and is still there at run time, unlike the tone 5 that loading pulls down to 2 in the
    // repair test. Each bad command is passed over within the tick, so the last key-on gives the
    // only voice.
    EmitterInstance* e = Load1(Track(kSound, {{0, 20, 0, 0},
                                              {0, TRACK_CMD_TRACK_STATUS, 0, 0},
                                              {0, TRACK_CMD_KEYON, -1, 100},
                                              {0, TRACK_CMD_KEYON, 1, 100},
                                              {1000, TRACK_CMD_END, 0, 0}}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Asserted("unknown track command: 20 (max 13).\n"), test::kReportsChecks);
    TrackPerformance* p = Play(e);
    Frame(kTick);
    EXPECT_EQ(Asserted("unsupported cmd 20 (max 13).\n"), test::kReportsChecks);
    EXPECT_EQ(Asserted("TRACK_CMD_TRACK_STATUS NO LONGER SUPPORTED.\n"), test::kReportsChecks);
    EXPECT_TRUE(Reported("Tone[255] is out of bounds (max 2).\n"));
    ASSERT_EQ(Voices(p), 1u);
    EXPECT_EQ(ToneOf(p, p->voices[0]), 1);
}

TEST_F(SequencerTest, ADynamicInstrumentNotSetPlaysNothingAndItsPerformanceMildews) {
    SessionWriter::Emitter t = Track(kSound, {{0, TRACK_CMD_KEYON, 0, 100}, {1000, TRACK_CMD_END, 0, 0}});
    t.instrumentKey = DYNAMIC_INSTRUMENT;
    EmitterInstance* e = Load1(t);
    ASSERT_NE(e, nullptr);
    TrackPerformance* p = Play(e);
    ASSERT_NE(p, nullptr);
    // Without an instrument the performance is allocated but cannot start. The emitter holds it
    // until the second frame takes it back and sends the end event.
    EXPECT_EQ(p->state, PERFORMANCE_STATE_ALLOCATED);
    Frame(kTick);
    EXPECT_EQ(Used(), 1u);
    Frame(kTick);
    EXPECT_EQ(Used(), 0u);
    EXPECT_EQ(Events(EMITTER_TRACK_CB_END), 1u);
    EXPECT_EQ(FreeVoices(), MAX_VOICES);
}

TEST_F(SequencerTest, CommandsAreRepairedInTheSessionsCopyAtLoad) {
    // Three tones have the indices 0 to 2, so 5 and 7 both become 2. Zero waits run within one
    // tick, so a looping end without a wait would never leave that tick; its wait is raised to
    // 1000 ms. The commands at index 4 are valid and must come through unchanged.
    const std::vector<Cmd> commands{{0, TRACK_CMD_KEYON, 5, 100},   {0, TRACK_CMD_KEYON, 0, 200},
                                    {0, TRACK_CMD_KEYOFF, 7, 0},    {0, TRACK_CMD_PITCH, 0, -5},
                                    {0, TRACK_CMD_KEYON, 2, 127},   {0, TRACK_CMD_END, 0, 0}};
    EmitterInstance* e = Load1(Track(kSound, commands, 4, TRACK_FLAG_LOOPING));
    ASSERT_NE(e, nullptr);
    const uint8_t* c = TrackOf(e)->commands;
    const auto cmd = [c](int i) { return TrackCommand_Read(c + 8 * i); };
    EXPECT_EQ(cmd(0).arg8, 2);
    EXPECT_EQ(cmd(1).arg32, 127);
    EXPECT_EQ(cmd(2).arg8, 2);
    EXPECT_EQ(cmd(3).arg32, 0);
    EXPECT_EQ(cmd(4).arg8, 2) << "sound commands stay";
    EXPECT_EQ(cmd(4).arg32, 127);
    EXPECT_EQ(cmd(5).deltime, 1000);
    for (const char* report : {"TRACK_CMD_KEYON bad tone id: 5 (max 3 on track's instrument).\n",
                               "TRACK_CMD_KEYON bad key on velocity: 200 (max 127).\n",
                               "TRACK_CMD_KEYOFF bad tone id: 7 (max 3 on track's instrument).\n",
                               "TRACK_CMD_PITCH bad factor: -5 (must be positive).\n",
                               "TRACK_CMD_END used on a looping track with time stamp 0: infinite loop.\n"})
        EXPECT_TRUE(Reported(report)) << report;
}

// ------------------------------------------------------------------- pool

class PoolTest : public SequencerTest {
protected:
    // A session of one looping sound that polyMax `polyMax` limits.
    void LoadSound(uint8_t polyMax, uint32_t trackFlags = 0) {
        // The looping end repeats every 500 ms and the looping tone holds its voice, so a
        // performance lasts until something stops, steals or frees it.
        SessionWriter::Emitter t =
            Track(kSound, {{0, TRACK_CMD_KEYON, 0, 100}, {500, TRACK_CMD_END, 0, 0}}, 1, trackFlags | TRACK_FLAG_LOOPING);
        t.polyMax = polyMax;
        session = Load(SessionWriter().Add(ToneBank(1, true)).Add(t));
        ASSERT_NE(session, nullptr);
    }
    EmitterInstance* Playing(float attn) {
        EmitterInstance* e = Emitter(kSound, session);
        // An update without a start request starts only tracks that are not triggered, and only at
        // an attenuation above 0. When the pool or the sound's limit refuses, the emitter is
        // returned with a null track.
        Update(e, attn);
        return e;
    }
};

TEST_F(PoolTest, PolyMaxRefusesAQuieterRequestAndStealsForALouderOne) {
    LoadSound(2);
    // The messages checked below print the registered name, and only while the debug mask includes
    // sounds.
    ADebug::GetSingleton().RegisterSoundName("engine", kSound);
    g_audioDebugMask = AUDIO_DBG_SOUND;
    Playing(0.8f);
    EmitterInstance* half = Playing(0.5f);
    ASSERT_EQ(Used(), 2u);

    EmitterInstance* quiet = Playing(0.4f);
    EXPECT_EQ(quiet->track, nullptr);
    EXPECT_TRUE(Printed("DON'T STEAL: Polymax (2) exceeded on engine, incoming quieter.\n"));
    EXPECT_EQ(Events(EMITTER_TRACK_CB_END), 1u) << "the refused request ends at once";

    // Equal counts as loud enough: 0.5 meets the quietest playing, also 0.5, and the newcomer
    // wins. The victim's emitter loses its track at once, within this update, so the count stays
    // at the limit.
    EmitterInstance* equal = Playing(0.5f);
    EXPECT_NE(equal->track, nullptr);
    EXPECT_EQ(half->track, nullptr);
    EXPECT_TRUE(Printed("STEAL: Polymax (2) exceeded.  Stealing: engine\n"));
    EXPECT_EQ(Used(), 2u);
    EXPECT_EQ(ADebug::GetSingleton().GetStolenPerformances(), 2u);
}

TEST_F(PoolTest, AFullPoolGivesTheQuietestStartedPerformanceToANoQuieterRequest) {
    // A limit of 255 is not reached before the pool is full, so the pool is what runs out.
    LoadSound(255);
    EmitterInstance* quietest = Playing(0.3f);
    for (uint32_t i = 1; i < MAX_PERFORMANCES; ++i) Playing(0.9f);
    ASSERT_EQ(Used(), MAX_PERFORMANCES);

    EmitterInstance* e = Emitter(kSound, session);
    EXPECT_FALSE(Update(e, 0.2f));
    EXPECT_EQ(e->track, nullptr);
    EXPECT_EQ(Events(EMITTER_TRACK_CB_END), 1u);

    // The emitter that was just refused tries again, now as loud as the quietest performance, and
    // takes its place.
    EXPECT_TRUE(Update(e, 0.3f));
    EXPECT_NE(e->track, nullptr);
    EXPECT_EQ(quietest->track, nullptr);
    EXPECT_EQ(Events(EMITTER_TRACK_CB_END), 2u) << "the stolen one's end";
}

TEST_F(PoolTest, AWaitingSoundTakesAFreedPerformanceOrTheQuietestOnceItIsNoQuieter) {
    LoadSound(255);
    EmitterInstance* quietest = Playing(0.3f);
    EmitterInstance* leaving = Playing(0.6f);
    for (uint32_t i = 2; i < MAX_PERFORMANCES; ++i) Playing(0.9f);
    ASSERT_EQ(Used(), MAX_PERFORMANCES);
    // Compared below to tell a free performance being reused from a real steal.
    const uint32_t steals = ADebug::GetSingleton().GetStolenPerformances();

    // A continuous sound retries at every update while it waits.
    EmitterInstance* waiting = Emitter(kSound, session);
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(Update(waiting, 0.2f));
    EXPECT_EQ(waiting->track, nullptr);

    // A free performance is taken before loudness is compared: at 0.2 the waiting sound is quieter
    // than everything playing and still gets in.
    Sequence_FreePerf(leaving->track);
    EXPECT_TRUE(Update(waiting, 0.2f)) << "the freed performance, at the next update";
    EXPECT_NE(waiting->track, nullptr);
    EXPECT_NE(quietest->track, nullptr);
    EXPECT_EQ(ADebug::GetSingleton().GetStolenPerformances(), steals);

    // Now the quietest playing is `waiting` at 0.2: a quieter request is
    // refused without taking anything, a louder one takes its performance.
    ADebug::GetSingleton().RegisterSoundName("engine", kSound);
    g_audioDebugMask = AUDIO_DBG_SOUND;
    EmitterInstance* rising = Emitter(kSound, session);
    EXPECT_FALSE(Update(rising, 0.1f));
    EXPECT_NE(waiting->track, nullptr);
    EXPECT_TRUE(Printed("WARNING: SeqSmoothSteal(): could not steal a performance!\n"
                        "DON'T STEAL! Chose not steal performance for incoming sound!. (engine)\n"));
    EXPECT_TRUE(Update(rising, 0.25f));
    EXPECT_NE(rising->track, nullptr);
    EXPECT_EQ(waiting->track, nullptr);
    EXPECT_TRUE(Printed("STEAL! SeqSmoothSteal(): engine STEALS engine\n"));
    EXPECT_EQ(ADebug::GetSingleton().GetStolenPerformances(), steals + 1);
    // The one it took waits in turn and finds nothing as quiet as itself.
    EXPECT_FALSE(Update(waiting, 0.2f));
    EXPECT_NE(rising->track, nullptr);
    EXPECT_EQ(Used(), MAX_PERFORMANCES);
    EXPECT_EQ(ActiveAttns().back(), 0.25f);
}

TEST_F(PoolTest, AStealPassesOverAPerformanceNotYetStartedAtTheQuietEnd) {
    LoadSound(255);
    EmitterInstance* allocated = Emitter(kSound, session);
    // Left unstarted at 0.1, it sits at the quiet end of the list, where the search for a victim
    // begins.
    ASSERT_NE(Sequence_AllocPerf(allocated, TrackOf(allocated), 0.1f, 0), nullptr);
    EmitterInstance* quietest = Playing(0.3f);
    for (uint32_t i = 2; i < MAX_PERFORMANCES; ++i) Playing(0.9f);
    ASSERT_EQ(Used(), MAX_PERFORMANCES);

    EmitterInstance* e = Emitter(kSound, session);
    EXPECT_FALSE(Update(e, 0.05f));
    // The search must step over the unstarted 0.1 and go on to 0.3. Stopping at the first entry
    // would either refuse this request or take a performance that its owner has yet to start.
    EXPECT_TRUE(Update(e, 0.3f));
    EXPECT_NE(e->track, nullptr);
    EXPECT_EQ(quietest->track, nullptr);
    EXPECT_NE(allocated->track, nullptr) << "merely allocated performances are not taken";
}

TEST_F(PoolTest, AnAllocatedPerformanceNeverStartedIsFreedByTheSecondCycle) {
    LoadSound(2);
    EmitterInstance* e = Emitter(kSound, session);
    ASSERT_NE(Sequence_AllocPerf(e, TrackOf(e), 1.0f, 0), nullptr);
    // The first cycle leaves the unstarted performance in place, so there is still time to start
    // it; the second one frees it.
    Frame();
    EXPECT_EQ(Used(), 1u);
    Frame();
    EXPECT_EQ(Used(), 0u);
    EXPECT_EQ(Events(EMITTER_TRACK_CB_END), 1u);
}

TEST_F(PoolTest, TrackKindsStartAndStopByTheirRules) {
    // Each case: a performance playing before (or not), one update, then
    // whether it plays, whether it was stopped and whether an end was sent.
    const struct {
        const char* name;
        uint32_t flags;
        bool playing;
        float attn;
        uint16_t request;
        bool plays, stopped, ended;
    } cases[] = {
        {"continuous starts when audible", 0, false, 0.5f, 0, true, false, false},
        {"continuous stops when silent", 0, true, 0.0f, 0, false, true, false},
        {"continuous follows", 0, true, 0.5f, 0, true, false, false},
        {"a start of a playing continuous track is met", 0, true, 0.5f, EMITTER_UPD_START, true, false, false},
        {"a start of a continuous track going silent ends", 0, true, 0.0f, EMITTER_UPD_START, false, true, true},
        {"triggered waits for a start", TRACK_FLAG_TRIGGERED, false, 0.5f, 0, false, false, false},
        {"triggered starts", TRACK_FLAG_TRIGGERED, false, 0.5f, EMITTER_UPD_START, true, false, false},
        {"triggered restarts", TRACK_FLAG_TRIGGERED, true, 0.5f, EMITTER_UPD_START, true, true, false},
        {"triggered stop request", TRACK_FLAG_TRIGGERED, true, 0.5f, EMITTER_UPD_STOP, false, true, false},
        {"a silent start ends", TRACK_FLAG_TRIGGERED, false, 0.0f, EMITTER_UPD_START, false, false, true},
        {"latched needs its bit", TRACK_FLAG_TRIGGERED | TRACK_FLAG_LATCHED, false, 0.5f, EMITTER_UPD_START, false,
         false, false},
        {"latched starts", TRACK_FLAG_TRIGGERED | TRACK_FLAG_LATCHED, false, 0.5f, EMITTER_UPD_START_ACTIVE, true, false,
         false},
        {"latched stops on request", TRACK_FLAG_TRIGGERED | TRACK_FLAG_LATCHED, true, 0.5f, EMITTER_UPD_STOP, false,
         true, false},
    };
    for (const auto& c : cases) {
        LoadSound(8, c.flags);
        EmitterInstance* e = Emitter(kSound, session);
        if (c.playing) {
            // Both start bits are given so that one call starts every kind in the table: a
            // triggered track needs the first and a latched one the second.
            ASSERT_TRUE(Update(e, 0.5f, EMITTER_UPD_START | EMITTER_UPD_START_ACTIVE)) << c.name;
            // Runs the key-on, so there is a voice whose stop can be observed.
            Frame();
            ASSERT_EQ(Voices(e->track), 1u) << c.name;
        }
        // Taken before the update, since a restart gives the emitter another performance; whether
        // the old one was stopped shows only on its voice.
        AVoice* before = e->track != nullptr ? e->track->voices[0] : nullptr;
        // Discards what the setup sent. The count below then covers this one update, which sends
        // an end only for a start request that comes to nothing; the end of a stopped performance
        // follows later, when its voice is done.
        Emitter_ClearTrackEvents();
        Update(e, c.attn, c.request);
        TrackPerformance* p = e->track;
        EXPECT_EQ(p != nullptr && p->state == PERFORMANCE_STATE_PLAYING, c.plays) << c.name;
        EXPECT_EQ(before != nullptr && (before->flags & VOICE_FLAG_STOPPED) != 0, c.stopped) << c.name;
        EXPECT_EQ(Events(EMITTER_TRACK_CB_END), c.ended ? 1u : 0u) << c.name;
        if (p != nullptr) {
            // A stop through silence keeps the old attenuation of 0.5 and does not store the 0.
            EXPECT_FLOAT_EQ(p->attn, c.attn == 0.0f && c.stopped ? 0.5f : c.attn) << c.name;
        }
        Sequence_FreeSessionPerfs(session);
        ASSERT_TRUE(Sessions().FreeSession(session));
    }
}

TEST_F(PoolTest, AContinuousTrackSilencedThenAudibleAgainPlaysOnANewPerformance) {
    LoadSound(8);
    EmitterInstance* e = Playing(0.5f);
    Frame();
    Update(e, 0.0f);
    // The stopping performance stays attached to the emitter until its voice has ended. The next
    // update has to allocate a new one instead of reviving the old.
    for (int i = 0; i < 8 && e->track != nullptr; ++i) Frame();
    ASSERT_EQ(e->track, nullptr) << "stopped, its voice ended, freed";
    Update(e, 0.5f);
    ASSERT_NE(e->track, nullptr);
    EXPECT_EQ(e->track->state, PERFORMANCE_STATE_PLAYING);
}

TEST_F(PoolTest, AStartWithPlayModeOneOfAPlayingPerformanceIsRefused) {
    LoadSound(8, TRACK_FLAG_TRIGGERED);
    EmitterInstance* e = Emitter(kSound, session);
    ASSERT_TRUE(Update(e, 0.5f, EMITTER_UPD_START));
    // A plain start would restart this triggered track, as the table of track kinds shows. Mode 1,
    // placed at bit 3, makes the same request fail with a report while the track plays.
    EXPECT_FALSE(Update(e, 0.5f, EMITTER_UPD_START | (1 << 3)));
    EXPECT_TRUE(Reported("Sequence_UpdatePerf: ignoring request to play track 0 because perf already playing.\n"));
}

TEST_F(PoolTest, TheActiveListIsLoudestFirstAndEqualsKeepTheirArrival) {
    LoadSound(8);
    EmitterInstance* a = Playing(0.2f);
    EmitterInstance* b = Playing(0.5f);
    EmitterInstance* c = Playing(0.5f);
    EXPECT_EQ(ActiveAttns(), (std::vector<float>{0.5f, 0.5f, 0.2f}));
    EXPECT_EQ(Sequence_FirstActive(), b->track);
    EXPECT_EQ(Sequence_NextActive(b->track), c->track);
    // A change of loudness has to move the performance within the list at once: from last place,
    // behind the two at 0.5, to the front.
    Update(a, 0.9f);
    EXPECT_EQ(Sequence_FirstActive(), a->track);
    EXPECT_EQ(ActiveAttns(), (std::vector<float>{0.9f, 0.5f, 0.5f}));
}

TEST_F(PoolTest, AFlushedSessionStopsItsPerformancesAndAFreedOneFreesThem) {
    LoadSound(8);
    EmitterInstance* e = Playing(0.5f);
    Frame();
    ASSERT_EQ(Voices(e->track), 1u);
    // Kept aside because freeing the session clears the emitter's track, while the voice is looked
    // at after the flush.
    AVoice* v = e->track->voices[0];
    ASSERT_TRUE(Sessions().FlushSession(session->sectionId));
    EXPECT_NE(v->flags & VOICE_FLAG_STOPPED, 0);
    EXPECT_EQ(e->track->state, PERFORMANCE_STATE_STOPPING);
    // The performance is still stopping at this point, so freeing the session has to release it
    // too and clear the emitter's pointer to it.
    ASSERT_TRUE(Sessions().FreeSession(session));
    EXPECT_EQ(Used(), 0u);
    EXPECT_EQ(e->track, nullptr);
    // Lets the voice side process the stopped voice; after this the full number of voices must be
    // free again.
    Voice_Update();
    EXPECT_EQ(FreeVoices(), MAX_VOICES);
}

}  // namespace
