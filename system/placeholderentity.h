#pragma once

// The entity that stands in for a placed class whose own code is not built
// yet: created from the class's packet like the class itself, it answers
// the class's id (its registered name) to class queries, so a level with
// such objects loads and the objects can be found and deleted. Main thread
// only.

#include "framework/core/entity/entity.h"

class PlaceholderEntity : public Entity {
public:
    // `classId` is the registered name; it must outlive the object.
    PlaceholderEntity(const AttributePacket* pPacket, ClassID classId);
    ~PlaceholderEntity() override;

    // This object for its registered name and for Entity's chain.
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    ClassID GetClassId() const { return m_classId; }

private:
    ClassID m_classId;
};

// Allocates and constructs a placeholder named `classId` (null when the
// allocator has no room); a constructor's exception gives the memory back.
CAttributeHandler* CreatePlaceholderEntity(const AttributePacket* pPacket, ClassID classId);
