// The movie player on the sound library, the runtime's timer on the manual
// clock and the file system: its sound, its clock, its construction forms,
// its start and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "audio/snd/cmn/snd.h"
#include "audio/snd/cmn/sndstrm.h"
#include "tests/support/configuration.h"
#include "tests/support/configuration.h"
#include "tests/vidra/playerfixture.h"
#include "vidra/source/av/cmn/audioplayer.h"
#include "vidra/source/av/cmn/avplayer.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace {

using namespace Vidra;
using vidratest::Bytes;

constexpr uint32_t kVideoBuffer = 1048576;
constexpr uint32_t kSoundBuffer = 204800;

struct PlayerDeleter {
    void operator()(AV_PLAYER* p) const { delete p; }
};
using PlayerPtr = std::unique_ptr<AV_PLAYER, PlayerDeleter>;

class PlayerTest : public vidratest::PlayerWorld {
protected:
    void TearDown() override {
        player.reset();
        EXPECT_EQ(hooks.Live(), 0u);
        EXPECT_FALSE(LockHeld());
    }
    template <class... Args>
    AV_PLAYER* Make(Args... args) {
        player.reset(VidraNew<AV_PLAYER>("Vidra::AV_PLAYER", args...));
        return player.get();
    }
    // A player on a movie with its sound, from memory (form 5).
    AV_PLAYER* FromMemory(uint32_t frames = 10, uint32_t noSound = 0) {
        movie = vidratest::SoundMovie(frames);
        return Make(static_cast<const void*>(movie.data()), static_cast<uint32_t>(movie.size()), kVideoBuffer,
                    static_cast<const void*>(nullptr), 0u, 0u, noSound);
    }

    Bytes movie;
    PlayerPtr player;
};

// The sound on a tap of a streamer that reads a movie from memory.
TEST_F(PlayerTest, AudioPlayerHoldsUntilStartAndEndsWithItsStream) {
    movie = vidratest::SoundMovie(3);  // 120 ms of sound
    std::vector<uint8_t> buffer(STREAM_controlsize(2, 4, 2) + 256 * 1024);
    STREAM_HANDLE stream = STREAM_create(2, 4, 2, buffer.data(), static_cast<uint32_t>(buffer.size()));
    AV_STREAM_FILTER filters[kMaxStreamFilters];
    AV_SetStreamFilters(stream, filters, AV_VideoStreamFilters(true, false, filters));
    const uint32_t request = STREAM_queuemem(stream, movie.data(), static_cast<uint32_t>(movie.size()), 0);
    AUDIO_PLAYER* ap = VidraNew<AUDIO_PLAYER>("Vidra::AUDIO_PLAYER", STREAM_taphandle(stream, 2), request);
    ASSERT_NE(ap, nullptr);
    EXPECT_EQ(hooks.log[1], "alloc AV::audiobuff " + std::to_string(SNDSTRM_getmemsize(1, 30)) + " 0 0 0");
    ASSERT_GE(ap->GetStreamHandle(), 0);
    ASSERT_GE(ap->GetRequestHandle(), 0);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Heard(Step())) << "held";
    EXPECT_FALSE(ap->IsDone());
    EXPECT_EQ(ap->Start(), 0);
    struct Volume {
        uint32_t volume;
        int32_t program;
    } volumes[] = {{127, 127}, {0, 0}, {127, 127}};
    for (const Volume& v : volumes) {
        ap->SetVolume(v.volume);
        AV_SoundLock lock;
        EXPECT_EQ(SNDSTRM_getprogvol(ap->GetStreamHandle()), v.program);
    }
    EXPECT_FALSE(LockHeld());
    bool heard = false;
    int steps = 0;
    while (!ap->IsDone() && steps < 60) {
        heard = Heard(Step()) || heard;
        ++steps;
    }
    EXPECT_TRUE(heard);
    EXPECT_TRUE(ap->IsDone());
    EXPECT_GE(steps, 10);  // not before its 120 ms played
    EXPECT_FALSE(LockHeld());
    delete ap;  // destroys its stream outside the lock (the library aborts otherwise)
    STREAM_destroy(stream);
}

