// The objects of a physics resource.
#include "physics/havokresource.h"

#include "platform/physics/kitbase.h"

HavokResourceHeader::~HavokResourceHeader() {
    for (PhysicsKit::ReferencedObject* pObject : m_objects) pObject->RemoveReference();
}

void HavokResourceHeader::AddObject(PhysicsKit::ReferencedObject* pObject) {
    if (pObject == nullptr) return;
    pObject->AddReference();
    m_objects.push_back(pObject);
}

void HavokResourceHeader::GetObjects(std::vector<PhysicsKit::ReferencedObject*>& out) const { out = m_objects; }

void HavokResource::FindObject(const HavokResourceHeader* pHeader, std::vector<PhysicsKit::ReferencedObject*>& out) {
    out.clear();
    if (pHeader != nullptr) pHeader->GetObjects(out);
}
