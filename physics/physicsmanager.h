#pragma once

// The physics layer's one service object, one per level: it starts the
// physics kit on the layer's pooled memory, builds the world with the game's
// settings and collision layers, steps it once per running frame by the
// frame's game time, and owns the collision filter, the terrain listener, the
// memory and the registry that physics resources are read against. For its
// life it also installs the entity's physics hooks: the check of objects
// still naming a destroyed entity and the maker of rigid-body components.
//
// The level services make it with Create when a level starts and drop it with
// Destroy when the level ends; everything else reaches it through
// Singleton<PhysicsManager>. Main thread only; objects are added to and
// removed from the world between steps.
//
// Failures: a second manager asserts "!s_pSingleton" and is not made; a filter
// that cannot be made asserts "pFilter" and the world keeps the kit's default
// filter; the kit's own reports reach the assert path through the installed
// HkAssertConnector. Physics resources must be unloaded before the manager
// goes: one still loaded at shutdown asserts and is left alone, since its
// objects cannot be released into a stopped kit.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "platform/physics/kitworld.h"

class CollisionFilter;
class HavokResource;
class PhysicsMemory;
class PhysicsObjectRegistry;
class TerrainListener;

class PhysicsManager : public CEventHandler, public Singleton<PhysicsManager> {
public:
    // The report the kit gives when the step time falls sharply; the layer
    // steps by each frame's own time, so it stays off for the whole run.
    static constexpr uint32_t kReportStepDecreased = 0x2a946b11;
    static constexpr uint16_t kMessagePriority = 0x8000;

    // Makes the one manager (null, with "!s_pSingleton", when one exists).
    static PhysicsManager* Create();
    // Deletes the manager when there is one.
    static void Destroy();

    PhysicsManager();
    ~PhysicsManager() override;

    // The running pre-tick steps the world; the render message does nothing.
    void HandleEvents(const CMsg& msg) override;
    // The world (null before creation and after shutdown).
    virtual PhysicsKit::World* GetWorld() const { return m_pWorld; }
    virtual PhysicsObjectRegistry* GetObjectRegistry() const { return m_pObjectRegistry; }
    // Whether a kit object read from a resource can be added to the world: a
    // rigid body, phantom, constraint, action or collision filter.
    virtual bool IsWorldObject(const PhysicsKit::ReferencedObject* object) const;

    TerrainListener* GetTerrainListener() const { return m_pTerrainListener; }
    // The handler of the physics resource types (null only after shutdown).
    HavokResource* GetResourceHandler() const { return m_pResourceHandler; }

    // Every surface answers the same; the material is not read.
    static float GetMaterialFriction(uint32_t material);
    static float GetMaterialRestitution(uint32_t material);

    // Advances the world by exactly `seconds` in one kit step, then delivers
    // the game's queued contact events (contactqueue.h); nothing without a
    // world or for a time not above the single-precision epsilon (zero,
    // negative and not-a-number times are skipped).
    void Step(float seconds);

private:
    void LinkMessages();
    void UnlinkMessages();
    void Init();
    void StartKit(PhysicsMemory* memory);
    void SilenceStepWarning();
    void CreateWorld();
    void CreateObjectRegistry();
    void DestroyObjectRegistry();
    void ShutdownWorld();
    void ReleaseWorld();
    void Render() {}

    PhysicsKit::World* m_pWorld = nullptr;
    HavokResource* m_pResourceHandler = nullptr;
    PhysicsObjectRegistry* m_pObjectRegistry = nullptr;
    PhysicsMemory* m_pMemory = nullptr;
    TerrainListener* m_pTerrainListener = nullptr;
    CollisionFilter* m_pCollisionFilter = nullptr;
};
