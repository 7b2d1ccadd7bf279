#pragma once

// Collidables, the collision filter interface, and what queries take and
// give: ray and cast inputs, outputs, and the collectors that gather hits.
//
// Threads: main thread only; collectors and filters are called synchronously
// inside a world step or a query. A CdBody or Collidable handed to a
// collector or filter is valid only during that call.

#include <cfloat>
#include <cstdint>
#include <vector>

#include "platform/physics/kitshape.h"

class btCollisionObject;

namespace PhysicsKit {

class WorldObject;

enum CollidableType : uint8_t {
    kCollidableStandalone = 0,  // a query volume of its own, in no world
    kCollidableBody = 1,
    kCollidablePhantom = 2,
};

// A shape placed in the world with a filter word. Bodies and phantoms own
// theirs; a standalone one (a query volume) is made by its user, holds a
// reference on its shape, and is placed with SetTransform.
class Collidable {
public:
    explicit Collidable(const Shape* shape = nullptr, uint32_t filterInfo = 0);
    ~Collidable();
    Collidable(const Collidable&) = delete;
    Collidable& operator=(const Collidable&) = delete;

    const Shape* GetShape() const { return m_shape; }
    // Standalone collidables only (a body's shape is fixed at creation).
    bool SetShape(const Shape* shape);
    uint32_t GetCollisionFilterInfo() const { return m_filterInfo; }
    // Takes effect for new pairs at once and for existing pairs in the next
    // narrow phase; the world's filter update re-evaluates broad-phase pairs.
    void SetCollisionFilterInfo(uint32_t filterInfo) { m_filterInfo = filterInfo; }
    WorldObject* GetOwner() const { return m_owner; }
    CollidableType GetType() const { return m_type; }
    Transform GetTransform() const;
    // Standalone collidables only; refused when not finite.
    bool SetTransform(const Transform& transform);

    // Internal to the layer: the Bullet object that stands for this collidable.
    btCollisionObject* GetBulletObject() const;
    // Internal to the layer: names this collidable's Bullet object and shape
    // as they are now, changing whenever either is replaced, so what a pair
    // test keeps for them is never used for another collidable or shape.
    uint64_t GetPairStamp() const { return m_pairStamp; }

private:
    friend class WorldObject;
    friend class RigidBody;
    friend class Phantom;
    friend class AabbPhantom;
    friend class ShapePhantom;
    friend class World;
    // Gives the collidable to its owner, with the Bullet object it owns from now on.
    void Bind(WorldObject* owner, CollidableType type, btCollisionObject* object);
    // After the Bullet object or its shape is replaced.
    void Restamp();

