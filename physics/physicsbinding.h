#pragma once

// The tie between an animated entity's bones and collision geometry. The
// entity's physics resource holds a "binding" object (ZuBinding) that names,
// per entry, a shape of the resource, the bone or locator it follows and its
// offset from that bone. A binding made from it carries the shapes in one of
// three ways (its mode):
//   0  sub-shapes: each shape in a transform shape, all of them children of
//      one BindingLazyShape held by a culling phantom that follows the entry
//      flagged as culling volume. The children are brought to their bones
//      only when a ray or query reaches the lazy shape, at most once a frame;
//   1  a shape phantom per shape, moved to its bone;
//   2  a keyframed rigid body per shape, driven to its bone every frame.
// Ray hits and query results on the lazy shape name a child key, which
// GetBoundSubShape, GetBoundShape and GetBoneInfoForObject turn back into the
// resource shape and the bone that carries it.
//
// Life: made (not initialised) while the owner reads its attributes, with
// Create or CreateFromResource; Initialize once the owner's character exists;
// Update every logic tick; queries at any time after initialisation; deleted
// with the owner, taking its phantoms and bodies out of the world.
//
// The binding sits below the animated entity, so what it needs of it (whether
// an entity is one, and its attach-point resolution) comes through hooks that
// the animated entity installs (SetAnimatedHooks).
//
// Main thread only; the kit reaches EvaluateBindings synchronously from ray
// casts and shape queries. Failures assert and carry on as stated per call;
// nothing goes through a null object.

#include <cstdint>
#include <vector>

#include "platform/physics/kitworld.h"

class Entity;
class HavokResourceHeader;
class ZuBinding;
class AttributePacket;
class BindingLazyShape;
struct AnimViewInfo;

class PhysicsBinding {
public:
    // The binding's state bits.
    struct BitFlags32 {
        uint32_t bits = 0;
        bool Test(uint32_t flag) const { return (bits & flag) == flag; }
        void Set(uint32_t flag) { bits |= flag; }
    };
    enum : uint32_t {
        BINDINGFLAGS_IS_INITIALIZED = 1,
        BINDINGFLAGS_HAS_SHAPES = 2,
        BINDINGFLAGS_HAS_RIGID_BODIES = 4,
    };
    enum : uint32_t { MODE_SUB_SHAPES = 0, MODE_PHANTOMS = 1, MODE_RIGID_BODIES = 2 };
    // The bone word of an entry that follows the entity's root.
    static constexpr uint32_t kRootBoneInfo = 2;
    // A binding entry's flag: this entry is the culling volume.
    static constexpr uint32_t kEntryCullingVolume = 1;
    // Frame times below this evaluate nothing.
    static constexpr float kMinFrameTime = 1.1920929e-7f;

    // What the binding needs of the animated entity above it. isAnimated
    // tells whether the entity is one; resolveAttachPoint resolves a bone or
    // locator name hash into its frame-query word (the root reference, bit 2,
    // when none matches). Installed by the animated entity; null removes them
    // (every entity then counts as not animated).
    struct AnimatedHooks {
        bool (*isAnimated)(Entity* pEntity);
        void (*resolveAttachPoint)(Entity* pEntity, uint32_t& out, uint32_t nameHash);
    };
    static void SetAnimatedHooks(const AnimatedHooks* pHooks);

    // The binding of the physics resource the packet names (FindPhysicsData);
    // see CreateFromResource.
    static PhysicsBinding* Create(Entity* pEntity, AnimViewInfo* pViewInfo, const AttributePacket* pPacket,
                                  uint32_t mode, uint32_t layer);
    // Null for a null resource, and silently for a resource without a
    // "binding" object; without a view, the warning "Havok binding
    // information found, but no CCT data was present. This is currently a
    // requirement." and null. Otherwise a new binding (the caller deletes it).
    static PhysicsBinding* CreateFromResource(Entity* pEntity, AnimViewInfo* pViewInfo, HavokResourceHeader* pResource,
                                              uint32_t mode, uint32_t layer);

    // Converts the binding object's entries to bone space the first time any
    // binding uses it, and matches the resource's shapes to its entries.
    PhysicsBinding(Entity* pEntity, AnimViewInfo* pViewInfo, HavokResourceHeader* pResource, uint32_t mode,
                   uint32_t layer);
    ~PhysicsBinding();
    PhysicsBinding(const PhysicsBinding&) = delete;
    PhysicsBinding& operator=(const PhysicsBinding&) = delete;

    // Resolves the bones, makes the filter word (layer, material 31, the
    // entity's collision id) and the physics objects. A second call asserts
    // and does nothing.
    void Initialize();
    bool IsInitialized() const { return m_BindingFlags.Test(BINDINGFLAGS_IS_INITIALIZED); }
    // Once per logic tick: drives mode 2's bodies, marks the sub-shapes stale
    // and moves the culling phantom.
    void Update();
    // Brings every bound object to its bone, once per Update and never for a
    // frame time below kMinFrameTime (the objects then stay stale). Draws
    // them in their bone's colour while the collision debug tool says so.
    void EvaluateBindings();
    // Places the culling phantom at its bone's position (rotation identity).
    void UpdateCullingPhantom();