TEST_F(PlayerTest, AudioPlayerWithoutItsMemoryMakesNoStream) {
    hooks.refuseTags = {"AV::audiobuff"};
    AUDIO_PLAYER* ap = VidraNew<AUDIO_PLAYER>("Vidra::AUDIO_PLAYER", nullptr, 1u);
    ASSERT_NE(ap, nullptr);
    EXPECT_EQ(ap->GetStreamHandle(), -1);
    EXPECT_EQ(ap->Start(), 0);
    EXPECT_EQ(ap->SetSpeed(4096), 0);
    EXPECT_EQ(ap->SetVolume(127), 0);
    EXPECT_FALSE(ap->IsDone());  // a sound that cannot be asked still plays
    EXPECT_EQ(Reports("Unable to allocate the movie sound's memory"), test::Reported(1));
    delete ap;
}

// A getter waiting on a stalled stream while the timer runs: a stall that
// the sound's consumer drains in time is waited out, one that stays
// unchanged for two seconds of ticks is reported and ends the movie.
struct StallWorld {
    test::ManualClock* clock;
    STREAM_HANDLE sound;
    int32_t drainAfterMs;  // -1: never
    int32_t ms = 0;
};

void AdvanceAndMaybeDrain(uintptr_t argument, int32_t) {
    auto* w = reinterpret_cast<StallWorld*>(argument);
    w->clock->AdvanceMilliseconds(1);
    if (++w->ms != w->drainAfterMs) return;
    while (void* chunk = STREAM_get(w->sound)) STREAM_release(w->sound, chunk);
}

TEST_F(PlayerTest, AStalledGetterWaitsWhileTheStallCouldDrainThenGivesUp) {
    Bytes data;
    for (int i = 0; i < 40; ++i) vidratest::AppendChunk(data, "SCDl", Bytes(4096, 0x22));
    vidratest::AppendChunk(data, "MVhd", vidratest::MVhdPayload(32, 32, 25, 1));
    for (int32_t drainAfterMs : {1500, -1}) {
        SCOPED_TRACE(drainAfterMs);
        aborts.aborts.clear();
        std::vector<uint8_t> buffer(STREAM_controlsize(2, 4, 2) + 64 * 1024);
        STREAM_HANDLE stream = STREAM_create(2, 4, 2, buffer.data(), static_cast<uint32_t>(buffer.size()));
        ASSERT_NE(stream, nullptr);
        AV_STREAM_FILTER filters[kMaxStreamFilters];
        AV_SetStreamFilters(stream, filters, AV_VideoStreamFilters(true, false, filters));
        AV_CHUNK_CONTEXT context;
        AV_InitChunkContext(&context, stream);
        ASSERT_NE(STREAM_queuemem(stream, data.data(), static_cast<uint32_t>(data.size()), 0), 0u);
        StallWorld stall{&clock, STREAM_taphandle(stream, 2), drainAfterMs};
        SYSTASK_add(AdvanceAndMaybeDrain, SYSTASK_EVERY_RUN, 0, reinterpret_cast<uintptr_t>(&stall));
        AV_CHUNK* chunk = nullptr;
        {
            std::unique_ptr<DECODER> decoder(VidraNew<DECODER>("Vidra::DECODER", AV_MakeChunkSource(&context, 1)));
            const int32_t before = TIMER_getcount();
            AV_GetChunk(decoder.get(), &context, &chunk);
            const int32_t waited = TIMER_getcount() - before;
            SYSTASK_remove(AdvanceAndMaybeDrain);
            if (drainAfterMs > 0) {
                ASSERT_NE(chunk, nullptr);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk->m_pData), 4), "MVhd");
                EXPECT_TRUE(decoder->HasCodec());
                EXPECT_EQ(Reports("The movie stream is stalled"), 0u);
                EXPECT_LT(waited, 2000);
                AV_ReleaseChunk(decoder.get(), &context, chunk);
                decoder->m_PendingChunk = nullptr;
            } else {
                EXPECT_EQ(chunk, nullptr);
                EXPECT_GE(waited, 2000);
                EXPECT_EQ(STREAM_state(stream), STREAM_STATE_STALLED);
                EXPECT_EQ(Reports("The movie stream is stalled"), test::Reported(1));
            }
        }
        STREAM_destroy(stream);
    }
}

