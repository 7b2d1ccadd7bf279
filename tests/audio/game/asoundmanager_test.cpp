// The sound manager over real bank assets: loading and unloading, the
// emitter pool and its handles, the track start rules, the end of a
// one-shot, and a positional sound heard from the microphone on the side it
// stands, until it is stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/game/cmn/sequence.h"
#include "audio/game/cmn/track.h"
#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/audiosys.h"
#include "audio/game/sys/emitter.h"
#include "common/hash.h"
#include "tests/audio/game/trackfixture.h"
#include "tools/audiowriter/bankwriter.h"
#include "tools/audiowriter/soundbankassetwriter.h"

namespace {

using test::SessionWriter;
using test::SoundBankAssetWriter;

const char* const kLoop = "engine.emx";
const char* const kShot = "shot.emx";
const char* const kFlat = "hud.emx";
const char* const kHum = "hum.emx";

// One bank: a positional looping sound, a positional one-shot, a
// non-positional one-shot (a triggered track: it plays once per start,
// 200 ms of tone) and a non-positional loop, all on tone 0 (a steady tone of
// a second, held until its key-off).
SoundBankAssetWriter Asset(uint8_t loopPolyMax = 8) {
    // The first number of an event is a delay counted from the event before it. In the flat sound
    // the key-off comes 200 ms after the key-on, and the END with delay 0 follows at the same
    // moment.
    SessionWriter::Emitter loop = test::Track(CommonHash(kLoop), {{0, TRACK_CMD_KEYON, 0, 127}, {60000, TRACK_CMD_END, 0, 0}},
                                              1, TRACK_FLAG_LOOPING);
    loop.polyMax = loopPolyMax;
    loop.flags = EMITTER_FLAG_POSITIONAL;
    loop.radius = 50.0f;
    SessionWriter::Emitter shot = test::Track(CommonHash(kShot), {{0, TRACK_CMD_KEYON, 0, 127}, {20, TRACK_CMD_END, 0, 0}});
    shot.flags = EMITTER_FLAG_POSITIONAL;
    SessionWriter::Emitter flat = test::Track(
        CommonHash(kFlat), {{0, TRACK_CMD_KEYON, 0, 127}, {200, TRACK_CMD_KEYOFF, 0, 0}, {0, TRACK_CMD_END, 0, 0}}, 4,
        TRACK_FLAG_TRIGGERED);
    // The copy is taken after the loop's fields are set, so the hum shares its track, radius and
    // polyMax. The id and the flags must then be replaced, or both sounds would have the same id.
    // A loopPolyMax argument therefore limits the two loops alike.
    SessionWriter::Emitter hum = loop;  // non-positional and looping
    hum.soundId = CommonHash(kHum);
    hum.flags = 0;
    SoundBankAssetWriter a;
    a.session = SessionWriter().Add(test::ToneBank(1, true)).Add(loop).Add(shot).Add(flat).Add(hum).Build();
    a.bank = test::BankWriter().Add(test::PcmTone(48000, 8000, 48000)).Build();
    return a;
}

// Holds the clock and the bank bytes of one test. Time moves only in Frame10, 10 ms per call, so a
// test measures durations by counting frames.
class SoundManagerTest : public test::TrackTest {
protected:
    // The bank is ready to play after the frame's bank step.
    uint32_t Load(const std::vector<uint8_t>& asset) {
        // The load call is given a raw pointer, so the bytes are copied into the fixture and
        // outlive the call. Adding to the end of a deque leaves its earlier elements where they
        // are, so pointers from previous loads stay valid too.
        assets.push_back(asset);
        const uint32_t id = Audio_LoadSoundBank(assets.back().data(), static_cast<uint32_t>(assets.back().size()), nullptr);
        // The frame runs for a refused bank as well. The id is returned unchecked, and 0 means
        // refused.
        Frame10();
        return id;
    }
    std::vector<int16_t> Frame10() {
        // The clock steps before the update, so the first frame of a test is at 10 ms and no two
        // frames share a time.
        ms += 10;
        EXPECT_TRUE(Audio_SystemUpdate(ms));
        return Next();
    }
    // The sign of the mean is dropped, because the tests compare how strongly a channel is driven
    // and not its polarity.
    static double Side(const std::vector<int16_t>& mix, int bin) { return std::fabs(test::CaptureMean(mix, bin)); }

