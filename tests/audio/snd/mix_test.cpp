// The software mixer: set-up, voice start, slices, gain ramps and declick,
// the output converter, interleaving, float checks, voice end and output
// through the driver into the device's ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/snd/mix/unpack.h"
#include "platform/sound/softwaredevice.h"
#include "tests/audio/snd/mixfixture.h"
#include "tests/support/kernelfixture.h"

namespace {


using test::MixTest;

bool Aligned64(const void* p) { return reinterpret_cast<uintptr_t>(p) % 64 == 0; }

// The fixture's own set-up is under test here, so nothing is reconfigured before the first checks:
// six interleaved channels and 32 voices.
TEST_F(MixTest, InitAlignsItsBuffersPrintsThemAndFillsFourUnpackSlots) {
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(Aligned64(g_mix.pingpong[i]));
        EXPECT_TRUE(Printed("[Snd::System::Init] Using slow RAM for temporary mixer buffer " + std::to_string(i) + ".\n"));
    }
    for (int32_t c = 0; c < 6; ++c) {
        EXPECT_TRUE(Aligned64(g_mix.accum[c]));
        EXPECT_TRUE(Printed("[Snd::System::Init] Using slow RAM for mixer buffer " + std::to_string(c) + ".\n"));
    }
    // The loop above has found buffers 0 to 5, one for each of the six channels, so a seventh line
    // would mean a buffer without a channel.
    EXPECT_FALSE(Printed("mixer buffer 6."));
    EXPECT_EQ(g_mix.stride, 1024 * 6);
    // The comparison works both ways: slots 0 to 3 must have an init function for every play kind,
    // and slots from 4 up must have none.
    for (int32_t slot = 0; slot < MIX_UNPACKSLOTS; ++slot)
        for (int32_t kind = 0; kind < MIX_PLAYKINDS; ++kind)
            EXPECT_EQ(g_mix.unpack[slot][kind].init != nullptr, slot < 4) << slot << " " << kind;
    EXPECT_EQ(g_mix.unpack[2][1].init, g_mix.unpack[3][1].init);  // both MT representations
    // Each voice's wet gains lie in the block's tail, apart from every other voice's.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(g_mix.voices[0].curwet),
              reinterpret_cast<uint8_t*>(g_mix.voices) + 32 * sizeof(MIXVOICE));
    // One element past voice 0's target gain comes voice 1's current gain, so the voices' wet
    // gains follow one another without a gap.
    EXPECT_EQ(g_mix.voices[1].curwet, g_mix.voices[0].tgtwet + 1);
    EXPECT_TRUE(MIXI_fxglobals().created);

    // Restore and a second init leave the heap as it was.
    const int32_t used = SNDMEM_gethighwater();
    // The arguments must repeat the fixture's configuration, or the high-water mark would differ
    // for a reason other than memory left behind by MIX_restore.
    Reconfigure(6, 1, nullptr, 32);
    EXPECT_EQ(SNDMEM_gethighwater(), used);
}

