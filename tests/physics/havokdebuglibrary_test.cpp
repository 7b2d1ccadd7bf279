// The physics layer's Lua library: "HavokSerializeWorld" comes and goes with
// the library, and the world it writes reads back as a physics resource with
// the same bodies, shapes, phantoms and constraints.
#include "physics/havokdebuglibrary.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "physics/characterproxy.h"
#include "physics/havokresource.h"
#include "platform/physics/kitconstraint.h"
#include "platform/physics/kitserial.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/physics/physicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"

namespace {

using namespace PhysicsKit;
using test::Point;

// The name the tests look up on drive 'd'. Both the Lua function and a direct SerializeWorld call
// with kSerializePath have to write to this place, or Exists and Read miss the output.
constexpr const char* kFile = "havok_serialized_world.xml";

class HavokDebugLibraryTest : public test::PhysicsManagerTest {
protected:
    // The text is copied into bytes because MemoryStreamReader takes a pointer and a size. The
    // caller keeps the returned vector in a local until the read is over.
    std::vector<uint8_t> Written() const {
        const std::string text = drives.Read('d', kFile);
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    test::TempDrives drives;
    // A fixture member, so it outlives the LuaScriptManager that a test builds over its address.
    test::RecordingAllocator allocator;
};

TEST_F(HavokDebugLibraryTest, TheGlobalComesAndGoesWithTheLibrary) {
    LuaScriptManager scripts(&allocator);
    scripts.Open();
    lua_State* L = scripts.GetLuaState();
    {
        // Construction alone makes the global appear, with no call to Open here. The script
        // manager's state has to be open by then, which is why scripts.Open() comes first.
        HavokDebugLibrary library;
        lua_getglobal(L, "HavokSerializeWorld");
        EXPECT_TRUE(lua_isfunction(L, -1));
        lua_pop(L, 1);
        // Taken before the function is pushed. lua_pcall pops the function and LUA_MULTRET keeps
        // whatever it returns, so the height is back at this value only if nothing was returned.
        const int top = lua_gettop(L);
        lua_getglobal(L, "HavokSerializeWorld");
        ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
        EXPECT_EQ(lua_gettop(L), top) << "pushes no value";
        EXPECT_TRUE(drives.Exists('d', kFile));

        library.Open(nullptr);
        library.Close(nullptr);
        EXPECT_EQ(asserts.Expressions(), (std::vector<std::string>{"pLuaState", "pLuaState"}));
        asserts.reports.clear();
        // Closing with the real state sets the global back to nil while the library object is
        // still alive. The destructor at the end of the block then runs on a library that is
        // already closed.
        library.Close(L);
        lua_getglobal(L, "HavokSerializeWorld");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
    }
    // Gone from the manager's list: closing the state does not reach it.
    scripts.Close();
}

TEST_F(HavokDebugLibraryTest, TheWorldReadsBackWithTheSameObjects) {
    // Shapes are shared on purpose: the sphere serves the ball, the list and the proxy, and the
    // box serves the moved shape and the list. Each must still be read back as one object.
    auto* sphere = new SphereShape(0.5f);
    auto* box = new BoxShape({1, 2, 3, 0});
    Transform offset = Transform::Identity();
    offset.translation = Vector4{0, 1, 0, 0};
    auto* moved = new TransformShape(box, offset);
    const Shape* children[] = {sphere, box};
    auto* list = new ListShape(children, 2);
    RigidBody* ball = test::AddBody(*world, sphere, Point(0, 5, 0), MOTION_DYNAMIC, 0x21);
    RigidBody* crate = test::AddBody(*world, moved, Point(3, 0, 0), MOTION_FIXED);
    test::AddBody(*world, list, Point(-3, 0, 0), MOTION_KEYFRAMED);
    auto* generic = new GenericConstraint(ball, crate);
    world->AddConstraint(generic);
    LimitedHingeCinfo joined;
    joined.entityA = ball;
    joined.entityB = crate;
    auto* hinge = new LimitedHingeConstraint(joined);
    world->AddConstraint(hinge);
    // Only the second body changes, so this hinge joins the ball to the world's fixed body. The
    // fixed body is not written, and the hinge is therefore left out with it.
    joined.entityB = world->GetFixedBody();
    auto* toWorld = new LimitedHingeConstraint(joined);
    world->AddConstraint(toWorld);
    auto* box2 = new AabbPhantom(Point(-1, -1, -1), Point(1, 1, 1));
    world->AddPhantom(box2);
    auto* proxy = new CharacterProxyPhantom(sphere, 0x44, nullptr);
    world->AddPhantom(proxy);
    // Drops the references that new gave the test. From here on the world and the objects that use
    // one another keep them alive.
    for (ReferencedObject* o : std::vector<ReferencedObject*>{sphere, box, moved, list, generic, hinge, toWorld, box2, proxy})
        o->RemoveReference();

    std::vector<std::string> skipped;
    ASSERT_TRUE(HavokDebugLibrary::SerializeWorld(HavokDebugLibrary::kSerializePath, skipped));
    // What no record holds goes, with whatever refers to it.
    EXPECT_EQ(skipped, (std::vector<std::string>{"GenericConstraint: its class has no record",
                                                  "RigidBody: the world's fixed body",
                                                  "LimitedHingeConstraint: it refers to an object left out"}));

    // Read as the resource handler reads an XML physics resource.
    const std::vector<uint8_t> bytes = Written();
    // Reference counted, so it is released with RemoveReference and not deleted. The header stays
    // valid after the stream is gone.
    auto* stream = new MemoryStreamReader(bytes.data(), bytes.size());
    std::unique_ptr<HavokResourceHeader> header(
        HavokResource::ReadObjects(stream, HavokResource::FORMAT_XML, HavokDebugLibrary::kSerializePath));
    stream->RemoveReference();
    ASSERT_NE(header, nullptr);
    HavokObjectList objects;
    header->GetObjects(objects);
    // RigidBody comes to 4: the three bodies added above and the fixed body of the world that was
    // read. LimitedHingeConstraint comes to 1, as the hinge to the fixed body was skipped. The
    // character proxy comes back as a SimpleShapePhantom.
    std::map<std::string, int> classes;
    const World* read = nullptr;
    for (const ReferencedObject* o : objects) {
        ++classes[o->GetClass().name];
        if (&o->GetClass() == &World::s_class) read = static_cast<const World*>(o);
    }
    // The reading session's own deactivator and the new world's fixed body
    // come with them.
    EXPECT_EQ(classes, (std::map<std::string, int>{{"AabbPhantom", 1}, {"BoxShape", 1}, {"FakeRigidBodyDeactivator", 1},
                                                   {"GroupFilter", 1}, {"LimitedHingeConstraint", 1}, {"ListShape", 1},
                                                   {"RigidBody", 4}, {"SimpleShapePhantom", 1}, {"SphereShape", 1},
                                                   {"TransformShape", 1}, {"World", 1}}));
    ASSERT_NE(read, nullptr);
    // Three and not four, because the fixed body is not in the entity list. The checks below index
    // the list in the order in which the bodies were added.
    ASSERT_EQ(read->GetEntities().size(), 3u);
    ASSERT_EQ(read->GetPhantoms().size(), 2u);
    ASSERT_EQ(read->GetConstraints().size(), 1u);
    const RigidBody* readBall = read->GetEntities()[0];
    RigidBodyCinfo info;
    readBall->GetCinfo(info);
    EXPECT_FLOAT_EQ(info.position.y, 5.0f);
    EXPECT_EQ(info.collisionFilterInfo, 0x21u);
    EXPECT_EQ(&info.shape->GetClass(), &SphereShape::s_class);
    EXPECT_FLOAT_EQ(static_cast<const SphereShape*>(info.shape)->GetRadius(), 0.5f);
    read->GetEntities()[1]->GetCinfo(info);
    ASSERT_EQ(&info.shape->GetClass(), &TransformShape::s_class);
    EXPECT_EQ(info.motionType, MOTION_FIXED);
    EXPECT_FLOAT_EQ(info.position.x, 3.0f);
    LimitedHingeCinfo readHinge;
    static_cast<const LimitedHingeConstraint*>(read->GetConstraints()[0])->GetCinfo(readHinge);
    EXPECT_EQ(readHinge.entityA, readBall);
    EXPECT_EQ(readHinge.entityB, read->GetEntities()[1]);
    // The second phantom added was the proxy. Its class changes on the way through the data, but
    // its filter word must not.
    const auto* readProxy = read->GetPhantoms()[1];
    EXPECT_EQ(readProxy->GetCollidable()->GetCollisionFilterInfo(), 0x44u);

    bool warned = false;
    for (const test::RecordedAssert& a : asserts.reports) warned |= a.message.find("A world object was read") != std::string::npos;
    EXPECT_TRUE(warned) << "reading a world is warned";
    asserts.reports.clear();
}

TEST_F(HavokDebugLibraryTest, WithoutAWorldNothingIsWritten) {
    // Destroying the manager takes the world away, so SerializeWorld has to return false and must
    // not leave even an empty output behind.
    PhysicsManager::Destroy();
    std::vector<std::string> skipped;
    EXPECT_FALSE(HavokDebugLibrary::SerializeWorld(HavokDebugLibrary::kSerializePath, skipped));
    EXPECT_FALSE(drives.Exists('d', kFile));
    // Puts a manager back, so that the fixture ends the test with one in place, as it began.
    manager = PhysicsManager::Create();
}

}  // namespace
