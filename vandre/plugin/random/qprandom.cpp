// The engine's random number generator.
#include "vandre/plugin/random/qprandom.h"

#include <vector>

namespace {

enum : uint32_t { kWords = 31, kFrontStart = 3, kDiscardedDraws = 310 };

struct RandomModule {
    uint32_t state[kWords] = {};
    uint32_t front = kFrontStart;
    uint32_t rear = 0;
    bool seeded = false;
    std::vector<uint32_t> supplied;
    uint32_t nextSupplied = 0;
};

RandomModule g_random;

uint32_t Draw() {
    RandomModule& m = g_random;
    m.state[m.front] += m.state[m.rear];
    const uint32_t result = m.state[m.front] >> 1;
    if (++m.front < kWords) {
        if (++m.rear == kWords) m.rear = 0;
    } else {
        m.front = 0;
        ++m.rear;
    }
    return result;
}

}  // namespace

void QpRandomSeed(uint32_t seed) {
    RandomModule& m = g_random;
    m.state[0] = seed;
    for (uint32_t i = 1; i < kWords; ++i) m.state[i] = m.state[i - 1] * 1103515245u + 12345u;
    m.front = kFrontStart;
    m.rear = 0;
    m.seeded = true;
    for (uint32_t i = 0; i < kDiscardedDraws; ++i) Draw();
}

uint32_t QpRandom() {
    RandomModule& m = g_random;
    if (m.nextSupplied < m.supplied.size()) return m.supplied[m.nextSupplied++] & 0x7FFFFFFFu;
    if (!m.seeded) QpRandomSeed(qpRANDOM_DEFAULT_SEED);
    return Draw();
}

void QpRandomTest::SupplyNext(const uint32_t* values, uint32_t count) {
    g_random.supplied.assign(values, values + count);
    g_random.nextSupplied = 0;
}
