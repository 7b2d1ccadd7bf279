// The audio stream: sequence items, the request queue, the phases and states,
// status calls, fades and the mix, over a scripted provider; and the library
// stream made over the real provider.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/game/sys/amixer.h"
#include "audio/game/sys/astreammanager.h"
#include "audio/game/sys/asystem.h"
#include "audio/game/sys/audiostream.h"
#include "common/hash.h"
#include "common/report.h"
#include "tests/audio/game/audiofixture.h"
#include "tests/audio/game/streamproviderdouble.h"
#include "tests/support/recording.h"

namespace {

using AudioStream = AStreamManager::AudioStream;
using test::AudioTest;

// At file scope because the status callback is a plain function with no object to write to. The
// fixture's constructor empties it for each test.
std::vector<std::string> g_calls;

// Dropping 14 characters removes the prefix STREAM_STATUS_, so a playing status for handle 3 with
// user value 9 is logged as "PLAYING h3 u9". The user value shows that the options' own word comes
// back with each call.
void LogStatus(uint32_t handle, int32_t status, uintptr_t user) {
    g_calls.push_back(std::string(AudioStreamStatusName(status)).substr(14) + " h" + std::to_string(handle) + " u" +
                      std::to_string(user));
}

// Runs one AudioStream by itself: the provider double plays the library's part, and an ASystem
// without managers supplies the time. Tests set what the double reports, call At, then read the
// calls and the track's fields.
class AudioStreamTest : public ::testing::Test {
protected:
    AudioStreamTest() {
        g_calls.clear();
        ReportAddTarget(0, &reports);
        stream.Init(1);
        // Written by hand in place of CreateSndStream. With -1 here the stream would queue no
        // files at all.
        stream.m_trackInfo.sndStream = 7;
        EXPECT_TRUE(stream.Claim());
        opts.callback = LogStatus;
        opts.user = 9;
    }
    // The target is a member, so it must be unregistered here, before the members are destroyed.
    ~AudioStreamTest() override { ReportRemoveTarget(0); }

    // The clock moves to `ms` and the stream runs one update.
    void At(uint32_t ms) {
        system.Update(ms);  // no managers: only the clock moves
        stream.Update();
    }
    std::string Calls() const {
        std::string all;
        for (const std::string& c : g_calls) all += c + ";";
        return all;
    }

