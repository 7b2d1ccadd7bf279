// A stream heard in the software sound device's capture: a GSTR PCM stream
// queued from memory and from a file plays on a software voice, a patch
// header's stream on a hardware voice, and its request goes queued,
// playing, finished; each source channel sounds on its own speaker; a
// hardware stream that runs dry fades out and back in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndpktplay.h"
#include "basaltcore/system/thread.h"
#include "platform/sound/adpcm69.h"
#include "tests/audio/snd/streamcapturefixture.h"
#include "tests/support/audio/lamemp3.h"
#include "tools/audiowriter/streamfilewriter.h"
#include "tools/zul3pack/zul3pack.h"

namespace {

using test::StreamHeaderFormat;
using test::audio::StreamFileWriter;

constexpr int16_t kLevel = 8000;

// `chunks` chunks of 480 frames of one constant level.
std::vector<uint8_t> LevelStream(int32_t chunks, bool gstr) {
    StreamHeaderFormat f;
    f.frames = static_cast<uint32_t>(480 * chunks);
    StreamFileWriter w;
    w.Header(f, gstr);
    for (int32_t c = 0; c < chunks; ++c) w.Pcm({std::vector<int16_t>(480, kLevel)});
    return w.End().Bytes();
}

// The same as console ADPCM under a patch header: 448 frames (7 blocks) a chunk.
std::vector<uint8_t> AdpcmLevelStream(int32_t chunks) {
    namespace sound = platform::sound;
    StreamHeaderFormat f;
    f.rep = 20;
    f.frames = static_cast<uint32_t>(448 * chunks);
    StreamFileWriter w;
    w.Header(f, false);
    sound::AdpcmState state;
    for (int32_t c = 0; c < chunks; ++c) {
        std::vector<uint8_t> bytes;
        for (int32_t b = 0; b < 7; ++b) {
            int16_t frames[sound::kAdpcmBlockFrames];
            std::fill(std::begin(frames), std::end(frames), kLevel);
            uint8_t block[sound::kAdpcmBlockBytes];
            sound::EncodeAdpcmBlock(frames, state, block);
            bytes.insert(bytes.end(), block, block + sound::kAdpcmBlockBytes);
        }
        w.Data(448, {bytes});
    }
    return w.End().Bytes();
}

class StreamCaptureTest : public test::StreamCaptureTest {
protected:
    // Runs the stream service and the mix for `blocks` blocks of 10 ms:
    // the mean level of the centre speaker over each block's second half.
    std::vector<double> Listen(int32_t blocks) {
        std::vector<double> levels;
        for (int32_t b = 0; b < blocks; ++b) {
            SNDSYS_service();
            levels.push_back(Mean(Next(), platform::sound::kBinCenter));
        }
        return levels;
    }
    // Expects the stream heard at its level, then silence once it ends.
    void ExpectHeardThenSilent(int32_t request, bool hardware) {
        bool heard = false;
        bool playing = false;
        for (int32_t b = 0; b < 40 && State(request) != 3; ++b) {
            const double level = Listen(1)[0];
            heard = heard || std::fabs(level - kLevel) < kLevel * 0.05;
            playing = playing || State(request) == 2;
            if (SNDSTRMI_channel(channel)->voice >= 0) {
                const int32_t voice = SNDVOICEI_getvoice(SNDSTRMI_channel(channel)->voice);
                if (voice >= 0) {
                    EXPECT_EQ(voice < SNDI_opts().hwvoices, hardware);
                }
            }
        }
        EXPECT_TRUE(heard);
        EXPECT_TRUE(playing);
        EXPECT_EQ(State(request), 3u);
    }
};

TEST_F(StreamCaptureTest, AGstrStreamFromMemoryPlaysOnASoftwareVoice) {
    ASSERT_GE(channel, 0);
    image = LevelStream(10, true);
    const int32_t request = SNDSTRM_queuemem(channel, 0, image.data(), 0);
    EXPECT_EQ(State(request), 0u);
    ExpectHeardThenSilent(request, false);
}

TEST_F(StreamCaptureTest, APatchHeaderStreamPlaysOnAHardwareVoice) {
    ASSERT_GE(channel, 0);
    image = LevelStream(10, false);
    const int32_t request = SNDSTRM_queuemem(channel, 0, image.data(), 0);
    ExpectHeardThenSilent(request, true);
}

TEST_F(StreamCaptureTest, AnAdpcmStreamPlaysOnAHardwareVoice) {
    ASSERT_GE(channel, 0);
    image = AdpcmLevelStream(12);
    const int32_t request = SNDSTRM_queuemem(channel, 0, image.data(), 0);
    ExpectHeardThenSilent(request, true);
}

TEST_F(StreamCaptureTest, AStreamFromAFilePlays) {
    ASSERT_GE(channel, 0);
    const std::vector<uint8_t> bytes = LevelStream(10, true);
    files.AddFile("M:music.snd", std::string(bytes.begin(), bytes.end()));
    const int32_t request = SNDSTRM_queuefile(channel, 0, "M:music.snd", 0);
    ASSERT_GT(request, 0);
    // The file arrives on the file system's worker.
    for (int32_t i = 0; i < 2000 && STREAM_gettable(SNDSTRMI_channel(channel)->streamer) == 0; ++i) THREAD_sleep(1);
    ExpectHeardThenSilent(request, false);
}

// A GSTR PCM stream of `channels` channels, 10 chunks of 480 frames, with
// channel `lit` at the constant level and every other channel silent.
std::vector<uint8_t> OneChannelLitStream(uint8_t channels, uint8_t lit) {
    StreamHeaderFormat f;
    f.channels = channels;
    f.frames = 480 * 10;
    StreamFileWriter w;
    w.Header(f, true);
    for (int32_t c = 0; c < 10; ++c) {
        std::vector<std::vector<int16_t>> data(channels, std::vector<int16_t>(480, 0));
        data[lit].assign(480, kLevel);
        w.Pcm(data);
    }
    return w.End().Bytes();
}

TEST_F(StreamCaptureTest, EachSourceChannelSoundsOnItsOwnSpeakerAlone) {
    ASSERT_GE(channel, 0);
    namespace sound = platform::sound;
    // The game's music asks for the front with azimuth 0 for every channel;
    // each voice keeps its place relative to it, so a pair stays front left
    // and front right, and a mono stream straight ahead is the centre's.
    constexpr float kDefault = -1.0f;
    struct Case {
        uint8_t channels, lit;
        float azimuth;  // degrees for all source channels, kDefault leaves the defaults
        int bin;
    } const cases[] = {
        {1, 0, kDefault, sound::kBinCenter},     {1, 0, 0.0f, sound::kBinCenter},
        {2, 0, kDefault, sound::kBinFrontLeft},  {2, 1, kDefault, sound::kBinFrontRight},
        {2, 0, 0.0f, sound::kBinFrontLeft},      {2, 1, 0.0f, sound::kBinFrontRight},
        {2, 0, 90.0f, sound::kBinFrontRight},    {2, 1, 90.0f, sound::kBinBackRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.channels} << " channels, channel " << int{c.lit} << " lit, azimuth "
                                          << c.azimuth);
        Locked([&] { SNDSTRM_purge(channel); });
        if (c.azimuth != kDefault) Locked([&] { SNDSTRM_setazimuth(channel, -1, c.azimuth); });
        image = OneChannelLitStream(c.channels, c.lit);
        const int32_t request = SNDSTRM_queuemem(channel, 0, image.data(), 0);
        int32_t heard = 0;
        for (int32_t b = 0; b < 40 && State(request) != 3; ++b) {
            SNDSYS_service();
            const std::vector<int16_t> mix = Next();
            if (std::fabs(Mean(mix, c.bin) - kLevel) > kLevel * 0.05) continue;
            ++heard;
            for (int bin = 0; bin < 6; ++bin) {
                if (bin == c.bin) continue;
                EXPECT_EQ(Mean(mix, bin), 0.0) << "bin " << bin;
            }
        }
        EXPECT_GE(heard, 5);  // of the stream's ten blocks, past the ramp in and out
        EXPECT_EQ(State(request), 3u);
        // The next case starts from the defaults again.
        if (c.azimuth != kDefault) Locked([&] { SNDSTRM_setazimuth(channel, -1, -1000000.0f); });
    }
}

