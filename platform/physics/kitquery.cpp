// Collidables, filters, collectors, the query-function registry and the
// world's queries (rays, linear casts, penetrations, closest points).

#include "platform/physics/kitquery.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

#include "platform/physics/kitinternal.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <LinearMath/btAabbUtil2.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

namespace PhysicsKit {

// Answers collision questions for a physics layer built on Bullet: ray casts, linear casts,
// penetrations and closest points. A world query takes candidates from the broad phase, drops
// those the filter refuses, and hands each pair either to the functions registered for a shape
// type or to a Bullet pair test. The results are turned into query and target order, given shape
// keys and passed to a collector, whose early-out value flows back to cut the remaining work.
// Child filtering inside Bullet depends on g_pairContext, which must be set while a pair test
// runs. Pair tests keep their Bullet algorithms from one test to the next, found again by the
// stamps the collidables carry.
const ClassInfo WorldFilter::s_class = {"WorldFilter", &ReferencedObject::s_class};

// The pair under test, read by AllowChildInPair and ChildPairFilter, which Bullet reaches through
// plain function calls that carry no user data. Null means no pair is being tested, and both then
// let everything through. There is one for the whole process, so two pair tests must not run side
// by side on different threads.
PairContext* g_pairContext = nullptr;

// ---- collidables ----

namespace {
// Collidables are made on loading threads too.
uint64_t NextPairStamp() {
    // The first stamp handed out is 1, so 0 is left to mark a free place in PairTests::Kept.
    // Relaxed order is enough because the stamps only have to differ; nothing else is published
    // through them.
    static std::atomic<uint64_t> s_stamps{0};
    return s_stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

Collidable::Collidable(const Shape* shape, uint32_t filterInfo)
    : m_shape(shape), m_filterInfo(filterInfo), m_pairStamp(NextPairStamp()) {
    // The collidable holds one reference on its shape for as long as it names it. The count is
    // changed through a const_cast because shapes are held as const here.
    if (m_shape != nullptr) const_cast<Shape*>(m_shape)->AddReference();
}

// Gives the collidable a new identity for the kept pair tests. If the pair (5, 9) has a kept
// algorithm and the first side is restamped to 12, the next test looks for (12, 9), finds no match
// and makes a new algorithm; the old one stays until its place is reused. Anything that changes
// the shape or the Bullet object must go through here, or an algorithm chosen for the old shape
// would be run on the new one.
void Collidable::Restamp() { m_pairStamp = NextPairStamp(); }

Collidable::~Collidable() {
    // The Bullet object goes first because it still points at the Bullet shape, which the
    // reference released below may be the last thing keeping alive.
    if (m_ownsObject) delete m_object;
    if (m_shape != nullptr) const_cast<Shape*>(m_shape)->RemoveReference();
}

// Puts the collidable under an owner and takes over the given Bullet object: from here on the
// collidable deletes it. An object made earlier by GetBulletObject is deleted first. After binding
// to a non-null owner, SetShape and SetTransform refuse to work, and GetTransform asks the owner.
void Collidable::Bind(WorldObject* owner, CollidableType type, btCollisionObject* object) {
    if (m_ownsObject) delete m_object;
    m_owner = owner;
    m_type = type;
    m_object = object;
    m_ownsObject = true;
    // The user pointer leads from a Bullet object back to its collidable, so it must be set on
    // each object the collidable takes or makes.
    if (m_object != nullptr) m_object->setUserPointer(this);
    Restamp();
}

// Changes the shape of a collidable without an owner; an owned one is refused with false. Setting
// the shape it already has succeeds without a new stamp, so the kept algorithms stay in use.
bool Collidable::SetShape(const Shape* shape) {
    KIT_CHECK(m_owner == nullptr, false, kReportBadArgument);
    if (shape == m_shape) return true;
    // The new shape is referenced before the old one is released, since the new shape may be a
    // part that only the old one keeps alive.
    if (shape != nullptr) const_cast<Shape*>(shape)->AddReference();
    if (m_shape != nullptr) const_cast<Shape*>(m_shape)->RemoveReference();
    m_shape = shape;
    if (m_object != nullptr) {
        m_object->setCollisionShape(m_shape != nullptr ? m_shape->GetBulletShape() : nullptr);
    }
    Restamp();
    return true;
}

// Returns the Bullet object and makes one on first use when the collidable has no owner, so a free
// collidable can be queried without being added to a world. With an owner nothing is made, and the
// result is null until Bind has supplied an object.
btCollisionObject* Collidable::GetBulletObject() const {
    if (m_object == nullptr && m_owner == nullptr) {
        InstallBulletHooks();
        m_object = new btCollisionObject();
        const_cast<Collidable*>(this)->m_ownsObject = true;
        m_object->setUserPointer(const_cast<Collidable*>(this));
        m_object->setCollisionShape(m_shape != nullptr ? m_shape->GetBulletShape() : nullptr);
        // The new object changes the collidable's identity for kept pairs. Callers that read the
        // stamp must therefore ask for the object first, as RunPairTest does.
        m_pairStamp = NextPairStamp();
    }
    return m_object;
}

// An owned collidable answers with its owner's transform, a free one with that of its Bullet
// object. A free collidable that was never placed or queried has no object yet and stands at the
// identity.
Transform Collidable::GetTransform() const {
    if (m_owner != nullptr) return m_owner->GetObjectTransform();
    return m_object != nullptr ? FromBt(m_object->getWorldTransform()) : Transform::Identity();
}

bool Collidable::SetTransform(const Transform& transform) {
    KIT_CHECK(m_owner == nullptr, false, kReportBadArgument);
    KIT_CHECK(IsFinite(transform), false, kReportNotFinite);
    // Makes the object when there is none, which cannot fail here because the owner is known to be
    // null. A move takes no new stamp, so a collidable placed again and again keeps its
    // algorithms.
    GetBulletObject()->setWorldTransform(ToBt(transform));
    return true;
}

Transform WorldObject::GetObjectTransform() const {
    // Reads the Bullet object directly. Collidable::GetTransform asks the owner, so going through
    // it here would call back into this method without end.
    const btCollisionObject* object = m_collidable.m_object;
    return object != nullptr ? FromBt(object->getWorldTransform()) : Transform::Identity();
}

// ---- collectors ----

CollectedPoint Collect(const CdPoint& point) {
    // Copies what a collector wants to keep out of the two bodies. The bodies a point refers to
    // are often locals of the reporting function, as in ClosestPointResult::OnPoint, so a
    // collector must not store their addresses. A missing body leaves its side of the result at
    // the defaults.
    CollectedPoint c;
    c.position = point.position;
    c.normal = point.normal;
    c.distance = point.distance;
    if (point.bodyA != nullptr) {
        c.collidableA = point.bodyA->rootCollidable;
        c.shapeKeyA = point.bodyA->shapeKey;
    }
    if (point.bodyB != nullptr) {
        c.collidableB = point.bodyB->rootCollidable;
        c.shapeKeyB = point.bodyB->shapeKey;
    }
    return c;
}

void AllCdPointCollector::Reset() {
    CdPointCollector::Reset();
    hits.clear();
}

void AllCdPointCollector::SortHits() {
    // The sort is stable, so points at equal distance stay in the order they were reported.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const CollectedPoint& a, const CollectedPoint& b) { return a.distance < b.distance; });
}

void ClosestCdPointCollector::AddCdPoint(const CdPoint& point) {
    // The first point is taken whatever its distance; later ones must be strictly nearer. For
    // distances 0.5, 0.2 and 0.2 the second is kept and the third dropped.
    if (m_hasHit && point.distance >= m_hit.distance) return;
    m_hit = Collect(point);
    m_hasHit = true;
    // Lowering the early-out distance tells the running query that farther points are of no use.
    // ClosestPointResult and CastResult read it back after or before each point.
    m_earlyOutDistance = point.distance;
}

void ClosestCdPointCollector::Reset() {
    CdPointCollector::Reset();
    m_hasHit = false;
    m_hit = CollectedPoint{};
}

// Passes on points from a test that was run with its two sides exchanged. The bodies trade places
// and the normal turns round, while position and distance stay as reported.
void FlippedCdPointCollector::AddCdPoint(const CdPoint& point) {
    CdPoint flipped = point;
    flipped.bodyA = point.bodyB;
    flipped.bodyB = point.bodyA;
    flipped.normal = -point.normal;
    m_inner.AddCdPoint(flipped);
    // The running test sees only this wrapper, so the inner collector's limit has to be copied out
    // after each point or it would never take effect.
    m_earlyOutDistance = m_inner.GetEarlyOutDistance();
}

void AllCdBodyPairCollector::AddCdBodyPair(const CdBody& a, const CdBody& b) {
    pairs.push_back({a.rootCollidable, a.shapeKey, b.rootCollidable, b.shapeKey});
}

void AllCdBodyPairCollector::Reset() {
    CdBodyPairCollector::Reset();
    pairs.clear();
}

void FlippedCdBodyPairCollector::AddCdBodyPair(const CdBody& a, const CdBody& b) {
    m_inner.AddCdBodyPair(b, a);
    m_earlyOut = m_inner.GetEarlyOut();
}

void AllRayHitCollector::AddRayHit(const CdBody&, const WorldRayCastOutput& hit) {
    // The early-out fraction is not lowered here, so a hit does not shorten the ray and those
    // behind it are reported too. They arrive in the order the walk meets them, which is why
    // SortHits exists.
    hits.push_back(hit);
}

void AllRayHitCollector::Reset() {
    RayHitCollector::Reset();
    hits.clear();
}

void AllRayHitCollector::SortHits() {
    std::stable_sort(hits.begin(), hits.end(), [](const WorldRayCastOutput& a, const WorldRayCastOutput& b) {
        return a.hitFraction < b.hitFraction;
    });
}

void ClosestRayHitCollector::AddRayHit(const CdBody&, const WorldRayCastOutput& hit) {
    // An equal fraction does not replace the hit, so the first body reported at a given place
    // wins. RayResult::RepeatsClosest relies on the same rule when it skips a cast that could only
    // tie.
    if (m_hit.HasHit() && hit.hitFraction >= m_hit.hitFraction) return;
    m_hit = hit;
    m_earlyOutHitFraction = hit.hitFraction;
}

void ClosestRayHitCollector::Reset() {
    RayHitCollector::Reset();
    m_hit.Reset();
}

// ---- filters ----

bool WorldFilter::FindCdBodyFilterInfo(const CdBody& body, uint32_t& word) {
    // A body without a key is a whole collidable and answers with its collidable's word, or 0 when
    // there is no root. A body with a key answers with the word its nearest keyed collection gives
    // for that key, found by walking up the parents. A key without such a parent gives 0 and
    // false, which GetCdBodyFilterInfo turns into a warning while still returning the 0.
    if (body.shapeKey == kInvalidShapeKey) {
        word = body.rootCollidable != nullptr ? body.rootCollidable->GetCollisionFilterInfo() : 0;
        return true;
    }
    // Depth comes from the caller's bodies, so walk with a loop.
    for (const CdBody* p = body.parent; p != nullptr; p = p->parent) {
        const ShapeCollection* collection = KeyedCollection(p->shape);
        if (collection != nullptr) {
            word = collection->GetCollisionFilterInfo(body.shapeKey);
            return true;
        }
    }
    word = 0;
    return false;
}

uint32_t WorldFilter::GetCdBodyFilterInfo(const CdBody& body) {
    uint32_t word = 0;
    if (!FindCdBodyFilterInfo(body, word)) {
        KIT_WARN_MSG(kReportNoShapeCollection, "a body has a shape key but no collection parent");
    }
    return word;
}

// Each layer has one 32-bit mask of the layers it meets. They all start full, so pairs collide
// until they are disabled.
GroupFilter::GroupFilter() { std::fill(std::begin(m_masks), std::end(m_masks), 0xFFFFFFFFu); }

// Writes each pair into both rows, so that the table gives the same answer in either order. With
// bitsA = 1 << 3 and bitsB = 1 << 5, row 3 gains bit 5 and row 5 gains bit 3.
void GroupFilter::EnableLayerPairs(uint32_t bitsA, uint32_t bitsB) {
    for (int i = 0; i < 32; ++i) {
        if (bitsA & (1u << i)) m_masks[i] |= bitsB;
        if (bitsB & (1u << i)) m_masks[i] |= bitsA;
    }
}

void GroupFilter::DisableLayerPairs(uint32_t bitsA, uint32_t bitsB) {
    for (int i = 0; i < 32; ++i) {
        if (bitsA & (1u << i)) m_masks[i] &= ~bitsB;
        if (bitsB & (1u << i)) m_masks[i] &= ~bitsA;
    }
    // Layer 0 collides with everything, always.
    m_masks[0] = 0xFFFFFFFFu;
    for (uint32_t& mask : m_masks) mask |= 1u;
}

bool GroupFilter::IsCollisionEnabled(const Collidable& a, const Collidable& b) const {
    return IsLayerPairEnabled(a.GetCollisionFilterInfo(), b.GetCollisionFilterInfo());
}

bool GroupFilter::IsCollisionEnabled(const CollisionInput&, const CdBody& a, const CdBody&,
                                     const ShapeCollection& collectionB, ShapeKey key) const {
    // The word of the second side comes from the collection and the key, not from the second body,
    // because the key names a child and the body stands for the whole. The first side may itself
    // be a child, so its word is looked up through its parents.
    return IsLayerPairEnabled(GetCdBodyFilterInfo(a), collectionB.GetCollisionFilterInfo(key));
}

bool GroupFilter::IsCollisionEnabled(const WorldRayCastInput& input,
                                     const ShapeCollection& collection, ShapeKey key) const {
    return IsLayerPairEnabled(input.filterInfo, collection.GetCollisionFilterInfo(key));
}

bool GroupFilter::IsCollisionEnabled(const WorldRayCastInput& input,
                                     const Collidable& collidable) const {
    return IsLayerPairEnabled(input.filterInfo, collidable.GetCollisionFilterInfo());
}

// ---- pairs being worked on ----

namespace {
// Looks at the root and one level of children only, enough to find a collection that is the body's
// shape or sits directly in a compound around it.
bool ShapeIsOrHolds(const btCollisionShape* root, const btCollisionShape* walking) {
    if (root == walking) return true;
    if (root != nullptr && root->isCompound()) {
        const auto* compound = static_cast<const btCompoundShape*>(root);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            if (compound->getChildShape(i) == walking) return true;
        }
    }
    return false;
}
}  // namespace

bool AllowChildInPair(const btCollisionShape* walking, const ShapeCollection& collection,
                      ShapeKey key) {
    const PairContext* context = g_pairContext;
    // Without a context or a filter there is no rule to apply, so the child is let through. The
    // same goes for a walked shape that is found on neither body.
    if (context == nullptr || context->filter == nullptr) return true;
    const btCollisionObject* mine = nullptr;
    const btCollisionObject* other = nullptr;
    // Object B is tried first, so when both bodies use the same shape, B counts as the side being
    // walked.
    if (ShapeIsOrHolds(context->objectB->getCollisionShape(), walking)) {
        mine = context->objectB;
        other = context->objectA;
    } else if (ShapeIsOrHolds(context->objectA->getCollisionShape(), walking)) {
        mine = context->objectA;
        other = context->objectB;
    } else {
        return true;
    }
    const Collidable* collectionSide = LayerCollidable(mine);
    const Collidable* otherSide = LayerCollidable(other);
    if (collectionSide == nullptr || otherSide == nullptr) return true;
    // The other side is given as a whole body, without a key, so the filter compares its
    // collidable's word with the child's word. Both bodies are locals and last only for this call.
    const CdBody bodyA{otherSide->GetShape(), kInvalidShapeKey, nullptr, otherSide};
    const CdBody bodyB{collectionSide->GetShape(), kInvalidShapeKey, nullptr, collectionSide};
    return context->filter->IsCollisionEnabled(context->input, bodyA, bodyB, collection, key);
}

namespace {

// Whether a Bullet compound is a list's own (its children are the keys). A
// centre-of-mass wrapper names its list too, so the list's compound is told
// by being the list's Bullet shape.
const ListShape* ListOfCompound(const btCompoundShape* compound) {
    const Shape* layer = LayerShape(compound);
    // Two things must hold: the compound names a list, and it is that list's own Bullet shape.
    // Only then do its child indices equal the list's shape keys.
    if (layer == nullptr || !layer->GetClass().IsA(ListShape::s_class) ||
        layer->GetBulletShape() != compound) {
        return nullptr;
    }
    return static_cast<const ListShape*>(layer);
}

// Where a Bullet shape lies in a body's shapes: a list's child (with its
// key), in the compounds above every list child, somewhere below a list
// child, or not there at all. `hasList` tells whether the body holds a list.
struct Place {
    // The order of the values is their rank: Locate compares them with < to let a better place
    // replace a weaker one. The child below is meaningful only for kChild.
    enum Kind { kAbsent, kBelowChild, kAboveChildren, kChild } kind = kAbsent;
    PairChild child;
    bool hasList = false;
};

// Walks every compound under `root` (lists, transform and bv shapes, the
// centre-of-mass wrapper and their nestings). Depth comes from the data, so
// the walk keeps a stack of its own; nestings deeper than it are not walked.
// A shape found in more than one place answers by the first place of the
// highest kind.
Place Locate(const btCollisionShape* root, const btCollisionShape* shape) {
    // One compound being walked, and how far the walk has come in it. belowChild is true once some
    // list lies further up, so that the shapes here are parts of a list child and not children in
    // their own right.
    struct Frame {
        const btCompoundShape* compound;
        const ListShape* list;  // when the compound is a list's own
        int next;
        bool belowChild;
    };
    constexpr int kMaxDepth = 32;
    Frame stack[kMaxDepth];
    int depth = 0;
    Place place;
    // The body's whole shape counts as above the children, also when it is a plain shape and no
    // compound at all.
    if (root == shape) place.kind = Place::kAboveChildren;
    auto enter = [&](const btCollisionShape* s, bool belowChild) {
        // A shape that is no compound has nothing to walk, and a full stack ends the descent on
        // that branch while the rest of the tree is still searched.
        if (s == nullptr || !s->isCompound() || depth == kMaxDepth) return;
        const auto* compound = static_cast<const btCompoundShape*>(s);
        const ListShape* list = ListOfCompound(compound);
        if (list != nullptr) place.hasList = true;
        stack[depth++] = Frame{compound, list, 0, belowChild};
    };
    enter(root, false);
    while (depth > 0) {
        Frame& top = stack[depth - 1];
        if (top.next >= top.compound->getNumChildShapes()) {
            --depth;
            continue;
        }
        // The index is moved on before the child is entered, so the walk resumes with the next
        // sibling when the child's frame is popped. There is no early return on a match, because
        // hasList needs the whole tree.
        const int index = top.next++;
        const btCollisionShape* child = top.compound->getChildShape(index);
        const bool belowChild = top.belowChild || top.list != nullptr;
        if (child == shape) {
            // Take a wrapper that holds a list of a box and a compound around a sphere. The list's
            // compound is placed above the children, the box is the child with key 0, the inner
            // compound the child with key 1, and the sphere lies below a child. Once a list child
            // is found it is not replaced, so a shape used twice in a list answers with its lower
            // key.
            if (top.list != nullptr && place.kind != Place::kChild) {
                place.kind = Place::kChild;
                place.child = PairChild{top.list, ShapeKey(index)};
            } else if (!belowChild && place.kind < Place::kAboveChildren) {
                place.kind = Place::kAboveChildren;
            } else if (place.kind < Place::kBelowChild) {
                place.kind = Place::kBelowChild;
            }
        }
        enter(child, belowChild);
    }
    return place;
}

// Brings a side's list child up to date with the shape Bullet names for it:
// a child of a list becomes the side's child; a compound above the children
// has none yet; a shape below a child stays in the child named last, since
// Bullet walks each child's shapes right after asking about the child.
void Follow(PairChild& current, const Place& place) {
    if (place.kind == Place::kChild) current = place.child;
    else if (place.kind == Place::kAboveChildren) current = PairChild{};
}

// Whether the two sides' current shapes may meet. A side in a list child
// answers by the child's word (the shape-collection test), a side without a
// list by its body's word; a side that holds lists but is not yet in one of
// its children is let through, to be asked again for each child.
bool AllowSides(const PairContext& context, const Place& placeA, const Place& placeB) {
    PairChild a = context.childA, b = context.childB;
    // The side holds a list but Bullet has not named one of its children yet. Refusing now would
    // drop the whole list by a word that is not the child's, so the answer is put off.
    if ((a.list == nullptr && placeA.hasList) || (b.list == nullptr && placeB.hasList)) return true;
    // Neither side holds a list, so there is no child word to ask the filter about.
    if (a.list == nullptr && b.list == nullptr) return true;
    const Collidable* ca = LayerCollidable(context.objectA);
    const Collidable* cb = LayerCollidable(context.objectB);
    if (ca == nullptr || cb == nullptr) return true;
    // The filter takes the collection on its second side, so the sides are exchanged when only A
    // is in a list child. After this b.list is not null, while a.list may be either. A plain box
    // against child 2 of a list is thus asked as the box's body and key 2, whichever of them was
    // object A.
    if (b.list == nullptr) {
        std::swap(a, b);
        std::swap(ca, cb);
    }
    // The buffer is handed to GetChildShape, and bodyA points at parentA; both are declared out
    // here so that they outlive the filter call that reads them. The parent names the list, which
    // is how the filter finds the word for A's key.
    ShapeBuffer buffer;
    const CdBody parentA{a.list, kInvalidShapeKey, nullptr, ca};
    const CdBody bodyA = a.list != nullptr
                             ? CdBody{a.list->GetChildShape(a.key, buffer), a.key, &parentA, ca}
                             : CdBody{ca->GetShape(), kInvalidShapeKey, nullptr, ca};
    const CdBody bodyB{cb->GetShape(), kInvalidShapeKey, nullptr, cb};
    return context.filter->IsCollisionEnabled(context.input, bodyA, bodyB, *b.list, b.key);
}

// Bullet asks before each child pair of two compounds meets (the child of
// the first body's compound first) and before each child of a compound meets
// the other body's current shape (that shape first, then the child; the
// compound may be either body's). Each shape is placed on its side, on the
// other sides when the first order does not place both.
bool ChildPairFilter(const btCollisionShape* shape0, const btCollisionShape* shape1) {
    PairContext* context = g_pairContext;
    if (context == nullptr || context->filter == nullptr) return true;
    const btCollisionShape* rootA = context->objectA->getCollisionShape();
    const btCollisionShape* rootB = context->objectB->getCollisionShape();
    Place placeA = Locate(rootA, shape0);
    Place placeB = Locate(rootB, shape1);
    // The exchanged order is used only when it places both shapes. Otherwise the first order
    // stands, even with one shape absent. When two bodies share a shape, the first order already
    // fits and is kept.
    if (placeA.kind == Place::kAbsent || placeB.kind == Place::kAbsent) {
        const Place swappedA = Locate(rootA, shape1);
        const Place swappedB = Locate(rootB, shape0);
        if (swappedA.kind != Place::kAbsent && swappedB.kind != Place::kAbsent) {
            placeA = swappedA;
            placeB = swappedB;
        }
    }
    // The children are stored in the context, not in locals, because later calls for shapes below
    // a child depend on them. They must be updated before AllowSides reads them. Returning false
    // makes Bullet skip this pair of shapes.
    Follow(context->childA, placeA);
    Follow(context->childB, placeB);
    return AllowSides(*context, placeA, placeB);
}

// The functions by shape type, with a flag of its own for each type. The flag, not the contents,
// tells whether a type is registered, so a type may be registered with some of its functions left
// null.
struct RegistryModule {
    ShapeQueryFunctions functions[kShapeTypeMax];
    bool registered[kShapeTypeMax] = {};
};
RegistryModule g_registry;

}  // namespace

void InstallCompoundChildFilter() {
    // These are Bullet globals, so the filter is called for compounds in ordinary simulation steps
    // as well. It then finds no context, unless one has been set, and lets the pair through.
    gCompoundChildShapePairCallback = ChildPairFilter;
    gCompoundCompoundChildShapePairCallback = ChildPairFilter;
}

// ---- query-function registry ----

void ResetShapeQueryRegistry() { g_registry = RegistryModule{}; }

bool RegisterShapeQueryFunctions(int32_t shapeType, const ShapeQueryFunctions& functions) {
    // Only the user range of shape types can be registered, so the built-in types go to Bullet.
    // Registering a type again replaces its functions.
    KIT_CHECK(shapeType >= kShapeUser && shapeType < kShapeTypeMax, false, kReportBadArgument);
    g_registry.functions[shapeType] = functions;
    g_registry.registered[shapeType] = true;
    return true;
}

// Null means the type has no functions of its own; a type out of range is answered in the same
// way. The pointer leads into the registry itself, so a later registration or reset changes what
// it shows.
const ShapeQueryFunctions* GetShapeQueryFunctions(int32_t shapeType) {
    if (shapeType < 0 || shapeType >= kShapeTypeMax || !g_registry.registered[shapeType]) {
        return nullptr;
    }
    return &g_registry.functions[shapeType];
}

namespace {
// The key pairs a penetration test has reported.
using KeyPairList = KeptList<std::pair<ShapeKey, ShapeKey>, 64>;

int32_t TypeOf(const Collidable& c) { return c.GetShape() != nullptr ? c.GetShape()->GetType() : 0; }

// An index from Bullet is a shape key only when the shape is a keyed collection. For other shapes,
// or a negative index, the point belongs to the whole body.
ShapeKey KeyFor(const Collidable& c, int index) {
    return KeyedCollection(c.GetShape()) != nullptr && index >= 0 ? ShapeKey(index) : kInvalidShapeKey;
}

// Bullet's result for one pair: which side is the query, which the target.
class PairResult : public btCollisionWorld::ContactResultCallback {
public:
    PairResult(const Collidable& query, const Collidable& target) : m_query(query), m_target(target) {}
    // Bullet may report a point with the two objects exchanged, for example when the algorithm it
    // chose takes them in the other order. The indices, normal and position are turned back here,
    // so OnPoint can rely on one form: the position lies on the target and the normal points from
    // the target towards the query.
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int,
                             int index0, const btCollisionObjectWrapper*, int,
                             int index1) override {
        const bool swapped = wrap0->getCollisionObject() != m_query.GetBulletObject();
        const int queryIndex = swapped ? index1 : index0;
        const int targetIndex = swapped ? index0 : index1;
        Vector4 normal = FromBt(point.m_normalWorldOnB);
        if (swapped) normal = -normal;
        OnPoint(KeyFor(m_query, queryIndex), KeyFor(m_target, targetIndex),
                FromBt(swapped ? point.getPositionWorldOnA() : point.getPositionWorldOnB(), 1.0f),
                normal, point.getDistance());
        return 0;
    }
    virtual void OnPoint(ShapeKey queryKey, ShapeKey targetKey, const Vector4& position,
                         const Vector4& normal, float distance) = 0;

protected:
    const Collidable& m_query;
    const Collidable& m_target;
};

class PenetrationResult : public PairResult {
public:
    PenetrationResult(const Collidable& q, const Collidable& t, CdBodyPairCollector& c)
        : PairResult(q, t), m_collector(c) {}
    void OnPoint(ShapeKey queryKey, ShapeKey targetKey, const Vector4&, const Vector4&,
                 float distance) override {
        // Touching at distance 0 is not a penetration. After an early out the Bullet test still
        // runs to its end, but its points are ignored.
        if (distance >= 0.0f || m_collector.GetEarlyOut()) return;
        const std::pair<ShapeKey, ShapeKey> keys{queryKey, targetKey};
        // A pair of shapes often has several contact points; only the first one with a given pair
        // of keys is reported.
        if (std::find(m_reported->begin(), m_reported->end(), keys) != m_reported->end()) return;
        m_reported->push_back(keys);
        const CdBody a{m_query.GetShape(), queryKey, nullptr, &m_query};
        const CdBody b{m_target.GetShape(), targetKey, nullptr, &m_target};
        m_collector.AddCdBodyPair(a, b);
    }

private:
    CdBodyPairCollector& m_collector;
    // The key pairs reported so far, each reported once: a body of many
    // parts (a ragdoll's) reports one for each part it touches.
    KeyPairList m_reported;
};

class ClosestPointResult : public PairResult {
public:
    ClosestPointResult(const Collidable& q, const Collidable& t, float tolerance, CdPointCollector& c)
        : PairResult(q, t), m_tolerance(tolerance), m_collector(c) {}
    void OnPoint(ShapeKey queryKey, ShapeKey targetKey, const Vector4& position,
                 const Vector4& normal, float distance) override {
        // Both limits let an equal distance through. The early-out distance is read again for each
        // point, since the previous one may have lowered it.
        if (distance > m_tolerance || distance > m_collector.GetEarlyOutDistance()) return;
        const CdBody a{m_query.GetShape(), queryKey, nullptr, &m_query};
        const CdBody b{m_target.GetShape(), targetKey, nullptr, &m_target};
        CdPoint point;
        point.position = position;
        point.normal = normal;
        point.distance = distance;
        point.bodyA = &a;
        point.bodyB = &b;
        m_collector.AddCdPoint(point);
    }

private:
    float m_tolerance;
    CdPointCollector& m_collector;
};

void RunPairTest(const World* world, const Collidable& query, const Collidable& target,
                 const CollisionInput& input, btCollisionWorld::ContactResultCallback& result) {
    // Fetching both objects first also settles the pair stamps: a free collidable gets its object
    // and a new stamp on the first call, and PairTests::Run reads the stamps before it uses the
    // objects.
    btCollisionObject* a = query.GetBulletObject();
    btCollisionObject* b = target.GetBulletObject();
    if (a == nullptr || b == nullptr || a->getCollisionShape() == nullptr ||
        b->getCollisionShape() == nullptr) {
        return;
    }
    // Lives on this stack frame and has to cover the whole run, as Bullet calls the child filters
    // from inside it. Both children start empty: neither side is in a list child yet.
    PairContext context{&FilterFor(world), a, b, input, {}, {}};
    ScopedPairContext scope(context);
    PairTestsFor(world).Run(BulletWorld(world)->getDispatchInfo(), query, target, result);
}

// Stands for a kept algorithm in Bullet's pair test, which destroys and
// frees the algorithm it found when the test ends: this one's destruction
// leaves the kept algorithm as it is, and its place is the kept pair's own.
class KeptAlgorithm : public btCollisionAlgorithm {
public:
    KeptAlgorithm(const btCollisionAlgorithmConstructionInfo& info, btCollisionAlgorithm* algorithm)
        : btCollisionAlgorithm(info), m_algorithm(algorithm) {}
    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        m_algorithm->processCollision(body0, body1, info, result);
    }
    btScalar calculateTimeOfImpact(btCollisionObject* body0, btCollisionObject* body1,
                                   const btDispatcherInfo& info, btManifoldResult* result) override {
        return m_algorithm->calculateTimeOfImpact(body0, body1, info, result);
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        m_algorithm->getAllContactManifolds(manifolds);
    }

private:
    btCollisionAlgorithm* m_algorithm;
};

}  // namespace