// Time passed counts at the speed it passed at, summed in 64 bits.
TEST_F(PlayerTest, MsTimerAccumulatesAcrossSpeedChanges) {
    AV_MS_TIMER* timer = VidraNew<AV_MS_TIMER>("Vidra::AV_MS_TIMER");
    ASSERT_NE(timer, nullptr);
    struct Span {
        uint32_t speed;
        int64_t ms;
        uint32_t total;
    } spans[] = {{4096, 100, 100}, {2048, 100, 150}, {16384, 25, 250}, {0, 500, 250}, {4096, 10, 260}, {1, 4095, 260}};
    for (const Span& s : spans) {
        timer->SetSpeed(s.speed);
        Advance(s.ms);
        EXPECT_EQ(timer->GetMs(), s.total) << s.speed;
    }
    static_assert(std::is_same_v<decltype(timer->GetTicks()), uint64_t>);
    // No frequency: 0 with a report, no division.
    TIMER_shutdown();
    EXPECT_EQ(timer->GetMs(), 0u);
    EXPECT_EQ(Reports("The movie clock has no timer frequency"), test::Reported(1));
    delete timer;
}

// The five forms: what each allocates and queues, the sound in the movie
// or in a file of its own, from files or from memory.
TEST_F(PlayerTest, ConstructorFormsAndLoadModes) {
    // The sound in the movie, or beside a movie of pictures alone.
    movie = vidratest::SoundMovie(2);
    const Bytes pictures = vidratest::WriteMovie(48, 32, 25, 1, vidratest::MakeVp6Frames(2, 3, 2, 10, 5));
    const Bytes sound = vidratest::LevelSound(4);
    drive.AddFile("M:movie.vp6", std::string(movie.begin(), movie.end()));
    drive.AddFile("M:pictures.vp6", std::string(pictures.begin(), pictures.end()));
    drive.AddFile("M:movie.snd", std::string(sound.begin(), sound.end()));
    const void* m = movie.data();
    const void* s = sound.data();
    const uint32_t ms = static_cast<uint32_t>(movie.size()), ss = static_cast<uint32_t>(sound.size());
    const uint32_t ps = static_cast<uint32_t>(pictures.size());
    struct Form {
        const char* what;
        std::function<AV_PLAYER*()> make;
        bool separate;
        uint32_t loadMode;
    } forms[] = {
        {"1", [&] { return Make("M:movie.vp6", kVideoBuffer, 0u, 0u); }, false, 0},
        {"2", [&] { return Make("M:pictures.vp6", kVideoBuffer, "M:movie.snd", kSoundBuffer, 0u, 0u); }, true, 0},
        {"3",
         [&] { return Make("M:pictures.vp6", kVideoBuffer, 0u, "M:movie.snd", kSoundBuffer, 0u, 0u, 0u); },
         true, 0},
        {"4", [&] { return Make(static_cast<const void*>(pictures.data()), ps, kVideoBuffer, s, ss, kSoundBuffer, 2u, 0u); },
         true, 2},
        {"5", [&] { return Make(m, ms, kVideoBuffer, static_cast<const void*>(nullptr), 0u, 0u, 0u); }, false, 2},
        {"1 preloaded", [&] { return Make("M:movie.vp6", kVideoBuffer, 1u, 0u); }, false, 1},
        {"2 preloaded", [&] { return Make("M:pictures.vp6", kVideoBuffer, "M:movie.snd", kSoundBuffer, 1u, 0u); },
         true, 1},
    };
    const int filesLive = files.Live();
    for (const Form& f : forms) {
        hooks.log.clear();
        AV_PLAYER* p = f.make();
        ASSERT_NE(p, nullptr) << f.what;
        std::vector<std::string> want = {"Vidra::AV_PLAYER", "AV::VideoStreamBuffer"};
        if (f.separate) want.push_back("AV::AudioStreamBuffer");
        EXPECT_EQ(hooks.Tags(), want) << f.what;
        EXPECT_EQ(p->m_SndFromDifferentFile, f.separate ? 1 : 0) << f.what;
        EXPECT_EQ(p->LoadMode, f.loadMode) << f.what;
        EXPECT_NE(p->m_VideoStream, nullptr) << f.what;
        EXPECT_NE(p->m_AudioStream, nullptr) << f.what;
        if (!f.separate) {
            EXPECT_EQ(p->m_AudioStream, STREAM_taphandle(p->m_VideoStream, 2)) << f.what;
        }
        if (f.loadMode == 1) {
            EXPECT_NE(p->m_AyncVideoFileHandle, 0u) << f.what;
            EXPECT_EQ(p->m_AyncAudioFileHandle != 0, f.separate) << f.what;
        } else {
            EXPECT_NE(p->m_VideoStreamRequestID, 0u) << f.what;
            EXPECT_EQ(p->m_AudioStreamRequestID != 0, f.separate) << f.what;
        }
        // The first picture comes whichever way the movie was loaded, and
        // the preloads are handed to the streams.
        ASSERT_NE(p->GetFirstFrame(1, 33), nullptr) << f.what;
        EXPECT_EQ(p->m_AyncVideoFileHandle | p->m_AyncAudioFileHandle, 0u) << f.what;
        EXPECT_EQ(p->m_pPreloadedVideo != nullptr, f.loadMode == 1) << f.what;
        EXPECT_EQ(p->m_pPreloadedAudio != nullptr, f.loadMode == 1 && f.separate) << f.what;
        if (f.loadMode == 1) {
            EXPECT_NE(p->m_VideoStreamRequestID, 0u) << f.what;
        }
        player.reset();
        EXPECT_EQ(hooks.Live(), 0u) << f.what;
        EXPECT_EQ(files.Live(), filesLive) << f.what;
    }
    for (const auto& a : aborts.aborts) ADD_FAILURE() << a.text;
}