// A stereo GSTR stream of ZuLayer3 records from lame's MP3 of a 1 kHz tone,
// 8000 on the left and 2000 on the right, in chunks of 8 records: the first
// chunk (which resets the decoder) gives 8 x 576 - 1,105 frames, every later
// one continues it.
std::vector<uint8_t> ZuLayer3ToneStream(std::string* why) {
    const uint32_t rate = 44100;
    std::vector<int16_t> pcm(rate * 2);
    for (size_t i = 0; i < rate; ++i) {
        const double s = std::sin(2 * 3.14159265358979 * 1000.0 * static_cast<double>(i) / rate);
        pcm[2 * i] = static_cast<int16_t>(8000 * s);
        pcm[2 * i + 1] = static_cast<int16_t>(2000 * s);
    }
    zul3pack::Packed packed;
    const std::vector<uint8_t> mp3 = test::LameEncode(pcm, rate, 2, "-m j");
    if (!zul3pack::Pack(mp3.data(), mp3.size(), packed, *why)) return {};
    constexpr size_t kChunkRecords = 8;
    StreamHeaderFormat f;
    f.rate = static_cast<uint16_t>(rate);
    f.channels = 2;
    f.rep = 23;
    f.frames = static_cast<uint32_t>(packed.granules / kChunkRecords * kChunkRecords * 576 - 1105);
    StreamFileWriter w;
    w.Header(f, true);
    for (size_t r = 0; r + kChunkRecords <= packed.granules; r += kChunkRecords) {
        const size_t from = packed.offsets[r];
        const size_t to = r + kChunkRecords < packed.granules ? packed.offsets[r + kChunkRecords] : packed.records.size();
        const std::vector<uint8_t> records(packed.records.begin() + static_cast<std::ptrdiff_t>(from),
                                           packed.records.begin() + static_cast<std::ptrdiff_t>(to));
        w.Data(static_cast<uint32_t>(kChunkRecords * 576 - (r == 0 ? 1105 : 0)), {records, {zul3pack::kPrefix}});
    }
    return w.End().Bytes();
}

