// Class records of the layer's storable classes: data records, members in
// file order and the support functions that turn records into objects and
// back.

#include "physics/zuclasses.h"

#include <cstddef>
#include <string>

#include "physics/zubinding.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"

using namespace PhysicsKit;

namespace {

// Describes materials, storage meshes and bindings to the serializer, so that each can be stored
// as a flat data record and rebuilt from it. For each class a member table gives the record's
// layout, and a function table gives the steps to check, create, write, apply and destroy. The
// ClassInfo objects near the end join the two, and RegisterZuClasses makes them known to a
// registry. The functions cast untyped pointers without checking, so each must be used only with
// its own class's records and objects.
#define COUNT(members) int32_t(sizeof(members) / sizeof(members[0]))

// ---- material ----

using MaterialRecord = ZuMaterial::Record;

// Any material record is accepted: its fields are plain numbers, with no array or pointer to
// validate.
bool CheckMaterial(const void*, std::string&) { return true; }
ReferencedObject* CreateMaterial(const void* record, std::string&) {
    return new ZuMaterial(*static_cast<const MaterialRecord*>(record));
}
void WriteMaterial(const ReferencedObject& object, void* record) {
    const auto& m = static_cast<const ZuMaterial&>(object);
    *static_cast<MaterialRecord*>(record) = {m.materialType, m.materialFlags, m.collisionFilterInfo, m.friction,
                                             m.restitution};
}
// Overwrites the object in place, so a mesh that already points to this material sees the new
// values without being rebuilt.
void ApplyMaterial(ReferencedObject& object, const void* record) {
    auto& m = static_cast<ZuMaterial&>(object);
    const auto& r = *static_cast<const MaterialRecord*>(record);
    m.materialType = r.materialType;
    m.materialFlags = r.materialFlags;
    m.collisionFilterInfo = r.collisionFilterInfo;
    m.friction = r.friction;
    m.restitution = r.restitution;
}
// A material record owns no arrays, so there is nothing to free; the mesh and binding records use
// DestroyRecord instead.
void DestroyNothing(void*) {}

// The offsets come from the record struct, so moving a field there updates this table, but adding
// one also needs a line here and in the write and apply functions.
const ClassMember kMaterialMembers[] = {
    {"materialType", kTypeInt32, kTypeVoid, nullptr, offsetof(MaterialRecord, materialType)},
    {"materialFlags", kTypeInt32, kTypeVoid, nullptr, offsetof(MaterialRecord, materialFlags)},
    {"collisionFilterInfo", kTypeUint32, kTypeVoid, nullptr, offsetof(MaterialRecord, collisionFilterInfo)},
    {"friction", kTypeReal, kTypeVoid, nullptr, offsetof(MaterialRecord, friction)},
    {"restitution", kTypeReal, kTypeVoid, nullptr, offsetof(MaterialRecord, restitution)},
};
const ClassFunctions kMaterialFunctions = {CreateMaterial, ConstructRecord<MaterialRecord>, DestroyNothing,
                                           WriteMaterial, ApplyMaterial, CheckMaterial};

// ---- storage mesh shape ----

using MeshRecord = ZuStorageMeshShape::Record;

// CheckRecord has to set the reason whenever it returns false, because a std::string cannot be
// assigned from a null pointer.
bool CheckMesh(const void* record, std::string& error) {
    const char* reason = nullptr;
    if (ZuStorageMeshShape::CheckRecord(*static_cast<const MeshRecord*>(record), reason)) return true;
    error = reason;
    return false;
}
// Runs the check itself, so a bad record gives null and a reason in error even if the caller did
// not check first.
ReferencedObject* CreateMesh(const void* record, std::string& error) {
    if (!CheckMesh(record, error)) return nullptr;
    return new ZuStorageMeshShape(*static_cast<const MeshRecord*>(record));
}
void WriteMesh(const ReferencedObject& object, void* record) {
    const auto& s = static_cast<const ZuStorageMeshShape&>(object);
    auto* r = static_cast<MeshRecord*>(record);
    // Arrays left from an earlier write are released before their fields are overwritten, so the
    // record must already be constructed; raw memory would hand garbage pointers to FreeRecord.
    FreeRecord(ZuStorageMeshShape::s_class, r);
    r->userData = s.GetUserData();
    r->radius = s.GetRadius();
    const ZuStorageMeshShape::Geometry& g = s.GetGeometry();
    // Triangles are flattened to three indices each, in order a, b, c: triangle 2 fills slots 6, 7
    // and 8.
    AllocateArray(r->trianglesIndices, g.m_triangles.size() * 3, sizeof(int32_t));
    int32_t* indices = r->trianglesIndices.As<int32_t>();
    for (size_t t = 0; t < g.m_triangles.size(); ++t) {
        indices[3 * t] = int32_t(g.m_triangles[t].a);
        indices[3 * t + 1] = int32_t(g.m_triangles[t].b);
        indices[3 * t + 2] = int32_t(g.m_triangles[t].c);
    }
    CopyToArray(r->trianglesVertices, g.m_vertices.data(), g.m_vertices.size());
    // The pointers are stored as they are and no reference is added here, so the materials must
    // stay alive while the record is in use. The order is kept because the contact listener looks
    // materials up by position.
    AllocateArray(r->materialPointers, s.GetMaterials().size(), sizeof(ReferencedObject*));
    for (size_t i = 0; i < s.GetMaterials().size(); ++i)
        r->materialPointers.As<ReferencedObject*>()[i] = s.GetMaterials()[i];
}
// Only userData is carried over to an existing shape; this leaves its radius, triangles, vertices
// and materials as they were.
void ApplyMesh(ReferencedObject& object, const void* record) {
    static_cast<ZuStorageMeshShape&>(object).SetUserData(static_cast<const MeshRecord*>(record)->userData);
}

const ClassMember kMeshMembers[] = {
    {"userData", kTypeUint32, kTypeVoid, nullptr, offsetof(MeshRecord, userData)},
    {"radius", kTypeReal, kTypeVoid, nullptr, offsetof(MeshRecord, radius)},
    {"trianglesIndices", kTypeArray, kTypeInt32, nullptr, offsetof(MeshRecord, trianglesIndices)},
    {"trianglesVertices", kTypeArray, kTypeVector4, nullptr, offsetof(MeshRecord, trianglesVertices)},
    {"materialPointers", kTypeArray, kTypePointer, &ZuMaterial::s_class, offsetof(MeshRecord, materialPointers)},
};
const ClassFunctions kMeshFunctions = {CreateMesh, ConstructRecord<MeshRecord>,
                                       DestroyRecord<ZuStorageMeshShape::s_class>, WriteMesh, ApplyMesh,
                                       CheckMesh};

// ---- binding ----

using BindingRecord = ZuBinding::Record;

// The four 4-byte words put the transform at offset 16, and its 64 bytes complete the 80 that the
// header asserts.
const ClassMember kEntryMembers[] = {
    {"boundNameHash", kTypeUint32, kTypeVoid, nullptr, offsetof(BindingEntry, boundNameHash)},
    {"boneNameHash", kTypeUint32, kTypeVoid, nullptr, offsetof(BindingEntry, boneNameHash)},
    {"flags", kTypeUint32, kTypeVoid, nullptr, offsetof(BindingEntry, flags)},
    {"reserved", kTypeUint32, kTypeVoid, nullptr, offsetof(BindingEntry, reserved)},
    {"transform", kTypeTransform, kTypeVoid, nullptr, offsetof(BindingEntry, transform)},
};

bool CheckBinding(const void*, std::string&) { return true; }
ReferencedObject* CreateBinding(const void* record, std::string&) {
    return new ZuBinding(*static_cast<const BindingRecord*>(record));
}
// The record receives its own copy of the entries. Their transforms are written as they stand in
// memory, whether or not they have been converted to bone space.
void WriteBinding(const ReferencedObject& object, void* record) {
    const auto& b = static_cast<const ZuBinding&>(object);
    auto* r = static_cast<BindingRecord*>(record);
    FreeRecord(ZuBinding::s_class, r);
    CopyToArray(r->entries, b.GetEntries().data(), b.GetEntries().size());
}
void ApplyBinding(ReferencedObject& object, const void* record) {
    auto& b = static_cast<ZuBinding&>(object);
    const auto& r = *static_cast<const BindingRecord*>(record);
    b.SetEntries(r.entries.As<BindingEntry>(), r.entries.size);
    // SetEntries leaves the flag alone. The replaced transforms are unconverted, so a flag left
    // set would wrongly mark them as already in bone space.
    b.SetFlag(false);
}

const ClassMember kBindingMembers[] = {
    {"entries", kTypeArray, kTypeStruct, &ZuBinding::s_entryClass, offsetof(BindingRecord, entries)},
};
const ClassFunctions kBindingFunctions = {CreateBinding, ConstructRecord<BindingRecord>,
                                          DestroyRecord<ZuBinding::s_class>, WriteBinding, ApplyBinding,
                                          CheckBinding};

}  // namespace