    std::deque<std::vector<uint8_t>> assets;
    uint32_t ms = 0;
};

TEST_F(SoundManagerTest, BanksLoadWithIdsFromOneAndUnloadInAnyOrder) {
    const uint32_t a = Load(Asset().Build());
    ASSERT_EQ(a, 1u);
    EXPECT_EQ(Sessions().GetUsedCount(), 1u);
    EXPECT_NE(Sessions().FindAudioScriptById(CommonHash(kLoop)), nullptr);
    // Loading the same sounds twice is not refused: the second copy gets its own session and the
    // next id.
    const uint32_t b = Load(Asset().Build());
    EXPECT_EQ(b, 2u);
    EXPECT_FALSE(Audio_UnloadSoundBank(77)) << "no such bank";
    EXPECT_EQ(Sessions().GetUsedCount(), 2u) << "no session touched";
    EXPECT_TRUE(Audio_UnloadSoundBank(a));
    // A repeated unload fails like an unknown id does, and bank b keeps working until its own
    // unload.
    EXPECT_FALSE(Audio_UnloadSoundBank(a));
    EXPECT_TRUE(Audio_UnloadSoundBank(b));
    EXPECT_EQ(Sessions().GetUsedCount(), 0u);
    EXPECT_EQ(ASoundManager::GetSingleton().GetBankCount(), 0u);
}

TEST_F(SoundManagerTest, ADefaultLoadRecordAsksForADeferredAddThatFirstCompletesThePendingBank) {
    // The callback is a plain function pointer and cannot capture, so the address of this vector
    // travels through the integer context and is cast back inside. The vector must outlive the
    // last frame that can report.
    std::vector<std::pair<uint32_t, uint32_t>> calls;  // bank id, status
    SoundBankLoadDone done;
    EXPECT_EQ(done.deferred, 1);
    done.callback = [](uint32_t id, uint32_t status, uintptr_t context) {
        reinterpret_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(context)->push_back({id, status});
    };
    done.context = reinterpret_cast<uintptr_t>(&calls);
    assets.push_back(Asset().Build());
    // The fixture's Load is not used here, because it runs a frame and would complete the bank
    // before the pending state could be checked.
    const uint32_t first = Audio_LoadSoundBank(assets.back().data(), static_cast<uint32_t>(assets.back().size()), &done);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(calls.empty()) << "reported at the bank step";
    const uint32_t second = Audio_LoadSoundBank(assets.back().data(), static_cast<uint32_t>(assets.back().size()), &done);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, uint32_t>>{{first, 0}})) << "the pending one completed first";
    // No further add follows the second bank, so the frame's bank step is what completes it.
    Frame10();
    EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, uint32_t>>{{first, 0}, {second, 0}}));
}

TEST_F(SoundManagerTest, ABadAssetHeaderIsReportedByFieldAndTakesNothing) {
    const uint32_t good = Load(Asset().Build());
    ASSERT_NE(good, 0u);
    // The full asset size lets a case build values that just miss. A bank offset of size + 1
    // starts past the last byte, and a session as long as the whole asset leaves no room for the
    // header.
    const size_t whole = Asset().Build().size();
    struct Case {
        const char* field;
        void (*spoil)(SoundBankAssetWriter&, size_t);
    } cases[] = {
        {"session header size", [](SoundBankAssetWriter& w, size_t n) { w.sessionSize = static_cast<uint32_t>(n); }},
        {"bank offset", [](SoundBankAssetWriter& w, size_t n) { w.bankOffset = static_cast<uint32_t>(n + 1); }},
        {"bank size", [](SoundBankAssetWriter& w, size_t) { w.bankSize = 0xFFFFFFF0u; }},
        {"bank size", [](SoundBankAssetWriter& w, size_t) { w.bankSize = 0; }},
    };
    for (const Case& c : cases) {
        SoundBankAssetWriter w = Asset();
        c.spoil(w, whole);
        // The reports are emptied for each case. Two rows expect the same "bad bank size" text,
        // and the first one's report would otherwise satisfy the second.
        reports.writes.clear();
        EXPECT_EQ(Load(w.Build()), 0u) << c.field;
        EXPECT_TRUE(Reported(std::string("bad ") + c.field)) << c.field;
        EXPECT_EQ(Sessions().GetUsedCount(), 1u) << c.field;
    }
    std::vector<uint8_t> stub(12, 0);
    EXPECT_EQ(Load(stub), 0u) << "shorter than the header";
    // Five loads were refused since the first bank got id 1. The id 2 here shows that the counter
    // moves only when a load succeeds.
    EXPECT_EQ(Load(Asset().Build()), 2u) << "no id was used up";
    EXPECT_NE(Audio_PlaySound(kLoop, {}), 0u) << "what was loaded still plays";
}

