// The collision camera against a real physics world, its frame scale and
// scaled interpolations, and the vehicle camera's controls over live
// controller events.
#include "modules/camera/collisioncamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitquery.h"
#include "platform/physics/kitshape.h"
#include "tests/framework/core/camera/testcameras.h"
#include "tests/framework/modules/controllermanager/controllerfixture.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/physics/terrainfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"

namespace {

using namespace PhysicsKit;
using test::Point;

// The least description a collision camera can be built from. Apart from its name, the tests use
// its address, which the camera's phantom must carry as its owner.
class Description : public CameraInfo {
public:
    const char* GetName() const override { return "Collision"; }
};

// Runs each test in the physics world of the base fixture, with one camera that is built only when
// a test first asks for it.
class CollisionCameraTest : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the world is used.
        if (HasFatalFailure()) return;
        ASSERT_NE(world, nullptr);
        info = std::make_unique<Description>();
    }
    void TearDown() override {
        // The order matters: the phantom lives in the world and carries the description's address,
        // so the camera goes before the description, and both before the base fixture takes down
        // its part.
        camera.reset();
        info.reset();
        test::EntityPhysicsTest::TearDown();
    }
    // Every call in a test reaches the same camera and phantom, so settings such as the ignored
    // entity carry over between calls. After camera.reset() the next call would build a new one.
    CollisionCamera& Camera() {
        if (!camera) camera = std::make_unique<CollisionCamera>(info.get(), CollisionCamera::kDefaultBoxSize);
        return *camera;
    }
    // A layer that the camera's layer meets (meets = true) or not, not 0.
    uint32_t LayerFor(bool meets) const {
        // 12 is the layer of the camera's phantom, and bit n of its mask says whether it meets
        // layer n. With a mask of binary 0110, asking for a meeting layer gives 1 and for one that
        // is not met gives 3.
        const uint32_t mask = static_cast<CollisionFilter*>(world->GetCollisionFilter())->GetLayerMask(12);
        for (uint32_t layer = 1; layer < 32; ++layer)
            if (((mask >> layer) & 1u) == (meets ? 1u : 0u)) return layer;
        // The search starts at 1, so 0 can only mean that no layer qualified.
        return 0;
    }
    // A fixed box 40 x 1 x 40 whose top face is at y = 0.
    RigidBody* Ground(uint32_t layer) {
        return test::AddGround(*world, CollisionFilter::MakeFilterInfo(layer, 0, 0));
    }

    // Keeps the expressions of failed asserts, so a test can demand an exact list of them or none.
    test::RecordingAssertHandler asserts;
    std::unique_ptr<Description> info;
    std::unique_ptr<CollisionCamera> camera;
};

TEST_F(CollisionCameraTest, TheBoxPhantomLivesInTheWorldWithTheCamera) {
    ShapePhantom* phantom = Camera().GetPhantom();
    ASSERT_NE(phantom, nullptr);
    EXPECT_EQ(phantom->GetWorld(), world);
    const uint32_t word = phantom->GetCollidable()->GetCollisionFilterInfo();
    EXPECT_EQ(CollisionFilter::GetLayer(word), 12u);
    EXPECT_EQ(CollisionFilter::GetMaterial(word), 4u);
    EXPECT_EQ(CollisionFilter::GetEntityId(word), 0u);
    // The cast is unchecked and holds only while the phantom's shape is a box.
    const auto* box = static_cast<const BoxShape*>(phantom->GetCollidable()->GetShape());
    EXPECT_FLOAT_EQ(box->GetHalfExtents().x, 0.0525f);
    EXPECT_FLOAT_EQ(box->GetHalfExtents().z, 0.0525f);
    EXPECT_FLOAT_EQ(box->GetRadius(), 0.05f);
    EXPECT_EQ(phantom->GetProperty(PROPERTY_BASEPTR), reinterpret_cast<uintptr_t>(info.get()));
    // The scale is 0 until the first Update gives the camera a frame time.
    EXPECT_EQ(Camera().GetFrameScale(), 0.0f);

    camera.reset();
    // Checked before the orphan below is built, since that camera brings a phantom of its own.
    EXPECT_TRUE(world->GetPhantoms().empty());

    // No description: asserted, and the phantom names no owner.
    CollisionCamera orphan(nullptr, CollisionCamera::kDefaultBoxSize);
    ASSERT_NE(orphan.GetPhantom(), nullptr);
    EXPECT_FALSE(orphan.GetPhantom()->HasProperty(PROPERTY_BASEPTR));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pBase && !hkObj.HasProperty(PROPERTY_BASEPTR)"}));
}