struct PairTests::Kept {
    // One pair: the two collidables by their stamps, in the test's order.
    static constexpr int kManifoldRoom = 16 * kKeptPairs;
    struct Pair {
        // Stamps start at 1, so a place with 0 in both belongs to no pair and cannot be matched by
        // a lookup.
        uint64_t stampA = 0;
        uint64_t stampB = 0;
        btCollisionAlgorithm* algorithm = nullptr;
        // The number of the test that last used this place, counted from 1. An unused place keeps
        // 0 and so looks older than any used one.
        uint64_t lastTest = 0;
        // Set while Bullet is inside this pair's test. Such a place may be neither handed out
        // again nor freed.
        bool testing = false;
        alignas(KeptAlgorithm) unsigned char stand[sizeof(KeptAlgorithm)];
    };

    // Hands the kept algorithm of the pair being tested to the test's first
    // request (the whole pair's); every other request, the compounds' for
    // their children among them, makes its own as Bullet would.
    class Dispatcher : public btCollisionDispatcher {
    public:
        Dispatcher(btCollisionConfiguration* configuration, Kept& kept)
            : btCollisionDispatcher(configuration), m_kept(kept) {
            // The dispatcher lists every manifold its algorithms hold, and the
            // kept ones hold theirs from one test to the next (a pair of many
            // parts one for each part it meets): room for them all from the
            // start, so the list never grows in a frame.
            m_manifoldsPtr.reserve(kManifoldRoom);
        }
        btCollisionAlgorithm* findAlgorithm(const btCollisionObjectWrapper* body0,
                                            const btCollisionObjectWrapper* body1,
                                            btPersistentManifold* shared,
                                            ebtDispatcherQueryType type) override {
            Pair* pair = m_kept.handing;
            // Cleared before anything else is asked, because making a compound's algorithm
            // requests algorithms for its children through this same method. With the pair still
            // set, a child would take the place meant for the whole pair.
            m_kept.handing = nullptr;
            if (pair == nullptr) return btCollisionDispatcher::findAlgorithm(body0, body1, shared, type);
            if (pair->algorithm == nullptr) {
                // Made on the pair's first test and reused afterwards. If none can be made, null
                // goes back to Bullet, which then skips the test, and the next test tries again.
                pair->algorithm = btCollisionDispatcher::findAlgorithm(body0, body1, shared, type);
            }
            if (pair->algorithm == nullptr) return nullptr;
            btCollisionAlgorithmConstructionInfo info(this, 0);
            return new (pair->stand) KeptAlgorithm(info, pair->algorithm);
        }
        void freeCollisionAlgorithm(void* block) override {
            // Bullet frees what it got from findAlgorithm after the test. A stand is memory inside
            // the pairs array and must not reach the base dispatcher; anything else came from
            // there and goes back.
            if (!m_kept.IsStand(block)) btCollisionDispatcher::freeCollisionAlgorithm(block);
        }
        // Really ends a kept algorithm, unlike the stand's destruction. The destructor runs first,
        // as it may still hand manifolds back to the dispatcher.
        void Free(btCollisionAlgorithm* algorithm) {
            algorithm->~btCollisionAlgorithm();
            btCollisionDispatcher::freeCollisionAlgorithm(algorithm);
        }