TEST_F(StreamCaptureTest, AZuLayer3GstrStreamIsHeardOnSoftwareVoices) {
    if (!test::LameAvailable()) GTEST_SKIP() << "lame is not installed: no MP3 to make the stream from";
    ASSERT_GE(channel, 0);
    SNDSYS_linkzulayer3();
    std::string why;
    image = ZuLayer3ToneStream(&why);
    ASSERT_FALSE(image.empty()) << why;
    const int32_t request = SNDSTRM_queuemem(channel, 0, image.data(), 0);
    auto rms = [](const std::vector<int16_t>& mix, int bin) {
        double sum = 0;
        for (size_t f = 0; f < mix.size() / 6; ++f) { const double v = mix[f * 6 + bin]; sum += v * v; };
        return mix.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(mix.size() / 6));
    };
    int32_t heard = 0;
    for (int32_t b = 0; b < 150 && State(request) != 3; ++b) {
        SNDSYS_service();
        const std::vector<int16_t> mix = Next();
        if (SNDSTRMI_channel(channel)->voice >= 0) {
            const int32_t voice = SNDVOICEI_getvoice(SNDSTRMI_channel(channel)->voice);
            if (voice >= 0) {
                EXPECT_GE(voice, SNDI_opts().hwvoices);
            }
        }
        const double left = rms(mix, platform::sound::kBinFrontLeft);
        const double right = rms(mix, platform::sound::kBinFrontRight);
        if (left > 1500.0 && std::fabs(left / right - 4.0) < 0.6) ++heard;
    }
    EXPECT_GT(heard, 50);  // most of the second's blocks, both channels at their levels
    EXPECT_EQ(State(request), 3u);
}