TEST_F(PlayerTest, GetFirstFrameBuildsInOrderAndDestructionUndoesIt) {
    AV_PLAYER* p = FromMemory();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->SetSpeed(4096), 0u);  // before its timer: reported, nothing set
    EXPECT_EQ(Reports("SetSpeed can not be called before AV_PLAYER::GetFirstFrame"), test::Reported(1));
    EXPECT_EQ(p->m_ap, nullptr);
    hooks.log.clear();
    const size_t before = hooks.Tags().size();
    FRAME* first = p->GetFirstFrame(1, 33);
    ASSERT_NE(first, nullptr);
    std::vector<std::string> tags = hooks.Tags();
    tags.erase(tags.begin(), tags.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_GE(tags.size(), 4u);
    EXPECT_EQ(tags[0], "Vidra::AUDIO_PLAYER");
    EXPECT_EQ(tags[1], "AV::audiobuff");
    EXPECT_EQ(tags[2], "Vidra::DECODER");
    EXPECT_EQ(tags.back(), "Vidra::AV_MS_TIMER");  // after the codec and its pictures
    EXPECT_EQ(p->m_FollowSound, 1u);
    EXPECT_EQ(p->m_StartOffset, 33u);
    EXPECT_EQ(p->GetDecoder(), p->m_pdecoder);
    EXPECT_EQ(p->GetFirstFrame(1, 33), nullptr);  // once only
    p->GetDecoder()->ReleaseFrame(first);
    hooks.freed.clear();
    player.reset();
    // The decoder (its codec first), the sound, the timer, then the buffer.
    std::vector<std::string> freed = hooks.freed;
    ASSERT_GE(freed.size(), 5u);
    const size_t decoder = std::find(freed.begin(), freed.end(), "Vidra::DECODER") - freed.begin();
    const size_t sound = std::find(freed.begin(), freed.end(), "Vidra::AUDIO_PLAYER") - freed.begin();
    const size_t timer = std::find(freed.begin(), freed.end(), "Vidra::AV_MS_TIMER") - freed.begin();
    const size_t buffer = std::find(freed.begin(), freed.end(), "AV::VideoStreamBuffer") - freed.begin();
    EXPECT_LT(decoder, sound);
    EXPECT_LT(sound, timer);
    EXPECT_LT(timer, buffer);
    EXPECT_EQ(freed.back(), "Vidra::AV_PLAYER");
    EXPECT_EQ(Reports("VIDRA_ASSERT"), test::Reported(1));
}

