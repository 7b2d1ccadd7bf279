// 176 ADPCM voices at random rates (half to double speed), each given levels
// on eight bins (the six speakers and the two effect sends, which the device
// keeps but does not mix), rendered by the software sound device for 10 s of
// output; beside it a plain decode-resample-mix loop over the same data and
// the same six speaker bins. The counter voices_per_core is how many such
// voices one core keeps up with at 48 kHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/sound/adpcm69.h"
#include "platform/sound/softwaredevice.h"

namespace {

using namespace platform::sound;

constexpr uint32_t kVoices = kMaxVoiceBuffers;
constexpr uint32_t kSounds = 16;
constexpr uint32_t kSoundBlocks = 375;  // 0.5 s at 48 kHz
constexpr double kSeconds = 10.0;

struct Scene {
    std::vector<std::vector<uint8_t>> sounds;
    std::vector<uint32_t> rates;
    std::vector<std::array<int32_t, 8>> levels;  // bins 0-5, 11, 12

    Scene() {
        std::mt19937 random(1);
        for (uint32_t s = 0; s < kSounds; ++s) {
            std::vector<int16_t> pcm(kSoundBlocks * kAdpcmBlockFrames);
            const double hz = 110.0 * (s + 1);
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * hz * i / 48000.0) +
                                              static_cast<int>(random() % 2001) - 1000);
            std::vector<uint8_t> blocks(kSoundBlocks * kAdpcmBlockBytes);
            AdpcmState state;
            for (uint32_t b = 0; b < kSoundBlocks; ++b)
                EncodeAdpcmBlock(&pcm[b * kAdpcmBlockFrames], state, &blocks[b * kAdpcmBlockBytes]);
            sounds.push_back(std::move(blocks));
        }
        std::uniform_int_distribution<uint32_t> rate(24'000, 96'000);
        std::uniform_int_distribution<int32_t> level(-1500, 0);
        for (uint32_t v = 0; v < kVoices; ++v) {
            rates.push_back(rate(random));
            std::array<int32_t, 8> l;
            for (int32_t& x : l) x = level(random);
            levels.push_back(l);
        }
    }
};

const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

