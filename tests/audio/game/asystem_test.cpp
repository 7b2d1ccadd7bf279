// The audio system's start, clock, allocator and shutdown, and the debug
// services: the print's categories, stream status names, sound names, the
// metrics and the music switches.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/amixer.h"
#include "audio/game/sys/amusicmanager.h"
#include "audio/game/sys/asoundmanager.h"
#include "audio/game/sys/astreammanager.h"
#include "audio/game/sys/audiosys.h"
#include "common/hash.h"
#include "tests/audio/game/audiofixture.h"
#include "tools/audiowriter/sessionwriter.h"

namespace {

using test::AudioTest;

// Looks at the singleton pointers alone, so it tells that the objects were made, not that the
// start succeeded: it also holds after the start that fails on a refused session pool.
bool AllManagersExist() {
    return SoundProvider::GetSingletonPtr() && ASoundManager::GetSingletonPtr() && AStreamManager::GetSingletonPtr() &&
           AMusicManager::GetSingletonPtr() && AMixer::GetSingletonPtr() && AMicrophoneManager::GetSingletonPtr() &&
           ASessionManager::GetSingletonPtr() && ADebug::GetSingletonPtr();
}

// Not the negation of AllManagersExist: with some managers left, both return false. ASystem is in
// neither list, so a test that cares about it checks its pointer itself.
bool NoManagerExists() {
    return !SoundProvider::GetSingletonPtr() && !ASoundManager::GetSingletonPtr() &&
           !AStreamManager::GetSingletonPtr() && !AMusicManager::GetSingletonPtr() && !AMixer::GetSingletonPtr() &&
           !AMicrophoneManager::GetSingletonPtr() && !ASessionManager::GetSingletonPtr() && !ADebug::GetSingletonPtr();
}

TEST_F(AudioTest, StartMakesEveryManagerAndShutdownEndsThemAndGivesTheAllocatorBack) {
    // Set before Start because the fixture leaves the mask at 0, under which a print with a
    // nonzero category is dropped.
    g_audioDebugMask = AUDIO_DBG_MODULE;
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Printed("ASystem::InitOnce() OK.\n"));
    EXPECT_TRUE(AllManagersExist());
    EXPECT_TRUE(Snd::System::IsInitialized());
    EXPECT_TRUE(Provider().IsInitialized());
    // A running system holds references on the allocator; the count must be back at 0 after the
    // shutdown below.
    EXPECT_GT(allocator.refs, 0u);
    EXPECT_TRUE(asserts.reports.empty());

    // Shut down here rather than left to the fixture, so that the result can be checked. The
    // fixture's destructor then finds no ASystem and does not shut down twice.
    EXPECT_TRUE(Audio_SystemShutdown());
    EXPECT_TRUE(NoManagerExists());
    EXPECT_EQ(ASystem::GetSingletonPtr(), nullptr);
    EXPECT_FALSE(Snd::System::IsInitialized());
    EXPECT_TRUE(Reported("Sound code used "));
    EXPECT_EQ(allocator.refs, 0u);
    // Nothing stays, the music library's two bindings included, though no
    // music project was ever added.
    EXPECT_TRUE(allocator.live.empty());
}

TEST_F(AudioTest, TheSystemStartsAgainAfterAShutdown) {
    // A start binds the music library to that start's sound system; a later
    // start must not find the old binding still standing.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Start()) << round;
        EXPECT_TRUE(AllManagersExist()) << round;
        EXPECT_TRUE(Audio_SystemShutdown()) << round;
        EXPECT_TRUE(NoManagerExists()) << round;
    }
    // The handler collects over both rounds, so one check after the loop covers each start and
    // each shutdown.
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_TRUE(allocator.live.empty());
}

TEST_F(AudioTest, WithoutAnAllocatorNothingStartsButTheDebugServicesAreMadeAndShutdownFails) {
    g_audioDebugMask = AUDIO_DBG_MODULE;
    // Calls the entry point directly because the fixture's Start passes its own allocator every
    // time.
    EXPECT_FALSE(Audio_SystemInit(nullptr, nullptr));
    // The qualifier is needed: inside a TEST_F body the plain name Reported finds the fixture's
    // text search instead. The count is an ASSERT because the lines below index the first report.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "pAllocator");
        EXPECT_EQ(asserts.reports[0].message, "ASystem::InitOnce(): requires valid Allocator!\n");
    }
    EXPECT_TRUE(Printed("ASystem::InitOnce() FAIL!\n"));
    EXPECT_NE(ADebug::GetSingletonPtr(), nullptr);
    EXPECT_EQ(SoundProvider::GetSingletonPtr(), nullptr);
    EXPECT_FALSE(Audio_SystemUpdate(100));
    // Returns false, yet still does work: the debug object that existed three lines up is gone in
    // the next check.
    EXPECT_FALSE(Audio_SystemShutdown());
    EXPECT_TRUE(NoManagerExists());
}