// 25 frames a second, 33 ms ahead: frame 0 is due at once, frame 10 only
// after 367 ms more; paused time does not count; the speed caps at 16384.
TEST_F(PlayerTest, FramesComeDueByTheClock) {
    AV_PLAYER* p = FromMemory(20, 1);
    FRAME* first = p->GetFirstFrame(1, 33);
    ASSERT_NE(first, nullptr);
    p->GetDecoder()->ReleaseFrame(first);
    EXPECT_TRUE(p->IsFrameDue());
    EXPECT_FLOAT_EQ(p->GetFramePosition(), 0.825f);
    p->m_CurrentFrameNumber = 10;
    Advance(367);
    EXPECT_FALSE(p->IsFrameDue());  // 400 ms: frame position 10.0
    Advance(1);
    EXPECT_TRUE(p->IsFrameDue());
    p->Pause();
    Advance(1000);
    EXPECT_FLOAT_EQ((p->IsFrameDue(), p->GetFramePosition()), 0.025f * 401);
    p->Resume();
    p->SetSpeed(20000);
    Advance(100);
    EXPECT_FLOAT_EQ((p->IsFrameDue(), p->GetFramePosition()), 0.025f * 801);
    EXPECT_TRUE(p->IsSoundDone());  // no sound
    EXPECT_EQ(p->SetVolume(100), 0);
    EXPECT_EQ(Reports("You cannot set Volume if you are not using sound"), test::Reported(1));
}

// The drift: 100 ms ahead at three advancing readings gives 100, 188,
// then 265, which moves the start back by 33 ms; 300 ahead at once moves
// it by 37; a reading that does not advance changes nothing.
TEST_F(PlayerTest, TheClockFollowsTheSoundByAnEighth) {
    AV_PLAYER* p = FromMemory(2, 1);
    p->m_StartTime = 1000;
    struct Reading {
        int32_t sound;
        uint32_t now;
        int32_t drift;
        uint32_t start;
    } readings[] = {
        {100, 1000, 100, 1000}, {200, 1100, 188, 1000}, {300, 1200, 0, 967}, {300, 1300, 0, 967},
    };
    for (const Reading& r : readings) {
        const uint32_t elapsed = p->FollowSound(r.sound, r.now);
        EXPECT_EQ(p->m_Drift, r.drift) << r.sound;
        EXPECT_EQ(p->m_StartTime, r.start) << r.sound;
        EXPECT_EQ(elapsed, r.now - r.start) << r.sound;
    }
    p->m_LastSoundPosition = 0;
    p->m_StartTime = 1000;
    EXPECT_EQ(p->FollowSound(300, 1000), 37u);
    EXPECT_EQ(p->m_StartTime, 963u);
    p->m_LastSoundPosition = 0;  // behind the clock moves it forward
    p->m_StartTime = 1000;
    p->FollowSound(1, 1300);
    EXPECT_EQ(p->m_StartTime, 1037u);
}

TEST_F(PlayerTest, WithoutTheSoundLibraryThereIsNoSound) {
    SNDSYS_restore();
    AV_PLAYER* p = FromMemory(3);
    EXPECT_EQ(p->m_NoSound, 1u);
    FRAME* first = p->GetFirstFrame(1, 33);
    ASSERT_NE(first, nullptr);
    p->GetDecoder()->ReleaseFrame(first);
    EXPECT_EQ(p->m_ap, nullptr);
    EXPECT_EQ(p->m_FollowSound, 0u);
    EXPECT_TRUE(p->IsSoundDone());
    EXPECT_EQ(STREAM_get(STREAM_taphandle(p->m_VideoStream, 2)), nullptr);  // the sound chunks were dropped
    EXPECT_EQ(p->SetVolume(127), 0);
}

// A refused block: nothing is built on it, the first frame is null (or the
// movie plays silent without its sound memory), and destruction frees what
// exists.
TEST_F(PlayerTest, RefusedAllocations) {
    struct Case {
        const char* tag;
        bool picture;
        const char* report;
    } cases[] = {
        {"AV::VideoStreamBuffer", false, "Unable to allocate a stream buffer"},
        {"Vidra::AUDIO_PLAYER", false, "Unable to create new AUDIO_PLAYER"},
        {"Vidra::DECODER", false, "Unable to create new Vidra::DECODER"},
        {"Vidra::AV_MS_TIMER", false, "Unable to create new AV_MS_TIMER"},
        {"AV::audiobuff", true, "Unable to allocate the movie sound's memory"},
    };
    for (const Case& c : cases) {
        aborts.aborts.clear();
        hooks.refuseTags = {c.tag};
        AV_PLAYER* p = FromMemory(3);
        ASSERT_NE(p, nullptr) << c.tag;
        FRAME* first = p->GetFirstFrame(1, 33);
        EXPECT_EQ(first != nullptr, c.picture) << c.tag;
        EXPECT_EQ(Reports(c.report), test::Reported(1)) << c.tag;
        if (first != nullptr) {
            EXPECT_EQ(p->m_FollowSound, 0u);
            p->GetDecoder()->ReleaseFrame(first);
        }
        player.reset();
        EXPECT_EQ(hooks.Live(), 0u) << c.tag;
    }
    // Without the system object's hooks: reported, cleared, no picture.
    hooks.refuseTags.clear();
    aborts.aborts.clear();
    const VidraAllocHook alloc = vidra_sys.m_AllocHook;
    vidra_sys.m_AllocHook = nullptr;
    movie = vidratest::SoundMovie(2);
    {
        AV_PLAYER cleared(static_cast<const void*>(movie.data()), static_cast<uint32_t>(movie.size()), kVideoBuffer,
                          nullptr, 0u, 0u, 0u);
        EXPECT_EQ(Reports("Vidra::vidra_sys is not initialized"), test::Reported(1));
        EXPECT_EQ(cleared.m_VideoStream, nullptr);
        EXPECT_EQ(cleared.GetFirstFrame(1, 33), nullptr);
    }
    vidra_sys.m_AllocHook = alloc;
}