TEST_F(MixTest, PlayinitMapsRepresentationsAndPlayKindsOrAborts) {
    static const int16_t data[64] = {};
    // The streamed cases (play type 0) need a voice record with a packet player behind it. Voice 0
    // keeps this one through the whole table.
    OwnSound(0);
    struct Case {
        int32_t samplerep, playtype, loopend;
        const void* stretch;
        int32_t channels;
        SNDFILTERPROCESS process;
        const char* message;
    };
    static const uint8_t stretch[] = {1, 100, 0, 0, 0, 64, 0};  // version 1, 64 frames
    // For each representation, play type 1 without a loop end picks the plain filter, play type 1
    // with a loop end picks the looped one, and play type 0 picks the streamed one.
    // Representations 4 and 22 lead to the same family. An empty message marks a case that must be
    // accepted. The last case shows that the loop end is inclusive: in a sample of 64 frames the
    // last one is 63, so 64 lies outside.
    const Case cases[] = {
        {8, 1, 0, nullptr, 1, SFILTER_unpackpcmf, ""},
        {8, 1, 20, nullptr, 1, SFILTER_unpackpcmlf, ""},
        {8, 0, 0, nullptr, 1, SFILTER_unpackpcmpf, ""},
        {10, 1, 0, nullptr, 1, SFILTER_unpackxaf, ""},
        {10, 1, 20, nullptr, 1, SFILTER_unpackxalf, ""},
        {10, 0, 0, nullptr, 1, SFILTER_unpackxapf, ""},
        {4, 1, 0, nullptr, 1, SFILTER_unpackmtf, ""},
        {22, 1, 20, nullptr, 1, SFILTER_unpackmtlf, ""},
        {22, 0, 0, nullptr, 1, SFILTER_unpackmtpf, ""},
        {8, 1, 0, stretch, 1, SFILTER_unpackpcmf, ""},
        {9, 1, 0, nullptr, 1, nullptr, "MIX_play - UNSUPPORTED SAMPLEREP 9.\n"},
        {8, 2, 0, nullptr, 1, nullptr, "MIX_play - UNSUPPORTED PLAY TYPE.\n"},
        {16, 1, 0, nullptr, 1, nullptr,
         "MIX_playinit - LAYER 3 CODEC NOT INITED, CALL SNDSYS_linklayer3() FIRST.\n"},
        {23, 0, 0, nullptr, 1, nullptr,
         "MIX_playinit - ZULAYER3 CODEC NOT INITED, CALL SNDSYS_linkzulayer3() FIRST.\n"},
        {8, 1, 20, stretch, 1, nullptr,
         "Play - A LOOPED SAMPLE WITH TIME STRETCH DATA WAS ENCOUNTERED, THIS IS ILLEGAL.\n"},
        {8, 0, 0, stretch, 2, nullptr,
         "Play - A MULTI-CHANNEL STREAMED SAMPLE WITH TIME STRETCH DATA WAS ENCOUNTERED, TIME STRETCH ONLY "
         "SUPPORTED WITH MONO STREAMS.\n"},
        {8, 1, 64, nullptr, 1, nullptr, "MIX_playinit - LOOP OF 0 TO 64 OUTSIDE A SAMPLE OF 64 FRAMES.\n"},
    };
    for (const Case& c : cases) {
        // Refused gives an empty string when nothing aborts, so one comparison serves accepted and
        // refused cases alike. After an abort it takes the lock again, which the next case relies
        // on.
        const std::string message = Refused([&] {
            MIX_playinit(0, c.samplerep, c.playtype, data, data, c.stretch, c.channels, 64, 0, c.loopend, 0, 0, 3, 0);
        });
        EXPECT_EQ(message, c.message) << c.samplerep << "/" << c.playtype;
        const MIXVOICE* v = MIX_voice(0);
        if (c.process == nullptr) {
            // A refusal must leave the voice free. The loop then goes on without MIX_stop, which
            // would itself abort on a voice that is not active.
            EXPECT_EQ(v->state, MIXVOICE_FREE);
            continue;
        }
        EXPECT_EQ(v->state, MIXVOICE_READY);
        ASSERT_NE(v->unpack, nullptr);
        EXPECT_EQ(v->unpack->process, c.process);
        EXPECT_EQ(v->unpack->priority, 240);
        EXPECT_EQ(MIX_getframe(0), c.playtype == 0 ? -1 : 0);  // streams have no position
        if (c.stretch != nullptr) {
            // The stretch filter becomes the head of the chain and pulls from the unpacker, so the
            // mixer reads stretched samples. The lower priority, 200 against 240, lies nearer the
            // output.
            EXPECT_EQ(v->chain, v->stretch);
            EXPECT_EQ(v->stretch->priority, 200);
            EXPECT_EQ(v->stretch->input1, v->unpack);
        }
        // The arguments are valid in themselves, so the voice's state alone can be the cause of
        // this abort.
        EXPECT_EQ(Refused([&] { MIX_playinit(0, 8, 1, data, nullptr, nullptr, 1, 64, 0, 0, 0, 0, 0, 0); }),
                  "MIX_playinit - VOICE IS ALREADY ACTIVE.\n");
        // This frees voice 0 for the next case, which would otherwise meet the abort checked just
        // above.
        MIX_stop(0);
    }
    // Voice 1 has not been started in this test. The lambdas capture nothing, so they convert to
    // the plain function pointers of the table.
    const std::pair<const char*, void (*)()> inactive[] = {
        {"MIX_stop - VOICE IS NOT ACTIVE.\n", [] { MIX_stop(1); }},
        {"MIX_getframe - VOICE IS NOT ACTIVE.\n", [] { MIX_getframe(1); }},
        {"SNDMIX_setdrygain - VOICE IS NOT ACTIVE.\n", [] { SNDMIX_setdrygain(1, 0, 1.0f); }},
        {"SNDMIX_setwetgain - VOICE IS NOT ACTIVE.\n", [] { SNDMIX_setwetgain(1, 0, 1.0f); }},
    };
    for (auto [message, call] : inactive) EXPECT_EQ(Refused(call), message);
}

