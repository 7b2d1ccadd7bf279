// Reports physics objects that outlive the entity they name.
#include "physics/deletedentity.h"

#include <cstdint>
#include <vector>

#include "physics/physicsassert.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"

namespace {

// Matches by address alone: the stored property is compared with the pointer as an integer and the
// entity is never dereferenced, so this works while its destructor runs.
bool Names(const PhysicsKit::WorldObject& object, const Entity* pEntity) {
    // HasProperty goes first so that an object without the property is no match, whatever
    // GetProperty would give for it.
    return object.HasProperty(PROPERTY_ENTITYPTR) &&
           object.GetProperty(PROPERTY_ENTITYPTR) == reinterpret_cast<uintptr_t>(pEntity);
}

}  // namespace

void CheckDeletedEntity(const Entity* pEntity) {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    const PhysicsKit::World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    // A null entity is turned away here because a property holding 0 would match it.
    if (pEntity == nullptr || world == nullptr) return;

    size_t phantoms = 0;
    for (const PhysicsKit::Phantom* phantom : world->GetPhantoms())
        if (Names(*phantom, pEntity)) ++phantoms;
    PHYSICS_ASSERT_MSG(phantoms == 0, "phantomCollector.getSize()==0",
                       "Entity 0x%x is being deleted, but still referenced by Havok phantoms",
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(pEntity)));

    size_t bodies = 0;
    std::vector<PhysicsKit::RigidBody*> island;
    // Inactive and fixed islands are walked as well as active ones, so a body at rest that still
    // names the entity is counted too.
    for (auto state : {PhysicsKit::World::IslandState::Active, PhysicsKit::World::IslandState::Inactive,
                       PhysicsKit::World::IslandState::Fixed}) {
        // Emptied for each state, so that bodies gathered for the previous one cannot be counted
        // again.
        island.clear();
        world->GetBodies(state, island);
        for (const PhysicsKit::RigidBody* body : island)
            if (Names(*body, pEntity)) ++bodies;
    }
    PHYSICS_ASSERT_MSG(bodies == 0, "entityCollector.getSize()==0",
                       "Entity 0x%x is being deleted, but still referenced by Havok collision objects",
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(pEntity)));
}
