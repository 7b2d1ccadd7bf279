// The process handle table: slots with generations and a free list.
#include "framework/core/graphics/objecthandle.h"

#include <cstddef>
#include <vector>

namespace {

constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;
constexpr uint32_t kMaxSlots = kIndexMask;  // ids index + 1 stay within the mask
// Room made with the table for the objects a level names at once, so that
// naming one in a running frame takes no memory.
constexpr size_t kInitialSlots = 4096;

struct Slot {
    const void* object;
    uint32_t generation;
};

// Object to slot, by open addressing over a power-of-two array of buckets
// kept at most half full; an empty bucket holds null. Nothing is allocated
// by a lookup, an insertion within the room or an erasure.
class ObjectIndex {
public:
    explicit ObjectIndex(size_t buckets) : m_buckets(buckets, Bucket{nullptr, 0}) {}

    // The object's slot, or -1.
    int64_t Find(const void* object) const {
        for (size_t b = Home(object);; b = Next(b)) {
            if (m_buckets[b].object == object) return m_buckets[b].index;
            if (m_buckets[b].object == nullptr) return -1;
        }
    }
    void Insert(const void* object, uint32_t index) {
        if ((m_count + 1) * 2 > m_buckets.size()) Grow();
        size_t b = Home(object);
        while (m_buckets[b].object != nullptr) b = Next(b);
        m_buckets[b] = {object, index};
        ++m_count;
    }
    void Erase(const void* object) {
        size_t hole = Home(object);
        while (m_buckets[hole].object != object) {
            if (m_buckets[hole].object == nullptr) return;
            hole = Next(hole);
        }
        // Moves back each later entry of the run that may sit in the hole,
        // so that every entry stays reachable from its home bucket.
        for (size_t b = Next(hole); m_buckets[b].object != nullptr; b = Next(b)) {
            const size_t home = Home(m_buckets[b].object);
            const bool between = hole <= b ? (hole < home && home <= b) : (hole < home || home <= b);
            if (between) continue;
            m_buckets[hole] = m_buckets[b];
            hole = b;
        }
        m_buckets[hole] = {nullptr, 0};
        --m_count;
    }

private:
    struct Bucket {
        const void* object;
        uint32_t index;
    };

    size_t Home(const void* object) const {
        // Fibonacci hashing of the address: its low bits are alignment.
        const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (m_buckets.size() - 1);
    }
    size_t Next(size_t b) const { return (b + 1) & (m_buckets.size() - 1); }
    void Grow() {
        std::vector<Bucket> old(m_buckets.size() * 2, Bucket{nullptr, 0});
        old.swap(m_buckets);
        m_count = 0;
        for (const Bucket& bucket : old)
            if (bucket.object != nullptr) Insert(bucket.object, bucket.index);
    }

    std::vector<Bucket> m_buckets;
    size_t m_count = 0;
};

struct HandleTable {
    HandleTable() : byObject(kInitialSlots * 2) {
        slots.reserve(kInitialSlots);
        free.reserve(kInitialSlots);
    }
    std::vector<Slot> slots;
    std::vector<uint32_t> free;
    ObjectIndex byObject;
};

// Never destroyed: ids may be asked for by objects torn down at exit.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

uint32_t MakeId(uint32_t index, uint32_t generation) { return (generation & kGenerationMask) << kIndexBits | (index + 1); }

}  // namespace

uint32_t ObjectHandleOf(const void* object) {
    if (object == nullptr) return 0;
    HandleTable& t = Table();
    const int64_t found = t.byObject.Find(object);
    if (found >= 0) return MakeId(uint32_t(found), t.slots[size_t(found)].generation);
    uint32_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        if (t.slots.size() >= kMaxSlots) return 0;
        index = uint32_t(t.slots.size());
        t.slots.push_back({nullptr, 1});
    }
    t.slots[index].object = object;
    t.byObject.Insert(object, index);
    return MakeId(index, t.slots[index].generation);
}

uint32_t ObjectHandleFind(const void* object) {
    if (object == nullptr) return 0;
    HandleTable& t = Table();
    const int64_t found = t.byObject.Find(object);
    return found >= 0 ? MakeId(uint32_t(found), t.slots[size_t(found)].generation) : 0;
}

void* ObjectHandleGet(uint32_t id) {
    if (id == 0) return nullptr;
    HandleTable& t = Table();
    const uint32_t index = (id & kIndexMask) - 1;
    if (index >= t.slots.size()) return nullptr;
    const Slot& slot = t.slots[index];
    if (slot.object == nullptr || (slot.generation & kGenerationMask) != id >> kIndexBits) return nullptr;
    return const_cast<void*>(slot.object);
}

void ObjectHandleRelease(const void* object) {
    HandleTable& t = Table();
    const int64_t found = t.byObject.Find(object);
    if (found < 0) return;
    Slot& slot = t.slots[size_t(found)];
    slot.object = nullptr;
    slot.generation = (slot.generation + 1) & kGenerationMask;
    t.free.push_back(uint32_t(found));
    t.byObject.Erase(object);
}

uint32_t ObjectHandleCount() {
    const HandleTable& t = Table();
    return uint32_t(t.slots.size() - t.free.size());
}
