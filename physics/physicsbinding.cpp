// Bone-to-geometry bindings: creation from a physics resource, the shared
// conversion to bone space, matching, the physics objects of the three
// modes, their evaluation on the bones, the lookups from hits back to bones,
// and the lazy shape with its query functions.

#include "physics/physicsbinding.h"

#include <cstdio>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/entity/entity.h"
#include "framework/toolkits/time/gametime.h"
#include "physics/collisionfilter.h"
#include "physics/havokresource.h"
#include "physics/physicsassert.h"
#include "physics/physicsconversions.h"
#include "physics/physicsdebug.h"
#include "physics/physicsdebugdisplay.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/zubinding.h"
#include "rt_cct/highlevel/bonematrices.h"
#include "rt_cct/highlevel/chrcntl.h"

using PhysicsKit::Shape;
using PhysicsKit::Transform;

// The parent link to ListShape makes IsA(ListShape::s_class) hold for a lazy shape, which
// GetBoundSubShape asserts.
const PhysicsKit::ClassInfo BindingLazyShape::s_class = {"BindingLazyShape", &PhysicsKit::ListShape::s_class};

namespace {

constexpr uint32_t kBindingMaterial = 31;
const char* const kNoCctWarning =
    "Havok binding information found, but no CCT data was present. This is currently a requirement.";
const char* const kAgentMessage = "Permanent collision agents should never be created for the bindinglazyshape.";

// Shared by all bindings and not owned here. Until SetAnimatedHooks gives a table, IsAnimated
// answers false for every entity, so neither conversion nor bone lookup goes past its guard.
const PhysicsBinding::AnimatedHooks* g_pAnimatedHooks = nullptr;

// A true answer also proves that the hooks pointer is set, so callers use g_pAnimatedHooks after
// it without a test of their own.
bool IsAnimated(Entity* pEntity) {
    return pEntity != nullptr && g_pAnimatedHooks != nullptr && g_pAnimatedHooks->isAnimated(pEntity);
}

Transform FromMatrix(const QvMatrix& m) {
    Transform t;
    QvMatrixToHkRotation(m, t.rotation);
    QvV3dToHkVector4(m.pos, t.translation);
    return t;
}

// The colour of a bone word: two nibbles of its bone index, blue full.
void BoneColour(uint32_t boneInfo, uint8_t& r, uint8_t& g, uint8_t& b) {
    // The shift drops the two low bits of the word, which are not part of the index. Bone index
    // 0x25 is stored as 0x94: red becomes 0x20 (32) and green 5 * 16 = 80. Only the low eight bits
    // of the index count, so bones 256 apart share a colour.
    r = uint8_t((boneInfo >> 2) & 0xF0);
    g = uint8_t(((boneInfo >> 2) & 0x0F) * 16);
    b = 255;
}

// The binding of a collidable whose shape is a live binding's lazy shape.
PhysicsBinding* LazyOwner(const PhysicsKit::Collidable& c) {
    // Both the type number and the class must match before the cast below is valid. The answer can
    // still be null for a lazy shape that has no binding, so callers test it.
    const Shape* shape = c.GetShape();
    if (shape == nullptr || shape->GetType() != BindingLazyShape::kShapeType ||
        !shape->GetClass().IsA(BindingLazyShape::s_class))
        return nullptr;
    return static_cast<const BindingLazyShape*>(shape)->GetBinding();
}

// Does nothing for a shape that is not lazy. Repeated calls within a frame cost little, because
// EvaluateBindings returns at once when nothing is dirty.
void Evaluate(const PhysicsKit::Collidable& c) {
    if (PhysicsBinding* binding = LazyOwner(c)) binding->EvaluateBindings();
}

// The lazy shape's functions: it is always B; the kit swaps and flips the
// other direction.
void LazyCreateAgent(const PhysicsKit::Collidable&, const PhysicsKit::Collidable&) {
    // Only reports and creates nothing: the lazy shape is meant for queries, which evaluate it
    // first, and not for lasting contact.
    PHYSICS_ASSERT_MSG(false, "false", "%s", kAgentMessage);
}
void LazyPenetrations(const PhysicsKit::Collidable& a, const PhysicsKit::Collidable& b,
                      const PhysicsKit::CollisionInput& input, PhysicsKit::CdBodyPairCollector& collector) {
    // Must come before the pair function, which would otherwise test against the children as they
    // stood at the last evaluation.
    Evaluate(b);
    PhysicsKit::GetPairPenetrations(a, b, input, collector);
}
void LazyClosestPoints(const PhysicsKit::Collidable& a, const PhysicsKit::Collidable& b,
                       const PhysicsKit::CollisionInput& input, PhysicsKit::CdPointCollector& collector) {
    Evaluate(b);
    PhysicsKit::GetPairClosestPoints(a, b, input, collector);
}
void LazyLinearCast(const PhysicsKit::Collidable& a, const PhysicsKit::Collidable& b,
                    const PhysicsKit::LinearCastInput& input, PhysicsKit::CdPointCollector& castCollector,
                    PhysicsKit::CdPointCollector* startCollector) {
    Evaluate(b);
    PhysicsKit::LinearCastPair(a, b, input, castCollector, startCollector);
}

}  // namespace