    // Held by pointer so that a test can replace it. Members are destroyed in reverse order, so
    // the provider and the system declared above the stream outlive it.
    std::unique_ptr<test::StreamProviderDouble> provider = std::make_unique<test::StreamProviderDouble>();
    ASystem system;
    test::RecordingReportTarget reports;
    test::RecordingAssertHandler asserts;
    AudioStream stream;
    StreamOpts opts;
};

TEST_F(AudioStreamTest, ItemsAreNamedAndFoundByName) {
    // Names count from 1 and the array from 0, so SequenceItem3 is element 2. The match is
    // case-sensitive, as the lowercase name further down shows.
    EXPECT_EQ(stream.FindSequence("SequenceItem3", false), &stream.sequences[2]);
    EXPECT_EQ(stream.FindSequence("", false), nullptr);
    EXPECT_EQ(stream.FindSequence("sequenceitem3", false), nullptr);
    // An item with valid at 0 counts as free, and a search by name alone passes over it.
    stream.sequences[1].valid = 0;
    EXPECT_EQ(stream.FindSequence("SequenceItem2", false), nullptr);
    EXPECT_EQ(stream.FindSequence("SequenceItem3", true), &stream.sequences[1]);  // a free item before the match
    // The fixture's constructor has already claimed the stream, so a second claim fails and is
    // reported.
    EXPECT_FALSE(stream.Claim());
    EXPECT_EQ(reports.Text(), "AStreamManager::AudioStream::Claim FAILED\n");
    EXPECT_TRUE(stream.Release());
    EXPECT_FALSE(stream.Release());
    EXPECT_EQ(stream.m_trackInfo.sndStream, 7);  // kept through resets
    // Release also resets the items, which makes the one freed by hand valid again.
    EXPECT_EQ(stream.sequences[1].valid, 1);
}

TEST_F(AudioStreamTest, PlayClampsTheVolumeAndChoosesTheLoopCount) {
    struct Case {
        float volume;
        uint8_t loop;
        float want;
        uint32_t loops;
    } cases[] = {{1.7f, 0, 1.0f, 1}, {-0.2f, 1, 0.0f, 0}, {0.25f, 0, 0.25f, 1}};
    // Counts along with the stream: no update runs between the calls, so each Play takes the next
    // item and adds one queue entry.
    uint32_t n = 0;
    for (const Case& c : cases) {
        opts.volume = c.volume;
        opts.loop = c.loop;
        ASSERT_TRUE(stream.Play(3, "a.gstr", &opts, 50));
        EXPECT_FLOAT_EQ(stream.sequences[n].volume, c.want);
        // A loop count of 0 means endless, so the loop flag 1 gives 0 and the flag 0 gives a
        // single pass.
        EXPECT_EQ(stream.sequences[n].loopCount, c.loops);
        EXPECT_STREQ(stream.sequences[n].loop.c_str(), "a.gstr");
        ++n;
    }
    EXPECT_EQ(stream.nextSequence, 3u);
    EXPECT_EQ(stream.m_trackInfo.iNumInQueue, 3);
    // The name "silent" is handled as a request of its own: it empties the queue of its three
    // waiting entries and uses up no item.
    EXPECT_TRUE(stream.Play(3, "silent", &opts, 50));
    EXPECT_EQ(stream.m_trackInfo.iNumInQueue, 0);
    EXPECT_EQ(stream.nextSequence, 3u);  // nothing taken
}

TEST_F(AudioStreamTest, AFullQueueReplacesItsNewestEntry) {
    for (StreamSequence& item : stream.sequences) stream.Enqueue(&item, &opts, 50);
    StreamSequence extra;
    // Fixes the head at slot 0, so that the newest of the four entries is known to sit in slot 3.
    stream.m_trackInfo.queueHead = 0;
    stream.Enqueue(&extra, &opts, 60);
    const StreamTrackInfo& t = stream.m_trackInfo;
    EXPECT_EQ(t.iNumInQueue, 4);
    EXPECT_EQ(t.queue[3].pStreamSeq, &extra);
    EXPECT_EQ(t.queue[3].hold, 60);
    // Takes the entry at the head: the queue goes from 4 to 3, and the replaced newest entry does
    // not disturb the order of the older ones.
    stream.ProcessNextInQueue();
    EXPECT_EQ(t.pCurrentSequence, &stream.sequences[0]);  // the oldest plays next
    EXPECT_EQ(t.iNumInQueue, 3);
    EXPECT_EQ(t.state, STREAM_TRACK_FADE_IN);
}

TEST_F(AudioStreamTest, AnEndlessLoopKeepsTheLibraryStreamToppedUp) {
    // The double takes three requests at a time. Two played ones make room for two more, so the
    // total queued goes from 3 to 5 and the request ids run from 100 to 104.
    provider->capacity = 3;
    opts.loop = 1;
    stream.Play(3, "loop.gstr", &opts, 50);
    At(0);
    EXPECT_EQ(provider->queued.size(), 3u);
    provider->played = 2;
    At(10);
    EXPECT_EQ(provider->queued.size(), 5u);
    EXPECT_EQ(stream.sequences[0].phase, StreamSequence::kLoop);
    EXPECT_EQ(stream.m_trackInfo.firstRequest, 100);
    EXPECT_EQ(stream.m_trackInfo.lastRequest, 104);
    EXPECT_EQ(provider->holds, std::vector<int32_t>(5, 50));
}

TEST_F(AudioStreamTest, OneItemRunsFromStartedToFinishedAndIsReleased) {
    opts.fade.seconds = 0.0f;
    ASSERT_TRUE(stream.Play(3, "tone.gstr", &opts, 50));
    At(0);  // the item starts and its one copy is queued; the next update reports it
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(provider->queued, std::vector<std::string>{"tone.gstr"});
    EXPECT_EQ(stream.m_trackInfo.state, STREAM_TRACK_FADE_IN);
    EXPECT_EQ(stream.GetPosition(), -1);  // not playing yet
    // 60 is above the hold of 50 given to Play, which is what lets BUFFERED be reported. Request
    // 100 is the first id the double hands out.
    provider->buffered = 60;
    provider->playing.insert(100);
    provider->position = 250;
    At(10);  // buffered past the hold, playing; all queued
    EXPECT_EQ(Calls(), "STARTED h3 u9;BUFFERED h3 u9;PLAYING h3 u9;");
    EXPECT_EQ(stream.m_trackInfo.state, STREAM_TRACK_TRANSITION);
    EXPECT_EQ(stream.GetPosition(), 250);
    EXPECT_FLOAT_EQ(provider->volumes.back(), 1.0f);  // a 0-second fade-in: at once
    At(20);  // FADE_IN to TRANSITION within one update reports STARTED again
    EXPECT_EQ(stream.m_trackInfo.state, STREAM_TRACK_TRANSITION);
    provider->PlayOut();
    // Two updates pass after the file has played out before the test looks for FINISHED and the
    // release.
    At(30);
    At(40);
    EXPECT_EQ(Calls(), "STARTED h3 u9;BUFFERED h3 u9;PLAYING h3 u9;STARTED h3 u9;FINISHED h3 u9;");
    EXPECT_FALSE(stream.IsClaimed());
    EXPECT_EQ(stream.GetPosition(), -1);
    EXPECT_EQ(provider->purges, 1);
    EXPECT_EQ(reports.Text(), "");
}

TEST_F(AudioStreamTest, ARefusedFileInvalidatesItsItem) {
    provider->refused.insert("bad.gstr");
    stream.sequences[0].outro = "outro.gstr";
    stream.Play(3, "bad.gstr", &opts, 50);
    At(0);
    EXPECT_EQ(stream.sequences[0].valid, 0);
    // The refused file got no request id, so the last request keeps its empty value of -1.
    EXPECT_EQ(stream.m_trackInfo.lastRequest, -1);
    At(10);  // the outro is skipped; nothing pending, so the item ends
    At(20);
    At(30);
    EXPECT_TRUE(provider->queued.empty());
    // The owner still hears a start and an end, but neither BUFFERED nor PLAYING, since nothing
    // was ever queued.
    EXPECT_EQ(Calls(), "STARTED h3 u9;STARTED h3 u9;FINISHED h3 u9;");
    EXPECT_FALSE(stream.IsClaimed());
}

TEST_F(AudioStreamTest, WithoutALibraryStreamTheItemStaysClaimedAndSilent) {
    // No library stream is not the same as a refused file: the item is not invalidated and keeps
    // waiting, even after 20 updates.
    stream.m_trackInfo.sndStream = -1;
    stream.Play(3, "a.gstr", &opts, 50);
    for (uint32_t ms = 0; ms < 2000; ms += 100) At(ms);
    EXPECT_TRUE(provider->queued.empty());
    EXPECT_TRUE(provider->volumes.empty());
    EXPECT_EQ(stream.sequences[0].phase, StreamSequence::kLoop);  // no intro; the loop waits for room
    EXPECT_TRUE(stream.IsClaimed());
}

TEST_F(AudioStreamTest, TheSecondRequestAndTheChainedItemFollowTheFirst) {
    stream.Play(3, "one.gstr", &opts, 50);
    stream.Play(4, "two.gstr", &opts, 50);
    // The link goes by item name, so the third item is filled in by hand. Its loop count must be
    // 1, because 0 would loop for ever and the chain would not end.
    stream.sequences[1].next = "SequenceItem3";
    stream.sequences[2].loop = "three.gstr";
    stream.sequences[2].loopCount = 1;
    std::vector<bool> claimedAtFinish;
    // The time limit keeps a stream that never finishes from hanging the test.
    for (uint32_t ms = 0; ms < 200 && stream.IsClaimed(); ms += 10) {
        const size_t before = g_calls.size();
        At(ms);
        // After the update, so that whatever it queued has played out by the time the next one
        // runs.
        provider->PlayOut();
        if (g_calls.size() > before && g_calls.back().rfind("FINISHED", 0) == 0)
            claimedAtFinish.push_back(stream.IsClaimed());
    }
    std::string finished;
    for (const std::string& c : g_calls)
        if (c.rfind("FINISHED", 0) == 0) finished += c + ";";
    // The chained item belongs to the second request, so handle 4 finishes twice: once for
    // two.gstr and once for three.gstr.
    EXPECT_EQ(finished, "FINISHED h3 u9;FINISHED h4 u9;FINISHED h4 u9;");
    EXPECT_EQ(claimedAtFinish, (std::vector<bool>{true, true, false}));  // released after the last only
    EXPECT_EQ(provider->queued, (std::vector<std::string>{"one.gstr", "two.gstr", "three.gstr"}));
    EXPECT_FALSE(stream.IsClaimed());
}

TEST_F(AudioStreamTest, StopAtOnceReleasesOrStartsTheNextEntry) {
    // Below the hold of 50, so no BUFFERED call appears in the lists checked here.
    provider->buffered = 40;
    stream.Play(3, "one.gstr", &opts, 50);
    At(0);
    At(10);
    // No update follows: Stop itself makes the FINISHED call and releases the stream.
    stream.Stop(nullptr);
    EXPECT_EQ(Calls(), "STARTED h3 u9;FINISHED h3 u9;");
    EXPECT_FALSE(stream.IsClaimed());

    ASSERT_TRUE(stream.Claim());
    g_calls.clear();
    stream.Play(5, "one.gstr", &opts, 50);
    At(100);
    At(110);
    stream.Play(6, "two.gstr", &opts, 50);
    // Default fade options act like a null pointer. With an entry waiting, Stop finishes the
    // current item and starts the next within the same call, so the stream stays claimed.
    const StreamFadeOpts now{};
    stream.Stop(&now);
    EXPECT_EQ(Calls(), "STARTED h5 u9;FINISHED h5 u9;STARTED h6 u9;");
    EXPECT_EQ(stream.m_trackInfo.iNumInQueue, 0);
    EXPECT_EQ(stream.m_trackInfo.pCurrentSequence, &stream.sequences[1]);
    EXPECT_TRUE(stream.IsClaimed());
}

TEST_F(AudioStreamTest, AClaimWithNothingLeftToPlayIsReleased) {
    // Stopped before any update reported the start: the owner still hears
    // the start and the end, and the stream comes free.
    provider->buffered = 40;
    stream.Play(3, "one.gstr", &opts, 50);
    At(0);
    // After a single update the start has not been reported yet, so both calls in the list come
    // out of this Stop.
    stream.Stop(nullptr);
    EXPECT_EQ(Calls(), "STARTED h3 u9;FINISHED h3 u9;");
    EXPECT_FALSE(stream.IsClaimed());
    // A start of silence claims nothing for long.
    ASSERT_TRUE(stream.Claim());
    g_calls.clear();
    EXPECT_TRUE(stream.Play(4, "silent", &opts, 50));
    At(10);
    EXPECT_EQ(Calls(), "");
    EXPECT_FALSE(stream.IsClaimed());
}

// After 1000 ms of a 2 s fade, 1000 ms remain. A new fade of 0.5 s is shorter, so it takes over
// with 500 ms from time 1000. One of 5 s is longer, so the running fade keeps its 2000 ms from
// time 0.
TEST_F(AudioStreamTest, AFadeOutIsShortenedButNeverLengthened) {
    struct Case {
        float second;
        int32_t fadeMs;
        uint32_t startMs;
    } cases[] = {{0.5f, 500, 1000}, {5.0f, 2000, 0}};
    for (const Case& c : cases) {
        // Release returns false on a stream that is already free, so either answer will do as long
        // as the stream ends up unclaimed.
        ASSERT_TRUE(stream.Release() || !stream.IsClaimed());
        stream.Claim();
        provider->buffered = 300;
        stream.Play(3, "a.gstr", &opts, 50);
        At(0);
        At(0);
        StreamFadeOpts fade;
        fade.seconds = 2.0f;
        stream.Stop(&fade);
        At(1000);
        const float level = stream.m_trackInfo.volume;
        fade.seconds = c.second;
        stream.Stop(&fade);
        EXPECT_EQ(stream.m_trackInfo.fadeMs, c.fadeMs) << c.second;
        EXPECT_EQ(stream.m_trackInfo.fadeStartMs, c.startMs) << c.second;
        EXPECT_FLOAT_EQ(stream.m_trackInfo.targetVolume, level);
        EXPECT_EQ(stream.m_trackInfo.state, STREAM_TRACK_FADE_OUT);
    }
}

TEST_F(AudioStreamTest, AFadeInRisesFromTheFirstPlayingRequest) {
    provider->buffered = 300;
    opts.fade.seconds = 1.0f;
    opts.volume = 0.8f;
    stream.Play(3, "a.gstr", &opts, 50);
    At(0);
    At(200);  // not playing yet: the fade waits
    EXPECT_FLOAT_EQ(stream.m_trackInfo.volume, 0.0f);
    provider->playing.insert(100);
    At(400);
    At(900);
    // The fade counts from 400, when the request was first seen playing: 500 of 1000 ms gives half
    // of 0.8. Counted from 200 it would already be at 0.56.
    EXPECT_FLOAT_EQ(stream.m_trackInfo.volume, 0.4f);
    At(1400);
    EXPECT_FLOAT_EQ(stream.m_trackInfo.volume, 0.8f);
    EXPECT_EQ(stream.m_trackInfo.fadingIn, 0);
}

TEST_F(AudioStreamTest, ADroppedCallbackHearsNoFinish) {
    provider->buffered = 300;
    stream.Play(3, "a.gstr", &opts, 50);
    At(0);
    At(10);
    StreamFadeOpts fade;
    // The fade lasts 100 ms and is over by the update at 200. The two calls in the list were made
    // before the Stop, and none is added after it.
    fade.seconds = 0.1f;
    fade.dropCallback = 0x101;
    stream.Stop(&fade);
    At(50);
    At(200);
    EXPECT_EQ(Calls(), "STARTED h3 u9;BUFFERED h3 u9;");
    EXPECT_FALSE(stream.IsClaimed());
}

TEST_F(AudioStreamTest, AStreamStoppedBeforeItOpensItsFileNeverCallsADroppedCallback) {
    // Stopped while its start request waits in the queue (before any update),
    // or after it started but before the provider had room for its file.
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "waiting for room" : "queued");
        g_calls.clear();
        // The result is ignored because the stream is claimed in the first round and already
        // released in the second.
        stream.Release();
        ASSERT_TRUE(stream.Claim());
        provider.reset();  // one provider at a time
        // The reset has to be a separate step: assigning the new double directly would construct
        // it while the old one still exists.
        provider = std::make_unique<test::StreamProviderDouble>();
        // With no room the item starts but gets no request id, which the assertion on firstRequest
        // confirms before the Stop.
        provider->capacity = started ? 0 : 10;
        stream.Play(3, "a.gstr", &opts, 50);
        if (started) {
            At(0);
            ASSERT_EQ(stream.m_trackInfo.firstRequest, -1);
            g_calls.clear();  // the start itself was reported while the owner lived
        }
        StreamFadeOpts fade;
        fade.dropCallback = 1;
        stream.Stop(&fade);
        provider->capacity = 10;
        provider->buffered = 300;
        for (uint32_t ms = 10; ms < 400; ms += 10) {
            // Marks the newest request as playing, whatever its id, since it was handed out during
            // the loop. Both changes come before At, so the update at that same time sees them.
            if (ms == 100) provider->playing.insert(provider->nextRequest - 1);
            if (ms == 300) {
                provider->PlayOut();
                provider->buffered = 0;
            }
            At(ms);
        }
        EXPECT_EQ(Calls(), "");
        EXPECT_FALSE(stream.IsClaimed()) << "it played out and was released";
    }
}

