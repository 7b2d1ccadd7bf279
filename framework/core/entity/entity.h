#pragma once

// Entity: the base of every object of the game world that has a place and a
// model. On top of Base it holds a clump with a frame (its own empty default
// clump until a model gives another), an optional metamodel instance that
// builds the model from parts, the scale of its last placement, binding to a
// frame of a parent entity, frame queries by name and a shared virtual
// interface that derived classes extend behind its last slot.
//
// An entity is made by the sim manager from a packet (its number there is
// `m_uid`, also the collision id the physics layer packs into its objects'
// filter words). It joins group 4 ("GroupEntity") and leaves all groups when
// destroyed. An entity without a frame ignores placement, facing and turning,
// except that SetMatrix and SetMatrixScaled write its own matrix when it has
// one; with neither, queries answer the identity or zero after the assertion
// "pMat".
//
// Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/entity/base.h"
#include "framework/modules/metamodel/metamodelinstance.h"
#include "vandre/src/qvmatrix.h"

struct QpClump;
struct QvFrame;

typedef uint32_t TEntityID;
// Names a frame of an entity: bit 0 a bone of an animated entity, bit 1 the
// entity's own frame, bits 2-31 the frame's index in a parents-first walk of
// the hierarchy under the entity's frame.
typedef uint32_t FrameQuery;

class Entity : public Base, public IMetaModelOwner {
public:
    static const ClassID s_classId;  // "Entity"

    enum : uint32_t {
        FRAMEQUERY_BONE = 0x1,
        FRAMEQUERY_OWN = 0x2,
        FRAMEQUERY_INDEX_SHIFT = 2,
        GROUP_ENTITY = 4,
    };

    explicit Entity(const AttributePacket* pPacket);
    ~Entity() override;

    // "CAttributeHandler", then the model "Entity" command 0 names (else the
    // one "CSystemCommands" command 0 names), then the placement and the
    // parts' switch of "CSystemCommands". A model bound again replaces the
    // previous instance, which is destroyed.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    // The shared interface, in slot order.
    virtual void SetPosition(const QvV3d& position);
    virtual QvV3d GetPosition();
    virtual void SetOrientation(const QvMatrix& matrix);
    virtual void RotateAboutAxis(const QvV3d& axis, float radians);
    virtual void SetMatrix(const QvMatrix& matrix);
    virtual void SetMatrixScaled(const QvMatrix& matrix);
    virtual const QvMatrix* GetMatrix();
    virtual void GetOrthoNormalMatrix(QvMatrix& out);
    virtual QvV3d GetUp();
    virtual QvV3d GetRight();
    virtual QvV3d GetAt();
    virtual void CopyPosition(QvV3d& out1, QvV3d& out2);
    virtual void GetVectorPair(QvV3d& out1, QvV3d& out2);
    virtual bool IsPhysical();
    virtual void GetCentre(QvV3d& out);
    virtual QvV3d GetScale();
    virtual void GetVelocity(QvV3d& out);
    virtual void Rotate(const QvV3d& axis, float radians);
    virtual void Translate(const QvV3d& offset);
    virtual void DisableComponents();
    virtual void EnableComponents();
    virtual bool HasBindParent();
    virtual void Unbind();
    virtual void SetBindParent(Entity* pParent, FrameQuery parentQuery, FrameQuery ownQuery);
    virtual void BindTo(Entity* pParent, const char* parentFrameName, const char* ownFrameName);
    virtual void UpdateBinding();
    virtual void GetFrameMatrix(QvMatrix& out, FrameQuery query);
    virtual void GetFrameMatrixOrthoNormal(QvMatrix& out, FrameQuery query);
    virtual void QueryFrame(FrameQuery& out, const char* name);
    virtual bool HasFrame(const char* name);
    virtual void GetFrameLocalPosition(QvV3d& out, FrameQuery query);
    virtual void GetFramePosition(QvV3d& out, FrameQuery query);
    // The first frame's id and reference, then the one after the given
    // reference; whether the new reference is resolved.
    virtual bool LookupFrameName(uint32_t& out, FrameQuery& query);
    virtual bool LookupNextFrameName(uint32_t& out, FrameQuery& query);
    // The reference's flag bits with the index a bone query would use.
    virtual void GetDefaultFrameQuery(FrameQuery& out, FrameQuery query);
    virtual void GetLocatorName(char* nameOut, FrameQuery query);
    virtual float GetHostility(Entity* pOther);
    virtual float GetHealth();
    virtual float GetMaxHealth();
    // A character proxy touched this entity: pOther is the proxy's owner,
    // word1 what was touched (1 a body, 2 a phantom), word2 the contact
    // point's address. True drops the contact, so the character walks through.
    virtual bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2);
    virtual void Enable();
    virtual void Disable();
    virtual bool SetClump(QpClump* pClump);

    // What the physics layer, which sits above the entity, adds to it: the
    // physics manager installs these for its life (null removes them).
    // onDestroy runs in every entity's destructor once its clumps are gone;
    // makeRigidBody builds the component of a physics part from its resource
    // object.
    struct PhysicsHooks {
        void (*onDestroy)(const Entity* pEntity);
        IEntityCallback* (*makeRigidBody)(void* pResourceObject, QvFrame* pParentFrame, Entity* pEntity);
    };
    static void SetPhysicsHooks(const PhysicsHooks* pHooks);

    // IMetaModelOwner: a mesh part becomes a ClumpComponent, a physics part
    // ("HKO") a rigid-body component through the physics hooks; others (and a
    // physics part while no hooks are installed) assert and build nothing.
    Entity* GetEntity() override { return this; }
    IEntityCallback* Create(const MM_Part& part, QvFrame* pParentFrame) override;
    // Gives the destination a clone of this entity's instance (destroying
    // its own) and the clump of the copy's first clump component.
    bool CopyMetaModelInstance(Entity& destination);

    // The instance's frame, else the clump's, else null.
    QvFrame* GetFrame() const;
    // Whether the meta-model components are shown: some component enabled,
    // or no instance at all (nothing is hidden then).
    bool AreComponentsEnabled() const;
    void UpdateInScene();
    bool HasActiveComponent() const;

    void AlignToVector(const QvV3d& direction, const QvV3d* pUp = nullptr);
    void FaceTowardsPoint(const QvV3d& point, const QvV3d* pUp = nullptr);
    void FaceTowardsEntity(Entity* pOther, const QvV3d* pUp = nullptr);
    void FaceAwayFromEntity(Entity* pOther, const QvV3d* pUp = nullptr);
    // Turns about up by at most maxAngle radians toward the direction.
    void TurnTowards(const QvV3d& direction, float maxAngle, const QvV3d* pUp = nullptr);
    void TurnTowardsPoint(const QvV3d& point, float maxAngle, const QvV3d* pUp = nullptr);
    void TurnTowardsEntity(Entity* pOther, float maxAngle, const QvV3d* pUp = nullptr);

    float GetDistanceToPoint(const QvV3d& point);
    float GetDistanceToEntity(Entity* pOther);
    // The rotation alone: the world matrix without position, ortho-normalised.
    void GetMatrixCopy(QvMatrix& out);
    // Plays the named sound: 0 for a null name or when nothing played; a
    // playing sound is placed at the entity.
    uint32_t PlaySound(const char* name);
    void Renormalise();

    TEntityID GetUID() const { return m_uid; }
    uint32_t GetCollisionId() const { return m_uid; }
    uint64_t& GetGroupMask() { return m_groupMask; }
    MetaModelInstance* GetMetaModelInstance() const { return m_pMetaModelInstance; }
    QpClump* GetClump() const { return m_pClump; }
    Entity* GetBindParent() const { return m_pBindParent.Get(); }

