// Game voices: the steal threshold and its victims (smooth and hard, owners,
// locked requests), the end poll's timing, stop and delete, render failures
// and what a render hands the provider, the statistics and the dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/game/cmn/voice.h"
#include "tests/audio/game/audiofixture.h"

namespace {

// The end callback gets no context argument, so it reaches the running fixture's log through the
// global pointer below. Entries stay in the order in which the ends arrived.
struct EndLog {
    std::vector<std::pair<uint16_t, uint32_t>> calls;  // channel, reason
};
EndLog* g_endLog = nullptr;
// The pointer is used without a null check, so a voice holding this callback may end only between
// the fixture's SetUp and its destructor.
void RecordEnd(AVoice* v, uint32_t reason) { g_endLog->calls.push_back({v->channel, reason}); }

// A tone record: patch `patch`, no sample data behind it.
struct Tone {
    uint8_t bytes[16] = {};
    // The patch lands at offset 8 in the host's byte order and the other bytes stay zero. A patch
    // of -1 makes a record that a render refuses.
    explicit Tone(int32_t patch) { std::memcpy(bytes + 8, &patch, 4); }
};

class VoiceTest : public test::AudioTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        g_endLog = &ends;
    }
    // Clearing the pointer here rather than in TearDown keeps the log reachable for an end
    // reported during teardown; `ends` is destroyed only after this body has run.
    ~VoiceTest() override { g_endLog = nullptr; }

    // The owner given here shows up as the voice's `usr`. The result may be null when no voice is
    // free and no victim qualifies, so a caller that fills the pool has to check it.
    static AVoice* Alloc(uintptr_t owner, int32_t state = VOICE_STATE_RELEASED) {
        const VoiceAllocRequest r{{100, 0.0f}, state, 0, RecordEnd, owner, 0};
        return VoiceAllocDls(&r);
    }
    static VoiceRenderParams Params(int16_t vol = 100, float yaw = 0.0f, float pitch = 1.0f) {
        return VoiceRenderParams{pitch, {vol, yaw}, 127, VOICE_APPLY_VOLUME | VOICE_APPLY_PITCH};
    }
    static uint32_t Free() {
        uint32_t used, free, steals;
        Voice_GetStats(&used, &free, &steals);
        return free;
    }
    static uint32_t HardSteals() {
        uint32_t used, free, steals;
        Voice_GetStats(&used, &free, &steals);
        return steals;
    }
    // `n` voices of `owner`, each started.
    std::vector<AVoice*> Fill(uint32_t n, uintptr_t owner, int32_t state = VOICE_STATE_RELEASED) {
        // Voices are returned in allocation order, so the front one is the oldest. Nothing checks
        // for null before the start, hence `n` must not exceed what the pool can still give this
        // owner.
        std::vector<AVoice*> out;
        for (uint32_t i = 0; i < n; ++i) {
            out.push_back(Alloc(owner, state));
            Voice_Start(out.back(), tone.bytes, nullptr, 1.0f, 100, 0);
        }
        return out;
    }

    EndLog ends;
    Tone tone{0};
};

// The pool holds 40 voices, so 31 used leave 9. The threshold looks at the count before the
// allocation: at 9 nothing is stolen, at 8 a victim goes. The count then falls to 7 rather than
// staying at 8, because the victim still occupies its channel.
TEST_F(VoiceTest, StealingStartsAtEightFreeAndTakesTheOldestReleasedVoiceOfAnotherOwner) {
    Fill(31, 1);
    EXPECT_EQ(Free(), 9u);
    ASSERT_NE(Alloc(2), nullptr);  // 9 free: nothing stolen
    EXPECT_TRUE(ends.calls.empty());
    EXPECT_EQ(Free(), 8u);

    AVoice* v = Alloc(2);  // 8 free: owner 1's oldest is deleted, a free voice taken
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(ends.calls.size(), 1u);
    EXPECT_EQ(ends.calls[0], (std::pair<uint16_t, uint32_t>{0, VOICE_END_STOLEN}));
    EXPECT_TRUE(Reported("VoiceAllocDls: AUTO STEALING OLDEST VOICE\n"));
    EXPECT_EQ(Free(), 7u);
    EXPECT_EQ(HardSteals(), 0u);
    // The deleted voice keeps its channel until it has finished, then ends silently.
    EXPECT_EQ(Voice_GetByIndex(0)->state, VOICE_STATE_RELEASED);
    // The victim's channel becomes free in this update. Its callback already ran with the stolen
    // reason, so a second, natural end for channel 0 would tell the owner twice.
    Voice_Update();
    EXPECT_EQ(Voice_GetByIndex(0)->state, VOICE_STATE_FREE);
    for (const auto& call : ends.calls) EXPECT_FALSE(call.first == 0 && call.second == VOICE_END_NATURAL);
}