    private:
        Kept& m_kept;
    };

    Kept(btCollisionConfiguration& configuration, const btCollisionDispatcher& worldDispatcher,
         btBroadphaseInterface& broadphase)
        : dispatcher(&configuration, *this), world(&dispatcher, &broadphase, &configuration) {
        // The flags are copied once; a later change to the world's dispatcher does not reach this
        // one.
        dispatcher.setDispatcherFlags(worldDispatcher.getDispatcherFlags());
        RegisterCapsuleMeshContacts(dispatcher, configuration, &creates);
        RegisterBoxTriangleContacts(dispatcher, configuration, &creates);
        KeyPairList::Prepare(kPreparedDepths);
        CollidableList::Prepare(kPreparedDepths);
    }
    ~Kept() {
        // Runs before the members are destroyed, while the dispatcher that the algorithms return
        // their memory to still exists.
        for (Pair& pair : pairs) {
            if (pair.algorithm != nullptr) dispatcher.Free(pair.algorithm);
        }
    }
    bool IsStand(const void* block) const {
        // The block may come from anywhere, and comparing unrelated pointers with < has no
        // specified result. std::less gives a total order, which makes the range test valid.
        const std::less<const void*> before;
        return !before(block, &pairs[0]) && before(block, &pairs[kKeptPairs]);
    }
    // The pair's place: its own, else a free one, else the one tested
    // longest ago; null when every place is in a test.
    Pair* Place(uint64_t stampA, uint64_t stampB) {
        Pair* spare = nullptr;
        for (Pair& pair : pairs) {
            // A pair already in a test gives null instead of its place, so a nested test of the
            // same pair runs with an algorithm of its own. The order of the stamps counts: (5, 9)
            // and (9, 5) are two pairs.
            if (pair.stampA == stampA && pair.stampB == stampB) return pair.testing ? nullptr : &pair;
            if (pair.testing) continue;
            // The smallest lastTest wins. Unused places have 0 and are filled first; after that,
            // of places last used in tests 7, 3 and 9, the one from test 3 is given up.
            if (spare == nullptr || pair.lastTest < spare->lastTest) spare = &pair;
        }
        if (spare == nullptr) return nullptr;
        // The algorithm was made for the old pair's shapes and must go before the place takes the
        // new stamps.
        if (spare->algorithm != nullptr) dispatcher.Free(spare->algorithm);
        spare->algorithm = nullptr;
        spare->stampA = stampA;
        spare->stampB = stampB;
        return spare;
    }

