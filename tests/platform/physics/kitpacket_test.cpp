// Physics data: round trips through both formats for every class and member
// type, the read session's registrations and references, cloning through
// construction info, and refused input (nothing registered, nothing leaked).

#include "platform/physics/kitpacket.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/physics/kitcodec.h"
#include "platform/physics/kitconstraint.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/physicsdoubles.h"

namespace {

using namespace PhysicsKit;
using test::LoadedPhysicsData;
using test::PhysicsDataBuilder;
using Bytes = std::vector<uint8_t>;

constexpr int kBinary = 0;
constexpr int kXml = 1;

// ---- a class with every member type, registered by the tests ----

struct ProbeEntry {
    uint32_t key;
    Transform offset;
};
// The record serves both as the construction info and as the state of a Probe. It owns label, the
// arrays and the strings in labels, while target and targets are plain pointers that CopyProbe
// copies without adding a reference.
struct ProbeRecord {
    bool flag = true;
    int32_t count = -7;
    uint32_t mask = 0xFFFFFFF0u;
    int32_t kind = 2;
    float scale = 0.1f;
    Vector4 point{1, 2, 3, 4};
    Quaternion turn{0, 0, 0, 1};
    Rotation basis;
    Transform place;
    ReferencedObject* target = nullptr;
    char* label = nullptr;
    ProbeEntry inline_;
    // A RecordArray names no element type, so the row in kProbeMembers and each As<T>() call have
    // to agree with the type noted here.
    RecordArray entries;   // ProbeEntry
    RecordArray labels;    // char*
    RecordArray targets;   // pointers
    RecordArray numbers;   // int32
};

const ClassMember kEntryMembers[] = {
    {"key", kTypeUint32, kTypeVoid, nullptr, offsetof(ProbeEntry, key)},
    {"offset", kTypeTransform, kTypeVoid, nullptr, offsetof(ProbeEntry, offset)}};
// The last number is the length of kEntryMembers and is kept by hand, so a member added there
// needs it raised.
const ClassInfo kEntryClass = {"ProbeEntry", nullptr, sizeof(ProbeEntry), kEntryMembers, 2};

// An object whose whole state is one ProbeRecord, so that a single object carries each member type
// through both formats. What the record owns is freed through the class table when the object
// goes.
class Probe : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    // The parentheses zero the record before the member initialisers run, so inline_.key, which
    // has no initialiser, starts at 0.
    Probe() { new (&m_record) ProbeRecord(); }
    ~Probe() override;
    ProbeRecord m_record;
};

void CopyProbe(const ProbeRecord& from, ProbeRecord& to);

// A row gives the name, the type, the element type of an array, the class of a struct or pointer,
// and the offset in the record. target asks for a Shape, while targets names no class, so a World
// and a GroupFilter can stand side by side in it.
const ClassMember kProbeMembers[] = {
    {"flag", kTypeBool, kTypeVoid, nullptr, offsetof(ProbeRecord, flag)},
    {"count", kTypeInt32, kTypeVoid, nullptr, offsetof(ProbeRecord, count)},
    {"mask", kTypeUint32, kTypeVoid, nullptr, offsetof(ProbeRecord, mask)},
    {"kind", kTypeEnum, kTypeVoid, nullptr, offsetof(ProbeRecord, kind)},
    {"scale", kTypeReal, kTypeVoid, nullptr, offsetof(ProbeRecord, scale)},
    {"point", kTypeVector4, kTypeVoid, nullptr, offsetof(ProbeRecord, point)},
    {"turn", kTypeQuaternion, kTypeVoid, nullptr, offsetof(ProbeRecord, turn)},
    {"basis", kTypeRotation, kTypeVoid, nullptr, offsetof(ProbeRecord, basis)},
    {"place", kTypeTransform, kTypeVoid, nullptr, offsetof(ProbeRecord, place)},
    {"target", kTypePointer, kTypeVoid, &Shape::s_class, offsetof(ProbeRecord, target)},
    {"label", kTypeString, kTypeVoid, nullptr, offsetof(ProbeRecord, label)},
    {"inline", kTypeStruct, kTypeVoid, &kEntryClass, offsetof(ProbeRecord, inline_)},
    {"entries", kTypeArray, kTypeStruct, &kEntryClass, offsetof(ProbeRecord, entries)},
    {"labels", kTypeArray, kTypeString, nullptr, offsetof(ProbeRecord, labels)},
    {"targets", kTypeArray, kTypePointer, nullptr, offsetof(ProbeRecord, targets)},
    {"numbers", kTypeArray, kTypeInt32, nullptr, offsetof(ProbeRecord, numbers)}};

// Declared ahead because s_class needs its address, while the functions in it use Probe::s_class
// in turn.
extern const ClassFunctions kProbeFunctions;
const ClassInfo Probe::s_class = {"Probe", &ReferencedObject::s_class, sizeof(ProbeRecord), kProbeMembers,
                                  int32_t(sizeof kProbeMembers / sizeof kProbeMembers[0]), &kProbeFunctions};