void BM_SoftwareDevice176Voices(benchmark::State& state) {
    const Scene& scene = TheScene();
    platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
    SoftwareDevice device({RenderMode::kOnDemand, 0});
    device.Open();
    const uint32_t bins[8] = {0, 1, 2, 3, 4, 5, kBinEffectSend0, kBinEffectSend1};
    for (uint32_t v = 0; v < kVoices; ++v) {
        BufferHandle h = kNoBuffer;
        device.CreateBuffer(VoiceClass::kAdpcm, &h);
        const std::vector<uint8_t>& sound = scene.sounds[v % kSounds];
        device.AttachSamples(h, sound.data(), static_cast<uint32_t>(sound.size()));
        device.SetRate(h, scene.rates[v]);
        BinLevel levels[8];
        for (int b = 0; b < 8; ++b) levels[b] = {bins[b], scene.levels[v][b]};
        device.SetBinLevels(h, levels, 8);
        device.Start(h, true);
    }
    const int64_t step = static_cast<int64_t>(kSeconds * platform::kernel::kClockUnitsPerSecond);
    for (auto _ : state) {
        platform::kernel::AdvanceClock(step);
        device.RenderToClock();
    }
    benchmark::DoNotOptimize(device.RenderedFrames());
    device.Release();
    platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
    state.counters["voices_per_core"] =
        benchmark::Counter(kVoices * kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftwareDevice176Voices)->Unit(benchmark::kMillisecond);

// The plain loop, in the device's shape: blocks of 256 output frames; per
// voice its source frames for the block decoded whole ADPCM blocks at a time
// into floats (the loop's start following its end), stepped through with a
// 32.32 position and interpolated, then added into each of the six speaker
// planes by fixed-count loops that the compiler vectorises as it does the
// device's (same flags); then each frame rounded to six 16-bit samples and
// downmixed to stereo. Work that differs: the device also takes its lock,
// pushes both outputs into its capture rings and checks each voice's state,
// region and low-pass on every block.
void BM_PlainLoop176Voices(benchmark::State& state) {
    const Scene& scene = TheScene();
    constexpr uint32_t kBlock = 256;
    constexpr uint32_t kFrames = kSoundBlocks * kAdpcmBlockFrames;
    constexpr float kDownmix = 0.7071f;
    struct Voice {
        const uint8_t* data;
        uint64_t position = 0;  // 32.32 source frames
        uint64_t step;
        float gains[6];
    };
    std::vector<Voice> voices(kVoices);
    for (uint32_t v = 0; v < kVoices; ++v) {
        voices[v].data = scene.sounds[v % kSounds].data();
        voices[v].step = (uint64_t{scene.rates[v]} << 32) / 48'000;
        for (int c = 0; c < 6; ++c) voices[v].gains[c] = static_cast<float>(std::pow(10.0, scene.levels[v][c] / 2000.0));
    }
    auto saturate = [](float x) { return static_cast<int16_t>(std::clamp(std::lrint(x), -32768L, 32767L)); };
    const uint32_t blocks = static_cast<uint32_t>(kSeconds * 48'000) / kBlock;
    constexpr uint32_t kMaxSpan = kBlock * 2 + 2;  // rates up to twice the output's
    float source[kMaxSpan], voiceOut[kBlock];
    int16_t decoded[kMaxSpan + 2 * kAdpcmBlockFrames];
    int16_t out[kBlock][6], stereo[kBlock][2];
    for (auto _ : state) {
        for (uint32_t b = 0; b < blocks; ++b) {
            float mix[6][kBlock] = {};
            for (Voice& voice : voices) {
                const uint32_t first = static_cast<uint32_t>(voice.position >> 32);
                const uint64_t reach = (voice.position & 0xFFFFFFFFu) + voice.step * kBlock;
                const uint32_t span = static_cast<uint32_t>(reach >> 32) + 2;
                for (uint32_t done = 0, at = first; done < span;) {
                    const uint32_t run = std::min(span - done, kFrames - at);
                    const uint32_t from = at / kAdpcmBlockFrames, to = (at + run - 1) / kAdpcmBlockFrames;
                    DecodeAdpcmBlocks(voice.data + size_t{from} * kAdpcmBlockBytes, to - from + 1, decoded);
                    for (uint32_t r = 0; r < run; ++r) source[done + r] = decoded[at % kAdpcmBlockFrames + r];
                    done += run;
                    at = at + run == kFrames ? 0 : at + run;
                }
                uint64_t fraction = voice.position & 0xFFFFFFFFu;
                uint32_t k = 0;
                for (uint32_t i = 0; i < kBlock; ++i) {
                    const float s0 = source[k];
                    voiceOut[i] = s0 + (source[k + 1] - s0) * (static_cast<float>(fraction >> 16) * (1.0f / 65536.0f));
                    fraction += voice.step;
                    k += static_cast<uint32_t>(fraction >> 32);
                    fraction &= 0xFFFFFFFFu;
                }
                voice.position = (uint64_t{(first + k) % kFrames} << 32) | fraction;
                for (uint32_t c = 0; c < 6; ++c) {
                    const float gain = voice.gains[c];
                    float* plane = mix[c];
                    for (uint32_t i = 0; i < kBlock; ++i) plane[i] += voiceOut[i] * gain;
                }
            }
            for (uint32_t i = 0; i < kBlock; ++i) {
                for (uint32_t c = 0; c < 6; ++c) out[i][c] = saturate(mix[c][i]);
                const float centre = kDownmix * out[i][kBinCenter];
                stereo[i][0] = saturate(out[i][kBinFrontLeft] + centre + kDownmix * out[i][kBinBackLeft]);
                stereo[i][1] = saturate(out[i][kBinFrontRight] + centre + kDownmix * out[i][kBinBackRight]);
            }
            benchmark::DoNotOptimize(out);
            benchmark::DoNotOptimize(stereo);
        }
    }
    state.counters["voices_per_core"] =
        benchmark::Counter(kVoices * kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoop176Voices)->Unit(benchmark::kMillisecond);

}  // namespace