    // First, so the dispatcher that calls them goes before them.
    ContactCreates creates;
    // Declared before the world, which is built with a pointer to it, and so also destroyed after
    // it.
    Dispatcher dispatcher;
    btCollisionWorld world;  // only for its pair test: holds no objects
    Pair pairs[kKeptPairs];
    // The pair whose algorithm the next request is to receive. Run sets it just before the test,
    // and findAlgorithm takes it with the first request.
    Pair* handing = nullptr;
    uint64_t tests = 0;
};

PairTests::PairTests(btCollisionConfiguration& configuration, const btCollisionDispatcher& worldDispatcher,
                     btBroadphaseInterface& broadphase)
    : m_kept(std::make_unique<Kept>(configuration, worldDispatcher, broadphase)) {}

PairTests::~PairTests() = default;

void PairTests::Run(const btDispatcherInfo& info, const Collidable& a, const Collidable& b,
                    btCollisionWorld::ContactResultCallback& result) {
    Kept& kept = *m_kept;
    // Copied for each run, so that the test follows the world's current dispatch settings.
    kept.world.getDispatchInfo() = info;
    // Null when the pair itself, or every place, is already in a test. The test then runs as plain
    // Bullet would, making its algorithm and throwing it away.
    Kept::Pair* pair = kept.Place(a.GetPairStamp(), b.GetPairStamp());
    if (pair != nullptr) {
        pair->lastTest = ++kept.tests;
        pair->testing = true;
    }
    kept.handing = pair;
    kept.world.contactPairTest(a.GetBulletObject(), b.GetBulletObject(), result);
    kept.handing = nullptr;
    // Only now may the place be reused; until the test ends the stand inside it is in use.
    if (pair != nullptr) pair->testing = false;
}

