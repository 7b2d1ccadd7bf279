// Filter words, the table of live query records, and the pair rule.

#include "physics/collisionfilter.h"

#include <cstdio>
#include <vector>

#include "framework/core/entity/entity.h"
#include "physics/physicsassert.h"
#include "physics/physicsproperty.h"

// Decides from two 32-bit filter words whether two objects collide or a query may hit, and keeps
// the table that leads from a detailed word back to its record. A record enters the table in its
// constructor and leaves it in its destructor. The kit's four tests fetch the two words and end in
// the two-word IsCollisionEnabled, which chooses a rule by the kinds of the words. The table and
// the current collision id are shared by all filters; the id must be set before the rule runs,
// since ignore lists are compared with it.
const PhysicsKit::ClassInfo CollisionFilter::s_class = {"CollisionFilter",
                                                        &PhysicsKit::GroupFilter::s_class};

namespace {

// A detailed word's 30 bits: the slot in the low 14, a generation above it,
// so a word outliving its record (or one no record had) finds no record.
constexpr uint32_t kSlotBits = 14;
constexpr uint32_t kSlotCount = 1u << kSlotBits;
constexpr uint32_t kSlotMask = kSlotCount - 1;
constexpr uint32_t kGenerationMask = COLLISIONFILTER_HANDLE_MASK >> kSlotBits;

struct RecordSlot {
    CollisionQueryFilter* record = nullptr;
    uint32_t generation = 0;  // 0 is never handed out
};

// A slot's index is part of the handles given out for it, so slots are reused but never erased or
// moved to another index; freeSlots lists the indexes whose record is null.
struct QueryRecordTable {
    std::vector<RecordSlot> slots;
    std::vector<uint32_t> freeSlots;
};
// Made on first use and never destroyed, so records with static storage may
// come and go before and after every other static.
QueryRecordTable& Records() {
    static QueryRecordTable* table = new QueryRecordTable;
    return *table;
}

uint32_t MakeHandle(uint32_t slot, uint32_t generation) {
    // Slot 3 in generation 2 gives (2 << 14) | 3 = 0x8003.
    return (generation << kSlotBits) | slot;
}

// Registers a record; 0 (no record) with an assertion when the table is full.
uint32_t AddRecord(CollisionQueryFilter* record) {
    uint32_t slot;
    if (!Records().freeSlots.empty()) {
        slot = Records().freeSlots.back();
        Records().freeSlots.pop_back();
    } else {
        const bool roomForRecord = Records().slots.size() < kSlotCount;
        PHYSICS_ASSERT_MSG(roomForRecord, "roomForRecord", "More than %u live query filters",
                           kSlotCount);
        if (!roomForRecord) return 0;
        slot = static_cast<uint32_t>(Records().slots.size());
        Records().slots.emplace_back();
    }
    // Taken only now, because emplace_back may move the slots and leave an earlier reference
    // dangling.
    RecordSlot& entry = Records().slots[slot];
    entry.generation = (entry.generation + 1) & kGenerationMask;
    // After 0xFFFF the count wraps to 0 and goes on at 1. A generation of 0 would give slot 0 the
    // handle 0, which stands for no record.
    if (entry.generation == 0) entry.generation = 1;
    entry.record = record;
    return MakeHandle(slot, entry.generation);
}

void DropRecord(uint32_t handle) {
    if (handle == 0) return;
    const uint32_t slot = handle & kSlotMask;
    if (slot >= Records().slots.size()) return;
    RecordSlot& entry = Records().slots[slot];
    // A handle of another generation must not free the slot's present record.
    if (MakeHandle(slot, entry.generation) != handle) return;
    // The generation stays as it is: the null pointer stops old words now, and the increment in
    // AddRecord stops them once the slot is reused.
    entry.record = nullptr;
    Records().freeSlots.push_back(slot);
}

CollisionQueryFilter* FindRecord(uint32_t handle) {
    const uint32_t slot = handle & kSlotMask;
    if (slot >= Records().slots.size()) return nullptr;
    const RecordSlot& entry = Records().slots[slot];
    // Handle 0 finds nothing even when slot 0 is live, since its generation is then at least 1.
    if (entry.record == nullptr || MakeHandle(slot, entry.generation) != handle) return nullptr;
    return entry.record;
}

// Both top bits are compared, so a material mask with bit 30 set (0xC0000000) is not mistaken for
// a detailed word.
bool IsDetailed(uint32_t word) {
    return (word & COLLISIONFILTER_KIND_MASK) == COLLISIONFILTER_DETAILED;
}
bool IsMaterialMask(uint32_t word) { return (word & COLLISIONFILTER_ISMATERIALMASK_MASK) != 0; }
uint32_t LayerOf(uint32_t word) { return word & COLLISIONFILTER_LAYER_MASK; }
uint32_t MaterialOf(uint32_t word) {
    return (word >> COLLISIONFILTER_MATERIAL_SHIFT) & COLLISIONFILTER_MATERIAL_MASK;
}
uint32_t EntityIdOf(uint32_t word) {
    return (word >> COLLISIONFILTER_ENTITYID_SHIFT) & COLLISIONFILTER_ENTITYID_MASK;
}
bool HasBit(uint32_t bits, uint32_t n) { return ((bits >> n) & 1u) != 0; }

// The simple word behind any word: itself, or a detailed word's record's
// own (0 when the record is gone).
uint32_t SimpleWordOf(uint32_t word) {
    // Material masks come back unchanged too, so reading a layer from one yields its lowest five
    // material flags.
    if (!IsDetailed(word)) return word;
    const CollisionQueryFilter* record = CollisionFilter::GetQueryFilter(word);
    return record != nullptr ? record->filterInfo : 0;
}

}  // namespace