Probe::~Probe() { FreeRecord(s_class, &m_record); }

// Gives the target its own copy of all memory the record owns. The two records must be different
// ones, because what the target held is freed before anything is read from the source.
void CopyProbe(const ProbeRecord& from, ProbeRecord& to) {
    FreeRecord(Probe::s_class, &to);
    to = from;
    // After the plain assignment the target still points at the source's string and arrays. These
    // pointers are cleared before new memory is made, or both records would own the same blocks
    // and free them twice.
    to.label = nullptr;
    AssignString(to.label, from.label);
    to.entries = to.labels = to.targets = to.numbers = {};
    AllocateArray(to.entries, size_t(from.entries.size), sizeof(ProbeEntry));
    std::memcpy(to.entries.data, from.entries.data, sizeof(ProbeEntry) * size_t(from.entries.size));
    AllocateArray(to.labels, size_t(from.labels.size), sizeof(char*));
    // Each label needs memory of its own. Entries, targets and numbers are copied as bytes, which
    // for targets copies the pointers and leaves the reference counts alone.
    for (int32_t i = 0; i < from.labels.size; ++i) AssignString(to.labels.As<char*>()[i], from.labels.As<char*>()[i]);
    AllocateArray(to.targets, size_t(from.targets.size), sizeof(ReferencedObject*));
    std::memcpy(to.targets.data, from.targets.data, sizeof(void*) * size_t(from.targets.size));
    AllocateArray(to.numbers, size_t(from.numbers.size), sizeof(int32_t));
    std::memcpy(to.numbers.data, from.numbers.data, sizeof(int32_t) * size_t(from.numbers.size));
}

// The order is fixed by ClassFunctions: create an object from a record, construct a default record
// in raw memory, free what a record owns, fill a record from an object, and load a record into an
// existing object. The copies go through CopyProbe, so an object and a record never own the same
// memory.
const ClassFunctions kProbeFunctions = {
    [](const void* record, std::string&) -> ReferencedObject* {
        auto* probe = new Probe();
        CopyProbe(*static_cast<const ProbeRecord*>(record), probe->m_record);
        return probe;
    },
    [](void* memory) { new (memory) ProbeRecord(); },
    [](void* record) { FreeRecord(Probe::s_class, record); },
    [](const ReferencedObject& object, void* record) {
        CopyProbe(static_cast<const Probe&>(object).m_record, *static_cast<ProbeRecord*>(record));
    },
    [](ReferencedObject& object, const void* record) {
        CopyProbe(*static_cast<const ProbeRecord*>(record), static_cast<Probe&>(object).m_record);
    },
    nullptr};

// ---- hand-made streams ----

// Frames packets as the binary format does.
struct StreamBytes {
    ByteWriter packets;
    uint32_t count = 0;
    // A body is the object's name, its class and then the member values. No member names are
    // written, so the caller has to write the values in the order the class expects.
    void Object(const std::string& name, const std::string& cls, const ByteWriter& members) {
        ByteWriter body;
        body.String(name), body.String(cls);
        // With no members the pointer is null and the size 0, because taking element 0 of an empty
        // buffer is not allowed.
        body.Bytes(members.Size() > 0 ? &const_cast<ByteWriter&>(members).Get()[0] : nullptr, members.Size());
        Frame(2, body);
    }
    // Writes the 8-byte packet header, which is a type byte, three zeros and the size of the body,
    // and then the body. Build puts count into the stream header, so packets must be added through
    // here to be counted.
    void Frame(uint8_t type, ByteWriter& body) {
        packets.U8(type), packets.U8(0), packets.U8(0), packets.U8(0);
        packets.U32(uint32_t(body.Size()));
        packets.Bytes(body.Get().data(), body.Size());
        ++count;
    }
    // The stream header has 16 bytes: the magic, the version, the packet count and a zero. Passing
    // another version gives a stream that is wrong in that field alone. The packets are left as
    // they are, so Build can be called again.
    Bytes Build(uint32_t version = 1) {
        ByteWriter head;
        head.Bytes("HPHY", 4), head.U32(version), head.U32(count), head.U32(0);
        Bytes out = head.Get();
        out.insert(out.end(), packets.Get().begin(), packets.Get().end());
        return out;
    }
};

std::string Repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

ByteWriter SphereMembers(float radius) {
    ByteWriter w;
    w.F32(radius);
    return w;
}

class KitPacketTest : public test::KitTest {
protected:
    // The number of registry entries a fresh session holds (its two stand-ins).
    static constexpr size_t kStandIns = 2;

