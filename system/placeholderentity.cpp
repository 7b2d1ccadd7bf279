// The stand-in entity of classes not built yet.
#include "system/placeholderentity.h"

#include <cstring>

PlaceholderEntity::PlaceholderEntity(const AttributePacket* pPacket, ClassID classId)
    : Entity(pPacket), m_classId(classId) {}

PlaceholderEntity::~PlaceholderEntity() = default;

bool PlaceholderEntity::QueryInterface(ClassID classId, void** ppInterface) {
    // Ids compare by address elsewhere; a placeholder's name is also matched
    // by its text, as the packet's class name is a different copy.
    if (classId == m_classId || (classId != nullptr && m_classId != nullptr && std::strcmp(classId, m_classId) == 0)) {
        *ppInterface = this;
        return true;
    }
    return Entity::QueryInterface(classId, ppInterface);
}

CAttributeHandler* CreatePlaceholderEntity(const AttributePacket* pPacket, ClassID classId) {
    void* pMemory = Base::operator new(sizeof(PlaceholderEntity));
    if (pMemory == nullptr) return nullptr;
    try {
        return ::new (pMemory) PlaceholderEntity(pPacket, classId);
    } catch (...) {
        Base::operator delete(pMemory);
        throw;
    }
}
