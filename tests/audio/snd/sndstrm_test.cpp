// Stream channels over their own chunk streamer fed from memory: memory and
// creation, request handles and status, the service pass that plays a
// stream's packets and switches formats after playout, holds, bad chunks,
// and the source-slot and stream voice controls.
#include "audio/snd/cmn/sndstrm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "tests/audio/snd/sndfixture.h"
#include "tools/audiowriter/streamfilewriter.h"

namespace {

using test::AbortOf;
using test::StreamHeaderFormat;
using test::audio::StreamFileWriter;

// Channel 0's time-stretch data, version 1: segments of 200 frames over 100.
const std::vector<uint8_t> kStretchTag = {152, 7, 1, 100, 0, 0, 0, 100, 0};
// The same, for voices of the mixer only.
const std::vector<uint8_t> kMixerStretchTag = {152, 7, 1, 100, 0, 0, 0, 100, 0, 140, 2, 0, SNDPLAYLOC_MAINCPU};
// A render mode tag that keeps a stream to hardware voices.
const std::vector<uint8_t> kHardwareTag = {140, 2, SNDPLAYLOC_DS2D >> 8, 0};

// A stream of `chunks` data chunks of `frames` frames of 16-bit PCM.
std::vector<uint8_t> PcmStream(uint16_t rate, uint8_t channels, int32_t chunks, int32_t frames, bool gstr = true) {
    StreamHeaderFormat f;
    // The header must state the total of all chunks, since a chunk that goes beyond the header's
    // count is released unplayed. Three chunks of 480 frames give 1440.
    f.rate = rate;
    f.channels = channels;
    f.frames = static_cast<uint32_t>(chunks * frames);
    StreamFileWriter w;
    w.Header(f, gstr);
    for (int32_t c = 0; c < chunks; ++c) {
        std::vector<std::vector<int16_t>> data(channels, std::vector<int16_t>(static_cast<size_t>(frames)));
        // Every sample tells its channel and its place within the chunk: channel 1 starts at 1000
        // and its frame 479 holds 1479. The count restarts in each chunk, so equal chunks carry
        // equal data.
        for (uint8_t k = 0; k < channels; ++k)
            for (int32_t i = 0; i < frames; ++i) data[k][static_cast<size_t>(i)] = static_cast<int16_t>(1000 * k + i);
        w.Pcm(data);
    }
    return w.End().Bytes();
}

// Fixture that owns the memory the library works in. Channels and streams are handed over as plain
// pointers, so their storage lives in members and lasts until after TearDown has destroyed the
// channels. A usual test creates a channel, queues stream bytes, runs SNDSYS_service by hand to
// move chunks into the packet player, and then lets PlayOut stand in for the voices.
class StreamTest : public test::SndTest {
protected:
    void SetUp() override { InitFlat(); }
    // Some tests destroy a channel themselves or restore the whole library, so only channels that
    // still exist are destroyed. Channels a test makes without Create are not listed here, and the
    // test must destroy them before their memory goes.
    void TearDown() override {
        for (int32_t ch : created)
            if (SNDSTRMI_channel(ch) != nullptr) SNDSTRM_destroy(ch);
    }

    // Makes a channel with its own streamer, giving it exactly the size the library asks for plus
    // `ring` bytes of chunk buffer. The storage is counted in 64-bit words for alignment, and the
    // extra word covers the remainder of the division: 100 bytes take 13 words, which is 104
    // bytes.
    int32_t Create(int32_t requests = 4, int32_t packets = 8, int32_t ring = 32768) {
        SNDPLAYOPTS o;
        SNDplaysetdef(&o);
        const int32_t size = SNDSTRM_getmemsize(requests, packets) + ring;
        memory.emplace_back(static_cast<size_t>(size) / 8 + 1);
        const int32_t ch = SNDSTRM_create(&o, requests, packets, memory.back().data(), size);
        created.push_back(ch);
        return ch;
    }
    // Queues a stream and returns its request handle or a negative error. The bytes are copied
    // into `images` first, because callers pass temporaries and the streamer is given only a
    // pointer. A hold of 0 plays as soon as possible, a negative one waits for SNDSTRM_modifyhold,
    // and a positive one waits for buffered data.
    int32_t Queue(int32_t ch, const std::vector<uint8_t>& bytes, int32_t hold = 0) {
        images.push_back(bytes);
        return SNDSTRM_queuemem(ch, hold, images.back().data(), 0);
    }
    // Plays everything submitted: each channel takes its packets, the
    // reference channel reports the frames handed out played and the
    // callbacks run.
    static int32_t PlayOut(int32_t ch) {
        // The lock is held from the first packet taken to the last callback, since the player's
        // state is read and changed directly here.
        SNDSYS_entercritical();
        const SNDSTRMCHANNEL* c = SNDSTRMI_channel(ch);
        SNDPKTPLAYSTATE* p = SNDPKTPLAYI_state(c->player);
        int32_t frames = 0;
        int32_t flag = 0;
        // Each channel has its own place in the packet queue, so each one is read until it has
        // nothing more. Packets a test has already taken are simply not seen again, which lets a
        // test look at the data before calling PlayOut.
        for (int32_t k = 0; k < p->format.channels; ++k)
            while (SNDPKTPLAYI_get(c->player, k, &frames, &flag) != nullptr) {
            }
        while (p->completed != p->submitted) SNDPKTPLAYI_get(c->player, 0, &frames, &flag);
        // The total is read only after the packets are taken, because it counts frames started.
        // Reporting it as played comes next, and the dispatch last, so that the callbacks find the
        // frames finished.
        const int32_t total = p->framesstarted;
        SNDPKTPLAYI_freeframes(c->player, p->refchannel, total);
        SNDPKTPLAYI_dispatch();
        SNDSYS_leavecritical();
        return total;
    }
    // Takes the lock itself, so the tests call it with no lock held. The states the tests meet are
    // 0 for a request still waiting, 2 for one whose data has been submitted, and 3 for one that
    // is finished, dropped or was never issued.
    static SNDSTRMREQUESTSTATUS Status(int32_t request) {
        // Zeroed so that a failed query returns defined values. The failed expectation reports it,
        // since the result alone would look like a waiting request.
        SNDSTRMREQUESTSTATUS s{};
        SNDSYS_entercritical();
        EXPECT_EQ(SNDSTRM_requeststatus(request, &s), 0);
        SNDSYS_leavecritical();
        return s;
    }
    // Needs a stream that has a voice, so at least one service pass must have taken its header;
    // before that the channel's voice is -1. The reference follows the current voice only: after a
    // format switch it has to be fetched again.
    static const SNDVOICE& VoiceOf(int32_t ch) { return g_snd.voices[SNDVOICEI_getvoice(SNDSTRMI_channel(ch)->voice)]; }

