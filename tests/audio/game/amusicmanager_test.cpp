// The music manager on the started audio system over the real music library:
// stream set-up and its clean-up, pause and stop states, volume and control,
// events by id and by name, and the façade.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/game/sys/amixer.h"
#include "audio/game/sys/audiosys.h"
#include "audio/orvane/path.h"
#include "audio/snd/cmn/snd.h"
#include "basaltcore/system/thread.h"
#include "common/hash.h"
#include "tests/audio/game/audiofixture.h"
#include "tests/basaltcore/file/filesysfixture.h"
#include "tools/audiowriter/streamfilewriter.h"
#include "tools/audiowriter/music_map_builder.h"

namespace {

// The samples hold this one value throughout, so the last test can judge what it hears by the mean
// and take half of it, 4000, as the threshold for music playing.
constexpr int16_t kLevel = 8000;
// The low part matches the id 5 given to the map's single event, and the name text maps "Intro" to
// the whole value. An id such as 0x01000009 has no event behind it.
constexpr int32_t kIntro = 0x01000005;  // event 5 of project 0
constexpr char kNoStreams[] = "AMusicManager::GetAvailableBufIndex FAILED No available orvane streams left.\n";

// The constructor only prepares the file system, the music file, the map and the name text. Each
// test brings up the audio system itself with Start(), because one of them has to use a manager
// before that. InitStream() then claims the stream over the prepared images.
class MusicManagerTest : public test::AudioTest {
protected:
    // The checks here are EXPECT because googletest's ASSERT macros return from the function,
    // which a constructor does not allow. A failure is recorded and the test still runs.
    MusicManagerTest() {
        FILESYSOPTS opts{};
        opts.size = sizeof opts;
        FILESYS_getdefaultopts(&opts);
        opts.allocator = &fileAllocator;
        EXPECT_TRUE(FILE_setopts(&opts));
        EXPECT_TRUE(FILE_init(nullptr, 0));
        EXPECT_GE(BasaltFile::AddDevice(&files), 0);
        // Two seconds of a steady level; the library checks the file's first
        // word against the track's identity.
        test::StreamHeaderFormat format;
        // 480 * 200 is 96000 frames, which for two seconds means 48000 a second. The 200 blocks of
        // 480 written below have to add up to this count.
        format.frames = 480 * 200;
        test::audio::StreamFileWriter writer;
        writer.Header(format, true);
        for (int c = 0; c < 200; ++c) writer.Pcm({std::vector<int16_t>(480, kLevel)});
        const std::vector<uint8_t> music = writer.End().Bytes();
        files.AddFile("M:music.mus", std::string(music.begin(), music.end()));
        // The first word is put together low byte first, so bytes 01 02 03 84 give 0x84030201.
        // Only the top byte needs the cast: as a promoted int, a value of 0x80 or more shifted by
        // 24 would run into the sign bit.
        const uint32_t identity = music[0] | music[1] << 8 | music[2] << 16 | static_cast<uint32_t>(music[3]) << 24;
        test::MusicMap map;
        map.nodes = {{.index = 1, .track = 0, .branches = {{0, 127, 0}}}};
        map.samples = {{0, 2000}};
        map.tracks = {{.firstSample = 0, .identity = identity, .subBankIdentities = {}}};
        // The event branches track 0 to its one node.
        map.events = {{.id = 5, .actions = {{0x01000001, test::MusicActionWord1(4), 0x00FF0000}}}};
        // The image and the name text are members because the stream is set up over their memory
        // and FindStream() later looks it up by the image's address. They must not be rebuilt or
        // resized while a stream is claimed.
        image = map.Build();
        names = test::MusicNameMap({{"Intro", kIntro}}, {}, {});
    }

    // Needs a successful Start() first. It passes the address of mix, which is 0 unless the test
    // sets it, so a test that wants a mixer channel must store the hash before calling.
    bool InitStream(int32_t* h) {
        // The library checks the file against the map through the file
        // service's asynchronous reads, which these tests do not run.
        PATH_setverify(0);
        return Music().InitStream(image.data(), static_cast<uint32_t>(image.size()), names.data(),
                                  static_cast<uint32_t>(names.size()), "M:music.mus", &mix, h);
    }
    static AMusicManager& Music() { return AMusicManager::GetSingleton(); }

    // Audio goes down before the file system is restored, since the music is streamed from a file.
    // The body runs before the members are destroyed, so the file device, the allocator and the
    // map image still exist during the shutdown. A test that never started the system skips the
    // first step.
    ~MusicManagerTest() override {
        if (ASystem::GetSingletonPtr() != nullptr) Audio_SystemShutdown();
        FILE_restore();
    }

