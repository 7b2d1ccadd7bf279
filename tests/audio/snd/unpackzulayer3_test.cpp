// The ZuLayer3 unpack filters against a scripted decoder that logs what it
// is told: the shared context of a stereo sound, the right-channel buffer
// and its taken counts, the loop restart, the stream's reset rule, the fatal
// texts and the link that registers the filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/snd/cmn/snd.h"
#include "audio/snd/mix/unpack.h"
#include "audio/snd/mix/unpackzulayer3.h"
#include "tests/audio/snd/mixfixture.h"

namespace {

using test::MixTest;
using Strings = std::vector<std::string>;
using Floats = std::vector<float>;

// Sample k of an input at data is (data - origin) + k on the left and its
// negation on the right; an input yields at most `cap` frames (data that
// runs out early).
struct Script {
    Strings log;
    const uint8_t* origin = nullptr;
    // The default is larger than any request here, so inputs give all their frames unless a test
    // lowers it.
    int32_t cap = 1 << 30;
    bool failDecode = false;
    bool failInput = false;
};
Script g_script;

class ZulFake final : public Snd::CZuLayer3 {
public:
    void Delete() override {
        g_script.log.push_back("delete");
        delete this;
    }
    void Reset() override {
        g_script.log.push_back("reset");
        // What is left of the input is dropped, so a filter must set an input after a reset before
        // it can get frames again.
        m_left = 0;
    }
    int32_t SetInput(const uint8_t* data, int32_t bytes, int32_t frames) override {
        // Refused before logging, so a failed input leaves no entry.
        if (g_script.failInput) return -2;
        char text[64];
        std::snprintf(text, sizeof text, "in(%d,%d,%d)", static_cast<int>(data - g_script.origin), bytes, frames);
        g_script.log.push_back(text);
        m_base = static_cast<float>(data - g_script.origin);
        // With a cap of 40, an input announced as 100 frames ends after 40, and Decode then
        // answers 0.
        m_left = std::min(frames, g_script.cap);
        m_done = 0;
        return 0;
    }
    int32_t Decode(float* const outputs[2], int32_t frames) override {
        if (g_script.failDecode) return -1;
        const int32_t n = std::min(frames, m_left);
        for (int32_t k = 0; k < n; ++k) {
            outputs[0][k] = m_base + static_cast<float>(m_done + k);
            // The right output may be null. Where it is given, the negated values make a swapped
            // or mixed-up channel show at once.
            if (outputs[1] != nullptr) outputs[1][k] = -outputs[0][k];
        }
        m_left -= n;
        m_done += n;
        return n;
    }

private:
    float m_base = 0.0f;
    int32_t m_left = 0;
    int32_t m_done = 0;
};

// The second argument is a count, not an end value. Adding 0.0f turns the -0 of a negated zero
// into a plain 0, which compares equal either way but prints more clearly.
Floats Range(float from, float count, float sign = 1.0f) {
    Floats r;
    for (float k = 0; k < count; k += 1.0f) r.push_back(sign * (from + k) + 0.0f);
    return r;
}
Floats Cat(std::initializer_list<Floats> parts) {
    Floats all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
Floats Zeros(size_t n) { return Floats(n, 0.0f); }

class ZuLayer3UnpackTest : public MixTest {
protected:
    void SetUp() override {
        MixTest::SetUp();
        g_script = Script{};
        g_script.origin = bytes.data();
        Snd::CZuLayer3::SetFactory([]() -> Snd::CZuLayer3* { return new ZulFake; });
    }
    void TearDown() override { Snd::CZuLayer3::SetFactory(nullptr); }

    // Mixer voices first .. first + channels - 1 make one sound whose
    // primary voice is the first.
    void OneSound(int32_t first, int32_t channels) {
        for (int32_t c = 0; c < channels; ++c) {
            // Mixer voice v is entry Hw() + v of the sound library's table. The links go both
            // ways: the first voice has primary -1 and lists all its channels, and the others name
            // it as primary, which ties channel 1 to the sound of its channel 0.
            SNDVOICE& r = g_snd.voices[Hw() + first + c];
            r.state = SNDVOICE_INUSE;
            r.primary = c == 0 ? -1 : static_cast<int16_t>(Hw() + first);
            r.handle = Hw() + first + c;
            r.channelcount = static_cast<uint8_t>(channels);
        }
        SNDVOICE& p = g_snd.voices[Hw() + first];
        for (int32_t c = 0; c < channels; ++c) p.channelvoices[c] = static_cast<int16_t>(Hw() + first + c);
    }
    MIXUNPACKINFO Info(int32_t voice, int32_t channels, int32_t dataAt, int32_t length, int32_t loopstart = 0,
                       int32_t loopend = 0, int32_t loopAt = 0) {
        // The last field is databytes. Left at 0 it means no known end, and the decoder is then
        // told 2147483647 bytes.
        return MIXUNPACKINFO{bytes.data() + dataAt, bytes.data() + loopAt, channels, length, loopstart, loopend,
                             1, voice, 2, 3, nullptr, 0};
    }
    template <typename Filter, typename Init>
    void Start(Filter& f, Init init, MIXUNPACKINFO info, int32_t channel) {
        // The selector carries the channel number and must be set before init, which decides from
        // it whether to create a context or to join one. Channel 0 of a sound therefore has to be
        // started first.
        f.header.selector = static_cast<uint8_t>(channel);
        init(&f.header, &info);
        // `info` is this function's own copy, so the callback that init stored in it is kept here.
        // The next Start overwrites it.
        getframe = info.getframe;
    }
    // Pulls frames; the output starts filled with -9 so untouched frames show.
    int32_t Pull(SNDFILTER* f, int32_t frames) {
        // Sized exactly to the request, so tests can compare `out` as a whole.
        out.assign(static_cast<size_t>(frames), -9.0f);
        work.assign(out.size(), -9.0f);
        return f->process(f, frames, work.data(), out.data(), 0);
    }
    Strings Log() {
        Strings log;
        log.swap(g_script.log);
        return log;
    }

    static std::string HeapMap() {
        std::vector<char> map(16384);
        SNDMEM_heapmap(map.data(), static_cast<int32_t>(map.size()));
        return std::string(map.data());
    }

    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096);
    Floats out, work;
    MIXGETFRAME getframe = nullptr;
};

TEST_F(ZuLayer3UnpackTest, StereoOneShotSharesOneDecoderThroughTheRightBuffer) {
    OneSound(0, 2);
    SFILTERZUL3 left{}, right{};
    Start(left, SFILTER_unpackzulayer3finit, Info(0, 2, 100, 100), 0);
    // Channel 1 names data at offset 0, but the log shows one input, at 100: the sound's data
    // comes from channel 0 alone.
    Start(right, SFILTER_unpackzulayer3finit, Info(1, 2, 0, 100), 1);
    ASSERT_EQ(left.context, right.context);
    ZUL3CONTEXT* c = left.context;
    EXPECT_EQ(c->users, 2u);
    // Pending counts contexts that still wait for their channel 1; joining takes the context off
    // that list.
    EXPECT_EQ(SFILTERI_zulayer3pending(), 0);
    EXPECT_EQ(Log(), (Strings{"reset", "in(100,2147483647,100)"}));

    EXPECT_EQ(Pull(&left.header, 64), 64);
    EXPECT_EQ(out, Range(100, 64));
    EXPECT_EQ(c->taken[0], 64);  // 64 right frames wait for channel 1
    EXPECT_EQ(c->taken[1], 0);
    EXPECT_EQ(getframe(&left.header), 0);  // channel 1 moves the position
    EXPECT_EQ(Pull(&right.header, 64), 64);
    EXPECT_EQ(out, Range(100, 64, -1.0f));
    // Once both channels have taken the same 64 frames the counts fall back to 0, and the right
    // buffer can be filled from its start again.
    EXPECT_EQ(c->taken[0], 0);
    EXPECT_EQ(c->taken[1], 0);
    EXPECT_EQ(getframe(&right.header), 64);

    // The end of the sample: the cut request is zero-filled, then -1.
    EXPECT_EQ(Pull(&left.header, 64), 64);
    // 100 - 64 = 36 frames are left, so 28 zeros complete the request. The end is reported one
    // pull later, to each channel for itself.
    EXPECT_EQ(out, Cat({Range(164, 36), Zeros(28)}));
    EXPECT_EQ(Pull(&right.header, 64), 64);
    EXPECT_EQ(out, Cat({Range(164, 36, -1.0f), Zeros(28)}));
    EXPECT_EQ(Pull(&left.header, 64), -1);
    EXPECT_EQ(Pull(&right.header, 64), -1);

    // The context counts its users, and the decoder goes with the last one, whichever channel that
    // is.
    left.header.destroy(&left.header);
    EXPECT_EQ(Log(), Strings{});  // channel 1 still holds the context
    right.header.destroy(&right.header);
    EXPECT_EQ(Log(), Strings{"delete"});
}

TEST_F(ZuLayer3UnpackTest, AOneShotDecoderShortOfFramesLeavesSilenceNotTheOldBlock) {
    g_script.cap = 40;
    OneSound(0, 1);
    OneSound(1, 2);
    SFILTERZUL3 mono{}, left{}, right{};
    Start(mono, SFILTER_unpackzulayer3finit, Info(0, 1, 0, 100), 0);
    Start(left, SFILTER_unpackzulayer3finit, Info(1, 2, 0, 100), 0);
    Start(right, SFILTER_unpackzulayer3finit, Info(2, 2, 0, 100), 1);
    EXPECT_EQ(Pull(&mono.header, 64), 64);
    EXPECT_EQ(out, Cat({Range(0, 40), Zeros(24)}));
    // The position moves by the 64 frames asked for, not by the 40 decoded, so a short decoder
    // does not hold up the sample's end.
    EXPECT_EQ(getframe(&mono.header), 64);
    EXPECT_EQ(Pull(&left.header, 64), 64);
    EXPECT_EQ(out, Cat({Range(0, 40), Zeros(24)}));
    EXPECT_EQ(Pull(&right.header, 64), 64);
    // The right buffer gets its silence when channel 0 pulls. Without it channel 1 would play
    // whatever the buffer held behind the 40 frames.
    EXPECT_EQ(out, Cat({Range(0, 40, -1.0f), Zeros(24)}));
    EXPECT_EQ(left.context->taken[0], 0);  // both channels stay in step
    for (SFILTERZUL3* f : {&mono, &left, &right}) f->header.destroy(&f->header);
}

TEST_F(ZuLayer3UnpackTest, ChannelOneFindsTheContextOfItsOwnSound) {
    // Two stereo sounds whose channel voices start interleaved: each right
    // channel must come from its own sound's decoder.
    OneSound(0, 2);
    OneSound(2, 2);
    SFILTERZUL3 aLeft{}, aRight{}, bLeft{}, bRight{};
    Start(aLeft, SFILTER_unpackzulayer3finit, Info(0, 2, 0, 1000), 0);
    // Started before channel 1 of the first sound, so two contexts wait at once. Picking the
    // newest or the oldest would give one of the right channels the wrong decoder; the primary
    // voice decides.
    Start(bLeft, SFILTER_unpackzulayer3finit, Info(2, 2, 1000, 1000), 0);
    EXPECT_EQ(SFILTERI_zulayer3pending(), 2);
    Start(aRight, SFILTER_unpackzulayer3finit, Info(1, 2, 0, 1000), 1);
    Start(bRight, SFILTER_unpackzulayer3finit, Info(3, 2, 0, 1000), 1);
    EXPECT_EQ(SFILTERI_zulayer3pending(), 0);
    EXPECT_EQ(aRight.context, aLeft.context);
    EXPECT_EQ(bRight.context, bLeft.context);
    Pull(&aLeft.header, 16);
    Pull(&bLeft.header, 16);
    Pull(&aRight.header, 16);
    EXPECT_EQ(out, Range(0, 16, -1.0f));
    Pull(&bRight.header, 16);
    EXPECT_EQ(out, Range(1000, 16, -1.0f));
    for (SFILTERZUL3* f : {&aLeft, &aRight, &bLeft, &bRight}) f->header.destroy(&f->header);

    // A channel 1 whose channel 0 never started is a fault of the caller.
    SFILTERZUL3 orphan{};
    // The voice table still links voice 1 to voice 0, but the earlier contexts are destroyed and
    // none is pending, so there is nothing to join.
    EXPECT_EQ(Refused([&] { Start(orphan, SFILTER_unpackzulayer3finit, Info(1, 2, 0, 1000), 1); }),
              "SFILTER_unpackzulayer3 - NO CHANNEL 0 DECODER FOR CHANNEL 1.\n");
}

TEST_F(ZuLayer3UnpackTest, ALoopRestartResetsTheDecoderOnTheLoopData) {
    OneSound(0, 2);
    SFILTERZUL3L left{}, right{};
    Start(left, SFILTER_unpackzulayer3linit, Info(0, 2, 0, 100, 10, 19, 500), 0);
    Start(right, SFILTER_unpackzulayer3linit, Info(1, 2, 0, 100, 10, 19, 500), 1);
    // Just the 10 frames before the loop start are announced; the loop data at 500 is first
    // touched when they run out.
    EXPECT_EQ(Log(), (Strings{"reset", "in(0,2147483647,10)"}));
    EXPECT_EQ(Pull(&left.header, 32), 32);
    EXPECT_EQ(out, Cat({Range(0, 10), Range(500, 10), Range(500, 10), Range(500, 2)}));
    EXPECT_EQ(Log(), (Strings{"reset", "in(500,2147483647,10)", "reset", "in(500,2147483647,10)", "reset",
                              "in(500,2147483647,10)"}));
    // 32 frames are 10 before the loop, two passes of 10 and 2 more, so the position is 10 + 2 =
    // 12. Unlike in the one-shot filter, channel 0's pull has already moved it.
    EXPECT_EQ(getframe(&left.header), 12);
    EXPECT_EQ(Pull(&right.header, 32), 32);
    // Channel 1 gets the same 32 frames, across all three restarts, from what channel 0's pull
    // left in the right buffer.
    EXPECT_EQ(out, Cat({Range(0, 10, -1.0f), Range(500, 10, -1.0f), Range(500, 10, -1.0f), Range(500, 2, -1.0f)}));
    EXPECT_EQ(left.context->taken[0], 0);

    // A loop that gives nothing after its restart is silent in both channels.
    g_script.cap = 0;
    left.header.destroy(&left.header);
    right.header.destroy(&right.header);
    Log();
    OneSound(2, 2);
    SFILTERZUL3L a{}, b{};
    Start(a, SFILTER_unpackzulayer3linit, Info(2, 2, 0, 100, 10, 19, 500), 0);
    Start(b, SFILTER_unpackzulayer3linit, Info(3, 2, 0, 100, 10, 19, 500), 1);
    EXPECT_EQ(Pull(&a.header, 16), 16);
    EXPECT_EQ(out, Zeros(16));
    EXPECT_EQ(Pull(&b.header, 16), 16);
    EXPECT_EQ(out, Zeros(16));
    a.header.destroy(&a.header);
    b.header.destroy(&b.header);
}

TEST_F(ZuLayer3UnpackTest, MemoryInputsAreBoundedByTheBytesOfTheirData) {
    // The decoder finds each record's size from its bits: it is told where
    // the data ends, never a size made from the frame count.
    OneSound(0, 1);
    SFILTERZUL3 one{};
    MIXUNPACKINFO info = Info(0, 1, 100, 5000);
    // The data starts at 100 and holds 700 bytes, so it ends at offset 800.
    info.databytes = 700;
    Start(one, SFILTER_unpackzulayer3finit, info, 0);
    SFILTERZUL3L loop{}, outside{};
    info = Info(0, 1, 100, 5000, 10, 19, 600);
    info.databytes = 700;
    Start(loop, SFILTER_unpackzulayer3linit, info, 0);
    info.loopdata = bytes.data() + 900;  // past the data: nothing to read
    Start(outside, SFILTER_unpackzulayer3linit, info, 0);
    EXPECT_EQ(Log(), (Strings{"reset", "in(100,700,5000)", "reset", "in(100,700,10)", "reset", "in(100,700,10)"}));
    // 16 frames are more than the 10 before the loop and force a restart. The bound is then what
    // lies behind the loop start: 800 - 600 = 200 bytes, and 0 for loop data at 900, never a
    // negative count.
    Pull(&loop.header, 16);
    Pull(&outside.header, 16);
    EXPECT_EQ(Log(), (Strings{"reset", "in(600,200,10)", "reset", "in(900,0,10)"}));
    for (SNDFILTER* f : {&one.header, &loop.header, &outside.header}) f->destroy(f);
}

TEST_F(ZuLayer3UnpackTest, AStereoStreamResetsTheSharedDecoderOnceForAPacketThatDoesNotContinue) {
    OneSound(4, 2);
    const int32_t bytesNeeded = SNDPKTPLAY_memrequired(16);
    // Held as 64-bit words for alignment, with the byte count rounded up to whole words.
    std::vector<uint64_t> memory(static_cast<size_t>(bytesNeeded + 7) / 8);
    // The test runs inside the sound system's critical section and steps out of it to create and
    // to destroy the player. Each leave needs its matching enter.
    SNDSYS_leavecritical();
    const int32_t player = SNDPKTPLAY_create(nullptr, nullptr, 0, memory.data(), bytesNeeded);
    SNDSYS_entercritical();
    SNDPKTPLAYSTATE* p = SNDPKTPLAYI_state(player);
    p->voice = Hw() + 4;
    p->format = SNDSTRMFORMAT{48000, 2, 23};
    auto submit = [&](int32_t at, int32_t frames, bool continued) {
        SNDPACKET packet{};
        // The continuation flag shares one word with the frame count.
        packet.numframes = static_cast<uint32_t>(frames) | (continued ? SNDPKTPLAY_FLAG : 0u);
        packet.psamples[0] = bytes.data() + at;
        packet.psamples[1] = bytes.data() + at;
        ASSERT_GE(SNDPKTPLAY_submit(player, &packet), 0);
    };
    SFILTERZUL3P left{}, right{};
    Start(left, SFILTER_unpackzulayer3pinit, Info(4, 2, 0, 0, -1, -1), 0);
    Start(right, SFILTER_unpackzulayer3pinit, Info(5, 2, 0, 0, -1, -1), 1);
    EXPECT_EQ(left.channel, 0);
    EXPECT_EQ(right.channel, 1);
    // A stream's init resets the decoder but sets no input, because there is no data before the
    // first packet.
    EXPECT_EQ(Log(), Strings{"reset"});
    EXPECT_EQ(Pull(&left.header, 32), 0);  // nothing queued
    EXPECT_EQ(out, Floats(32, -9.0f));

    submit(100, 20, false);
    submit(200, 20, true);
    submit(300, 40, false);
    EXPECT_EQ(Pull(&left.header, 48), 48);
    // 20 + 20 + 8 frames: one pull runs across three packets and leaves 32 frames of the last.
    EXPECT_EQ(out, Cat({Range(100, 20), Range(200, 20), Range(300, 8)}));
    EXPECT_EQ(Pull(&right.header, 48), 48);
    EXPECT_EQ(out, Cat({Range(100, 20, -1.0f), Range(200, 20, -1.0f), Range(300, 8, -1.0f)}));
    // Resets come before the packets at 100 and 300, and none before the one at 200, which
    // continues. Channel 1's pull adds no entry: a second reset would throw away the rest of the
    // packet at 300.
    EXPECT_EQ(Log(), (Strings{"reset", "in(100,2147483647,20)", "in(200,2147483647,20)", "reset",
                              "in(300,2147483647,40)"}));
    // The rest of the last packet, then the glide of a stream run dry.
    EXPECT_EQ(Pull(&left.header, 48), 48);
    // Just the 32 data frames are compared; the 16 behind them belong to the glide.
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 32), Range(308, 32));
    EXPECT_EQ(Pull(&right.header, 48), 48);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 32), Range(308, 32, -1.0f));
    EXPECT_EQ(left.context->taken[0], 0);
    left.header.destroy(&left.header);
    right.header.destroy(&right.header);
    SNDSYS_leavecritical();
    SNDPKTPLAY_destroy(player);
    SNDSYS_entercritical();
}