    // Growing the outer vectors moves the inner ones but leaves their heap buffers in place, so
    // pointers already given to the library stay valid when another channel or stream is added.
    std::vector<std::vector<uint64_t>> memory;
    std::vector<std::vector<uint8_t>> images;
    std::vector<int32_t> created;
};

TEST_F(StreamTest, MemoryMustHoldTheStreamersControlBlockAndRing) {
    EXPECT_EQ(static_cast<size_t>(SNDSTRM_getchannelmemsize(3, 10)),
              sizeof(SNDSTRMCHANNEL) + 4 * SNDFX_BUSES + 3 * sizeof(SNDSTRMREQUEST) + SNDPKTPLAY_memrequired(10));
    // The streamer's control block is sized for two entries more than the channel's requests, here
    // 5 for 3.
    EXPECT_EQ(SNDSTRM_getmemsize(3, 10), SNDSTRM_getchannelmemsize(3, 10) + static_cast<int32_t>(STREAM_controlsize(5, 1, 1)));

    SNDPLAYOPTS o;
    SNDplaysetdef(&o);
    const int32_t least = SNDSTRM_getmemsize(3, 10) + STREAM_MIN_RING;
    memory.emplace_back(static_cast<size_t>(least) / 8 + 1);
    // The buffer really holds `least` bytes in both calls and only the stated size differs, so one
    // byte less is refused by the size check alone.
    EXPECT_EQ(AbortOf([&] { SNDSTRM_create(&o, 3, 10, memory.back().data(), least - 1); }),
              "SNDSTRM_create... - INSUFFICIENT AMOUNT OF MEMORY FOR STREAMING.\n");
    // Index 0 also shows that the aborted create before it left no channel taken.
    const int32_t ch = SNDSTRM_create(&o, 3, 10, memory.back().data(), least);
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(SNDSTRM_destroy(ch), 0);
    EXPECT_EQ(SNDSTRM_destroy(ch), SNDERR_BADVOICE);

    struct Case {
        int32_t requests;
        bool memory;
        uint16_t pitch;
        const char* message;
    };
    // Each row breaks one argument and keeps the others valid, so the message can come from that
    // check only. The values sit just past the limits: 0 and 128 around 1..127, and 0x4001 above
    // 0x4000.
    const Case cases[] = {
        {0, true, 4096, "SNDSTRM_create... - maxrequests OF 0 IS OUT OF RANGE. VALID RANGE IS 1..127.\n"},
        {128, true, 4096, "SNDSTRM_create... - maxrequests OF 128 IS OUT OF RANGE. VALID RANGE IS 1..127.\n"},
        {3, false, 4096, "SNDSTRM_create... - pmem WAS NULL.\n"},
        {3, true, 0x4001, "SNDSTRM_create... - SNDPLAYOPTS.pitchmult OVER 0x4000 NOT SUPPORTED.\n"},
    };
    for (const Case& c : cases) {
        o.pitchmult = c.pitch;
        EXPECT_EQ(AbortOf([&] {
                      SNDSTRM_create(&o, c.requests, 10, c.memory ? memory.back().data() : nullptr, least);
                  }),
                  c.message);
    }
    // The same options serve the channel created below, which would abort with the last row's
    // pitch.
    o.pitchmult = 4096;

    // A streamer the caller owns needs no room beyond the channel.
    memory.emplace_back(static_cast<size_t>(least) / 8 + 1);
    STREAM_HANDLE streamer = STREAM_create(5, 1, 1, memory.back().data(), static_cast<uint32_t>(least));
    // This storage is local and the channel is not in `created`, so the test has to destroy the
    // channel before it returns.
    std::vector<uint64_t> channel(static_cast<size_t>(SNDSTRM_getchannelmemsize(3, 10)) / 8 + 1);
    const int32_t on = SNDSTRM_createonstream(streamer, &o, 3, 10, channel.data(), SNDSTRM_getchannelmemsize(3, 10));
    ASSERT_GE(on, 0);
    images.push_back(PcmStream(48000, 1, 1, 64));
    // With a streamer of its own the caller queues the data first and then passes the streamer's
    // id on to the channel. An id of 0 is refused with -1.
    const uint32_t id = STREAM_queuemem(streamer, images.back().data(), 0, SNDSTRM_ENDID);
    EXPECT_EQ(SNDSTRM_queuerequest(on, 0, id), 256 | on);
    EXPECT_EQ(SNDSTRM_queuerequest(on, 0, 0), -1);
    // A purge gives the chunks still waiting to play back to the caller's streamer.
    SNDSYS_service();
    // The first pass takes the header and the second the data. The chunk then waits in the player
    // unplayed and still counts as used in the streamer.
    SNDSYS_service();
    EXPECT_GT(STREAM_bufferusage(streamer), 0u);
    EXPECT_EQ(SNDSTRM_purge(on), 0);
    EXPECT_EQ(STREAM_bufferusage(streamer), 0u);
    // The channel goes before the streamer it reads from.
    EXPECT_EQ(SNDSTRM_destroy(on), 0);
    STREAM_destroy(streamer);
}

TEST_F(StreamTest, RequestHandlesCountInSerialsAndStatusReportsTheQueue) {
    // Only two request records, so that a third request finds none free.
    const int32_t ch = Create(2);
    ASSERT_GE(ch, 0);
    SNDSTRMSTATUS status{};
    SNDSYS_entercritical();
    EXPECT_EQ(SNDSTRM_status(ch, &status), 0);
    EXPECT_EQ(status.requests, 0u);
    EXPECT_EQ(status.firsthandle, 0);
    EXPECT_EQ(status.milliseconds, 0u);
    // No channel was created at the next index, which makes it a convenient bad handle throughout
    // these tests.
    EXPECT_EQ(SNDSTRM_status(ch + 1, &status), SNDERR_BADVOICE);
    SNDSYS_leavecritical();

    const std::vector<uint8_t> stream = PcmStream(48000, 1, 2, 480);
    const int32_t first = Queue(ch, stream);
    const int32_t second = Queue(ch, stream);
    // A handle is the request's serial times 256 with the channel index in the low byte: the first
    // request gives 256 and the second 512, each combined with the channel.
    EXPECT_EQ(first, 256 | ch);
    EXPECT_EQ(second, 512 | ch);
    EXPECT_EQ(Queue(ch, stream), SNDERR_RINGFULL);
    EXPECT_EQ(Queue(ch + 1, stream), SNDERR_BADVOICE);
    EXPECT_EQ(Status(first).state, 0u);
    // Adding 1024 moves the serial on by four, from 1 to 5. That request was never queued, and the
    // answer is the same as for a finished one, not an error.
    EXPECT_EQ(Status(first + 1024).state, 3u);
    SNDSYS_entercritical();
    SNDSTRMREQUESTSTATUS rs{};
    EXPECT_EQ(SNDSTRM_requeststatus(-5, &rs), SNDERR_BADVOICE);
    EXPECT_EQ(SNDSTRM_status(ch, &status), 0);
    EXPECT_EQ(status.requests, 2u);
    EXPECT_EQ(status.firsthandle, first);
    SNDSYS_leavecritical();

    // Purging drops both requests before any service pass has touched them.
    EXPECT_EQ(SNDSTRM_purge(ch), 0);
    SNDSYS_entercritical();
    EXPECT_EQ(SNDSTRM_status(ch, &status), 0);
    EXPECT_EQ(status.requests, 0u);
    SNDSYS_leavecritical();
    // Serial 3, so 3 * 256 = 768. The purge does not restart the count, and the request refused
    // for lack of a record used up no serial.
    EXPECT_EQ(Queue(ch, stream), 768 | ch);
}

TEST_F(StreamTest, AStreamPlaysItsPacketsAndFinishesItsRequest) {
    const int32_t ch = Create();
    // Three chunks of 480 frames are 1440 frames, which last 30 ms at 48000 Hz. The submitted,
    // left and buffered times below all come to that figure.
    const int32_t request = Queue(ch, PcmStream(48000, 2, 3, 480));
    SNDSYS_service();  // the header starts the voice and ends the pass
    EXPECT_EQ(Status(request).state, 0u);
    SNDSYS_service();
    const SNDSTRMCHANNEL* c = SNDSTRMI_channel(ch);
    ASSERT_GE(c->voice, 0);
    EXPECT_EQ(c->state, 1);
    EXPECT_EQ(VoiceOf(ch).samplerate, 48000);
    EXPECT_EQ(VoiceOf(ch).channelcount, 2);
    // Voices of the mixer are numbered after the hardware voices, so an index of at least
    // `hwvoices` means the mixer plays it.
    EXPECT_GE(SNDVOICEI_getvoice(c->voice), SNDI_opts().hwvoices);  // GSTR streams play in the mixer
    SNDSTRMREQUESTSTATUS s = Status(request);
    EXPECT_EQ(s.state, 2u);
    EXPECT_EQ(s.submitted, 30u);
    EXPECT_EQ(s.left, 30u);
    SNDSYS_entercritical();
    SNDSTRMSTATUS status{};
    SNDSTRM_status(ch, &status);
    EXPECT_EQ(status.milliseconds, 30u);
    // Each channel's data as written; packets after the first continue it.
    int32_t frames = 0;
    int32_t flag = 0;
    // Reads channel 1, since its samples start at 1000 and cannot be taken for those of channel 0.
    const auto* data = static_cast<const int16_t*>(SNDPKTPLAYI_get(c->player, 1, &frames, &flag));
    EXPECT_EQ(frames, 480);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(data[0], 1000);
    EXPECT_EQ(data[479], 1479);
    SNDPKTPLAYI_get(c->player, 1, &frames, &flag);
    // The flag is 0 on the first packet of a stream and 1 on a packet that continues the one
    // before.
    EXPECT_EQ(flag, 1);
    SNDSYS_leavecritical();

    // Channel 1 has two packets taken already; PlayOut takes the rest of both channels and still
    // counts all 3 * 480 frames.
    EXPECT_EQ(PlayOut(ch), 1440);
    EXPECT_EQ(Status(request).state, 3u);
    EXPECT_EQ(STREAM_bufferusage(c->streamer), 0u);  // every chunk back with the streamer
}

TEST_F(StreamTest, ADifferentHeaderWaitsForPlayoutAndAnEqualOneKeepsTheVoice) {
    const int32_t ch = Create();
    Queue(ch, PcmStream(48000, 1, 2, 480));
    // Same rate, channels and representation as the request before it, so its data can follow in
    // the same voice without a break.
    const int32_t same = Queue(ch, PcmStream(48000, 1, 2, 480));
    SNDSYS_service();
    const SNDSTRMCHANNEL* c = SNDSTRMI_channel(ch);
    const int32_t voice = c->voice;
    SNDSYS_service();  // the first data, then the second header, equal to the first
    SNDSYS_service();
    EXPECT_EQ(c->voice, voice);
    EXPECT_EQ(c->state, 1);
    // Two requests of 2 * 480 frames each, played as one run of 1920.
    EXPECT_EQ(PlayOut(ch), 1920);
    EXPECT_EQ(Status(same).state, 3u);

    const int32_t slower = Queue(ch, PcmStream(24000, 1, 1, 240));
    SNDSYS_service();
    // State 2 means that a new format is stored in `pending` and the old voice is still in place.
    // The switch takes a later pass even when nothing is left to play.
    EXPECT_EQ(c->state, 2);
    EXPECT_EQ(c->pending.rate, 24000);
    SNDSYS_service();  // nothing buffered: the switch
    EXPECT_EQ(c->state, 1);
    EXPECT_NE(c->voice, voice);
    EXPECT_EQ(VoiceOf(ch).samplerate, 24000);
    // The pass that makes the switch also goes on to the data, so the request is already
    // submitted.
    EXPECT_EQ(Status(slower).state, 2u);
    EXPECT_EQ(PlayOut(ch), 240);
    EXPECT_EQ(Status(slower).state, 3u);

    // A header of another rate behind buffered data waits for it to play.
    Queue(ch, PcmStream(48000, 1, 1, 480));
    Queue(ch, PcmStream(22050, 1, 1, 100));
    SNDSYS_service();  // the first header: a switch at once, nothing is buffered
    SNDSYS_service();  // its data, then the second header
    SNDSYS_service();
    // The 480 frames at 48000 Hz are still unplayed. Further passes change nothing until PlayOut
    // reports them, because a switch now would cut them off.
    EXPECT_EQ(c->state, 2);
    EXPECT_EQ(VoiceOf(ch).samplerate, 48000);  // no switch before playout
    PlayOut(ch);
    SNDSYS_service();
    EXPECT_EQ(VoiceOf(ch).samplerate, 22050);
}

TEST_F(StreamTest, AHeldRequestWaitsAndBadChunksAreReleasedWithAReport) {
    const int32_t ch = Create();
    const SNDSTRMCHANNEL* c = SNDSTRMI_channel(ch);
    // A negative hold never ends by itself, however many passes run.
    const int32_t held = Queue(ch, PcmStream(48000, 1, 1, 480), -1);
    SNDSYS_service();
    SNDSYS_service();
    SNDSYS_entercritical();
    EXPECT_EQ(SNDPKTPLAY_framesoutstanding(c->player), 0);
    SNDSYS_leavecritical();
    EXPECT_EQ(SNDSTRM_modifyhold(held, 0), 0);
    // The next serial has not been queued, so there is no request whose hold could be changed.
    EXPECT_EQ(SNDSTRM_modifyhold(held + 256, 0), SNDERR_BADVOICE);
    // One pass after the release is enough to submit the data.
    SNDSYS_service();
    SNDSYS_entercritical();
    EXPECT_EQ(SNDPKTPLAY_framesoutstanding(c->player), 480);
    SNDSYS_leavecritical();
    PlayOut(ch);

    // A positive hold waits for that much buffered data, or for every
    // request record to be taken with the streamer idle.
    const int32_t waiting = Queue(ch, PcmStream(48000, 1, 2, 480), 2000);
    SNDSYS_service();
    SNDSYS_service();
    EXPECT_EQ(Status(waiting).state, 0u);
    // Create gives four request records by default. The waiting request and these three fill them,
    // which ends the hold although the buffered data never reached the amount asked for.
    for (int32_t i = 0; i < 3; ++i) Queue(ch, PcmStream(48000, 1, 1, 480));
    SNDSYS_service();
    EXPECT_EQ(Status(waiting).state, 2u);
    // Clears all four requests, so that the counts below see only the next stream.
    EXPECT_EQ(SNDSTRM_purge(ch), 0);

    // A chunk whose data passes its end, one of no frames, and one beyond
    // the header's frame count.
    StreamHeaderFormat f;
    f.frames = 100;
    StreamFileWriter w;
    // A hundred frames of 16-bit mono need 200 bytes, but the first chunk carries 100. The second
    // has no frames. The third is good and uses up the header's 100 frames, so the single frame
    // written after it is one too many.
    w.Header(f).Data(100, {std::vector<uint8_t>(100)}).Data(0, {}).Pcm({std::vector<int16_t>(100, 7)});
    w.Pcm({std::vector<int16_t>(1, 7)}).End();
    const int32_t bad = Queue(ch, w.Bytes());
    SNDSYS_service();
    SNDSYS_service();
    EXPECT_TRUE(Printed("SNDSTRMI_parsedata - BAD DATA CHUNK IN REQUEST " + std::to_string(bad) + ", RELEASED.\n"));
    SNDSYS_entercritical();
    // Neither the bad chunks before the good one nor the one after it add frames, and none of them
    // stops the request.
    EXPECT_EQ(SNDPKTPLAY_framesoutstanding(c->player), 100);  // only the good chunk
    SNDSYS_leavecritical();
    PlayOut(ch);
    EXPECT_EQ(Status(bad).state, 3u);

    // A header the conversion refuses, or of no frames, drops its request,
    // data and all.
    f.frames = 0;
    StreamFileWriter empty;
    empty.Header(f).Pcm({std::vector<int16_t>(100)}).End();
    const int32_t none = Queue(ch, empty.Bytes());
    SNDSYS_service();
    EXPECT_EQ(Status(none).state, 3u);
    f.frames = 100;
    f.channels = 9;
    StreamFileWriter nine;
    nine.Header(f).Pcm({std::vector<int16_t>(100)}).End();
    const int32_t refused = Queue(ch, nine.Bytes());
    // Queued behind the refused request to show that the channel carries on.
    const int32_t after = Queue(ch, PcmStream(48000, 1, 1, 480));
    SNDSYS_service();
    EXPECT_TRUE(Printed("SNDSTRMI_service - BAD STREAM HEADER IN REQUEST " + std::to_string(refused) +
                        ", REQUEST DROPPED.\n"));
    EXPECT_EQ(Status(refused).state, 3u);
    SNDSYS_service();  // its data goes back unplayed; the next header
    SNDSYS_service();
    EXPECT_EQ(Status(after).state, 2u);
    PlayOut(ch);
    // Chunks of dropped requests and released chunks count too, so none of them may be kept back.
    EXPECT_EQ(STREAM_bufferusage(c->streamer), 0u);
}

// A header whose bytes the library cannot play drops its request with a
// report naming the fault; the channel goes on with the next request.
TEST_F(StreamTest, AHeaderFaultDropsItsRequestAndTheNextPlays) {
    const int32_t ch = Create();
    const SNDSTRMCHANNEL* c = SNDSTRMI_channel(ch);
    StreamHeaderFormat f;
    f.frames = 100;
    // Builds a stream and then overwrites one byte, `at` bytes past the chunk header, to spoil the
    // patch inside. SIZE_MAX leaves the bytes as written, for faults that the format or the tags
    // already carry. The data has one channel even where the header says two, which does not
    // matter because the refused request never plays.
    auto stream = [&](const StreamHeaderFormat& format, bool gstr, size_t at, uint8_t value,
                      const std::vector<uint8_t>& tags = {}) {
        StreamFileWriter w;
        w.Header(format, gstr, tags).Pcm({std::vector<int16_t>(100, 7)}).End();
        std::vector<uint8_t> bytes = w.Bytes();
        if (at != SIZE_MAX) bytes[STREAM_HEADER_SIZE + at] = value;
        return bytes;
    };
    StreamHeaderFormat unknownRep = f;
    unknownRep.rep = 99;
    // Time-stretch data the mixer would stop on when it plays the stream.
    StreamHeaderFormat stretched = f;
    stretched.channels = 2;
    StreamHeaderFormat zuLayer3 = stretched;
    zuLayer3.rep = 23;
    // 30 ms of a hardware voice's stream buffer hold no frame below 34 Hz.
    StreamHeaderFormat slowPcm = f;
    // At 33 Hz, 30 ms come to 0.99 of a frame, short of one. At 34 Hz they come to 1.02, which is
    // why the last part of this test plays that rate.
    slowPcm.rate = 33;
    StreamHeaderFormat slowAdpcm = slowPcm;
    slowAdpcm.rep = SNDBANK_ADPCM;
    // A representation written 4 bytes wide plays as its low byte: the mixer
    // then meets the stretch data too.
    const std::vector<uint8_t> wideRepStretch = {160, 4, 1, 0, 0, SNDBANK_PCM16, 152, 6, 86, 100, 0, 0, 0, 100,
                                                 140, 2, 0, SNDPLAYLOC_MAINCPU};
    // Each row is a whole stream with the text expected after "Stream header refused: ". The tags
    // keep a stream to the kind of voice on which its fault matters: stretch data to the mixer,
    // low rates to hardware voices.
    const struct {
        std::vector<uint8_t> bytes;
        const char* report;
    } cases[] = {
        {stream(f, true, 0, 'X'), "PATCH ID INCORRECT"},
        {stream(f, false, 2, 6), "STREAM DATA NOT MEANT FOR THIS PLATFORM."},
        {stream(f, true, 4, 2), "PATCH PLATFORM VERSION OF 2 NOT SUPPORTED."},
        {stream(unknownRep, true, SIZE_MAX, 0), "UNSUPPORTED SAMPLE REPRESENTATION 99."},
        {stream(unknownRep, false, SIZE_MAX, 0), "UNSUPPORTED SAMPLE REPRESENTATION 99."},
        {stream(stretched, false, SIZE_MAX, 0, kMixerStretchTag),
         "Play - A MULTI-CHANNEL STREAMED SAMPLE WITH TIME STRETCH DATA WAS ENCOUNTERED, TIME STRETCH ONLY "
         "SUPPORTED WITH MONO STREAMS.\n"},
        {stream(zuLayer3, false, SIZE_MAX, 0, kMixerStretchTag),
         "Play - A STEREO ZULAYER3 FILE WITH TIME STRETCH DATA WAS ENCOUNTERED, THIS IS ILLEGAL.\n"},
        {stream(slowPcm, false, SIZE_MAX, 0, kHardwareTag), "SAMPLE RATE OF 33 FILLS NO HARDWARE STREAM BUFFER.\n"},
        {stream(slowAdpcm, false, SIZE_MAX, 0, kHardwareTag), "SAMPLE RATE OF 33 FILLS NO HARDWARE STREAM BUFFER.\n"},
        {stream(f, false, SIZE_MAX, 0, wideRepStretch), "time stretch data of a version other than 1\n"},
    };
    for (const auto& bad : cases) {
        // Some rows expect the same text, so a report left from an earlier row would let a later
        // one pass.
        monitor.output.clear();
        // Set inside the call below. They stay -1 if an abort ends it early, and the assertion on
        // `refused` then stops the test before a bad handle is used.
        int32_t refused = -1;
        int32_t after = -1;
        EXPECT_EQ(AbortOf([&] {
                      refused = Queue(ch, bad.bytes);
                      after = Queue(ch, PcmStream(48000, 1, 1, 480));
                      // Enough passes for the refused header, its data going back, the next header
                      // and that request's data.
                      for (int32_t i = 0; i < 4; ++i) SNDSYS_service();
                  }),
                  "")
            << bad.report;
        ASSERT_GE(refused, 0) << bad.report;
        EXPECT_TRUE(Printed(std::string("Stream header refused: ") + bad.report)) << monitor.output;
        EXPECT_TRUE(Printed("SNDSTRMI_service - BAD STREAM HEADER IN REQUEST " + std::to_string(refused) +
                            ", REQUEST DROPPED.\n"))
            << bad.report;
        EXPECT_EQ(Status(refused).state, 3u) << bad.report;
        EXPECT_EQ(Status(after).state, 2u) << bad.report;
        EXPECT_EQ(PlayOut(ch), 480) << bad.report;
        // Lets the streamer get its remaining chunks back before its usage is read, so that each
        // row also starts from an empty buffer.
        for (int32_t i = 0; i < 2; ++i) SNDSYS_service();
        EXPECT_EQ(STREAM_bufferusage(c->streamer), 0u) << bad.report;
    }
    // Hardware voices do not read the data: a stream kept to them plays.
    std::vector<uint8_t> hardware = kStretchTag;
    // The format is the two-channel one that the mixer row above was refused for; only the voices
    // it is kept to differ.
    hardware.insert(hardware.end(), {140, 2, SNDPLAYLOC_DS2D >> 8, 0});
    StreamFileWriter w;
    w.Header(stretched, false, hardware).Pcm({std::vector<int16_t>(100, 7), std::vector<int16_t>(100, 8)}).End();
    const int32_t played = Queue(ch, w.Bytes());
    EXPECT_EQ(AbortOf([] {
                  for (int32_t i = 0; i < 4; ++i) SNDSYS_service();
              }),
              "");
    EXPECT_EQ(VoiceOf(ch).playloc & SNDPLAYLOC_MASK, SNDPLAYLOC_DS2D);
    EXPECT_EQ(PlayOut(ch), 100);
    EXPECT_EQ(Status(played).state, 3u);
    // The lowest rate whose buffer holds a frame plays there.
    StreamHeaderFormat lowest = f;
    lowest.rate = 34;
    const int32_t slow = Queue(ch, stream(lowest, false, SIZE_MAX, 0, kHardwareTag));
    EXPECT_EQ(AbortOf([] {
                  for (int32_t i = 0; i < 4; ++i) SNDSYS_service();
              }),
              "");
    EXPECT_EQ(VoiceOf(ch).playloc & SNDPLAYLOC_MASK, SNDPLAYLOC_DS2D);
    EXPECT_EQ(PlayOut(ch), 100);
    EXPECT_EQ(Status(slow).state, 3u);
}

TEST_F(StreamTest, AFoundStreamWhoseStretchDataTheMixerCannotReadIsDroppedAndTheOthersPlayOn) {
    // Its representation tag is 4 bytes wide and its stretch data 2 bytes
    // long, beginning with version 86; its first chunk claims more bytes than
    // the input has, so it goes through a streamer told the input's size.
    std::ifstream file(std::string(HALDEN_SOURCE_DIR) + "/tests/audio/snd/regress-timestretch-version", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened gives an empty vector, so the test stops here instead of
    // queuing nothing.
    ASSERT_EQ(input.size(), 131u);
    // A second channel with a good stream, served by the same passes, shows that the fault stays
    // with its own channel.
    const int32_t other = Create();
    const int32_t playing = Queue(other, PcmStream(48000, 1, 1, 480));

    SNDPLAYOPTS o;
    SNDplaysetdef(&o);
    // Control block for two requests plus two, followed by 16384 bytes of ring.
    const int32_t ring = static_cast<int32_t>(STREAM_controlsize(4, 1, 1)) + 16384;
    memory.emplace_back(static_cast<size_t>(ring) / 8 + 1);
    STREAM_HANDLE streamer = STREAM_create(4, 1, 1, memory.back().data(), static_cast<uint32_t>(ring));
    std::vector<uint64_t> channel(static_cast<size_t>(SNDSTRM_getchannelmemsize(2, 8)) / 8 + 1);
    const int32_t ch = SNDSTRM_createonstream(streamer, &o, 2, 8, channel.data(), SNDSTRM_getchannelmemsize(2, 8));
    ASSERT_GE(ch, 0);
    // The input's size is passed here, where Queue passes 0, so that reading can end at the real
    // end of the data.
    const uint32_t id = STREAM_queuemem(streamer, input.data(), static_cast<uint32_t>(input.size()), SNDSTRM_ENDID);
    const int32_t found = SNDSTRM_queuerequest(ch, 0, id);
    ASSERT_GE(found, 0);
    // An empty string from AbortOf means that nothing aborted: a bad header must end in a report,
    // not in a stop during the service pass.
    EXPECT_EQ(AbortOf([] {
                  for (int32_t i = 0; i < 8; ++i) SNDSYS_service();
              }),
              "");
    EXPECT_TRUE(Printed("Stream header refused: time stretch data shorter than its 6-byte head\n")) << monitor.output;
    EXPECT_TRUE(Printed("SNDSTRMI_service - BAD STREAM HEADER IN REQUEST " + std::to_string(found) +
                        ", REQUEST DROPPED.\n"));
    EXPECT_EQ(SNDSTRMI_channel(ch)->voice, -1) << "nothing of it reached a voice";
    EXPECT_EQ(Status(playing).state, 2u);
    EXPECT_EQ(PlayOut(other), 480);
    // The channel is destroyed first. Whatever chunks are still in the streamer are then taken and
    // released by hand, which brings its usage to 0 before it is destroyed too.
    EXPECT_EQ(SNDSTRM_destroy(ch), 0);
    while (void* chunk = STREAM_get(streamer)) STREAM_release(streamer, chunk);
    EXPECT_EQ(STREAM_bufferusage(streamer), 0u);
    STREAM_destroy(streamer);
}

TEST_F(StreamTest, SourceSlotsMapToVoicesForVolumeAndAzimuth) {
    const int32_t ch = Create();
    Queue(ch, PcmStream(48000, 6, 1, 64));
    SNDSYS_service();
    const SNDVOICE& head = VoiceOf(ch);
    // Gives the voices in the order the head voice lists them, which is not the order of the
    // source slots: slots 0 and 1 are swapped.
    auto member = [&](int32_t i) -> const SNDVOICE& { return g_snd.voices[head.channelvoices[i]]; };
    SNDSYS_entercritical();
    EXPECT_EQ(SNDSTRM_setvol(ch, 1, 0.5f), 0);  // slot 1 is voice 0
    EXPECT_FLOAT_EQ(member(0).progvol, 0.5f);
    EXPECT_FLOAT_EQ(member(1).progvol, 1.0f);
    EXPECT_EQ(SNDSTRM_setvol(ch, 0, 0.25f), 0);  // slot 0 is voice 1
    EXPECT_FLOAT_EQ(member(1).progvol, 0.25f);
    // A slot of -1 means all voices, including the sixth, which plays only low frequencies.
    EXPECT_EQ(SNDSTRM_setvol(ch, -1, 0.75f), 0);
    for (int32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(member(i).progvol, 0.75f);
    EXPECT_TRUE(member(5).lfeonly);

    EXPECT_EQ(SNDSTRM_setazimuth(ch, 2, 90.0f), 0);  // absolute
    // A full turn is 65536, so 90 degrees are 65536 / 4 = 16384.
    EXPECT_EQ(member(2).azimuth, 16384);
    EXPECT_EQ(SNDSTRM_setazimuth(ch, -1, 10.0f), 0);  // every voice turned from its place
    // Ten degrees are 65536 / 36 = 1820.4, cut to 1820, and are added to where the voice already
    // stood. 224 * 256 is 315 degrees, so voice 0 ends at about 325; voice 3 goes from 225 to
    // about 235.
    EXPECT_EQ(member(0).azimuth, 224 * 256 + 1820);
    EXPECT_EQ(member(3).azimuth, 160 * 256 + 1820);
    EXPECT_EQ(SNDSTRM_pitchmult(ch, 20000), 0);
    EXPECT_TRUE(Printed("[SNDSTRM_pitchmult] Warning - PITCHMULT OF 20000 IS OUT OF RANGE, CLAMPING TO 16384.\n"));
    // 16384 is the same 0x4000 that creation enforces, but here a larger value is lowered with a
    // warning, while a negative one aborts, as the last row below shows.
    EXPECT_EQ(head.pitchmult, 16384);
    EXPECT_EQ(SNDSTRM_setvol(ch + 1, 0, 0.5f), SNDERR_BADVOICE);
    const std::pair<std::function<void()>, const char*> aborts[] = {
        {[&] { SNDSTRM_setazimuth(ch, 5, 0.0f); }, "SNDSTRM_setazimuth - THE LFE CHANNEL CANNOT BE PANNED.\n"},
        {[&] { SNDSTRM_setazimuth(ch, 0, 400.0f); }, "SNDSTRM_setazimuth - AZIMUTH OF 400.000000 IS OUT OF RANGE.\n"},
        {[&] { SNDSTRM_setvol(ch, 6, 0.5f); }, "SNDSTRM_setvol - SOURCE CHANNEL OF 6 IS OUT OF RANGE.\n"},
        {[&] { SNDSTRM_setvol(ch, 0, 1.5f); }, "SNDSTRM_setvol - VOLUME OF 1.500000 IS OUT OF RANGE.\n"},
        {[&] { SNDSTRM_pitchmult(ch, -1); }, "SNDSTRM_pitchmult - PITCHMULT OF -1 IS OUT OF RANGE.\n"},
    };
    for (const auto& [call, message] : aborts) {
        EXPECT_EQ(AbortOf(call), message);
        // The lock is entered again after every abort, yet left only once at the end. The count
        // balances because an abort gives up the lock its caller held.
        SNDSYS_entercritical();
    }
    SNDSYS_leavecritical();
}

TEST_F(StreamTest, StreamFormsReachTheVoiceAndKeepTheirOwnValues) {
    const int32_t s = Create();
    Queue(s, PcmStream(48000, 1, 1, 64));
    // One pass takes only the header, which is enough to give the stream its voice.
    SNDSYS_service();
    // Kept for the SNDstop below, which takes the voice handle and not the stream's.
    const int32_t h = SNDSTRMI_channel(s)->voice;
    SNDSYS_entercritical();
    EXPECT_EQ(SNDSTRM_getprogvol(s + 1), SNDERR_BADVOICE);
    EXPECT_EQ(SNDSTRM_drylevel(s + 1, 1), SNDERR_BADVOICE);
    EXPECT_EQ(SNDSTRM_fxlevel(-1, 0, 1), SNDERR_BADVOICE);
    EXPECT_EQ(SNDSTRM_timemult(99, 4096), SNDERR_BADVOICE);

    EXPECT_EQ(SNDSTRM_getprogvol(s), 127);  // the voice's own
    EXPECT_EQ(SNDSTRM_drylevel(s, 40), 0);
    // A level is stored in the channel's options and also set on the running voice, so both places
    // are checked.
    EXPECT_EQ(SNDSTRMI_channel(s)->opts.drylevel, 40);
    EXPECT_EQ(VoiceOf(s).drylevel, 40);
    EXPECT_EQ(SNDSTRM_fxlevel(s, 0, 127), 0);
    // Levels run from 0 to 127 and are kept as fractions, so 127 becomes 1.0.
    EXPECT_FLOAT_EQ(SNDSTRMI_channel(s)->fxlevels[0], 1.0f);
    EXPECT_FLOAT_EQ(VoiceOf(s).fxlevels[0], 1.0f);
    EXPECT_EQ(SNDSTRM_timemult(s, 9000), 0);
    EXPECT_EQ(SNDSTRMI_channel(s)->opts.timemult, 8192);
    EXPECT_TRUE(Printed("[SNDSTRM_timemult] Warning - timeMult of 9000 out of range, clamping to 8192.\n"));

    SNDstop(h);  // without its voice the stream answers its stored volume
    EXPECT_EQ(SNDSTRM_setvol(s, -1, 0.5f), 0);
    // Half of 127 is 63.5, which is answered as 64.
    EXPECT_EQ(SNDSTRM_getprogvol(s), 64);
    // Setting a level succeeds without a voice, since the channel has its own copy to change.
    EXPECT_EQ(SNDSTRM_drylevel(s, 10), 0);
    EXPECT_EQ(AbortOf([&] { SNDSTRM_drylevel(s, 128); }), "SNDSTRM_drylevel - LEVEL OF 128 IS OUT OF RANGE.\n");
    SNDSYS_entercritical();
    // Bus 0 was accepted above and 1 is already out of range, so the stream has a single bus here.
    EXPECT_EQ(AbortOf([&] { SNDSTRM_fxlevel(s, 1, 0); }), "SNDSTRM_fxlevel - BUS OF 1 OUT OF RANGE.\n");
    SNDSYS_entercritical();
    EXPECT_EQ(AbortOf([&] { SNDSTRM_fxlevel(s, 0, -1); }), "SNDSTRM_fxlevel - LEVEL OF -1 IS OUT OF RANGE.\n");
}

TEST_F(StreamTest, RestoreDestroysTheChannelsAndSyncWaitsForTheLock) {
    const int32_t ch = Create();
    // Left unplayed on purpose: the restore has to deal with a channel that still has a request
    // and a voice.
    Queue(ch, PcmStream(48000, 1, 2, 480));
    SNDSYS_service();
    EXPECT_EQ(SNDSTRM_setgreedylevel(ch, 1000), 0);
    EXPECT_EQ(SNDSTRM_setgreedylevel(ch + 1, 1000), SNDERR_BADVOICE);
    EXPECT_EQ(SNDSTRM_sync(), 0);
    EXPECT_EQ(g_snd.countServer, 1);
    SNDSYS_restore();
    // With the channel gone, TearDown finds nothing to destroy.
    EXPECT_EQ(SNDSTRMI_channel(ch), nullptr);
    EXPECT_EQ(g_snd.countServer, 0);
    EXPECT_EQ(SNDSTRM_sync(), 0);  // no lock while restored
}

TEST(StreamDataRate, FollowsTheRepresentation) {
    // Each row holds rate, channels and representation, and the expected result. Representation 8
    // gives 48000 frames * 2 channels * 2 bytes = 192000. The result does not always grow with
    // rate and channels: the same 48000 Hz stereo gives 16 under representation 23.
    const std::pair<SNDSTRMFORMAT, int32_t> cases[] = {
        {{48000, 2, 8}, 192000}, {{48000, 2, 20}, 54000}, {{22050, 1, 10}, 11714},
        {{44100, 2, 4}, 17571},  {{44100, 1, 22}, 17571}, {{48000, 6, 16}, 48},
        {{48000, 2, 23}, 16},
    };
    for (const auto& [format, rate] : cases) EXPECT_EQ(SNDSTRMI_calcdatarate(&format), rate) << int(format.rep);
}

}  // namespace