TEST_F(MixTest, AudioRendersSlicesOfAtMost512InMultiplesOf16) {
    // The post-mix hook takes a function without captures, so its record has to be static. It
    // outlives the test, hence the clear() before use.
    static std::vector<int32_t> slices;
    slices.clear();
    MIXI_setpostmix([](int32_t frames) { slices.push_back(frames); });
    std::vector<int16_t> out(1040 * 6);
    int16_t* const outputs[1] = {out.data()};
    // 1,040 frames split into 512 + 512 + 16: full slices first, then the rest, which is still a
    // multiple of 16.
    MIX_audio(outputs, 1040);
    EXPECT_EQ(slices, (std::vector<int32_t>{512, 512, 16}));
    MIXI_setpostmix(nullptr);

    EXPECT_EQ(Refused([&] { MIX_audio(outputs, 8); }), "MIX_audio - FRAMES OF 8 NOT A MULTIPLE OF 16.\n");
    // Each count breaks one rule and keeps the others: 528 is 33 x 16 but above 512, 0 is a
    // multiple of 16 but below 16, and 24 is in range but not a multiple.
    const std::pair<int32_t, const char*> bad[] = {{528, "MIX_audioslice - TOO MANY FRAMES.\n"},
                                                   {0, "MIX_audioslice - FRAMES LESS THAN 16.\n"},
                                                   {24, "MIX_audioslice - FRAMES NOT A MULTIPLE OF 16.\n"}};
    for (auto [frames, message] : bad) EXPECT_EQ(Refused([&] { MIX_audioslice(outputs, frames); }), message);

    Reconfigure(1, 1);
    EXPECT_EQ(Refused([&] { MIX_audio(outputs, 16); }),
              "MIX_audio - INTERLEAVED AND CHANNELS NOT EQUAL OR GREATER THAN 2.\n");
    // Three channels pass the minimum for interleaving, but there is no slot map for them; the
    // maps are for 2, 4 and 6.
    Reconfigure(3, 1);
    EXPECT_EQ(Refused([&] { MIX_audio(outputs, 16); }), "MIX_audio - UNKNOWN NUMBER OF CHANNELS.\n");
}

TEST_F(MixTest, ConverterRoundsToEvenWithin2To19AndSaturatesBeyond) {
    // Halves go to the even neighbour: 1.5 and 2.5 both give 2, and -2.5 gives -2. 524,287 is 2^19
    // - 1, the last whole number below the bound, and 524,288 the first value at it; both must
    // saturate to 32,767.
    const std::pair<float, int16_t> cases[] = {
        {0.0f, 0},           {1.5f, 2},          {2.5f, 2},          {-1.0f, -1},        {-2.5f, -2},
        {32767.0f, 32767},   {-32768.0f, -32768}, {40000.0f, 32767}, {-40000.0f, -32768}, {524287.0f, 32767},
        {-524287.0f, -32768},
        // Sums of many loud voices: the bit test alone would give the other sign.
        {524288.0f, 32767},  {600000.0f, 32767}, {-600000.0f, -32768}, {1.0e30f, 32767}, {-1.0e30f, -32768},
        {std::numeric_limits<float>::infinity(), 32767}, {-std::numeric_limits<float>::infinity(), -32768},
    };
    for (auto [x, expected] : cases) EXPECT_EQ(MIXI_convert(x), expected) << x;
}