TEST_F(ZuLayer3UnpackTest, DecoderFailuresAreFatalWithTheirTexts) {
    OneSound(0, 1);
    const int32_t handle = OwnSound(1);
    // The stream filter needs a queued packet, or its pull would answer 0 before it reached the
    // decoder.
    Submit(handle, bytes.data(), 16);
    SFILTERZUL3 one{};
    SFILTERZUL3L loop{};
    SFILTERZUL3P stream{};
    Start(one, SFILTER_unpackzulayer3finit, Info(0, 1, 0, 64), 0);
    Start(loop, SFILTER_unpackzulayer3linit, Info(0, 1, 0, 64, 8, 15), 0);
    Start(stream, SFILTER_unpackzulayer3pinit, Info(1, 1, 0, 0, -1, -1), 0);
    g_script.failDecode = true;
    EXPECT_EQ(Refused([&] { Pull(&one.header, 16); }), "SFILTER_unpackzulayer3f - return value is less than zero.\n");
    EXPECT_EQ(Refused([&] { Pull(&loop.header, 16); }), "SFILTER_unpackzulayer3l - return value is less than zero.\n");
    g_script.failDecode = false;
    // The memory filters had their input set at init, so a decode failure is what stops them. The
    // stream sets its input during the pull, and there a refused input has its own text.
    g_script.failInput = true;
    EXPECT_EQ(Refused([&] { Pull(&stream.header, 16); }), "SNDSTRM_queue... - INTERNAL ERROR, INVALID ZULAYER3 DATA.\n");
    for (SNDFILTER* f : {&one.header, &loop.header, &stream.header}) f->destroy(f);
}