// ---- query records ----

CollisionQueryFilter::CollisionQueryFilter(uint32_t layerMask_, uint32_t materialMask_,
                                           const uint32_t* ignoreIds_, uint32_t ignoreCount_)
    : filterInfo(CollisionFilter::MakeFilterInfo(0, 31, 0)),
      layerMask(layerMask_),
      materialMask(materialMask_),
      ignoreIds(ignoreIds_),
      ignoreCount(ignoreCount_) {
    Register();
}

CollisionQueryFilter::CollisionQueryFilter(uint32_t layer, TEntityID entityId,
                                           uint32_t layerMask_, uint32_t materialMask_,
                                           const uint32_t* ignoreIds_, uint32_t ignoreCount_)
    : filterInfo(CollisionFilter::MakeFilterInfo(layer, 31, entityId)),
      layerMask(layerMask_),
      materialMask(materialMask_),
      ignoreIds(ignoreIds_),
      ignoreCount(ignoreCount_),
      m_entityId(entityId) {
    Register();
}

// The handle is not copied but obtained from Register, because the table entry has to point at
// this object. Only the pointer to the ignore array is copied, so both records read the caller's
// one array.
CollisionQueryFilter::CollisionQueryFilter(const CollisionQueryFilter& other)
    : filterInfo(other.filterInfo),
      layerMask(other.layerMask),
      materialMask(other.materialMask),
      ignoreIds(other.ignoreIds),
      ignoreCount(other.ignoreCount),
      m_entityId(other.m_entityId) {
    Register();
}

// Words already made from this record now lead to the new settings. Copying m_handle would make
// this record's destructor drop the other record's slot and leave its own entry pointing at a dead
// object.
CollisionQueryFilter& CollisionQueryFilter::operator=(const CollisionQueryFilter& other) {
    filterInfo = other.filterInfo;
    layerMask = other.layerMask;
    materialMask = other.materialMask;
    ignoreIds = other.ignoreIds;
    ignoreCount = other.ignoreCount;
    m_entityId = other.m_entityId;
    return *this;  // keeps its own word
}

CollisionQueryFilter::~CollisionQueryFilter() { DropRecord(m_handle); }

void CollisionQueryFilter::Register() { m_handle = AddRecord(this); }

// Scans the list in order, so its cost grows with ignoreCount in each test that reaches it. The
// count is not read when the array is null.
bool CollisionQueryFilter::Ignores(uint32_t entityId) const {
    if (ignoreIds == nullptr) return false;
    for (uint32_t i = 0; i < ignoreCount; ++i) {
        if (ignoreIds[i] == entityId) return true;
    }
    return false;
}

// ---- words ----

