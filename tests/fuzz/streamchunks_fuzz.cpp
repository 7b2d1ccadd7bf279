// A stream's chunks as a stream channel meets them: the input is one request
// on a caller's chunk streamer, served and played out until nothing moves,
// then purged. Every chunk must come back to the streamer. Faults of the
// bytes are refused; only a codec the library was not started with may end in
// its fatal routine, as that is how the game configured it. Seeds: GSTR and patch streams from the stream file writer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/snd/cmn/sndstrm.h"
#include "tests/fuzz/sndfuzz.h"

namespace {

constexpr const char* kFormatStops[] = {
    "MIX_play - CODEC NOT INITED.",
    "MIX_playinit - LAYER 3 CODEC NOT INITED",
    "MIX_playinit - ZULAYER3 CODEC NOT INITED",
};

constexpr int32_t kRequests = 2;
// A channel that waits for data the input never gives moves nothing for
// ever: after this many rounds without a change the input is done.
constexpr int32_t kStillRounds = 64;
constexpr int32_t kPackets = 8;
constexpr uint32_t kRing = 16384;

// What a round can move: the chunks held, the streamer, and the voice.
struct Progress {
    uint32_t usage = 0;
    int32_t state = 0;
    int32_t voice = -1;
    uint32_t submitted = 0;
    uint32_t completed = 0;
    int32_t framesstarted = 0;

    bool operator==(const Progress&) const = default;
};

Progress Observe(STREAM_HANDLE streamer, int32_t channel) {
    Progress now;
    now.usage = STREAM_bufferusage(streamer);
    now.state = STREAM_state(streamer);
    if (const SNDPKTPLAYSTATE* p = SNDPKTPLAYI_state(SNDSTRMI_channel(channel)->player)) {
        now.voice = p->voice;
        now.submitted = p->submitted;
        now.completed = p->completed;
        now.framesstarted = p->framesstarted;
    }
    return now;
}

}  // namespace

HALDEN_FUZZ_SND_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint64_t> streamMemory((STREAM_controlsize(kRequests + 2, 1, 1) + kRing) / 8 + 1);
    static std::vector<uint64_t> channelMemory(static_cast<size_t>(SNDSTRM_getchannelmemsize(kRequests, kPackets)) / 8 + 1);
    const std::vector<uint8_t> input(data, data + size);
    STREAM_HANDLE streamer = STREAM_create(kRequests + 2, 1, 1, streamMemory.data(),
                                           static_cast<uint32_t>(streamMemory.size() * 8));
    if (streamer == nullptr) fuzz::Fail("the streamer did not start");
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    int32_t channel = -1;
    try {
        channel = SNDSTRM_createonstream(streamer, &opts, kRequests, kPackets, channelMemory.data(),
                                         SNDSTRM_getchannelmemsize(kRequests, kPackets));
        const uint32_t id = STREAM_queuemem(streamer, input.data(), static_cast<uint32_t>(input.size()), SNDSTRM_ENDID);
        if (id != 0 && SNDSTRM_queuerequest(channel, 0, id) < 0) fuzz::Fail("a request was refused");
        // Each round either takes a chunk or plays one out; the ring bounds both.
        Progress last = Observe(streamer, channel);
        for (int32_t round = 0, still = 0; round < 4096 && still < kStillRounds; ++round) {
            SNDSYS_service();
            SNDSYS_entercritical();
            fuzz::SndPlayOut(SNDSTRMI_channel(channel));
            SNDSYS_leavecritical();
            const Progress now = Observe(streamer, channel);
            if (last.usage == 0 && now.usage == 0 && now.state == STREAM_STATE_IDLE) break;
            still = now == last ? still + 1 : 0;
            last = now;
        }
        SNDSTRM_destroy(channel);
        // What the channel never took is still the streamer's.
        while (void* chunk = STREAM_get(streamer)) STREAM_release(streamer, chunk);
        if (STREAM_bufferusage(streamer) != 0 && STREAM_state(streamer) == STREAM_STATE_IDLE)
            fuzz::Fail("a chunk was never given back");
    } catch (const fuzz::SndStopped& stopped) {
        fuzz::SndExpectFormatStop(stopped, kFormatStops);
    }
    STREAM_destroy(streamer);
    return 0;
}
