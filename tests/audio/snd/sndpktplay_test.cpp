// The packet player: memory and slots, start over the render modes, the
// ring and its counts, the consumers' calls with completion and frame
// callbacks, the aborts, and hardware streams refilled from packets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/mix/mixi.h"
#include "audio/snd/mix/unpack.h"
#include "tests/audio/snd/sndfixture.h"

namespace {

using test::AbortOf;

// Each player gets the fixture's address as its callback context, so callbacks of all players land
// in one log in the order they were delivered. Callbacks are queued as requests and reach the log
// when the list is dispatched.
class PacketTest : public test::SndTest {
protected:
    void SetUp() override { InitFlat(); }

    // A packet is named by the offset of its first channel's samples in pcm, so "taken 100" is the
    // packet submitted at pcm + 100. The pointer must therefore lie inside pcm.
    static void Taken(const void* samples, uintptr_t context) {
        auto* e = reinterpret_cast<PacketTest*>(context);
        e->log.push_back("taken " + std::to_string(static_cast<const int16_t*>(samples) - e->pcm.data()));
    }
    static void Played(int32_t player, int32_t frames, uintptr_t context) {
        reinterpret_cast<PacketTest*>(context)->log.push_back("played " + std::to_string(player) + " " +
                                                              std::to_string(frames));
    }

