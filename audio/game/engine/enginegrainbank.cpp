// The engine sample bank: parsing, block decoding and the grain maths.
#include "audio/game/engine/enginegrainbank.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/byteorder.h"

namespace {

// Reads an engine recording's tables and samples in place from a memory image, after checking its
// layout once. Parse sets the table and block pointers that the other methods rely on; Step and
// Grain do no bounds test, so their callers clamp the index first. The lookups convert between a
// control parameter, a sample position and a fractional grain index by interpolating between
// neighbouring table entries. Decode stands apart from them: it expands blocks into a one-block
// cache, so it changes the object and calls on one bank must not overlap.
constexpr char kMagic[5] = {'T', 'r', 'v', 'o', '2'};

// The four prediction filters of the 4-bit ADPCM blocks. An index above 3
// never occurs in written banks; it decodes as filter 0 rather than reading
// past the table.
constexpr float kFilters[4][2] = {
    {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}};

// Positions are signed 32-bit; table entries past that range (never in a
// written bank) saturate instead of wrapping.
int32_t Nint(double v) {
    const double r = std::nearbyint(v);
    // The negated test sends NaN here too, so it becomes INT32_MAX and never reaches the cast.
    if (!(r < 2147483647.0)) return INT32_MAX;
    if (r < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

int16_t Saturate(float v) {
    const double r = std::nearbyint(static_cast<double>(v));
    if (r < -32768.0) return -32768;
    if (r > 32767.0) return 32767;
    return static_cast<int16_t>(r);
}

}  // namespace

void EngineGrainBank::Reset() {
    m_parameterMin = 0.0f;
    m_parameterMax = 0.0f;
    m_stepCount = 0;
    m_grainCount = 0;
    m_sampleCount = 0;
    m_sampleRate = 0;
    m_steps = nullptr;
    m_grains = nullptr;
    m_blocks = nullptr;
    m_shortestGrain = 0.0;
    // No block has index -1, so the next Decode must fill the cache and cannot reuse a block of an
    // earlier image.
    m_decodedBlock = -1;
    m_error = "";
}

// A table of n steps holds n + 1 entries, so `i` may equal m_stepCount. The index is widened first
// because 4 * i would wrap in 32 bits from 2^30 on.
uint32_t EngineGrainBank::Step(uint32_t i) const { return LoadLE32(m_steps + 4 * static_cast<uint64_t>(i)); }
uint32_t EngineGrainBank::Grain(uint32_t i) const { return LoadLE32(m_grains + 4 * static_cast<uint64_t>(i)); }

bool EngineGrainBank::Parse(const void* image, uint32_t size) {
    Reset();
    const auto* bytes = static_cast<const uint8_t*>(image);
    auto refuse = [this](const char* why) {
        // Reset also writes m_error, so the reason has to be stored after it.
        Reset();
        m_error = why;
        return false;
    };
    if (bytes == nullptr || size < kHeaderBytes) return refuse("shorter than its header");
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return refuse("not a Trvo2 bank");
    const uint32_t steps = LoadLE32(bytes + 16);
    const uint32_t grains = LoadLE32(bytes + 20);
    const uint32_t samples = LoadLE32(bytes + 24);
    // Sizes in 64 bits: the counts come from the file.
    const uint64_t stepTable = kHeaderBytes;
    const uint64_t grainTable = stepTable + 4 * (static_cast<uint64_t>(steps) + 1);
    // With 4 steps and 10 grains the grain table starts at 32 + 20 = 52 and the blocks at 52 + 44
    // = 96.
    const uint64_t blocks = grainTable + 4 * (static_cast<uint64_t>(grains) + 1);
    // Rounds up to whole blocks: 33 samples take 2 blocks, 38 bytes.
    const uint64_t blockBytes = (static_cast<uint64_t>(samples) + kBlockSamples - 1) / kBlockSamples * kBlockBytes;
    if (blocks > size) return refuse("step or grain table passes the end of the image");
    // The test before this one guarantees blocks <= size, so the subtraction cannot wrap.
    if (blockBytes > size - blocks) return refuse("sample blocks pass the end of the image");
    if (grains < 2) return refuse("fewer than 2 grains");
    uint32_t previous = LoadLE32(bytes + grainTable);
    uint32_t shortest = samples;
    for (uint32_t i = 1; i <= grains; ++i) {
        const uint32_t next = LoadLE32(bytes + grainTable + 4 * static_cast<uint64_t>(i));
        // Equal entries are refused as well, since an empty grain would make GrainIndexAt divide
        // by zero.
        if (next <= previous) return refuse("grain table does not rise");
        if (next - previous < shortest) shortest = next - previous;
        previous = next;
    }
    std::memcpy(&m_parameterMin, bytes + 8, 4);
    std::memcpy(&m_parameterMax, bytes + 12, 4);
    m_stepCount = steps;
    m_grainCount = grains;
    m_sampleCount = samples;
    m_sampleRate = LoadLE32(bytes + 28);
    m_steps = bytes + stepTable;
    m_grains = bytes + grainTable;
    m_blocks = bytes + blocks;
    m_shortestGrain = shortest;  // above 0: the table rises
    return true;
}

// A block opens with two 12-bit start samples whose spare low nibbles hold the filter and the
// shift; 15 bytes with 30 codes follow. Since the block carries its own history, it decodes
// without the one before it. The caller must pass a block inside the data.
void EngineGrainBank::DecodeBlock(int32_t block) {
    const uint8_t* b = m_blocks + static_cast<uint64_t>(block) * kBlockBytes;
    // The high nibble of the first byte supplies bits 4 to 7 and the second byte the signed upper
    // half: 0x31, 0xFF gives 48 - 256 = -208, with filter 1.
    const float s0 = static_cast<float>((b[0] & 0xF0) + static_cast<int8_t>(b[1]) * 256);
    const float s1 = static_cast<float>((b[2] & 0xF0) + static_cast<int8_t>(b[3]) * 256);
    const uint32_t filter = b[0] & 15u;
    const uint32_t shift = b[2] & 15u;
    const float c1 = filter < 4 ? kFilters[filter][0] : 0.0f;
    const float c2 = filter < 4 ? kFilters[filter][1] : 0.0f;
    // Shift 0 scales a code by 4096 and shift 12 by 1; 13 to 15 give 0, which avoids a negative
    // shift count and leaves prediction alone.
    const float scale = shift <= 12 ? static_cast<float>(1 << (12 - shift)) : 0.0f;
    m_decoded[0] = s0;
    m_decoded[1] = s1;
    for (int32_t i = 2; i < kBlockSamples; ++i) {
        const uint8_t pair = b[4 + (i - 2) / 2];
        // The high nibble comes first, so even samples take it. Codes 8 to 15 stand for -8 to -1.
        const int32_t nibble = (i & 1) == 0 ? pair >> 4 : pair & 15;
        const int32_t code = nibble >= 8 ? nibble - 16 : nibble;
        m_decoded[i] = c1 * m_decoded[i - 1] + static_cast<float>(code) * scale + c2 * m_decoded[i - 2];
    }
    m_decodedBlock = block;
}

bool EngineGrainBank::Decode(int32_t start, int32_t count, int16_t* out) {
    // The sum is formed in 64 bits so that a large start and count cannot wrap past the test. A
    // refused call leaves `out` untouched.
    if (start < 0 || count < 0 || static_cast<int64_t>(start) + count > m_sampleCount) return false;
    if (count == 0) return true;
    int32_t block = start / kBlockSamples;
    int32_t at = start % kBlockSamples;
    if (block != m_decodedBlock) DecodeBlock(block);
    for (int32_t i = 0; i < count; ++i) {
        // The next block is loaded only when another sample is wanted, so a read ending on the
        // last sample does not touch a block past the data.
        if (at == kBlockSamples) {
            DecodeBlock(++block);
            at = 0;
        }
        out[i] = Saturate(m_decoded[at++]);
    }
    return true;
}

int32_t EngineGrainBank::PositionForParameter(float parameter) const {
    if (m_stepCount < 1) return 0;
    // Written as "not above" so that a NaN parameter or bound clamps too.
    if (!(parameter > m_parameterMin)) return Nint(Step(0));
    if (!(parameter < m_parameterMax)) return Nint(Step(m_stepCount));
    // With 4 steps over 1000 to 5000, parameter 2500 gives f = 1.5: halfway between entries 1 and
    // 2.
    const double f = static_cast<double>(m_stepCount) * (parameter - m_parameterMin) /
                     (static_cast<double>(m_parameterMax) - m_parameterMin);
    // Rounding could bring f up to m_stepCount; the limit keeps entry i + 1 inside the table.
    uint32_t i = static_cast<uint32_t>(std::fmin(std::floor(f), m_stepCount - 1.0));
    const double a = Step(i);
    const double b = Step(i + 1);
    // The entries are doubles, so a falling pair gives a negative slope rather than an unsigned
    // wrap.
    return Nint(a + (b - a) * (f - i));
}

int32_t EngineGrainBank::OffsetOfGrain(float grain) const {
    if (m_grainCount < 1) return 0;
    if (!(grain > 0.0f)) return Nint(Grain(0));
    if (!(grain < static_cast<float>(m_grainCount))) return Nint(Grain(m_grainCount));
    const uint32_t i = static_cast<uint32_t>(std::floor(grain));
    const double a = Grain(i);
    const double b = Grain(i + 1);
    // Grain 2.25 between entries 1000 and 1400 gives position 1100. GrainIndexAt is the inverse.
    return Nint(a + (b - a) * (grain - static_cast<float>(i)));
}

float EngineGrainBank::GrainLengthAt(float grain) const {
    const uint32_t g = m_grainCount;
    if (g < 2) return 0.0f;  // Parse accepts no bank with fewer
    // The mean length of the two grains meeting at boundary j, valid for j from 1 to g - 1. For
    // entries 0, 100, 220, 360, central(1) is 110 and central(2) is 130, so grain 1.5 yields 120.
    auto central = [this](uint32_t j) { return (static_cast<float>(Grain(j + 1)) - static_cast<float>(Grain(j - 1))) / 2; };
    float x = grain;
    float lo, hi;
    uint32_t i;
    // The first and last grains lack a neighbour on one side, so their own length serves at that
    // end. NaN also enters here and is turned into 0 by fmax.
    if (!(x >= 1.0f)) {
        x = std::fmax(x, 0.0f);
        i = 0;
        lo = static_cast<float>(Grain(1) - Grain(0));
        hi = central(1);
    } else if (x >= static_cast<float>(g - 1)) {
        x = std::fmin(x, static_cast<float>(g));
        i = g - 1;
        lo = central(g - 1);
        hi = static_cast<float>(Grain(g) - Grain(g - 1));
    } else {
        i = static_cast<uint32_t>(std::floor(x));
        lo = central(i);
        hi = central(i + 1);
    }
    return lo + (hi - lo) * (x - static_cast<float>(i));
}

float EngineGrainBank::GrainIndexAt(int32_t position) const {
    const uint32_t g = m_grainCount;
    if (g < 1) return 0.0f;
    const int64_t pos = position;
    if (pos <= Grain(0)) return 0.0f;
    if (pos >= Grain(g)) return static_cast<float>(g);
    // Interpolation search; every grain is at least the shortest long, which
    // bounds how far the answer can lie from a guess. Each turn narrows the
    // range, so the walk ends even on an uneven table.
    uint32_t lo = 0;
    uint32_t hi = g;
    uint32_t mid = 0;
    while (lo < hi) {
        const double span = static_cast<double>(Grain(hi)) - Grain(lo);
        const double guess = std::floor((pos - static_cast<double>(Grain(lo))) / span * (hi - lo)) + lo;
        // Holding the guess within lo to hi - 1 makes `mid` a real grain, so reading entry mid + 1
        // is valid.
        mid = static_cast<uint32_t>(std::fmin(std::fmax(guess, lo), hi - 1.0));
        if (pos >= Grain(mid + 1)) {
            // For entries 0, 100, 220, 360 and position 110, the first guess is 0 and `ahead` is
            // 2, leaving grains 1 and 2; the next guess, 1, is right and the result is 1 + 10/120.
            const double ahead = std::ceil((pos - static_cast<double>(Grain(mid))) / m_shortestGrain);
            lo = mid + 1;
            hi = static_cast<uint32_t>(std::fmin(hi, mid + ahead + 1));
        } else if (pos < Grain(mid)) {
            const double behind = std::ceil((Grain(mid) - static_cast<double>(pos)) / m_shortestGrain);
            hi = mid;
            // The subtraction is done in double, so a bound before grain 0 turns negative and fmax
            // brings it back to `lo`.
            lo = static_cast<uint32_t>(std::fmax(lo, mid - behind));
        } else {
            break;
        }
    }
    const double a = Grain(mid);
    const double b = Grain(mid + 1);
    return static_cast<float>(mid + (pos - a) / (b - a));
}