int PairTests::GetNumKeptPairs() const {
    int n = 0;
    for (const Kept::Pair& pair : m_kept->pairs) n += pair.algorithm != nullptr ? 1 : 0;
    return n;
}

namespace {
void OwnPenetrations(const World* world, const Collidable& query, const Collidable& target,
                     const CollisionInput& input, CdBodyPairCollector& collector) {
    PenetrationResult result(query, target, collector);
    RunPairTest(world, query, target, input, result);
}
void OwnClosestPoints(const World* world, const Collidable& query, const Collidable& target,
                      const CollisionInput& input, CdPointCollector& collector) {
    ClosestPointResult result(query, target, input.tolerance, collector);
    // Bullet's threshold is 0 unless set, which would leave out pairs that are near but not
    // touching. With a tolerance of 0.1 a gap of 0.08 is reported and one of 0.2 is not.
    result.m_closestDistanceThreshold = input.tolerance;
    RunPairTest(world, query, target, input, result);
}
const World* PairWorld(const Collidable& a, const Collidable& b) {
    // The second collidable's world goes first, then the first one's. One side being in a world is
    // enough; with neither the result is null.
    if (b.GetOwner() != nullptr && b.GetOwner()->GetWorld() != nullptr) return b.GetOwner()->GetWorld();
    return a.GetOwner() != nullptr ? a.GetOwner()->GetWorld() : nullptr;
}
}  // namespace

void PairPenetrations(const World* world, const Collidable& query, const Collidable& target,
                      const CollisionInput& input, CdBodyPairCollector& collector) {
    // The target's functions have priority, and when both types are registered only the target's
    // are called. An entry that has no penetration function falls through to the next choice.
    if (const ShapeQueryFunctions* f = GetShapeQueryFunctions(TypeOf(target)); f && f->getPenetrations) {
        f->getPenetrations(query, target, input, collector);
        return;
    }
    if (const ShapeQueryFunctions* f = GetShapeQueryFunctions(TypeOf(query)); f && f->getPenetrations) {
        // The query's type knows how to test, but its functions expect their own shape second. The
        // sides are exchanged for the call, and the wrapper puts the results back into the
        // caller's order.
        FlippedCdBodyPairCollector flipped(collector);
        f->getPenetrations(target, query, input, flipped);
        return;
    }
    OwnPenetrations(world, query, target, input, collector);
}

void PairClosestPoints(const World* world, const Collidable& query, const Collidable& target,
                       const CollisionInput& input, CdPointCollector& collector) {
    if (const ShapeQueryFunctions* f = GetShapeQueryFunctions(TypeOf(target)); f && f->getClosestPoints) {
        f->getClosestPoints(query, target, input, collector);
        return;
    }
    // Same exchange as for penetrations; here the wrapper also has to turn the normals round.
    if (const ShapeQueryFunctions* f = GetShapeQueryFunctions(TypeOf(query)); f && f->getClosestPoints) {
        FlippedCdPointCollector flipped(collector);
        f->getClosestPoints(target, query, input, flipped);
        return;
    }
    OwnClosestPoints(world, query, target, input, collector);
}