// The size given is that of the data record, not of the C++ object built from it.
const ClassInfo ZuMaterial::s_class = {"ZuMaterial", &ReferencedObject::s_class, sizeof(MaterialRecord),
                                       kMaterialMembers, COUNT(kMaterialMembers), &kMaterialFunctions};
const ClassInfo ZuStorageMeshShape::s_class = {"ZuStorageMeshShape", &ShapeCollection::s_class,
                                               sizeof(MeshRecord), kMeshMembers, COUNT(kMeshMembers),
                                               &kMeshFunctions};
// An entry is a plain structure inside an array, not an object of its own, so it has no parent and
// no support functions.
const ClassInfo ZuBinding::s_entryClass = {"BindingEntry", nullptr, sizeof(BindingEntry), kEntryMembers,
                                           COUNT(kEntryMembers), nullptr};
const ClassInfo ZuBinding::s_class = {"ZuBinding", &ReferencedObject::s_class, sizeof(BindingRecord),
                                      kBindingMembers, COUNT(kBindingMembers), &kBindingFunctions};

// The entry structure is not registered by name; it is reached through the class pointer in the
// binding's entries member.
void RegisterZuClasses(NameRegistry& registry) {
    registry.RegisterClass(ZuMaterial::s_class);
    registry.RegisterClass(ZuStorageMeshShape::s_class);
    registry.RegisterClass(ZuBinding::s_class);
}