TEST_F(MixTest, InterleaveMapsPutPlanarChannelsInTheirFixedSlots) {
    // Entry j of a map names the planar channel that lands in slot j of each frame. With {3, 0, 2,
    // 1}, frame 5 of the pattern below reads 305, 5, 205, 105.
    const std::vector<std::vector<int32_t>> maps = {{1, 0}, {3, 0, 2, 1}, {4, 1, 0, 5, 3, 2}};
    for (const auto& map : maps) {
        const int32_t channels = static_cast<int32_t>(map.size());
        const int32_t frames = 8;
        std::vector<int16_t> planar(channels * frames);
        // Each sample carries its channel in the hundreds and its frame in the units, so a
        // misplaced one shows where it came from. This holds while frames stays below 100.
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t k = 0; k < frames; ++k) planar[c * frames + k] = static_cast<int16_t>(c * 100 + k);
        std::vector<int16_t> out(channels * frames);
        MIX_interleave(frames, channels, map.data(), planar.data(), out.data());
        for (int32_t k = 0; k < frames; ++k)
            for (int32_t j = 0; j < channels; ++j) ASSERT_EQ(out[k * channels + j], map[j] * 100 + k) << channels;
    }
    // The null pointers also show that the channel count is checked before any buffer is touched.
    EXPECT_EQ(Refused([] { MIX_interleave(16, 5, nullptr, nullptr, nullptr); }),
              "MIX_audio - UNKNOWN NUMBER OF CHANNELS.\n");

    // Stereo through MIX_audio: frame k holds (channel 1, channel 0).
    Reconfigure(2, 1);
    static const int16_t level[16] = {300, 300, 300, 300, 300, 300, 300, 300,
                                      300, 300, 300, 300, 300, 300, 300, 300};
    // Loop end 15 is inclusive, so the loop covers all 16 samples. The voice sounds on channel 1
    // alone, which makes the swap of the two channels visible.
    StartPcm(0, level, 16, 0, 15, /*channel=*/1);
    std::vector<int16_t> out(32);
    int16_t* const outputs[1] = {out.data()};
    MIX_audio(outputs, 16);
    EXPECT_EQ(out[0], 300);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[30], 300);
}

