// ZuLayer3 decoding beside the peer: 60 s of 44.1 kHz stereo (a chord with
// a sweep and noise, encoded by lame) as zul3pack records through the
// decoder, and the source MP3 through libmpg123's portable decoder to 16-bit.
// One run each; counters: ns per 576-frame granule and realtime (seconds of
// sound per second).
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/snd/codec/sndcodec.h"
#include "audio/snd/codec/zulayer3.h"
#include "tests/support/audio/lamemp3.h"
#include "tools/zul3pack/zul3pack.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr int32_t kSeconds = 60;
// Frames asked for per call on both sides. It is below the 576 of a granule, so requests do not
// line up with granules.
constexpr int32_t kRequest = 512;

// Either error is empty and both streams are ready, or it says which step failed; each benchmark
// checks it before touching the data.
struct Source {
    std::vector<uint8_t> mp3;
    zul3pack::Packed packed;
    std::string error;
    Source() {
        if (!test::LameAvailable()) {
            error = "lame is not installed";
            return;
        }
        const size_t frames = size_t{kRate} * kSeconds;
        std::vector<int16_t> pcm(frames * 2);
        uint32_t noise = 1;
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            // The unsigned product wraps by design, and the fixed start value gives the same noise
            // on every run. The top 12 bits, 0 to 4095, less 2048 give -2048 to 2047.
            noise = noise * 1664525u + 1013904223u;
            const double n = static_cast<double>(noise >> 20) - 2048.0;
            // The sweep's phase (200 + 100t)t advances at 200 + 200t Hz, reaching 12200 Hz at 60
            // s, under half the sample rate. The peaks add up to at most 5000 + 3000 + 2000 + 2048
            // = 12048, so the cast to 16 bits cannot overflow.
            const double chord = 5000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 330 * t) +
                                 2000 * std::sin(2 * M_PI * (200 + 100 * t) * t);
            pcm[2 * i] = static_cast<int16_t>(chord + n);
            pcm[2 * i + 1] = static_cast<int16_t>(0.7 * chord - n + 1500 * std::sin(2 * M_PI * 1234 * t));
        }
        mp3 = test::LameEncode(pcm, kRate, 2, "-m j");
        if (mp3.empty()) error = "lame failed";
        else if (!zul3pack::Pack(mp3.data(), mp3.size(), packed, error)) error = "zul3pack: " + error;
    }
};
const Source& Data() {
    static const Source source;
    return source;
}

void Counters(benchmark::State& state, int64_t frames) {
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
    // Inverting the rate turns it into time per granule, and 1e-9 makes the unit nanoseconds:
    // 2646000 frames are 4593.75 granules, so 0.5 s reports about 108844.
    state.counters["ns_per_granule"] = benchmark::Counter(static_cast<double>(frames) / zul3pack::kGranuleFrames * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ZuLayer3Decoder(benchmark::State& state) {
    const Source& d = Data();
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    // The first two hooks are a pair, malloc with free, and have to be changed together.
    SNDCODEC_sethooks({[](int32_t bytes, const char*) { return std::malloc(static_cast<size_t>(bytes)); },
                       [](void* p) { std::free(p); },
                       [](void* dst, const void* s, int32_t n) { std::memcpy(dst, s, static_cast<size_t>(n)); }});
    Snd::CZuLayer3* decoder = Snd::CZuLayer3::Create();
    std::vector<float> left(kRequest), right(kRequest);
    float* const outputs[2] = {left.data(), right.data()};
    int64_t frames = 0;
    for (auto _ : state) {
        // Rewinding belongs inside the loop, since the previous iteration has run through the
        // input.
        decoder->Reset();
        decoder->SetInput(d.packed.records.data(), static_cast<int32_t>(d.packed.records.size()), -1);
        for (int32_t n; (n = decoder->Decode(outputs, kRequest)) > 0;) frames += n;
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    decoder->Delete();
    Counters(state, frames);
}
BENCHMARK(BM_ZuLayer3Decoder)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Mpg123Generic(benchmark::State& state) {
    const Source& d = Data();
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new("generic", &err);
    if (h == nullptr) {
        state.SkipWithError(mpg123_plain_strerror(err));
        return;
    }
    // With gapless trimming off, the encoder's delay and padding samples are delivered and counted
    // too.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    // Clearing the accepted formats and then allowing one fixes the output at 4 bytes a frame,
    // which the buffer size and the division by 4 rely on.
    mpg123_format_none(h);
    mpg123_format(h, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    std::vector<unsigned char> buffer(kRequest * 4);
    int64_t frames = 0;
    for (auto _ : state) {
        mpg123_open_feed(h);
        size_t done = 0;
        int r = mpg123_decode(h, d.mp3.data(), d.mp3.size(), buffer.data(), buffer.size(), &done);
        for (;;) {
            // Counted before the status is tested, because the call that reports MPG123_NEED_MORE
            // can still have delivered bytes.
            frames += static_cast<int64_t>(done / 4);
            if (r == MPG123_ERR || r == MPG123_NEED_MORE) break;
            // The whole MP3 went in with the first call; these calls pass no input and only draw
            // out more sound.
            r = mpg123_decode(h, nullptr, 0, buffer.data(), buffer.size(), &done);
        }
        benchmark::DoNotOptimize(buffer.data());
        mpg123_close(h);
    }
    mpg123_delete(h);
    Counters(state, frames);
}
BENCHMARK(BM_Mpg123Generic)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