// ---- the lazy shape ----

BindingLazyShape::BindingLazyShape(const Shape* const* children, int count, const Shape* cullingShape,
                                   PhysicsBinding* pBinding)
    : ListShape(children, count), m_cullingShape(cullingShape), m_pBinding(pBinding) {
    // The shape holds its own reference on the culling shape, and the cast is needed because
    // counting changes the object. No reference is taken on the binding: the binding owns this
    // shape, and its destructor calls DetachBinding before letting go.
    if (m_cullingShape != nullptr) const_cast<Shape*>(m_cullingShape)->AddReference();
}

BindingLazyShape::~BindingLazyShape() {
    if (m_cullingShape != nullptr) const_cast<Shape*>(m_cullingShape)->RemoveReference();
}

void BindingLazyShape::PrepareRayCast() const {
    // Every ray that reaches the shape comes here: only the first one of a
    // frame has anything to do.
    if (m_pBinding != nullptr && m_pBinding->IsDirty()) m_pBinding->EvaluateBindings();
}

// Registers one table for the shape type, not one per binding. It has to run before
// GetPenetrations or LinearCast is used, since both look the table up by kShapeType and give up
// with a report when it has no entry.
void PhysicsBinding::RegisterLazyShapeFunctions() {
    PhysicsKit::ShapeQueryFunctions functions;
    functions.createAgent = LazyCreateAgent;
    functions.getPenetrations = LazyPenetrations;
    functions.getClosestPoints = LazyClosestPoints;
    functions.linearCast = LazyLinearCast;
    PhysicsKit::RegisterShapeQueryFunctions(BindingLazyShape::kShapeType, functions);
}

// ---- creation ----

void PhysicsBinding::SetAnimatedHooks(const AnimatedHooks* pHooks) { g_pAnimatedHooks = pHooks; }

PhysicsBinding* PhysicsBinding::Create(Entity* pEntity, AnimViewInfo* pViewInfo, const AttributePacket* pPacket,
                                       uint32_t mode, uint32_t layer) {
    // A null packet becomes a null resource, which CreateFromResource answers with null and
    // without a report.
    return CreateFromResource(pEntity, pViewInfo, pPacket != nullptr ? FindPhysicsData(pPacket) : nullptr, mode,
                              layer);
}

PhysicsBinding* PhysicsBinding::CreateFromResource(Entity* pEntity, AnimViewInfo* pViewInfo,
                                                   HavokResourceHeader* pResource, uint32_t mode, uint32_t layer) {
    // A resource without an object named "binding" is an ordinary case and stays silent. This test
    // comes before the view info test so that the warning is raised only for resources that do
    // carry a binding.
    if (pResource == nullptr || pResource->FindObject("binding") == nullptr) return nullptr;
    if (pViewInfo == nullptr) {
        ZU_WARNING(false, "%s", kNoCctWarning);
        return nullptr;
    }
    // The constructor only converts and matches. The caller must still call Initialize before
    // Update or a query has any effect.
    return new PhysicsBinding(pEntity, pViewInfo, pResource, mode, layer);
}

// m_FilterInfo holds just the layer at this point; Initialize replaces it with the full filter
// word.
PhysicsBinding::PhysicsBinding(Entity* pEntity, AnimViewInfo* pViewInfo, HavokResourceHeader* pResource,
                               uint32_t mode, uint32_t layer)
    : mp_Resource(pResource), mp_Entity(pEntity), mp_Binding(nullptr), m_FilterInfo(layer), m_Mode(mode) {
    PhysicsKit::ReferencedObject* object = pResource != nullptr ? pResource->FindObject("binding") : nullptr;
    const bool isBinding = object != nullptr && object->GetClass().IsA(ZuBinding::s_class);
    PHYSICS_ASSERT(isBinding, "mp_Binding");
    // With an object of another class mp_Binding stays null and the evaluated list stays empty.
    // Initialize then stops early and never marks the binding as initialised.
    if (!isBinding) return;
    mp_Binding = static_cast<ZuBinding*>(object);
    // This reference keeps the entries alive for as long as the binding uses them. None is taken
    // on the resource, which GetBoneInfoForObject still reads, so the resource has to outlive the
    // binding.
    mp_Binding->AddReference();
    // The entries belong to the resource and are shared by every binding made from it, so they may
    // be converted only once. For a bone at x = 2, an entry at x = 5 becomes 3; a second pass
    // would make it 1.
    if (!mp_Binding->GetFlag()) {
        ConvertToBoneSpace(pViewInfo);
    } else if (pViewInfo != nullptr && pViewInfo->scale != mp_Binding->GetConvertedScale()) {
        // The conversion is shared: the first user's scale stays.
        ZU_WARNING(false, "binding of '%s' converted at scale %g, used at scale %g: the first scale is kept",
                   pResource->GetObjectName(object) != nullptr ? pResource->GetObjectName(object) : "binding",
                   double(mp_Binding->GetConvertedScale()), double(pViewInfo->scale));
    }
    // Element i here belongs to entry i of the shared binding, and the other methods rely on that.
    // mp_CullingVolume later points into this vector, so it must not be resized once the objects
    // are created.
    m_EvaluatedBindings.resize(mp_Binding->GetEntries().size());
    MatchObjects();
}