uint32_t CollisionFilter::MakeFilterInfo(uint32_t layerId, uint32_t materialId,
                                         TEntityID entityId) {
    PHYSICS_ASSERT_MSG(layerId <= COLLISIONFILTER_LAYER_MASK,
                       "layerId<=COLLISIONFILTER_LAYER_MASK",
                       "Invalid layerId %d Note, it should not me a mask here",
                       static_cast<int>(layerId));
    PHYSICS_ASSERT_MSG(materialId < 32, "materialId<32",
                       "MaterialId out of range: it should be a bit number, NOT a mask.");
    PHYSICS_ASSERT(entityId != static_cast<TEntityID>(-1),
                   "entityId!=static_cast<TEntityID>(-1)");
    PHYSICS_ASSERT(entityId < (1u << 12), "entityId < (1<<12)");
    // Layer 8, material 31 and entity 5 give 0x50000 | 0x3E0 | 8 = 0x503E8. Masking keeps an
    // oversized value out of the neighbouring fields, so layer 33 becomes 1, and bits 30 and 31
    // stay clear, so the result is a simple word whatever the input.
    return ((entityId & COLLISIONFILTER_ENTITYID_MASK) << COLLISIONFILTER_ENTITYID_SHIFT) |
           ((materialId & COLLISIONFILTER_MATERIAL_MASK) << COLLISIONFILTER_MATERIAL_SHIFT) |
           (layerId & COLLISIONFILTER_LAYER_MASK);
}

uint32_t CollisionFilter::MakeDetailedFilterInfo(const CollisionQueryFilter& record) {
    const uintptr_t filterInfo = reinterpret_cast<uintptr_t>(&record);
    PHYSICS_ASSERT((filterInfo & 0x3) == 0, "(filterInfo&0x3)==0");
    // The address serves only the assertion above; the word comes from the handle. A record that
    // got no slot has handle 0 and gives 0x40000000, which GetQueryFilter resolves to null.
    return (record.GetHandle() & COLLISIONFILTER_HANDLE_MASK) | COLLISIONFILTER_DETAILED;
}

CollisionQueryFilter* CollisionFilter::GetQueryFilter(uint32_t word) {
    if (!IsDetailed(word)) return nullptr;
    CollisionQueryFilter* pRecord = FindRecord(word & COLLISIONFILTER_HANDLE_MASK);
    PHYSICS_ASSERT_MSG(pRecord != nullptr, "pRecord",
                       "Detailed filter word 0x%08x names no live query filter", word);
    return pRecord;
}

uint32_t CollisionFilter::GetLayer(uint32_t word) { return LayerOf(SimpleWordOf(word)); }
uint32_t CollisionFilter::GetMaterial(uint32_t word) { return MaterialOf(SimpleWordOf(word)); }
uint32_t CollisionFilter::GetEntityId(uint32_t word) { return EntityIdOf(SimpleWordOf(word)); }

void CollisionFilter::FormatFilterInfo(char* buffer, size_t size, uint32_t word) {
    if (buffer == nullptr || size == 0) return;
    const uint32_t simple = SimpleWordOf(word);
    std::snprintf(buffer, size, IsDetailed(word) ? "Layer=%d Material=%d EntityId=%d (+detailed)"
                                                 : "Layer=%d Material=%d EntityId=%d",
                  static_cast<int>(LayerOf(simple)), static_cast<int>(MaterialOf(simple)),
                  static_cast<int>(EntityIdOf(simple)));
}

// ---- the pair rule ----

bool CollisionFilter::RecordAgainstWord(const CollisionQueryFilter& record, uint32_t word) {
    // Mask words are settled by materials alone, without the ignore list: materialMask 0x6 against
    // 0x80000004 shares bit 2 and passes.
    if (IsMaterialMask(word)) return (record.materialMask & word) != 0;
    const uint32_t layer = LayerOf(word);
    // With layerMask 0x120, layers 5 and 8 pass this line and layer 3 is refused.
    if (layer != 0 && !HasBit(record.layerMask, layer)) return false;
    // The word's own entity id is not compared: the current collision id
    // stands for the entity of the object under test.
    return !record.Ignores(s_currentCollisionId);
}

// Both records must accept each other, so swapping a and b changes nothing. Neither the material
// masks nor the current collision id are consulted.
bool CollisionFilter::RecordAgainstRecord(const CollisionQueryFilter& a,
                                          const CollisionQueryFilter& b) {
    const uint32_t layerA = LayerOf(a.filterInfo);
    const uint32_t layerB = LayerOf(b.filterInfo);
    if (layerB != 0 && !HasBit(a.layerMask, layerB)) return false;
    if (layerA != 0 && !HasBit(b.layerMask, layerA)) return false;
    // Each record's own entity, not its word's field, whose 0 would also
    // stand for the first entity.
    if (b.Ignores(a.GetEntityId()) || a.Ignores(b.GetEntityId())) return false;
    return true;
}