TEST_F(SoundManagerTest, BanksTheLibraryRefusesGiveTheirSessionsBack) {
    const uint32_t good = Load(Asset().Build());
    ASSERT_NE(good, 0u);
    SoundBankAssetWriter refused = Asset();
    // The bytes are overwritten but the length is kept, so the offsets and sizes in the header
    // stay valid and the refusal comes from the library and not from the header checks.
    refused.bank.assign(refused.bank.size(), 0xEE);  // not a library bank
    // One session is already in use. If each refusal kept its slot, the table would be full before
    // half of these rounds were done, and the later checks would fail.
    for (uint32_t i = 0; i < 2 * MAX_SESSIONS; ++i) {
        reports.writes.clear();
        ASSERT_EQ(Load(refused.Build()), 0u) << i;
        EXPECT_TRUE(Reported("SNDBANK_asyncloadbank() failed.")) << i;
        EXPECT_EQ(Sessions().GetUsedCount(), 1u) << i;
    }
    EXPECT_EQ(ASoundManager::GetSingleton().GetBankCount(), 1u);
    const uint32_t next = Load(Asset().Build());
    EXPECT_NE(next, 0u) << "the refusals left the session slots free";
    EXPECT_EQ(Sessions().GetUsedCount(), 2u);
    EXPECT_TRUE(Audio_UnloadSoundBank(good));
    EXPECT_TRUE(Audio_UnloadSoundBank(next));
    EXPECT_EQ(Sessions().GetUsedCount(), 0u);
}

TEST_F(SoundManagerTest, ABankTheLibraryDoesNotHoldIsRefusedWithItsSessionIntact) {
    const uint32_t id = Load(Asset().Build());
    ASSERT_NE(id, 0u);
    const ASession* session = Sessions().FirstUsed();
    ASSERT_NE(session, nullptr);
    SoundBank* bank = ASoundManager::GetSingleton().FindBankBySession(session);
    ASSERT_NE(bank, nullptr);
    const int32_t handle = bank->soundBankSND.hSndBank;
    // The record is given a handle the library does not know, which makes the unload fail at the
    // library. The real handle is saved above and put back below, so that the bank can still play
    // and be unloaded at the end.
    bank->soundBankSND.hSndBank = -1;
    EXPECT_FALSE(Audio_UnloadSoundBank(id));
    EXPECT_EQ(Sessions().GetUsedCount(), 1u) << "the session stays with its record";
    EXPECT_EQ(ASoundManager::GetSingleton().FindBankBySession(session), bank);
    EXPECT_NE(Sessions().FindAudioScriptById(CommonHash(kLoop)), nullptr);
    bank->soundBankSND.hSndBank = handle;
    EXPECT_NE(Audio_PlaySound(kLoop, {}), 0u) << "still plays";
    // The loop would play on by itself. Stopping it first leaves the unload with no live instance
    // to collect.
    Audio_StopAllSounds();
    EXPECT_TRUE(Audio_UnloadSoundBank(id));
    EXPECT_EQ(Sessions().GetUsedCount(), 0u);
    EXPECT_EQ(ASoundManager::GetSingleton().GetBankCount(), 0u);
}

TEST_F(SoundManagerTest, AnotherVersionIsAssertedAndLoads) {
    SoundBankAssetWriter w = Asset();
    w.version = 8;
    EXPECT_NE(Load(w.Build()), 0u);
    // The unexpected version raises the check but does not stop the load. The comparison with
    // kReportsChecks lets the test hold both in builds that report checks and in builds that do
    // not.
    EXPECT_EQ(Asserted("version == 9"), test::kReportsChecks);
}

