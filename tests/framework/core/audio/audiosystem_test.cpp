// The audio system object over the started game audio: its start and stop,
// its ticks, the "Audio" page and the statistics drawn as text.
#include "framework/core/audio/audiosystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/game/sys/adebug.h"
#include "audio/game/sys/audiosys.h"
#include "audio/snd/cmn/snd.h"
#include "basaltcore/system/thread.h"
#include "common/hash.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/time/gftime.h"
#include "tests/audio/game/audiofixture.h"
#include "tests/basaltcore/file/filesysfixture.h"
#include "tools/audiowriter/streamfilewriter.h"
#include "tests/support/debugmenuholder.h"
#include "tests/support/recordingfontmanager.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"

namespace {

// Sets up all that the audio system object links to or draws with, but leaves making the object to
// each test. A test can thus make the allocator refuse first, or leave the object out when it
// needs only the text drawing. Start, tick and drawing are then driven by messages, as in the main
// loop.
class AudioSystemTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        // The messages have to be registered before an audio system is made, since that links
        // itself to the tick.
        RegisterLogicMessages();
        RegisterRenderMessages();
        GFTime::Init();
        menus = std::make_unique<DebugMenuManager>(&allocator);
        menus->SetTopMenu(new DebugMenu("Main"));
        fonts = std::make_unique<test::RecordingFontManager>(&allocator);
        // At the statistics' text scale of 0.6 this height gives 0.03, the distance between lines
        // that the drawing test expects.
        fonts->fontHeight = 0.05f;
    }
    void TearDown() override {
        // The object goes first, while the messages, menus and fonts it uses still exist; the rest
        // follows in reverse order of set-up. Tests that have already reset it lose nothing, as a
        // second reset does nothing.
        system.reset();
        fonts.reset();
        menus.reset();
        GFTime::Shutdown();
        UnRegisterRenderMessages();
        UnRegisterLogicMessages();
        CEventHandler::Close();
        test::Toolkit2dTest::TearDown();
    }
    void Make() { system = std::make_unique<Audio::System>(&audio.allocator, ASessionPoolConfig{}); }
    static void Tick() { CEventHandler::SendMsg(CMsg(iMsgRunningTick)); }
    // The render message may have no listener, because the object links to it only while the
    // metrics are shown; this form of sending allows for that.
    static void Render(QvCamera* pCamera) { CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRenderFullScreen, pCamera)); }

    // Declared before the system, whose allocator it provides, and so destroyed after it.
    test::AudioRig audio;
    test::RecordingAllocator allocator;
    std::unique_ptr<DebugMenuManager> menus;
    std::unique_ptr<test::RecordingFontManager> fonts;
    std::unique_ptr<Audio::System> system;
};

TEST_F(AudioSystemTest, ItStartsAndStopsTheGameAudioAndTicksIt) {
    Make();
    ASSERT_NE(ASystem::GetSingletonPtr(), nullptr);
    EXPECT_GT(audio.allocator.refs, 1u) << "the audio system's and the game audio's";
    EXPECT_EQ(system->GetLinkPriority(iMsgRunningTick), 0x8000u);
    EXPECT_FALSE(system->IsLinkedToMsg(iMsgDoRenderFullScreen)) << "registered, linked on demand";
    EXPECT_FALSE(audio.Reported("Audio::System::Init FAILED!"));

    // Moves the clock on by 250 milliseconds, so the times compared after the tick are not just
    // two start values.
    platform::kernel::AdvanceClock(250 * platform::kernel::kClockUnitsPerMillisecond);
    Tick();
    EXPECT_EQ(ASystem::GetSingleton().GetTime(), GFTime::GetTime());

    system.reset();
    EXPECT_EQ(ASystem::GetSingletonPtr(), nullptr);
    // Both references, the object's and the game audio's, have been given back.
    EXPECT_EQ(audio.allocator.refs, 0u);
}

TEST_F(AudioSystemTest, AFailedStartIsReportedAndTheObjectGoesOn) {
    // Must be set before the object is made, since the start that is to fail runs inside its
    // constructor.
    audio.allocator.refuse = true;
    Make();
    EXPECT_TRUE(audio.Reported("Audio::System::Init FAILED!\n"));
    *system->GetShowMetricsSwitch() = true;
    Tick();
    EXPECT_TRUE(system->IsRenderLinked());
    // The game audio's debug services start whatever the result.
    Render(camera);
    // The same eight lines as after a good start: two streams and six counts.
    EXPECT_EQ(fonts->lines.size(), 8u);
}

