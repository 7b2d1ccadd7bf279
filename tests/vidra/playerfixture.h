#pragma once

// What a movie player runs on in the tests: the sound library over the
// software sound device (its capture read 10 ms at a time on the manual
// clock), the runtime's timer at 1000 Hz on that clock, the file system
// with a memory device "M:", the video library's logging hooks and the
// shape library's allocator; and movies with interleaved sound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/snd/cmn/sndstrm.h"
#include "basaltcore/file/asyncfile.h"
#include "basaltcore/file/file.h"
#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"
#include "common/allocator.h"
#include "tests/audio/snd/capturefixture.h"
#include "tests/basaltcore/file/filesysfixture.h"
#include "tests/basaltcore/recordingabort.h"
#include "tests/basaltcore/system/systemfixture.h"
#include "tools/audiowriter/streamfilewriter.h"
#include "tests/support/vidra/moviewriter.h"
#include "tests/support/vidra/vidrahooks.h"
#include "tests/trellis/shape/shapefixture.h"
#include "trellis/shape/graphobject.h"

namespace vidratest {

constexpr int16_t kSoundLevel = 8000;

// `chunks` chunks of 10 ms (480 frames at 48 kHz) of one level.
inline Bytes LevelSound(int32_t chunks) {
    test::StreamHeaderFormat f;
    f.frames = static_cast<uint32_t>(480 * chunks);
    test::audio::StreamFileWriter w;
    w.Header(f, true);
    for (int32_t c = 0; c < chunks; ++c) w.Pcm({std::vector<int16_t>(480, kSoundLevel)});
    return w.End().Bytes();
}

// A 25 frames a second VP6 movie of `frames` frames (48 x 32, a key frame
// every 10) with its sound interleaved, four 10 ms chunks a frame.
inline Bytes SoundMovie(uint32_t frames, std::vector<Vp6Frame>* vp6 = nullptr) {
    const auto made = MakeVp6Frames(2, 3, frames, 10, 5);
    if (vp6 != nullptr) *vp6 = made;
    return Interleave(WriteMovie(48, 32, 25, 1, made), LevelSound(static_cast<int32_t>(4 * frames)), 4);
}

class PlayerWorld : public test::SndCaptureTest {
public:
    PlayerWorld() {
        Trellis::GraphObject::SetAllocator(&shapeAllocator);
        THREAD_init();
        FILESYSOPTS opts{};
        opts.size = sizeof opts;
        FILESYS_getdefaultopts(&opts);
        opts.allocator = &files;
        EXPECT_TRUE(FILE_setopts(&opts));
        EXPECT_TRUE(FILE_init(nullptr, 0));
        EXPECT_GE(BasaltFile::AddDevice(&drive), 0);
        ASYNCFILE_init(4, 0);
        start = platform::kernel::ClockNow();
        EXPECT_EQ(TIMER_init(1000), 1000);
    }
    ~PlayerWorld() override {
        if (TIMER_getfrequency() != 0) TIMER_shutdown();
        ASYNCFILE_restore();
        FILE_restore();
        THREAD_shutdown();
        Trellis::GraphObject::SetAllocator(nullptr);
    }
    void TestBody() override {}

    // Moves the clock by `ms` and waits until the timer has counted it.
    void Advance(int64_t ms) {
        clock.AdvanceMilliseconds(ms);
        WaitTimer();
    }
    // 10 ms of playing: the sound library's service and mix, the clock.
    std::vector<int16_t> Step() {
        SNDSYS_service();
        std::vector<int16_t> mix = Next();
        WaitTimer();
        return mix;
    }
    bool Heard(const std::vector<int16_t>& mix) const {
        return std::fabs(Mean(mix, platform::sound::kBinCenter) - kSoundLevel) < kSoundLevel * 0.05;
    }
    static bool LockHeld() { return SNDI_isheldbycaller(); }

    // The report texts whose message contains `message`.
    size_t Reports(const std::string& message) const {
        size_t n = 0;
        for (const test::RecordedAbort& a : aborts.aborts) n += a.text.find(message) != std::string::npos;
        return n;
    }

    test::AligningAllocator shapeAllocator;
    test::CountingAllocator files;
    test::MemoryDevice drive;
    VidraHooks hooks;
    test::RecordingAbortHandler aborts;

private:
    void WaitTimer() {
        const int64_t ticks = (platform::kernel::ClockNow() - start) / (platform::kernel::kClockUnitsPerMillisecond);
        EXPECT_TRUE(test::WaitUntil([&] { return TIMER_getcount() >= ticks; }));
    }
    int64_t start = 0;
};

}  // namespace vidratest
