#pragma once

// A physics resource's header: the objects it holds (rigid bodies among
// them), each holding one reference of the header's. Until physics
// resources load, their creator fills the header. Main thread only.

#include <vector>

namespace PhysicsKit {
class ReferencedObject;
}

class HavokResourceHeader {
public:
    HavokResourceHeader() = default;
    ~HavokResourceHeader();
    HavokResourceHeader(const HavokResourceHeader&) = delete;
    HavokResourceHeader& operator=(const HavokResourceHeader&) = delete;

    // Takes a reference of its own.
    void AddObject(PhysicsKit::ReferencedObject* pObject);
    // The objects in the order added.
    void GetObjects(std::vector<PhysicsKit::ReferencedObject*>& out) const;

private:
    std::vector<PhysicsKit::ReferencedObject*> m_objects;
};

namespace HavokResource {
// Lists the objects the resource holds.
void FindObject(const HavokResourceHeader* pHeader, std::vector<PhysicsKit::ReferencedObject*>& out);
}  // namespace HavokResource