    const Shape* m_shape = nullptr;
    uint32_t m_filterInfo = 0;
    WorldObject* m_owner = nullptr;
    CollidableType m_type = kCollidableStandalone;
    mutable btCollisionObject* m_object = nullptr;
    bool m_ownsObject = false;
    mutable uint64_t m_pairStamp = 0;
};

// A collision body: a shape, the key of that shape inside its parent (or
// kInvalidShapeKey for a whole shape), the parent body, and the root collidable.
struct CdBody {
    const Shape* shape = nullptr;
    ShapeKey shapeKey = kInvalidShapeKey;
    const CdBody* parent = nullptr;
    const Collidable* rootCollidable = nullptr;
};

struct CollisionInput {
    float tolerance = 0.1f;  // points up to this far apart count as close
};

struct WorldRayCastInput {
    Vector4 from;
    Vector4 to;
    // When set, the children of collections (triangles, list children) are
    // filtered by their own words too.
    bool enableShapeCollectionFilter = false;
    uint32_t filterInfo = 0;
};

struct WorldRayCastOutput {
    float hitFraction = 1.0f;  // along from -> to; 1 when nothing was hit
    Vector4 normal;
    ShapeKey shapeKey = kInvalidShapeKey;
    const Collidable* rootCollidable = nullptr;
    bool HasHit() const { return rootCollidable != nullptr; }
    void Reset() { *this = WorldRayCastOutput{}; }
};

struct LinearCastInput {
    Vector4 to;  // where the collidable's origin ends
    float maxExtraPenetration = 0.01f;
    float startPointTolerance = 0.01f;
};

// A contact or cast point: position, normal (pointing from B to A), distance
// (for a cast: the fraction of the path), and the two bodies.
struct CdPoint {
    Vector4 position;
    Vector4 normal;
    float distance = 0.0f;
    const CdBody* bodyA = nullptr;
    const CdBody* bodyB = nullptr;
};

// ---- collectors ----

class CdPointCollector {
public:
    virtual ~CdPointCollector() = default;
    virtual void AddCdPoint(const CdPoint& point) = 0;
    virtual void Reset() { m_earlyOutDistance = FLT_MAX; }
    // Points farther than this are not worth reporting (a closest collector
    // lowers it as it finds closer ones).
    float GetEarlyOutDistance() const { return m_earlyOutDistance; }

protected:
    float m_earlyOutDistance = FLT_MAX;
};

// What a collector keeps of one point: the point and the two collidables.
struct CollectedPoint {
    Vector4 position;
    Vector4 normal;
    float distance = 0.0f;
    const Collidable* collidableA = nullptr;
    const Collidable* collidableB = nullptr;
    ShapeKey shapeKeyA = kInvalidShapeKey;
    ShapeKey shapeKeyB = kInvalidShapeKey;
};
CollectedPoint Collect(const CdPoint& point);

class AllCdPointCollector : public CdPointCollector {
public:
    void AddCdPoint(const CdPoint& point) override { hits.push_back(Collect(point)); }
    void Reset() override;
    // Sorts the hits by distance, nearest first.
    void SortHits();
    std::vector<CollectedPoint> hits;
};

class ClosestCdPointCollector : public CdPointCollector {
public:
    void AddCdPoint(const CdPoint& point) override;
    void Reset() override;
    bool HasHit() const { return m_hasHit; }
    const CollectedPoint& GetHit() const { return m_hit; }

private:
    bool m_hasHit = false;
    CollectedPoint m_hit;
};

// Passes points on with A and B swapped and the normal reversed.
class FlippedCdPointCollector : public CdPointCollector {
public:
    explicit FlippedCdPointCollector(CdPointCollector& inner) : m_inner(inner) {}
    void AddCdPoint(const CdPoint& point) override;

private:
    CdPointCollector& m_inner;
};

class CdBodyPairCollector {
public:
    virtual ~CdBodyPairCollector() = default;
    virtual void AddCdBodyPair(const CdBody& bodyA, const CdBody& bodyB) = 0;
    virtual void Reset() { m_earlyOut = false; }
    // Set by a collector that needs no more pairs; queries stop.
    bool GetEarlyOut() const { return m_earlyOut; }

protected:
    bool m_earlyOut = false;
};

struct CollectedPair {
    const Collidable* collidableA = nullptr;
    ShapeKey shapeKeyA = kInvalidShapeKey;
    const Collidable* collidableB = nullptr;
    ShapeKey shapeKeyB = kInvalidShapeKey;
};

class AllCdBodyPairCollector : public CdBodyPairCollector {
public:
    void AddCdBodyPair(const CdBody& bodyA, const CdBody& bodyB) override;
    void Reset() override;
    std::vector<CollectedPair> pairs;
};

class FlippedCdBodyPairCollector : public CdBodyPairCollector {
public:
    explicit FlippedCdBodyPairCollector(CdBodyPairCollector& inner) : m_inner(inner) {}
    void AddCdBodyPair(const CdBody& bodyA, const CdBody& bodyB) override;

private:
    CdBodyPairCollector& m_inner;
};

class RayHitCollector {
public:
    virtual ~RayHitCollector() = default;
    // One hit: the body hit (its shape key and root collidable) and where.
    virtual void AddRayHit(const CdBody& body, const WorldRayCastOutput& hit) = 0;
    virtual void Reset() { m_earlyOutHitFraction = 1.0f; }
    // Hits beyond this fraction are not reported.
    float GetEarlyOutHitFraction() const { return m_earlyOutHitFraction; }

protected:
    float m_earlyOutHitFraction = 1.0f;
};

class AllRayHitCollector : public RayHitCollector {
public:
    void AddRayHit(const CdBody& body, const WorldRayCastOutput& hit) override;
    void Reset() override;
    void SortHits();
    std::vector<WorldRayCastOutput> hits;
};

class ClosestRayHitCollector : public RayHitCollector {
public:
    void AddRayHit(const CdBody& body, const WorldRayCastOutput& hit) override;
    void Reset() override;
    bool HasHit() const { return m_hit.HasHit(); }
    const WorldRayCastOutput& GetHit() const { return m_hit; }

private:
    WorldRayCastOutput m_hit;
};

// ---- the collision filter ----

// Decides which pairs may collide and which candidates a query may hit. The
// world asks it in the broad phase, in every narrow-phase step, for each child
// of a collection against a body, and for each candidate of a ray or query.
class WorldFilter : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    virtual bool IsCollisionEnabled(const Collidable& a, const Collidable& b) const = 0;
    // Child `key` of `collectionB` (the shape of body B) against body A.
    virtual bool IsCollisionEnabled(const CollisionInput& input, const CdBody& a, const CdBody& b,
                                    const ShapeCollection& collectionB, ShapeKey key) const = 0;
    virtual bool IsCollisionEnabled(const WorldRayCastInput& input,
                                    const ShapeCollection& collection, ShapeKey key) const = 0;
    virtual bool IsCollisionEnabled(const WorldRayCastInput& input,
                                    const Collidable& collidable) const = 0;