// Rewrites each entry's transform as an offset from its bone, so that GetBoneTransform can later
// multiply it by wherever the bone is.
void PhysicsBinding::ConvertToBoneSpace(AnimViewInfo* pViewInfo) {
    PHYSICS_ASSERT(mp_Entity != nullptr, "mp_Entity");
    const bool animated = IsAnimated(mp_Entity);
    PHYSICS_ASSERT(animated, "animated");
    // Leaves without calling SetConverted, so the entries are not marked as converted when no
    // bones could be read.
    if (!animated || pViewInfo == nullptr) return;
    // The matrices read below must be those of the bind pose; otherwise the offsets would include
    // whatever animation happens to be playing. The character's current pose is lost by this.
    ChrCntl_ResetToBindPose(pViewInfo);
    const float scale = pViewInfo->scale;
    for (BindingEntry& entry : mp_Binding->GetEntriesForConversion()) {
        uint32_t boneRef = kRootBoneInfo;
        g_pAnimatedHooks->resolveAttachPoint(mp_Entity, boneRef, entry.boneNameHash);
        QvMatrix bone;
        mp_Entity->GetFrameMatrix(bone, boneRef);
        Transform boneTransform = FromMatrix(bone);
        // Only the translation is scaled, not the rotation. With scale 1.5, a bone at x = 2 counts
        // as x = 3, so an unrotated entry at x = 5 ends up with an offset of 2.
        boneTransform.translation = boneTransform.translation * scale;
        entry.transform = HkTransformMultiply(HkTransformInverse(boneTransform), entry.transform);
    }
    // Comes after the loop because it marks all entries as done. The scale stored here is the one
    // later constructors compare their own with.
    mp_Binding->SetConverted(scale);
}

void PhysicsBinding::MatchObjects() {
    const std::vector<BindingEntry>& entries = mp_Binding->GetEntries();
    PHYSICS_ASSERT(m_EvaluatedBindings.size() == entries.size(),
                   "m_EvaluatedBindings.getSize() == mp_Binding->getEntries().getSize()");
    HavokObjectList objects;
    // Lists the resource's own objects only; external registry entries never become bound
    // geometry.
    mp_Resource->GetObjects(objects);
    size_t numEvalsFilledIn = 0;
    for (PhysicsKit::ReferencedObject* object : objects) {
        if (object == nullptr || !object->GetClass().IsA(Shape::s_class)) continue;
        const char* name = mp_Resource->GetObjectName(object);
        if (name == nullptr) continue;
        const uint32_t hashedName = CommonHash(name);
        // The join is by hash: the shape's registered name must hash to an entry's boundNameHash.
        // A shape that no entry asks for is skipped silently.
        const int iEval = mp_Binding->FindEntry(hashedName);
        if (iEval < 0 || size_t(iEval) >= m_EvaluatedBindings.size()) continue;
        PHYSICS_ASSERT(entries[size_t(iEval)].boundNameHash == hashedName,
                       "mp_Binding->getEntries()[iEval].m_boundNameHash == hashedName");
        EvaluatedBinding& eval = m_EvaluatedBindings[size_t(iEval)];
        // Counts an entry only when it is first filled, so two shapes that hash to the same entry
        // do not hide another entry left empty. The later shape is the one kept.
        if (eval.mp_BoundObject == nullptr) ++numEvalsFilledIn;
        // Borrowed from the resource without a reference. CreatePhysicsObjects replaces it with an
        // object of the binding's own, except for the culling volume.
        eval.mp_BoundObject = object;
        PHYSICS_ASSERT(!m_BindingFlags.Test(BINDINGFLAGS_HAS_RIGID_BODIES),
                       "!m_BindingFlags.Test(BINDINGFLAGS_HAS_RIGID_BODIES)");
        m_BindingFlags.Set(BINDINGFLAGS_HAS_SHAPES);
        eval.m_BoneInfo = kRootBoneInfo;
    }
    // Reports entries whose shape was not found. They keep a null object, and the loops over the
    // evaluated bindings skip them.
    PHYSICS_ASSERT(numEvalsFilledIn == m_EvaluatedBindings.size(), "numEvalsFilledIn == m_EvaluatedBindings.getSize()");
}