// A stream's packets at a constant level, on a software voice (as the
// game's music plays) and on a hardware one, stopped for a tenth of a second
// (as a paused game stops feeding the music) and then fed again: the level
// falls to silence and comes back over 5 ms each way, never more than a
// 240th of it from one sample to the next, where it had stepped between the
// level and silence in one sample each way.
TEST_F(StreamCaptureTest, AStreamThatRunsDryFadesOutAndBackIn) {
    for (const uint16_t location : {uint16_t{SNDPLAYLOC_MAINCPU}, uint16_t{SNDPLAYLOC_DS2D}}) {
        const bool hardware = location == SNDPLAYLOC_DS2D;
        SCOPED_TRACE(hardware ? "a hardware voice" : "a software voice");
        std::vector<uint64_t> playerMemory(static_cast<size_t>(SNDPKTPLAY_memrequired(8) + 7) / 8);
        const int32_t player = SNDPKTPLAY_create(nullptr, nullptr, 0, playerMemory.data(), SNDPKTPLAY_memrequired(8));
        ASSERT_GE(player, 0);
        const std::vector<int16_t> level(kFrames, kLevel);
        SNDPACKET packet{};
        packet.numframes = kFrames;
        packet.psamples[0] = level.data();
        int32_t voice = -1;
        Locked([&] {
            SNDSAMPLEATTR attr;
            SNDsampleattrsetdef(&attr);
            attr.rendermode = location;
            SNDPLAYOPTS opts;
            SNDplaysetdef(&opts);
            const SNDSTRMFORMAT format{48000, 1, static_cast<uint8_t>(SNDBANK_PCM16)};
            voice = SNDPKTPLAY_start(player, &format, &attr, &opts);
            for (int32_t i = 0; i < 3; ++i) EXPECT_GE(SNDPKTPLAY_submit(player, &packet), 0);
        });
        ASSERT_GE(voice, 0);
        EXPECT_EQ(SNDVOICEI_getvoice(voice) < SNDI_opts().hwvoices, hardware);
        // A packet a block, none for blocks 20 to 29.
        std::vector<int16_t> heard;
        for (int32_t b = 0; b < 50; ++b) {
            if (b < 20 || b >= 30) Locked([&] { EXPECT_GE(SNDPKTPLAY_submit(player, &packet), 0); });
            const std::vector<int16_t> mix = Next();
            for (size_t f = 0; f < mix.size() / 6; ++f) heard.push_back(mix[f * 6 + platform::sound::kBinCenter]);
        }
        Locked([&] { SNDPKTPLAY_stop(player); });
        SNDPKTPLAY_destroy(player);
        for (int32_t b = 0; b < 3; ++b) Next();  // the voice goes before the next case
        // From the level's first full sample on (the stream's own start is
        // the data's): the longest silence, the largest step and the level
        // at the end.
        const auto from = std::find(heard.begin(), heard.end(), kLevel);
        ASSERT_NE(from, heard.end());
        size_t silent = 0, longest = 0;
        int step = 0;
        for (auto it = from + 1; it != heard.end(); ++it) {
            step = std::max(step, std::abs(*it - *(it - 1)));
            silent = *it == 0 ? silent + 1 : 0;
            longest = std::max(longest, silent);
        }
        EXPECT_LE(step, kLevel / 240 + 1);
        EXPECT_GE(longest, 4 * kFrames) << "silent for most of the tenth of a second it was not fed";
        EXPECT_EQ(heard.back(), kLevel);
    }
}

}  // namespace
