/*
 * Replaces the sound glue with functions that log each call as text, then runs a sound effect in a
 * sequence and compares the log with the calls expected. The log is one global object, which also
 * tells the glue whether to refuse a play or report the script as missing. Spawn already runs one
 * update of 0.5 seconds, so the first play attempt is in the log before a test calls the effect
 * itself.
 */
#include "pyra/src/types/teffectsound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pyra/src/glue/vfxglue.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/pyra/effectmix.h"

namespace {

// The sound glue, recorded: plays fail while `refuse` is set.
struct SoundLog {
    std::vector<std::string> calls;
    bool refuse = false;
    bool scriptLoaded = true;
    // Incremented before it is returned, so the first sound gets handle 42. A refused play returns
    // 0 and uses up no number.
    uint32_t next = 41;
};
SoundLog g_sounds;
// Only an address to compare with. It does not point to a real script and must not be
// dereferenced.
const AudioScriptAsset* const kScript = reinterpret_cast<const AudioScriptAsset*>(&g_sounds);

}  // namespace

// These stand outside the unnamed namespace because the effect's code has to link against them.
const AudioScriptAsset* VFXGlue_FindAudioScript(const VFXGuid&) { return g_sounds.scriptLoaded ? kScript : nullptr; }
const char* VFXGlue_AudioScriptData(const AudioScriptAsset* script) { return script == kScript ? "script" : nullptr; }
uint32_t VFXGlue_PlaySound(const char* name) {
    g_sounds.calls.push_back(std::string("play ") + (name != nullptr ? name : "(null)"));
    return g_sounds.refuse ? 0 : ++g_sounds.next;
}
void VFXGlue_SetSoundPosition(uint32_t handle, const vec4flt* p) {
    // Only x is logged, cut to an integer; the placement's 7.0 reads as 7.
    g_sounds.calls.push_back("at " + std::to_string(handle) + " " + std::to_string(static_cast<int>(p->x)));
}
void VFXGlue_StopSound(uint32_t handle) { g_sounds.calls.push_back("stop " + std::to_string(handle)); }

namespace {

using test::InitWriter;
using Data = test::EffectData<TEffectSound::kInitSize>;
using Calls = std::vector<std::string>;

class TEffectSoundTest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        if (HasFatalFailure()) return;
        g_sounds = SoundLog{};
        ASSERT_TRUE(VFXRegisterEffectType(VFXSoundType()));
    }
    static Data Named(uint32_t flags, float duration) {
        Data d;
        // Flags at 0, duration at 4 and 16 bytes of identifier at 8 make up the 24 bytes. With
        // kFlag_ByName those 16 bytes are the sound's name, otherwise they identify an audio
        // script.
        d.Put(0, flags | TEffectSound::kFlag_ByName).Put(4, duration);
        const VFXGuid name = VFXName::FromText("boom");
        std::memcpy(d.bytes + 8, name.u.ui8, 16);
        return d;
    }
    TFXSequencer* Spawn(const Data& d) {
        InitWriter w;
        w.Event(w.Effect(VFXTypeId(".snd"), 1, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        m.m[12] = 7.0f;
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq != nullptr) TFXSequencer::UpdateAll(0.5f);
        return seq;
    }
    static TEffectSound* Instance(TFXSequencer* seq) {
        return static_cast<TEffectSound*>(seq->Events()[0].pEffectInstance);
    }
};

TEST_F(TEffectSoundTest, PlaysOncePlacedAndStopsOnlyWithTheStopFlag) {
    EXPECT_EQ(VFXSoundType()->type, 0x2E736E64u);
    EXPECT_EQ(VFXSoundType()->flags, kSFXTypeFlag_NoSubmit);
    EXPECT_EQ(VFXSoundType()->GetInitSize(), 24u);
    for (uint32_t flags : {uint32_t{TEffectSound::kFlag_StopWithEffect}, 0u}) {
        // Starts the handles over, so both rounds expect 42.
        g_sounds = SoundLog{};
        TFXSequencer* seq = Spawn(Named(flags, 2.0f));
        ASSERT_NE(seq, nullptr);
        TEffectSound* s = Instance(seq);
        ASSERT_NE(s, nullptr);
        s->Update(0.5f);
        s->Restart();  // a restart does not play it again
        s->Update(0.5f);
        s->Stop();
        // The play and its position appear once despite the later updates and the restart. Stop
        // adds an entry only under kFlag_StopWithEffect, though the effect finishes either way.
        Calls expected = {"play boom", "at 42 7"};
        if (flags != 0) expected.push_back("stop 42");
        EXPECT_EQ(g_sounds.calls, expected) << flags;
        EXPECT_NE(s->effectFlags & kSFXEffectFlag_Finished, 0u);
        TFXSequencer::Destroy(seq);
    }
}

TEST_F(TEffectSoundTest, AFailedPlayIsRetriedUntilTheDurationEnds) {
    g_sounds.refuse = true;
    TFXSequencer* seq = Spawn(Named(0, 1.0f));
    ASSERT_NE(seq, nullptr);
    TEffectSound* s = Instance(seq);
    ASSERT_NE(s, nullptr);
    // Spawn's update brought the age to 0.5, so this retry is at 0.75 and the next lands exactly
    // on the duration of 1.0.
    s->Update(0.25f);
    g_sounds.refuse = false;
    s->Update(0.25f);  // age 1.0: still plays
    s->Update(0.25f);  // finished: nothing more
    EXPECT_EQ(g_sounds.calls, (Calls{"play boom", "play boom", "play boom", "at 42 7"}));
    EXPECT_EQ(s->effectFlags & kSFXEffectFlag_Finished, kSFXEffectFlag_Finished);
}

TEST_F(TEffectSoundTest, AnAudioScriptPlaysItsDataAndAMissingOneDiscards) {
    Data d;
    // Without kFlag_ByName the value at 8 is a script identifier. The duration of 0 still allows
    // the play in the first update.
    d.Put(4, 0.0f).Put(8, 0x1234u);
    TFXSequencer* seq = Spawn(d);
    ASSERT_NE(seq, nullptr);
    ASSERT_NE(Instance(seq), nullptr);
    EXPECT_EQ(g_sounds.calls, (Calls{"play script", "at 42 7"}));
    TFXSequencer::Destroy(seq);

    g_sounds = SoundLog{};
    g_sounds.scriptLoaded = false;
    seq = Spawn(d);
    ASSERT_NE(seq, nullptr);
    // No instance is left in the event when the script is not found, so the sound is never
    // attempted.
    EXPECT_EQ(Instance(seq), nullptr);
    EXPECT_TRUE(g_sounds.calls.empty());
}

}  // namespace
