// The physics data builder and loader for tests.
#include "tests/support/physicsdatabuilder.h"

#include "physics/havokresource.h"
#include "physics/physicsmanager.h"
#include "physics/zuclasses.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "vandre/src/qvstream.h"

namespace test {

using namespace PhysicsKit;

PhysicsDataBuilder::~PhysicsDataBuilder() {
    // Items name only what was added before them, so going backwards releases joints, trees and
    // meshes ahead of the bodies, shapes and materials they were built from.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (it->object != nullptr) it->object->RemoveReference();
    }
}

PhysicsDataBuilder& PhysicsDataBuilder::Object(const std::string& name, ReferencedObject* object) {
    m_items.push_back(Item{name, object, {}, {}});
    return *this;
}

PhysicsDataBuilder& PhysicsDataBuilder::Raw(const std::string& name, const std::string& info,
                                            std::vector<uint8_t> bytes) {
    m_items.push_back(Item{name, nullptr, info, std::move(bytes)});
    return *this;
}

PhysicsDataBuilder& PhysicsDataBuilder::Sphere(const std::string& name, float radius) {
    return Object(name, new SphereShape(radius));
}

PhysicsDataBuilder& PhysicsDataBuilder::Box(const std::string& name, const Vector4& halfExtents) {
    return Object(name, new BoxShape(halfExtents));
}

// The shape must have been added under its name already. As is an unchecked static_cast, so a name
// that belongs to another kind of object is not caught, and an unknown name puts a null shape in
// the info.
PhysicsDataBuilder& PhysicsDataBuilder::Body(const std::string& name, const std::string& shape, float mass,
                                             const Vector4& position, MotionType motion) {
    RigidBodyCinfo info;
    info.shape = As<Shape>(shape);
    info.mass = mass;
    info.position = position;
    info.motionType = motion;
    RigidBody* body = RigidBody::Create(info);
    if (body != nullptr) body->SetName(name.c_str());
    return Object(name, body);
}

PhysicsDataBuilder& PhysicsDataBuilder::Hinge(const std::string& name, const std::string& bodyA,
                                              const std::string& bodyB) {
    // Both bodies are looked up now, not in Build, so they must be added first. The pivots mirror
    // each other on y, -0.25 for A and 0.25 for B, and the angle range is lopsided on purpose of
    // nothing but these constants; tests that compare read-back values depend on them.
    LimitedHingeCinfo info;
    info.entityA = As<RigidBody>(bodyA);
    info.entityB = As<RigidBody>(bodyB);
    info.pivotA = {0, -0.25f, 0, 0};
    info.pivotB = {0, 0.25f, 0, 0};
    info.minAngle = -0.1f;
    info.maxAngle = 2.5f;
    info.maxFrictionTorque = 0.75f;
    return Object(name, new LimitedHingeConstraint(info));
}

PhysicsDataBuilder& PhysicsDataBuilder::Ragdoll(const std::string& name, const std::string& bodyA,
                                                const std::string& bodyB) {
    RagdollCinfo info;
    info.entityA = As<RigidBody>(bodyA);
    info.entityB = As<RigidBody>(bodyB);
    // The pivots have the opposite signs to those in Hinge: positive on A, negative on B.
    info.pivotA = {0, 0.3f, 0, 0};
    info.pivotB = {0, -0.3f, 0, 0};
    info.coneMaxAngle = 0.7f;
    info.maxFrictionTorque = 0.25f;
    return Object(name, new RagdollConstraint(info));
}

PhysicsDataBuilder& PhysicsDataBuilder::Material(const std::string& name, int32_t type, int32_t flags) {
    return Object(name, new ZuMaterial(type, flags));
}

PhysicsDataBuilder& PhysicsDataBuilder::StorageMesh(const std::string& name, const std::vector<Vector4>& vertices,
                                                    const std::vector<uint32_t>& indices,
                                                    const std::vector<std::string>& materials) {
    auto* mesh = new ZuStorageMeshShape();
    mesh->Reserve(int(vertices.size()), int(indices.size() / 3));
    for (const Vector4& v : vertices) mesh->AddVertex(v);
    // The bound drops an incomplete last triple. Seven indices reserve 7 / 3 = 2 triangles, the
    // loop adds those starting at 0 and 3, and index 6 is ignored.
    for (size_t i = 0; i + 2 < indices.size(); i += 3) mesh->AddTriangle(indices[i], indices[i + 1], indices[i + 2]);
    // The position in the list is the shape key. For {"a", "", "b"} keys 0 and 2 get a material
    // and triangle 1 is left without; a list shorter than the triangles leaves the rest unset.
    // Materials must have been added to the builder before the mesh.
    for (size_t t = 0; t < materials.size(); ++t) {
        if (!materials[t].empty()) mesh->SetMaterial(ShapeKey(t), As<ZuMaterial>(materials[t]));
    }
    return Object(name, mesh);
}

PhysicsDataBuilder& PhysicsDataBuilder::BvTree(const std::string& name, const std::string& collection) {
    // The cast is unchecked, so the name has to belong to a ShapeCollection, such as one made by
    // StorageMesh.
    return Object(name, new BvTreeShape(As<ShapeCollection>(collection)));
}

