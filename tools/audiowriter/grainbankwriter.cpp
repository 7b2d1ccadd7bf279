// Engine sample banks and their block encoder for tests, seeds and tools.
#include "tools/audiowriter/grainbankwriter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace test {
namespace {

// Each row weighs the previous sample and the one before it, and the row number is what goes in
// the block's low nibble. Row 0 predicts zero, so there the codes alone carry the signal. The
// weights are exact in binary, so the later casts to float lose nothing.
constexpr double kFilters[4][2] = {{0.0, 0.0}, {0.9375, 0.0}, {1.796875, -0.8125}, {1.53125, -0.859375}};

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Copies the bits rather than converting the number, then lets the shifts fix the byte order, so
// the result does not depend on the host.
void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutLE32(out, v);
}

// The first two samples keep their top 12 bits.
int32_t Head(int32_t v) { return v & ~15; }

}  // namespace

// Tries all 4 filters with all 13 shifts, 52 full encodings, and keeps the one with the smallest
// summed absolute error. On a tie the earlier one stays.
std::vector<uint8_t> EncodeGrainBlock(const int16_t* samples, int32_t count) {
    int32_t in[32];
    // With a count of 0 the input pointer is not read and the block encodes silence.
    for (int32_t i = 0; i < 32; ++i) in[i] = count > 0 ? samples[i < count ? i : count - 1] : 0;
    std::vector<uint8_t> best;
    double bestError = std::numeric_limits<double>::infinity();
    for (int filter = 0; filter < 4; ++filter) {
        for (int shift = 0; shift <= 12; ++shift) {
            // The step size of one code: 4096 at shift 0 down to 1 at shift 12.
            const double scale = std::ldexp(1.0, 12 - shift);
            std::vector<uint8_t> block(19, 0);
            const int32_t h0 = Head(in[0]), h1 = Head(in[1]);
            // Clearing the low four bits of the sample leaves room for the filter here and the
            // shift below. A first sample of 1000 becomes 992 (0x3E0): 0xE0 plus the filter, then
            // 0x03.
            block[0] = static_cast<uint8_t>((h0 & 0xF0) | filter);
            block[1] = static_cast<uint8_t>(h0 >> 8);
            block[2] = static_cast<uint8_t>((h1 & 0xF0) | shift);
            block[3] = static_cast<uint8_t>(h1 >> 8);
            // Track the decoder's floats so errors do not build up.
            float s2 = static_cast<float>(h0), s1 = static_cast<float>(h1);
            double error = std::fabs(in[0] - h0) + std::fabs(in[1] - h1);
            for (int32_t i = 2; i < 32; ++i) {
                const float predicted =
                    static_cast<float>(kFilters[filter][0]) * s1 + static_cast<float>(kFilters[filter][1]) * s2;
                long code = std::lround((in[i] - predicted) / scale);
                // A code is a signed nibble; masking with 15 later stores -3 as 13.
                code = code < -8 ? -8 : code > 7 ? 7 : code;
                const float value = static_cast<float>(kFilters[filter][0]) * s1 +
                                    static_cast<float>(code) * static_cast<float>(scale) +
                                    static_cast<float>(kFilters[filter][1]) * s2;
                error += std::fabs(in[i] - value);
                s2 = s1;
                s1 = value;
                const uint8_t nibble = static_cast<uint8_t>(code & 15);
                // Even samples take the high nibble, so samples 2 and 3 share byte 4 and samples
                // 30 and 31 byte 18.
                block[4 + (i - 2) / 2] |= (i & 1) == 0 ? static_cast<uint8_t>(nibble << 4) : nibble;
            }
            if (error < bestError) {
                bestError = error;
                best = block;
            }
        }
    }
    return best;
}

std::vector<uint8_t> GrainBankWriter::Build() const {
    std::vector<uint8_t> out = {'T', 'r', 'v', 'o', '2', 0, 0, 0};
    PutFloat(out, parameterMin);
    PutFloat(out, parameterMax);
    // The tables hold one entry more than the count written here.
    PutLE32(out, steps.empty() ? 0 : static_cast<uint32_t>(steps.size() - 1));
    PutLE32(out, grains.empty() ? 0 : static_cast<uint32_t>(grains.size() - 1));
    // The unpadded count: 33 samples give two blocks, but the header still says 33.
    PutLE32(out, static_cast<uint32_t>(samples.size()));
    PutLE32(out, sampleRate);
    for (uint32_t s : steps) PutLE32(out, s);
    for (uint32_t g : grains) PutLE32(out, g);
    const int32_t count = static_cast<int32_t>(samples.size());
    for (int32_t at = 0; at < count; at += 32) {
        const int32_t n = count - at < 32 ? count - at : 32;
        const std::vector<uint8_t> block = EncodeGrainBlock(samples.data() + at, n);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

GrainBankWriter GrainBankWriter::Sweep(uint32_t firstPeriod, uint32_t lastPeriod, uint32_t grainCount,
                                       uint32_t stepCount, uint32_t rate) {
    GrainBankWriter bank;
    bank.sampleRate = rate;
    double phase = 0.0;
    for (uint32_t g = 0; g < grainCount; ++g) {
        bank.grains.push_back(static_cast<uint32_t>(bank.samples.size()));
        const double t = grainCount > 1 ? static_cast<double>(g) / (grainCount - 1) : 0.0;
        // Going through double keeps a falling period from wrapping in unsigned arithmetic. From
        // 200 to 100 over 5 grains the periods are 200, 175, 150, 125 and 100.
        const uint32_t period = static_cast<uint32_t>(std::lround(firstPeriod + (lastPeriod - double(firstPeriod)) * t));
        for (uint32_t i = 0; i < period; ++i) {
            bank.samples.push_back(static_cast<int16_t>(std::lround(8000 * std::sin(phase))));
            phase += 2 * M_PI / period;
        }
    }
    // The closing entry must be in place before the steps, since the last step looks up
    // grains[grainCount]. With 4 grains and 2 steps the lookups are 0, 2 and 4.
    bank.grains.push_back(static_cast<uint32_t>(bank.samples.size()));
    for (uint32_t s = 0; s <= stepCount; ++s)
        bank.steps.push_back(bank.grains[static_cast<size_t>(std::lround(double(s) * grainCount / stepCount))]);
    return bank;
}

}  // namespace test