TEST_F(CollisionCameraTest, CastAndSweepStopTheBoxAtGeometryItsFilterMeets) {
    Ground(LayerFor(true));
    // The 9s are a marker: the cast has to overwrite them, with the surface normal on a hit and
    // with zeros on a miss.
    QvV3d normal{9, 9, 9};
    // The box reaches 0.0525 + 0.05 below its centre.
    const float fraction = Camera().Cast({0, 5, 0}, {0, -5, 0}, &normal);
    // The box touches the ground with its centre at y = 0.1025, so it travels 4.8975 of the 10
    // units, a fraction of 0.48975.
    EXPECT_NEAR(fraction, (5.0f - 0.1025f) / 10.0f, 0.005f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-3f);
    QvV3d stop;
    EXPECT_EQ(Camera().SweepTo({1, 5, 1}, {1, -5, 1}, stop), Camera().Cast({1, 5, 1}, {1, -5, 1}, nullptr));
    // The tolerance is the fraction's 0.005 taken over the path of 10 units.
    EXPECT_NEAR(stop.y, 0.1025f, 0.05f);
    EXPECT_EQ(stop.x, 1.0f);

    // Above the ground, or through a layer the camera does not meet: no hit.
    Ground(LayerFor(false))->SetPosition(Point(0, 20.5f, 0));
    normal = {9, 9, 9};
    EXPECT_EQ(Camera().Cast({0, 10, 0}, {0, 30, 0}, &normal), 1.0f);
    EXPECT_EQ(normal.x, 0.0f);
    EXPECT_EQ(normal.y, 0.0f);
    // A sweep that meets nothing must end exactly on the wanted point, not merely near it.
    EXPECT_EQ(Camera().SweepTo({0, 10, 0}, {3, 30, 0}, stop), 1.0f);
    EXPECT_EQ(stop.x, 3.0f);
    EXPECT_EQ(stop.y, 30.0f);
    EXPECT_TRUE(asserts.reports.empty());
}