TEST_F(AudioTest, AFailedStepStopsTheStartAndShutdownStillEndsWhatWasMade) {
    ASessionPoolConfig config;
    config.smallPages = 12;  // 15 sessions: the session manager refuses the pool
    g_audioDebugMask = AUDIO_DBG_MODULE;
    EXPECT_FALSE(Start(config));
    EXPECT_TRUE(Printed("ASystem::InitOnce() FAIL!\n"));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"totalSessions <= MAX_SESSIONS"}));
    // The refusal comes after the managers have been made, so a failed start leaves the full set
    // behind. Shutdown must therefore work on a system that never finished starting, and here it
    // returns true, unlike the case without an allocator.
    EXPECT_TRUE(AllManagersExist());
    EXPECT_TRUE(Audio_SystemShutdown());
    EXPECT_TRUE(NoManagerExists());
    EXPECT_FALSE(Snd::System::IsInitialized());
    EXPECT_TRUE(allocator.live.empty());
}

// At namespace scope because the lambdas in the table below become plain function pointers and so
// cannot capture a local. The value 5 differs from -1, so a refused claim that left the variable
// alone would show.
int32_t g_mic = 5;
const float kPlace[3] = {1.0f, 2.0f, 3.0f};
const AMixChannelParams kMix;

TEST_F(AudioTest, TheFacadeRefusesEveryCallWhileTheSystemIsNotRunning) {
    const uint32_t music = CommonHash("music");
    const struct {
        const char* call;
        // One signature for all the rows; a call that needs no channel leaves the parameter
        // unnamed.
        bool (*run)(uint32_t channel);
    } cases[] = {
        {"claim", [](uint32_t) { return Audio_ClaimMicrophone(0, &g_mic); }},
        {"release", [](uint32_t) { return Audio_ReleaseMicrophone(0, &g_mic); }},
        {"position", [](uint32_t) { return Audio_SetMicrophonePosition(0, kPlace, kPlace, 0); }},
        {"look", [](uint32_t) { return Audio_SetMicrophone(0, kPlace, kPlace, 1.0f); }},
        {"add", [](uint32_t) { return Audio_AddMixChannel("music"); }},
        {"set", [](uint32_t channel) { return Audio_SetMixChannel(channel, &kMix); }},
        {"mute", [](uint32_t channel) { return Audio_MuteMixChannel(channel, true); }},
        {"solo", [](uint32_t channel) { return Audio_SoloMixChannel(channel, true); }},
        {"sound", [](uint32_t) { return Audio_PlaySound("a.emx", {}) != 0; }},
    };
    // The start and shutdown at the end of the body turn round 0's state into round 1's, so they
    // must come after the cases.
    for (int round = 0; round < 2; ++round) {  // never started, then shut down
        for (const auto& c : cases) {
            // Cleared for each case, since the check below compares the whole list of expressions
            // and would otherwise also see the previous case's report.
            asserts.reports.clear();
            EXPECT_FALSE(c.run(music)) << c.call << " " << round;
            EXPECT_EQ(asserts.Expressions(), test::Reported({"module != nullptr"})) << c.call << " " << round;
            if constexpr (test::kReportsChecks) {
                ASSERT_EQ(asserts.reports.size(), 1u);
                EXPECT_EQ(asserts.reports[0].message, "s_pSingleton");
            }
        }
        EXPECT_EQ(g_mic, -1) << "a refused claim names no microphone";
        // Put back so that round 1 has to see its own claim write -1, not the value left over from
        // round 0.
        g_mic = 5;
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Audio_SystemShutdown());
    }
    EXPECT_TRUE(allocator.live.empty());
}

