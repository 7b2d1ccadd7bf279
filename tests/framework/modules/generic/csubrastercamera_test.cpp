// The sub-raster camera's rectangle, its render-in to render-out relay, and
// the directors-camera relay.
#include "framework/modules/generic/csubrastercamera/csubrastercamera.h"

#include <gtest/gtest.h>

#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/graphics/camerahelper.h"
#include "framework/mainloop/mainloop.h"
#include "tests/framework/modules/behaviourfixture.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"

namespace {


// Records the camera of each message it listens to.
class CameraLog : public CEventHandler {
public:
    // The log hears messages from construction to destruction, so a test creates it before the
    // send it wants to observe.
    explicit CameraLog(const char* name) { RegisterAndLinkMsg(m_id, name, kCameraMsgFormat); }
    ~CameraLog() override {
        // Unlinking needs the id, so it comes before the id is given up. After it, no message is
        // delivered to a destroyed log.
        UnLinkMsg(m_id);
        UnRegisterMsg(m_id);
    }
    void HandleEvents(const CMsg& msg) override { cameras.push_back(reinterpret_cast<QvCamera*>(msg.Data)); }
    std::vector<QvCamera*> cameras;

private:
    CEventId m_id;
};

// Registers the name just long enough to send one message under it. The tests read their log right
// after this call, so they rely on SendMsg delivering before it returns.
void SendCamera(const char* name, QvCamera* camera) {
    CEventId id;
    CEventHandler::RegisterMsg(id, name, kCameraMsgFormat);
    CEventHandler::SendMsg(CMsg(id, camera));
    CEventHandler::UnRegisterMsg(id);
}

class SubRasterCameraTest : public test::BehaviourTest {
protected:
    void SetUp() override {
        test::BehaviourTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // looked for here before building on the fixture.
        if (HasFatalFailure()) return;
        // The program registers both before main; the fixture's factory is new.
        if (!CClassFactory::IsRegistered(CSubRasterCamera::ClassName))
            CClassFactory::Register(CSubRasterCamera::ClassName, CreateFromPacket<CSubRasterCamera>,
                                    sizeof(CSubRasterCamera));
        if (!CClassFactory::IsRegistered(CDirectorsCamera::ClassName))
            CClassFactory::Register(CDirectorsCamera::ClassName, CreateFromPacket<CDirectorsCamera>,
                                    sizeof(CDirectorsCamera));
        // The main camera must be set before a test makes a behaviour, because the sub-raster's
        // rectangle is cut out of this 640 by 480 raster.
        main = QVS::CameraHelper::Create(640, 480, 16);
        ASSERT_NE(main, nullptr);
        MainLoop::Render::SetCamera(main);
    }
    void TearDown() override {
        sim.reset();  // the behaviours go before the main camera's rasters
        MainLoop::Render::SetCamera(nullptr);
        if (main != nullptr) QVS::CameraHelper::Destroy(main);
        test::BehaviourTest::TearDown();
    }
    QvCamera* main = nullptr;
};

TEST_F(SubRasterCameraTest, EdgesMakeTheRectangleOfTheMainRaster) {
    struct Case {
        float left, right, top, bottom;
    };
    const Case cases[] = {
        {0.25f, 0.75f, 0.25f, 0.75f},
        {0.8f, 0.2f, 0.75f, 0.25f},  // swapped edges
        {0.5f, 0.5f, 0.25f, 0.75f},  // no width: no camera
    };
    // Each case gets its own number, used for both the packet and the lookup, so a later case
    // can't find the camera of an earlier one.
    uint32_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        auto b = Packet("CSubRasterCamera", n);
        b.F32(3, c.left).F32(4, c.right).F32(5, c.top).F32(6, c.bottom);
        CSubRasterCamera* camera = MakeFrom<CSubRasterCamera>(b, n++);
        ASSERT_NE(camera, nullptr);
        // Both edges come from the same literal 0.5f, so exact float equality is enough to pick
        // out the case without width.
        if (c.left == c.right) {
            EXPECT_EQ(camera->GetCamera(), nullptr);
            continue;
        }
        ASSERT_NE(camera->GetCamera(), nullptr);
        // 0.8 / 0.2 truncates to the same pixels as 0.2 / 0.8: {128, 120, 384, 240}.
        const QvRaster* raster = QvCameraGetRaster(camera->GetCamera());
        // For the unswapped case, left is 0.25 * 640 = 160 and the width is (0.75 - 0.25) * 640 =
        // 320. Top is 0.25 * 480 = 120 and the height 240, the same whichever way round top and
        // bottom are given.
        const bool swapped = c.left > c.right;
        EXPECT_EQ(raster->offsetX, swapped ? 128 : 160);
        EXPECT_EQ(raster->offsetY, 120);
        EXPECT_EQ(QvRasterGetWidth(raster), swapped ? 384 : 320);
        EXPECT_EQ(QvRasterGetHeight(raster), 240);
    }
}

TEST_F(SubRasterCameraTest, RenderInPlacesItsCameraAndSendsItOnRenderOut) {
    auto b = Packet("CSubRasterCamera", 1);
    b.Text(0, "iMsgSubIn").Text(2, "iMsgSubOut").F32(3, 0.25f);
    CSubRasterCamera* behaviour = MakeFrom<CSubRasterCamera>(b, 1);
    ASSERT_NE(behaviour, nullptr);
    CameraLog log("iMsgSubOut");
    ASSERT_NE(behaviour->GetCamera(), nullptr);
    // Starts from the frame's current matrix so that only the position changes. The three
    // coordinates differ, so a mixed-up axis would show in the check of y below.
    QvMatrix placed = *QvFrameGetMatrix(QvCameraGetFrame(main));
    placed.pos = {3.0f, 4.0f, 5.0f};
    QvFrameTransform(QvCameraGetFrame(main), &placed, qvCOMBINE_REPLACE);

    SendCamera("iMsgSubIn", main);
    ASSERT_EQ(log.cameras.size(), 1u);
    // The message that goes out carries the behaviour's own camera, not the main camera that came
    // in.
    EXPECT_EQ(log.cameras[0], behaviour->GetCamera());
    EXPECT_FLOAT_EQ(QvFrameGetMatrix(QvCameraGetFrame(behaviour->GetCamera()))->pos.y, 4.0f);
    const QvV2d* window = QvCameraGetViewWindow(behaviour->GetCamera());
    EXPECT_FLOAT_EQ(window->x, QvCameraGetViewWindow(main)->x);
    // The width of the view window is taken over from the main camera and the height follows the
    // raster's shape: 240 / 320 makes it 0.75 of the width.
    EXPECT_FLOAT_EQ(window->y, window->x * 240.0f / 320.0f);
}

TEST_F(SubRasterCameraTest, TheDirectorsCameraRelaysItsCamera) {
    auto b = Packet("CDirectorsCamera", 1);
    // Only the outgoing name is set in the packet. The incoming one, iMsgDoRenderDirectorsCamera,
    // is a name the behaviour listens to without being told.
    b.Text(0, "iMsgDirected");
    ASSERT_NE(MakeFrom<CDirectorsCamera>(b, 1), nullptr) << Problems();
    CameraLog log("iMsgDirected");
    SendCamera("iMsgDoRenderDirectorsCamera", main);
    ASSERT_EQ(log.cameras.size(), 1u);
    // Unlike the sub-raster camera, this relay passes on the very pointer it received.
    EXPECT_EQ(log.cameras[0], main);
}

}  // namespace
