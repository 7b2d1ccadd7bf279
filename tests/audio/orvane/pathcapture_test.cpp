// The music library heard through the sound library: a stream track plays
// its file and a bank track plays a patch of its sub-bank (a bank at byte
// 256 of the sub-bank file) on the stream track's beats; the library clock
// and the mix move together, 10 ms a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/orvane/pathi.h"
#include "audio/snd/cmn/sndstrm.h"
#include "basaltcore/system/thread.h"
#include "tests/audio/orvane/orvanefixture.h"
#include "tests/audio/snd/capturefixture.h"
#include "tests/basaltcore/file/filesysfixture.h"
#include "tools/audiowriter/bankwriter.h"
#include "tools/audiowriter/streamfilewriter.h"

namespace test {
namespace {

constexpr uint32_t kStreamTrack = 0x11000001u, kBankTrack = 0x11000002u;
constexpr int16_t kStreamLevel = 8000, kBankLevel = 4000;
constexpr uint32_t kNodeMs = 2000;  // the stream node: 4 beats of 500 ms
constexpr uint32_t kBeatMs = 500;
constexpr uint32_t kPatchMs = 100;  // the bank patch: a 100 ms tone
constexpr uint32_t kRunMs = 2600;
constexpr uint32_t kUseMasterBeat = 1;

std::vector<uint8_t> LevelStream(uint32_t ms) {
    StreamHeaderFormat f;
    const uint32_t chunks = ms / 10;
    f.frames = 480 * chunks;
    audio::StreamFileWriter w;
    w.Header(f, true);
    for (uint32_t c = 0; c < chunks; ++c) w.Pcm({std::vector<int16_t>(480, kStreamLevel)});
    return w.End().Bytes();
}

class MusicCaptureTest : public SndCaptureTest {
protected:
    MusicCaptureTest() {
        FILESYSOPTS opts{};
        opts.size = sizeof opts;
        FILESYS_getdefaultopts(&opts);
        opts.allocator = &files_allocator;
        EXPECT_TRUE(FILE_setopts(&opts));
        EXPECT_TRUE(FILE_init(nullptr, 0));
        EXPECT_GE(BasaltFile::AddDevice(&files), 0);
        PATHI_resetfortest();
        Log() = OrvaneLog{};
        PATH_setallocator(&library, nullptr);
        PATHI_setbindingsfortest(new FakeFileBinding, nullptr);
        EXPECT_EQ(PATH_createsndbinding(), 0);
    }
    ~MusicCaptureTest() override {
        PATH_destroy(0xFFFFFFFFu);
        PATHI_resetfortest();
        FILE_restore();
        EXPECT_TRUE(library.live.empty()) << library.live.size() << " library blocks leaked";
    }

    // One block: the stream pass (the bank pass runs inside the sound
    // library's tick), the file reads it started, then 10 ms of mix.
    double Block(uint32_t now) {
        Log().now = now;
        PATHI_streamtick();
        if (const SNDSTRMCHANNEL* c = SNDSTRMI_channel(stream))
            for (int i = 0; i < 2000 && STREAM_state(c->streamer) == STREAM_STATE_RUNNING; ++i) THREAD_sleep(1);
        SNDSYS_service();
        return Mean(Next(), platform::sound::kBinCenter);
    }

    RecordingAllocator library;
    CountingAllocator files_allocator;
    MemoryDevice files;
    std::vector<uint8_t> image;
    int32_t stream = -1;
};

TEST_F(MusicCaptureTest, AStreamTrackAndABankTrackOnItsBeatsAreBothHeard) {
    MusicMap map;
    map.nodes = {
        {.index = 1, .track = 0, .beats = 4, .bars = 1, .branches = {{0, 127, 0}}},
        {.index = 2, .track = 1, .beats = 1, .bars = 1, .syncMode = 1, .word3 = kUseMasterBeat,
         .branches = {{0, 127, 1}}},
    };
    // Sub-bank 0, patch 0 (beat 1 adds one to the stored patch number less one).
    map.samples = {{0, kNodeMs}, {0, kPatchMs}};
    map.tracks = {{.firstSample = 0, .identity = 1, .subBankIdentities = {}},
                  {.firstSample = 1, .identity = 2, .subBankIdentities = {0xB0B0}}};
    image = map.Build();
    ASSERT_EQ(PATH_addmapfile(image.data(), static_cast<uint32_t>(image.size())), 0);
    PATH_setverify(0);

    const std::vector<uint8_t> music = LevelStream(kNodeMs);
    files.AddFile("M:music.mus", std::string(music.begin(), music.end()));
    std::vector<uint8_t> subBank(256, 0);
    PathStoreLE32(subBank.data(), 0xB0B0);
    const std::vector<uint8_t> bank = BankWriter().Add(PcmTone(48 * kPatchMs, kBankLevel, 48000)).Build();
    subBank.insert(subBank.end(), bank.begin(), bank.end());
    Log().files["M:band0.mus"] = subBank;

    ASSERT_EQ(PATH_createstream(kStreamTrack, "M:music.mus", 300), 0);
    Path::IPathTrack* streamImp = PATH_createstreamimp(kStreamTrack, 4, 1.5f);
    ASSERT_NE(streamImp, nullptr);
    stream = streamImp->GetSoundHandle();
    ASSERT_EQ(PATH_createbank(kBankTrack, "M:band.mus", 1), 0);
    ASSERT_NE(PATH_createbankimp(kBankTrack), nullptr);
    ASSERT_EQ(PATH_loadbank(kBankTrack, 0), 0);
    ASSERT_EQ(PATH_bankstatus(kBankTrack, 0), 0);

    ASSERT_EQ(PATH_branchto(kStreamTrack, 0), 0);
    std::vector<double> levels;
    levels.push_back(Block(0));
    ASSERT_EQ(PATH_branchto(kBankTrack, 1), 0);
    for (uint32_t t = 10; t < kRunMs; t += 10) levels.push_back(Block(t));

    std::string drawn;
    for (double level : levels)
        drawn += std::fabs(level) < 200 ? '.' : std::fabs(level - kStreamLevel) < 400 ? 's'
               : std::fabs(level - kStreamLevel - kBankLevel) < 400                   ? 'B'
                                                                                      : '?';
    // The stream is heard from the block after the one that read it (which
    // ends in a ramp) to the end; its audible start sets the beat grid.
    const size_t onset = drawn.find_first_not_of('.');
    ASSERT_LE(onset, 2u) << drawn;
    EXPECT_EQ(drawn.find('?', onset + 1), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find('.', onset), std::string::npos) << drawn;
    // The bank's tone starts on the master's beats (within a block) and
    // lasts its 100 ms.
    int runs = 0;
    for (size_t b = 1; b < drawn.size(); ++b) {
        if (drawn[b] != 'B' || drawn[b - 1] == 'B') continue;
        ++runs;
        const uint32_t at = static_cast<uint32_t>(b - onset) * 10 % kBeatMs;
        EXPECT_TRUE(at <= 10 || at >= kBeatMs - 10) << "a tone starts " << at << " ms past a beat: " << drawn;
        const size_t length = drawn.find_first_not_of('B', b) - b;
        if (b + length < drawn.size()) {
            EXPECT_NEAR(static_cast<double>(length), kPatchMs / 10.0, 1.0) << drawn;
        }
    }
    EXPECT_EQ(runs, static_cast<int>(kRunMs / kBeatMs) + 1) << drawn;
}

}  // namespace
}  // namespace test
