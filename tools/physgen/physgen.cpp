// physgen's conversions and sample assets.
#include "tools/physgen/physgen.h"

#include <algorithm>
#include <cmath>

#include "common/hash.h"
#include "physics/zubinding.h"
#include "physics/zuclasses.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"

#include "platform/physics/kitconstraint.h"
#include "platform/physics/kitpacket.h"
#include "platform/physics/kitragdoll.h"

namespace physgen {

using namespace PhysicsKit;

namespace {

// Format 0 writes binary, any other value XML. An empty result is the sign of failure, which
// Convert tests for. The bytes are taken from the stream before the writer and the stream are
// released.
Bytes WriteAll(const PointerRegistry& objects, int format) {
    auto* out = new MemoryStreamWriter();
    PacketWriter* writer = format == 0 ? static_cast<PacketWriter*>(new BinaryPacketWriter(out, true))
                                       : new XmlPacketWriter(out);
    Bytes bytes;
    if (WriteRegistry(*writer, objects) && writer->Finish()) bytes = out->GetData();
    writer->RemoveReference();
    out->RemoveReference();
    return bytes;
}

// Objects of one asset, written in the order they are added.
class Asset {
public:
    Asset() : m_objects(new PointerRegistry()) {
        // The shared zero vector is registered with false where Add passes true, and no reference
        // to it is dropped here.
        m_objects->Register(ReadSession::kZeroVectorName, &ZeroVector::Get(), false);
    }
    ~Asset() { m_objects->RemoveReference(); }
    Asset(const Asset&) = delete;
    Asset& operator=(const Asset&) = delete;

