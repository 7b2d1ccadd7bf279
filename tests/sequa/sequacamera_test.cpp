// The sequence camera on the real camera manager and custom camera: the
// description on viewport 0, the static camera state from the key tracks,
// the end that keeps the last view, focus distances and the pool of one.
#include "sequa/sequacamera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/core/camera/camerablender.h"
#include "modules/npc/npcmaths.h"
#include "tests/sequa/sequaobjectsfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::sequa::Bytes;
using test::sequa::Key1;
using test::sequa::Key3;
using test::sequa::Key4;
using test::sequa::KeyArray;

class SequaCameraTest : public test::SequaObjectsTest {
protected:
    SequaCamera* Created(int32_t id = 1) {
        SequaCamera* camera = allocSequaCamera();
        EXPECT_NE(camera, nullptr);
        if (camera != nullptr) camera->initCamera(&sequence, id, 5);
        return camera;
    }
    static CameraBlender* Blender() { return CameraManager::GetSingleton().GetBlender(0); }
    static const Camera* ActiveCamera() {
        CameraBlender* blender = Blender();
        return blender->GetActiveCamera(blender->GetActiveCameraIndex()).camera;
    }
};

TEST(SequaCameraLayout, FieldsFollowTheirBasesInOrder) {
    const SequaCamera c;
    EXPECT_TRUE((test::FieldsFollowInOrder<SequaTransformBase>(c, c.mpNext, c.mCameraId, c.mCreateParam,
                                                               c.mFocusDistance, c.mFovTrack)));
    // The description: the camera description and three real addresses.
    static_assert(sizeof(CustomCameraSource) == 3 * sizeof(void*));
    static_assert(sizeof(CustomCameraInfo) == sizeof(CameraInfo) + sizeof(CustomCameraSource));
}

TEST_F(SequaCameraTest, CreatingPushesACustomDescriptionOfTheStaticStateOnViewportZero) {
    SequaCamera* camera = Created(7);
    CustomCameraInfo* info = SequaCamera::spCustomCameraInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->GetName(), "Custom Camera");
    EXPECT_EQ(info->GetCameraData().pPosition, &SequaCamera::smCameraPosition);
    EXPECT_EQ(info->GetCameraData().pOrientation, &SequaCamera::smCameraAngles);
    EXPECT_EQ(info->GetCameraData().pValue, &SequaCamera::smCameraFov);
    EXPECT_EQ(camera->getCameraId(), 7);
    EXPECT_EQ(camera->mCreateParam, 5);
    EXPECT_EQ(camera->mFocusDistance, 10.0f);
    EXPECT_EQ(camera->mTransformFlags, SequaTransformBase::TB_TRANSLATION_DONE | SequaTransformBase::TB_ROTATION_DONE |
                                           SequaTransformBase::TB_FOV_DONE);
    Blender()->Update();
    EXPECT_EQ(Blender()->GetStackEntry(static_cast<uint32_t>(Blender()->GetStackTop())), info);

    // The framework's custom camera takes the keyed angles as its rotation
    // and the keyed position and field of view, all in this very update.
    vec4flt q;
    QuatFromAngleY(0.5f, &q);
    const Bytes rotate = KeyArray<Key4>({{0, q.x, q.y, q.z, q.w}});
    const Bytes translate = KeyArray<Key3>({{0, 1, 2, 3}});
    const Bytes fov = KeyArray<Key1>({{0, 45}});
    camera->setRotateKeys(1, rotate.data());
    camera->setTranslateKeys(1, translate.data());
    camera->setFovKeys(1, fov.data());
    camera->tick(0.1f);
    Blender()->Update();
    const Camera* active = ActiveCamera();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetCameraInfo(), info);
    EXPECT_EQ(active->GetRotation().x, SequaCamera::smCameraAngles.x);
    EXPECT_EQ(active->GetRotation().y, SequaCamera::smCameraAngles.y);
    EXPECT_EQ(active->GetRotation().z, SequaCamera::smCameraAngles.z);
    EXPECT_EQ(active->GetPosition().z, 3.0f);
    EXPECT_FLOAT_EQ(active->GetFieldOfView(), 0.7853982f);
    // The view looks the other way: a yaw of 0.5 seen from behind.
    EXPECT_NEAR(SequaCamera::smCameraAngles.y, 0.5f - 3.1415927f, 1e-5f);
}