PhysicsDataBuilder& PhysicsDataBuilder::Binding(const std::string& name, const std::vector<BindingEntry>& entries) {
    auto* binding = new ZuBinding();
    binding->SetEntries(entries.data(), int(entries.size()));
    return Object(name, binding);
}

// The first match wins when a name was added twice, though Build still writes both items. A raw
// packet also gives null, so null does not prove that the name is free.
ReferencedObject* PhysicsDataBuilder::Get(const std::string& name) const {
    for (const Item& item : m_items) {
        if (item.name == name) return item.object;
    }
    return nullptr;
}

std::vector<uint8_t> PhysicsDataBuilder::Build() const {
    // The stream and the writer are reference counted; this function holds one reference to each
    // and drops both at the end.
    auto* out = new MemoryStreamWriter();
    PacketWriter* writer = m_format == Format::kBinary
                               ? static_cast<PacketWriter*>(new BinaryPacketWriter(out, m_versioningHeader))
                               : new XmlPacketWriter(out);
    // Registered before the loop so that the writer knows the zero vector by name when the first
    // object is written.
    writer->AddExternal(ReadSession::kZeroVectorName, &ZeroVector::Get());
    for (const Item& item : m_items) {
        // A null object is the sole mark of a raw packet; its info and bytes are passed to the
        // writer as they were given.
        if (item.object != nullptr) {
            writer->WriteObject(item.name.c_str(), *item.object);
        } else {
            writer->WriteRaw(item.name.c_str(), item.info.c_str(), item.bytes.data(), uint32_t(item.bytes.size()));
        }
    }
    writer->Finish();
    // Copied after Finish, so the data is complete, and before the releases below, which may free
    // the stream's buffer.
    std::vector<uint8_t> bytes = out->GetData();
    writer->RemoveReference();
    out->RemoveReference();
    return bytes;
}

LoadedPhysicsData::LoadedPhysicsData() {
    RegisterZuClasses(classes);
    RegisterLayerClasses(classes);
    // The session works on this instance's classes and registry, so it is made after the class
    // tables are filled. Both are members, which keeps them alive for as long as the session.
    session = new ReadSession(classes, *objects);
}

LoadedPhysicsData::~LoadedPhysicsData() {
    // The registry lets go of the objects before the session frees its codes.
    objects->RemoveReference();
    delete session;
}

// Any format other than 0 is read as XML. Repeated calls go through the same session into the same
// registry, and ok tells the outcome of the latest one.
bool LoadedPhysicsData::Load(const std::vector<uint8_t>& bytes, int format, const char* source) {
    auto* stream = new MemoryStreamReader(bytes.data(), bytes.size());
    PacketReader* reader = nullptr;
    if (format == 0) {
        auto* binary = new BinaryPacketReader(stream, *session, source);
        // The header has to be dealt with before ReadAll starts on the packets; only the binary
        // reader has this step.
        binary->VerifyHeader();
        reader = binary;
    } else {
        reader = new XmlPacketReader(stream, *session, source);
    }
    ok = session->ReadAll(*reader, error);
    reader->RemoveReference();
    stream->RemoveReference();
    return ok;
}

ReferencedObject* LoadedPhysicsData::Find(const char* name) const {
    // Preset because the lookup answers through this argument: if it leaves the argument alone on
    // a miss, the caller gets null.
    ReferencedObject* object = nullptr;
    objects->Find(name, object);
    return object;
}

std::vector<uint8_t> LoadedPhysicsData::Write(int format) const {
    auto* out = new MemoryStreamWriter();
    // The binary form is written without the versioning header here, whereas Build lets the
    // constructor argument decide.
    PacketWriter* writer = format == 0 ? static_cast<PacketWriter*>(new BinaryPacketWriter(out, false))
                                       : new XmlPacketWriter(out);
    WriteRegistry(*writer, *objects);
    writer->Finish();
    std::vector<uint8_t> bytes = out->GetData();
    writer->RemoveReference();
    out->RemoveReference();
    return bytes;
}

HavokResourceHeader* LoadPhysicsResource(const std::vector<uint8_t>& bytes, const char* type, const char* path) {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    if (manager == nullptr || manager->GetResourceHandler() == nullptr) return nullptr;
    // The block type wants a writable pointer, hence the const_cast; the stream over it is opened
    // for reading.
    QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return nullptr;
    uint32_t size = 0;
    void* object = manager->GetResourceHandler()->Load("test", type, path, stream,
                                                       static_cast<uint32_t>(bytes.size()), &size);
    // Closed whether or not the load succeeded, and while the block on this stack frame and the
    // caller's bytes still exist.
    QvStreamClose(stream, nullptr);
    return static_cast<HavokResourceHeader*>(object);
}

bool UnloadPhysicsResource(const char* type, HavokResourceHeader* header) {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    // Without a manager the answer is false and the header is left as it was.
    return manager != nullptr && manager->GetResourceHandler()->Unload(type, header);
}

}  // namespace test