PhysicsBinding::~PhysicsBinding() {
    // The phantom carries pointers to the entity and to this binding, so it leaves its world
    // first. It is asked for its own world because it may never have been added to one.
    if (m_cullingPhantom != nullptr) {
        if (m_cullingPhantom->GetWorld() != nullptr) m_cullingPhantom->GetWorld()->RemovePhantom(m_cullingPhantom);
        m_cullingPhantom->RemoveReference();
    }
    if (mp_ListShape != nullptr) {
        mp_ListShape->DetachBinding();  // a query still holding it must not reach back here
        mp_ListShape->RemoveReference();
    }
    // Only these two modes put a reference of the binding's own in the entries. In sub-shape mode
    // the list shape holds the placed children, and before Initialize the entries still point at
    // the resource's shapes; releasing either here would drop a reference the binding does not
    // hold.
    if (IsInitialized() && (m_Mode == MODE_PHANTOMS || m_Mode == MODE_RIGID_BODIES)) {
        for (EvaluatedBinding& eb : m_EvaluatedBindings) {
            // The culling entry still points at the resource's shape in every mode. A null object
            // comes from an unmatched entry or a body that could not be created.
            if (&eb == mp_CullingVolume || eb.mp_BoundObject == nullptr) continue;
            const PhysicsKit::ClassInfo& cls = eb.mp_BoundObject->GetClass();
            if (cls.IsA(PhysicsKit::Phantom::s_class)) {
                auto* phantom = static_cast<PhysicsKit::Phantom*>(eb.mp_BoundObject);
                if (phantom->GetWorld() != nullptr) phantom->GetWorld()->RemovePhantom(phantom);
            } else if (cls.IsA(PhysicsKit::RigidBody::s_class)) {
                auto* body = static_cast<PhysicsKit::RigidBody*>(eb.mp_BoundObject);
                if (body->GetWorld() != nullptr) body->GetWorld()->RemoveEntity(body);
            } else {
                // Anything else is still a shape of the resource and is not released.
                continue;
            }
            eb.mp_BoundObject->RemoveReference();
        }
    }
    if (mp_Binding != nullptr) mp_Binding->RemoveReference();
}

