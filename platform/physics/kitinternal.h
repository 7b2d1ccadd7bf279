#pragma once

// Shared by the layer's sources only: the reporting helpers, conversions
// between the layer's math and Bullet's, and the state that Bullet's global
// callbacks read. Never included outside platform/physics.

#include <algorithm>
#include <memory>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include "platform/physics/kitworld.h"

// Report, then let the caller return its failure value.
#define KIT_ASSERT_MSG(id, text) ::PhysicsKit::RaiseAssert((id), (text), __FILE__, __LINE__)
#define KIT_WARN_MSG(id, text) ::PhysicsKit::RaiseWarning((id), (text), __FILE__, __LINE__)
// Checks a condition; when it fails, reports its text under `id` and returns
// `failValue` (empty in a function without result): the shape of ZU_CHECK_MSG.
#define KIT_CHECK(condition, failValue, id)          \
    do {                                             \
        if (!(condition)) {                          \
            KIT_ASSERT_MSG((id), #condition);        \
            return failValue;                        \
        }                                            \
    } while (false)

// Opens a MemoryOperation for the rest of the scope; when the memory is
// short (reported), returns `failValue` before anything is allocated.
#define KIT_CHECK_MEMORY(memoryClass, what, failValue)                            \
    ::PhysicsKit::MemoryOperation kitMemoryOperation((memoryClass), (what));      \
    if (!kitMemoryOperation) return failValue

namespace PhysicsKit {

struct LimitedHingeCinfo;
struct RagdollCinfo;

// Bullet's joints for the loaded hinge and ragdoll records (limits only;
// friction and motors are the caller's).
btHingeConstraint* MakeBulletHinge(btRigidBody& a, btRigidBody& b, const LimitedHingeCinfo& info);
btConeTwistConstraint* MakeBulletRagdollJoint(btRigidBody& a, btRigidBody& b, const RagdollCinfo& info);

// Allocations inside it never fail (they fall back on the reserve and the C
// library's heap), for the constructors of layer objects whose own
// allocation has already passed its check.
class NestedAllocations {
public:
    NestedAllocations();
    ~NestedAllocations();
    NestedAllocations(const NestedAllocations&) = delete;
    NestedAllocations& operator=(const NestedAllocations&) = delete;
};

// Bullet's allocation hooks, installed once before the first Bullet object.
void InstallBulletHooks();
// Frees the broad phase's blocks kept for reuse (the kit's stop, a new manager).
void FreeSpareBulletBlocks();
// Clears the registry of query functions for the layer's own shape types.
void ResetShapeQueryRegistry();
// Frees the contact records kept for reuse (the kit's stop).
void FreeSpareContactRecords();

inline btVector3 ToBt(const Vector4& v) { return btVector3(v.x, v.y, v.z); }
inline Vector4 FromBt(const btVector3& v, float w = 0.0f) { return {v.x(), v.y(), v.z(), w}; }
inline btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline btMatrix3x3 ToBt(const Rotation& r) {
    return btMatrix3x3(r.col[0].x, r.col[1].x, r.col[2].x, r.col[0].y, r.col[1].y, r.col[2].y,
                       r.col[0].z, r.col[1].z, r.col[2].z);
}
inline Rotation FromBt(const btMatrix3x3& m) {
    Rotation r;
    for (int c = 0; c < 3; ++c) r.col[c] = FromBt(m.getColumn(c));
    return r;
}
inline btTransform ToBt(const Transform& t) { return btTransform(ToBt(t.rotation), ToBt(t.translation)); }
inline Transform FromBt(const btTransform& t) {
    return Transform{FromBt(t.getBasis()), FromBt(t.getOrigin(), 1.0f)};
}
inline bool IsFinite(const Transform& t) {
    return t.rotation.col[0].IsFinite3() && t.rotation.col[1].IsFinite3() &&
           t.rotation.col[2].IsFinite3() && t.translation.IsFinite3();
}

// The layer's shape behind a Bullet shape (its user pointer), or null for a
// shape the layer made only as a wrapper.
inline const Shape* LayerShape(const btCollisionShape* shape) {
    return shape != nullptr ? static_cast<const Shape*>(shape->getUserPointer()) : nullptr;
}
inline const Collidable* LayerCollidable(const btCollisionObject* object) {
    return object != nullptr ? static_cast<const Collidable*>(object->getUserPointer()) : nullptr;
}
// The Bullet world behind a world.
btDiscreteDynamicsWorld* BulletWorld(const World* world);
// Bullet's global hook that asks before each child of a compound.
void InstallCompoundChildFilter();
// The kit's own pair makers a world's dispatcher calls. Each keeps the
// function Bullet would have used from that world's configuration, so the
// world owns them: shared ones would point at the newest world's.
using ContactCreates = std::vector<std::unique_ptr<btCollisionAlgorithmCreateFunc>>;
// Capsules meet meshes through the kit's own exact contacts.
void RegisterCapsuleMeshContacts(btCollisionDispatcher& dispatcher, btCollisionConfiguration& configuration,
                                 ContactCreates* owned);
// Boxes meet mesh triangles through a clipped face patch (the box's Bullet
// shape carries its faces for it).
void RegisterBoxTriangleContacts(btCollisionDispatcher& dispatcher, btCollisionConfiguration& configuration,
                                 ContactCreates* owned);
// A world's pair tests for its queries (penetrations, closest points). Each
// pair of collidables keeps the Bullet algorithm made for it from one test to
// the next, with what that algorithm keeps itself (a compound's child
// algorithms and arrays), so a steady query takes no block. The algorithms
// come from a dispatcher of the tests' own over the world's configuration,
// with the world's own pair makers, so they meet exactly as the world's
// would, and the contact manifolds they keep are never seen by the world's
// steps. Room for kKeptPairs pairs: a test of another pair past them takes
// the place of the pair tested longest ago, whose algorithm is freed (a
// fresh one reports the same points). A test run from inside another test's
// results, of the same pair, makes and frees its algorithm as it goes.
class PairTests {
public:
    static constexpr int kKeptPairs = 64;
    PairTests(btCollisionConfiguration& configuration, const btCollisionDispatcher& worldDispatcher,
              btBroadphaseInterface& broadphase);
    ~PairTests();
    PairTests(const PairTests&) = delete;
    PairTests& operator=(const PairTests&) = delete;
    // Bullet's contact pair test of the two collidables' objects under the
    // world's dispatch settings.
    void Run(const btDispatcherInfo& info, const Collidable& a, const Collidable& b,
             btCollisionWorld::ContactResultCallback& result);
    // How many pairs keep an algorithm now.
    int GetNumKeptPairs() const;

private:
    struct Kept;
    std::unique_ptr<Kept> m_kept;
};
PairTests& PairTestsFor(const World* world);

// The filter that decides for this collidable's world (the world's, or the
// open-all one for a collidable in no world).
const WorldFilter& FilterFor(const World* world);

// A child of a list by its key (no list: none).
struct PairChild {
    const ListShape* list = nullptr;
    ShapeKey key = kInvalidShapeKey;
};

// The pair that Bullet's narrow phase is working on, so a collection's
// triangle walk can ask the filter about each triangle against the other
// body, and Bullet's compound walks about each list child. Set around each
// pair of a step and each pair of a query. `childA` and `childB` are the
// list children the two sides' walks are in (kitquery.cpp keeps them).
struct PairContext {
    const WorldFilter* filter = nullptr;
    const btCollisionObject* objectA = nullptr;
    const btCollisionObject* objectB = nullptr;
    CollisionInput input;
    PairChild childA;
    PairChild childB;
};
extern PairContext* g_pairContext;

class ScopedPairContext {
public:
    ScopedPairContext(PairContext& context) : m_previous(g_pairContext) { g_pairContext = &context; }
    ~ScopedPairContext() { g_pairContext = m_previous; }

private:
    PairContext* m_previous;
};

// Whether child `key` of `collection` may meet the other body of the current
// pair. `walking` is the Bullet shape whose children are being walked: the
// pair's object whose shape it is (directly or as a compound's child) is the
// collection's side. True when no pair is being worked on or neither side
// can be told.
bool AllowChildInPair(const btCollisionShape* walking, const ShapeCollection& collection,
                      ShapeKey key);

// The collection whose children a collidable's keys name: its shape's own
// collection (a collection or a bv tree), else null.
inline const ShapeCollection* KeyedCollection(const Shape* shape) {
    return shape != nullptr ? shape->GetCollection() : nullptr;
}

// A list kept from one query to the next, one for each depth of queries run
// from inside a collector, so that a steady query allocates nothing and a
// nested one never disturbs the outer's list. Each depth starts with room
// for a crowded scene, so the first query to meet more than before does not
// grow it mid-frame; past that room it grows once and keeps what it grew to.
template <typename T, size_t kInitialCapacity>
class KeptList {
public:
    KeptList() {
        Prepare(s_depth + 1);
        m_list = s_lists[s_depth++].get();
        m_list->clear();
    }
    // Makes the lists of the first `depths` depths now, so the first query
    // to reach one (a cover search in the middle of a fight) takes no block.
    static void Prepare(size_t depths) {
        while (s_lists.size() < depths) {
            s_lists.push_back(std::make_unique<std::vector<T>>());
            s_lists.back()->reserve(kInitialCapacity);
        }
    }
    // Puts `with` in place of `gone` in the lists of every query under way.
    static void ReplaceInUse(const T& gone, const T& with) {
        for (size_t d = 0; d < s_depth; ++d) std::replace(s_lists[d]->begin(), s_lists[d]->end(), gone, with);
    }
    ~KeptList() { --s_depth; }
    KeptList(const KeptList&) = delete;
    KeptList& operator=(const KeptList&) = delete;
    std::vector<T>& operator*() const { return *m_list; }
    std::vector<T>* operator->() const { return m_list; }

private:
    std::vector<T>* m_list;
    static inline std::vector<std::unique_ptr<std::vector<T>>> s_lists;
    static inline size_t s_depth = 0;
};

// The collidables a query or a phantom's query walks, listed before the walk
// so that what its collector does to the world never moves the list under
// it. A query run from inside a collector is the second depth; a world
// makes the lists of both (see PairTests).
using CollidableList = KeptList<const Collidable*, 64>;
constexpr size_t kPreparedDepths = 2;

// Takes a collidable that leaves its world out of the walks under way, so
// that none visits it after its owner may have gone.
inline void LeaveWalks(const Collidable* collidable) { CollidableList::ReplaceInUse(collidable, nullptr); }

// Visits the collidables of a walk's list in order, skipping those that
// left the world since it was listed, until `visit` answers false. Each is
// held while it is visited: a visit may take it out of the world, whose
// reference may have been its last.
template <typename Visit>
void WalkCollidables(const std::vector<const Collidable*>& list, Visit visit) {
    for (const Collidable* c : list) {
        if (c == nullptr) continue;
        WorldObject* owner = c->GetOwner();
        if (owner != nullptr) owner->AddReference();
        const bool more = visit(*c);
        if (owner != nullptr) owner->RemoveReference();
        if (!more) break;
    }
}

// The pairwise tests queries and phantoms share. `target` is any collidable
// with a Bullet object; the filter has already allowed the pair.
void PairPenetrations(const World* world, const Collidable& query, const Collidable& target,
                      const CollisionInput& input, CdBodyPairCollector& collector);
void PairClosestPoints(const World* world, const Collidable& query, const Collidable& target,
                       const CollisionInput& input, CdPointCollector& collector);

}  // namespace PhysicsKit