    // Registers the object, taking over the caller's reference.
    template <typename T>
    T* Add(const char* name, T* object) {
        if (object == nullptr) return nullptr;
        ReferencedObject* base = object;
        // The class test must come before the cast, because static_cast checks nothing at run
        // time; objects of other classes are known only by their name in the registry.
        if (base->GetClass().IsA(WorldObject::s_class)) static_cast<WorldObject*>(base)->SetName(name);
        m_objects->Register(name, object, true);
        // The registry keeps the object alive from here, so the returned pointer is good while the
        // Asset lives. The builders rely on this when they go on using shapes, bodies and
        // materials after adding them.
        object->RemoveReference();
        return object;
    }
    RigidBody* Body(const char* name, const Shape* shape, float mass, const Vector4& position) {
        RigidBodyCinfo info;
        info.shape = shape;
        info.mass = mass;
        info.position = position;
        info.motionType = MOTION_BOX_INERTIA;
        // A box turns as the solid box its shell bounds; the identity tensor
        // would let a 20 kg crate tip four times as easily.
        MassProperties solid;
        if (shape != nullptr && shape->GetType() == kShapeBox) {
            const auto* box = static_cast<const BoxShape*>(shape);
            const float r = box->GetRadius();
            // The radius widens the box on every side: half extents of 0.5 with a radius of 0.05
            // give the tensor of a box 1.1 across. Other shapes, and boxes for which the
            // computation fails, keep the tensor that RigidBodyCinfo starts with.
            if (ComputeBoxMassProperties(box->GetHalfExtents() + Vector4{r, r, r, 0.0f}, mass, solid))
                info.inertiaTensor = solid.inertiaTensor;
        }
        return Add(name, RigidBody::Create(info));
    }
    Sample Write(const char* name) const { return Sample{name, WriteAll(*m_objects, 1)}; }

private:
    PointerRegistry* m_objects;
};

constexpr const char* kBody = "DynamicObject";

Sample Crate() {
    Asset a;
    const Shape* box = a.Add("crate_box", new BoxShape({0.5f, 0.5f, 0.5f, 0.0f}));
    a.Body(kBody, box, 20.0f, {0, 0.5f, 0, 1});
    return a.Write("crate");
}

Sample Barrel() {
    Asset a;
    // A barrel standing up: twelve-sided hull of radius 0.3, height 0.9.
    std::vector<Vector4> hull;
    for (int i = 0; i < 12; ++i) {
        // Steps of 30 degrees in radians, with a bottom and a top point each, make 24 points. For
        // i = 3 the angle is 90 degrees, which gives x = 0 and z = 0.3.
        const float angle = float(i) * 0.5235988f;
        for (float y : {-0.45f, 0.45f}) hull.push_back({0.3f * std::cos(angle), y, 0.3f * std::sin(angle), 0});
    }
    const Shape* shape = a.Add("barrel_hull", new ConvexVerticesShape(hull.data(), int(hull.size())));
    a.Body(kBody, shape, 15.0f, {0, 0.45f, 0, 1});
    return a.Write("barrel");
}

Sample Chassis() {
    Asset a;
    const Vector4 hull[] = {{-0.9f, 0.0f, -2.1f, 0}, {0.9f, 0.0f, -2.1f, 0}, {-0.9f, 0.0f, 2.1f, 0},
                            {0.9f, 0.0f, 2.1f, 0},   {-0.8f, 0.7f, -1.6f, 0}, {0.8f, 0.7f, -1.6f, 0},
                            {-0.8f, 0.7f, 1.2f, 0},  {0.8f, 0.7f, 1.2f, 0}};
    const Shape* shape = a.Add("chassis_hull", new ConvexVerticesShape(hull, 8));
    a.Body(kBody, shape, 1.0f, {0, 0.6f, 0, 1});
    return a.Write("vehicle_chassis");
}

// Works in two passes: the bodies first, then the joints, which need the body pointers. Four
// hinges and seven ragdoll constraints join the twelve bodies into a tree without loops, with the
// pelvis as its root.
Sample Biped() {
    Asset a;
    struct Bone {
        const char* name;
        float x, y, z;        // position of the body
        float halfHeight;     // capsule half length along y
        float radius;
        float mass;
    };
    // Standing, facing +z in a right-handed world with y up: the right
    // side's bodies at -x.
    static const Bone kBones[] = {
        {"Biped_Pelvis", 0.0f, 1.00f, 0, 0.08f, 0.14f, 10.0f},
        {"Biped_L_Thigh", 0.1f, 0.72f, 0, 0.17f, 0.08f, 7.0f},
        {"Biped_R_Thigh", -0.1f, 0.72f, 0, 0.17f, 0.08f, 7.0f},
        {"Biped_Spine0", 0.0f, 1.18f, 0, 0.08f, 0.13f, 8.0f},
        {"Biped_Spine1", 0.0f, 1.36f, 0, 0.08f, 0.14f, 8.0f},
        {"Biped_Head", 0.0f, 1.62f, 0, 0.06f, 0.11f, 4.0f},
        {"Biped_L_UpperArm", 0.3f, 1.38f, 0, 0.12f, 0.05f, 2.5f},
        {"Biped_R_UpperArm", -0.3f, 1.38f, 0, 0.12f, 0.05f, 2.5f},
        {"Biped_L_Calf", 0.1f, 0.30f, 0, 0.17f, 0.06f, 4.0f},
        {"Biped_R_Calf", -0.1f, 0.30f, 0, 0.17f, 0.06f, 4.0f},
        {"Biped_L_ForeArm", 0.3f, 1.08f, 0, 0.12f, 0.04f, 1.5f},
        {"Biped_R_ForeArm", -0.3f, 1.08f, 0, 0.12f, 0.04f, 1.5f},
    };
    // Indexed as kBones. The joint tables below name bodies by these numbers, so a bone inserted
    // or moved in kBones means renumbering them, and a changed count means changing both 12s.
    RigidBody* bodies[12];
    for (int i = 0; i < 12; ++i) {
        const Bone& b = kBones[i];
        const std::string shapeName = std::string(b.name) + "_capsule";
        const Shape* capsule = a.Add(shapeName.c_str(), new CapsuleShape({0, -b.halfHeight, 0, 0},
                                                                         {0, b.halfHeight, 0, 0}, b.radius));
        bodies[i] = a.Body(b.name, capsule, b.mass, {b.x, b.y, b.z, 1});
    }
    // Each joint sits halfway between the two bodies' positions.
    auto pivots = [&](int parent, int child, Vector4& inParent, Vector4& inChild) {
        const Bone& p = kBones[parent];
        const Bone& c = kBones[child];
        // For the left knee, the thigh at y = 0.72 and the calf at 0.30 give a joint at 0.51: the
        // pivot is -0.21 from the thigh and +0.21 from the calf. Plain subtraction is enough
        // because the bodies are given positions but no rotation.
        const Vector4 joint{(p.x + c.x) * 0.5f, (p.y + c.y) * 0.5f, (p.z + c.z) * 0.5f, 0};
        inParent = {joint.x - p.x, joint.y - p.y, joint.z - p.z, 0};
        inChild = {joint.x - c.x, joint.y - c.y, joint.z - c.z, 0};
    };
    static const struct { const char* name; int parent, child; float min, max; } kHinges[] = {
        {"Biped_L_Knee", 1, 8, -2.4f, 0.0f},  {"Biped_R_Knee", 2, 9, -2.4f, 0.0f},
        {"Biped_L_Elbow", 6, 10, 0.0f, 2.4f}, {"Biped_R_Elbow", 7, 11, 0.0f, 2.4f}};
    for (const auto& h : kHinges) {
        LimitedHingeCinfo info;
        info.entityA = bodies[h.parent];
        info.entityB = bodies[h.child];
        pivots(h.parent, h.child, info.pivotA, info.pivotB);
        // Zero is one end of each range, so a hinge turns to one side of it only: knees to the
        // negative side, elbows to the positive.
        info.minAngle = h.min;
        info.maxAngle = h.max;
        info.maxFrictionTorque = 2.0f;
        a.Add(h.name, new LimitedHingeConstraint(info));
    }
    static const struct { const char* name; int parent, child; float cone; } kJoints[] = {
        {"Biped_L_Hip", 0, 1, 1.2f},      {"Biped_R_Hip", 0, 2, 1.2f},
        {"Biped_Waist", 0, 3, 0.4f},      {"Biped_Chest", 3, 4, 0.4f},
        {"Biped_Neck", 4, 5, 0.6f},       {"Biped_L_Shoulder", 4, 6, 1.5f},
        {"Biped_R_Shoulder", 4, 7, 1.5f}};
    for (const auto& j : kJoints) {
        RagdollCinfo info;
        info.entityA = bodies[j.parent];
        info.entityB = bodies[j.child];
        pivots(j.parent, j.child, info.pivotA, info.pivotB);
        info.twistAxisA = info.twistAxisB = {0, 1, 0, 0};
        info.planeAxisA = info.planeAxisB = {1, 0, 0, 0};
        info.coneMaxAngle = j.cone;
        info.maxFrictionTorque = 1.0f;
        a.Add(j.name, new RagdollConstraint(info));
    }
    return a.Write("biped_ragdoll");
}

// The arena's terrain: a floor of alternating materials, a ramp, a flight of
// steps and four walls, each triangle with the material of its surface.
class TerrainBuilder {
public:
    explicit TerrainBuilder(ZuStorageMeshShape* mesh) : m_mesh(mesh) {}
    void Quad(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& d, ZuMaterial* material) {
        // Only the first index is kept; the other three corners are taken to follow it directly.
        // Both triangles run in the order a, b, c, d and share the diagonal from a to c.
        const uint32_t i = uint32_t(m_mesh->AddVertex(a));
        m_mesh->AddVertex(b);
        m_mesh->AddVertex(c);
        m_mesh->AddVertex(d);
        m_mesh->AddTriangle(i, i + 1, i + 2);
        m_mesh->AddTriangle(i, i + 2, i + 3);
        // The two newest triangles are the last two child shapes, and a child's index serves as
        // its key: after the first quad `last` is 1, and keys 0 and 1 get the material.
        const int last = m_mesh->GetNumChildShapes() - 1;
        m_mesh->SetMaterial(ShapeKey(last - 1), material);
        m_mesh->SetMaterial(ShapeKey(last), material);
    }

private:
    ZuStorageMeshShape* m_mesh;
};

Sample Arena() {
    Asset a;
    ZuMaterial* ground = a.Add("mat_ground", new ZuMaterial(1, kFloorCollisionBits));
    ZuMaterial* mud = a.Add("mat_mud", new ZuMaterial(2, kFloorCollisionBits));
    ZuMaterial* rock = a.Add("mat_rock", new ZuMaterial(3, 0x7FFFFFFF));
    // Cameras and shots pass the fence; characters, ragdolls and vehicles do not.
    ZuMaterial* fence = a.Add("mat_fence", new ZuMaterial(4, (1u << 0) | (1u << 16) | (1u << 17) | (1u << 21)));
    mud->friction = 0.4f;
    auto* mesh = new ZuStorageMeshShape();
    TerrainBuilder t(mesh);
    constexpr int kCells = 10;
    // Ten cells of 4 make 40, so kHalf is 20 and the floor spans -20 to 20 in x and z.
    constexpr float kCell = 4.0f, kHalf = kCells * kCell / 2;
    for (int i = 0; i < kCells; ++i) {
        for (int j = 0; j < kCells; ++j) {
            const float x = -kHalf + i * kCell, z = -kHalf + j * kCell;
            t.Quad({x, 0, z, 1}, {x, 0, z + kCell, 1}, {x + kCell, 0, z + kCell, 1}, {x + kCell, 0, z, 1},
                   (i + j) % 2 == 0 ? ground : mud);
        }
    }
    // A ramp rising 2 m over 8 m towards +z.
    t.Quad({-8, 0, 0, 1}, {-8, 2, 8, 1}, {-4, 2, 8, 1}, {-4, 0, 0, 1}, rock);
    // Four steps of 0.25 m: a riser and a tread each.
    for (int s = 0; s < 4; ++s) {
        // Each riser starts at the height of the tread before it, so the flight has no gaps. The
        // last step, s = 3, rises from 0.75 to 1.0 at z = 1.5, and its tread ends at z = 2.
        const float y0 = s * 0.25f, y1 = y0 + 0.25f, z0 = s * 0.5f, z1 = z0 + 0.5f;
        t.Quad({4, y0, z0, 1}, {4, y1, z0, 1}, {8, y1, z0, 1}, {8, y0, z0, 1}, rock);
        t.Quad({4, y1, z0, 1}, {4, y1, z1, 1}, {8, y1, z1, 1}, {8, y1, z0, 1}, rock);
    }
    // Walls round the floor, 3 m high; the north one is a fence.
    const float h = 3.0f;
    t.Quad({-kHalf, 0, -kHalf, 1}, {-kHalf, h, -kHalf, 1}, {kHalf, h, -kHalf, 1}, {kHalf, 0, -kHalf, 1}, rock);
    t.Quad({kHalf, 0, kHalf, 1}, {kHalf, h, kHalf, 1}, {-kHalf, h, kHalf, 1}, {-kHalf, 0, kHalf, 1}, fence);
    t.Quad({-kHalf, 0, kHalf, 1}, {-kHalf, h, kHalf, 1}, {-kHalf, h, -kHalf, 1}, {-kHalf, 0, -kHalf, 1}, rock);
    t.Quad({kHalf, 0, -kHalf, 1}, {kHalf, h, -kHalf, 1}, {kHalf, h, kHalf, 1}, {kHalf, 0, kHalf, 1}, rock);
    // Add takes over the reference from `new`, so the mesh needs no release here. The tree is made
    // over the mesh only when every triangle is in.
    const ZuStorageMeshShape* terrain = a.Add("arena_mesh", mesh);
    const Shape* tree = a.Add("arena_tree", new BvTreeShape(terrain));
    RigidBodyCinfo info;
    info.shape = tree;
    info.motionType = MOTION_FIXED;
    a.Add("arena", RigidBody::Create(info));
    return a.Write("arena_terrain");
}

}  // namespace

// The materials go in first and in order, so that a triangle's surface number indexes them
// directly; then come the mesh, the tree over it and the fixed body, as in Arena.
Sample TerrainFromTriangles(const std::string& name, const std::string& body,
                            const std::vector<TerrainSurface>& surfaces,
                            const std::vector<TerrainTriangle>& triangles) {
    Asset a;
    std::vector<ZuMaterial*> materials;
    for (size_t i = 0; i < surfaces.size(); ++i) {
        ZuMaterial* material = a.Add(surfaces[i].name.c_str(), new ZuMaterial(int(i + 1), surfaces[i].collisionBits));
        material->friction = surfaces[i].friction;
        materials.push_back(material);
    }
    auto* mesh = new ZuStorageMeshShape();
    for (const TerrainTriangle& t : triangles) {
        // Each triangle brings its own three vertices, shared with no neighbour, so n triangles
        // make 3n vertices.
        const uint32_t first = uint32_t(mesh->AddVertex({t.corners[0][0], t.corners[0][1], t.corners[0][2], 1}));
        mesh->AddVertex({t.corners[1][0], t.corners[1][1], t.corners[1][2], 1});
        mesh->AddVertex({t.corners[2][0], t.corners[2][1], t.corners[2][2], 1});
        mesh->AddTriangle(first, first + 1, first + 2);
        // A surface number past the end of the list sets no material on the triangle, rather than
        // reading beyond the vector.
        if (t.surface < materials.size())
            mesh->SetMaterial(ShapeKey(mesh->GetNumChildShapes() - 1), materials[t.surface]);
    }
    const ZuStorageMeshShape* terrain = a.Add((name + "_mesh").c_str(), mesh);
    const Shape* tree = a.Add((name + "_tree").c_str(), new BvTreeShape(terrain));
    RigidBodyCinfo info;
    info.shape = tree;
    info.motionType = MOTION_FIXED;
    a.Add(body.c_str(), RigidBody::Create(info));
    return a.Write(name.c_str());
}

namespace {

// A binding of three bound shapes to the bones of a crate's lid, sorted by
// the bound names' hashes.
Sample Binding() {
    Asset a;
    std::vector<BindingEntry> entries;
    for (const char* name : {"lid_left", "lid_right", "lid_handle"}) {
        BindingEntry e{CommonHash(name), CommonHash("Crate_Lid"), 0, 0, Transform::Identity()};
        e.transform.translation = {0, 0.5f, 0, 1};
        entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end(),
              [](const BindingEntry& x, const BindingEntry& y) { return x.boundNameHash < y.boundNameHash; });
    auto* binding = new ZuBinding();
    binding->SetEntries(entries.data(), int(entries.size()));
    a.Add("binding", binding);
    return a.Write("crate_binding");
}

}  // namespace

Sample BindingFromBoxes(const std::string& name, const std::vector<BoundBox>& boxes, const BoundBox& culling) {
    Asset a;
    std::vector<BindingEntry> entries;
    // Adds the box's shape to the asset and its entry to the list. BoxShape is given half extents
    // alone, so the centre goes into the entry's translation.
    auto bind = [&](const BoundBox& box, uint32_t flags) {
        a.Add(box.name.c_str(), new BoxShape({box.half[0], box.half[1], box.half[2], 0.0f}));
        BindingEntry e{CommonHash(box.name.c_str()), CommonHash(box.bone.c_str()), flags, 0, Transform::Identity()};
        e.transform.translation = {box.centre[0], box.centre[1], box.centre[2], 1};
        entries.push_back(e);
    };
    bind(culling, 1);  // the culling volume
    for (const BoundBox& box : boxes) bind(box, 0);
    // Compares the hashes as numbers, not the names as text. The culling entry can end up
    // anywhere, and its flag of 1 is what tells it apart. Entries with equal hashes, such as two
    // boxes of one name, come out in no fixed order, as std::sort is not stable.
    std::sort(entries.begin(), entries.end(),
              [](const BindingEntry& x, const BindingEntry& y) { return x.boundNameHash < y.boundNameHash; });
    auto* binding = new ZuBinding();
    binding->SetEntries(entries.data(), int(entries.size()));
    a.Add("binding", binding);
    return a.Write(name.c_str());
}

// Reads all objects into a registry and writes that registry out again. When reading fails `out`
// is left untouched; when writing fails it comes back empty and `error` names the source.
bool Convert(const Bytes& in, int inFormat, const char* source, Bytes& out, std::string& error) {
    NameRegistry classes;
    RegisterZuClasses(classes);
    RegisterLayerClasses(classes);
    auto* objects = new PointerRegistry();
    auto* session = new ReadSession(classes, *objects);
    auto* stream = new MemoryStreamReader(in.data(), in.size());
    PacketReader* reader;
    if (inFormat == 0) {
        auto* binary = new BinaryPacketReader(stream, *session, source);
        binary->VerifyHeader();
        reader = binary;
    } else {
        reader = new XmlPacketReader(stream, *session, source);
    }
    const bool ok = session->ReadAll(*reader, error);
    if (ok) {
        // Flips the format: binary in (0) gives XML out (1), and XML gives binary. This has to
        // come before the releases below, which let go of the objects being written.
        out = WriteAll(*objects, inFormat == 0 ? 1 : 0);
        if (out.empty()) error = std::string(source) + ": the objects could not be written";
    }
    reader->RemoveReference();
    stream->RemoveReference();
    objects->RemoveReference();
    delete session;
    return ok && !out.empty();
}

// A braced list is evaluated left to right, so the samples are built, and later written to disk,
// in this order. Each builder lets go of its own asset before the next one starts.
std::vector<Sample> BuildSamples() { return {Crate(), Barrel(), Chassis(), Biped(), Arena(), Binding()}; }

}  // namespace physgen