    // A player with room for `packets` packets (outside the lock).
    int32_t Create(int32_t packets) {
        // The byte count is rounded up to whole 64-bit words, which also aligns the memory to 8
        // bytes, but the player is told the exact count.
        const int32_t bytes = SNDPKTPLAY_memrequired(packets);
        memory.emplace_back(static_cast<size_t>(bytes + 7) / 8);
        return SNDPKTPLAY_create(Taken, Played, reinterpret_cast<uintptr_t>(this), memory.back().data(), bytes);
    }
    // Starts it on `location` (inside the lock); the voice handle.
    int32_t Start(int32_t player, uint16_t location, uint8_t channels = 1, uint16_t rate = 48000, uint8_t rep = 8) {
        SNDSAMPLEATTR attr;
        SNDsampleattrsetdef(&attr);
        attr.rendermode = location;
        SNDPLAYOPTS opts;
        SNDplaysetdef(&opts);
        const SNDSTRMFORMAT format{rate, channels, rep};
        return SNDPKTPLAY_start(player, &format, &attr, &opts);
    }
    // Submits samples at pcm[at...] for every channel (channel k 1000 x k on).
    int32_t Submit(int32_t player, int32_t at, int32_t frames, int32_t channels = 1) {
        // Zero initialisation leaves the pointers of channels beyond the given count null. The
        // result is the packet's id, counting up from 0 for each player, or an error code.
        SNDPACKET packet{};
        packet.numframes = static_cast<uint32_t>(frames);
        for (int32_t k = 0; k < channels; ++k) packet.psamples[k] = pcm.data() + at + 1000 * k;
        return SNDPKTPLAY_submit(player, &packet);
    }
    // A created mono player started on the mixer (inside the lock), or -1.
    int32_t Started(int32_t packets) {
        // Both steps can fail, and either failure becomes -1, so a caller needs one check only.
        const int32_t player = Create(packets);
        return player >= 0 && Start(player, SNDPLAYLOC_MAINCPU) >= 0 ? player : -1;
    }
    // Fills `n` places of the request list with one-frame played requests.
    static void QueuePlayed(int32_t player, int32_t n) {
        // A mono player's only channel is 0, which is also its reference channel, so each call
        // counts. While the list has room, each call makes a request of its own and none are
        // merged.
        for (int32_t i = 0; i < n; ++i) SNDPKTPLAYI_freeframes(player, 0, 1);
    }
    // Dispatches first, then hands over and empties the log, so each call returns just what
    // arrived since the previous one.
    std::vector<std::string> Log() {
        SNDPKTPLAYI_dispatch();
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    // Owns the players' memory. Growing the outer vector moves the inner ones without moving their
    // storage, so the addresses given to earlier players stay valid.
    std::vector<std::vector<uint64_t>> memory;
    std::vector<int16_t> pcm = std::vector<int16_t>(8000);
    std::vector<std::string> log;
};

using Strings = std::vector<std::string>;

TEST_F(PacketTest, MemoryHoldsTheStateAndItsRingAndSlotsRunOut) {
    // The ring takes what is left after the state, pointer-sized entries.
    EXPECT_EQ(static_cast<size_t>(SNDPKTPLAY_memrequired(10) - SNDPKTPLAY_memrequired(9)), sizeof(SNDPKTRINGENTRY));
    EXPECT_EQ(sizeof(SNDPKTRINGENTRY), 8 + SNDVOICE_MAXCHANNELS * sizeof(void*));
    const int32_t p = Create(8);
    ASSERT_GE(p, 0);
    EXPECT_EQ(SNDPKTPLAYI_state(p)->capacity, 8);
    EXPECT_EQ(SNDPKTPLAYI_state(p)->voice, -1);
    memory.emplace_back(64);
    // One byte less than eight packets need is refused, which makes eight the smallest ring.
    EXPECT_EQ(AbortOf([&] {
                  SNDPKTPLAY_create(nullptr, nullptr, 0, memory.back().data(), SNDPKTPLAY_memrequired(8) - 1);
              }),
              "SNDPKTPLAY_create - SPACE FOR AT LEAST 8 PACKETS IS REQUIRED.\n");
    // A size between two packets rounds down.
    const int32_t odd = SNDPKTPLAY_memrequired(20) + static_cast<int32_t>(sizeof(SNDPKTRINGENTRY)) - 1;
    memory.emplace_back(static_cast<size_t>(odd) / 8 + 1);
    const int32_t q = SNDPKTPLAY_create(nullptr, nullptr, 0, memory.back().data(), odd);
    EXPECT_EQ(SNDPKTPLAYI_state(q)->capacity, 20);

    const int32_t slots = SNDI_opts().maxpacketplayers;
    // The first two players hold slots 0 and 1, so the aborted create used up none. Once the slots
    // are gone, create returns an error instead of aborting, and a destroyed player's slot is
    // given out again.
    for (int32_t i = 2; i < slots; ++i) EXPECT_EQ(Create(8), i);
    EXPECT_EQ(Create(8), SNDERR_NOVOICE);
    EXPECT_EQ(SNDPKTPLAY_destroy(q), 0);
    EXPECT_EQ(Create(8), q);
}

// A ring of 8 accepts 7 waiting packets and one of 16 accepts 15. The two players run side by side
// to show that space is counted per player.
TEST_F(PacketTest, SubmitFillsTheRingToOneShortOfItsCapacity) {
    const int32_t p = Create(8);
    const int32_t big = Create(16);
    SNDSYS_entercritical();
    ASSERT_GE(Start(p, SNDPLAYLOC_MAINCPU), 0);
    ASSERT_GE(Start(big, SNDPLAYLOC_MAINCPU), 0);
    EXPECT_EQ(SNDPKTPLAY_submitspace(big), 15);
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(Submit(p, i * 10, 10), i);
    EXPECT_EQ(Submit(p, 0, 10), SNDERR_RINGFULL);
    EXPECT_EQ(SNDPKTPLAY_submitspace(p), 0);
    EXPECT_EQ(SNDPKTPLAY_framesoutstanding(p), 70);
    EXPECT_EQ(SNDPKTPLAY_hardwareframesoutstanding(p), 0);

    // Taking one frees a slot; the ring wraps and ids go on.
    int32_t frames = 0;
    int32_t flag = 0;
    EXPECT_EQ(SNDPKTPLAYI_get(p, 0, &frames, &flag), pcm.data());
    EXPECT_EQ(frames, 10);
    // Taking a packet does not count it as played, so all 70 frames stay outstanding. The hardware
    // count covers only frames taken and not yet played, here the first 10.
    EXPECT_EQ(SNDPKTPLAY_framesoutstanding(p), 70);
    EXPECT_EQ(SNDPKTPLAY_hardwareframesoutstanding(p), 10);
    EXPECT_EQ(Submit(p, 70, 10), 7);
    EXPECT_EQ(SNDPKTPLAY_submitspace(p), 0);
    SNDSYS_leavecritical();
}

TEST_F(PacketTest, ConsumersTakeEachChannelAndCompletionAndPlayedFramesAreCalledBack) {
    const int32_t p = Create(8);
    SNDSYS_entercritical();
    const int32_t voice = Start(p, SNDPLAYLOC_MAINCPU, 2);
    ASSERT_GE(voice, 0);
    const int32_t primary = SNDVOICEI_getvoice(voice);
    EXPECT_EQ(SNDPKTPLAYI_voicetopackethandle(primary), p);
    // Frame accounting follows the channel on the higher voice.
    const SNDVOICE& head = g_snd.voices[primary];
    // The reference channel depends on which voices were allocated, so the test works it out
    // instead of assuming channel 1.
    const int32_t ref = head.channelvoices[1] > head.channelvoices[0] ? 1 : 0;
    EXPECT_EQ(SNDPKTPLAYI_state(p)->refchannel, ref);

    SNDPACKET flagged{};
    // The flag shares the word with the frame count. The take below splits them again into 20
    // frames and a flag of 1.
    flagged.numframes = 20 | SNDPKTPLAY_FLAG;
    flagged.psamples[0] = pcm.data() + 100;  // channel 1 has no data
    EXPECT_EQ(Submit(p, 0, 10, 2), 0);
    EXPECT_EQ(SNDPKTPLAY_submit(p, &flagged), 1);
    int32_t frames = 0;
    int32_t flag = 0;
    // Each channel has its own read position. Channel 0 can take both packets and find the ring
    // empty while channel 1 has not begun.
    EXPECT_EQ(SNDPKTPLAYI_get(p, 0, &frames, &flag), pcm.data());
    EXPECT_EQ(SNDPKTPLAYI_get(p, 0, &frames, &flag), pcm.data() + 100);
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(SNDPKTPLAYI_get(p, 0, &frames, &flag), nullptr);
    EXPECT_EQ(SNDPKTPLAY_hardwareframesoutstanding(p), 0);  // channel 1 has started nothing
    EXPECT_EQ(SNDPKTPLAYI_get(p, 1, &frames, &flag), pcm.data() + 1000);
    EXPECT_EQ(SNDPKTPLAY_hardwareframesoutstanding(p), 10);
    EXPECT_EQ(Log(), Strings{});  // completion shows at the next take
    // The pointer value -1 means that a packet is there but holds nothing for this channel, while
    // null means that no packet is waiting. This take also moves channel 1 past the first packet,
    // which queues its completion.
    EXPECT_EQ(SNDPKTPLAYI_get(p, 1, &frames, &flag), reinterpret_cast<const void*>(intptr_t{-1}));
    EXPECT_EQ(SNDPKTPLAY_framesoutstanding(p), 30);

    SNDPKTPLAYI_freeframes(p, 1 - ref, 5);  // not the reference channel: ignored
    // Only the reference channel lowers the count, from 30 to 22. Counting both channels would
    // subtract the same stretch of time twice.
    SNDPKTPLAYI_freeframes(p, ref, 8);
    EXPECT_EQ(SNDPKTPLAY_framesoutstanding(p), 22);
    EXPECT_EQ(SNDPKTPLAYI_get(p, 0, &frames, &flag), nullptr);
    // Requests are delivered in the order they were queued: the first packet's completion, the 8
    // played frames, then the second packet, completed by channel 0's empty take just above.
    EXPECT_EQ(Log(), (Strings{"taken 0", "played " + std::to_string(p) + " 8", "taken 100"}));
    EXPECT_EQ(AbortOf([&] { SNDPKTPLAYI_freeframes(p, ref, 65536); }),
              "SNDPKTPLAYI_freeframes - INTERNAL ERROR, FRAMES OF 65536 OUT OF RANGE.\n");
    // The abort left the lock, and the calls below need it again.
    SNDSYS_entercritical();
    // The request list holds 96 callbacks between dispatches; played frames
    // past that join the player's latest played request, none is lost.
    for (int32_t i = 0; i < SNDPKTPLAY_MAXREQUESTS; ++i) SNDPKTPLAYI_freeframes(p, ref, 1);
    SNDPKTPLAYI_freeframes(p, ref, 3);
    const Strings calls = Log();
    ASSERT_EQ(calls.size(), static_cast<size_t>(SNDPKTPLAY_MAXREQUESTS));
    EXPECT_EQ(calls.front(), "played " + std::to_string(p) + " 1");
    // The list was full when the 3 frames came, so they joined the last request of 1 frame to make
    // 4, and the number of callbacks stays at 96.
    EXPECT_EQ(calls.back(), "played " + std::to_string(p) + " 4");
}

TEST_F(PacketTest, StartPlaysTheMixerFromTheRingAndStopDispatchesAndFreesStretchData) {
    const int32_t p = Create(8);
    SNDSYS_entercritical();
    SNDSAMPLEATTR attr;
    SNDsampleattrsetdef(&attr);
    attr.rendermode = SNDPLAYLOC_MAINCPU;
    // The stretch data comes from the library heap because the player takes it over and frees it
    // at stop; the test does not free it itself.
    attr.stretchdata[0] = static_cast<uint8_t*>(SNDMEMI_alloc(32));
    SNDI_memclear(attr.stretchdata[0], 32);
    attr.stretchdata[0][0] = 1;  // version 1, segments of 16 frames, covering none
    attr.stretchdata[0][1] = 8;
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    const SNDSTRMFORMAT format{24000, 1, 8};
    const int32_t voice = SNDPKTPLAY_start(p, &format, &attr, &opts);
    ASSERT_GE(voice, 0);
    const int32_t primary = SNDVOICEI_getvoice(voice);
    const SNDVOICE& v = g_snd.voices[primary];
    // Mixer voices are numbered after the hardware voices, so the mixer's own index is the voice
    // number less hwvoices.
    EXPECT_GE(primary, SNDI_opts().hwvoices);
    EXPECT_EQ(v.priority, 101);
    EXPECT_EQ(v.loopend, -1);
    EXPECT_EQ(v.samplerate, 24000);
    EXPECT_EQ(v.bank, -1);
    EXPECT_EQ(MIX_voice(primary - SNDI_opts().hwvoices)->state, MIXVOICE_PLAYING);
    for (int16_t i = 0; i < 64; ++i) pcm[i] = static_cast<int16_t>(i * 100);
    EXPECT_EQ(Submit(p, 0, 64), 0);

    SNDPKTPLAYI_freeframes(p, 0, 3);
    EXPECT_EQ(SNDPKTPLAY_stop(p), 0);
    // Reads the log directly, since Log() would dispatch and hide whether stop had delivered the
    // pending request itself.
    EXPECT_EQ(log, (Strings{"played " + std::to_string(p) + " 3"}));
    EXPECT_EQ(SNDPKTPLAYI_state(p)->stretchdata[0], nullptr);
    // Stop ends the voice, so the old handle no longer resolves to a voice number.
    EXPECT_LT(SNDVOICEI_getvoice(voice), 0);
    EXPECT_EQ(AbortOf([&] { SNDPKTPLAY_stop(p); }), "SNDPKTPLAY_stop - DO NOT CALL BEFORE SNDPKTPLAY_start.\n");
}

TEST_F(PacketTest, MisuseAborts) {
    // The first case needs a library that is shut down. After it the library is reset, and the
    // throwing abort is installed again before the new init.
    SNDSYS_restore();
    EXPECT_EQ(AbortOf([&] { Create(8); }), "SNDPKTPLAY_create - SND LIBRARY NOT INITIALIZED.\n");
    SNDI_resetfortests();
    g_snd.opts.abortfunc = test::ThrowingAbort;
    InitFlat();
    const int32_t p = Create(8);
    SNDPACKET packet{};
    packet.numframes = 4;
    packet.psamples[0] = pcm.data();
    SNDPACKET empty = packet;
    // Only the flag bit is set, so the frame count is 0 once the flag is taken off, even though
    // the whole word is not zero.
    empty.numframes = SNDPKTPLAY_FLAG;
    SNDPACKET nodata = packet;
    nodata.psamples[0] = nullptr;
    // A case with start set needs a running player. The player is started once and never stopped,
    // so cases that expect it not started must come before the first one that starts it.
    struct Case {
        bool start;
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {false, [&] { SNDPKTPLAY_submit(p, &packet); }, "SNDPKTPLAY_submit - DO NOT SUBMIT PACKETS BEFORE STARTING.\n"},
        {false, [&] { SNDPKTPLAY_submitspace(p); }, "SNDPKTPLAY_submitspace - DO NOT CALL BEFORE SNDPKTPLAY_start.\n"},
        {false, [&] { SNDPKTPLAY_framesoutstanding(p); },
         "SNDPKTPLAY_framesoutstanding - DO NOT CALL BEFORE SNDPKTPLAY_start.\n"},
        {false, [&] { SNDPKTPLAY_hardwareframesoutstanding(p); },
         "SNDPKTPLAY_hardwareframesoutstanding - DO NOT CALL BEFORE SNDPKTPLAY_start.\n"},
        {true, [&] { SNDPKTPLAY_submit(p, &empty); }, "SNDPKTPLAY_submit - SNDPACKET.numframes OF 0 IS NOT VALID.\n"},
        {true, [&] { SNDPKTPLAY_submit(p, &nodata); }, "SNDPKTPLAY_submit - SNDPACKET.psamples[0] WAS NULL.\n"},
        {false, [&] { SNDPKTPLAY_submitspace(40); },
         "SNDXXXx.LIB CHECKPACKINSTHANDLE - HANDLE OF 40 OUT OF RANGE, "},
        {false, [&] { SNDPKTPLAY_submitspace(p + 1); }, "SNDPKTPLAY_submitspace - PLAYER 1 WAS NOT CREATED.\n"},
    };
    for (const Case& c : cases) {
        SNDSYS_entercritical();
        if (c.start && SNDPKTPLAYI_state(p)->voice < 0) {
            ASSERT_GE(Start(p, SNDPLAYLOC_MAINCPU), 0);
        }
        const std::string message = AbortOf(c.call);
        // Only the beginning is compared, because the handle check's message goes on after the
        // listed text.
        EXPECT_EQ(message.substr(0, std::strlen(c.message)), c.message);
        // An abort has already left the lock; without one it is still held and must be left here
        // to keep the nesting balanced.
        if (message.empty()) SNDSYS_leavecritical();
    }
    // The last case aborted and left the lock, so this call is made outside it.
    EXPECT_EQ(AbortOf([&] { SNDPKTPLAY_submitspace(p); }),
              "SNDPKTPLAY_submitspace - PLEASE CALL INSIDE SNDSYS_entercritical() SECTION, SEE DOCUMENTATION FOR "
              "MORE DETAILS.\n");
}

TEST_F(PacketTest, HardwareStreamsLoopThirtyMillisecondsRefilledUpToThePlayPosition) {
    // At 48000 Hz, 30 ms is 1440 frames, or 2880 bytes of 16-bit samples. ADPCM packs 64 samples
    // into 36 bytes, so 22.5 blocks round up to 23, or 828 bytes. At 22050 Hz, 661.5 frames round
    // down to 661, or 1322 bytes.
    EXPECT_EQ(SNDDRV_hwstreambytes(48000, SNDBANK_PCM16), 2880u);
    EXPECT_EQ(SNDDRV_hwstreambytes(48000, SNDBANK_ADPCM), 828u);
    EXPECT_EQ(SNDDRV_hwstreambytes(22050, SNDBANK_PCM16), 1322u);

    const int32_t p = Create(8);
    SNDSYS_entercritical();
    const int32_t voice = Start(p, SNDPLAYLOC_DS2D, 2);
    ASSERT_GE(voice, 0);
    const int32_t primary = SNDVOICEI_getvoice(voice);
    ASSERT_LT(primary, SNDI_opts().hwvoices);
    ASSERT_GE(device.attached.size(), 2u);
    // The last two attachments belong to the two channels. Their slices lie one after the other in
    // one piece of memory, channel 1 starting 2880 bytes in.
    const auto& first = device.attached[device.attached.size() - 2];
    EXPECT_EQ(first.bytes, 2880u);
    EXPECT_EQ(device.attached.back().data, static_cast<const uint8_t*>(first.data) + 2880);
    SNDHWBUF* buf = SNDDRV_channel(primary)->hwbuf;
    uint8_t* slices = static_cast<uint8_t*>(buf->streammem);
    // The pattern marks bytes that the refill has not touched, so the checks can tell written
    // silence from memory left alone.
    std::memset(slices, 0x55, 2 * 2880);

    // Starved: every channel's slice goes silent up to the position.
    device.cursors.push_back(100);  // rounds down to 72
    SNDDRV_updatedshwstream(buf);
    EXPECT_EQ(slices[71], 0);
    EXPECT_EQ(slices[72], 0x55);
    EXPECT_EQ(slices[2880 + 71], 0);
    EXPECT_EQ(Log(), Strings{});

    // 16-bit data after a silence fades in over 5 ms (240 frames), and data
    // before a silence fades out over as much of it as is still to play.
    const auto faded = [&](int32_t at, int32_t frames, int32_t in, int32_t out) {
        std::vector<int16_t> want(pcm.begin() + at, pcm.begin() + at + frames);
        for (int32_t k = 0; k < frames; ++k) {
            if (k < 240 - in) want[k] = static_cast<int16_t>(want[k] * (in + k + 1) / 241);
            if (frames - k <= out) want[k] = static_cast<int16_t>(want[k] * (frames - k) / 241);
        }
        return want;
    };
    const auto slice = [&](uint32_t at, int32_t frames) {
        std::vector<int16_t> got(static_cast<size_t>(frames));
        std::memcpy(got.data(), slices + at, 2 * static_cast<size_t>(frames));
        return got;
    };
    for (int32_t i = 0; i < 2000; ++i) pcm[i] = static_cast<int16_t>(0x0101 * (i % 50 + 1));
    ASSERT_EQ(Submit(p, 0, 40, 2), 0);  // 80 bytes a channel
    // The position moves from 72 to 180, so 108 bytes are due for each channel. The packet
    // supplies 80 and silence fills the other 28.
    device.cursors.push_back(72 + 36 * 3);
    SNDDRV_updatedshwstream(buf);
    EXPECT_EQ(slice(72, 40), faded(0, 40, 0, 40));
    EXPECT_EQ(slice(2880 + 72, 40), faded(1000, 40, 0, 40));
    EXPECT_EQ(slices[72 + 80], 0);  // then silence after the packet
    // The frames count as played when they are copied to the buffer. The completion follows
    // because it waits for the next take, which finds the ring empty.
    EXPECT_EQ(Log(), (Strings{"played " + std::to_string(p) + " 40", "taken 0"}));

    // A position past the buffer is printed and skipped.
    device.cursors.push_back(2880);
    SNDDRV_updatedshwstream(buf);
    EXPECT_TRUE(Printed("SNDDRV_updatedshwstream - GetCurrentPosition RETURNED OUT OF RANGE VALUE! IGNORING.(2880)\n"));
    EXPECT_EQ(buf->writeoffset, 180u);

    // The refill wraps at the end of the slice.
    ASSERT_EQ(Submit(p, 100, 1440, 2), 1);
    // The refill runs from 180 to the end, 2700 bytes or 1350 frames, then from 0 to 36, another
    // 18 frames.
    device.cursors.push_back(36);
    SNDDRV_updatedshwstream(buf);
    // The silence before this packet calls for a fade-in, but the data goes on past the end of the
    // slice, so nothing fades out. The 240-frame fade is long over at the wrap, which is why the
    // last 18 frames are compared unchanged.
    EXPECT_EQ(slice(180, 1350), faded(100, 1350, 0, 0));
    EXPECT_EQ(std::memcmp(slices, pcm.data() + 100 + 1350, 36), 0);
    // The 1368 frames are 1350 + 18. The packet has 1440, so 72 are still to be copied and no
    // completion is reported yet.
    EXPECT_EQ(Log(), (Strings{"played " + std::to_string(p) + " 1368"}));
    SNDPKTPLAY_stop(p);
    EXPECT_EQ(device.Count("Stop"), 2u);
    SNDSYS_leavecritical();
}

// A callback request list that fills between dispatches never stops the
// program: completions wait for room and played frames are carried, and
// each arrives exactly once, in order, once the list has been dispatched.
TEST_F(PacketTest, AFullRequestListDelaysCompletionsAndLosesNone) {
    struct Case {
        const char* name;
        bool lastFillerOurs;  // the 96th request is a played request of ours to join
        // Runs with all 96 requests queued and must not abort. The optional afterDrain runs once
        // the list has been dispatched, and expected builds the joined log of both dispatches from
        // the two player numbers.
        std::function<void(int32_t self, int32_t filler)> whileFull;
        std::function<void(int32_t self)> afterDrain;
        std::function<Strings(const std::string& self, const std::string& filler)> expected;
    };
    const auto fill = [](const std::string& filler, int32_t n) {
        return Strings(static_cast<size_t>(n), "played " + filler + " 1");
    };
    int32_t frames = 0;
    int32_t flag = 0;
    const Case cases[] = {
        {"packets taken wait for the list to be dispatched", false,
         [&](int32_t self, int32_t) {
             for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(Submit(self, 10 * i, 10), i);
             for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(SNDPKTPLAYI_get(self, 0, &frames, &flag), pcm.data() + 10 * i);
             // This take would complete the last packet, but the list has no room, so all three
             // completions stay pending.
             EXPECT_EQ(SNDPKTPLAYI_get(self, 0, &frames, &flag), nullptr);
         },
         [&](int32_t self) { EXPECT_EQ(SNDPKTPLAYI_get(self, 0, &frames, &flag), nullptr); },
         [&](const std::string&, const std::string& filler) {
             Strings out = fill(filler, SNDPKTPLAY_MAXREQUESTS);
             // The pending completions are queued by the first take after the dispatch, oldest
             // packet first.
             out.insert(out.end(), {"taken 0", "taken 10", "taken 20"});
             return out;
         }},
        {"played frames join the player's request", true,
         [&](int32_t self, int32_t) { SNDPKTPLAYI_freeframes(self, 0, 5); }, nullptr,
         [&](const std::string& self, const std::string& filler) {
             Strings out = fill(filler, SNDPKTPLAY_MAXREQUESTS - 1);
             // The player's own request of 2 frames was last in the list, so the 5 new frames
             // raise it to 7.
             out.push_back("played " + self + " 7");
             return out;
         }},
        {"played frames with no request to join are carried to the dispatch", false,
         [&](int32_t self, int32_t) {
             SNDPKTPLAYI_freeframes(self, 0, 5);
             SNDPKTPLAYI_freeframes(self, 0, 6);
         },
         nullptr,
         [&](const std::string& self, const std::string& filler) {
             Strings out = fill(filler, SNDPKTPLAY_MAXREQUESTS);
             // The list holds requests of the other player only, so 5 and 6 are added up outside
             // it and arrive as one callback after the 96.
             out.push_back("played " + self + " 11");
             return out;
         }},
        {"carried frames lead the player's next request", false,
         [&](int32_t self, int32_t filler) {
             SNDPKTPLAYI_freeframes(self, 0, 5);
             SNDPKTPLAY_destroy(filler);  // its requests go, the list has room
             // The list has room again, so this call makes a request that takes along the 5
             // carried frames, 11 in all. The carried count is then empty, and the next frame gets
             // its own request of 1.
             SNDPKTPLAYI_freeframes(self, 0, 6);
             SNDPKTPLAYI_freeframes(self, 0, 1);
         },
         nullptr,
         [&](const std::string& self, const std::string&) {
             return Strings{"played " + self + " 11", "played " + self + " 1"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SNDSYS_entercritical();
        const int32_t self = Started(8);
        const int32_t filler = Started(8);
        ASSERT_GE(self, 0);
        ASSERT_GE(filler, 0);
        // Queues 95 requests and leaves the 96th to the case, which decides whose request is last
        // in the full list.
        QueuePlayed(filler, SNDPKTPLAY_MAXREQUESTS - 1);
        if (c.lastFillerOurs)
            SNDPKTPLAYI_freeframes(self, 0, 2);
        else
            SNDPKTPLAYI_freeframes(filler, 0, 1);
        EXPECT_EQ(AbortOf([&] { c.whileFull(self, filler); }), "");
        Strings calls = Log();
        if (c.afterDrain) {
            c.afterDrain(self);
            const Strings more = Log();
            calls.insert(calls.end(), more.begin(), more.end());
        }
        EXPECT_EQ(calls, c.expected(std::to_string(self), std::to_string(filler)));
        EXPECT_EQ(Log(), Strings{});  // nothing is held back for a later dispatch
        SNDPKTPLAY_stop(self);
        SNDPKTPLAY_destroy(self);
        // One case has already destroyed this player, which makes its state null; destroying it
        // again must be avoided.
        if (SNDPKTPLAYI_state(filler) != nullptr) SNDPKTPLAY_destroy(filler);
        SNDSYS_leavecritical();
    }
}

// Packets left uncompleted by a full list keep their ring slots: a submit
// that would overwrite one is refused, so each owner hears of its own buffer.
TEST_F(PacketTest, UncompletedPacketsKeepTheirRingSlots) {
    SNDSYS_entercritical();
    const int32_t self = Started(8);
    const int32_t filler = Started(8);
    ASSERT_GE(self, 0);
    ASSERT_GE(filler, 0);
    QueuePlayed(filler, SNDPKTPLAY_MAXREQUESTS);
    int32_t frames = 0;
    int32_t flag = 0;
    for (int32_t i = 0; i < 7; ++i) ASSERT_EQ(Submit(self, 10 * i, 10), i);
    // Seven takes empty the ring of waiting packets, yet none of them can be completed while the
    // list is full.
    for (int32_t i = 0; i < 7; ++i) ASSERT_EQ(SNDPKTPLAYI_get(self, 0, &frames, &flag), pcm.data() + 10 * i);
    EXPECT_EQ(AbortOf([&] { EXPECT_EQ(SNDPKTPLAYI_get(self, 0, &frames, &flag), nullptr); }), "");
    // Seven packets wait for completion: one slot of the eight is left.
    EXPECT_EQ(SNDPKTPLAY_submitspace(self), 1);
    // Seven uncompleted packets and this new one fill all eight slots. The next submit would need
    // the slot of a packet whose owner has not been called back.
    EXPECT_EQ(Submit(self, 70, 10), 7);
    EXPECT_EQ(SNDPKTPLAY_submitspace(self), 0);
    EXPECT_EQ(Submit(self, 80, 10), SNDERR_RINGFULL);
    EXPECT_EQ(Log().size(), static_cast<size_t>(SNDPKTPLAY_MAXREQUESTS));
    // This take returns the new packet and also queues the seven delayed completions. The packet
    // itself is missing from the log below because it completes only at a later take.
    EXPECT_EQ(SNDPKTPLAYI_get(self, 0, &frames, &flag), pcm.data() + 70);
    Strings taken;
    for (int32_t i = 0; i < 7; ++i) taken.push_back("taken " + std::to_string(10 * i));
    EXPECT_EQ(Log(), taken);
    // With the backlog completed, the ring holds one short of its capacity again.
    EXPECT_EQ(SNDPKTPLAY_submitspace(self), 7);
    SNDSYS_leavecritical();
}

}  // namespace