TEST_F(AudioSystemTest, TheAudioPageHasThreeSwitchesAndGoesOnce) {
    Make();
    system->InitDebugMenu();
    DebugMenu* pPage = menus->FindSubMenu("Audio");
    ASSERT_NE(pPage, nullptr);
    ASSERT_EQ(pPage->GetNumItems(), 3u);
    const char* const names[] = {"Show Metrics", "Mute Music", "Solo Music"};
    bool* const switches[] = {system->GetShowMetricsSwitch(), system->GetMuteMusicSwitch(),
                              system->GetSoloMusicSwitch()};
    for (uint32_t i = 0; i < 3; ++i) {
        DebugMenuItem* pItem = pPage->GetItem(i);
        EXPECT_STREQ(pItem->GetName().c_str(), names[i]);
        EXPECT_EQ(pItem->GetPriority(), 2);
        // Selecting an item flips the switch behind it, which starts as false, so the pointer read
        // next has to give true.
        pItem->Select();
        EXPECT_TRUE(*switches[i]) << names[i];
    }
    // Three switches and, as the last entry, the page's own line in the top menu, which is why
    // back() is looked up there.
    ASSERT_EQ(system->GetDebugMenuItems()->size(), 4u);
    EXPECT_EQ(system->GetDebugMenuItems()->back()->GetPriority(), 2);
    EXPECT_TRUE(menus->GetTopMenu()->HasItem(system->GetDebugMenuItems()->back()));

    system->ShutdownDebugMenu();
    EXPECT_EQ(system->GetDebugMenuItems(), nullptr);
    EXPECT_EQ(menus->FindSubMenu("Audio"), nullptr);
    EXPECT_EQ(menus->GetTopMenu()->GetNumItems(), 0u);
    // With the item list already gone, a second shutdown must find nothing to do.
    system->ShutdownDebugMenu();
}

// The tree owns the page once its line is added: however the line goes
// first, the page's shutdown deletes nothing twice and leaves nothing.
TEST_F(AudioSystemTest, TheAudioPageIsDeletedOnceWhateverDeletesItFirst) {
    Make();
    test::EachWayTheLineGoesFirst(
        menus, &allocator, "Audio", [&] { system->InitDebugMenu(); }, [&] { system->ShutdownDebugMenu(); });
    EXPECT_EQ(system->GetDebugMenuItems(), nullptr);
}

TEST_F(AudioSystemTest, TheRenderLinkFollowsShowMetricsAtTheNextTick) {
    Make();
    // A reference to the object's own switch, so writing it is the same as choosing the menu item.
    // The link does not change until a tick compares the two.
    bool& show = *system->GetShowMetricsSwitch();
    show = true;
    EXPECT_FALSE(system->IsLinkedToMsg(iMsgDoRenderFullScreen));
    Tick();
    EXPECT_EQ(system->GetLinkPriority(iMsgDoRenderFullScreen), 0x8000u);
    show = false;
    show = true;  // twice within one tick: as it was
    Tick();
    EXPECT_TRUE(system->IsLinkedToMsg(iMsgDoRenderFullScreen));
    show = false;
    Tick();
    EXPECT_FALSE(system->IsLinkedToMsg(iMsgDoRenderFullScreen));
    EXPECT_FALSE(system->IsRenderLinked());
}

TEST_F(AudioSystemTest, MuteAndSoloRefusedWithoutMusicAreAskedAgain) {
    Make();
    *system->GetMuteMusicSwitch() = true;
    *system->GetSoloMusicSwitch() = true;
    // No music stream plays: the game audio refuses both, on every tick.
    for (int i = 0; i < 2; ++i) {
        Tick();
        // The switches stay true while the state stays false. A refusal must not be noted as done,
        // or the request would be lost for music that starts later.
        EXPECT_FALSE(system->IsMusicMuted());
        EXPECT_FALSE(system->IsMusicSoloed());
    }
}

TEST_F(AudioSystemTest, TheStatisticsAreDrawnLineByLineUnlessTheMenuIsOpen) {
    Make();
    *system->GetShowMetricsSwitch() = true;
    // The tick makes the render link; without it the message below would reach nobody and no line
    // would be drawn.
    Tick();
    Render(camera);
    ASSERT_EQ(fonts->lines.size(), 8u) << "two streams, six counts, no banks";
    // One line below 1 - 0.045 - 0.03, each next 0.03 further down.
    EXPECT_EQ(fonts->lines[0], "0.045,0.895 0.6 12 [0]  SILENT");
    EXPECT_EQ(fonts->lines[4], "0.045,0.775 0.6 12 Voices: 0   Free: 40");
    EXPECT_EQ(fonts->lines[7], "0.045,0.685 0.6 12 Loaded Banks: 0");
    EXPECT_EQ(fonts->font, CommonHash("debug"));

    fonts->lines.clear();
    menus->Open();
    ASSERT_TRUE(menus->IsActive());
    // The link still stands, so it is the drawing itself that holds back while the menu is open.
    Render(camera);
    EXPECT_EQ(fonts->lines, std::vector<std::string>{});
}

