// The custom camera follows its description's words while it lives.
#include "framework/modules/camera/customcamera.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/framework/core/simmanager/simmanagertest.h"

namespace {

using CustomCameraTest = test::SimManagerTest;

TEST_F(CustomCameraTest, UpdatesCopyWhatTheDescriptionPointsAt) {
    auto* info = new CameraInfo();
    QvV3d position = {1, 2, 3}, orientation = {0.1f, 0.2f, 0.3f};
    float fov = 1.5f;
    CustomCameraSource source;
    source.pPosition = &position;
    source.pValue = &fov;
    std::unique_ptr<CustomCamera> camera(CustomCamera::Create(info, &source));
    ASSERT_NE(camera, nullptr);
    camera->SetRotation({9, 9, 9});
    camera->Update(0.0f);
    EXPECT_EQ(camera->GetPosition().z, 3.0f);
    EXPECT_EQ(camera->GetFieldOfView(), 1.5f);
    EXPECT_EQ(camera->GetRotation().x, 9.0f);  // no orientation: the rotation stays

    // The second word is an orientation: it becomes the rotation, not a target.
    source.pOrientation = &orientation;
    camera->Update(0.0f);
    EXPECT_EQ(camera->GetRotation().y, 0.2f);

    // Once the description is gone its words are not read.
    delete info;
    position.x = 50;
    camera->Update(0.0f);
    EXPECT_EQ(camera->GetPosition().x, 1.0f);
}

}  // namespace