// A plain TEST, because the step is a static function of two times and needs no system. In the
// wrap row, 10 minus (2^32 - 10) is 20 in 32-bit unsigned arithmetic, so the step is 20 ms, or
// 0.02 s.
TEST(AudioClock, TheStepIsTheUnsignedDifferenceInSeconds) {
    const struct {
        uint32_t from, to;
        float seconds;
    } cases[] = {
        {0, 1500, 1.5f},                 // the first update measures from 0
        {1000, 1016, 0.016f},
        {UINT32_MAX - 9, 10, 0.02f},     // the clock wraps
        {5, 5, 0.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(ASystem::StepSeconds(c.from, c.to), c.seconds) << c.from;
}

TEST_F(AudioTest, UpdateKeepsTheClockAndRunsTheFrame) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Audio_SystemUpdate(40));
    EXPECT_EQ(ASystem::GetSingleton().GetTime(), 40u);
    // A time lower than the last one is accepted as it is: the clock holds the latest value given,
    // neither a sum (47) nor the highest so far (40).
    EXPECT_TRUE(Audio_SystemUpdate(7));
    EXPECT_EQ(ASystem::GetSingleton().GetTime(), 7u);
}

TEST_F(AudioTest, AllocCountsEverySizeAskedAndPrintsTheTotal) {
    ASSERT_TRUE(Start());
    ASystem& system = ASystem::GetSingleton();
    // The total covers the whole system, so the test measures from a baseline instead of expecting
    // 0.
    const uint32_t before = system.GetAllocatedTotal();
    g_audioDebugMask = AUDIO_DBG_MEMORY;
    void* block = system.Alloc(3000, 64);
    ASSERT_NE(block, nullptr);
    ASSERT_FALSE(allocator.chains.empty());
    const auto& chain = allocator.chains.back();
    // The request reaches the allocator with a chain of exactly one parameter, the alignment.
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0], (std::pair<uint32_t, uintptr_t>{Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 64}));
    EXPECT_EQ(system.GetAllocatedTotal(), before + 3000);
    // A request for 0 bytes gives null and leaves the total unchanged.
    EXPECT_EQ(system.Alloc(0, 4), nullptr);
    EXPECT_EQ(system.GetAllocatedTotal(), before + 3000);
    char text[96];
    // The kilobytes are an integer division and round down: a baseline of 1000 would make 4000
    // bytes and print 3 kb.
    std::snprintf(text, sizeof text, "Audio system has allocated : %u kb (%u bytes)\n", (before + 3000) / 1024,
                  before + 3000);
    EXPECT_NE(monitor.output.rfind(text), std::string::npos);
    EXPECT_TRUE(system.Free(block));
    EXPECT_FALSE(system.Free(nullptr));
    EXPECT_EQ(system.GetAllocatedTotal(), before + 3000);  // frees do not lower it
}

// ------------------------------------------------------------------ debug

TEST_F(AudioTest, ThePrintPassesCategoryZeroAndCategoriesInTheMask) {
    AudioDebugPrintf(0, "always\n");
    AudioDebugPrintf(AUDIO_DBG_SESSION, "sessions\n");
    EXPECT_TRUE(Printed("always\n"));
    // Has to be checked before the mask changes, because the monitor's output accumulates and the
    // same text is printed further down.
    EXPECT_FALSE(Printed("sessions\n"));
    g_audioDebugMask = AUDIO_DBG_SESSION | AUDIO_DBG_SOUND;
    AudioDebugPrintf(AUDIO_DBG_SESSION, "sessions\n");
    // The stream category is not among the two bits set, so this line stays out although the mask
    // is no longer 0.
    AudioDebugPrintf(AUDIO_DBG_STREAM, "streams\n");
    EXPECT_TRUE(Printed("sessions\n"));
    EXPECT_FALSE(Printed("streams\n"));
}

TEST_F(AudioTest, StreamCallbacksPrintTheStatusName) {
    g_audioDebugMask = AUDIO_DBG_STREAM;
    AudioDebugStreamCallback(0x12, 2, 0x34);
    // 7 and -1 lie on either side of the named statuses; 6 still has a name, so 7 is the first
    // value above them. The negative status is printed as its 32-bit pattern, 0xffffffff.
    AudioDebugStreamCallback(0x12, 7, 0);
    AudioDebugStreamCallback(0x12, -1, 0);
    EXPECT_TRUE(Printed("StreamCallback(STREAM_STATUS_PLAYING : h:0x00000012, s:0x00000002 , d:0x00000034)\n"));
    EXPECT_TRUE(Printed("StreamCallback(<STREAM_STATUS_OUT_OF_RANGE> : h:0x00000012, s:0x00000007 , d:0x00000000)\n"));
    EXPECT_TRUE(Printed("StreamCallback(<STREAM_STATUS_OUT_OF_RANGE> : h:0x00000012, s:0xffffffff , d:0x00000000)\n"));
    EXPECT_STREQ(AudioStreamStatusName(6), "STREAM_STATUS_NO_CHANGE");
}