TEST_F(ZuLayer3UnpackTest, TheLinkRegistersTheThreeFiltersInSlotFive) {
    // Taken before the link and compared as text at the end, so a block still allocated after both
    // rounds makes the strings differ.
    const std::string before = HeapMap();
    SNDSYS_linkzulayer3();
    EXPECT_TRUE(MIX_playsrep(23));
    OneSound(0, 2);
    EXPECT_EQ(g_mix.unpack[5][MIX_STREAMED].init, SFILTER_unpackzulayer3pinit);
    // The loop end selects the filter: 0 plays once, 20 loops.
    const std::pair<int32_t, SNDFILTERPROCESS> kinds[] = {{0, SFILTER_unpackzulayer3f}, {20, SFILTER_unpackzulayer3l}};
    for (const auto& [loopend, process] : kinds) {
        // Channel 0 comes first, since channel 1 can just join a context that exists.
        for (int32_t c = 0; c < 2; ++c)
            MIX_playinit(c, 23, 1, bytes.data(), bytes.data(), nullptr, 2, 64, 0, loopend, 0, 0, 3, c);
        EXPECT_EQ(MIX_voice(0)->unpack->process, process);
        EXPECT_EQ(reinterpret_cast<SFILTERZUL3*>(MIX_voice(1)->unpack)->context,
                  reinterpret_cast<SFILTERZUL3*>(MIX_voice(0)->unpack)->context);
        MIX_stop(0);
        MIX_stop(1);
        // Both channels must be stopped before the shared decoder is deleted, so the delete is the
        // last entry.
        EXPECT_EQ(Log().back(), "delete");
    }
    EXPECT_EQ(HeapMap(), before);  // contexts, links and buffers all freed
}

}  // namespace
