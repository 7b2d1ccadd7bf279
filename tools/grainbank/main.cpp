// grainbank OUT [FIRST LAST GRAINS STEPS RATE]: writes an engine sample bank
// of a sweep, a tone whose period falls from FIRST to LAST samples over
// GRAINS periods (one grain each), mapped to the parameter 0..1 in STEPS
// steps at RATE Hz (default 480 48 300 16 48000).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "tools/audiowriter/grainbankwriter.h"

namespace {

// A whole number in [low, high], or false.
bool Number(const char* text, unsigned long low, unsigned long high, uint32_t* out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t values[5] = {480, 48, 300, 16, 48000};
    constexpr unsigned long kLimits[5][2] = {{2, 65536}, {2, 65536}, {2, 100000}, {1, 100000}, {1000, 192000}};
    bool ok = argc == 2 || argc == 7;
    for (int i = 0; ok && argc == 7 && i < 5; ++i) ok = Number(argv[2 + i], kLimits[i][0], kLimits[i][1], &values[i]);
    if (!ok) {
        std::fprintf(stderr, "usage: grainbank OUT [FIRST LAST GRAINS STEPS RATE]\n");
        return 2;
    }
    if (static_cast<uint64_t>(values[0] > values[1] ? values[0] : values[1]) * values[2] > 50'000'000) {
        std::fprintf(stderr, "grainbank: a sweep of over 50000000 samples is not written\n");
        return 2;
    }
    const std::vector<uint8_t> image =
        test::GrainBankWriter::Sweep(values[0], values[1], values[2], values[3], values[4]).Build();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    std::printf("%s: %u grains at %u Hz, %zu bytes\n", argv[1], values[2], values[4], image.size());
    return 0;
}
