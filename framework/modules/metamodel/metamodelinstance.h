#pragma once

// The live use of a metamodel by one entity: one value per variable, a frame
// under which every shown component hangs, the current state object and the
// components of its Model parts. Any change of a variable re-evaluates the
// states and shows the first whose predicates all hold (or nothing). The
// same class also wraps a single component without a metamodel.
//
// Instances, their variable arrays and list nodes come from the metamodel
// manager's allocator; without a manager they cannot be made (`Create`
// answers null). Main thread only.

#include <cstddef>
#include <cstdint>

#include "framework/modules/metamodel/metamodel.h"

class Entity;
class IEntityCallback;

// Blocks of the metamodel manager's allocator (instances, their variables
// and the components of entity models); null without a manager.
void* MetaModelMgrAlloc(size_t size);
void MetaModelMgrFree(void* pBlock, size_t size);
class MetaModelInstance;
struct QvFrame;

// The entity side of an instance: makes a component for a Model part.
class IMetaModelOwner {
public:
    virtual Entity* GetEntity() = 0;
    virtual IEntityCallback* Create(const MM_Part& part, QvFrame* pParentFrame) = 0;

protected:
    ~IMetaModelOwner() = default;
};

// The base of the state classes the game registers with the manager.
class MetaModelState {
public:
    MetaModelState(const MM_State& record, IMetaModelOwner* pOwner) : record(record), owner(pOwner) {}
    virtual ~MetaModelState() = default;
    virtual void OnEnter(MetaModelInstance* /*pInstance*/) {}
    virtual void OnExit(MetaModelInstance* /*pInstance*/) {}

    MM_State record;
    IMetaModelOwner* owner;
};

class MetaModelInstance {
public:
    enum : uint32_t { DISTANCE_HASH = 523425749 };

    struct InstanceVariable {
        MM_Variable var;
        uint32_t value;
    };
    struct ComponentNode {
        IEntityCallback* component;
        ComponentNode* next;
    };

    // Both answer null without a manager (or its memory), else a new instance.
    static MetaModelInstance* Create(IMetaModelOwner* pOwner, const MetaModel* pMetaModel);
    static MetaModelInstance* Create(IMetaModelOwner* pOwner, IEntityCallback* pComponent, QvFrame* pComponentFrame);
    static void Destroy(MetaModelInstance* pInstance);

    MetaModelInstance(IMetaModelOwner* pOwner, const MetaModel* pMetaModel);
    MetaModelInstance(IMetaModelOwner* pOwner, IEntityCallback* pComponent, QvFrame* pComponentFrame);
    ~MetaModelInstance();
    MetaModelInstance(const MetaModelInstance&) = delete;
    MetaModelInstance& operator=(const MetaModelInstance&) = delete;

    // Null (never a throw) without the manager's memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pBlock) noexcept;

    MetaModelInstance* Clone(IMetaModelOwner* pNewOwner) const;

    QvFrame* GetFrame() const;
    const MetaModel* GetMetaModel() const { return m_pMetaModel; }
    MetaModelState* GetState() const { return m_pState; }
    const ComponentNode* GetComponents() const { return m_pComponentList; }

    void UpdateComponents();
    void EnableComponents();
    void DisableComponents();
    bool IsAnyComponentEnabled() const;

    InstanceVariable* FindVariable(uint32_t nameHash) const;
    bool HasVariable(uint32_t nameHash) const { return FindVariable(nameHash) != nullptr; }
    bool GetBool(uint32_t nameHash, bool& out) const;
    bool GetUInt32(uint32_t nameHash, uint32_t& out) const;
    bool GetFloat(uint32_t nameHash, float& out) const;
    bool SetBool(uint32_t nameHash, bool value);
    bool SetUInt32(uint32_t nameHash, uint32_t value);
    bool SetFloat(uint32_t nameHash, float value);

    void Evaluate();
    void SetState(const MM_State& record);
    void Deactivate();

private:
    struct EmptyTag {};
    // Owner, frame and nothing else: what Clone fills.
    MetaModelInstance(IMetaModelOwner* pOwner, EmptyTag);
    bool PushComponent(IEntityCallback* pComponent);
    bool Holds(const MM_Predicate& predicate) const;

    IMetaModelOwner* m_pOwner;
    const MetaModel* m_pMetaModel;
    QvFrame* m_pFrame;
    InstanceVariable* m_varArr = nullptr;
    uint32_t m_nVars = 0;
    MetaModelState* m_pState = nullptr;
    ComponentNode* m_pComponentList = nullptr;
};