bool CollisionFilter::IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const {
    PHYSICS_ASSERT_MSG((infoA & COLLISIONFILTER_ISMATERIALMASK_MASK) == 0,
                       "(infoA&COLLISIONFILTER_ISMATERIALMASK_MASK)==0",
                       "Attempting to collide with a set of material flags as the first param");
    if (IsDetailed(infoA)) {
        const CollisionQueryFilter* recordA = GetQueryFilter(infoA);
        if (recordA == nullptr) return false;
        if (IsDetailed(infoB)) {
            const CollisionQueryFilter* recordB = GetQueryFilter(infoB);
            return recordB != nullptr && RecordAgainstRecord(*recordA, *recordB);
        }
        return RecordAgainstWord(*recordA, infoB);
    }
    // With material 2 in infoA, mask 0x80000004 has bit 2 set and passes. Material 31 tests the
    // flag bit itself, which every mask word has set.
    if (IsMaterialMask(infoB)) return HasBit(infoB, MaterialOf(infoA));
    if (IsDetailed(infoB)) {
        const CollisionQueryFilter* recordB = GetQueryFilter(infoB);
        return recordB != nullptr && RecordAgainstWord(*recordB, infoA);
    }
    // Two objects of one entity never collide with each other.
    const uint32_t entityA = EntityIdOf(infoA);
    // Entity 0 is excluded, since it means no entity in a simple word and would otherwise stop all
    // such objects from colliding.
    if (entityA != 0 && entityA == EntityIdOf(infoB)) return false;
    return IsLayerPairEnabled(infoA, infoB);
}

// ---- the kit's tests ----

void CollisionFilter::SetCurrentCollisionIdFrom(const PhysicsKit::Collidable& target) {
    const Entity* entity = PhysicsProperty::GetEntityFromCollidable(&target);
    // The id stays set after the test, so a later call that does not set it reads this one.
    s_currentCollisionId = entity != nullptr ? entity->GetCollisionId() : kNoCollisionId;
}

bool CollisionFilter::IsCollisionEnabled(const PhysicsKit::Collidable& a,
                                         const PhysicsKit::Collidable& b) const {
    const uint32_t infoA = a.GetCollisionFilterInfo(), infoB = b.GetCollisionFilterInfo();
    // Only a record reads the current id: the entity lookup waits for one.
    if (IsDetailed(infoA) || IsDetailed(infoB)) SetCurrentCollisionIdFrom(b);
    return IsCollisionEnabled(infoA, infoB);
}

bool CollisionFilter::IsCollisionEnabled(const PhysicsKit::CollisionInput&,
                                         const PhysicsKit::CdBody& a, const PhysicsKit::CdBody&,
                                         const PhysicsKit::ShapeCollection& collectionB,
                                         PhysicsKit::ShapeKey key) const {
    const uint32_t infoB = collectionB.GetCollisionFilterInfo(key);
    // Warns (and gives 0) when a keyed body has no collection parent.
    const uint32_t infoA = GetCdBodyFilterInfo(a);
    // Clears any id left by an earlier test, which a record's ignore list would otherwise be
    // compared with.
    s_currentCollisionId = kNoCollisionId;
    return IsCollisionEnabled(infoA, infoB);
}

bool CollisionFilter::IsCollisionEnabled(const PhysicsKit::WorldRayCastInput& input,
                                         const PhysicsKit::ShapeCollection& collection,
                                         PhysicsKit::ShapeKey key) const {
    // The current collision id is not set here, so a record's ignore list is compared with
    // whatever id was set last.
    return IsCollisionEnabled(input.filterInfo, collection.GetCollisionFilterInfo(key));
}

bool CollisionFilter::IsCollisionEnabled(const PhysicsKit::WorldRayCastInput& input,
                                         const PhysicsKit::Collidable& collidable) const {
    const uint32_t info = collidable.GetCollisionFilterInfo();
    if (IsDetailed(input.filterInfo) || IsDetailed(info)) SetCurrentCollisionIdFrom(collidable);
    return IsCollisionEnabled(input.filterInfo, info);
}