TEST_F(AudioSystemTest, TheStatisticsTextRoundsKilobytesDownAndSkipsEmptyBanks) {
    // The statistics are filled by hand and drawn through the static function, so this test needs
    // no running audio system. The second stream is left empty and still gets its line.
    ADebugStats stats = {};
    std::snprintf(stats.streams[0].name, ADEBUG_NAME_CHARS, "amb_wind");
    std::snprintf(stats.streams[0].stateName, ADEBUG_NAME_CHARS, "PLAYING");
    stats.performancesInUse = 3;
    stats.performancesFree = 61;
    stats.stolenPerformances = 1;
    stats.voicesInUse = 9;
    stats.voicesFree = 55;
    stats.stolenVoices = 2;
    stats.playingStreams = 1;
    stats.sessionsInUse = 2;
    // 2047 bytes are 1 kb and 4096 are 4 kb, by whole division by 1024.
    stats.sessions[0] = {{0, 0}, 12, 2047, 4096};
    stats.sessions[4] = {{0, 0}, 0, 100000, 100000};  // no samples: skipped
    // Sits at index 7 although only two sessions are in use, so the drawing has to look through
    // the whole array and not just its first two entries. Its 1025 and 1023 bytes give 1 kb and 0
    // kb.
    stats.sessions[7] = {{0, 0}, 5, 1025, 1023};
    // Starts at height 1.0 and goes down by 0.125 a line, so the ninth line is at 0.0 and the
    // tenth at -0.125: lines are not cut off at the lower edge. The step is exact in binary, which
    // keeps the printed heights exact.
    Audio::System::DrawMetricsText(*fonts, stats, 0.0f, 1.0f, 1.0f, 0.125f);
    const std::vector<std::string> want = {
        "0.000,1.000 1.0 0 [0] amb_wind PLAYING",
        "0.000,0.875 1.0 0 [1]  ",
        "0.000,0.750 1.0 0 Performances: 3   Free: 61",
        "0.000,0.625 1.0 0 Stolen Performances: 1",
        "0.000,0.500 1.0 0 Voices: 9   Free: 55",
        "0.000,0.375 1.0 0 Stolen Voices: 2",
        "0.000,0.250 1.0 0 Playing Streams: 1",
        "0.000,0.125 1.0 0 Loaded Banks: 2",
        "0.000,0.000 1.0 0 Bank Size: 1 kb Slot Size: 4 kb Samples: 12",
        "0.000,-0.125 1.0 0 Bank Size: 1 kb Slot Size: 0 kb Samples: 5",
    };
    EXPECT_EQ(fonts->lines, want);
}

TEST_F(AudioSystemTest, TheLevelsEndStopsAPlayingStream) {
    test::CountingAllocator fileAllocator;
    test::MemoryDevice files;
    FILESYSOPTS opts{};
    // The size is filled in before the defaults are asked for, and the allocator after them, so
    // that the defaults do not overwrite it. The options must be set before the file system
    // starts.
    opts.size = sizeof opts;
    FILESYS_getdefaultopts(&opts);
    opts.allocator = &fileAllocator;
    ASSERT_TRUE(FILE_setopts(&opts));
    ASSERT_TRUE(FILE_init(nullptr, 0));
    ASSERT_GE(BasaltFile::AddDevice(&files), 0);
    test::StreamHeaderFormat format;
    // 192000 frames, the same as the 400 blocks of 480 samples written below; header and data have
    // to agree.
    format.frames = 480 * 400;
    test::audio::StreamFileWriter writer;
    writer.Header(format, true);
    for (int c = 0; c < 400; ++c) writer.Pcm({std::vector<int16_t>(480, 4000)});
    const std::vector<uint8_t> bytes = writer.End().Bytes();
    files.AddFile("M:tone.snd", std::string(bytes.begin(), bytes.end()));

    Make();
    // Gives 0 when the statistics cannot be read, too, so a 0 alone does not prove that a stream
    // has stopped.
    const auto playing = [] {
        ADebugStats stats{};
        return Audio_GetDebugStats(stats) ? stats.playingStreams : 0u;
    };
    StreamOpts streamOpts;
    uint32_t h = 0;
    ASSERT_TRUE(Audio_PlayStream(&h, "M:tone.snd", &streamOpts));
    // Waits for at most 200 frames of 10 milliseconds and leaves as soon as the stream plays. The
    // limit turns a stream that does not start into a failed check and not an endless loop.
    for (int frame = 0; frame < 200 && playing() == 0; ++frame) {
        platform::kernel::AdvanceClock(10 * platform::kernel::kClockUnitsPerMillisecond);
        Tick();
        SNDSYS_service();
        THREAD_sleep(1);  // the file arrives on the file system's worker
    }
    // Without this the final check would also pass for a stream that had not started at all.
    ASSERT_GT(playing(), 0u);

    system->StopAllMusicAndStreams();
    // The stop is a request that takes effect over the following frames, so ticks and sound
    // service go on until the count falls to 0 or the limit is reached.
    for (int frame = 0; frame < 200 && playing() != 0; ++frame) {
        platform::kernel::AdvanceClock(10 * platform::kernel::kClockUnitsPerMillisecond);
        Tick();
        SNDSYS_service();
        THREAD_sleep(1);
    }
    EXPECT_EQ(playing(), 0u);
    EXPECT_NE(ASystem::GetSingletonPtr(), nullptr) << "the game audio goes on";
    // The audio goes down before the file system it streams from, and both before the local device
    // and allocator leave scope.
    system.reset();
    FILE_restore();
}

}  // namespace