TEST_F(MixTest, GainChangesRampOver16FramesAndAStoppedVoiceDeclicks) {
    // Slice hands over one pointer for each channel, so the mixer is set to planar output here.
    Reconfigure(2, 0);
    std::vector<int16_t> loud(64, 1000);
    StartPcm(0, loud.data(), 64, 0, 63);
    // Gains set before MIX_play apply from the first frame.
    auto first = Slice(16);
    EXPECT_EQ(first[0], std::vector<int16_t>(16, 1000));
    EXPECT_EQ(first[1], std::vector<int16_t>(16, 0));

    SNDMIX_setdrygain(0, 0, 0.5f);
    auto ramp = Slice(32);
    // Dividing by 17 puts the target on the first frame after the ramp. From 1.0 to 0.5, frame 0
    // has gain 1 - 1/34 and gives 971, frame 15 has 1 - 16/34 and gives 529, and frame 16 has
    // exactly 0.5.
    const float step = (0.5f - 1.0f) / 17.0f;
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(ramp[0][i], MIXI_convert(1000.0f * (1.0f + static_cast<float>(i + 1) * step))) << i;
    for (int32_t i = 16; i < 32; ++i) EXPECT_EQ(ramp[0][i], 500) << i;

    // The last sample times the current gain fades out over the next slice.
    MIX_stop(0);
    // The fade starts from 1,000 x 0.5 = 500: frame 0 gives 500 x 16/17, rounded to 471, frame 15
    // gives 500/17, rounded to 29, and from frame 16 on there is silence.
    auto fade = Slice(32);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(fade[0][i], MIXI_convert(500.0f * static_cast<float>(16 - i) / 17.0f));
    for (int32_t i = 16; i < 32; ++i) EXPECT_EQ(fade[0][i], 0);
    // The leftover level has to be used up by the fade, or the following slice would add it again.
    EXPECT_EQ(g_mix.residue[0], 0.0f);

    // A voice with nothing to give during its ramp jumps to the target.
    OwnSound(1);
    // A streamed voice with no data and no packet submitted has no samples for the ramp to act on.
    MIX_playinit(1, 8, 0, nullptr, nullptr, nullptr, 1, 0, -1, -1, 0, 0, 0, 0);
    MIXI_setpitch(1, SFILTER_UNITYSTEP);
    MIX_play(1);
    SNDMIX_setdrygain(1, 1, 0.25f);
    Slice(16);
    // Although no frame carried the ramp, the current gain must equal the target and the pending
    // mark must be gone. Otherwise the first samples to arrive later would start from an old gain.
    EXPECT_EQ(MIX_voice(1)->curdry[1], 0.25f);
    EXPECT_EQ(MIX_voice(1)->ramppending, 0);
}

TEST_F(MixTest, ARampBlockThatIsNotWholeSixteensStopsTheMix) {
    std::vector<int16_t> data(64, 1);
    StartPcm(0, data.data(), 64);
    // A stub filter that writes nothing and claims 8 frames whatever it is asked for.
    static const SNDFILTERDEF eight{0, sizeof(SNDFILTER), 21, [](SNDFILTER*, uintptr_t, int32_t) {},
                                    [](SNDFILTER*, int32_t, float*, float*, int32_t) { return 8; }, nullptr};
    MIX_filteradd(0, 0, &eight);
    // The gain change is what sends the block through the ramp code, where the length is checked.
    SNDMIX_setdrygain(0, 0, 0.5f);
    EXPECT_EQ(Refused([&] { Slice(16); }), "SNDMIXI_volramp - A FILTER PRODUCED A NON MULTIPLE OF 16 SAMPLES.\n");
}

TEST_F(MixTest, ActiveVoicesAreCountedByPlayLocation) {
    // Starting from 9 shows that entries without a voice are set to zero, not left alone.
    uint16_t counts[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(SNDI_countactivevoices(counts), 0);
    g_snd.voices[3].state = SNDVOICE_INUSE;
    g_snd.voices[Hw() + 1].state = SNDVOICE_INUSE;
    g_snd.voices[Hw() + 2].state = SNDVOICE_RELEASED;
    // The released voice still counts: three marked records give a total of 3, shared as 2 + 1
    // among the entries.
    EXPECT_EQ(SNDI_countactivevoices(counts), 3);
    EXPECT_EQ(std::vector<uint16_t>(counts, counts + 6), (std::vector<uint16_t>{2, 0, 0, 1, 0, 0}));
    // The records were marked by hand and have no playing voice behind them, so they are freed by
    // hand as well.
    for (int32_t v : {3, Hw() + 1, Hw() + 2}) g_snd.voices[v].state = SNDVOICE_FREE;
}

TEST_F(MixTest, GainsForAChannelOrBusTheMixerLacksWriteNothing) {
    Reconfigure(2, 0);
    std::vector<int16_t> data(64, 1);
    StartPcm(0, data.data(), 64);
    StartPcm(1, data.data(), 64);
    // The copy spans the four voice records and the start of the wet gains stored behind them. A
    // write through a bad index would therefore show even if it hit the other voice.
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(g_mix.voices),
                                      reinterpret_cast<const uint8_t*>(g_mix.voices + 4) + 8 * 4 * sizeof(float));
    // With two channels, 2 is the first index past the end; with one bus, 1 is. The gain 9.0 is
    // set nowhere else in the test, so a stray write cannot go unseen by matching the old value.
    for (int32_t channel : {-1, 2, 6, 7, 1000}) SNDMIX_setdrygain(0, channel, 9.0f);
    for (int32_t bus : {-1, 1, 5}) SNDMIX_setwetgain(0, bus, 9.0f);
    const std::vector<uint8_t> after(reinterpret_cast<const uint8_t*>(g_mix.voices),
                                     reinterpret_cast<const uint8_t*>(g_mix.voices + 4) + 8 * 4 * sizeof(float));
    EXPECT_EQ(before, after);
}

