#pragma once

// Placed objects that tie level data to visual effects and stand-alone
// meshes.
//
// ExecuteVFX starts an effect on its activation message, or by itself
// (flag 1): at once when it has no target, else when the level's objects
// exist. The effect takes the object's own placement, or the target's
// matrix when there is a target (flag 2: the activation's sender; else the
// object of its target id), optionally attached to the target (flag 4) on a
// named bone. A later packet that moves the object moves its live effect
// and starts nothing. Section "ExecuteVFX": 0 activation message, 1 effect
// asset id, 2 effect file id (the asset id wins), 3 flags, 4 target id,
// 5 bone name, 6 three effect parameters.
//
// FXObject is a plain entity that effects can use as a source model;
// FXObjectHandle publishes an object under an effect name in the effect
// manager's FX-object table (section: 0 the name, 1 the object id); the
// first handle of a name wins and the entry goes with it.
//
// MeshBehavior shows the "TOVU_MESH" resource its "CSystemCommands" names in
// the level world at its placement, advancing the mesh's UV animation by a
// fixed 1/60 s every running tick.
//
// Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/entity/base.h"
#include "framework/core/entity/entity.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxhandle.h"
#include "vandre/src/qvmatrix.h"

namespace TOVU {
class Mesh;
}  // namespace TOVU

class ExecuteVFX : public Base {
public:
    static const ClassID s_classId;  // "ExecuteVFX"
    enum : uint32_t {
        FLAG_SELF_START = 0x1,
        FLAG_TARGET_SENDER = 0x2,
        FLAG_ATTACH = 0x4,
        NUM_PARAMS = 3,
    };

    explicit ExecuteVFX(const AttributePacket* pPacket);
    ~ExecuteVFX() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    const VFXGuid& GetEffectId() const { return m_effectId; }
    const VFXHandle& GetHandle() const { return m_handle; }
    uint32_t GetParam(uint32_t index) const { return index < NUM_PARAMS ? m_params[index] : 0; }

private:
    void Execute(Entity* pEntity);

    QvMatrix m_transform;
    CEventId m_activation;
    VFXGuid m_effectId;
    VFXHandle m_handle;
    Guid m_guidTarget{0, 0, 0, 0};
    uint32_t m_flags = 0;
    uint32_t m_boneHash = 0;
    uint32_t m_params[NUM_PARAMS] = {};
};

class FXObject : public Entity {
public:
    explicit FXObject(const AttributePacket* pPacket);
    ~FXObject() override;
};

class FXObjectHandle : public Base {
public:
    static const ClassID s_classId;  // "FXObjectHandle"

    explicit FXObjectHandle(const AttributePacket* pPacket);
    ~FXObjectHandle() override;
    void HandleAttributes(const AttributePacket* pPacket) override;

    const Guid& GetObjectId() const { return m_objectId; }
    // Null (cleared) when the handle is not in the table.
    const VFXGuid& GetEffectName() const { return m_effectName; }

private:
    Guid m_objectId{0, 0, 0, 0};
    VFXGuid m_effectName;
};

class MeshBehavior : public Base {
public:
    static const ClassID s_classId;  // "MeshBehavior"
    // The UV animation's step per running tick, whatever the frame time.
    static constexpr float kUVStep = 0.016666668f;

    explicit MeshBehavior(const AttributePacket* pPacket);
    ~MeshBehavior() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    TOVU::Mesh* GetMesh() const { return m_pMesh; }

private:
    TOVU::Mesh* m_pMesh = nullptr;
    QvMatrix m_transform;
};

// Enters the four classes in the class factory.
void RegisterVFXBehaviourClasses();