protected:
    // The scale from a matrix: the lengths of its three axes.
    void ComputeScale(const QvMatrix& matrix);

    SafePtr<Entity> m_pBindParent;
    FrameQuery m_parentFrameQuery = 0;
    FrameQuery m_ownFrameQuery = 0;
    QvMatrix* m_pOwnMatrix = nullptr;
    MetaModelInstance* m_pMetaModelInstance = nullptr;
    QpClump* m_pClumpDefault = nullptr;
    QpClump* m_pClump = nullptr;
    QvV3d m_scale = {1.0f, 1.0f, 1.0f};
    TEntityID m_uid = static_cast<TEntityID>(-1);
    // A model resource that is missing or cannot serve was reported: said
    // once an entity, as updates repeat the creation's model.
    bool m_modelReported = false;
    uint64_t m_groupMask = 0;

private:
    // Binds the model resource `id` by its type name; `fallback` when it came
    // from "CSystemCommands" command 0.
    void BindModel(const Guid& id, void* pObject, const char* pType, bool fallback);
    // A model resource of no kind an entity binds, or a mesh without a
    // clump: reported once, naming the entity and the resource; the entity
    // keeps the clump it has.
    void RefuseModel(const Guid& id, const char* what, const char* pType);
    // Destroys the instance and goes back to the default clump.
    void DropMetaModelInstance();
    // The world matrix, or (after "pMat") the identity.
    const QvMatrix& WorldMatrix();
    // Replaces the frame's matrix by m with its axes scaled; false without a frame.
    bool ReplaceScaled(const QvMatrix& m);
    // The frame a query's index names in the walk under the entity's frame
    // (null past the hierarchy).
    struct ResolvedQuery {
        QvFrame* m_pFrame;
    };
    ResolvedQuery Resolve(FrameQuery word) const;
};