    test::CountingAllocator fileAllocator;
    test::MemoryDevice files;
    std::vector<uint8_t> image;
    std::string names;
    uint32_t mix = 0;
};

TEST_F(MusicManagerTest, NeverInitedShutsDownQuietlyAndASecondInitIsRefused) {
    {
        // The block ends the local manager's life before Start() brings up the one that
        // GetSingleton() returns.
        AMusicManager alone;
        EXPECT_TRUE(alone.Shutdown());
    }
    ASSERT_TRUE(Start());
    // Start() has already initialised this manager, so the second call must fail, with exactly one
    // line reported.
    EXPECT_FALSE(Music().Init(&allocator));
    EXPECT_EQ(reports.Text(), "AMusicManager::Init already Inited!\n");
}

TEST_F(MusicManagerTest, AStreamPausesResumesStopsAndIsDestroyed) {
    ASSERT_TRUE(Start());
    // 7 is no valid result here, so reading 0 afterwards proves that the handle was written.
    int32_t h = 7;
    ASSERT_TRUE(InitStream(&h)) << reports.Text();
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(Music().IsStreamActive());
    // The state is kActive straight after set-up, before any event, and again after Stop() below.
    // It means claimed and not paused, and does not show that music is sounding.
    EXPECT_EQ(Music().GetStream(0).state, AMusicStream::kActive);
    EXPECT_EQ(Music().FindStream(image.data()), 0);

    // The one record is taken: a second stream is refused, the first untouched.
    reports.writes.clear();
    int32_t h2 = 0;
    EXPECT_FALSE(InitStream(&h2));
    // With no record to hand out the handle becomes -1, unlike the failure in the next test, which
    // leaves 0.
    EXPECT_EQ(h2, -1);
    EXPECT_EQ(reports.Text(), kNoStreams);
    EXPECT_TRUE(Music().GetStream(0).IsClaimed());

    // Pausing twice succeeds and is not counted: the single Resume() below brings the stream back
    // to kActive.
    EXPECT_TRUE(Music().Pause(0));
    EXPECT_TRUE(Music().Pause(0));
    EXPECT_TRUE(Music().Resume(0));
    EXPECT_EQ(Music().GetStream(0).state, AMusicStream::kActive);
    EXPECT_TRUE(Music().Pause(0));
    reports.writes.clear();
    EXPECT_FALSE(Music().Update()) << "no volume while paused";
    EXPECT_NE(reports.Text().find("Trying to set volume while paused!\n"), std::string::npos);
    // Stop() ends playback but does not give up the record; that takes Audio_DestroyMusicStreams()
    // below.
    EXPECT_TRUE(Music().Stop(0));  // resumed first
    EXPECT_EQ(Music().GetStream(0).state, AMusicStream::kActive);
    EXPECT_TRUE(Audio_DestroyMusicStreams());
    EXPECT_FALSE(Music().GetStream(0).IsClaimed());
    EXPECT_FALSE(Music().IsStreamActive());
}

TEST_F(MusicManagerTest, AFailedInitStreamLeavesNothingClaimed) {
    ASSERT_TRUE(Start());
    // Flipping all bits of the first byte spoils the map, and the same XOR below restores it: 0x12
    // becomes 0xED and then 0x12 again.
    image[0] ^= 0xFF;  // not a map
    int32_t h = 7;
    EXPECT_FALSE(InitStream(&h));
    // The failure leaves 0, the same handle that a success gives, so callers have to go by the
    // return value.
    EXPECT_EQ(h, 0);
    EXPECT_NE(reports.Text().find("AMusicManager::InitStream PATH_addmapfile FAILED\n"), std::string::npos);
    EXPECT_FALSE(Music().GetStream(0).IsClaimed());
    EXPECT_FALSE(Music().IsStreamActive());
    image[0] ^= 0xFF;
    reports.writes.clear();
    // There is only one record, so this second attempt can succeed only if the failed one gave it
    // back.
    EXPECT_TRUE(InitStream(&h)) << reports.Text();
}

TEST_F(MusicManagerTest, VolumeIsTruncatedScaledAndSentOncePerChange) {
    ASSERT_TRUE(Start());
    int32_t h = -1;
    ASSERT_TRUE(InitStream(&h));
    // The mixer does not know channel 0: full volume, and the frame fails.
    EXPECT_FALSE(Music().Update());
    EXPECT_EQ(Music().GetStream(0).lastVolume, 100.0f);
    struct Case {
        float scale, volume, sent;
    } cases[] = {{1.0f, 0.999f, 99.0f}, {0.5f, 1.0f, 50.0f}, {1.0f, 0.0f, 0.0f}};
    // The value sent is volume times scale times 100 with the fraction dropped: 0.999 * 1.0 gives
    // 99.9 and so 99, and 1.0 * 0.5 gives 50. Starting from 100, each case differs from the one
    // before it, so a value left over from the previous case would be noticed.
    for (const Case& c : cases) {
        // The scale goes first because the following SetVolume() multiplies by the scale in force
        // at that moment.
        ASSERT_TRUE(Music().SetVolumeScale(c.scale));
        EXPECT_TRUE(Music().SetVolume(0, c.volume));
        EXPECT_EQ(Music().GetStream(0).lastVolume, c.sent);
    }
    EXPECT_FALSE(Music().SetVolumeScale(1.5f));
    reports.writes.clear();
    EXPECT_FALSE(Music().SetVolume(0, 1.5f));
    // Handle 1 is refused because 0 is the only stream. The volume is valid here, so the second
    // report line can only come from the handle.
    EXPECT_FALSE(Music().SetVolume(1, 0.5f));
    EXPECT_EQ(reports.Text(), "AMusicManager::SetVolume fVolume: 1.500000\nAMusicManager::SetVolume Bad hStream\n");
}

TEST_F(MusicManagerTest, ControlEventsAndErrorTexts) {
    ASSERT_TRUE(Start());
    int32_t h = -1;
    ASSERT_TRUE(InitStream(&h));
    reports.writes.clear();
    // 127 is the highest control value, so 128 is the first one refused. The text compared below
    // holds only the two failures, which shows that the accepted calls report nothing.
    EXPECT_FALSE(Audio_MusicControl(128));
    EXPECT_TRUE(Audio_MusicControl(127));
    EXPECT_EQ(Music().GetControlValue(0), 127);
    EXPECT_EQ(Music().GetControlValue(3), -1);
    EXPECT_EQ(reports.Text(),
              "AMusicManager::Control Bad Control Value\nAMusicManager::GetControlValue Bad stream handle.\n");

    reports.writes.clear();
    EXPECT_FALSE(Audio_MusicEvent("Nothing"));
    // Two layers report the miss: first the stream's name lookup, then the manager that asked for
    // it.
    EXPECT_EQ(reports.Text(), "EventLookup : could not find event : Nothing\nAMusicManager::Event  Event Lookup FAILED!\n");
    EXPECT_FALSE(Audio_MusicEvent(nullptr));

    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {{-108, "\t Could not allocate memory"}, {-39, "\t Can't open file or other i/o"},
                 {-18, "\t Device/Module already in use"}, {-13, "\t Too many sequences have been added"},
                 {-8, "\t Error in parameter passed to function"}, {-1, "\t General failure performing function"},
                 {-2, "\t Unknown error"}};
    // -2 has no text of its own and shows the fallback. Every line is the prefix, the text and a
    // newline.
    for (const Case& c : cases) {
        reports.writes.clear();
        AMusicManager::ReportPathError(c.code);
        EXPECT_EQ(reports.Text(), std::string(" ERROR:") + c.text + "\n");
    }
}

TEST_F(MusicManagerTest, AnEventByNameThroughTheFacadeReachesTheLibrary) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Audio_AddMixChannel("music"));
    // The stream names its channel by hash, so this must be the hash of the very name added to the
    // mixer.
    mix = CommonHash("music");
    PATH_setverify(0);  // as in InitStream above
    ASSERT_TRUE(Audio_InitMusicStream(image.data(), static_cast<uint32_t>(image.size()), names.data(),
                                      static_cast<uint32_t>(names.size()), "M:music.mus", &mix));
    reports.writes.clear();
    // The map has no event 9, so the library answers with its parameter error, the text listed for
    // -8 in the test above.
    EXPECT_FALSE(Audio_MusicEventId(0x01000009));
    EXPECT_EQ(reports.Text(), " ERROR:\t Error in parameter passed to function\n");
    reports.writes.clear();
    ASSERT_TRUE(Audio_MusicEvent("Intro")) << reports.Text();
    // Nothing in this test runs the library's stream pass, so the event stays in the queue and can
    // be counted.
    EXPECT_EQ(PATH_numevents(0x01000000), 1) << "queued for the track's next pass";
    EXPECT_EQ(reports.Text(), "");
    EXPECT_TRUE(Audio_DestroyMusicStreams());
}

