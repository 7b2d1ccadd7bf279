// The engine's random generator as an engine plug-in.
#include "vandre/plugin/random/qprandom.h"

#include <cstddef>
#include <vector>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

enum : uint32_t { kWords = 31, kFrontStart = 3, kDiscardedDraws = 310 };

// The plug-in's slice of the engine globals.
struct RandomGlobals {
    uint32_t* state;  // kWords words
    uint32_t* front;  // receives the next sum
    uint32_t* rear;   // added to it
    uint32_t* end;    // one past the last word
};

constexpr uint32_t kStateHint = qvMEMHINTENGINE | qpRANDOMPLUGINID;

// The slice between the plug-in's open and close; a slice offset alone could
// be stale from an earlier engine run that registered other plug-ins.
RandomGlobals* g_open = nullptr;

// Test seam: values handed out before the generator's own.
struct Supplied {
    std::vector<uint32_t> values;
    uint32_t next = 0;
};
Supplied g_supplied;

RandomGlobals* GlobalsAt(void* instance, int32_t offset) {
    return reinterpret_cast<RandomGlobals*>(static_cast<uint8_t*>(instance) + offset);
}


uint32_t Draw(RandomGlobals& g) {
    *g.front += *g.rear;
    const uint32_t result = *g.front >> 1;
    if (++g.front < g.end) {
        if (++g.rear == g.end) g.rear = g.state;
    } else {
        g.front = g.state;
        ++g.rear;
    }
    return result;
}

void Seed(RandomGlobals& g, uint32_t seed) {
    g.state[0] = seed;
    for (uint32_t i = 1; i < kWords; ++i) g.state[i] = g.state[i - 1] * 1103515245u + 12345u;
    g.front = g.state + kFrontStart;
    g.rear = g.state;
    for (uint32_t i = 0; i < kDiscardedDraws; ++i) Draw(g);
}

void* RandomOpen(void* instance, int32_t offset, int32_t) {
    RandomGlobals* g = GlobalsAt(instance, offset);
    g->state = static_cast<uint32_t*>(QvMalloc(kWords * sizeof(uint32_t), kStateHint));
    if (g->state == nullptr) return nullptr;
    g->front = g->state + kFrontStart;
    g->rear = g->state;
    g->end = g->state + kWords;
    Seed(*g, qpRANDOM_DEFAULT_SEED);
    g_open = g;
    return instance;
}

void* RandomClose(void* instance, int32_t offset, int32_t) {
    RandomGlobals* g = GlobalsAt(instance, offset);
    if (g->state != nullptr) QvFree(g->state);
    *g = RandomGlobals{};
    g_open = nullptr;
    return instance;
}

}  // namespace

bool QpRandomPluginAttach() {
    return QvEngineRegisterPlugin(sizeof(RandomGlobals), qpRANDOMPLUGINID, RandomOpen, RandomClose) >= 0;
}

void QpRandomSeed(uint32_t seed) {
    QVCHECK(NULL != g_open);
    Seed(*g_open, seed);
}

uint32_t QpRandom() {
    if (g_supplied.next < g_supplied.values.size()) return g_supplied.values[g_supplied.next++] & 0x7FFFFFFFu;
    QVCHECK(NULL != g_open, 0);
    return Draw(*g_open);
}

void QpRandomTest::SupplyNext(const uint32_t* values, uint32_t count) {
    g_supplied.values.assign(values, values + count);
    g_supplied.next = 0;
}
