// The software effect bus: the bus globals, effect files installed as filter
// networks on a bus, and the post-mix step that runs them over the bus's send
// buffer into the output channels.
//
// An effect file comes from outside: MIX_initreverb reads it only within the
// size it is given and refuses a file it cannot build safely with a report
// naming the field, before anything is installed.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/mix/mixi.h"
#include "audio/snd/mix/sfilterkinds.h"

namespace {

// Nothing here is usable until MIX_createFxglobals has run. Until then created is false and every
// pointer is null, so code that may run earlier must test created first.
MIXFXGLOBALS g_fx;
// sendbuffers, enabled and residues in g_fx point into this one block, so it is freed once through
// this pointer and never through them.
void* g_fxwords = nullptr;  // send pointers, enabled flags and residues in one block

constexpr int32_t kHeaderBytes = MIX_FXHEADERBYTES;
constexpr int32_t kVersion = 11;
// Two 4-byte filter numbers, from and to, then the two bytes at offsets 8 and 9 that go to
// SFILTER_connect. The last two bytes are not read.
constexpr int32_t kConnectionBytes = 12;
// Counted in slices, so the time depends on slice size: at 48,000 Hz it is 32 seconds with
// 512-frame slices but 1 second with 16-frame slices.
constexpr int32_t kIdleSlices = 3000;
constexpr int32_t kNetworks = MIX_MAXCHANNELS;
// Filters of one network; their index is kept in the filter's priority field
// while the network is checked.
constexpr uint32_t kMaxFilters = 4096;
// Filter runs one slice may cost (a filter read by several consumers runs
// once for each): a network of shared inputs could otherwise double its cost
// with every level.
constexpr int64_t kMaxRunsPerSlice = 4096;
// Record size by filter kind. Locate's count check relies on no entry being below 4, and
// BuildFilter reads the fields at offsets 4 and 6 only where the entry is at least 8.
constexpr int32_t kRecordBytes[SFILTER_KINDS] = {4, 8, 4, 4, 8, 8, 4, 8, 4, 4};

// The cast back to unsigned turns a count with its top bit set into a very large one, which the
// bounds checks then reject, instead of a negative one that would slip under them.
uint32_t U32(const uint8_t* p) { return static_cast<uint32_t>(SNDI_readbigendian(p, 4)); }

}  // namespace

// ------------------------------------------------------------ tables

int32_t SNDI_readbigendian(const uint8_t* bytes, int32_t n) {
    if (n < 1 || n > 4) return 0;
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i) v = (v << 8) | bytes[i];
    // Sign extension: FF FE with n = 2 gives v = 0xFFFE, bit 15 is set, the upper 16 bits are
    // filled and the answer is -2. Four bytes already fill the word, and shifting by 32 would be
    // undefined, hence the n < 4 test.
    if (n < 4 && (v & (1u << (8 * n - 1))) != 0) v |= ~0u << (8 * n);
    return static_cast<int32_t>(v);
}

