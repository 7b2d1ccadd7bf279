// The push-camera and pop-camera level objects: their packets, the player
// taken from the message, the blend and start flag handed on, and the
// messages they ignore.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/camera/camerablender.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/camera/popcamera.h"
#include "modules/camera/pushcamera.h"
#include "tests/modules/camera/onfootfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::AttributePacketBuilder;

// A placed description whose camera keeps a still view.
class PlacedView : public CameraInfo {
public:
    // The factory function registered in SetUp builds the object from a packet, so this
    // constructor is needed.
    explicit PlacedView(const AttributePacket* pPacket) : CameraInfo(pPacket) {}
    Camera* CreateCamera() override { return new Camera(this); }
};

// Camera descriptions get GUIDs starting with 0xC and the push and pop objects ones with 0xD, so
// the same n can serve both without a clash.
class PushPopCameraTest : public test::OnFootCameraTest {
protected:
    void SetUp() override {
        test::OnFootCameraTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("PushCamera", CreateFromPacket<PushCamera>, sizeof(PushCamera));
        CClassFactory::Register("PopCamera", CreateFromPacket<PopCamera>, sizeof(PopCamera));
        CClassFactory::Register("PlacedView", CreateFromPacket<PlacedView>, sizeof(PlacedView));
    }
    // A placed plain description.
    CameraInfo* Description(uint32_t n) {
        AttributePacketBuilder b;
        b.Create("PlacedView").Instance(Guid(0xC, 0, 0, n)).CreationFlags(1);
        Create(b);
        // Null if the packet made no such object, so callers check the result before using it.
        return Find<CameraInfo>(Guid(0xC, 0, 0, n));
    }
    // The class name serves as both the factory name and the packet section, and T has to be the
    // class it names. Without withStart the flag is left out of the packet, not sent as zero.
    // Inside this fixture the method's name hides the Entity type.
    template <class T>
    T* Entity(const char* className, uint32_t n, const char* message, const Guid& target, float blendTime,
              uint32_t blendType, bool withStart = false) {
        AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0xD, 0, 0, n)).CreationFlags(1);
        b.Section(className).Text(0, message).Command(1, &target, sizeof(target)).F32(2, blendTime).U32(3, blendType);
        if (withStart) b.U32(4, 1);
        Create(b);
        return Find<T>(Guid(0xD, 0, 0, n));
    }
    // Registers the name to get its id, sends, and gives the registration back. The message data
    // is a local, which works because the tests see the push as soon as Send returns, without a
    // tick.
    static void Send(const char* name, Base* about) {
        CEventId id;
        CEventHandler::RegisterMsg(id, name, kBasePtrMsgFormat);
        BasePtrMsgData data(about);
        // About no one means a message with no data at all, not data holding a null pointer.
        if (about != nullptr) CEventHandler::SendMsg(CMsg(id, data.AsMsgData()));
        else CEventHandler::SendMsg(CMsg(id));
        CEventHandler::UnRegisterMsg(id);
    }
    static CameraBlender& BlenderOf(uint32_t player) { return *CameraManager::GetSingleton().GetBlender(player); }
    // Null when the player's stack is empty; the index is negative then and is tested before the
    // cast.
    static CameraInfo* Top(uint32_t player) {
        const int32_t top = BlenderOf(player).GetStackTop();
        return top >= 0 ? BlenderOf(player).GetStackEntry(uint32_t(top)) : nullptr;
    }
};