TEST_F(AudioStreamTest, AFadeOutWithNothingBufferedEnds) {
    provider->buffered = 300;
    stream.Play(3, "a.gstr", &opts, 50);
    At(0);
    At(10);
    StreamFadeOpts fade;
    fade.seconds = 3.0f;
    stream.Stop(&fade);
    // Empties the stream long before the 3 s fade is over. The next update ends the item instead
    // of fading silence, and the callback, which was not dropped, hears FINISHED.
    provider->PlayOut();
    provider->buffered = 0;
    At(100);
    EXPECT_EQ(Calls(), "STARTED h3 u9;BUFFERED h3 u9;FINISHED h3 u9;");
    EXPECT_FALSE(stream.IsClaimed());
}

TEST_F(AudioStreamTest, TheHoldFailsafeReportsBufferedLate) {
    // 120 never reaches the hold of 300, so BUFFERED can come from the failsafe alone. It fires
    // 500 ms after the first update at 1000: not yet at 1499, but at 1500.
    provider->buffered = 120;
    opts.loop = 1;  // stays in FADE_IN and PLAY
    stream.Play(3, "a.gstr", &opts, 300);
    At(1000);
    At(1499);
    EXPECT_EQ(Calls(), "STARTED h3 u9;");
    At(1500);
    EXPECT_EQ(Calls(), "STARTED h3 u9;BUFFERED h3 u9;");
    EXPECT_EQ(reports.Text(), "AudioStream::Update - Invoked holdtime failsafe for stream()\n");
    EXPECT_EQ(reports.writes.back().code, static_cast<uint32_t>(REPORT_WARNING | 3));
}