// Indexed by network, mixer channel count and tag, each less 1. Network 2 on 4 outputs sends tag 2
// to slot 3, which is output channel 2. Tags a row does not list are zero-filled and so answer 0,
// as does a network larger than the output count.
int32_t MIXI_fxslot(int32_t network, int32_t outputs, int32_t tag) {
    if (network < 1 || network > 6 || outputs < 1 || outputs > 6 || tag < 1 || tag > 6 || outputs < network)
        return 0;
    static constexpr int8_t kSlots[6][6][6] = {
        // network 1
        {{1}, {1}, {1}, {1}, {1}, {1}},
        // network 2
        {{}, {1, 2}, {1, 3}, {1, 3}, {1, 4}, {1, 4}},
        // network 3
        {{}, {}, {1, 2, 3}, {1, 0, 3}, {2, 1, 4}, {2, 1, 4}},
        // network 4
        {{}, {}, {}, {1, 2, 3, 4}, {1, 3, 4, 5}, {1, 3, 4, 5}},
        // network 5
        {{}, {}, {}, {}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        // network 6
        {{}, {}, {}, {}, {}, {1, 2, 3, 4, 5, 6}},
    };
    return kSlots[network - 1][outputs - 1][tag - 1];
}

// Complements MIXI_fxslot: it covers the outputs that got no slot. Network 2 on 4 outputs fills
// channels 0 and 2; the entries here copy 0 into 1 and 2 into 3, so all four sound. A change to
// one table needs the matching change in the other. The answer points at static storage and is not
// freed.
const int8_t* MIXI_fxcopy(int32_t network, int32_t outputs, int32_t channel) {
    static constexpr int8_t kNone[6] = {-1, -1, -1, -1, -1, -1};
    struct Entry {
        int8_t network, outputs, channel;
        int8_t into[6];
    };
    static constexpr Entry kEntries[] = {
        {1, 2, 0, {1, -1, -1, -1, -1, -1}}, {1, 3, 0, {1, 2, -1, -1, -1, -1}}, {1, 4, 0, {1, 2, 3, -1, -1, -1}},
        {1, 5, 0, {1, 2, 3, 4, -1, -1}},    {1, 6, 0, {1, 2, 3, 4, 5, -1}},    {2, 3, 0, {1, -1, -1, -1, -1, -1}},
        {2, 4, 0, {1, -1, -1, -1, -1, -1}}, {2, 4, 2, {3, -1, -1, -1, -1, -1}}, {2, 5, 0, {1, 2, -1, -1, -1, -1}},
        {2, 5, 3, {4, -1, -1, -1, -1, -1}}, {2, 6, 0, {1, 2, -1, -1, -1, -1}}, {2, 6, 3, {4, -1, -1, -1, -1, -1}},
        {3, 4, 0, {1, -1, -1, -1, -1, -1}}, {3, 4, 2, {3, -1, -1, -1, -1, -1}}, {3, 5, 1, {2, -1, -1, -1, -1, -1}},
        {3, 5, 3, {4, -1, -1, -1, -1, -1}}, {3, 6, 1, {2, -1, -1, -1, -1, -1}}, {3, 6, 3, {4, -1, -1, -1, -1, -1}},
        {4, 5, 0, {1, -1, -1, -1, -1, -1}}, {4, 6, 0, {1, -1, -1, -1, -1, -1}},
    };
    for (const Entry& e : kEntries)
        if (e.network == network && e.outputs == outputs && e.channel == channel) return e.into;
    return kNone;
}

// ------------------------------------------------------------ globals

MIXFXGLOBALS& MIXI_fxglobals() { return g_fx; }

void MIX_createFxglobals() {
    const int32_t bytes = MIX_FXBUSES * static_cast<int32_t>(sizeof(float*) + sizeof(int32_t) + sizeof(float));
    g_fxwords = SNDMEMI_allocid("Global FX mems", bytes);
    // Clearing gives null send buffers and disabled buses. The send buffers themselves are
    // allocated by MIX_initreverb when a bus gets its first effect.
    SNDI_memclear(g_fxwords, bytes);
    uint8_t* p = static_cast<uint8_t*>(g_fxwords);
    // The pointers come first because they need the strictest alignment; the 4-byte flags and
    // floats can follow at any multiple of 4. With one bus and 8-byte pointers the parts start at
    // 0, 8 and 12.
    g_fx.sendbuffers = reinterpret_cast<float**>(p);
    g_fx.enabled = reinterpret_cast<int32_t*>(p + MIX_FXBUSES * sizeof(float*));
    g_fx.residues = reinterpret_cast<float*>(p + MIX_FXBUSES * (sizeof(float*) + sizeof(int32_t)));
    const int32_t headBytes = MIX_FXBUSES * static_cast<int32_t>(sizeof(MIXFXNODE*));
    g_fx.heads = static_cast<MIXFXNODE**>(SNDMEMI_allocid("Global FX mems", headBytes));
    SNDI_memclear(g_fx.heads, headBytes);
    g_fx.idlecount = 0;
    g_fx.created = true;
}

void MIX_destroyFxglobals() {
    if (!g_fx.created)
        SNDI_ABORT("MIX_destroyFxglobals - INTERNAL ERROR: func. called before MIX_createFxglobals.\n");
    SNDMEMI_free(g_fxwords);
    g_fxwords = nullptr;
    for (int32_t b = 0; b < MIX_FXBUSES; ++b) {
        MIXFXNODE* node = g_fx.heads[b];
        while (node != nullptr) {
            MIXFXNODE* next = node->next;
            SNDMEMI_free(node);
            node = next;
        }
    }
    SNDMEMI_free(g_fx.heads);
    // Puts created back to false, so later calls see the globals as absent instead of following
    // freed pointers.
    g_fx = MIXFXGLOBALS{};
}

bool MIX_fxbusinuse() {
    // created is tested in the loop condition because heads is null before MIX_createFxglobals and
    // after MIX_destroyFxglobals. In both cases the answer is false.
    for (int32_t b = 0; b < MIX_FXBUSES && g_fx.created; ++b)
        if (g_fx.heads[b] != nullptr) return true;
    return false;
}

// ------------------------------------------------------------ effect files

namespace {

// Refuses the file: the report names the field; answers false.
[[gnu::format(printf, 1, 2)]] bool Refuse(const char* format, ...) {
    // Keeps 64 characters back for the 38-character prefix and the line end added below. A longer
    // report is cut off by vsnprintf, still terminated.
    char what[SNDI_PRINT_CHARS - 64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    SNDI_printf("[MIX_initreverb] Effect file refused: %s\n", what);
    return false;
}

// Where a network's records lie in the file.
struct NetworkPlace {
    int32_t channels;
    uint32_t filters;
    uint32_t connections;
    size_t records;      // offset of its first filter record
    size_t connecting;   // offset of its first connection record
};

// Walks the filter records of network n from offset `at`; false when one runs
// past the file or has an unknown kind.
bool WalkRecords(const uint8_t* file, size_t size, int32_t n, uint32_t count, size_t& at) {
    for (uint32_t i = 0; i < count; ++i) {
        // Must precede the read of the kind byte; the full record length can only be checked once
        // the kind is known and proven to be a valid index into kRecordBytes.
        if (at >= size) return Refuse("network %i: filter record %u runs past the file's %zu bytes", n, i, size);
        const int32_t kind = file[at];
        if (kind >= SFILTER_KINDS) return Refuse("network %i: filter record %u has unknown kind %i", n, i, kind);
        if (at + static_cast<size_t>(kRecordBytes[kind]) > size)
            return Refuse("network %i: filter record %u runs past the file's %zu bytes", n, i, size);
        at += static_cast<size_t>(kRecordBytes[kind]);
    }
    return true;
}

// Checks the header and the counts, chooses the network for the mixer's
// channel count and finds its records.
bool Locate(const uint8_t* file, size_t size, NetworkPlace& place) {
    if (size < static_cast<size_t>(kHeaderBytes))
        return Refuse("header: %zu bytes, %i needed", size, kHeaderBytes);
    if (file[0] != 'F' || file[1] != 'X') return Refuse("identifier: EFFECT HEADER ID IS INCORRECT");
    if (file[2] != kVersion) return Refuse("version: EFFECT FILE VERSION OF %i NOT SUPPORTED", file[2]);
    uint32_t filters[kNetworks];
    uint32_t connections[kNetworks];
    // Two tables of six 32-bit counts, at offsets 8 and 32. The second ends at 56, exactly the
    // header size checked above.
    for (int32_t n = 0; n < kNetworks; ++n) {
        filters[n] = U32(file + 8 + 4 * n);
        connections[n] = U32(file + 32 + 4 * n);
    }
    // Steps down from the mixer's channel count to the nearest network that has filters. With 4
    // channels and filters only in networks 1, 2 and 6, network 2 is chosen; a larger network is
    // never used.
    int32_t chosen = g_mix.config.channels;
    while (chosen >= 1 && filters[chosen - 1] == 0) --chosen;
    if (chosen < 1) return Refuse("filter counts: NO MONO CASE IN .FX FILE");
    size_t at = static_cast<size_t>(kHeaderBytes);
    // Networks lie one after another, filter records and then connection records, and filter
    // records vary in size. The only way to find the chosen one is to walk all the smaller ones,
    // so damage in those refuses the file too. place is overwritten on each pass and ends up
    // describing the chosen network.
    for (int32_t n = 1; n <= chosen; ++n) {
        // Cannot wrap: at starts at 56, which size is known to reach, and each step below is
        // checked before at moves on.
        const size_t left = size - at;
        // Every filter record takes at least 4 bytes.
        if (filters[n - 1] > left / 4)
            return Refuse("network %i: filter count %u runs past the file's %zu bytes", n, filters[n - 1], size);
        const size_t records = at;
        if (!WalkRecords(file, size, n, filters[n - 1], at)) return false;
        // Dividing the space left, rather than multiplying the count, keeps a huge count from
        // overflowing the check. The multiplication further down is then known to fit.
        if (connections[n - 1] > (size - at) / kConnectionBytes)
            return Refuse("network %i: connection count %u runs past the file's %zu bytes", n, connections[n - 1],
                          size);
        place = NetworkPlace{n, filters[n - 1], connections[n - 1], records, at};
        at += static_cast<size_t>(connections[n - 1]) * kConnectionBytes;
    }
    // Applies to the chosen network only. The index of each filter must fit the 16-bit priority
    // field, and CheckNetwork sizes its table by this count.
    if (place.filters > kMaxFilters)
        return Refuse("network %i: filter count %u above %u", chosen, place.filters, kMaxFilters);
    return true;
}

// Also works on a half-built network: unbuilt entries and lists not yet allocated are null and
// skipped. The pointers are nulled afterwards, but filtercount is left as it was.
void FreeNetwork(MIXFXNODE* node) {
    const uint32_t count = node->filtercount;
    for (uint32_t i = 0; i < count && node->filters != nullptr; ++i) {
        SNDFILTER* f = node->filters[i];
        if (f == nullptr) continue;
        if (f->destroy != nullptr) f->destroy(f);
        node->filters[i] = nullptr;
        SNDMEMI_free(f);
    }
    if (node->filters != nullptr) SNDMEMI_free(node->filters);
    node->filters = nullptr;
    // The slots only alias filters owned by the filter list, so the array is released without
    // touching what it points to.
    if (node->outputs != nullptr) {
        SNDI_memclear(node->outputs, 7 * static_cast<int32_t>(sizeof(SNDFILTER*)));
        SNDMEMI_free(node->outputs);
    }
    node->outputs = nullptr;
}

// Sets a filter up from its record; false when it cannot be built.
bool BuildFilter(SNDFILTER* f, int32_t kind, const uint8_t* record, int32_t rate, uint32_t index) {
    // All records reach offset 4, so this field always exists. The other two are read only from
    // 8-byte records; in a shorter one those bytes would belong to the next record. All three are
    // signed 16-bit values.
    const int32_t p2 = SNDI_readbigendian(record + 2, 2);
    const int32_t p4 = kRecordBytes[kind] >= 8 ? SNDI_readbigendian(record + 4, 2) : 0;
    const int32_t p6 = kRecordBytes[kind] >= 8 ? SNDI_readbigendian(record + 6, 2) : 0;
    switch (kind) {
    case SFILTER_SOURCE: SFILTER_srcinit(f); break;
    case SFILTER_LOWPASS1: {
        SFILTER_lowpass1init(f);
        // Both p4 and the rate are scaled by 256, so their ratio is unchanged. The highest
        // accepted rate, 192,000, becomes 49,152,000 and still fits 32 bits.
        const int32_t params[3] = {p4 * 256, rate * 256, p6};
        SFILTER_lowpass1set(f, params);
        break;
    }
    case SFILTER_FIRLOW: SFILTER_firlowinit(f); SFILTER_firlowset(f, p2, rate); break;
    case SFILTER_FIRHIGH: SFILTER_firhighinit(f); SFILTER_firhighset(f, p2, rate); break;
    case SFILTER_FIRBAND: SFILTER_firbandinit(f); SFILTER_firbandset(f, p4, p6, rate); break;
    case SFILTER_RESON: SFILTER_resoninit(f); SFILTER_resonset(f, p2, p4, p6, rate); break;
    case SFILTER_GAIN: SFILTER_gaininit(f); SFILTER_gainset(f, p2); break;
    case SFILTER_ECHO:
        SFILTER_echoinit(f);
        if (!SFILTER_echoset(f, p2, p4, rate))
            return Refuse("filter %u: echo line of %i samples does not fit the heap", index,
                          SFILTER_echolength(rate, p4));
        break;
    case SFILTER_MIXER:
        if (!SFILTER_mixerinit(f, MIX_MAXSLICE)) return Refuse("filter %u: no heap for the mixer's buffer", index);
        break;
    default:
        if (!SFILTER_splitterinit(f, MIX_MAXSLICE)) return Refuse("filter %u: no heap for the splitter's buffer", index);
        break;
    }
    // Lets CheckNetwork get from an input pointer back to the filter's index. It is written after
    // the init calls so that its value stands whatever they put there.
    f->priority = static_cast<uint16_t>(index);
    return true;
}

// Refuses networks that cannot run: a mixer or splitter without its inputs,
// a loop, or more filter runs per slice than kMaxRunsPerSlice.
bool CheckNetwork(MIXFXNODE* node) {
    const uint32_t count = node->filtercount;
    for (uint32_t i = 0; i < count; ++i) {
        const SNDFILTER* f = node->filters[i];
        if (f->process == SFILTER_mixer && (f->input1 == nullptr || f->input2 == nullptr))
            return Refuse("connections: mixer filter %u is left without an input", i);
        if (f->process == SFILTER_splitter && f->input1 == nullptr)
            return Refuse("connections: splitter filter %u is left without its input", i);
    }
    // Runs per filter: 1 and its inputs' runs, found depth first.
    std::vector<int64_t> runs(count, -1);  // -1 unseen, -2 on the walk
    // An explicit stack instead of recursion, since a chain of inputs can be as long as the
    // network, up to 4096 filters.
    std::vector<uint32_t> stack;
    // Every filter is tried as a root, so a loop is found even in a part that feeds no output.
    for (uint32_t root = 0; root < count; ++root) {
        if (runs[root] != -1) continue;
        stack.push_back(root);
        runs[root] = -2;
        while (!stack.empty()) {
            const SNDFILTER* f = node->filters[stack.back()];
            bool pushed = false;
            for (const SNDFILTER* in : {f->input1, f->input2}) {
                if (in == nullptr) continue;
                const int64_t r = runs[in->priority];
                // Inputs are pushed one at a time, so the filters marked -2 are exactly those on
                // the path from the root to here. Meeting one again means it reads its own output.
                if (r == -2) return Refuse("connections: a loop through filter %u", static_cast<uint32_t>(in->priority));
                if (r == -1) {
                    runs[in->priority] = -2;
                    stack.push_back(in->priority);
                    pushed = true;
                    break;
                }
            }
            // The filter stays on the stack and is looked at again once the pushed input has its
            // count.
            if (pushed) continue;
            // Shared inputs count once per reader. A filter reading the source (1 run) through
            // both inputs costs 3, and one reading that filter through both costs 7.
            int64_t total = 1;
            for (const SNDFILTER* in : {f->input1, f->input2})
                if (in != nullptr) total += runs[in->priority];
            // The cap stops the sum from overflowing when the cost doubles over thousands of
            // levels. A capped value alone is enough to be refused below.
            runs[stack.back()] = total < kMaxRunsPerSlice ? total : kMaxRunsPerSlice;
            stack.pop_back();
        }
    }
    // A filter that sits in two output slots is counted twice, because the post-mix step runs it
    // once for each slot. The highest total accepted is 4095.
    int64_t perSlice = 0;
    for (int32_t slot = 1; slot <= 6; ++slot)
        if (const SNDFILTER* f = node->outputs[slot]) perSlice += runs[f->priority];
    if (perSlice >= kMaxRunsPerSlice) return Refuse("connections: %lld filter runs a slice, above %lld",
                                                    static_cast<long long>(perSlice),
                                                    static_cast<long long>(kMaxRunsPerSlice - 1));
    return true;
}

}  // namespace

// On false the node is left partly built, and the caller must release it with FreeNetwork. The
// bus's send buffer must already exist, since it is cleared at the end.
bool SNDMIXI_initfx(int32_t rate, const uint8_t* file, size_t size, int32_t bus, MIXFXNODE* node) {
    (void)bus;
    (void)size;
    node->outputs = static_cast<SNDFILTER**>(SNDMEMI_tryallocid("Software Effect State (phead)",
                                                                7 * static_cast<int32_t>(sizeof(SNDFILTER*))));
    if (node->outputs == nullptr) return Refuse("no heap for the output slots");
    SNDI_memclear(node->outputs, 7 * static_cast<int32_t>(sizeof(SNDFILTER*)));
    const uint32_t count = node->filtercount;
    const int32_t listBytes = static_cast<int32_t>((count > 0 ? count : 1) * sizeof(SNDFILTER*));
    node->filters = static_cast<SNDFILTER**>(SNDMEMI_tryallocid("Software Effect (pfilterlist)", listBytes));
    if (node->filters == nullptr) return Refuse("network %i: no heap for %u filters", node->channels, count);
    SNDI_memclear(node->filters, listBytes);

    const int32_t outputs = g_mix.config.channels;
    // Locate has already checked these records and the connections against the file size, so they
    // are read here without further bounds checks.
    const uint8_t* record = file + node->records;
    node->sourceindex = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t kind = record[0];
        const int32_t bytes = SFILTER_statesize(kind);
        SNDFILTER* f = static_cast<SNDFILTER*>(SNDMEMI_tryallocid("Software Effect Filter State", bytes));
        if (f == nullptr) return Refuse("filter %u: no heap for its state", i);
        SNDI_memclear(f, bytes);
        // Stored before BuildFilter runs, so that a filter whose setup fails is still found and
        // released by FreeNetwork.
        node->filters[i] = f;
        if (!BuildFilter(f, kind, record, rate, i)) return false;
        if (kind == SFILTER_SOURCE) {
            // Only the first source is armed; a second would never be.
            if (node->sourceindex >= 0) return Refuse("filter %u: a second source filter", i);
            node->sourceindex = static_cast<int32_t>(i);
        }
        const int32_t tag = record[1];
        // A splitter packs two tags into one byte, low half first: 0x21 gives tags 1 and 2. Other
        // kinds use the whole byte as one tag. Tag 0 feeds no output.
        const int32_t tags[2] = {kind == SFILTER_SPLITTER ? (tag & 15) : tag, kind == SFILTER_SPLITTER ? (tag >> 4) : 0};
        for (int32_t t : tags) {
            if (t == 0) continue;
            if (t > 6) return Refuse("filter %u: output tag %i outside 1..6", i, t);
            // Slot 0 means this output layout has no place for the tag, and the filter is then not
            // an output. If two filters land on one slot, the later in file order keeps it.
            if (const int32_t slot = MIXI_fxslot(node->channels, outputs, t)) node->outputs[slot] = f;
        }
        record += kRecordBytes[kind];
    }
    // The post-mix step indexes the filter list with sourceindex unchecked, so -1 must not get
    // past here.
    if (node->sourceindex < 0) return Refuse("network %i: no source filter", node->channels);

    // Connected only after every filter is built, because a connection may name filters in any
    // order.
    const uint8_t* c = file + node->connecting;
    for (uint32_t i = 0; i < node->connectioncount; ++i, c += kConnectionBytes) {
        const uint32_t from = U32(c);
        const uint32_t to = U32(c + 4);
        if (from >= count || to >= count)
            return Refuse("connection %u: filter %u to %u outside the network's %u filters", i, from, to, count);
        SFILTER_connect(node->filters[from], node->filters[to], c[8], c[9]);
    }
    if (!CheckNetwork(node)) return false;

    // Starts the bus as idle, so nothing is run until a voice sends into it. This also holds for
    // effects already installed there, whose pending send data is cleared by the next line.
    g_fx.idlecount = kIdleSlices;
    SNDI_memclear(g_fx.sendbuffers[bus], MIX_MAXSLICE * static_cast<int32_t>(sizeof(float)));
    // Current and target gains both start at 1, so the first slice needs no ramp.
    for (int32_t ch = 0; ch < MIX_MAXCHANNELS; ++ch) node->curgain[ch] = node->tgtgain[ch] = 1.0f;
    node->gainschanged = 0;
    return true;
}

MIXFXNODE* MIX_initreverb(int32_t rate, int32_t bus, const void* data, size_t size) {
    if (rate < 8000 || rate > 192000) SNDI_ABORT("MIX_initreverb - outputrate OF %i INVALID.\n", rate);
    if (bus < 0 || bus >= MIX_FXBUSES || !g_fx.created) SNDI_ABORT("MIX_initreverb - BUS OF %i INVALID.\n", bus);
    const uint8_t* file = static_cast<const uint8_t*>(data);
    NetworkPlace place{};
    if (file == nullptr) {
        Refuse("no effect file");
        return nullptr;
    }
    // Everything about the file's layout is checked before the first allocation, so a refusal up
    // to here has nothing to undo.
    if (!Locate(file, size, place)) return nullptr;

    MIXFXNODE* node = static_cast<MIXFXNODE*>(SNDMEMI_tryallocid("FX linklist node", sizeof(MIXFXNODE)));
    if (node == nullptr) return nullptr;
    SNDI_memclear(node, sizeof(MIXFXNODE));
    // The post-mix step rereads the filter count from this copy. The node keeps no pointer into
    // the file, so the caller may release it after this call.
    std::memcpy(node->header, file, kHeaderBytes);
    node->channels = node->teardownchannels = place.channels;
    node->filtercount = place.filters;
    node->connectioncount = place.connections;
    node->records = place.records;
    node->connecting = place.connecting;

    float*& send = g_fx.sendbuffers[bus];
    // The send buffer is shared by all effects of a bus. This remembers whether the call allocated
    // it, because a failure must not free one that installed effects still use.
    const bool newBuffer = send == nullptr;
    if (newBuffer) {
        send = static_cast<float*>(SNDMEMI_tryallocid("Software Effect Send Buffer",
                                                       MIX_MAXSLICE * static_cast<int32_t>(sizeof(float))));
    }
    // The buffer test comes first, since SNDMIXI_initfx clears that buffer. If it is the buffer
    // that failed, the cleared node has no network and FreeNetwork does nothing.
    if (send == nullptr || !SNDMIXI_initfx(rate, file, size, bus, node)) {
        // Nothing of the file stays behind.
        FreeNetwork(node);
        SNDMEMI_free(node);
        if (newBuffer && send != nullptr) SNDMEMI_free(send);
        if (newBuffer) send = nullptr;
        return nullptr;
    }
    // The node is linked only when complete, so the post-mix step never meets a half-built one.
    // The newest effect goes to the head and runs first.
    node->next = g_fx.heads[bus];
    g_fx.heads[bus] = node;
    MIXI_setpostmix(SNDMIXI_modlapifxadd);
    g_fx.enabled[bus] = 1;
    return node;
}

int32_t MIX_removereverb(int32_t bus, MIXFXNODE* node) {
    if (bus < 0 || bus >= MIX_FXBUSES || !g_fx.created) SNDI_ABORT("MIX_removereverb - BUS OF %i INVALID.\n", bus);
    // Walking the links instead of the nodes lets the head and a later node be unlinked by the
    // same assignment. A node not found on this bus is fatal before anything is freed.
    MIXFXNODE** link = &g_fx.heads[bus];
    while (*link != nullptr && *link != node) link = &(*link)->next;
    if (*link == nullptr) SNDI_ABORT("MIX_removereverb - EFFECT NOT INSTALLED ON BUS %i.\n", bus);
    if (g_fx.enabled[bus]) {
        FreeNetwork(node);
        SNDI_memclear(g_fx.sendbuffers[bus], MIX_MAXSLICE * static_cast<int32_t>(sizeof(float)));
    }
    *link = node->next;
    SNDMEMI_free(node);
    // The buffer goes with the last effect. Nulling the pointer makes the next MIX_initreverb on
    // this bus allocate a new one.
    if (g_fx.heads[bus] == nullptr) {
        g_fx.enabled[bus] = 0;
        SNDMEMI_free(g_fx.sendbuffers[bus]);
        g_fx.sendbuffers[bus] = nullptr;
    }
    return 0;
}

// Only the target is set; the current gain follows after the next processed slice. While the bus
// is idle the change stays pending.
void MIX_setfxoutputgain(int32_t channel, float gain, MIXFXNODE* node) {
    if (node == nullptr || channel < 0 || channel >= MIX_MAXCHANNELS) return;
    node->tgtgain[channel] = gain;
    node->gainschanged = 1;
}

namespace {

void MixOutput(const MIXFXNODE* node, int32_t frames, int32_t channel, const float* block, float* destination) {
    const float target = node->tgtgain[channel];
    // The flag covers the whole node, so channels whose gain did not change ramp between equal
    // values. Of a 512-frame slice 16 frames are ramped and 496 use the target. frames must be at
    // least 16, or the remainder would be negative. curgain is left alone because the same ramp
    // may be needed for further outputs.
    if (node->gainschanged) {
        MIXI_rampmix(node->curgain[channel], target, block, destination);
        MIXI_mix(frames - MIX_RAMPFRAMES, target, block + MIX_RAMPFRAMES, destination + MIX_RAMPFRAMES);
    } else {
        MIXI_mix(frames, target, block, destination);
    }
}

}  // namespace

void SNDMIXI_modlapifxadd(int32_t frames) {
    if (++g_fx.idlecount >= kIdleSlices) {
        // Holding the counter at the limit keeps it from growing without end and overflowing
        // during long silence.
        g_fx.idlecount = kIdleSlices;
        return;
    }
    const int32_t outputs = g_mix.config.channels;
    for (int32_t b = 0; b < MIX_FXBUSES; ++b) {
        if (g_fx.heads[b] == nullptr) continue;
        for (MIXFXNODE* node = g_fx.heads[b]; node != nullptr; node = node->next) {
            // Marks outputs already served for this node, directly or by a copy, so none is served
            // twice. With network 1 on 6 outputs, channel 0 is run once and copied into 1 to 5.
            bool done[MIX_MAXCHANNELS] = {};
            if (U32(node->header + 8 + 4 * (node->channels - 1)) == 0)
                SNDI_ABORT("SNDMIXI_modlapifxadd - NO STRUCTURE AVAILABLE FOR THIS NUMBER OF OUTPUT CHANNELS\n");
            SFILTER_srcarm(node->filters[node->sourceindex], g_fx.sendbuffers[b], MIX_MAXSLICE);
            for (int32_t c = 0; c < outputs; ++c) {
                SNDFILTER* f = node->outputs[c + 1];
                if (done[c] || f == nullptr) continue;
                f->process(f, frames, g_mix.pingpong[0], g_mix.pingpong[1], c + 1);
                // The next filter run reuses this buffer, so all mixing from it, copies included,
                // must finish before moving to the next channel.
                const float* block = g_mix.pingpong[1];
                MixOutput(node, frames, c, block, g_mix.accum[c]);
                done[c] = true;
                const int8_t* into = MIXI_fxcopy(node->channels, outputs, c);
                for (int32_t k = 0; k < 6 && into[k] >= 0; ++k) {
                    if (into[k] >= outputs) continue;
                    // Copies use the gain of the channel they come from, so the copied output's
                    // own gain in the node has no effect.
                    MixOutput(node, frames, c, block, g_mix.accum[into[k]]);
                    done[into[k]] = true;
                }
                // Done only after the copies, which must ramp from the same old gain.
                if (node->gainschanged) node->curgain[c] = node->tgtgain[c];
            }
            node->gainschanged = 0;
        }
        // Cleared once all effects of the bus have read it, since they share the one buffer.
        // Voices then add the next slice's sends to silence.
        SNDI_memclear(g_fx.sendbuffers[b], frames * static_cast<int32_t>(sizeof(float)));
    }
}

// Forgets the state without releasing any memory, unlike MIX_destroyFxglobals. created is false
// again afterwards.
void MIXI_resetfxfortests() {
    g_fx = MIXFXGLOBALS{};
    g_fxwords = nullptr;
}
