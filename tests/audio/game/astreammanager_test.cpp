// The stream manager: choosing, stealing and fading streams by type and
// priority, handles, prime and release, stop, and the façade.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/game/sys/astreammanager.h"
#include "audio/game/sys/asystem.h"
#include "common/report.h"
#include "tests/audio/game/streamproviderdouble.h"
#include "tests/support/recording.h"

namespace {

// Runs the manager against a provider double and a clock set by hand. The manager is declared
// last, so it is built after the provider and the system and destroyed before them.
class StreamManagerTest : public ::testing::Test {
protected:
    StreamManagerTest() {
        ReportAddTarget(0, &reports);
        EXPECT_TRUE(manager->Init());  // no audio allocator: no library streams yet
        // Init made no library streams here, so each stream is given a made-up handle to make it
        // usable. A test that replaces the manager must do this again.
        for (int i = 0; i < AStreamManager::kStreams; ++i) manager->GetStream(i).m_trackInfo.sndStream = 7;
        // Reports from the set-up are dropped, because tests compare the whole report text.
        reports.writes.clear();
        provider->buffered = 300;
    }
    ~StreamManagerTest() override {
        // The manager goes first, so anything it reports while shutting down still finds the
        // target registered. The target is then removed before its object dies.
        manager.reset();
        ReportRemoveTarget(0);
    }

    uint32_t Start(int32_t priority, const char* type = nullptr, uint8_t exclusive = 0, float fade = 0.0f) {
        StreamOpts opts;
        opts.priority = priority;
        opts.typeName = type;
        opts.exclusive = exclusive;
        opts.fade.seconds = fade;
        // The 99 must be overwritten in every case: a refused request leaves 0, which is what
        // Start returns then.
        uint32_t h = 99;
        manager->Play(&h, "a.gstr", &opts);
        return h;
    }
    // Both streams run one frame at `ms`.
    void At(uint32_t ms) {
        // The clock is set first, because the manager's update works with the system's time.
        system.Update(ms);
        manager->Update();
    }
    const StreamTrackInfo& Track(int i) { return manager->GetStream(i).m_trackInfo; }

