// 176 ADPCM voices at random rates (half to double speed), each on eight
// bins, rendered by the software sound device for 10 s of output; beside it
// a plain scalar decode-resample-mix loop over the same data. The counter
// voices_per_core is how many such voices one core keeps up with at 48 kHz.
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

// The plain loop: frame by frame, every voice decoded block by block,
// interpolated and added into six channels.
void BM_ScalarLoop176Voices(benchmark::State& state) {
    const Scene& scene = TheScene();
    struct Voice {
        const std::vector<uint8_t>* data;
        uint32_t frames;
        double position = 0;
        double step;
        int64_t block = -1;
        int16_t decoded[kAdpcmBlockFrames];
        float gains[6];
    };
    std::vector<Voice> voices(kVoices);
    for (uint32_t v = 0; v < kVoices; ++v) {
        voices[v].data = &scene.sounds[v % kSounds];
        voices[v].frames = kSoundBlocks * kAdpcmBlockFrames;
        voices[v].step = scene.rates[v] / 48000.0;
        for (int c = 0; c < 6; ++c) voices[v].gains[c] = static_cast<float>(std::pow(10.0, scene.levels[v][c] / 2000.0));
    }
    auto sample = [](Voice& voice, uint32_t frame) {
        const int64_t block = frame / kAdpcmBlockFrames;
        if (block != voice.block) {
            DecodeAdpcmBlock(voice.data->data() + block * kAdpcmBlockBytes, voice.decoded);
            voice.block = block;
        }
        return voice.decoded[frame % kAdpcmBlockFrames];
    };
    const uint32_t frames = static_cast<uint32_t>(kSeconds * 48'000);
    std::vector<int16_t> out(6);
    for (auto _ : state) {
        for (uint32_t f = 0; f < frames; ++f) {
            float mix[6] = {};
            for (Voice& voice : voices) {
                const uint32_t i = static_cast<uint32_t>(voice.position);
                const float fraction = static_cast<float>(voice.position - i);
                const float s0 = sample(voice, i), s1 = sample(voice, (i + 1) % voice.frames);
                const float x = s0 + (s1 - s0) * fraction;
                for (int c = 0; c < 6; ++c) mix[c] += x * voice.gains[c];
                voice.position += voice.step;
                if (voice.position >= voice.frames) voice.position -= voice.frames;
            }
            for (int c = 0; c < 6; ++c) out[c] = static_cast<int16_t>(std::clamp(std::lrint(mix[c]), -32768L, 32767L));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["voices_per_core"] =
        benchmark::Counter(kVoices * kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScalarLoop176Voices)->Unit(benchmark::kMillisecond);

}  // namespace