void GetPairPenetrations(const Collidable& a, const Collidable& b, const CollisionInput& input,
                         CdBodyPairCollector& collector) {
    // Goes straight to the Bullet test without looking at the registry, so a registered function
    // can use it for parts of its work without being called again. When neither side is in a
    // world, nothing is reported.
    if (const World* world = PairWorld(a, b)) OwnPenetrations(world, a, b, input, collector);
}

void GetPairClosestPoints(const Collidable& a, const Collidable& b, const CollisionInput& input,
                          CdPointCollector& collector) {
    if (const World* world = PairWorld(a, b)) OwnClosestPoints(world, a, b, input, collector);
}

// ---- the world's queries ----

namespace {

bool SameOwner(const Collidable& a, const Collidable& b) {
    // Two collidables without owners are different unless they are the same object; a shared null
    // owner does not count as a match.
    return &a == &b || (a.GetOwner() != nullptr && a.GetOwner() == b.GetOwner());
}

// Fills the caller's list, which keeps its capacity from one query to the
// next, so a cache asked again and again allocates nothing.
class BoxCandidates : public btBroadphaseAabbCallback {
public:
    explicit BoxCandidates(std::vector<const Collidable*>& found) : m_found(found) {}
    bool process(const btBroadphaseProxy* proxy) override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (const Collidable* c = LayerCollidable(object)) m_found.push_back(c);
        return true;
    }

private:
    std::vector<const Collidable*>& m_found;
};

// A query's candidates: the collidables whose boxes overlap the query's
// (widened), that it does not own and that the filter lets it meet, in a
// list kept from one query to the next.
class CandidateList : public btBroadphaseAabbCallback {
public:
    CandidateList(const World* world, const Collidable& query, float widen) {
        Vector4 mn, mx;
        // The query must have a shape, which the callers check first. Widening by the tolerance
        // brings in bodies that are near without overlapping.
        query.GetShape()->GetAabb(query.GetTransform(), widen, mn, mx);
        BulletWorld(world)->getBroadphase()->aabbTest(ToBt(mn), ToBt(mx), *this);
        const WorldFilter& filter = FilterFor(world);
        // The filter is asked after the broad-phase walk has ended, so its code does not run
        // inside Bullet's tree walk.
        m_list->erase(std::remove_if(m_list->begin(), m_list->end(),
                                     [&](const Collidable* c) {
                                         return SameOwner(query, *c) || !filter.IsCollisionEnabled(query, *c);
                                     }),
                      m_list->end());
    }
    CandidateList(const CandidateList&) = delete;
    CandidateList& operator=(const CandidateList&) = delete;
    bool process(const btBroadphaseProxy* proxy) override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (const Collidable* c = LayerCollidable(object)) m_list->push_back(c);
        return true;
    }
    const std::vector<const Collidable*>& operator*() const { return *m_list; }

private:
    CollidableList m_list;
};

CandidateList Candidates(const World* world, const Collidable& query, float widen) {
    // The list can be neither copied nor moved; the returned value is built directly in the
    // caller's place.
    return CandidateList(world, query, widen);
}

// One ray's results: asks the filter about each candidate and, when the
// input says so, about each child hit; reports to a collector or keeps the
// closest.
class RayResult : public btCollisionWorld::RayResultCallback {
public:
    RayResult(const WorldFilter& filter, const WorldRayCastInput& input, RayHitCollector* collector)
        : m_filter(filter), m_input(input), m_collector(collector) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const Collidable* c = LayerCollidable(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        // Objects that do not belong to this layer are passed over, and so are those the filter
        // refuses. PrepareRayCast is called only for the ones Bullet will go on to cast against.
        if (c == nullptr || !m_filter.IsCollisionEnabled(m_input, *c)) return false;
        if (c->GetShape() != nullptr) c->GetShape()->PrepareRayCast();
        return true;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        const Collidable* c = LayerCollidable(r.m_collisionObject);
        // Returning the closest fraction unchanged is how a hit is ignored: Bullet goes on as if
        // nothing had been met.
        if (c == nullptr) return m_closestHitFraction;
        const ShapeCollection* collection = KeyedCollection(c->GetShape());
        // Bullet puts the child's index or the triangle's index in the same field. It sends no
        // shape info for a plain convex shape, which then counts as the whole body.
        const ShapeKey key = collection != nullptr && r.m_localShapeInfo != nullptr
                                 ? ShapeKey(r.m_localShapeInfo->m_triangleIndex)
                                 : kInvalidShapeKey;
        // A valid key implies a collection, so the collection may be used without another test.
        if (m_input.enableShapeCollectionFilter && key != kInvalidShapeKey &&
            !m_filter.IsCollisionEnabled(m_input, *collection, key)) {
            return m_closestHitFraction;  // skipped: the walk goes on
        }
        WorldRayCastOutput hit;
        hit.hitFraction = r.m_hitFraction;
        const btVector3 n = normalInWorldSpace
                                ? r.m_hitNormalLocal
                                : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        hit.normal = FromBt(n);
        hit.shapeKey = key;
        hit.rootCollidable = c;
        if (m_collector != nullptr) {
            const CdBody body{c->GetShape(), key, nullptr, c};
            m_collector->AddRayHit(body, hit);
            // The collector's wish becomes Bullet's limit for the rest of the walk, held to the
            // end of the ray. A closest-hit collector that took 0.4 stops anything beyond 0.4; one
            // that leaves its value alone keeps the whole ray open.
            m_closestHitFraction = std::min(btScalar(1), btScalar(m_collector->GetEarlyOutHitFraction()));
        } else {
            closest = hit;
            m_closestHitFraction = r.m_hitFraction;
        }
        // Remembered for RepeatsClosest, which compares the next body with the one last hit.
        m_collisionObject = r.m_collisionObject;
        return m_closestHitFraction;
    }
    // Whether a cast against `object` can only repeat the closest hit: it
    // is the shape hit, in the same place (a body placed twice), so its
    // fraction is the same and does not replace the hit.
    bool RepeatsClosest(const btCollisionObject& object) const {
        // Applies only when the closest hit is kept; a collector may want both bodies and gets
        // both. The transforms must be exactly equal, since a slightly shifted body could hold a
        // nearer hit.
        return m_collector == nullptr && m_collisionObject != nullptr &&
               m_collisionObject->getCollisionShape() == object.getCollisionShape() &&
               m_collisionObject->getWorldTransform() == object.getWorldTransform();
    }
    WorldRayCastOutput closest;

private:
    const WorldFilter& m_filter;
    const WorldRayCastInput& m_input;
    RayHitCollector* m_collector;
};

bool RayInputOk(const WorldRayCastInput& input) {
    KIT_CHECK(input.from.IsFinite3() && input.to.IsFinite3(), false, kReportNotFinite);
    return true;
}

}  // namespace

void World::CastRay(const WorldRayCastInput& input, WorldRayCastOutput& output) const {
    // Reset before the input is checked, so a miss or a refused ray cannot leave an earlier hit in
    // the output.
    output.Reset();
    if (!RayInputOk(input)) return;
    RayResult result(FilterFor(this), input, nullptr);
    BulletWorld(this)->rayTest(ToBt(input.from), ToBt(input.to), result);
    if (result.closest.HasHit()) output = result.closest;
}

void World::CastRay(const WorldRayCastInput& input, RayHitCollector& collector) const {
    if (!RayInputOk(input)) return;
    RayResult result(FilterFor(this), input, &collector);
    // A collector that was used before may already have a lower limit, which then holds from the
    // start of this ray.
    result.m_closestHitFraction = std::min(1.0f, collector.GetEarlyOutHitFraction());
    BulletWorld(this)->rayTest(ToBt(input.from), ToBt(input.to), result);
}