TEST_F(PlayerTest, SubtitlesFollowTheCurrentFrame) {
    AV_PLAYER* p = FromMemory(20, 1);
    EXPECT_EQ(p->GetSubtitle(), nullptr);
    AV_SUBTITLE_ARRAY schedule;
    const std::string stf = vidratest::StfText({{"FRAME", "STRINGID"}, {"0", "0"}, {"5", "1"}});
    schedule.Parse(stf.data(), stf.size());
    p->SetSubtitles(&schedule);
    EXPECT_EQ(p->GetSubtitle(), schedule.FindByFrame(0));  // no picture yet: the frame position
    FRAME* first = p->GetFirstFrame(1, 33);
    ASSERT_NE(first, nullptr);
    p->GetDecoder()->ReleaseFrame(first);
    for (int i = 0; i < 8; ++i) {
        FRAME* f = p->GetFrame(static_cast<float>(i));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(p->GetSubtitle(), schedule.FindByFrame(p->m_CurrentFrameNumber)) << i;
        p->GetDecoder()->ReleaseFrame(f);
    }
    EXPECT_EQ(p->GetSubtitle(), schedule.GetSubtitle(1));
    p->SetSubtitles(nullptr);
    EXPECT_EQ(p->GetSubtitle(), nullptr);
    player.reset();
    schedule.Release();
}

}  // namespace

namespace {

// The 64-bit layout: handles and pointers a word each, the clock's ticks in
// 64 bits, the fields in their documented order.
TEST(PlayerLayout, WordSizedHandlesAndSixtyFourBitTicks) {
    using Vidra::AUDIO_PLAYER;
    using Vidra::AV_CHUNK_CONTEXT;
    using Vidra::AV_MS_TIMER;
    using Vidra::AV_PLAYER;
    static_assert(sizeof(STREAM_HANDLE) == sizeof(void*));
    static_assert(sizeof(AV_CHUNK_CONTEXT::m_VideoStream) == sizeof(void*));
    static_assert(sizeof(AV_PLAYER::m_AudioStream) == sizeof(void*));
    static_assert(sizeof(AV_MS_TIMER) == 24);  // u32 count, u64 ticks, u32 speed
    static_assert(sizeof(AUDIO_PLAYER) == sizeof(void*) + 2 * sizeof(int32_t));
    EXPECT_LT(offsetof(AV_PLAYER, m_ap), offsetof(AV_PLAYER, m_pVideoStreamBuffer));
    EXPECT_LT(offsetof(AV_PLAYER, m_VideoStream), offsetof(AV_PLAYER, m_VideoStreamRequestID));
    EXPECT_LT(offsetof(AV_PLAYER, m_Drift), offsetof(AV_PLAYER, m_MSTimer));
    EXPECT_LT(offsetof(AV_PLAYER, m_ChunkContext), offsetof(AV_PLAYER, m_pdecoder));
    EXPECT_LT(offsetof(AV_PLAYER, m_pSubtitles), offsetof(AV_PLAYER, m_pCurrentFrame));
    EXPECT_EQ(offsetof(AV_PLAYER, m_pVideoStreamBuffer) % alignof(void*), 0u);
}

}  // namespace