TEST_F(SequaCameraTest, TheTickTurnsTheViewHalfRoundAndMakesTheFieldOfView) {
    SequaCamera* camera = Created();
    const Bytes still = KeyArray<Key4>({{0, 0, 0, 0, 1}});
    camera->setRotateKeys(1, still.data());
    camera->tick(0.0f);
    QvMatrix view;
    QvMatrixSetIdentity(&view);
    EulerToMatrix(&view, &SequaCamera::smCameraAngles);
    EXPECT_NEAR(view.at.x, 0.0f, 1e-6f);
    EXPECT_NEAR(view.at.y, 0.0f, 1e-6f);
    EXPECT_NEAR(view.at.z, -1.0f, 1e-6f);
    EXPECT_NEAR(view.up.y, 1.0f, 1e-6f);

    struct Case {
        const char* what;
        bool sampled;
        float value;
        float fov;
    } cases[] = {
        {"degrees", false, 45.0f, 0.7853982f},
        {"a focal length of 0", true, 0.0f, 1.0471976f},
        {"a focal length of 35 mm", true, 35.0f, 2.0f * std::atan(0.6665f / 1.37795f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes degrees = KeyArray<Key1>({{0, c.value}});
        const Bytes lens = KeyArray<Key4>({{0, 0, 0, 0, c.value}});
        if (c.sampled)
            camera->setFovKeysSampled(1, lens.data());
        else
            camera->setFovKeys(1, degrees.data());
        EXPECT_EQ(camera->mTransformFlags & SequaTransformBase::TB_FOV_DONE, 0u);
        camera->tick(0.1f);
        EXPECT_FLOAT_EQ(SequaCamera::smCameraFov, c.fov);
        EXPECT_NE(camera->mTransformFlags & SequaTransformBase::TB_FOV_DONE, 0u);
        EXPECT_FLOAT_EQ(SequaCamera::getFov(), c.fov);
    }
    EXPECT_NEAR(SequaCamera::smCameraFov, 0.9010f, 1e-4f);

    // Ended tracks leave the state as it stands.
    SequaCamera::smCameraFov = 2.0f;
    SequaCamera::smCameraPosition = {4, 5, 6};
    camera->tick(1.0f);
    EXPECT_EQ(SequaCamera::smCameraFov, 2.0f);
    EXPECT_EQ(SequaCamera::smCameraPosition.y, 5.0f);

    const Bytes many = KeyArray<Key1>({{0, 10}});
    camera->setFovKeys(65536 + 1, many.data());
    EXPECT_EQ(Messages(), test::Reported({"numKeys < 65536"}));
    EXPECT_EQ(camera->mFovTrack.mNumKeys, 1u);
}

// The custom camera keeps the last state while the blender switches back,
// and the description goes with the camera.
TEST_F(SequaCameraTest, EndingNullsTheAddressesBeforeThePopAndFreeingDeletesTheDescription) {
    SequaCamera* camera = Created();
    SequaCamera::smCameraPosition = {1, 2, 3};
    Blender()->Update();
    ASSERT_NE(ActiveCamera(), nullptr);
    std::unique_ptr<Camera> kept(SequaCamera::spCustomCameraInfo->CreateCamera());
    kept->Update(0.0f);
    EXPECT_EQ(allocSequaCamera(), nullptr);
    camera->endCamera();
    const CustomCameraSource& data = SequaCamera::spCustomCameraInfo->GetCameraData();
    EXPECT_EQ(data.pPosition, nullptr);
    EXPECT_EQ(data.pOrientation, nullptr);
    EXPECT_EQ(data.pValue, nullptr);
    SequaCamera::smCameraPosition = {9, 9, 9};
    kept->Update(0.0f);
    EXPECT_EQ(kept->GetPosition().x, 1.0f);
    Blender()->Update();
    EXPECT_EQ(Blender()->GetStackTop(), -1);
    EXPECT_TRUE(freeSequaCamera(camera));
    EXPECT_EQ(SequaCamera::spCustomCameraInfo, nullptr);
    EXPECT_EQ(kept->GetCameraInfo(), nullptr);
    EXPECT_EQ(allocSequaCamera(), camera);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(Reported("starved"));
}

// A level's end deletes every entity, the description among them, before
// its resources go and stop the sequence: the camera's end and free then
// find no description and touch nothing.
TEST_F(SequaCameraTest, ADescriptionDeletedWithTheLevelsEntitiesIsLeftAloneByTheEndAndTheFree) {
    SequaCamera* camera = Created();
    Blender()->Update();
    ASSERT_EQ(Blender()->GetStackTop(), 0);
    delete SequaCamera::spCustomCameraInfo.GetPtr();
    EXPECT_EQ(SequaCamera::spCustomCameraInfo, nullptr);
    camera->endCamera();
    EXPECT_TRUE(freeSequaCamera(camera));
    EXPECT_EQ(allocSequaCamera(), camera);
    Blender()->Update();
    EXPECT_EQ(Blender()->GetStackEntry(0), nullptr);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SequaCameraTest, ASecondDescriptionIsReportedAndTheFirstGoesBeforeIt) {
    SequaCamera* camera = Created();
    Blender()->Update();
    camera->initCamera(&sequence, 2, 0);
    EXPECT_EQ(Messages(), test::Reported({"SequaCamera::initCamera : customCameraInfo not NULL"}));
    EXPECT_NE(SequaCamera::spCustomCameraInfo, nullptr);
    Blender()->Update();
    EXPECT_EQ(Blender()->GetStackTop(), 0);
    EXPECT_EQ(Blender()->GetStackEntry(0), SequaCamera::spCustomCameraInfo);
    // The first description went back to the entity allocator: the fixture
    // finds no block left at its end.
}

TEST_F(SequaCameraTest, FocusDistancesBelowAQuarterBecomeTen) {
    SequaCamera camera;
    for (auto [in, stored] : {std::pair{0.1f, 10.0f}, {0.25f, 0.25f}, {-1.0f, 10.0f}, {3.0f, 3.0f}}) {
        camera.setFocusDistance(in);
        EXPECT_EQ(camera.mFocusDistance, stored) << in;
    }
}

}  // namespace