TEST_F(MixTest, CheckFloatsRefusesOutOfRangeValuesAndOverflowPatterns) {
    // Copying the bytes gives a float with exactly this bit pattern, without arithmetic or a cast
    // that breaks aliasing rules.
    auto bits = [](uint32_t pattern) {
        float f;
        std::memcpy(&f, &pattern, sizeof f);
        return f;
    };
    // The accepted range is four times that of a 16-bit sample: 4 x 32,767 = 131,068 and 4 x
    // -32,768 = -131,072. One unit further is refused on either side.
    const std::pair<float, bool> cases[] = {
        {131068.0f, false}, {-131072.0f, false}, {131069.0f, true}, {-131073.0f, true},
        {std::numeric_limits<float>::infinity(), true}, {bits(0xFF800000u), true}, {bits(0xFFC00000u), true},
    };
    for (auto [value, refused] : cases) {
        std::vector<float> block(16, 0.0f);
        block[7] = value;
        EXPECT_EQ(Refused([&] { MIXI_checkfloats(16, 4, block.data()); }),
                  refused ? "MIX_audio - OUTPUT FLOATS INVALID.\n" : "")
            << value;
    }
    // A voice whose chain gives such a block stops the mix.
    Reconfigure(2, 0);
    // 30,000 is a valid sample, but five times that, 150,000, lies above the limit of 131,068.
    std::vector<int16_t> data(16, 30000);
    StartPcm(0, data.data(), 16, 0, 15);
    SNDFILTER* gain = MIX_voice(0)->resample;
    SFILTER_resamplestep(gain, SFILTER_UNITYSTEP);
    static const SNDFILTERDEF loud{0, sizeof(SNDFILTER), 21, [](SNDFILTER*, uintptr_t, int32_t) {},
                                   [](SNDFILTER* f, int32_t frames, float* work, float* out, int32_t) {
                                       // The two buffers trade places for the input: it writes its
                                       // result into `work` and may use `out` as its scratch
                                       // space. The loop then fills `out` from `work`.
                                       const int32_t n = f->input1->process(f->input1, frames, out, work, 0);
                                       for (int32_t i = 0; i < frames; ++i) out[i] = work[i] * 5.0f;
                                       return n;
                                   },
                                   nullptr};
    MIX_filteradd(0, 0, &loud);
    EXPECT_EQ(Refused([&] { Slice(16); }), "MIX_audio - OUTPUT FLOATS INVALID.\n");
}

TEST_F(MixTest, AChainThatEndsEndsItsVoiceThroughTheCallback) {
    static std::vector<int32_t> ended;
    ended.clear();
    Reconfigure(2, 0, [](int32_t voice) { ended.push_back(voice); });
    // 40 frames are two full slices of 16 and a half-filled third.
    std::vector<int16_t> data(40, 100);
    StartPcm(2, data.data(), 40);
    EXPECT_EQ(Slice(16)[0], std::vector<int16_t>(16, 100));
    EXPECT_EQ(Slice(16)[0], std::vector<int16_t>(16, 100));
    auto last = Slice(16);  // frames 32..39, then the zeros after the end
    EXPECT_EQ(last[0][7], 100);
    EXPECT_EQ(last[0][8], 0);
    // The third slice still got 8 frames from the chain, so the voice lives on. Only the fourth,
    // which gets nothing, ends it.
    EXPECT_TRUE(ended.empty());
    Slice(16);
    EXPECT_EQ(ended, std::vector<int32_t>{2});
    EXPECT_EQ(MIX_voice(2)->state, MIXVOICE_FREE);
    EXPECT_EQ(MIX_voice(2)->chain, nullptr);
}