namespace {

// A collidable's box as the broad phase holds it (its shape's own box when it
// has no proxy).
void BroadPhaseBounds(const btCollisionObject* object, btVector3& lo, btVector3& hi) {
    // Without an object or a shape the box is a point at the origin. Callers still have to test
    // the object, as CastRayOver does before casting.
    lo.setValue(0, 0, 0);
    hi.setValue(0, 0, 0);
    if (const btBroadphaseProxy* proxy = object != nullptr ? object->getBroadphaseHandle() : nullptr) {
        lo = proxy->m_aabbMin;
        hi = proxy->m_aabbMax;
    } else if (object != nullptr && object->getCollisionShape() != nullptr) {
        object->getCollisionShape()->getAabb(object->getWorldTransform(), lo, hi);
    }
}

// Casts the ray against `count` candidates whose boxes it reaches, as the
// world's own walk does. `candidate(i)` gives the collidable and
// `bounds(i, lo, hi)` its box. A box first reached beyond the closest hit so
// far is cast against too: a grazing ray meets a convex shape's rounded shell
// a little before it enters the shape's box, so that box may still hold the
// nearer hit. A body with the closest hit's shape in its place is not: its
// cast could only find the same hit again.
template <class Candidate, class Bounds>
void CastRayOver(const WorldFilter& filter, const WorldRayCastInput& input, RayResult& result, size_t count,
                 Candidate candidate, Bounds bounds) {
    const btTransform from(btMatrix3x3::getIdentity(), ToBt(input.from));
    const btTransform to(btMatrix3x3::getIdentity(), ToBt(input.to));
    // Not normalised, so distances along the ray come out as fractions of it. From x = 0 to x = 10
    // the inverse is 0.1, and a box from 4 to 6 is crossed between 0.4 and 0.6.
    const btVector3 direction = to.getOrigin() - from.getOrigin();
    // An axis the ray does not move along would divide by zero; a very large value stands in for
    // the infinite inverse.
    const btVector3 inverse(direction[0] == 0 ? BT_LARGE_FLOAT : 1 / direction[0],
                            direction[1] == 0 ? BT_LARGE_FLOAT : 1 / direction[1],
                            direction[2] == 0 ? BT_LARGE_FLOAT : 1 / direction[2]);
    const unsigned int signs[3] = {inverse[0] < 0, inverse[1] < 0, inverse[2] < 0};
    for (size_t i = 0; i < count; ++i) {
        btVector3 box[2];
        bounds(i, box[0], box[1]);
        btScalar entry = 1;
        // Limits 0 and 1 keep boxes that the segment itself meets, not those behind its start or
        // past its end.
        if (!btRayAabb2(from.getOrigin(), inverse, signs, box, entry, 0, 1)) continue;
        const Collidable* c = candidate(i);
        btCollisionObject* object = c->GetBulletObject();
        // The cheap tests come first; the filter and the cast are reached only by bodies that can
        // still change the result.
        if (object == nullptr || object->getCollisionShape() == nullptr || result.RepeatsClosest(*object)) continue;
        if (!filter.IsCollisionEnabled(input, *c)) continue;
        c->GetShape()->PrepareRayCast();
        btCollisionWorld::rayTestSingle(from, to, object, object->getCollisionShape(), object->getWorldTransform(),
                                        result);
    }
}

}  // namespace

void World::QueryBroadPhaseBox(const Vector4& min, const Vector4& max, BroadPhaseCache& cache) const {
    // Emptied before the box is checked, so that a refused box leaves no candidates from the
    // previous query. The filter is not asked here: one cache can serve rays with different filter
    // words.
    cache.m_collidables.clear();
    KIT_CHECK(min.IsFinite3() && max.IsFinite3(), , kReportNotFinite);
    cache.m_bounds.clear();
    BoxCandidates box(cache.m_collidables);
    BulletWorld(this)->getBroadphase()->aabbTest(ToBt(min), ToBt(max), box);
    // The boxes side by side, so that every ray's walk reads them in order.
    for (const Collidable* c : cache.m_collidables) {
        btVector3 lo, hi;
        BroadPhaseBounds(c->GetBulletObject(), lo, hi);
        // Two entries for each collidable, lower corner first, in the order of the collidables.
        // They are a copy from this moment, so a body that moves later is still looked for at its
        // old box until the cache is filled again. The cache holds plain pointers and must not be
        // used after its collidables are gone.
        cache.m_bounds.push_back(FromBt(lo));
        cache.m_bounds.push_back(FromBt(hi));
    }
}

void World::CastRay(const BroadPhaseCache& cache, const WorldRayCastInput& input,
                    WorldRayCastOutput& output) const {
    output.Reset();
    if (!RayInputOk(input)) return;
    const WorldFilter& filter = FilterFor(this);
    RayResult result(filter, input, nullptr);
    const std::vector<const Collidable*>& candidates = cache.GetCollidables();
    CastRayOver(
        filter, input, result, candidates.size(), [&](size_t i) { return candidates[i]; },
        [&](size_t i, btVector3& lo, btVector3& hi) {
            // Candidate 3 has its corners at 6 and 7, matching the order in which
            // QueryBroadPhaseBox wrote them.
            lo = ToBt(cache.m_bounds[2 * i]);
            hi = ToBt(cache.m_bounds[2 * i + 1]);
        });
    if (result.closest.HasHit()) output = result.closest;
}

void Phantom::CastRay(const WorldRayCastInput& input, RayHitCollector& collector) const {
    // The phantom's overlap list stands in for the broad-phase walk, so only bodies it currently
    // overlaps can be hit. Their boxes are read afresh for each ray, unlike those of a cache.
    KIT_CHECK(m_world != nullptr, , kReportNotInWorld);
    if (!RayInputOk(input)) return;
    const WorldFilter& filter = FilterFor(m_world);
    RayResult result(filter, input, &collector);
    result.m_closestHitFraction = std::min(1.0f, collector.GetEarlyOutHitFraction());
    CastRayOver(
        filter, input, result, m_overlaps.size(), [&](size_t i) { return m_overlaps[i]; },
        [&](size_t i, btVector3& lo, btVector3& hi) { BroadPhaseBounds(m_overlaps[i]->GetBulletObject(), lo, hi); });
}

bool World::GetPenetrations(const Collidable& collidable, const CollisionInput& input,
                            CdBodyPairCollector& collector) const {
    KIT_CHECK(collidable.GetShape() != nullptr, false, kReportNullObject);
    // The temporary list lives until this whole statement ends, so the reference to its contents
    // holds during the walk. The returned bool says whether to go on, and an early out ends the
    // walk between two bodies.
    WalkCollidables(*Candidates(this, collidable, 0.0f), [&](const Collidable& c) {
        if (collector.GetEarlyOut()) return false;
        PairPenetrations(this, collidable, c, input, collector);
        return true;
    });
    // True means the query was run, not that something was found; only the collector tells that.
    return true;
}

bool World::GetClosestPoints(const Collidable& collidable, const CollisionInput& input,
                             CdPointCollector& collector) const {
    KIT_CHECK(collidable.GetShape() != nullptr, false, kReportNullObject);
    // Refuses NaN, infinite and negative values, since the tolerance widens the search box and
    // serves as the distance limit.
    KIT_CHECK(std::isfinite(input.tolerance) && input.tolerance >= 0.0f, false, kReportBadArgument);
    WalkCollidables(*Candidates(this, collidable, input.tolerance), [&](const Collidable& c) {
        PairClosestPoints(this, collidable, c, input, collector);
        return true;
    });
    return true;
}

namespace {

class CastResult : public btCollisionWorld::ConvexResultCallback {
public:
    CastResult(const WorldFilter& filter, const Collidable& caster, const CollisionInput& input,
               CdPointCollector& collector)
        : m_filter(filter), m_caster(caster), m_input(input), m_collector(collector) {}
    // Sorts the bodies in the path as well as filtering them: those with a registered type are put
    // aside and refused to Bullet, which would otherwise sweep against a shape it has no part in.
    // The method is const in Bullet's interface, hence the mutable list.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const Collidable* c = LayerCollidable(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (c == nullptr || SameOwner(m_caster, *c) || !m_filter.IsCollisionEnabled(m_caster, *c)) {
            return false;
        }
        if (GetShapeQueryFunctions(TypeOf(*c)) != nullptr) {
            registered.push_back(c);  // cast by its own functions afterwards
            return false;
        }
        return true;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        const Collidable* c = LayerCollidable(r.m_hitCollisionObject);
        if (c == nullptr) return m_closestHitFraction;
        const ShapeCollection* collection = KeyedCollection(c->GetShape());
        const ShapeKey key = collection != nullptr && r.m_localShapeInfo != nullptr
                                 ? ShapeKey(r.m_localShapeInfo->m_triangleIndex)
                                 : kInvalidShapeKey;
        const CdBody a{m_caster.GetShape(), kInvalidShapeKey, nullptr, &m_caster};
        const CdBody b{c->GetShape(), key, nullptr, c};
        // Without this test a body that the filter accepts as a whole would be hit through a child
        // the filter excludes. Refused children leave the fraction unchanged, so the sweep
        // continues behind them.
        if (key != kInvalidShapeKey) {
            const CdBody whole{c->GetShape(), kInvalidShapeKey, nullptr, c};
            if (!m_filter.IsCollisionEnabled(m_input, a, whole, *collection, key)) return m_closestHitFraction;
        }
        CdPoint point;
        point.position = FromBt(r.m_hitPointLocal, 1.0f);
        const btVector3 n = normalInWorldSpace
                                ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        point.normal = FromBt(n);
        // In a cast the distance is the fraction of the path, from 0 at the start to 1 at the end,
        // not a length. The collector's early-out distance is therefore read as a fraction too
        // when it limits the sweep below.
        point.distance = r.m_hitFraction;
        point.bodyA = &a;
        point.bodyB = &b;
        m_collector.AddCdPoint(point);
        m_closestHitFraction = std::min(btScalar(1), btScalar(m_collector.GetEarlyOutDistance()));
        return m_closestHitFraction;
    }
    mutable std::vector<const Collidable*> registered;