TEST_F(AudioStreamTest, AnImpossibleChangeIsReportedNotPassedOn) {
    stream.Play(3, "a.gstr", &opts, 50);
    At(0);
    g_calls.clear();
    // Forces a pair of states that the stream rejects. The 4 and the 3 in the expected report are
    // these two values.
    stream.m_trackInfo.prevState = STREAM_TRACK_FADE_OUT;
    stream.m_trackInfo.state = STREAM_TRACK_TRANSITION;
    provider->pending.insert(100);
    stream.Update();
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(reports.Text(),
              "AudioStream::Update: stream state change error. PrevTrackState: 4 StreamTrackState: 3\n");
}

TEST_F(AudioStreamTest, TheMixChannelSetsLevelAndPitchOnce) {
    test::RecordingAllocator allocator;
    auto mixer = std::make_unique<AMixer>();
    ASSERT_TRUE(mixer->Init(&allocator));
    ASSERT_TRUE(mixer->AddChannel("music"));
    const uint32_t id = CommonHash("music");
    AMixChannelParams half;
    half.targetVolume = 0.5f;
    half.targetPitch = 0.5f;
    half.duration = 0.0f;
    ASSERT_TRUE(mixer->SetChannel(id, &half));
    // With a duration of 0, one mixer update brings the channel to its targets, before the stream
    // first reads it.
    mixer->Update(1.0f);
    opts.mixChannel = id;
    provider->buffered = 300;
    stream.Play(3, "a.gstr", &opts, 50);
    At(0);
    At(10);
    At(20);
    // Three updates leave a single entry: the pitch is passed on once, not again while it stays
    // the same.
    EXPECT_EQ(provider->pitches, std::vector<int32_t>{2048});
    EXPECT_FLOAT_EQ(provider->volumes.back(), 0.5f);
    mixer->Shutdown();
}

// The library stream made over the real provider in a started audio system.
TEST_F(AudioTest, TheLibraryStreamGetsAnAlignedBuffer) {
    ASSERT_TRUE(Start());
    AudioStream s;
    s.Init(0);
    ASSERT_TRUE(s.CreateSndStream());
    EXPECT_GE(s.m_trackInfo.sndStream, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.m_trackInfo.alignedBuffer) % 64, 0u);
    // The buffer is 102400 bytes plus what the provider asks for its own stream memory.
    EXPECT_EQ(s.m_trackInfo.bufferSize, 102400u + Provider().GetStreamMemorySize());
    EXPECT_TRUE(s.DestroySndStream());
    EXPECT_EQ(s.m_trackInfo.buffer, nullptr);
    // The first destroy has cleared the buffer, so a second one finds nothing to do and returns
    // false.
    EXPECT_FALSE(s.DestroySndStream());
}

}  // namespace
