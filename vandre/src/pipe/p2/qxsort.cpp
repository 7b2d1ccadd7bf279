// Radix exchange and selection sorts of fixed-size records.
#include "vandre/src/pipe/p2/qxsort.h"

#include <cstring>

namespace {

// Partitions stop below this many records: insertion sort finishes them.
constexpr uint32_t smallRange = 6;
// One frame per key bit at most: each frame pushed holds a lower bit than
// every frame below it.
constexpr int32_t maxFrames = 32;

struct Records {
    unsigned char* base;
    uint32_t stride;
    uint32_t keyOffset;

    uint32_t Key(uint32_t index) const {
        uint32_t key;
        std::memcpy(&key, base + uint64_t{index} * stride + keyOffset, sizeof key);
        return key;
    }

    void Exchange(uint32_t a, uint32_t b) const {
        unsigned char* pa = base + uint64_t{a} * stride;
        unsigned char* pb = base + uint64_t{b} * stride;
        for (uint32_t offset = 0; offset < stride; offset += 4) {
            uint32_t wa, wb;
            std::memcpy(&wa, pa + offset, 4);
            std::memcpy(&wb, pb + offset, 4);
            std::memcpy(pa + offset, &wb, 4);
            std::memcpy(pb + offset, &wa, 4);
        }
    }
};

bool Sortable(const void* base, uint32_t stride, uint32_t keyOffset, uint32_t minKey,
              uint32_t maxKey) {
    return base != nullptr && stride % 4 == 0 && uint64_t{keyOffset} + 4 <= stride &&
           minKey < maxKey;
}

struct Frame {
    uint32_t first;
    uint32_t last;
    int32_t bit;
};

// Records with the bit clear go to the front, set to the back; both halves
// go on with the next lower bit, the upper one through the stack.
void Repartition(const Records& records, uint32_t count, int32_t topBit) {
    Frame stack[maxFrames];
    int32_t depth = 0;
    Frame range = {0, count - 1, topBit};
    for (;;) {
        while (range.bit >= 0 && range.last - range.first + 1 >= smallRange) {
            const uint32_t mask = 1u << range.bit;
            uint32_t i = range.first;
            uint32_t j = range.last;
            for (;;) {
                while (i <= j && (records.Key(i) & mask) == 0) ++i;
                while (j > i && (records.Key(j) & mask) != 0) --j;
                if (i >= j) break;
                records.Exchange(i, j);
                ++i;
                --j;
            }
            // [first, i) has the bit clear, [i, last] set.
            const int32_t lower = range.bit - 1;
            if (lower < 0) break;
            if (range.last + 1 - i >= smallRange && depth < maxFrames)
                stack[depth++] = {i, range.last, lower};
            if (i == range.first) break;
            range = {range.first, i - 1, lower};
        }
        if (depth == 0) return;
        range = stack[--depth];
    }
}

}  // namespace

int32_t _msbitpos(uint32_t value) { return value == 0 ? -1 : 31 - __builtin_clz(value); }

void _qx_qxRadixExchangeSort(void* base, uint32_t count, uint32_t stride, uint32_t keyOffset,
                             uint32_t minKey, uint32_t maxKey) {
    if (!Sortable(base, stride, keyOffset, minKey, maxKey)) return;
    const Records records = {static_cast<unsigned char*>(base), stride, keyOffset};
    if (count >= smallRange) Repartition(records, count, _msbitpos(maxKey));
    if (count <= 1) return;

    // After partitioning the smallest key is among the first five.
    const uint32_t head = count < 5 ? count : 5;
    uint32_t smallest = 0;
    for (uint32_t i = 1; i < head; ++i)
        if (records.Key(i) < records.Key(smallest)) smallest = i;
    if (smallest != 0) records.Exchange(0, smallest);

    // The sentinel in position 0 ends every scan; the index test only guards
    // keys outside the stated range.
    for (uint32_t i = 1; i < count; ++i)
        for (uint32_t j = i; j > 0 && records.Key(j - 1) > records.Key(j); --j)
            records.Exchange(j - 1, j);
}

void _qxSelectionSort(void* base, uint32_t count, uint32_t stride, uint32_t keyOffset,
                      uint32_t minKey, uint32_t maxKey) {
    if (!Sortable(base, stride, keyOffset, minKey, maxKey) || count <= 1) return;
    const Records records = {static_cast<unsigned char*>(base), stride, keyOffset};
    for (uint32_t i = 0; i + 1 < count; ++i) {
        uint32_t smallest = i;
        for (uint32_t j = i + 1; j < count; ++j)
            if (records.Key(j) < records.Key(smallest)) smallest = j;
        if (smallest != i) records.Exchange(i, smallest);
    }
}