// The camera's box carries no faces: swept onto mesh triangles it still
// stops where its shell meets them, as on a body.
TEST_F(CollisionCameraTest, CastStopsTheBoxOnTerrainTriangles) {
    // Both triangles carry the camera's material.
    ZuStorageMeshShape* mesh = test::MakeTwoTriangleTerrain(0x10, 0x10);
    RigidBody* terrain = test::AddTerrain(*world, mesh, CollisionFilter::MakeFilterInfo(LayerFor(true), 31, 0));
    // The first two points lie over different triangles, the third near a corner.
    for (const QvV3d& at : {QvV3d{-1, 5, -2}, QvV3d{1, 5, 2}, QvV3d{-3.5f, 5, -3.5f}}) {
        QvV3d normal{9, 9, 9};
        EXPECT_NEAR(Camera().Cast(at, {at.x, -5, at.z}, &normal), (5.0f - 0.1025f) / 10.0f, 0.005f) << at.x;
        EXPECT_NEAR(normal.y, 1.0f, 1e-3f) << at.x;
    }
    // Beside the terrain the box falls past it.
    EXPECT_EQ(Camera().Cast({6, 5, 0}, {6, -5, 0}, nullptr), 1.0f);
    world->RemoveEntity(terrain);
    mesh->RemoveReference();
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(CollisionCameraTest, RaysHitTheQueryLayersAndPassTheIgnoredEntity) {
    Entity* owner = MakeNonZero();
    ASSERT_NE(owner, nullptr);
    struct Case {
        uint32_t layer;
        bool ignoreOwner;
        bool hits;
    };
    // Layers 1, 5 and 8 are in the query's mask 0x122; 3 is not.
    const Case cases[] = {{8, false, true}, {5, false, true}, {3, false, false}, {8, true, false}};
    // Each case removes its own sphere, so none is left in the path of the next ray.
    for (const Case& c : cases) {
        RigidBody* body = test::AddSphere(*world, Point(0, 0, 0), 0.5f, CollisionFilter::MakeFilterInfo(c.layer, 0, 0),
                                          MOTION_FIXED);
        PhysicsProperty::SetEntityPtr(*body, owner);
        // The camera is shared by the cases, so the ignored entity is set each time, with null to
        // ignore none.
        Camera().SetIgnoredEntity(c.ignoreOwner ? owner : nullptr);
        WorldRayCastOutput out;
        Camera().RayCast(out, {0, 5, 0}, {0, -5, 0});
        EXPECT_EQ(out.HasHit(), c.hits) << c.layer << " " << c.ignoreOwner;
        if (c.hits) {
            // The ray starts at y = 5 and meets the sphere's top at y = 0.5: 4.5 of 10 units.
            EXPECT_NEAR(out.hitFraction, 0.45f, 1e-3f);
        }
        world->RemoveEntity(body);
    }
}

// The ray filters terrain triangles by their material: only those whose
// flags hold the camera's material bit 4 stop it.
TEST_F(CollisionCameraTest, RaysPassTerrainTrianglesWithoutTheCameraMaterial) {
    // 0x10 is bit 4 and 0x08 is bit 3, so only the first triangle can stop the ray.
    ZuStorageMeshShape* mesh = test::MakeTwoTriangleTerrain(0x10, 0x08);
    RigidBody* terrain = test::AddTerrain(*world, mesh, CollisionFilter::MakeFilterInfo(1, 31, 0));
    WorldRayCastOutput out;
    Camera().RayCast(out, {-1, 5, -2}, {-1, -5, -2});
    EXPECT_TRUE(out.HasHit());
    EXPECT_EQ(out.shapeKey, 0u);
    // The output still holds the first ray's hit, so this also shows that a miss clears it.
    Camera().RayCast(out, {1, 5, 2}, {1, -5, 2});
    EXPECT_FALSE(out.HasHit());
    world->RemoveEntity(terrain);
    mesh->RemoveReference();
}

TEST_F(CollisionCameraTest, TheFrameScaleScalesEveryInterpolation) {
    struct Case {
        float frameSeconds;
        float scale;
    };
    // The scale is the frame time over kCameraFrameSeconds, held between 0 and 1. A 30 Hz frame
    // would give about 2 and is cut to 1; negative and NaN times give 0.
    const Case cases[] = {
        {1.0f / 30.0f, 1.0f}, {1.0f / 60.0f, 0.99900f}, {kCameraFrameSeconds / 2, 0.5f}, {-0.01f, 0.0f},
        {NAN, 0.0f},
    };
    for (const Case& c : cases) {
        Camera().Update(c.frameSeconds);
        EXPECT_NEAR(Camera().GetFrameScale(), c.scale, 1e-3f) << c.frameSeconds;
    }

    // At 120 frames per second a scaled step goes half as far.
    Camera().Update(kCameraFrameSeconds / 2);
    QvV3d out;
    // The factor 0.5 times the scale 0.5 moves a quarter of the way: 4 becomes 1, and 2 to 6 below
    // gives 3.
    Camera().ScaledV3dLerp({0, 0, 0}, {4, 8, -2}, 0.5f, out);
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    EXPECT_FLOAT_EQ(out.y, 2.0f);
    EXPECT_FLOAT_EQ(out.z, -0.5f);
    EXPECT_FLOAT_EQ(Camera().ScaledLerp(2.0f, 6.0f, 0.5f), 3.0f);
    // From 3 to -3 radians the shorter way crosses pi, and the result wraps.
    const float angle = Camera().ScaledAngleLerp(3.0f, -3.0f, 1.0f);
    // The short way round is about 0.283 radians, and half of it takes 3 to about 3.1416.
    EXPECT_NEAR(angle, 3.0f + (2.0f * 3.14159265f - 6.0f) / 2.0f, 1e-5f);

    EXPECT_FLOAT_EQ(FrameRateFactor(kCameraFrameSeconds, 0.5f), 0.5f);
    // 0.05 seconds is about three camera frames, so 0.5 would grow to about 1.5 and is capped at
    // 1.
    EXPECT_FLOAT_EQ(FrameRateFactor(0.05f, 0.5f), 1.0f);
    EXPECT_LT(FrameRateFactor(-0.1f, 0.5f), 0.0f) << "not clamped below";
}

// The vehicle controls over a scheme with both hand-brake events.
class VehicleCameraInputTest : public test::ControllerFixture {
protected:
    void SetUp() override {
        test::ControllerFixture::SetUp();
        if (HasFatalFailure()) return;
        // Each event pairs its button with a mask of all the other bits, such as 0x0010 with
        // 0xFFEF.
        const uint16_t lookBack = 0x0010, brake = 0x0080, brake2 = 0x0040;
        ASSERT_NE(Load(test::ControllerConfigFile("vehicle",
                                                  {{"lookback", {test::Buttons(lookBack, 0xFFFF & ~lookBack)}},
                                                   {"handbrake", {test::Buttons(brake, 0xFFFF & ~brake)}},
                                                   {"handbrake2", {test::Buttons(brake2, 0xFFFF & ~brake2)}}})),
                  nullptr);
        ASSERT_TRUE(manager->PushEventConfig(0, "vehicle"));
    }
    // The pad frame comes first so that Update reads this tick's buttons.
    void Tick(uint16_t buttons, float seconds = 0.5f) {
        PadFrame(buttons);
        input.Update(0, seconds);
    }
    VehicleCameraInput input;
};

TEST_F(VehicleCameraInputTest, LookBackChangesOnceEachWayAndTheHandBrakeHoldsTwoSeconds) {
    EXPECT_EQ(input.lookBack + input.lookBackChanged + input.handBrake, 0u);
    EXPECT_EQ(input.handBrakeTimer, 0.0f);

    // Each row is the held state, then the change flag: press, hold, release, idle. The flag lasts
    // a single tick.
    const uint32_t lookBackRun[][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (const auto& expected : lookBackRun) {
        Tick(expected[0] ? 0x0010 : 0);
        EXPECT_EQ(input.lookBack, expected[0]);
        EXPECT_EQ(input.lookBackChanged, expected[1]);
    }

    for (uint16_t brake : {uint16_t{0x0080}, uint16_t{0x0040}}) {
        Tick(brake);
        // The second tick shows that holding the brake keeps the timer at 2 instead of counting
        // down or adding up.
        Tick(brake);
        EXPECT_EQ(input.handBrake, 1u) << brake;
        EXPECT_EQ(input.handBrakeTimer, 2.0f);
        Tick(0, 0.5f);
        EXPECT_EQ(input.handBrake, 0u) << "drops at once";
        EXPECT_EQ(input.handBrakeTimer, 1.5f);
        // Four ticks would take 2 seconds from the 1.5 left, so the timer must stop at 0, which
        // also readies it for the other brake button.
        for (int i = 0; i < 4; ++i) Tick(0, 0.5f);
        EXPECT_EQ(input.handBrakeTimer, 0.0f) << "stops at 0";
    }
}

}  // namespace
