#pragma once

// Builds physics data for tests through the production writers: each call
// makes a live object under a name (shapes, bodies, joints by name of what
// they use) and Build() writes them, in the order they were added, as binary
// (optionally with the versioning header) or XML.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/physics/kitconstraint.h"
#include "physics/zubinding.h"
#include "platform/physics/kitpacket.h"

class HavokResourceHeader;

namespace test {

class PhysicsDataBuilder {
public:
    enum class Format { kBinary, kXml };
    explicit PhysicsDataBuilder(Format format = Format::kBinary, bool versioningHeader = false)
        : m_format(format), m_versioningHeader(versioningHeader) {}
    ~PhysicsDataBuilder();
    PhysicsDataBuilder(const PhysicsDataBuilder&) = delete;
    PhysicsDataBuilder& operator=(const PhysicsDataBuilder&) = delete;

    // Any object; the builder takes over the caller's reference.
    PhysicsDataBuilder& Object(const std::string& name, PhysicsKit::ReferencedObject* object);
    PhysicsDataBuilder& Raw(const std::string& name, const std::string& info, std::vector<uint8_t> bytes);
    PhysicsDataBuilder& Sphere(const std::string& name, float radius);
    PhysicsDataBuilder& Box(const std::string& name, const PhysicsKit::Vector4& halfExtents);
    PhysicsDataBuilder& Body(const std::string& name, const std::string& shape, float mass,
                             const PhysicsKit::Vector4& position,
                             PhysicsKit::MotionType motion = PhysicsKit::MOTION_DYNAMIC);
    PhysicsDataBuilder& Hinge(const std::string& name, const std::string& bodyA, const std::string& bodyB);
    PhysicsDataBuilder& Ragdoll(const std::string& name, const std::string& bodyA, const std::string& bodyB);
    PhysicsDataBuilder& Material(const std::string& name, int32_t type, int32_t flags);
    // Triangles as index triples; materials by the names they were added
    // under, one per triangle ("" for none).
    PhysicsDataBuilder& StorageMesh(const std::string& name, const std::vector<PhysicsKit::Vector4>& vertices,
                                    const std::vector<uint32_t>& indices, const std::vector<std::string>& materials);
    // A bounding-volume tree over a shape collection added before.
    PhysicsDataBuilder& BvTree(const std::string& name, const std::string& collection);
    PhysicsDataBuilder& Binding(const std::string& name, const std::vector<BindingEntry>& entries);

    // The object added under `name` (null when there is none).
    PhysicsKit::ReferencedObject* Get(const std::string& name) const;
    template <typename T>
    T* As(const std::string& name) const { return static_cast<T*>(Get(name)); }

    std::vector<uint8_t> Build() const;

private:
    struct Item {
        std::string name;
        PhysicsKit::ReferencedObject* object;  // null for a raw packet
        std::string info;
        std::vector<uint8_t> bytes;
    };
    Format m_format;
    bool m_versioningHeader;
    std::vector<Item> m_items;
};

// Reads data into a registry through a session: binary (format 0) or XML
// (format 1). The registry and classes outlive the result; `error` gets the
// reader's report on failure.
struct LoadedPhysicsData {
    PhysicsKit::NameRegistry classes;
    PhysicsKit::PointerRegistry* objects = new PhysicsKit::PointerRegistry();
    PhysicsKit::ReadSession* session = nullptr;
    std::string error;
    bool ok = false;

    LoadedPhysicsData();
    ~LoadedPhysicsData();
    bool Load(const std::vector<uint8_t>& bytes, int format, const char* source = "test data");
    PhysicsKit::ReferencedObject* Find(const char* name) const;
    // Own objects written back out in the given format.
    std::vector<uint8_t> Write(int format) const;
};

// Loads bytes as a physics resource of `type` through the physics manager's
// resource handler, as the resource manager would (the manager must exist);
// null when refused. Unload hands it back.
HavokResourceHeader* LoadPhysicsResource(const std::vector<uint8_t>& bytes, const char* type,
                                         const char* path = "test\\physics.hko");
bool UnloadPhysicsResource(const char* type, HavokResourceHeader* header);

}  // namespace test