private:
    const WorldFilter& m_filter;
    const Collidable& m_caster;
    const CollisionInput& m_input;
    CdPointCollector& m_collector;
};

}  // namespace

namespace {

// A caster whose own shape type has registered functions is cast by them:
// each candidate along the path is cast the other way against it, and the
// results come back flipped.
bool LinearCastOwnType(const World* world, const Collidable& caster, const ShapeQueryFunctions& f,
                       const LinearCastInput& input, CdPointCollector& castCollector,
                       CdPointCollector* startCollector) {
    Vector4 mn, mx, endMin, endMax;
    Transform end = caster.GetTransform();
    // The motion as a vector, needed because the roles are exchanged below. The rotation stays the
    // same over the whole cast.
    const Vector4 path = input.to - end.translation;
    caster.GetShape()->GetAabb(end, input.startPointTolerance, mn, mx);
    end.translation = input.to;
    caster.GetShape()->GetAabb(end, input.startPointTolerance, endMin, endMax);
    // The union of the boxes at the start and at the end covers the straight path between them. It
    // may take in bodies beside a slanted path, which the cast itself then sorts out.
    mn = {std::min(mn.x, endMin.x), std::min(mn.y, endMin.y), std::min(mn.z, endMin.z)};
    mx = {std::max(mx.x, endMax.x), std::max(mx.y, endMax.y), std::max(mx.z, endMax.z)};
    std::vector<const Collidable*> found;
    BoxCandidates box(found);
    BulletWorld(world)->getBroadphase()->aabbTest(ToBt(mn), ToBt(mx), box);
    const WorldFilter& filter = FilterFor(world);
    // One wrapper serves all candidates, so a limit set by a hit on one body also holds for those
    // after it.
    FlippedCdPointCollector flippedCast(castCollector);
    for (const Collidable* c : found) {
        if (SameOwner(caster, *c) || !filter.IsCollisionEnabled(caster, *c)) continue;
        LinearCastInput reversed = input;
        // Moving the candidate back along the path gives the same relative motion as moving the
        // caster forward. If the caster goes from x = 0 to x = 10 and the candidate stands at 4,
        // the candidate is cast from 4 to -6, and the two meet at the same fraction.
        reversed.to = c->GetTransform().translation - path;
        if (startCollector != nullptr) {
            FlippedCdPointCollector flippedStart(*startCollector);
            f.linearCast(*c, caster, reversed, flippedCast, &flippedStart);
        } else {
            f.linearCast(*c, caster, reversed, flippedCast, nullptr);
        }
    }
    return true;
}

}  // namespace

// Casts one collidable against one other through Bullet alone, without the registry. False means
// the input or the shape was refused; a pair without a world or without a target shape gives true
// and no points.
bool LinearCastPair(const Collidable& a, const Collidable& b, const LinearCastInput& input,
                    CdPointCollector& castCollector, CdPointCollector* startCollector) {
    KIT_CHECK(a.GetShape() != nullptr && b.GetShape() != nullptr, false, kReportNullObject);
    KIT_CHECK(input.to.IsFinite3(), false, kReportNotFinite);
    const btCollisionShape* shape = a.GetShape()->GetBulletShape();
    // Bullet can sweep only convex shapes, and the static_cast further down depends on this test.
    if (shape == nullptr || !shape->isConvex()) {
        KIT_ASSERT_MSG(kReportUnsupportedShape, "linear casts need a convex shape");
        return false;
    }
    const World* world = PairWorld(a, b);
    btCollisionObject* target = b.GetBulletObject();
    if (world == nullptr || target == nullptr || target->getCollisionShape() == nullptr) return true;
    const Transform start = a.GetTransform();
    Transform end = start;
    end.translation = input.to;
    const CollisionInput collisionInput = world->GetCollisionInput();
    CastResult result(FilterFor(world), a, collisionInput, castCollector);
    PairContext context{&FilterFor(world), a.GetBulletObject(), target, collisionInput, {}, {}};
    ScopedPairContext scope(context);
    // Tests the target directly, without a broad-phase step, so needsCollision is not called and
    // the two bodies are not filtered as wholes. Child keys are still filtered in addSingleResult.
    btCollisionWorld::objectQuerySingle(static_cast<const btConvexShape*>(shape), ToBt(start), ToBt(end), target,
                                        target->getCollisionShape(), target->getWorldTransform(), result,
                                        input.maxExtraPenetration);
    if (startCollector != nullptr) {
        CollisionInput startInput;
        startInput.tolerance = input.startPointTolerance;
        // Reports what lies within the start tolerance before the caster moves; its transform has
        // not been changed by the cast.
        OwnClosestPoints(world, a, b, startInput, *startCollector);
    }
    return true;
}

namespace {
std::atomic<uint64_t> g_linearCastsAsked{0};
}  // namespace

uint64_t World::LinearCastsAsked() { return g_linearCastsAsked.load(std::memory_order_relaxed); }

bool World::LinearCast(const Collidable& collidable, const LinearCastInput& input,
                       CdPointCollector& castCollector, CdPointCollector* startCollector) const {
    // Counted before the checks, so refused casts are included. Relaxed order suffices for a plain
    // count.
    g_linearCastsAsked.fetch_add(1, std::memory_order_relaxed);
    KIT_CHECK(collidable.GetShape() != nullptr, false, kReportNullObject);
    KIT_CHECK(input.to.IsFinite3(), false, kReportNotFinite);
    // The caster's own type comes first, since its shape may not be something Bullet can sweep.
    // Only when it has no cast function does the Bullet sweep below apply, and with it the need
    // for a convex shape.
    if (const ShapeQueryFunctions* f = GetShapeQueryFunctions(TypeOf(collidable)); f && f->linearCast) {
        return LinearCastOwnType(this, collidable, *f, input, castCollector, startCollector);
    }
    const btCollisionShape* shape = collidable.GetShape()->GetBulletShape();
    if (shape == nullptr || !shape->isConvex()) {
        KIT_ASSERT_MSG(kReportUnsupportedShape, "linear casts need a convex shape");
        return false;
    }
    const Transform start = collidable.GetTransform();
    Transform end = start;
    end.translation = input.to;
    const CollisionInput collisionInput = GetCollisionInput();
    CastResult result(FilterFor(this), collidable, collisionInput, castCollector);
    BulletWorld(this)->convexSweepTest(static_cast<const btConvexShape*>(shape), ToBt(start),
                                       ToBt(end), result, input.maxExtraPenetration);
    // These were put aside by needsCollision during the sweep, so the lookup cannot give null
    // here, though the cast function may be missing. They share the collector with the sweep and
    // see the limit it has reached.
    for (const Collidable* c : result.registered) {
        const ShapeQueryFunctions* f = GetShapeQueryFunctions(TypeOf(*c));
        if (f->linearCast != nullptr) f->linearCast(collidable, *c, input, castCollector, startCollector);
    }
    if (startCollector != nullptr) {
        CollisionInput startInput;
        startInput.tolerance = input.startPointTolerance;
        // The start points need a search of their own: the sweep covers the path, while this
        // covers the tolerance around the starting place.
        WalkCollidables(*Candidates(this, collidable, input.startPointTolerance), [&](const Collidable& c) {
            // Those of the layer's own types were done by their cast.
            if (GetShapeQueryFunctions(TypeOf(c)) == nullptr) {
                PairClosestPoints(this, collidable, c, startInput, *startCollector);
            }
            return true;
        });
    }
    return true;
}

}  // namespace PhysicsKit