TEST_F(AudioTest, ASoundIdKeepsItsFirstNameAndNamesNeedAStartedDebugObject) {
    // Stands alone, with no audio system started, so the references and blocks counted at the end
    // belong to this object.
    ADebug debug;
    String name;
    EXPECT_FALSE(debug.RegisterSoundName("early", 1));
    EXPECT_FALSE(debug.LookupSoundName(1, name));
    EXPECT_FALSE(debug.Init(nullptr));
    ASSERT_TRUE(debug.Init(&allocator));
    EXPECT_FALSE(debug.Init(&allocator));  // a map already exists
    EXPECT_TRUE(debug.RegisterSoundName("door_open", 0x80000001u));
    // A second name for a known id still returns true but is not stored: the lookup below finds
    // door_open.
    EXPECT_TRUE(debug.RegisterSoundName("door_shut", 0x80000001u));
    EXPECT_TRUE(debug.RegisterSoundName("engine", 7));
    ASSERT_TRUE(debug.LookupSoundName(0x80000001u, name));
    EXPECT_STREQ(name.c_str(), "door_open");
    ASSERT_TRUE(debug.LookupSoundName(7, name));
    EXPECT_STREQ(name.c_str(), "engine");
    EXPECT_FALSE(debug.LookupSoundName(8, name));
    EXPECT_TRUE(debug.Shutdown());
    EXPECT_FALSE(debug.Shutdown());
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_TRUE(allocator.live.empty());
}

TEST_F(AudioTest, StatsShowStreamsAndEachUsedSessionsRegionAndSamples) {
    ASessionPoolConfig config;
    config.globalSize = 0x10000;
    ASSERT_TRUE(Start(config));
    test::SessionWriter::Bank bank;
    bank.instruments.push_back({});
    bank.instruments[0].key = 5;
    bank.instruments[0].tones.resize(3);
    const std::vector<uint8_t> data = test::SessionWriter().Add(bank).Build();
    const std::vector<uint8_t> asset = test::SessionWriter::AssetHeader(static_cast<uint32_t>(data.size()), 0x8000);
    ASession* s = Sessions().AllocSession(asset.data());
    ASSERT_NE(s, nullptr);
    // Stands in for loading the file: the bank has to be in the session's memory before
    // ProcessHeader reads it, and the memory exists once AllocSession has returned.
    std::memcpy(s->pSessionHeader, data.data(), data.size());
    ASSERT_TRUE(Sessions().ProcessHeader(s));
    ASSERT_NE(Sessions().AllocSession(asset.data()), nullptr);  // not processed: no samples

    ADebug::GetSingleton().AddStolenPerformance();
    ADebugStats stats;
    ASSERT_TRUE(Audio_GetDebugStats(stats));
    EXPECT_EQ(stats.stolenPerformances, 1u);
    EXPECT_EQ(stats.playingStreams, 0u);
    EXPECT_STREQ(stats.streams[0].stateName, "SILENT");
    EXPECT_STREQ(stats.streams[1].name, "");
    EXPECT_EQ(stats.sessionsInUse, 2u);
    EXPECT_EQ(stats.sessions[0].slotSize, 0x10000u);  // the global region fits best
    EXPECT_EQ(stats.sessions[0].bankSize, 0x8000u);
    EXPECT_EQ(stats.sessions[0].samples, 3u);
    // The 0x8000-byte bank would fit the 0x10000 global region too, but the first session holds
    // it, so the second gets a larger slot of 0x200000.
    EXPECT_EQ(stats.sessions[1].slotSize, 0x200000u);
    EXPECT_EQ(stats.sessions[1].samples, 0u);
    EXPECT_EQ(stats.sessions[2].slotSize, 0u);
}

TEST_F(AudioTest, MusicCannotBeMutedOrSoloedWithoutAMusicStream) {
    EXPECT_FALSE(Audio_MuteMusic(true));  // no debug object yet
    ASSERT_TRUE(Start());
    // The debug object exists now, so this refusal comes from the lack of a music stream, unlike
    // the one before the start.
    EXPECT_FALSE(Audio_MuteMusic(true));
    EXPECT_FALSE(Audio_SoloMusic(true));
}

}  // namespace