// With nothing free the victim's own channel is handed to the new owner at once, unlike the smooth
// steal above. That is why the voice needs one extra render: the first clears the old sound and
// leaves the start pending, the second performs it.
TEST_F(VoiceTest, AHardStealCountsAndStartsOneFrameLate) {
    Fill(40, 1);
    ASSERT_EQ(Free(), 0u);
    AVoice* v = Alloc(2);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->channel, 0) << "the oldest released voice";
    EXPECT_EQ(ends.calls, (std::vector<std::pair<uint16_t, uint32_t>>{{0, VOICE_END_STOLEN}}));
    EXPECT_EQ(HardSteals(), 1u);
    EXPECT_TRUE(Reported("*** HARD STEALING A VOICE (ch 0). ****\n"));
    EXPECT_EQ(v->usr, 2u);
    Voice_Start(v, tone.bytes, nullptr, 1.0f, 100, 0);
    const VoiceRenderParams params = Params();
    ASSERT_TRUE(Voice_Render(v, &params));
    EXPECT_NE(v->flags & VOICE_FLAG_START_PENDING, 0) << "the first render only clears the steal";
    ASSERT_TRUE(Voice_Render(v, &params));
    EXPECT_EQ(v->flags & VOICE_FLAG_START_PENDING, 0);
}

// The same full pool yields a voice to owner 2 in the test above. Here requester and owner are
// both 1, so the request fails and no callback runs.
TEST_F(VoiceTest, OnlyTheRequestersOwnVoicesLeftMeansNoVoice) {
    Fill(40, 1);
    EXPECT_EQ(Alloc(1), nullptr);
    EXPECT_TRUE(ends.calls.empty());
}

TEST_F(VoiceTest, OnlyALockedRequestStealsALockedVoice) {
    Fill(40, 1, VOICE_STATE_LOCKED);
    EXPECT_EQ(Alloc(2, VOICE_STATE_RELEASED), nullptr);
    AVoice* v = Alloc(2, VOICE_STATE_LOCKED);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->channel, 0);
    EXPECT_EQ(v->state, VOICE_STATE_LOCKED);
}

// Three voices separate the cases: one rendered until it ends, one rendered only in frame 1, and a
// locked one. None has sample data, so a voice ends as soon as it is polled.
TEST_F(VoiceTest, TheEndIsFirstPolledByTheThirdUpdateWhenRenderedAndTheFifthWhenNot) {
    AVoice* rendered = Alloc(1);
    AVoice* dropped = Alloc(1);
    AVoice* looping = Alloc(1, VOICE_STATE_LOCKED);
    for (AVoice* v : {rendered, dropped, looping}) Voice_Start(v, tone.bytes, nullptr, 1.0f, 100, 0);
    const VoiceRenderParams params = Params();
    std::vector<size_t> endedAt;
    for (int frame = 1; frame <= 6; ++frame) {
        // A voice that has ended is back in the pool, so rendering stops once its state is free.
        if (rendered->state != VOICE_STATE_FREE) Voice_Render(rendered, &params);
        if (frame == 1) Voice_Render(dropped, &params);  // its slot is emptied after the start
        if (frame == 1) Voice_Render(looping, &params);
        const size_t before = ends.calls.size();
        Voice_Update();
        // Frame and channel are packed into one number, so a single comparison checks order, time
        // and voice: channel 0 ending in frame 3 gives 300, channel 1 in frame 5 gives 501.
        for (size_t i = before; i < ends.calls.size(); ++i) endedAt.push_back(frame * 100 + ends.calls[i].first);
    }
    EXPECT_EQ(endedAt, (std::vector<size_t>{300u + rendered->channel, 500u + dropped->channel}));
    EXPECT_EQ(ends.calls[0].second, VOICE_END_NATURAL);
    EXPECT_EQ(looping->state, VOICE_STATE_LOCKED) << "never polled until stopped";

    Voice_Stop(looping);
    EXPECT_EQ(looping->state, VOICE_STATE_RELEASED);
    Voice_Update();
    EXPECT_EQ(looping->state, VOICE_STATE_FREE);
}

// The 34 released voices are all older than the locked one, so choosing by age alone would take
// channel 0. With 35 used, 5 are free, which is below the threshold of 8 and makes the next
// allocation steal.
TEST_F(VoiceTest, AStoppedLockedVoiceIsTheFirstVictim) {
    std::vector<AVoice*> released = Fill(34, 1);
    AVoice* locked = Alloc(1, VOICE_STATE_LOCKED);
    Voice_Start(locked, tone.bytes, nullptr, 1.0f, 100, 0);
    Voice_Stop(locked);
    Voice_Stop(locked);  // the second stop changes nothing
    EXPECT_NE(locked->flags & VOICE_FLAG_STOPPED, 0);
    ASSERT_EQ(Free(), 5u);
    Alloc(2);
    ASSERT_FALSE(ends.calls.empty());
    EXPECT_EQ(ends.calls[0].first, locked->channel);
}

