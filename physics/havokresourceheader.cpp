// A loaded physics resource: its named objects, their clones, and the
// finders from an entity's attribute packet to its physics data.

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "framework/core/attributehandler/systemcommands.h"
#include "physics/havokresource.h"
#include "physics/physicsassert.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitconstraint.h"
#include "platform/physics/kitpacket.h"

using PhysicsKit::ReferencedObject;

HavokResourceHeader::HavokResourceHeader(PhysicsKit::ReadSession* session, PhysicsKit::PointerRegistry* registry)
    : m_session(session), m_registry(registry) {
    if (m_registry != nullptr) m_registry->AddReference();
}

HavokResourceHeader::~HavokResourceHeader() {
    // The registry goes first: the session keeps alive the tree codes that
    // its external entries name.
    if (m_registry != nullptr) m_registry->RemoveReference();
    delete m_session;
}

void HavokResourceHeader::GetObjects(HavokObjectList& out) const {
    out.clear();
    if (m_registry != nullptr) m_registry->GetOwnObjects(out);
}

void HavokResourceHeader::GetAllObjects(HavokObjectList& out) const {
    out.clear();
    if (m_registry != nullptr) m_registry->GetAllObjects(out);
}

ReferencedObject* HavokResourceHeader::FindObject(const char* name) const {
    if (name == nullptr || m_registry == nullptr) return nullptr;
    ReferencedObject* pOriginal = nullptr;
    if (!m_registry->Find(name, pOriginal)) {
        PHYSICS_ASSERT(pOriginal == nullptr, "pOriginal == 0");
        return nullptr;
    }
    return pOriginal;
}

const char* HavokResourceHeader::GetObjectName(const ReferencedObject* object) const {
    return m_registry != nullptr ? m_registry->GetName(object) : nullptr;
}

ReferencedObject* HavokResourceHeader::CloneObject(const char* name) const {
    const ReferencedObject* source = FindObject(name);
    if (source == nullptr) return nullptr;
    const PhysicsKit::ClassInfo& cls = source->GetClass();
    if (cls.cinfoSize == 0 || cls.fillCinfo == nullptr || cls.createFromCinfo == nullptr) {
        const std::string text = std::string("'") + name + "' cannot be cloned: class " + cls.name +
                                 " has no construction info";
        PhysicsKit::RaiseWarning(PhysicsKit::kReportNoCinfo, text.c_str(), __FILE__, __LINE__);
        return nullptr;
    }
    // Construction records hold vectors: the buffer is aligned as they are.
    constexpr std::align_val_t kCinfoAlignment{16};
    struct FreeCinfo {
        void operator()(void* p) const { ::operator delete[](p, kCinfoAlignment); }
    };
    std::unique_ptr<void, FreeCinfo> buffer(::operator new[](cls.cinfoSize, kCinfoAlignment));
    std::memset(buffer.get(), 0, cls.cinfoSize);
    cls.fillCinfo(*source, buffer.get());
    return cls.createFromCinfo(buffer.get());
}

void HavokResourceHeader::CloneObjects(const HavokObjectList& objects, HavokObjectList& clones) const {
    using PhysicsKit::Constraint;
    using PhysicsKit::RigidBody;
    const size_t first = clones.size();
    std::unordered_map<const ReferencedObject*, RigidBody*> pointerMap;
    std::vector<size_t> constraints;  // indices into clones
    for (ReferencedObject* object : objects) {
        const bool isBody = object != nullptr && object->GetClass().IsA(RigidBody::s_class);
        const bool isConstraint = object != nullptr && object->GetClass().IsA(Constraint::s_class);
        if (!isBody && !isConstraint) {
            // Shared with the resource, not copied.
            clones.push_back(object);
            continue;
        }
        ReferencedObject* clone = CloneObject(GetObjectName(object));
        clones.push_back(clone);
        if (clone == nullptr) continue;
        if (isBody) {
            pointerMap[object] = static_cast<RigidBody*>(clone);
        } else {
            constraints.push_back(clones.size() - 1);
        }
    }
    PHYSICS_ASSERT(clones.size() - first == objects.size(), "objects.getSize() == clones.getSize()");

    for (size_t index : constraints) {
        auto* c = static_cast<Constraint*>(clones[index]);
        const auto a = pointerMap.find(c->GetEntityA());
        const auto b = pointerMap.find(c->GetEntityB());
        PHYSICS_ASSERT(a != pointerMap.end(), "pointerMap.find( c->getEntityA() ) != pointerMap.end()");
        PHYSICS_ASSERT(b != pointerMap.end(), "pointerMap.find( c->getEntityB() ) != pointerMap.end()");
        if (a == pointerMap.end() || b == pointerMap.end()) {
            // Left joined to the resource's own bodies it would move them:
            // the clone goes instead.
            c->RemoveReference();
            clones[index] = nullptr;
            continue;
        }
        c->SetEntityA(a->second);
        c->SetEntityB(b->second);
    }
}

int32_t HavokResourceHeader::GetUseCount(const char* name) const {
    const ReferencedObject* object = FindObject(name);
    if (object == nullptr) return 0;
    const int32_t refCount = object->GetReferenceCount() - NUM_INTERNAL_REFERENCES;
    PHYSICS_ASSERT(refCount >= 0, "refCount >= 0");
    return refCount;
}

void HavokResourceHeader::FixUpBackPointers() const {
    // Only convex sweep shapes point back into the world they are put in, and
    // the kit has no such class: a session never reads one, so a resource
    // added to a world has nothing left to finish.
}

// ---- finders ----

namespace {

HavokResourceHeader* FindEither(const AttributePacket* pPacket, const char* pBinaryType, const char* pXmlType) {
    void* object = CSystemCommands::FindResourceObject(pPacket, pBinaryType);
    if (object == nullptr) object = CSystemCommands::FindResourceObject(pPacket, pXmlType);
    return static_cast<HavokResourceHeader*>(object);
}

}  // namespace

HavokResourceHeader* FindPhysicsData(const AttributePacket* pPacket) {
    return FindEither(pPacket, "HKO", "qvID_HAVOK_XML_DATA");
}

HavokResourceHeader* FindRagdollPhysicsData(const AttributePacket* pPacket) {
    return FindEither(pPacket, "HKR", "qvID_HAVOK_XML_RAGDOLL_DATA");
}

HavokResourceHeader* FindTerrainPhysicsData(const AttributePacket* pPacket) {
    return FindEither(pPacket, "HKT", "qvID_HAVOK_XML_TERRAIN_DATA");
}