    // The bone word of the entry whose bound-object name hash is `nameHash`,
    // or the root reference when none has it.
    void GetBoneInfo(uint32_t& boneInfo, uint32_t nameHash) const;
    // The same for a resource object, by the name it is registered under.
    void GetBoneInfoForObject(uint32_t& boneInfo, const PhysicsKit::ReferencedObject* object) const;

    // The transform shape at `shapeKey` of a collidable whose shape is a
    // binding's lazy shape, else null.
    static const PhysicsKit::TransformShape* GetBoundSubShape(const PhysicsKit::Collidable* collidable,
                                                              PhysicsKit::ShapeKey shapeKey);
    // The resource shape inside that transform shape, or null.
    static const PhysicsKit::Shape* GetBoundShape(const PhysicsKit::Collidable* collidable,
                                                  PhysicsKit::ShapeKey shapeKey);

    // Queries of another collidable against the lazy shape (mode 0, after
    // evaluating). GetPenetrations resets the collector and takes the world's
    // collision input when none is given.
    void GetPenetrations(const PhysicsKit::Collidable* pCollidable, PhysicsKit::CdBodyPairCollector& collector,
                         const PhysicsKit::CollisionInput* pInput);
    void LinearCast(const PhysicsKit::Collidable* pCollidable, const PhysicsKit::LinearCastInput& input,
                    PhysicsKit::CdPointCollector& castCollector, PhysicsKit::CdPointCollector* startCollector);

    // Registers the lazy shape's query functions with the kit (the physics
    // manager does so when it makes the world).
    static void RegisterLazyShapeFunctions();

    // An entry's carried object and bone word; the object is the resource
    // shape until Initialize, then the transform shape, phantom or body.
    struct EvaluatedBinding {
        PhysicsKit::ReferencedObject* mp_BoundObject = nullptr;
        uint32_t m_BoneInfo = kRootBoneInfo;
    };
    const std::vector<EvaluatedBinding>& GetEvaluatedBindings() const { return m_EvaluatedBindings; }
    uint32_t GetFilterInfo() const { return m_FilterInfo; }
    uint32_t GetMode() const { return m_Mode; }
    bool IsDirty() const { return m_bDirty != 0; }
    const BitFlags32& GetFlags() const { return m_BindingFlags; }
    Entity* GetEntity() const { return mp_Entity; }
    PhysicsKit::ShapePhantom* GetCullingPhantom() const { return m_cullingPhantom; }
    const BindingLazyShape* GetListShape() const { return mp_ListShape; }
    // The lazy shape's collidable: the culling phantom's (null without one).
    const PhysicsKit::Collidable* GetCollidable() const;
    // Times the bound objects were brought to their bones.
    uint32_t GetEvaluationCount() const { return m_evaluations; }

private:
    void ConvertToBoneSpace(AnimViewInfo* pViewInfo);
    void MatchObjects();
    void ResolveBones();
    void CreatePhysicsObjects();
    void CreateListShape(std::vector<const PhysicsKit::Shape*>& children, const PhysicsKit::Shape* cullingShape);
    PhysicsKit::Transform GetBoneTransform(size_t i) const;
    // The lazy shape's collidable when both sides of a query are there
    // (asserted), else null.
    const PhysicsKit::Collidable* CheckQuery(const PhysicsKit::Collidable* pCollidable) const;
    PhysicsKit::World* GetWorld() const;

    HavokResourceHeader* mp_Resource;
    Entity* mp_Entity;
    ZuBinding* mp_Binding;
    uint32_t m_FilterInfo;
    PhysicsKit::ShapePhantom* m_cullingPhantom = nullptr;
    BindingLazyShape* mp_ListShape = nullptr;
    std::vector<EvaluatedBinding> m_EvaluatedBindings;
    EvaluatedBinding* mp_CullingVolume = nullptr;
    BitFlags32 m_BindingFlags;
    uint32_t m_Mode;
    uint8_t m_bDirty = 1;
    uint32_t m_evaluations = 0;
};

// The binding's list shape (type 24): its children are the transform shapes
// of the bound shapes, in the culling phantom's frame; its box is the culling
// volume shape's; a ray reaching it first brings the children to their bones.
class BindingLazyShape : public PhysicsKit::ListShape {
    PHYSICSKIT_OBJECT(PhysicsKit::kMemoryClassShape)
public:
    static constexpr int32_t kShapeType = PhysicsKit::kShapeUser;
    // Holds a reference on each child and on the culling shape.
    BindingLazyShape(const PhysicsKit::Shape* const* children, int count, const PhysicsKit::Shape* cullingShape,
                     PhysicsBinding* pBinding);
    ~BindingLazyShape() override;
    int32_t GetType() const override { return kShapeType; }
    const PhysicsKit::Shape* GetBoundingShape() const override { return m_cullingShape; }
    void PrepareRayCast() const override;
    // The owning binding; null once it has gone.
    PhysicsBinding* GetBinding() const { return m_pBinding; }
    void DetachBinding() { m_pBinding = nullptr; }

private:
    const PhysicsKit::Shape* m_cullingShape;
    PhysicsBinding* m_pBinding;
};