TEST_F(VoiceTest, ADeletedVoiceEndsWithoutItsCallbackEvenBeforeItsFirstRender) {
    AVoice* started = Alloc(1);
    Voice_Start(started, tone.bytes, nullptr, 1.0f, 100, 0);
    const VoiceRenderParams params = Params();
    Voice_Render(started, &params);
    AVoice* never = Alloc(1);
    Voice_Start(never, tone.bytes, nullptr, 1.0f, 100, 0);
    Voice_Delete(started);
    Voice_Delete(never);
    // Six updates go past the fifth, where an unrendered voice would report its natural end, so an
    // empty log means the callbacks were really suppressed.
    for (int i = 0; i < 6; ++i) Voice_Update();
    EXPECT_TRUE(ends.calls.empty());
    EXPECT_EQ(Free(), MAX_VOICES) << "a voice deleted before it started goes back to the pool too";
}

TEST_F(VoiceTest, RenderHandsTheProviderVolumeYawAndPitchAndFailsWithoutASample) {
    AVoice* v = Alloc(1);
    Voice_Start(v, tone.bytes, nullptr, 1.5f, 100, 0);
    // Pitch is fixed point with 4096 as 1.0: 1.5 becomes 6144, and the render's factor of 2.0 on
    // top gives 12288. The yaw of a quarter turn becomes 16384, a quarter of 65536.
    EXPECT_EQ(v->pitch, 6144);
    const VoiceRenderParams params = Params(90, 1.5707964f, 2.0f);
    ASSERT_TRUE(Voice_Render(v, &params));
    const SoundChannel& c = Provider().GetChannel(v->channel);
    EXPECT_EQ(c.vol, 90);
    EXPECT_EQ(c.azim, 16384);
    EXPECT_EQ(c.pitchMult, 12288u);
    EXPECT_EQ(v->timer, VOICE_RELEASE_TIMER);
    // A bend past the library's range would stop the program there: it is held at the top.
    const VoiceRenderParams steep = Params(90, 0.0f, 100.0f);
    // 1.5 times 100 would be 614400, far beyond 16 bits, so the result is held at 65535 instead of
    // wrapping.
    ASSERT_TRUE(Voice_Render(v, &steep));
    EXPECT_EQ(c.pitchMult, 65535u);

    Tone noPatch(-1);
    // A missing record and a record with patch -1 take the same failure path. The pending flag has
    // to be cleared there, or the next render would try the start again.
    for (const uint8_t* bad : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(noPatch.bytes)}) {
        AVoice* w = Alloc(1);
        Voice_Start(w, bad, nullptr, 1.0f, 100, 0);
        EXPECT_FALSE(Voice_Render(w, &params));
        EXPECT_EQ(w->flags & VOICE_FLAG_START_PENDING, 0) << "a failed start is not retried";
    }
    EXPECT_TRUE(Reported("Voice has no Tone!  Asset problem!\n"));
}

TEST_F(VoiceTest, TheEnvelopeModifiersAndStartOffsetGoOnlyToTheEmptyHooks) {
    AVoice* v = Alloc(1);
    const TrackMods mods{1.0f, 7, 3, 10, MOD_FLAG_ATTACK | MOD_FLAG_DECAY | MOD_FLAG_START_OFFSET};
    Voice_Start(v, tone.bytes, &mods, 1.0f, 100, 2);
    // The last argument of Voice_Start is a delay counted in renders: with 2, the first two
    // renders leave the start pending and the third performs it.
    EXPECT_EQ(v->timer, 2);
    EXPECT_EQ(v->tone, tone.bytes);
    const VoiceRenderParams params = Params();
    Voice_Render(v, &params);
    Voice_Render(v, &params);
    EXPECT_NE(v->flags & VOICE_FLAG_START_PENDING, 0) << "the start waits for its timer";
    Voice_Render(v, &params);
    EXPECT_EQ(v->flags & VOICE_FLAG_START_PENDING, 0);
}

TEST_F(VoiceTest, StatsAndTheDumpListTheReleasedThenTheLockedVoices) {
    g_audioDebugMask = AUDIO_DBG_SOUND;
    Alloc(5);
    Alloc(6, VOICE_STATE_LOCKED);
    uint32_t used, free, steals;
    Voice_GetStats(&used, &free, &steals);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(free, 38u);
    Voice_DumpCore();
    // The search includes the line breaks and the padding of the `usr` column, so it pins the
    // dump's layout as well as its counts. Comparing the two positions checks the order of the
    // sections.
    const size_t released = monitor.output.find("\n- RELEASED: 1 used.\n\t- usr        5, usr2 0\n");
    const size_t locked = monitor.output.find("\n- LOCKED: 1 used.\n\t- usr        6, usr2 0\n");
    EXPECT_NE(released, std::string::npos);
    EXPECT_NE(locked, std::string::npos);
    EXPECT_LT(released, locked);
}

}  // namespace