    // Adds seven objects: two shapes, three bodies and two joints. upper and lower share the
    // crate, and both joints join this pair, the ragdoll in the reverse order. Tests below rely on
    // these numbers, for the packets read and for the references held on upper.
    static void AddSharedScene(PhysicsDataBuilder& b) {
        b.Sphere("ball", 0.5f).Box("crate", {0.5f, 0.25f, 0.75f, 0.0f});
        b.Body("upper", "crate", 2.0f, {0, 2, 0, 1}).Body("lower", "crate", 3.0f, {0, 1, 0, 1});
        b.Body("floor", "ball", 0.0f, {0, -1, 0, 1}, MOTION_FIXED);
        b.Hinge("knee", "upper", "lower").Ragdoll("hip", "lower", "upper");
    }
};

// ---- round trips ----

TEST_F(KitPacketTest, EveryClassAndMemberTypeSurvivesBinaryThenXmlThenBinary) {
    PhysicsDataBuilder b(PhysicsDataBuilder::Format::kBinary, true);
    const Vector4 hull[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    auto* mesh = new MeshShape(0.01f);
    for (const Vector4& v : hull) mesh->AddVertex(v);
    mesh->AddTriangle(0, 1, 2), mesh->AddTriangle(0, 2, 3);
    mesh->SetCollisionFilterInfo(1, 0x8000001Fu);
    b.Raw("tree code", "moppcode", {1, 2, 3, 4, 5});
    // References reach backwards only, so an object goes into the builder after the ones it refers
    // to: the list after the ball and the hull, and the world after its filter, its bodies and its
    // joint.
    AddSharedScene(b);
    b.Object("capsule", new CapsuleShape({0, 0, 0, 0}, {0, 1.5f, 0, 0}, 0.3f));
    b.Object("triangle", new TriangleShape({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}));
    b.Object("hull", new ConvexVerticesShape(hull, 4, 0.02f));
    b.Object("mesh", mesh);
    const Shape* children[] = {b.As<Shape>("ball"), b.As<Shape>("hull")};
    auto* list = new ListShape(children, 2);
    list->SetCollisionFilterInfo(1, 0x123u);
    b.Object("list", list);
    Transform place;
    place.rotation = Rotation::FromQuaternion(Quaternion::FromAxisAngle({0, 1, 0, 0}, 0.3f));
    place.translation = {1, 2, 3, 1};
    b.Object("moved", new TransformShape(b.As<Shape>("ball"), place));
    b.Object("bounded", new BvShape(b.As<Shape>("crate"), b.As<Shape>("hull")));
    auto* tree = new BvTreeShape(mesh);
    b.Object("tree", tree);
    b.Object("box phantom", new AabbPhantom({-1, -1, -1, 0}, {1, 2, 3, 0}, 7));
    b.Object("simple phantom", new SimpleShapePhantom(b.As<Shape>("ball"), place, 9));
    b.Object("caching phantom", new CachingShapePhantom(b.As<Shape>("crate"), place, 10));
    auto* filter = new GroupFilter();
    filter->DisableLayerPairs(1u << 3, 1u << 5);
    b.Object("filter", filter);
    auto* world = new World(WorldCinfo{});
    world->SetCollisionFilter(filter, false);
    // The world gets two of the three bodies and one of the two joints, which is why a single
    // constraint is expected after reading. Both bodies of the joint go in before it.
    world->AddEntity(b.As<RigidBody>("upper")), world->AddEntity(b.As<RigidBody>("lower"));
    world->AddPhantom(b.As<Phantom>("box phantom"));
    world->AddConstraint(b.As<Constraint>("knee"));
    b.Object("world", world);
    auto* probe = new Probe();
    ProbeRecord& p = probe->m_record;
    // The values sit where a text format easily slips: a third has no finite decimal form, the
    // mask has its top bit set, and the count is negative.
    p.flag = false, p.count = -123456, p.mask = 0x80000001u, p.kind = 5, p.scale = 1.0f / 3.0f;
    p.turn = {0.5f, 0.5f, 0.5f, 0.5f};
    p.basis.col[1] = {0.1f, 0.2f, 0.3f, 0.4f};
    p.place = place;
    p.target = b.Get("moved");
    AssignString(p.label, "a <label> & \"quotes\"");
    p.inline_.key = 77;
    AllocateArray(p.entries, 2, sizeof(ProbeEntry));
    p.entries.As<ProbeEntry>()[1].key = 0xFFFFFFFFu;
    p.entries.As<ProbeEntry>()[1].offset = place;
    // One of the two labels and one of the three targets are left unset, so empty slots make the
    // trip as well.
    AllocateArray(p.labels, 2, sizeof(char*));
    AssignString(p.labels.As<char*>()[0], "first");
    AllocateArray(p.targets, 3, sizeof(ReferencedObject*));
    p.targets.As<ReferencedObject*>()[0] = b.Get("world");
    p.targets.As<ReferencedObject*>()[2] = b.Get("filter");
    AllocateArray(p.numbers, 3, sizeof(int32_t));
    p.numbers.As<int32_t>()[0] = INT32_MIN, p.numbers.As<int32_t>()[2] = INT32_MAX;
    b.Object("probe", probe);
    tree->SetCode(nullptr);

    LoadedPhysicsData first;
    // Without this registration the load would be refused for an unknown class.
    first.classes.RegisterClass(Probe::s_class);
    ASSERT_TRUE(first.Load(b.Build(), kBinary)) << first.error;
    const Bytes xml = first.Write(kXml);
    LoadedPhysicsData second;
    second.classes.RegisterClass(Probe::s_class);
    ASSERT_TRUE(second.Load(xml, kXml)) << second.error << "\n" << std::string(xml.begin(), xml.end());

    // first was read from binary and second from the XML that first wrote. Equal output in both
    // formats shows that the text lost nothing that the binary keeps.
    EXPECT_EQ(first.Write(kBinary), second.Write(kBinary));
    EXPECT_EQ(xml, second.Write(kXml));
    // The probe's float read back exactly through text.
    EXPECT_EQ(static_cast<Probe*>(second.Find("probe"))->m_record.scale, 1.0f / 3.0f);
    // Shared shapes stay shared; references resolve to the objects read.
    auto* upper = static_cast<RigidBody*>(second.Find("upper"));
    auto* lower = static_cast<RigidBody*>(second.Find("lower"));
    EXPECT_EQ(upper->GetCollidable()->GetShape(), lower->GetCollidable()->GetShape());
    EXPECT_EQ(upper->GetCollidable()->GetShape(), second.Find("crate"));
    EXPECT_STREQ(upper->GetName(), "upper");
    auto* readWorld = static_cast<World*>(second.Find("world"));
    EXPECT_EQ(readWorld->GetCollisionFilter(), second.Find("filter"));
    EXPECT_EQ(readWorld->GetConstraints().size(), 1u);
    EXPECT_EQ(static_cast<Probe*>(second.Find("probe"))->m_record.targets.As<ReferencedObject*>()[0], readWorld);
}

TEST_F(KitPacketTest, ATreeKeepsItsCodeAndTheCodeIsAnExternalEntry) {
    auto* mesh = new MeshShape();
    mesh->AddVertex({0, 0, 0, 0}), mesh->AddVertex({1, 0, 0, 0}), mesh->AddVertex({0, 0, 1, 0});
    mesh->AddTriangle(0, 1, 2);
    PhysicsDataBuilder b;
    b.Raw("code", "moppcode", {9, 8, 7, 6}).Raw("notes", "comment", {1}).Object("mesh", mesh);
    // This code has one byte, while the raw packet written below carries four. Getting four bytes
    // back shows that the content comes from the packet and not from this object.
    auto* code = new BvTreeCode(std::unique_ptr<uint8_t[]>(new uint8_t[1]), 1);
    auto* tree = new BvTreeShape(mesh);
    tree->SetCode(code);
    b.Object("tree", tree);
    // The writer names the code by the raw packet's name.
    Bytes bytes;
    {
        auto* out = new MemoryStreamWriter();
        auto* writer = new BinaryPacketWriter(out, false);
        writer->WriteRaw("code", "moppcode", "\x09\x08\x07\x06", 4);
        // Ties the code object to the name of the packet just written. This has to come before the
        // tree, so that the tree's pointer can go out as that name.
        writer->AddExternal("code", code);
        writer->WriteObject("mesh", *mesh);
        writer->WriteObject("tree", *tree);
        writer->Finish();
        bytes = out->GetData();
        writer->RemoveReference(), out->RemoveReference();
    }
    code->RemoveReference();
    LoadedPhysicsData data;
    ASSERT_TRUE(data.Load(bytes, kBinary)) << data.error;
    auto* readCode = static_cast<BvTreeCode*>(data.Find("code"));
    ASSERT_NE(readCode, nullptr);
    ASSERT_TRUE(readCode->GetClass().IsA(BvTreeCode::s_class));
    EXPECT_EQ(readCode->GetSize(), 4u);
    EXPECT_EQ(readCode->GetData()[3], 6);
    EXPECT_EQ(static_cast<BvTreeShape*>(data.Find("tree"))->GetCode(), readCode);
    std::vector<ReferencedObject*> own, all;
    data.objects->GetOwnObjects(own);
    data.objects->GetAllObjects(all);
    ASSERT_EQ(own.size(), 3u);  // the deactivator, the mesh and the tree
    // Index 0 is the deactivator, which the session registered before reading anything, so the
    // mesh, read first, stands at 1.
    EXPECT_EQ(own[1], data.Find("mesh"));
    EXPECT_EQ(all.size(), 5u);  // and the zero vector and the code
    EXPECT_EQ(data.objects->GetName(readCode), std::string("code"));
}

// ---- the session ----

TEST_F(KitPacketTest, EachTakenObjectHoldsOnlyTheRegistryReference) {
    PhysicsDataBuilder b;
    AddSharedScene(b);
    auto* world = new World(WorldCinfo{});
    world->AddEntity(b.As<RigidBody>("floor"));
    b.Object("level", world);
    const Bytes bytes = b.Build();

    NameRegistry classes;
    RegisterLayerClasses(classes);
    auto* objects = new PointerRegistry();
    {
        // The inner block ends the session before the registry it refers to is released.
        ReadSession session(classes, *objects);
        ReferencedObject* found = nullptr;
        ASSERT_TRUE(objects->Find(ReadSession::kFakeDeactivatorName, found));
        EXPECT_TRUE(found->GetClass().IsA(FakeRigidBodyDeactivator::s_class));
        EXPECT_EQ(found->GetReferenceCount(), 1);
        ASSERT_TRUE(objects->Find(ReadSession::kZeroVectorName, found));
        EXPECT_EQ(found, &ZeroVector::Get());
        // found still points at the zero vector here, so the next check shows that a failed Find
        // overwrites it with null.
        EXPECT_FALSE(objects->Find("nothing", found));
        EXPECT_EQ(found, nullptr);

        auto* stream = new MemoryStreamReader(bytes.data(), bytes.size());
        auto* reader = new BinaryPacketReader(stream, session, "scene");
        ASSERT_EQ(reader->VerifyHeader(), BinaryPacketReader::HEADER_VALID) << reader->GetError();
        int taken = 0;
        // The loop ends on null and gives back the reference it holds on each packet. The object's
        // count is checked while its packet is still alive, so a count of 1 shows that the packet
        // holds no reference to an object once it was taken.
        while (Packet* packet = session.ReadNextPacket(*reader)) {
            ASSERT_EQ(packet->GetType(), Packet::OBJECT);
            ReferencedObject* object = session.TakeObject(*packet);
            ASSERT_NE(object, nullptr) << packet->GetName();
            EXPECT_EQ(object->GetReferenceCount(), 1) << packet->GetName();
            packet->RemoveReference();
            ++taken;
        }
        // Seven packets come from the shared scene and one from the world. The world's fixed body
        // has no packet of its own but is still registered, as the next lookup shows.
        EXPECT_EQ(taken, 8);
        ReferencedObject* level = nullptr;
        ASSERT_TRUE(objects->Find("level", level));
        ASSERT_TRUE(objects->Find("level_FIXED_RIGID_BODY", found));
        EXPECT_EQ(found, static_cast<World*>(level)->GetFixedBody());
        EXPECT_EQ(objects->GetName(found), std::string("level_FIXED_RIGID_BODY"));
        // The named-object registry registers a world's fixed body the same way.
        NameRegistry named;
        // The same world goes in under a second name, and that name has to lead to the same fixed
        // body.
        ASSERT_TRUE(named.RegisterObject("arena", level, true));
        ReferencedObject* fixed = nullptr;
        ASSERT_TRUE(named.GetObjects().Find("arena_FIXED_RIGID_BODY", fixed));
        EXPECT_EQ(fixed, found);
        reader->RemoveReference();
        stream->RemoveReference();
    }
    objects->RemoveReference();
}

TEST_F(KitPacketTest, AClonedBodyIsIndependentAndAClonedJointJoinsClonedBodies) {
    PhysicsDataBuilder b;
    AddSharedScene(b);
    LoadedPhysicsData data;
    ASSERT_TRUE(data.Load(b.Build(), kBinary)) << data.error;
    // Clones through the functions in the class table: a zeroed buffer of cinfoSize bytes is
    // filled from the source and a new object is made from it, which the caller has to release. A
    // class without createFromCinfo, such as the sphere's, cannot go through here.
    auto clone = [](ReferencedObject* source) {
        const ClassInfo& cls = source->GetClass();
        std::vector<uint8_t> cinfo(cls.cinfoSize, 0);
        cls.fillCinfo(*source, cinfo.data());
        return cls.createFromCinfo(cinfo.data());
    };
    auto* upper = static_cast<RigidBody*>(data.Find("upper"));
    auto* lower = static_cast<RigidBody*>(data.Find("lower"));
    auto* upperClone = static_cast<RigidBody*>(clone(upper));
    auto* lowerClone = static_cast<RigidBody*>(clone(lower));
    ASSERT_NE(upperClone, nullptr);
    EXPECT_NE(upperClone, upper);
    EXPECT_EQ(upperClone->GetReferenceCount(), 1);
    // The name and the registration stay behind with the source: the clone's name is empty and the
    // registry has none for it.
    EXPECT_STREQ(upperClone->GetName(), "");
    EXPECT_EQ(upperClone->GetMass(), 2.0f);
    EXPECT_EQ(upperClone->GetPosition().y, 2.0f);
    EXPECT_EQ(upperClone->GetCollidable()->GetShape(), upper->GetCollidable()->GetShape());
    EXPECT_EQ(data.objects->GetName(upperClone), nullptr);
    upperClone->SetMass(9.0f);
    EXPECT_EQ(upper->GetMass(), 2.0f);
    EXPECT_EQ(data.Find("ball")->GetClass().createFromCinfo, nullptr);  // shapes are shared, not cloned

    auto* knee = static_cast<Constraint*>(clone(data.Find("knee")));
    ASSERT_NE(knee, nullptr);
    // A cloned joint still joins the original bodies, so both of its ends are moved to the cloned
    // bodies before it enters their world.
    EXPECT_EQ(knee->GetEntityA(), upper);
    ASSERT_TRUE(knee->SetEntityA(upperClone));
    ASSERT_TRUE(knee->SetEntityB(lowerClone));
    auto* world = new World(WorldCinfo{});
    EXPECT_TRUE(world->AddEntity(upperClone));
    EXPECT_TRUE(world->AddEntity(lowerClone));
    EXPECT_TRUE(world->AddConstraint(knee));
    world->StepDeltaTime(1.0f / 60.0f);
    world->RemoveReference();
    knee->RemoveReference();
    upperClone->RemoveReference();
    lowerClone->RemoveReference();
    // The cloned joint also pointed at upper for a while. A reference left over from that, or from
    // cloning the body, would make the count four.
    EXPECT_EQ(upper->GetReferenceCount(), 3);  // the registry's, the knee's and the hip's
}

// ---- refused input ----

struct BadBinary {
    const char* what;
    Bytes bytes;
    BinaryPacketReader::HeaderResult result;
    const char* report;  // a part of the report
};

// The fourth byte is the length of this header, 8, which tells the reader where the body starts.
Bytes WithVersioningHeader(Bytes body) {
    Bytes out = {0x48, 0x6B, 0x78, 8, 5, 0, 0, 0};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Several cases copy valid, a single sphere in one packet, and damage one thing in it, so that the
// expected result and report belong to that fault.
std::vector<BadBinary> BadBinaries() {
    std::vector<BadBinary> cases;
    StreamBytes good;
    good.Object("ball", "SphereShape", SphereMembers(1.0f));
    const Bytes valid = good.Build();
    // Behind the versioning header stands a different magic, and this has to be reported as the
    // kit's own format, not as a bad magic.
    cases.push_back({"kit format", WithVersioningHeader({'T', 'A', 'G', '0', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                     BinaryPacketReader::HEADER_KIT_FORMAT, "physics kit's own format"});
    cases.push_back({"bad magic", Bytes(32, 'x'), BinaryPacketReader::HEADER_BAD_MAGIC, "bad magic"});
    cases.push_back({"version", StreamBytes().Build(2), BinaryPacketReader::HEADER_BAD_VERSION, "version 2"});
    cases.push_back({"short header", Bytes(valid.begin(), valid.begin() + 10), BinaryPacketReader::HEADER_TRUNCATED,
                     "cut short"});
    cases.push_back({"long versioning header", {0x48, 0x6B, 0x78, 200, 5}, BinaryPacketReader::HEADER_TRUNCATED,
                     "longer than the data"});
    // The radius is cut off while the packet header still gives the full size.
    Bytes shortPacket(valid.begin(), valid.end() - 4);
    cases.push_back({"packet past the end", shortPacket, BinaryPacketReader::HEADER_BAD_PACKET, "past the end"});
    Bytes noNul = valid;
    // The stream header takes 16 bytes, the packet header 8, the string's length 2 and the letters
    // 4, which puts the NUL at index 30.
    noNul[16 + 8 + 2 + 4] = 'x';  // the NUL after "ball"
    cases.push_back({"name without NUL", noNul, BinaryPacketReader::HEADER_BAD_PACKET, "no NUL"});
    Bytes manyPackets = valid;
    // Bytes 8 and 9 belong to the packet count, which follows 4 bytes of magic and 4 of version.
    // The header now claims at least 65535 packets where one follows.
    manyPackets[8] = 0xFF, manyPackets[9] = 0xFF;
    cases.push_back({"count past the data", manyPackets, BinaryPacketReader::HEADER_TRUNCATED, "packet count"});
    {
        StreamBytes s;
        ByteWriter m;
        // The array claims a million elements, but only five floats come after the count.
        m.U32(1000000), m.F32(0), m.F32(0), m.F32(0), m.F32(0), m.F32(0.05f);
        s.Object("hull", "ConvexVerticesShape", m);
        cases.push_back({"array count", s.Build(), BinaryPacketReader::HEADER_BAD_PACKET, "array count past"});
    }
    {
        StreamBytes s;
        s.Object("x", "NoSuchShape", SphereMembers(1));
        cases.push_back({"unknown class", s.Build(), BinaryPacketReader::HEADER_BAD_PACKET, "unknown class"});
    }
    {
        StreamBytes s;
        ByteWriter m;
        // The reference names a sphere that comes one packet later. The 64 zero bytes fill the
        // transform, so the order of the packets is the only fault.
        m.String("later");
        m.Bytes(std::vector<uint8_t>(64, 0).data(), 64);
        s.Object("moved", "TransformShape", m);
        s.Object("later", "SphereShape", SphereMembers(1));
        cases.push_back({"forward reference", s.Build(), BinaryPacketReader::HEADER_BAD_PACKET,
                         "packet 0 'moved': member 'childShape': refers to 'later'"});
    }
    {
        StreamBytes s;
        ByteWriter m;
        m.F32(0.05f);
        m.U32(3);
        for (int i = 0; i < 3; ++i) m.F32(float(i)), m.F32(0), m.F32(0), m.F32(0);
        // The three vertices have the indices 0 to 2, so the last index, 3, is one too high.
        m.U32(3), m.U32(0), m.U32(1), m.U32(3);
        m.U32(0);
        s.Object("ground", "MeshShape", m);
        cases.push_back({"mesh index", s.Build(), BinaryPacketReader::HEADER_BAD_PACKET, "past the vertices"});
    }
    {
        StreamBytes s;
        s.Object("ball", "SphereShape", SphereMembers(1));
        ByteWriter m;
        m.String("ball");
        m.Bytes(std::vector<uint8_t>(60, 0).data(), 60);  // four bytes short of the transform
        s.Object("moved", "TransformShape", m);
        cases.push_back({"member cut short", s.Build(), BinaryPacketReader::HEADER_BAD_PACKET, "cut short"});
    }
    {
        StreamBytes s;
        s.Object("ball", "SphereShape", SphereMembers(1));
        ByteWriter m;
        m.String("ball");
        m.String("ball");
        // These floats fill the rest of the record, so that the joint is refused for the class of
        // the objects it names and not for its length.
        for (int i = 0; i < 19; ++i) m.F32(0);
        s.Object("knee", "LimitedHingeConstraint", m);
        cases.push_back({"wrong class referenced", s.Build(), BinaryPacketReader::HEADER_BAD_PACKET,
                         "a SphereShape, where a RigidBody"});
    }
    {
        StreamBytes s;
        s.Object("ball", "SphereShape", SphereMembers(1));
        s.Object("ball", "SphereShape", SphereMembers(2));
        cases.push_back({"second name", s.Build(), BinaryPacketReader::HEADER_BAD_PACKET, "second object"});
    }
    return cases;
}

TEST_F(KitPacketTest, BadBinaryIsRefusedBeforeAnythingIsCreated) {
    for (const BadBinary& c : BadBinaries()) {
        SCOPED_TRACE(c.what);
        NameRegistry classes;
        RegisterLayerClasses(classes);
        auto* objects = new PointerRegistry();
        {
            ReadSession session(classes, *objects);
            auto* stream = new MemoryStreamReader(c.bytes.data(), c.bytes.size());
            auto* reader = new BinaryPacketReader(stream, session, "bad.hko");
            // Faults deep inside a packet's members come out of this call too, so VerifyHeader
            // goes through the packets as well as the stream header. That is how a bad late packet
            // can stop the earlier ones from being created.
            EXPECT_EQ(reader->VerifyHeader(), c.result);
            EXPECT_NE(reader->GetError().find("bad.hko: "), std::string::npos) << reader->GetError();
            EXPECT_NE(reader->GetError().find(c.report), std::string::npos) << reader->GetError();
            EXPECT_EQ(session.ReadNextPacket(*reader), nullptr);
            std::vector<ReferencedObject*> all;
            objects->GetAllObjects(all);
            EXPECT_EQ(all.size(), kStandIns);
            reader->RemoveReference();
            stream->RemoveReference();
        }
        objects->RemoveReference();
    }
}

TEST_F(KitPacketTest, BadXmlIsRefusedWithTheSourceAndWhatIsWrong) {
    const std::string head = "<?xml version=\"1.0\"?>\n<physics version=\"1\">\n";
    // These are packets 0 to 2. A world after them is packet 3 and a second world packet 4, as one
    // of the reports has it.
    const std::string kTwoBodies =
        "<object class=\"SphereShape\" name=\"s\"/>"
        "<object class=\"RigidBody\" name=\"a\"><shape>s</shape></object>"
        "<object class=\"RigidBody\" name=\"b\"><shape>s</shape></object>";
    const struct {
        const char* what;
        std::string text;
        const char* report;
    } cases[] = {
        {"kit data", "<?xml version=\"1.0\"?><hkpackfile/>", "not <physics>"},
        {"version", "<physics version=\"2\"/>", "version '2'"},
        {"unbalanced", head + "<object class=\"SphereShape\" name=\"a\"></physics>", "closes 'object'"},
        {"not closed", head + "<object class=\"SphereShape\" name=\"a\">", "not closed"},
        {"DTD", "<!DOCTYPE physics [<!ENTITY x \"y\">]><physics version=\"1\"/>", "DTD"},
        {"entity", head + "<object class=\"SphereShape\" name=\"a&#65;\"/></physics>", "entity"},
        {"unknown element", head + "<thing/></physics>", "unknown element <thing>"},
        {"unknown member", head + "<object class=\"SphereShape\" name=\"a\"><size>1</size></object></physics>",
         "packet 0 'a': line 3: unknown member 'size'"},
        {"bad number", head + "<object class=\"SphereShape\" name=\"a\"><radius>1.5x</radius></object></physics>",
         "bad number '1.5x'"},
        {"too few numbers",
         head + "<object class=\"BoxShape\" name=\"a\"><halfExtents>1 2 3</halfExtents></object></physics>",
         "expected 4 numbers"},
        {"missing reference",
         head + "<object class=\"TransformShape\" name=\"a\"><childShape>b</childShape></object></physics>",
         "refers to 'b'"},
        {"body twice in a world",
         head + kTwoBodies + "<object class=\"World\" name=\"w\"><rigidBodies><item>a</item><item>a</item>"
                "</rigidBodies></object></physics>",
         "'a' is listed twice or is already in a world"},
        {"body in two worlds",
         head + kTwoBodies + "<object class=\"World\" name=\"w\"><rigidBodies><item>a</item></rigidBodies></object>"
                "<object class=\"World\" name=\"v\"><rigidBodies><item>a</item></rigidBodies></object></physics>",
         "packet 4 'v': 'a' is listed twice"},
        {"joint outside its world",
         head + kTwoBodies + "<object class=\"LimitedHingeConstraint\" name=\"k\"><entityA>a</entityA>"
                "<entityB>b</entityB></object><object class=\"World\" name=\"w\"><rigidBodies><item>a</item>"
                "</rigidBodies><constraints><item>k</item></constraints></object></physics>",
         "joint 'k' joins bodies that are not in the world"},
        {"depth", head + Repeat("<a>", 40),
         "nest too deeply"},
        {"tree code without a name", head + "<raw info=\"moppcode\" encoding=\"hex\">0102</raw></physics>",
         "a tree code without a name"},
        {"tree code named like an object",
         head + "<object class=\"SphereShape\" name=\"a\"/>"
                "<raw name=\"a\" info=\"moppcode\" encoding=\"hex\">0102</raw></physics>",
         "packet 1 'a': a second entry of this name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedPhysicsData data;
        EXPECT_FALSE(data.Load(Bytes(c.text.begin(), c.text.end()), kXml, "bad.xml"));
        EXPECT_NE(data.error.find("bad.xml: "), std::string::npos) << data.error;
        EXPECT_NE(data.error.find(c.report), std::string::npos) << data.error;
        std::vector<ReferencedObject*> all;
        data.objects->GetAllObjects(all);
        // Some cases fail late, such as the second world after a valid sphere, two bodies and a
        // first world. None of those earlier objects may stay registered.
        EXPECT_EQ(all.size(), kStandIns);
    }
}

TEST_F(KitPacketTest, XmlMembersComeInAnyOrderAndMissingOnesKeepTheirDefaults) {
    // The box gives its name before its class and sets only the radius, so the half extent of 0.5
    // checked below is a default. The body gives its shape last and no friction, which is a
    // default of 0.5 too.
    const std::string text =
        "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<physics version=\"1\">\n"
        "  <object name=\"box\" class=\"BoxShape\"><radius>0.25</radius></object>\n"
        "  <object class=\"RigidBody\" name=\"b&amp;b\">\n"
        "    <mass>4</mass><motionType>4</motionType><shape>box</shape>\n"
        "  </object>\n</physics>\n";
    LoadedPhysicsData data;
    ASSERT_TRUE(data.Load(Bytes(text.begin(), text.end()), kXml)) << data.error;
    auto* box = static_cast<BoxShape*>(data.Find("box"));
    EXPECT_EQ(box->GetRadius(), 0.25f);
    EXPECT_EQ(box->GetHalfExtents().x, 0.5f);
    // The text holds the name in escaped form, and the object is found under the plain one.
    auto* body = static_cast<RigidBody*>(data.Find("b&b"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetMass(), 4.0f);
    // The 4 in the text is the number of this motion type.
    EXPECT_EQ(body->GetMotionType(), MOTION_BOX_INERTIA);
    EXPECT_EQ(body->GetFriction(), 0.5f);
}

TEST_F(KitPacketTest, TheVersioningHeaderIsSkippedAndPhysicsOfOtherStreamsIsRead) {
    PhysicsDataBuilder b(PhysicsDataBuilder::Format::kBinary, true);
    b.Sphere("ball", 2.0f);
    const Bytes bytes = b.Build();
    // The fourth byte gives the length of the versioning header, 8, so the physics magic has to
    // begin at offset 8, and the load below works only if the reader skips that far.
    ASSERT_EQ(bytes[3], 8);
    ASSERT_EQ(bytes[4], 5);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "HPHY");
    LoadedPhysicsData data;
    ASSERT_TRUE(data.Load(bytes, kBinary)) << data.error;
    EXPECT_EQ(static_cast<SphereShape*>(data.Find("ball"))->GetRadius(), 2.0f);
}

}  // namespace