TEST_F(PushPopCameraTest, PushGoesToThePlayerTheMessageIsAboutElsePlayerZero) {
    CameraInfo* view = Description(1);
    ASSERT_NE(view, nullptr);
    auto* push = Entity<PushCamera>("PushCamera", 1, "show_view", Guid(0xC, 0, 0, 1), 0.5f, 2);
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->GetBlendTime(), 0.5f);
    EXPECT_EQ(push->GetBlendType(), 2u);
    guidstr_t text;
    // The report names the camera by the GUID from the packet, before any message has been sent.
    EXPECT_NE(reports.Text().find(std::string("m_cameraTarget: ") + Guid(0xC, 0, 0, 1).ToString(text).c_str()),
              std::string::npos);
    // The order matters: the player made first gets index 0 and the second index 1.
    MakePlayer(0.0f, 0.0f, 0.0f, 50);
    test::TestPlayer* second = MakePlayer(3.0f, 0.0f, 0.0f, 51);
    ASSERT_EQ(second->GetPlayerIndex(), 1u);

    Send("other_message", second);
    EXPECT_EQ(Top(1), nullptr) << "another message is ignored";
    Send("show_view", second);
    EXPECT_EQ(Top(1), view);
    EXPECT_EQ(Top(0), nullptr);

    // Sent about no one, a dead object or a non-player: player 0.
    Base* thing = Make(90);
    Send("show_view", thing);
    EXPECT_EQ(Top(0), view);
    // Blended in over the entity's 0.5 s by its curve (2, ease in and out).
    const uint32_t from = GetGameTimeMs();
    Tick();
    const float t = float(GetGameTimeMs() - from) / 1000.0f / 0.5f;
    CameraBlender& blender = BlenderOf(0);
    EXPECT_NEAR(blender.GetActiveCamera(blender.GetActiveCameraIndex()).weight, CameraBlendCurve(2, t), 1e-6f);
    // If curves 1 and 2 agreed at this t, the weight above could not show which one was used.
    EXPECT_NE(CameraBlendCurve(2, t), CameraBlendCurve(1, t)) << "the curve shows";
    // Empties player 0's stack; otherwise the view would still be on top and the next check would
    // pass without a push.
    BlenderOf(0).PopCameraInfo(0, view, 0.0f, 0, 0);
    Send("show_view", nullptr);
    EXPECT_EQ(Top(0), view);
}

TEST_F(PushPopCameraTest, PopHandsOnBlendAndStartFlagAndAMissingDescriptionAsserts) {
    auto* under = Keep(new test::TestInfo("under", {0.0f, 5.0f, 0.0f}));
    CameraInfo* over = Description(3);
    auto* pop = Entity<PopCamera>("PopCamera", 2, "hide_view", Guid(0xC, 0, 0, 3), 0.0f, 0, true);
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(pop->GetStartFlag());
    Push(under);
    Push(over);
    EXPECT_EQ(Top(0), over);
    // The pushes start cameras too, so the log is cleared to make its first entry the one caused
    // by the pop.
    test::g_log.clear();
    Send("hide_view", nullptr);
    Tick();
    EXPECT_EQ(Top(0), under);
    // Fatal, because front() on an empty log is undefined.
    ASSERT_FALSE(test::g_log.empty());
    EXPECT_EQ(test::g_log.front(), "start under 0 1") << "the camera under it starts afresh";

    // Unset blend and start values are zero.
    AttributePacketBuilder b;
    // Only the message is given, so the other values show what the constructor sets.
    b.Create("PopCamera").Instance(Guid(0xD, 0, 0, 9)).CreationFlags(1);
    b.Section("PopCamera").Text(0, "never");
    Create(b);
    auto* plain = Find<PopCamera>(Guid(0xD, 0, 0, 9));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetBlendTime(), 0.0f);
    EXPECT_EQ(plain->GetBlendType(), 0u);
    EXPECT_FALSE(plain->GetStartFlag());
    EXPECT_EQ(plain->GetCameraTarget(), Guid());

    // A GUID naming nothing: asserted, nothing popped.
    auto* stray = Entity<PopCamera>("PopCamera", 3, "stray", Guid(0xC, 0, 0, 77), 0.0f, 0);
    ASSERT_NE(stray, nullptr);
    Send("stray", nullptr);
    EXPECT_EQ(Top(0), under);
    // The whole list is compared, so this also shows that nothing earlier in the test asserted.
    EXPECT_EQ(asserts.Expressions(), test::Reported({"handler"}));
}

}  // namespace