    // The word of a body: its root collidable's for a whole shape; for a
    // child, its collection parent's word for its key (the nearest parent
    // whose shape is a collection or a bv tree). False (word 0) when a keyed
    // body has no such parent.
    static bool FindCdBodyFilterInfo(const CdBody& body, uint32_t& word);
    // The same, with warning kReportNoShapeCollection when there is no parent.
    static uint32_t GetCdBodyFilterInfo(const CdBody& body);
};

// 32 collision layers (the low 5 bits of a word) and a symmetric table of
// which pairs collide; layer 0 collides with every layer, always.
class GroupFilter : public WorldFilter {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    static constexpr uint32_t kLayerMask = 31;
    GroupFilter();  // every pair enabled
    // For every layer in A, enable (disable) every layer in B, and back.
    void EnableLayerPairs(uint32_t layerBitsA, uint32_t layerBitsB);
    void DisableLayerPairs(uint32_t layerBitsA, uint32_t layerBitsB);
    uint32_t GetLayerMask(int layer) const { return m_masks[layer & kLayerMask]; }
    // Sets one layer's mask as it stands (data that stores the table).
    void SetLayerMask(int layer, uint32_t mask) { m_masks[layer & kLayerMask] = mask; }
    bool IsLayerPairEnabled(uint32_t wordA, uint32_t wordB) const {
        return (m_masks[wordA & kLayerMask] >> (wordB & kLayerMask)) & 1u;
    }

    bool IsCollisionEnabled(const Collidable& a, const Collidable& b) const override;
    bool IsCollisionEnabled(const CollisionInput& input, const CdBody& a, const CdBody& b,
                            const ShapeCollection& collectionB, ShapeKey key) const override;
    bool IsCollisionEnabled(const WorldRayCastInput& input, const ShapeCollection& collection,
                            ShapeKey key) const override;
    bool IsCollisionEnabled(const WorldRayCastInput& input,
                            const Collidable& collidable) const override;

private:
    uint32_t m_masks[32];
};

// ---- query functions for the layer's own shape types ----

// How a query of collidable A runs against a collidable B whose shape is of a
// registered type (B's shape has the type). The world calls these instead of
// Bullet's own tests; with A of the type it swaps the two and flips the
// results back. Pairs with a registered type get no permanent contacts: when
// two bodies of such a pair meet, createAgent (when given) hears it once per
// pair and nothing is made.
struct ShapeQueryFunctions {
    void (*createAgent)(const Collidable& a, const Collidable& b) = nullptr;
    void (*getPenetrations)(const Collidable& a, const Collidable& b, const CollisionInput& input,
                            CdBodyPairCollector& collector) = nullptr;
    void (*getClosestPoints)(const Collidable& a, const Collidable& b, const CollisionInput& input,
                             CdPointCollector& collector) = nullptr;
    void (*linearCast)(const Collidable& a, const Collidable& b, const LinearCastInput& input,
                       CdPointCollector& castCollector, CdPointCollector* startCollector) = nullptr;
};

// For types kShapeUser to kShapeTypeMax - 1; false (with a report) otherwise.
// The registry is cleared when the base system starts and quits.
bool RegisterShapeQueryFunctions(int32_t shapeType, const ShapeQueryFunctions& functions);
const ShapeQueryFunctions* GetShapeQueryFunctions(int32_t shapeType);

// The kit's own tests of one pair, whatever the types of their shapes (the
// registered functions are not asked): what a registered type's functions
// run once their own work is done. Collections answer by child key. The pair
// is tested in the world of B's owner (else A's); with neither in a world
// nothing is found.
void GetPairPenetrations(const Collidable& a, const Collidable& b, const CollisionInput& input,
                         CdBodyPairCollector& collector);
void GetPairClosestPoints(const Collidable& a, const Collidable& b, const CollisionInput& input,
                          CdPointCollector& collector);
// Casts A's convex shape from where it is to input.to against B alone: hits to
// the cast collector, points within startPointTolerance at the start to the
// start collector. False (reported) when A's shape is not convex.
bool LinearCastPair(const Collidable& a, const Collidable& b, const LinearCastInput& input,
                    CdPointCollector& castCollector, CdPointCollector* startCollector);

}  // namespace PhysicsKit