// The whole road: a software voice set up through the platform layer, mixed
// by the driver pass into the ring and played out by the device.
class MixRingTest : public test::SndTest {
protected:
    // Install gives back the device it replaces, which the destructor puts back.
    MixRingTest() : soft(platform::sound::SoftwareDeviceConfig{platform::sound::RenderMode::kOnDemand, 48000}) {
        previous = platform::sound::Install(&soft);
    }
    ~MixRingTest() override {
        // The library is shut down while its device is still installed. `soft` is destroyed only
        // after this body, when nothing is using it any more.
        if (Snd::System::IsInitialized()) SNDSYS_restore();
        platform::sound::Install(previous);
    }
    test::ManualClock clock;
    platform::sound::SoftwareDevice soft;
    platform::sound::Device* previous = nullptr;
};

TEST_F(MixRingTest, ASoftwareVoiceIsHeardInTheRingCapture) {
    InitFlat();
    const int32_t hw = g_snd.snapshot.hwvoices;
    // Mixer voice n belongs to record hwvoices + n, so this record and the mixer calls on voice 3
    // below describe the same voice.
    const int32_t voice = hw + 3;
    std::vector<int16_t> tone(480);
    // Alternating signs make a shift by a single frame visible as a mismatch.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(i % 2 == 0 ? 2000 : -2000);
    // The lock is held until the voice plays, so the record, pitch and gains are all in place
    // before the driver pass mixes it.
    SNDSYS_entercritical();
    SNDVOICE& r = g_snd.voices[voice];
    r.state = SNDVOICE_INUSE;
    r.handle = voice;
    r.primary = -1;
    r.channelcount = 1;
    r.channelvoices[0] = static_cast<int16_t>(voice);
    r.playloc = SNDPLAYLOC_MAINCPU | SNDSPATIAL_PAN;
    // The rate equals the device's, and with the pitch and volume below the samples pass
    // unchanged. The exact comparison at the end depends on that.
    r.samplerate = 48000;
    r.finalpitch = 4096;
    r.drylevel = 127;
    r.finalvol = 1.0f;
    r.azimuth = 0;  // centre
    MIX_playinit(3, 8, 1, tone.data(), nullptr, nullptr, 1, 480, 0, 479, 0, 0, 0, 0);
    // Pitch and pan come from the record's fields, so the record is filled first. Both precede
    // MIX_play, as gains set later would ramp over the first 16 frames.
    SNDPLATFORM_setpitch(voice);
    Snd::Hal::SetPan(voice);
    MIX_play(3);
    SNDSYS_leavecritical();

    SNDDRV_pass();
    // 10 ms at 48,000 Hz are 480 frames, exactly one pass through the tone.
    clock.AdvanceMilliseconds(10);
    std::vector<int16_t> ring(480 * 6);
    ASSERT_EQ(soft.Capture().Read(platform::sound::CaptureStream::kRing, ring.data(), 480), 480u);
    int32_t heard = 0;
    for (size_t k = 0; k < 480; ++k) {
        for (size_t j = 0; j < 6; ++j) {
            // A centred voice must reach the centre slot alone, with every other slot at zero. The
            // bool adds 1 for each matching frame, so 480 means that all of them match, in phase
            // from frame 0.
            if (j == platform::sound::kBinCenter) {
                heard += ring[k * 6 + j] == (k % 2 == 0 ? 2000 : -2000);
            } else {
                ASSERT_EQ(ring[k * 6 + j], 0) << k << " " << j;
            }
        }
    }
    EXPECT_EQ(heard, 480);
}

}  // namespace