TEST_F(SoundManagerTest, ATemplateListingPrintsOnlyInTheTrackCategory) {
    // A polyMax of 3 differs from the default 8, so the number in the listing below can be traced
    // back to the asset.
    ASSERT_NE(Load(Asset(3).Build()), 0u);
    const EmitterTemplate* t = Sessions().FindAudioScriptById(CommonHash(kLoop));
    ASSERT_NE(t, nullptr);
    monitor.output.clear();
    EXPECT_TRUE(Emitter_CheckTemplate(t, 0));
    EXPECT_EQ(monitor.output, "") << "quiet by default";

    g_audioDebugMask = AUDIO_DBG_TRACK;
    // The second argument is only a label for the listing and appears as "emitter 4". The result
    // is true whether or not anything is printed.
    EXPECT_TRUE(Emitter_CheckTemplate(t, 4));
    EXPECT_TRUE(Printed("\n- emitter 4: ntracks 1, polyMax 3, polyCur 0, radius 50.000000\n\t* trackID 0:    flags 1, "
                        "varsel 0, voicePoly 1, ncmds 2, vars 1\n"))
        << monitor.output;
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(SoundManagerTest, HandlesIgnoreTheirUpperBitsAndThePoolKeepsPrimeOrder) {
    ASSERT_NE(Load(Asset().Build()), 0u);
    const uint32_t first = Audio_PrimeSound(CommonHash(kLoop), 0, 0, nullptr);
    // A handle is a fixed upper part with the pool index in its low byte, so entry 0 gives
    // 0xAD105C00 and the next one ends in 01.
    EXPECT_EQ(first, 0xAD105C00u) << "entry 0";
    const uint32_t second = Audio_PrimeSound(CommonHash(kLoop), 0, 0, nullptr);
    EXPECT_EQ(ASoundManager::GetSoundIndex(second), 1u);
    // A newly primed entry joins the used list at its tail, so walking from the head meets the
    // sounds in the order they were primed.
    EXPECT_EQ(Audio_EmiUsedHead()->index, 0u);
    EXPECT_EQ(Audio_EmiUsedHead()->pNext->index, 1u);
    const float p[3] = {1, 2, 3};
    EXPECT_TRUE(Audio_SetSoundPosition(0x12345601u, p)) << "the low byte addresses entry 1";
    EXPECT_EQ(GetEmitterPoolEntry(1)->position[2], 3.0f);
    // The caller passes three coordinates, and the entry stores a fourth, which the setter fills
    // with 1.
    EXPECT_EQ(GetEmitterPoolEntry(1)->position[3], 1.0f);
    EXPECT_TRUE(Audio_StopSound(first));
    EXPECT_EQ(Audio_EmiFreeHead()->index, 0u) << "the free list is a stack";
    EXPECT_EQ(Audio_EmiUsedCount(), 1u);
    Audio_StopAllSounds();
    EXPECT_EQ(Audio_EmiUsedCount(), 0u);
    // The entry went back to the pool with the stop of all sounds, so its old handle is refused.
    EXPECT_FALSE(Audio_StopSound(second));
}

TEST_F(SoundManagerTest, NamesDefaultAndUnknownSoundsPlayNothing) {
    ASSERT_NE(Load(Asset().Build()), 0u);
    g_audioDebugMask = AUDIO_DBG_SOUND;
    // A null name and the exact spelling "default.emx" return before the play trace is printed.
    // The comparison is case sensitive: "DEFAULT.emx" goes on as an ordinary name, is traced, is
    // searched for and is reported as missing.
    EXPECT_EQ(Audio_PlaySound(nullptr, {}), 0u);
    EXPECT_EQ(Audio_PlaySound("default.emx", {}), 0u);
    EXPECT_FALSE(Printed("ASoundManager::Play("));
    EXPECT_EQ(Audio_PlaySound("DEFAULT.emx", {}), 0u);
    EXPECT_TRUE(Printed("ASoundManager::Play(\"DEFAULT.emx\")"));
    EXPECT_TRUE(Reported("ASoundManager::Prime(\"DEFAULT.emx\" guid = ")) << "the registered name is reported";
    // This id was never given as a name, so the report can show only the number, in hex and in
    // decimal.
    EXPECT_EQ(Audio_PlaySoundGuid(12345, {}), 0u);
    EXPECT_TRUE(Reported("ASoundManager::Prime(guid = 0x00003039, 12345) Cannot find sound in any sound bank.\n"));
    // The id is the hash of what follows the last backslash. A path without a backslash counts as
    // having no file name, just like one that ends in a backslash, and both give the hash of the
    // empty string.
    EXPECT_EQ(Audio_SoundIdFromPath("sfx\\guns\\shot.emx"), CommonHash("shot.emx"));
    EXPECT_EQ(Audio_SoundIdFromPath("shot.emx"), CommonHash(""));
    EXPECT_EQ(Audio_SoundIdFromPath("sfx\\"), CommonHash(""));
}

TEST_F(SoundManagerTest, The257thPrimeOverflowsAndOutsideASessionNothingChanges) {
    ASSERT_NE(Load(Asset().Build()), 0u);
    // Priming all 256 entries works although the sound's polyMax is 8, so that limit does not
    // restrict priming. Only the size of the pool does.
    for (int i = 0; i < 256; ++i) ASSERT_NE(Audio_PrimeSound(CommonHash(kLoop), 0, 0, nullptr), 0u) << i;
    EXPECT_EQ(Audio_PrimeSound(CommonHash(kLoop), 0, 0, nullptr), 0u);
    EXPECT_TRUE(Reported("pool overflow, max 256"));
    Audio_StopAllSounds();
    const uint32_t h = Audio_PrimeSound(CommonHash(kLoop), 0, 0, nullptr);
    ASSERT_NE(h, 0u);
    // Leaving the session closes access but does not empty the pool. The entry stays on the used
    // list while the calls below, made through its handle or index, are refused.
    ExitEmitterPool();
    const float p[3] = {1, 1, 1};
    EXPECT_FALSE(Audio_SetSoundPosition(h, p));
    EXPECT_FALSE(Audio_StopSound(h));
    EXPECT_FALSE(Audio_SetSoundAttenuation(h, 0.5f));
    EXPECT_FALSE(Audio_EmiGetTrackStatus(ASoundManager::GetSoundIndex(h), 0));
    EXPECT_EQ(Audio_EmiUsedCount(), 1u);
    Audio_EmiInitSession();  // stops what was primed, then opens the session
    EXPECT_EQ(Audio_EmiUsedCount(), 1u) << "stopped before the flag was set: nothing to stop";
    EXPECT_TRUE(Audio_StopSound(h));
}

TEST_F(SoundManagerTest, StartRulesAndTheEndOfAnInaudibleSound) {
    ASSERT_NE(Load(Asset().Build()), 0u);
    // Mode 1 does not restart a pending start; mode 2 fails the check.
    const uint32_t h = Audio_PrimeSound(CommonHash(kLoop), 0, 0, nullptr);
    const uint8_t i = ASoundManager::GetSoundIndex(h);
    // The first call leaves a start with value 7 pending. The second asks for 9 but gives way to
    // it, so 7 must still be stored, and the track counts as active before any frame has run.
    Audio_EmiStartTrack(i, 0, 7, TRACK_PLAYMODE_START);
    Audio_EmiStartTrack(i, 0, 9, TRACK_PLAYMODE_UNLESS_PENDING);
    EXPECT_EQ(GetEmitterInstance(i)->startValue[0], 7u);
    EXPECT_TRUE(Audio_EmiGetTrackStatus(i, 0));
    Audio_EmiStartTrack(i, 0, 7, TRACK_PLAYMODE_PRIME);
    EXPECT_EQ(Asserted("can't start and preprime at the same time"), test::kReportsChecks);
    Audio_StopSound(h);

    // No microphone: a positional sound is inaudible and its start ends at once.
    const uint32_t shot = Audio_PlaySound(kShot, {});
    ASSERT_NE(shot, 0u);
    // Each track has one bit in the mask, and the value 1 is the pending start of track 0.
    EXPECT_EQ(GetEmitterInstance(ASoundManager::GetSoundIndex(shot))->startMask, 1u);
    Frame10();
    EXPECT_EQ(Audio_EmiUsedCount(), 0u) << "the END callback stopped it";
    // The instance can still be read after its entry went back to the pool. Its distance was never
    // brought nearer than EMITTER_FAR, which is why it was inaudible.
    EXPECT_EQ(GetEmitterInstance(ASoundManager::GetSoundIndex(shot))->distance, EMITTER_FAR);
}

// A non-positional sound needs no microphone and is heard in the centre: a
// one-shot until its tone ends, then stopped by its own end; a loop, whose
// continuous track already plays when the play request reaches it (it
// started when primed), until it is stopped.
TEST_F(SoundManagerTest, NonPositionalSoundsAreHeardWithoutAMicrophone) {
    ASSERT_NE(Load(Asset().Build()), 0u);
    double loudest = 0.0;
    int frames = 0;
    ASSERT_NE(Audio_PlaySound(kFlat, {}), 0u);
    // The limit of 200 frames makes a sound that never ends fail the test and not hang it. The
    // loudest frame is kept, because the level of a single frame depends on where in the tone it
    // falls.
    for (; frames < 200 && Audio_EmiUsedCount() != 0; ++frames)
        loudest = std::max(loudest, Side(Frame10(), platform::sound::kBinCenter));
    EXPECT_GT(loudest, 1000.0) << "the one-shot is heard";
    // Each frame is 10 ms, so 200 ms of tone needs at least 20 frames.
    EXPECT_GE(frames, 20) << "for its 200 ms";
    EXPECT_EQ(Audio_EmiUsedCount(), 0u) << "then its end stops it";

    const uint32_t hum = Audio_PlaySound(kHum, {});
    ASSERT_NE(hum, 0u);
    std::vector<int16_t> mix;
    // The level is checked early and late, after 11 and after 91 frames, to show that the loop is
    // held and does not fade out or end in between.
    for (int f = 0; f < 91; ++f) {
        mix = Frame10();
        if (f == 10 || f == 90) {
            EXPECT_GT(Side(mix, platform::sound::kBinCenter), 1000.0) << "the loop plays on " << f;
        }
    }
    EXPECT_EQ(Audio_EmiUsedCount(), 1u);
    ASSERT_TRUE(Audio_StopSound(hum));
    // Four frames, 40 ms, pass before the level is measured, so the test does not demand silence
    // in the very frame of the stop.
    for (int f = 0; f < 4; ++f) mix = Frame10();
    EXPECT_LT(Side(mix, platform::sound::kBinCenter), 20.0);
    EXPECT_EQ(Audio_EmiUsedCount(), 0u);
}

TEST_F(SoundManagerTest, APositionalSoundIsHeardOnItsSideUntilStopped) {
    ASSERT_NE(Load(Asset().Build()), 0u);
    int32_t mic = -1;
    ASSERT_TRUE(Audio_ClaimMicrophone(0, &mic));
    const float origin[3] = {0, 0, 0};
    const float ahead[3] = {0, 0, 1};
    ASSERT_TRUE(Audio_SetMicrophone(0, origin, ahead, 1.0f));
    const uint32_t h = Audio_PlaySound(kLoop, {});
    ASSERT_NE(h, 0u);
    const float right[3] = {-4, 0, 2};  // -x is to the listener's right
    // The position is set before the first frame after the play request, so the sound is never
    // rendered from its starting position.
    ASSERT_TRUE(Audio_SetSoundPosition(h, right));
    std::vector<int16_t> mix;
    for (int f = 0; f < 8; ++f) mix = Frame10();
    // The added 50 matters when nothing is heard: with both channels at 0, a plain ratio test with
    // a small tolerance could pass, but 0 > 50 fails.
    EXPECT_GT(Side(mix, platform::sound::kBinFrontRight), 2 * Side(mix, platform::sound::kBinFrontLeft) + 50);
    const EmitterInstance* e = GetEmitterInstance(ASoundManager::GetSoundIndex(h));
    EXPECT_GT(e->azimuth, 0.5f);
    const float left[3] = {4, 0, 2};
    // The playing sound is moved without a restart, so the change of side must come from the
    // updates of the running track.
    ASSERT_TRUE(Audio_SetSoundPosition(h, left));
    for (int f = 0; f < 8; ++f) mix = Frame10();
    EXPECT_GT(Side(mix, platform::sound::kBinFrontLeft), 2 * Side(mix, platform::sound::kBinFrontRight) + 50);

    ASSERT_TRUE(Audio_StopSound(h)) << "its track's end event during the stop finds nothing more to stop";
    for (int f = 0; f < 4; ++f) mix = Frame10();
    EXPECT_LT(Side(mix, platform::sound::kBinFrontLeft) + Side(mix, platform::sound::kBinFrontRight), 20.0);
    EXPECT_EQ(Audio_EmiUsedCount(), 0u);
}

// A generator that records the parameter blocks it is handed.
std::vector<EmitterTrackParams> g_updates;
// With no performance to play on, the track makes no sound, but its updates still arrive, and they
// are all this test looks at.
TrackPerformance* NoAlloc(EmitterInstance*, const ASessionTrack*, float, uint8_t) { return nullptr; }
void NoFree(TrackPerformance*) {}
bool RecordUpdate(TrackPerformance*, const EmitterTrackParams* u) {
    // The block is copied, because the pointer is only lent for the call.
    g_updates.push_back(*u);
    return true;
}

TEST_F(SoundManagerTest, TheParameterBlockCarriesRequestsAndPlayModeThreeBecomesTheOverrideBit) {
    ASSERT_NE(Load(Asset().Build()), 0u);
    Track_RegGenInterface(0, TrackGenInterface{NoAlloc, NoFree, RecordUpdate, nullptr, nullptr, nullptr});
    // The list is global and keeps its contents between tests, so it is emptied before the exact
    // counts below.
    g_updates.clear();
    const uint32_t h = Audio_PlaySound(kFlat, ASoundPlayParams{5, TRACK_PLAYMODE_OVERRIDE});
    ASSERT_NE(h, 0u);
    ASSERT_EQ(g_updates.size(), 1u) << "a non-positional sound is updated when primed";
    EXPECT_EQ(g_updates[0].flags & EMITTER_UPD_START, 0u);
    Frame10();
    ASSERT_EQ(g_updates.size(), 2u);
    // This reference is good only until the next frame, whose push_back may move the vector's
    // storage. It must not be used after the Frame10 below.
    const EmitterTrackParams& u = g_updates[1];
    EXPECT_EQ(u.flags, EMITTER_UPD_START | EMITTER_UPD_START_ACTIVE | EMITTER_UPD_OVERRIDE);
    // Mode 3 is not stored in the play mode field, which stays 0. It arrives as the separate
    // override bit.
    EXPECT_EQ(EmitterUpdPlayMode(u.flags), 0u);
    EXPECT_EQ(u.startValue, 5u);
    EXPECT_EQ(u.attn, 1.0f);
    Frame10();
    EXPECT_EQ(g_updates[2].flags, EMITTER_UPD_START_ACTIVE) << "the request lasts one frame";
    // The value 5 went with the request. Without a request the block carries 255.
    EXPECT_EQ(g_updates[2].startValue, 255u);
    Audio_StopAllSounds();
}

TEST_F(SoundManagerTest, RelativePositionsAreKeptAndWorldOnesTurnWithTheMicrophone) {
    ASSERT_NE(Load(Asset().Build()), 0u);
    int32_t mic = -1;
    ASSERT_TRUE(Audio_ClaimMicrophone(0, &mic));
    const float at[3] = {10, 0, 0}, facingX[3] = {1, 0, 0};
    ASSERT_TRUE(Audio_SetMicrophone(0, at, facingX, 1.0f));
    const uint32_t world = Audio_PrimeSound(CommonHash(kLoop), 0, 0, nullptr);
    // The third argument is what makes this sound relative to the listener. Both sounds get the
    // same point, so any difference in the result comes from it.
    const uint32_t rel = Audio_PrimeSound(CommonHash(kLoop), 0, 1, nullptr);
    const float p[3] = {10, 0, 4};
    ASSERT_TRUE(Audio_SetSoundPosition(world, p));
    ASSERT_TRUE(Audio_SetSoundPosition(rel, p));
    Frame10();
    const float* w = GetEmitterInstance(ASoundManager::GetSoundIndex(world))->relPos[0];
    const float* r = GetEmitterInstance(ASoundManager::GetSoundIndex(rel))->relPos[0];
    // Facing +x, a point 4 along +z is on the listener's right (-x of its frame).
    EXPECT_NEAR(w[0], -4.0f, 1e-5f);
    EXPECT_NEAR(w[2], 0.0f, 1e-5f);
    EXPECT_EQ(r[0], 10.0f);
    EXPECT_EQ(r[2], 4.0f);

    // The same arithmetic for a world point.
    float previous = 5.0f, gain = -1, azimuth = -1, doppler = -1;
    Emitter3DDesc desc{};
    desc.doppler = 1;
    desc.positional = 1;
    desc.radius = 20.0f;
    // The microphone stands at x = 10, so this point is 3 units away. Against the previous 5 it
    // has come 2 units closer, and the call then stores 3 for the next comparison.
    const float ahead[3] = {13, 0, 0};
    ASSERT_TRUE(Emitter_Compute3D(ahead, &previous, 1.0f, &desc, &gain, &azimuth, &doppler));
    EXPECT_NEAR(gain, 0.75f, 1e-5f);
    EXPECT_NEAR(azimuth, 0.0f, 1e-6f);
    EXPECT_NEAR(doppler, 2.0f, 1e-5f) << "2 units closer at scale 100 is past the speed of sound";
    EXPECT_EQ(previous, 3.0f);
    Audio_StopAllSounds();
}

TEST_F(SoundManagerTest, SettersReachTheTrackAndUnloadingCollectsTheBanksInstances) {
    const uint32_t id = Load(Asset().Build());
    const uint32_t h = Audio_PrimeSound(CommonHash(kLoop), 0, 0, nullptr);
    ASSERT_TRUE(Audio_SetSoundAttenuation(h, 0.25f));
    const EmitterInstance* e = GetEmitterInstance(ASoundManager::GetSoundIndex(h));
    ASSERT_NE(e->track, nullptr) << "the setter allocated the track";
    EXPECT_EQ(e->track->trackAttn, 0.25f);
    ASSERT_TRUE(Audio_SetSoundPitchFactor(h, 1.5f));
    EXPECT_EQ(e->track->pitchBend, 1.5f);
    // The track index is checked before anything is set, so the values of track 0 stay as they
    // were.
    EXPECT_FALSE(Emitter_SetTrackAttenuation(ASoundManager::GetSoundIndex(h), 1, 0.5f)) << "only track 0";
    EXPECT_FALSE(Emitter_PauseTrack(0, 0));

    // A second sound whose bank record is gone is a zombie.
    const uint32_t zombie = Audio_PrimeSound(CommonHash(kLoop), 0, 0, nullptr);
    // Without its bank pointer the instance cannot be matched to the bank being unloaded. It is
    // reported as a zombie, while the first sound is matched and collected.
    GetEmitterInstance(ASoundManager::GetSoundIndex(zombie))->bank = nullptr;
    ASSERT_TRUE(Audio_UnloadSoundBank(id));
    EXPECT_TRUE(Reported("AUDIO: ZOMBIE EMITTER INSTANCE 1"));
    EXPECT_TRUE(Reported("AUDIO: GARBAGE COLLECTING EMITTER INSTANCE 0"));
    EXPECT_EQ(e->pres, nullptr);
    EXPECT_EQ(Emitter_GetGuid(ASoundManager::GetSoundIndex(h)), 0u);
    // Collecting clears the instance but leaves its pool entry on the used list. The stop of all
    // sounds is what returns both entries.
    EXPECT_EQ(Audio_EmiUsedCount(), 2u);
    Audio_StopAllSounds();
    EXPECT_EQ(Audio_EmiUsedCount(), 0u) << "entries whose instances were collected still go back";
}

TEST_F(SoundManagerTest, AFullPoolSharesThePerformancesFrameAfterFrame) {
    // The 256 sounds are split evenly, 128 of each kind. A polyMax of 255 is above that, so the
    // shared performances are the limit that is reached.
    ASSERT_NE(Load(Asset(255).Build()), 0u);
    int32_t mic = -1;
    ASSERT_TRUE(Audio_ClaimMicrophone(0, &mic));
    std::vector<uint32_t> handles;
    for (int i = 0; i < 256; ++i) handles.push_back(Audio_PlaySound(i % 2 == 0 ? kLoop : kHum, {}));
    for (int f = 0; f < 20; ++f) {
        for (size_t i = 0; i < handles.size(); ++i) {
            const float p[3] = {static_cast<float>(i % 7) - 3.0f, 0.0f, static_cast<float>(f % 5) + 1.0f};
            // The result is ignored on purpose: the handles of sounds that have already ended stay
            // in the list, and setting their position may fail.
            Audio_SetSoundPosition(handles[i], p);
        }
        Frame10();
    }
    // The sounds that found no performance ended and were stopped from
    // inside their own update, which used to corrupt the active list.
    EXPECT_GT(Audio_EmiUsedCount(), 0u);
    // A surviving sound needs a performance of its own, so no more can remain than there are
    // performances.
    EXPECT_LE(Audio_EmiUsedCount(), MAX_PERFORMANCES);
    Audio_StopAllSounds();
    EXPECT_EQ(Audio_EmiUsedCount(), 0u);
}

}  // namespace