// Null when there is no physics manager. Objects are then still created, but are not added to a
// world.
PhysicsKit::World* PhysicsBinding::GetWorld() const {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

// ---- initialisation ----

void PhysicsBinding::Initialize() {
    const bool first = !m_BindingFlags.Test(BINDINGFLAGS_IS_INITIALIZED);
    PHYSICS_ASSERT(first, "!m_BindingFlags.Test(BINDINGFLAGS_IS_INITIALIZED)");
    // A second run would pass the finished filter word back in as if it were the layer, and create
    // the physics objects again.
    if (!first || mp_Binding == nullptr) return;
    // Has to precede CreatePhysicsObjects, which places phantoms and bodies by the bone words
    // resolved here.
    ResolveBones();
    m_FilterInfo = CollisionFilter::MakeFilterInfo(m_FilterInfo, kBindingMaterial,
                                                   mp_Entity != nullptr ? mp_Entity->GetCollisionId() : 0);
    CreatePhysicsObjects();
    m_BindingFlags.Set(BINDINGFLAGS_IS_INITIALIZED);
}

void PhysicsBinding::ResolveBones() {
    PHYSICS_ASSERT(mp_Entity != nullptr, "mp_Entity");
    const bool animated = IsAnimated(mp_Entity);
    PHYSICS_ASSERT(animated, "pAnimated");
    if (!animated) return;
    const std::vector<BindingEntry>& entries = mp_Binding->GetEntries();
    PHYSICS_ASSERT(m_EvaluatedBindings.size() == entries.size(), "numEvals == mp_Binding->getEntries().getSize()");
    for (size_t i = 0; i < m_EvaluatedBindings.size() && i < entries.size(); ++i) {
        EvaluatedBinding& eval = m_EvaluatedBindings[i];
        // Overwrites the root word that MatchObjects stored. If it is still root afterwards this
        // is only reported, and the geometry follows the root.
        g_pAnimatedHooks->resolveAttachPoint(mp_Entity, eval.m_BoneInfo, entries[i].boneNameHash);
        PHYSICS_ASSERT_MSG((eval.m_BoneInfo & kRootBoneInfo) == 0, "!m_EvaluatedBindings[iEval].m_BoneInfo.m_isRoot",
                           "Collision geometry bound to root");
    }
}

// Gives the world placement of entry i: a bone at x = 10 with an unrotated offset of 3 gives 13.
// The orthonormal matrix keeps scale out of the rotation. Neither the index nor the entity is
// checked, so callers must ensure both are valid.
Transform PhysicsBinding::GetBoneTransform(size_t i) const {
    QvMatrix bone;
    mp_Entity->GetFrameMatrixOrthoNormal(bone, m_EvaluatedBindings[i].m_BoneInfo);
    return HkTransformMultiply(FromMatrix(bone), mp_Binding->GetEntries()[i].transform);
}

void PhysicsBinding::CreatePhysicsObjects() {
    PHYSICS_ASSERT(mp_Entity != nullptr, "mp_Entity");
    PHYSICS_ASSERT(m_BindingFlags.Test(BINDINGFLAGS_HAS_SHAPES), "m_BindingFlags.Test(BINDINGFLAGS_HAS_SHAPES)");
    if (mp_Entity == nullptr || !m_BindingFlags.Test(BINDINGFLAGS_HAS_SHAPES)) return;
    const bool knownMode = m_Mode <= MODE_RIGID_BODIES;
    PHYSICS_ASSERT(knownMode, "m_Mode <= 2");
    if (!knownMode) return;
    PhysicsKit::World* world = GetWorld();
    const std::vector<BindingEntry>& entries = mp_Binding->GetEntries();
    std::vector<const Shape*> children;
    const Shape* cullingShape = nullptr;
    for (size_t i = 0; i < m_EvaluatedBindings.size(); ++i) {
        EvaluatedBinding& eb = m_EvaluatedBindings[i];
        if (eb.mp_BoundObject == nullptr) continue;  // no shape of that name: asserted when matched
        // The cast holds because MatchObjects stores nothing but shapes, and each entry is visited
        // once, before its object is replaced.
        const auto* shape = static_cast<const Shape*>(eb.mp_BoundObject);
        // The culling volume gets no object of its own. The first such entry wins; a further one
        // is reported and gets no object either.
        if ((entries[i].flags & kEntryCullingVolume) != 0) {
            PHYSICS_ASSERT(mp_CullingVolume == nullptr, "mp_CullingVolume == 0");
            if (mp_CullingVolume != nullptr) continue;
            mp_CullingVolume = &eb;
            cullingShape = shape;
            continue;
        }
        if (m_Mode == MODE_SUB_SHAPES) {
            // Identity is only a placeholder: EvaluateBindings sets the real placement through the
            // list shape. The reference from new is released in CreateListShape, so the entry's
            // pointer is a borrowed one.
            auto* placed = new PhysicsKit::TransformShape(shape, Transform::Identity());
            children.push_back(placed);
            eb.mp_BoundObject = placed;
        } else if (m_Mode == MODE_PHANTOMS) {
            auto* phantom = new PhysicsKit::SimpleShapePhantom(shape, GetBoneTransform(i), m_FilterInfo);
            if (world != nullptr) world->AddPhantom(phantom);
            // The entry now holds the reference from new, which the destructor drops after taking
            // the phantom out of its world.
            eb.mp_BoundObject = phantom;
        } else {
            const Transform t = GetBoneTransform(i);
            PhysicsKit::RigidBodyCinfo info;
            info.shape = shape;
            // A keyframed body follows the bone through ApplyHardKeyFrame and is not pushed about
            // by the simulation.
            info.motionType = PhysicsKit::MOTION_KEYFRAMED;
            info.rotation = PhysicsKit::QuaternionFromRotation(t.rotation);
            info.position = t.translation;
            info.collisionFilterInfo = m_FilterInfo;
            PhysicsKit::RigidBody* body = PhysicsKit::RigidBody::Create(info);
            if (body != nullptr && world != nullptr) world->AddEntity(body);
            // Null when the body could not be created; later loops skip the entry.
            eb.mp_BoundObject = body;
        }
    }
    if (m_Mode == MODE_SUB_SHAPES && !children.empty()) CreateListShape(children, cullingShape);
}

void PhysicsBinding::CreateListShape(std::vector<const Shape*>& children, const Shape* cullingShape) {
    PHYSICS_ASSERT_MSG(cullingShape != nullptr, "cullingShape",
                       "SubShape binding requested, but a culling volume was not found.");
    if (cullingShape == nullptr) {
        // Nothing carries the children: let them go and bind nothing.
        for (EvaluatedBinding& eb : m_EvaluatedBindings) {
            // The entries are cleared before the children are released below, since they would
            // otherwise point at deleted shapes.
            if (&eb != mp_CullingVolume && eb.mp_BoundObject != nullptr &&
                &eb.mp_BoundObject->GetClass() == &PhysicsKit::TransformShape::s_class)
                eb.mp_BoundObject = nullptr;
        }
        for (const Shape* child : children) const_cast<Shape*>(child)->RemoveReference();
        return;
    }
    // The children are in entry order, without the culling volume and unmatched entries.
    // EvaluateBindings counts its shape keys on that order.
    mp_ListShape = new BindingLazyShape(children.data(), int(children.size()), cullingShape, this);
    for (const Shape* child : children) const_cast<Shape*>(child)->RemoveReference();  // the list holds them
    m_cullingPhantom = new PhysicsKit::SimpleShapePhantom(mp_ListShape, Transform::Identity(), m_FilterInfo);
    // The entity and binding are attached before the phantom enters the world, so a hit can be led
    // back to them from the start; GetBoundSubShape depends on the binding property.
    PhysicsProperty::SetEntityPtr(*m_cullingPhantom, mp_Entity);
    PhysicsProperty::SetBindingPtr(*m_cullingPhantom, this);
    if (PhysicsKit::World* world = GetWorld()) world->AddPhantom(m_cullingPhantom);
    // The phantom was created at the origin and is moved to its bone here.
    UpdateCullingPhantom();
}

// ---- every frame ----

void PhysicsBinding::Update() {
    PHYSICS_ASSERT(mp_Entity != nullptr, "mp_Entity");
    PHYSICS_ASSERT(IsInitialized(), "m_BindingFlags.Test(BINDINGFLAGS_IS_INITIALIZED)");
    if (mp_Entity == nullptr || !IsInitialized()) return;
    // Bodies need a new key frame every frame, whether or not anything queries them; the other
    // modes wait for a query. This call works on the dirty mark left earlier, and the line below
    // sets the mark again.
    if (m_Mode == MODE_RIGID_BODIES) EvaluateBindings();
    m_bDirty = 1;
    // The culling phantom cannot wait for a query as its children do: queries find the children
    // through it, so it must already be in place.
    if (m_cullingPhantom != nullptr) UpdateCullingPhantom();
}

void PhysicsBinding::UpdateCullingPhantom() {
    PHYSICS_ASSERT(m_cullingPhantom != nullptr, "m_cullingPhantom");
    PHYSICS_ASSERT(mp_CullingVolume != nullptr, "mp_CullingVolume");
    if (m_cullingPhantom == nullptr || mp_CullingVolume == nullptr || mp_Entity == nullptr) return;
    QvV3d position{};
    mp_Entity->GetFramePosition(position, mp_CullingVolume->m_BoneInfo);
    PhysicsKit::Vector4 at;
    QvV3dToHkVector4(position, at);
    // Only the position is set and the rotation stays identity from creation. That is why
    // EvaluateBindings can bring a child into the phantom's frame by subtraction alone.
    m_cullingPhantom->SetPosition(at);
}

void PhysicsBinding::EvaluateBindings() {
    PHYSICS_ASSERT(m_BindingFlags.Test(BINDINGFLAGS_HAS_SHAPES), "m_BindingFlags.Test(BINDINGFLAGS_HAS_SHAPES)");
    // This test is what makes evaluation lazy: the first caller after Update does the work and
    // later callers return here.
    if (!m_bDirty || !IsInitialized() || !m_BindingFlags.Test(BINDINGFLAGS_HAS_SHAPES)) return;
    const float frameTime = GetGameDeltaSeconds();
    // Guards the division below against a paused or tiny step; written this way round it also
    // rejects a NaN. It returns with the dirty mark still set, so a later call tries again.
    if (!(frameTime >= kMinFrameTime)) return;
    m_bDirty = 0;
    ++m_evaluations;
    // A frame of 0.02 s gives 50, the factor that turns the distance to the target into a speed.
    const float invStep = 1.0f / frameTime;
    const bool draw = CollisionDebug::DisplaysBindings();
    const PhysicsKit::Vector4 origin =
        m_cullingPhantom != nullptr ? m_cullingPhantom->GetTransform().translation : PhysicsKit::Vector4{};
    // Counts list children, not entries, so this loop must skip the same entries as
    // CreatePhysicsObjects. With a shape, the culling volume, an unmatched entry and another
    // shape, the two shapes get keys 0 and 1.
    PhysicsKit::ShapeKey key = 0;
    for (size_t i = 0; i < m_EvaluatedBindings.size(); ++i) {
        EvaluatedBinding& eb = m_EvaluatedBindings[i];
        if (&eb == mp_CullingVolume || eb.mp_BoundObject == nullptr) continue;
        const Transform t = GetBoneTransform(i);
        const PhysicsKit::ClassInfo& cls = eb.mp_BoundObject->GetClass();
        const Shape* drawn = nullptr;
        if (&cls == &PhysicsKit::TransformShape::s_class) {
            // Mode 0, the common case, is told by its exact class before the
            // walks up the phantom and body hierarchies.
            if (mp_ListShape == nullptr) continue;
            // The list lives in the culling phantom's frame.
            Transform local = t;
            // With the phantom at (10, 0, 0), a bone placement at (12, 1, 0) is stored as (2, 1,
            // 0).
            local.translation = t.translation - origin;
            mp_ListShape->SetChildTransform(key++, local);
            // The inner shape is drawn with the world transform t, so the local transform in the
            // wrapper must not be applied again.
            drawn = static_cast<const PhysicsKit::TransformShape*>(eb.mp_BoundObject)->GetChildShape();
        } else if (cls.IsA(PhysicsKit::ShapePhantom::s_class)) {
            auto* phantom = static_cast<PhysicsKit::ShapePhantom*>(eb.mp_BoundObject);
            phantom->SetTransform(t);
            drawn = phantom->GetCollidable()->GetShape();
        } else if (cls.IsA(PhysicsKit::RigidBody::s_class)) {
            auto* body = static_cast<PhysicsKit::RigidBody*>(eb.mp_BoundObject);
            // The body is given a target and the inverse step instead of being placed there
            // directly, so that it moves with a velocity and contacts see the motion.
            body->ApplyHardKeyFrame(t.translation, PhysicsKit::QuaternionFromRotation(t.rotation), invStep);
            drawn = body->GetCollidable()->GetShape();
        } else {
            // Reached when an entry still holds a plain shape of the resource, for example a
            // second culling volume that CreatePhysicsObjects passed over.
            PHYSICS_ASSERT(false, "eb.mp_BoundObject->getClass()==&hkTransformShapeClass");
            continue;
        }
        if (draw && drawn != nullptr) {
            uint8_t r, g, b;
            BoneColour(eb.m_BoneInfo, r, g, b);
            DebugDrawShape(drawn, r, g, b, &t);
        }
    }
}

// ---- lookups ----

void PhysicsBinding::GetBoneInfo(uint32_t& boneInfo, uint32_t nameHash) const {
    PHYSICS_ASSERT(IsInitialized(), "m_BindingFlags.Test(BINDINGFLAGS_IS_INITIALIZED)");
    const int i = mp_Binding != nullptr ? mp_Binding->FindEntry(nameHash) : -1;
    // An unknown name gives the root word, so callers cannot tell it from geometry that is really
    // bound to the root.
    boneInfo = i >= 0 && size_t(i) < m_EvaluatedBindings.size() ? m_EvaluatedBindings[size_t(i)].m_BoneInfo
                                                                 : kRootBoneInfo;
}

void PhysicsBinding::GetBoneInfoForObject(uint32_t& boneInfo, const PhysicsKit::ReferencedObject* object) const {
    // Names exist only for objects registered in the resource. The binding's own phantoms, bodies
    // and transform shapes have none and give the root word.
    const char* name = mp_Resource != nullptr && object != nullptr ? mp_Resource->GetObjectName(object) : nullptr;
    if (name == nullptr) {
        PHYSICS_ASSERT(IsInitialized(), "m_BindingFlags.Test(BINDINGFLAGS_IS_INITIALIZED)");
        boneInfo = kRootBoneInfo;
        return;
    }
    GetBoneInfo(boneInfo, CommonHash(name));
}

const PhysicsKit::TransformShape* PhysicsBinding::GetBoundSubShape(const PhysicsKit::Collidable* collidable,
                                                                   PhysicsKit::ShapeKey shapeKey) {
    const PhysicsBinding* binding = PhysicsProperty::GetBindingFromCollidable(collidable);
    if (binding == nullptr || binding->mp_ListShape == nullptr) return nullptr;
    const Shape* pCollidableShape = collidable->GetShape();
    // The shape key counts children of this binding's list, so it means nothing for a collidable
    // with another shape.
    if (pCollidableShape != binding->mp_ListShape) return nullptr;
    PHYSICS_ASSERT(pCollidableShape != nullptr, "pCollidableShape");
    PHYSICS_ASSERT(pCollidableShape->GetClass().IsA(PhysicsKit::ListShape::s_class),
                   "pCollidableShape->getClass() == &hkListShapeClass");
    const bool keyed = shapeKey != PhysicsKit::kInvalidShapeKey;
    PHYSICS_ASSERT(keyed, "shapeKey != 0xffffffff");
    if (!keyed) return nullptr;
    PhysicsKit::ShapeBuffer buffer;
    const Shape* child = binding->mp_ListShape->GetChildShape(shapeKey, buffer);
    if (child == nullptr) return nullptr;  // a key past the children: reported by the list
    const bool placed = &child->GetClass() == &PhysicsKit::TransformShape::s_class;
    PHYSICS_ASSERT(placed, "pTransformShape->getClass() == &hkTransformShapeClass");
    return placed ? static_cast<const PhysicsKit::TransformShape*>(child) : nullptr;
}

// Unwraps the placed child to the resource's own shape. That shape has a registered name, so the
// result can be passed to GetBoneInfoForObject to get from a hit to its bone.
const Shape* PhysicsBinding::GetBoundShape(const PhysicsKit::Collidable* collidable, PhysicsKit::ShapeKey shapeKey) {
    const PhysicsKit::TransformShape* sub = GetBoundSubShape(collidable, shapeKey);
    return sub != nullptr ? sub->GetChildShape() : nullptr;
}

const PhysicsKit::Collidable* PhysicsBinding::GetCollidable() const {
    // Only sub-shape mode creates the culling phantom, so this is null in the other modes and
    // before Initialize.
    return m_cullingPhantom != nullptr ? m_cullingPhantom->GetCollidable() : nullptr;
}

// ---- queries against the lazy shape ----

const PhysicsKit::Collidable* PhysicsBinding::CheckQuery(const PhysicsKit::Collidable* pCollidable) const {
    // Each condition is asserted separately so a report names the one that failed; the combined
    // test then decides. Null tells the caller to give up the query.
    const PhysicsKit::Collidable* own = GetCollidable();
    PHYSICS_ASSERT(pCollidable != nullptr, "pCollidable");
    PHYSICS_ASSERT(pCollidable == nullptr || pCollidable->GetShape() != nullptr, "pCollidable->getShape()");
    PHYSICS_ASSERT(own != nullptr && own->GetShape() != nullptr, "m_Collidable.getShape()");
    PHYSICS_ASSERT(mp_ListShape != nullptr, "mp_ListShape");
    const bool ok = pCollidable != nullptr && pCollidable->GetShape() != nullptr && own != nullptr && mp_ListShape;
    return ok ? own : nullptr;
}

void PhysicsBinding::GetPenetrations(const PhysicsKit::Collidable* pCollidable,
                                     PhysicsKit::CdBodyPairCollector& collector,
                                     const PhysicsKit::CollisionInput* pInput) {
    const PhysicsKit::Collidable* own = CheckQuery(pCollidable);
    if (own == nullptr) return;
    // Comes after CheckQuery, so a refused query leaves the collector's old contents. The later
    // early returns leave it empty.
    collector.Reset();
    PhysicsKit::CollisionInput worldInput;
    if (pInput == nullptr) {
        PhysicsKit::World* world = GetWorld();
        PHYSICS_ASSERT(world != nullptr, "pCollisionInput");
        if (world == nullptr) return;
        // The copy lives at function scope because pInput points at it until the query is done.
        worldInput = world->GetCollisionInput();
        pInput = &worldInput;
    }
    const PhysicsKit::ShapeQueryFunctions* f = PhysicsKit::GetShapeQueryFunctions(BindingLazyShape::kShapeType);
    const bool queryFunc = f != nullptr && f->getPenetrations != nullptr;
    PHYSICS_ASSERT(queryFunc, "queryFunc");
    if (!queryFunc) return;
    // The registered function evaluates as well, but finds nothing dirty after this call.
    EvaluateBindings();
    // The binding's collidable goes second, since the lazy functions evaluate only their second
    // argument.
    f->getPenetrations(*pCollidable, *own, *pInput, collector);
}

void PhysicsBinding::LinearCast(const PhysicsKit::Collidable* pCollidable, const PhysicsKit::LinearCastInput& input,
                                PhysicsKit::CdPointCollector& castCollector,
                                PhysicsKit::CdPointCollector* startCollector) {
    // Unlike GetPenetrations, this does not reset the collectors: new hits are added to whatever
    // the caller left in them.
    const PhysicsKit::Collidable* own = CheckQuery(pCollidable);
    if (own == nullptr) return;
    const PhysicsKit::ShapeQueryFunctions* f = PhysicsKit::GetShapeQueryFunctions(BindingLazyShape::kShapeType);
    const bool queryFunc = f != nullptr && f->linearCast != nullptr;
    PHYSICS_ASSERT(queryFunc, "queryFunc");
    if (!queryFunc) return;
    EvaluateBindings();
    f->linearCast(*pCollidable, *own, input, castCollector, startCollector);
}
