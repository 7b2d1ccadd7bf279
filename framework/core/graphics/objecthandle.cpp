// The process handle table: slots with generations and a free list.
#include "framework/core/graphics/objecthandle.h"

#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;
constexpr uint32_t kMaxSlots = kIndexMask;  // ids index + 1 stay within the mask

struct Slot {
    const void* object;
    uint32_t generation;
};

struct HandleTable {
    std::vector<Slot> slots;
    std::vector<uint32_t> free;
    std::unordered_map<const void*, uint32_t> byObject;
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
    const auto found = t.byObject.find(object);
    if (found != t.byObject.end()) return MakeId(found->second, t.slots[found->second].generation);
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
    t.byObject.emplace(object, index);
    return MakeId(index, t.slots[index].generation);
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
    const auto found = t.byObject.find(object);
    if (found == t.byObject.end()) return;
    Slot& slot = t.slots[found->second];
    slot.object = nullptr;
    slot.generation = (slot.generation + 1) & kGenerationMask;
    t.free.push_back(found->second);
    t.byObject.erase(found);
}