    std::unique_ptr<test::StreamProviderDouble> provider = std::make_unique<test::StreamProviderDouble>();
    ASystem system;
    test::RecordingReportTarget reports;
    test::RecordingAssertHandler asserts;
    std::unique_ptr<AStreamManager> manager = std::make_unique<AStreamManager>();
};

TEST_F(StreamManagerTest, BusyStreamsAreStolenByLowestPriorityOrNot) {
    struct Case {
        int32_t first, second, request;
        int want;  // the stream stolen, -1 ignored
    } cases[] = {{100, 100, 100, -1}, {100, 100, 101, 0}, {50, 80, 90, 0}, {80, 50, 90, 1}, {80, 50, 50, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        manager->ResetAll();
        const uint32_t h1 = Start(c.first), h2 = Start(c.second);
        ASSERT_NE(h1, 0u);
        ASSERT_NE(h2, 0u);
        At(0);
        const uint32_t h3 = Start(c.request);
        if (c.want < 0) {
            EXPECT_EQ(h3, 0u);
            EXPECT_EQ(manager->GetStream(0).hStream, h1);
            EXPECT_EQ(manager->GetStream(1).hStream, h2);
        } else {
            EXPECT_EQ(h3, h2 + 1);
            EXPECT_EQ(manager->GetStream(c.want).hStream, h3);
            At(10);  // the stolen stream starts the new request
            EXPECT_EQ(Track(c.want).options.priority, c.request);
        }
    }
}

TEST_F(StreamManagerTest, AnExclusiveRequestFadesOutItsType) {
    Start(100, "Music", 1);
    At(0);
    At(10);
    // A 2-second fade: stream 0 fades out and the request takes stream 1.
    const uint32_t h = Start(100, "Music", 1, 2.0f);
    EXPECT_EQ(manager->GetStream(1).hStream, h);
    EXPECT_EQ(Track(0).state, STREAM_TRACK_FADE_OUT);
    // The fade is given in seconds and kept in milliseconds, so 2.0 becomes 2000.
    EXPECT_EQ(Track(0).fadeMs, 2000);
    // Both busy now; a further one fades stream 1 and steals the fading stream 0.
    At(20);
    At(30);
    const uint32_t h3 = Start(100, "Music", 1, 2.0f);
    EXPECT_EQ(manager->GetStream(0).hStream, h3);
    EXPECT_EQ(Track(1).state, STREAM_TRACK_FADE_OUT);

    // At once: the stream of the type is released and taken again.
    manager.reset(new AStreamManager);
    manager->Init();
    for (int i = 0; i < AStreamManager::kStreams; ++i) manager->GetStream(i).m_trackInfo.sndStream = 7;
    Start(100, "Music", 1);
    At(40);
    At(50);
    // With no fade time there is nothing to wait for, so stream 0 is free again within the same
    // call and the request does not spill over to stream 1.
    const uint32_t h4 = Start(100, "Music", 1, 0.0f);
    EXPECT_EQ(manager->GetStream(0).hStream, h4);
    EXPECT_FALSE(manager->GetStream(1).IsClaimed());
}

TEST_F(StreamManagerTest, APrimedStreamWaitsForItsRelease) {
    StreamOpts opts;
    uint32_t h = 0;
    ASSERT_TRUE(manager->Prime(&h, "voice.gstr", &opts));
    At(0);
    // A hold of -1 keeps the primed sound waiting. The release below replaces it with 50 for the
    // double's sound 100.
    EXPECT_EQ(provider->holds, std::vector<int32_t>{-1});
    EXPECT_TRUE(Audio_StartPrimedStream(h));
    EXPECT_EQ(provider->holdChanges, (std::vector<std::pair<int32_t, int32_t>>{{100, 50}}));
    // The double does not start sounds by itself, so the test marks the sound as playing and sets
    // its position.
    provider->playing.insert(100);
    provider->position = 40;
    At(10);
    int32_t position = 0;
    EXPECT_TRUE(Audio_GetStreamPosition(h, &position));
    EXPECT_EQ(position, 40);
    EXPECT_STREQ(manager->GetStreamName(0), "voice.gstr");

    provider->PlayOut();
    // Several frames are run so that the manager can notice the end and release the stream.
    for (uint32_t ms = 20; ms < 100; ms += 10) At(ms);
    EXPECT_FALSE(manager->GetStream(0).IsClaimed());
    EXPECT_FALSE(Audio_StartPrimedStream(h));
    EXPECT_EQ(reports.Text(), "AStreamManager::PlayStream(hStream) could not find hStream\n");
    position = 5;
    EXPECT_FALSE(Audio_GetStreamPosition(h, &position));
    // A failed query also writes its output: the 5 is replaced by 0.
    EXPECT_EQ(position, 0);
}

TEST_F(StreamManagerTest, StopAndVolumeRefuseWhatTheyCannotDo) {
    const uint32_t h = Start(100);
    At(0);
    At(10);
    // Handle 0 means no stream, so it must be refused even though stream 1 is unclaimed.
    EXPECT_FALSE(manager->StopStream(0, nullptr));
    EXPECT_FALSE(manager->StopStream(h + 1, nullptr));
    EXPECT_TRUE(manager->GetStream(0).IsClaimed());
    // The volume call refuses even a handle that is in use.
    EXPECT_FALSE(manager->SetVolume(h, 0.5f));
    EXPECT_TRUE(Audio_StopStream(h, nullptr));
    EXPECT_FALSE(manager->GetStream(0).IsClaimed());  // stopped at once and released
    Start(100);
    Start(100);
    At(20);
    At(30);
    EXPECT_TRUE(Audio_StopAllStreams());
    EXPECT_FALSE(manager->GetStream(0).IsClaimed());
    EXPECT_FALSE(manager->GetStream(1).IsClaimed());
}

TEST_F(StreamManagerTest, TheHandleCounterNeverGivesZero) {
    // The counter is put at its last value. The next handle wraps to 1 and skips 0, which callers
    // read as a refusal.
    manager->nextHandle = STREAM_LAST_HANDLE;
    EXPECT_EQ(Start(100), STREAM_LAST_HANDLE);
    EXPECT_EQ(Start(100), 1u);
}

TEST_F(StreamManagerTest, NothingStartsBeforeInitOrWithoutAFile) {
    uint32_t h = 5;
    StreamOpts opts;
    EXPECT_FALSE(manager->Play(&h, nullptr, &opts));
    EXPECT_EQ(h, 0u);
    // This manager never had Init called, so both Play and Update refuse, and Play still clears
    // the handle.
    AStreamManager fresh;
    h = 5;
    EXPECT_FALSE(fresh.Play(&h, "a.gstr", &opts));
    EXPECT_EQ(h, 0u);
    EXPECT_FALSE(fresh.Update());
    EXPECT_FALSE(manager->Init());
    // The whole text is compared, so the refused calls above must have reported nothing.
    EXPECT_EQ(reports.Text(), "AStreamManager::Init already Inited!\n");
}

}  // namespace