TEST_F(MusicManagerTest, AnEventStartsTheTrackAndItIsHeard) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Audio_AddMixChannel("music"));
    mix = CommonHash("music");
    int32_t h = -1;
    ASSERT_TRUE(InitStream(&h));
    ASSERT_TRUE(Audio_MusicEvent("Intro")) << reports.Text();
    double loudest = 0.0;
    uint32_t now = 0;
    // The loop ends as soon as the music is loud enough. The limit of 400 passes, 4000 on the
    // clock at 10 a pass, keeps a silent stream from hanging the test.
    for (int frame = 0; frame < 400 && loudest < kLevel * 0.5; ++frame) {
        // The test drives by hand what the game's tasks would do, in order: the audio update, the
        // library's stream pass, the sound system's service, and then a look at the output just
        // made.
        Audio_SystemUpdate(now += 10);
        PATHI_streamtick();  // the music library's stream pass, a system task in the game
        SNDSYS_service();
        // Keeping the maximum means that a quieter pass later cannot undo a loud one.
        loudest = std::max(loudest, test::CaptureMean(Next(), platform::sound::kBinCenter));
        THREAD_sleep(1);  // the file arrives on the file system's worker
    }
    EXPECT_GT(loudest, kLevel * 0.5) << reports.Text();
    EXPECT_TRUE(Audio_DestroyMusicStreams());
}

}  // namespace
