#pragma once

// Collision filter words and the world's collision filter.
//
// Every physics object and query carries one 32-bit filter word:
// - simple (bits 31-30 = 00): bits 0-4 layer, 5-9 material bit number,
//   16-27 entity collision id (0: no entity, as the stored data has it; the
//   rule below never reads it as the entity of the object under test);
// - material mask (bit 31 set): bits 0-30 select materials; only ever the
//   second word of a test;
// - detailed (bits 31-30 = 01): bits 0-29 name a live CollisionQueryFilter
//   (a slot and generation in a table of live records, so a word never
//   carries an address), whose own simple word gives its layer, material and
//   entity.
// CollisionFilter decides from two words whether two objects collide or a
// query may hit an object; one fixed layer matrix says which layers meet.
//
// Main thread only: the filter runs inside the world's step and queries, and
// the current collision id is one unlocked global. Misuse asserts and goes on
// with the masked or empty result stated at each function; a detailed word
// whose record is gone resolves to no record, with a report.

#include <cstddef>
#include <cstdint>

#include "platform/physics/kitquery.h"

using TEntityID = uint32_t;

// The collision id of "no entity" wherever the filter compares ids (the
// current collision id, ignore lists, a record's entity): no entity has it,
// since every live entity's id is below 4096, so the first entity (id 0) can
// be told from the world and from objects without an entity.
constexpr TEntityID kNoCollisionId = 0xFFFFFFFFu;

enum : uint32_t {
    COLLISIONFILTER_LAYER_MASK = 31,
    COLLISIONFILTER_MATERIAL_SHIFT = 5,
    COLLISIONFILTER_MATERIAL_MASK = 31,
    COLLISIONFILTER_ENTITYID_SHIFT = 16,
    COLLISIONFILTER_ENTITYID_MASK = 0xFFF,
    COLLISIONFILTER_ISMATERIALMASK_MASK = 0x80000000,
    COLLISIONFILTER_KIND_MASK = 0xC0000000,
    COLLISIONFILTER_DETAILED = 0x40000000,
    COLLISIONFILTER_HANDLE_MASK = 0x3FFFFFFF,
};

// What a query may hit: a set of layers (a target on layer 0 always passes),
// a material mask tested against mask words, and entity ids to ignore. A
// record that is a character's knows its entity, so that another record's
// ignore list can name it; any other record has none (kNoCollisionId). The
// record registers itself in the table of live records while it lives, so its
// detailed word stays valid exactly as long as the record. The ignore array
// stays the caller's and must outlive the record's use.
class CollisionQueryFilter {
public:
    // Own word: layer 0, material 31, no entity.
    CollisionQueryFilter(uint32_t layerMask, uint32_t materialMask, const uint32_t* ignoreIds,
                         uint32_t ignoreCount);
    // Own word: the layer and entity given, material 31 (a character's record).
    CollisionQueryFilter(uint32_t layer, TEntityID entityId, uint32_t layerMask,
                         uint32_t materialMask, const uint32_t* ignoreIds, uint32_t ignoreCount);
    // A copy is a record of its own, with a word of its own.
    CollisionQueryFilter(const CollisionQueryFilter& other);
    CollisionQueryFilter& operator=(const CollisionQueryFilter& other);
    ~CollisionQueryFilter();

    // Whether `entityId` is one of the ignored ids.
    bool Ignores(uint32_t entityId) const;
    // The bits 0-29 of the record's detailed word (0 when the table was full).
    uint32_t GetHandle() const { return m_handle; }
    // The entity the record belongs to, or kNoCollisionId.
    TEntityID GetEntityId() const { return m_entityId; }

    uint32_t filterInfo;
    uint32_t layerMask;
    uint32_t materialMask;
    const uint32_t* ignoreIds;
    uint32_t ignoreCount;

private:
    void Register();
    uint32_t m_handle = 0;
    TEntityID m_entityId = kNoCollisionId;
};

// The length of an ignore list that holds only `entityId`: 0 for
// kNoCollisionId, which names no entity to leave out.
inline uint32_t IgnoreCountFor(TEntityID entityId) { return entityId != kNoCollisionId ? 1u : 0u; }

class CollisionFilter : public PhysicsKit::GroupFilter {
    PHYSICSKIT_OBJECT(PhysicsKit::kMemoryClassBaseClass)
public:
    CollisionFilter() = default;

    // (entityId & 0xFFF) << 16 | (material & 31) << 5 | (layer & 31). A layer
    // or material above 31, an entity id of -1 or above 4095 asserts; the
    // fields are masked all the same.
    static uint32_t MakeFilterInfo(uint32_t layerId, uint32_t materialId, TEntityID entityId);
    // The record's word: its handle | 0x40000000.
    static uint32_t MakeDetailedFilterInfo(const CollisionQueryFilter& record);
    // The live record a detailed word names; null for any other kind of word,
    // and null with a report for a detailed word whose record is gone.
    static CollisionQueryFilter* GetQueryFilter(uint32_t word);

    // Bits 0-4, 5-9 and 16-27 of a word, or of its record's own word for a
    // detailed word (0 when its record is gone).
    static uint32_t GetLayer(uint32_t word);
    static uint32_t GetMaterial(uint32_t word);
    static uint32_t GetEntityId(uint32_t word);
    // "Layer=%d Material=%d EntityId=%d", with " (+detailed)" for a detailed
    // word; always terminated when size > 0.
    static void FormatFilterInfo(char* buffer, size_t size, uint32_t word);

    // The pair rule over this filter's layer matrix. A mask word as infoA
    // asserts; a detailed word whose record is gone never collides.
    bool IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const;

    // The entity of the collidable under test (its collision id), which
    // records compare with their ignore lists; kNoCollisionId for none. The two collidable
    // tests set it only when one of their words is detailed, since only a
    // record reads it.
    static uint32_t GetCurrentCollisionId() { return s_currentCollisionId; }
    static void SetCurrentCollisionId(uint32_t id) { s_currentCollisionId = id; }

    // The kit's four tests.
    bool IsCollisionEnabled(const PhysicsKit::Collidable& a,
                            const PhysicsKit::Collidable& b) const override;
    bool IsCollisionEnabled(const PhysicsKit::CollisionInput& input, const PhysicsKit::CdBody& a,
                            const PhysicsKit::CdBody& b,
                            const PhysicsKit::ShapeCollection& collectionB,
                            PhysicsKit::ShapeKey key) const override;
    bool IsCollisionEnabled(const PhysicsKit::WorldRayCastInput& input,
                            const PhysicsKit::ShapeCollection& collection,
                            PhysicsKit::ShapeKey key) const override;
    bool IsCollisionEnabled(const PhysicsKit::WorldRayCastInput& input,
                            const PhysicsKit::Collidable& collidable) const override;

private:
    static bool RecordAgainstWord(const CollisionQueryFilter& record, uint32_t word);
    static bool RecordAgainstRecord(const CollisionQueryFilter& a, const CollisionQueryFilter& b);
    static void SetCurrentCollisionIdFrom(const PhysicsKit::Collidable& target);

    static inline uint32_t s_currentCollisionId = kNoCollisionId;
};
