// Samples per second of the engine sample bank's decoder over a one-second
// sweep, in 528-sample pieces as a player asks for them, beside a plain loop
// decoding the same 19-byte blocks straight into 16-bit samples; and of the
// engine grain player filling its packets as the mixer takes them, the
// parameter moved every packet so that every packet jumps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/game/engine/enginegrainbank.h"
#include "audio/game/engine/enginegrainplayer.h"
#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/xbox/sndplat.h"
#include "tools/audiowriter/grainbankwriter.h"

namespace {

constexpr int32_t kPiece = 528;  // one 11 ms packet at 48 kHz

const std::vector<uint8_t>& TheImage() {
    static const std::vector<uint8_t> image = test::GrainBankWriter::Sweep(480, 48, 300, 16).Build();
    return image;
}

void SetRate(benchmark::State& state, int64_t samples) {
    state.counters["samples_per_second"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

void BM_BankDecode(benchmark::State& state) {
    EngineGrainBank bank;
    bank.Parse(TheImage().data(), static_cast<uint32_t>(TheImage().size()));
    const int32_t total = static_cast<int32_t>(bank.GetSampleCount()) / kPiece * kPiece;
    std::vector<int16_t> out(kPiece);
    int32_t at = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        bank.Decode(at, kPiece, out.data());
        benchmark::DoNotOptimize(out.data());
        at = at + kPiece < total ? at + kPiece : 0;
        samples += kPiece;
    }
    SetRate(state, samples);
}

// Each block decoded in full, in order, with the same filters and rounding.
void BM_PlainDecode(benchmark::State& state) {
    static constexpr float kFilters[4][2] = {
        {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}};
    const std::vector<uint8_t>& image = TheImage();
    EngineGrainBank bank;
    bank.Parse(image.data(), static_cast<uint32_t>(image.size()));
    const int32_t blocks = static_cast<int32_t>(bank.GetSampleCount()) / 32;
    const uint8_t* first = image.data() + image.size() - static_cast<size_t>((bank.GetSampleCount() + 31) / 32) * 19;
    std::vector<int16_t> out(32);
    int32_t k = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        for (int32_t n = 0; n < kPiece / 32 + 1; ++n) {
            const uint8_t* b = first + static_cast<size_t>(k) * 19;
            float s2 = static_cast<float>((b[0] & 0xF0) + static_cast<int8_t>(b[1]) * 256);
            float s1 = static_cast<float>((b[2] & 0xF0) + static_cast<int8_t>(b[3]) * 256);
            const float c1 = kFilters[b[0] & 3][0], c2 = kFilters[b[0] & 3][1];
            const float scale = static_cast<float>(1 << (12 - (b[2] & 15) % 13));
            out[0] = static_cast<int16_t>(s2);
            out[1] = static_cast<int16_t>(s1);
            for (int32_t i = 2; i < 32; ++i) {
                const int32_t nibble = (i & 1) == 0 ? b[4 + (i - 2) / 2] >> 4 : b[4 + (i - 2) / 2] & 15;
                const float s = c1 * s1 + static_cast<float>(nibble >= 8 ? nibble - 16 : nibble) * scale + c2 * s2;
                const float r = std::nearbyint(s);
                out[i] = static_cast<int16_t>(r > 32767.0f ? 32767.0f : r < -32768.0f ? -32768.0f : r);
                s2 = s1;
                s1 = s;
            }
            benchmark::DoNotOptimize(out.data());
            k = k + 1 < blocks ? k + 1 : 0;
        }
        samples += (kPiece / 32 + 1) * 32;
    }
    SetRate(state, samples);
}

// The packets of a started player taken one by one as the mixer would; each
// taken packet's callback refills it with FillPacket.
void BM_FillPacket(benchmark::State& state) {
    static std::vector<uint8_t> heap(1 << 20);
    SNDDRV_setthreadenabled(false);
    if (SNDSYS_init(heap.data(), static_cast<int32_t>(heap.size()), SND_VERSION) != 0) {
        state.SkipWithError("the sound library did not start");
        return;
    }
    EngineGrainBank bank;
    bank.Parse(TheImage().data(), static_cast<uint32_t>(TheImage().size()));
    std::vector<uint64_t> memory(EngineGrainPlayer::GetRequiredMemory() / 8 + 1);
    int64_t samples = 0;
    {
        EngineGrainPlayer player(memory.data(), EngineGrainPlayer::GetRequiredMemory());
        player.SetBank(&bank);
        const int32_t voice = player.Start(0.5f);
        SNDSYS_entercritical();
        const int32_t handle = SNDPKTPLAYI_voicetopackethandle(SNDVOICEI_getvoice(voice));
        SNDSYS_leavecritical();
        bool high = false;
        for (auto _ : state) {
            player.SetTarget(high ? 0.8f : 0.2f, 0.0f);
            high = !high;
            SNDSYS_entercritical();
            int32_t frames = 0;
            int32_t flag = 0;
            SNDPKTPLAYI_get(handle, 0, &frames, &flag);
            SNDPKTPLAYI_dispatch();
            SNDSYS_leavecritical();
            samples += frames;
        }
        player.Stop();
    }
    SNDSYS_restore();
    SetRate(state, samples);
}

BENCHMARK(BM_BankDecode);
BENCHMARK(BM_PlainDecode);
BENCHMARK(BM_FillPacket);

}  // namespace
