// The animated camera: "CAM" images checked at load (refusals name the
// field), channel evaluation, the focal length and the half turn, and the
// playback through the blender ending with a pop from its own viewport and
// one end message.
#include "modules/camera/animcamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "tests/modules/camera/onfootfixture.h"
#include "tests/support/camanimationwriter.h"
#include "tests/support/configuration.h"
#include "tests/support/resourceload.h"

namespace {

using test::AttributePacketBuilder;
using test::CamKey;
using test::CamMove;

constexpr float kPi = 3.14159265f;

// x goes 0 -> 2 over a second (a line), y holds 5, the rest unkeyed but
// the focal length, which is 35 from t = 0.5 on.
CamMove LineMove() {
    CamMove move;
    // A key is its start time, then the cubic, square, linear and constant terms of the curve that
    // runs to the next key. Here x = 2t from t = 0, so 0.25 gives 0.5; the key at 1.0 has the
    // constant 2 alone, which meets the line's end.
    move[0] = {{0.0f, 0.0f, 0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f, 2.0f}};
    move[1] = {{0.0f, 0.0f, 0.0f, 0.0f, 5.0f}};
    move[3] = {{0.5f, 0.0f, 0.0f, 0.0f, 35.0f}};
    return move;
}

class AnimCameraTest : public test::OnFootCameraTest {
protected:
    void SetUp() override {
        test::OnFootCameraTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        handler = std::make_unique<AnimCameraResourceHandler>(&allocator);
        CClassFactory::Register("AnimCameraInfo", CreateFromPacket<AnimCameraInfo>, sizeof(AnimCameraInfo));
    }
    void TearDown() override {
        // The records go first because they refer to the images, then the images while the handler
        // that loaded them still exists, and the handler before the base fixture it took the
        // allocator from. After a SetUp cut short the handler is null, but `images` is then empty
        // and the loop doesn't touch it.
        for (CResource* r : records) delete r;
        for (void* image : images) handler->Unload("CAM", image);
        handler.reset();
        test::OnFootCameraTest::TearDown();
    }
    // Keeps each image that loads for TearDown to unload. A refused one comes back null and is not
    // kept, so the refusal cases leave nothing behind here.
    CamImage* Load(const std::vector<uint8_t>& bytes, const char* name = "move.cam") {
        void* image = test::LoadResource(*handler, bytes, name, "CAM");
        if (image != nullptr) images.push_back(image);
        return static_cast<CamImage*>(image);
    }
    // A placed description over a loaded image.
    AnimCameraInfo* Placed(uint32_t n, const Guid& resource, const char* endMessage, uint32_t popWhenDone) {
        AttributePacketBuilder b;
        b.Create("AnimCameraInfo").Instance(Guid(0xC, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(0, &resource, sizeof(resource));
        b.Section("AnimCameraInfo").Text(0, endMessage).U32(1, popWhenDone).F32(2, 0.0f);
        Create(b);
        return Find<AnimCameraInfo>(Guid(0xC, 0, 0, n));
    }
    // Writes four bytes, lowest first, whatever the host's byte order: 0x40000000 becomes 00 00 00
    // 40. The offset is not checked, so offset + 4 must lie within `bytes`.
    static void Put(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[offset + uint32_t(i)] = uint8_t(value >> (8 * i));
    }
    static uint32_t Get(const std::vector<uint8_t>& bytes, uint32_t offset) {
        // Each byte is widened before its shift; left as a promoted int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
               uint32_t(bytes[offset + 3]) << 24;
    }

    std::unique_ptr<AnimCameraResourceHandler> handler;
    std::vector<void*> images;
    // Deleted by TearDown; a test adds what CResourceManager::Add returns to it.
    std::vector<CResource*> records;
};

TEST_F(AnimCameraTest, ImagesAreCheckedWholeAndRefusalsNameTheField) {
    const std::vector<uint8_t> good = test::CamAnimationFile({LineMove()});
    ASSERT_NE(Load(good), nullptr);
    // The words the cases edit: the animation count at 8, the fix-up table's offset at 12, the
    // first animation's offset at 16. A channel starts with its key count, followed by the offset
    // of its keys.
    const uint32_t table = Get(good, 12);
    const uint32_t animation = Get(good, 16);
    const uint32_t channel = Get(good, animation + 4);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* field;
    };
    std::vector<Case> cases;
    cases.push_back({"header", std::vector<uint8_t>(good.begin(), good.begin() + 12), "shorter than its header"});
    // Every case starts from a fresh copy of the good image with one word changed, so the refusal
    // can only come from that word.
    auto edit = [&](uint32_t offset, uint32_t value) {
        std::vector<uint8_t> b = good;
        Put(b, offset, value);
        return b;
    };
    // At four bytes an offset this count makes 2^32 bytes, which is 0 in 32 bits: a size check on
    // a wrapped product would let it pass.
    cases.push_back({"count", edit(8, 0x40000000), "animation count beyond the image"});
    cases.push_back({"table out", edit(12, uint32_t(good.size())), "fix-up table outside the image or unaligned"});
    cases.push_back({"table unaligned", edit(12, table + 2), "fix-up table outside the image or unaligned"});
    // The table is the last thing in the file, so dropping four bytes takes away just its closing
    // 0.
    cases.push_back({"no end", std::vector<uint8_t>(good.begin(), good.end() - 4), "fix-up table not ended by 0"});
    cases.push_back({"entry out", edit(table, 0xFFFFFFF0u), "fix-up entry outside the image or unaligned"});
    // 4 is aligned and inside the image, so the entry itself passes; what fails is the animation
    // offset that the overwritten entry covered.
    cases.push_back({"unlisted", edit(table, 4), "animation offset not in the fix-up table"});
    // The offset itself is inside the image, but the 8 bytes left after it are too few for an
    // animation.
    cases.push_back({"animation out", edit(16, uint32_t(good.size()) - 8), "animation offset outside the image or unaligned"});
    cases.push_back({"channel out", edit(animation + 4, 0x7FFFFFF0u), "channel offset outside the image or unaligned"});
    cases.push_back({"keys out", edit(channel, 1000), "key count beyond the image"});
    cases.push_back({"keys past end", edit(channel + 4, uint32_t(good.size()) - 20), "key offset outside the image or unaligned"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, or an earlier refusal's text could satisfy this one's search.
        reports.writes.clear();
        EXPECT_EQ(Load(c.bytes, "bad.cam"), nullptr);
        EXPECT_NE(reports.Text().find(std::string("bad.cam: ") + c.field), std::string::npos) << reports.Text();
    }
    // A stream shorter than the declared size.
    reports.writes.clear();
    // Declares four bytes more than the stream holds. The loader is called directly because Load
    // has no parameter for the size.
    EXPECT_EQ(test::LoadResource(*handler, good, "short.cam", "CAM", int64_t(good.size()) + 4), nullptr);
    EXPECT_NE(reports.Text().find("short.cam"), std::string::npos);
    // Counts what all the refused loads left allocated: a refusal that kept its buffer would make
    // this more than 1.
    EXPECT_EQ(allocator.live.size(), 1u) << "only the good image";
}

TEST_F(AnimCameraTest, ChannelsHoldOutsideTheirKeysAndFollowTheCubicBetween) {
    CamImage* image = Load(test::CamAnimationFile({LineMove()}));
    ASSERT_NE(image, nullptr);
    const CamAnimation move = image->GetAnimation(0);
    const CamChannel& x = move.channels[CamAnimation::kPositionX];
    struct Case {
        float t, value;
    };
    // Before the first key x holds 0 and after the last it holds 2; between them it follows the
    // first key's line, 2 * 0.75 = 1.5.
    for (const Case& c : {Case{-1.0f, 0.0f}, Case{0.0f, 0.0f}, Case{0.25f, 0.5f}, Case{0.75f, 1.5f},
                          Case{1.0f, 2.0f}, Case{3.0f, 2.0f}}) {
        EXPECT_NEAR(AnimCamera::EvaluateChannelAtTime(x, c.t), c.value, 1e-6f) << c.t;
    }
    EXPECT_EQ(AnimCamera::EvaluateChannelAtTime(move.channels[CamAnimation::kRotationZ], 0.5f), 0.0f) << "no keys";
    // Zero, which is also what a channel without keys evaluates to, gives pi/3, or 60 degrees; 35
    // gives about 51.6 degrees.
    EXPECT_NEAR(AnimCamera::FocalLengthToFov(0.0f), 1.0471976f, 1e-7f);
    EXPECT_NEAR(AnimCamera::FocalLengthToFov(35.0f), 0.901f, 1e-3f);

    // Channels keyed from different times start together at the earliest
    // first key and end at the latest last key.
    CamMove late;
    late[0] = {{0.5f, 0.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 0.0f, 0.0f, 3.0f}};
    late[2] = {{0.25f, 0.0f, 0.0f, 0.0f, 7.0f}, {1.0f, 0.0f, 0.0f, 0.0f, 8.0f}};
    CamImage* lateImage = Load(test::CamAnimationFile({late}), "late.cam");
    ASSERT_NE(lateImage, nullptr);
    // Filled directly, with no packet or resource. It is declared before the camera made from it,
    // so it is destroyed after that camera.
    AnimCameraInfo lateInfo;
    lateInfo.SetAnimation(lateImage->GetAnimation(0));
    std::unique_ptr<Camera> made(lateInfo.CreateCamera());
    auto& camera = static_cast<AnimCamera&>(*made);
    camera.Start(0, 1);
    // The earlier of 0.5 and 0.25, and below it the later of 2.0 and 1.0. Channels without keys
    // must not count: taken as starting at 0, they would pull the start to 0.
    EXPECT_EQ(camera.GetCurrentTime(), 0.25f);
    EXPECT_EQ(camera.GetEndTime(), 2.0f);
    EXPECT_EQ(camera.GetPosition().x, 1.0f) << "before its own first key";
    EXPECT_EQ(camera.GetPosition().z, 7.0f);
}

TEST_F(AnimCameraTest, PlaysFromTheEarliestKeyThenPopsItsOwnViewportAndSendsTheEndOnce) {
    CamImage* image = Load(test::CamAnimationFile({CamMove{}, LineMove()}));
    ASSERT_NE(image, nullptr);
    const Guid resource(0x5, 0, 0, 1);
    records.push_back(CResourceManager::Add("move", &resource, "CAM", image, 0));
    AnimCameraInfo* info = Placed(1, resource, "move_done", 1);
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->HasAnimation()) << "the last animation";
    // Two keys identify LineMove, the second animation in the file; the empty one before it has
    // none in any channel.
    EXPECT_EQ(info->GetAnimation().channels[0].keyCount, 2u);
    AnimCameraInfo* second = Placed(2, resource, "", 0);
    ASSERT_NE(second, nullptr);
    // Compares the key pointers, not the values: both descriptions read the one loaded image,
    // which therefore has to outlive them.
    EXPECT_EQ(second->GetAnimation().channels[0].keys, info->GetAnimation().channels[0].keys) << "shared image";

    CEventId done;
    int ends = 0;
    struct Listener : Base {
        explicit Listener(int* count) : count(count) {}
        void HandleEvents(const CMsg& msg) override {
            // Other messages may reach the handler too, so only the registered id is counted.
            if (msg.Id == GetMsgId(id)) ++*count;
        }
        CEventId id;
        int* count;
    } listener(&ends);
    // The name must be the end message given to Placed, and the link has to be made before the
    // camera plays to its end.
    listener.RegisterAndLinkMsg(listener.id, "move_done", kBasePtrMsgFormat);

    // Under something else on viewport 1, so the pop shows.
    auto* under = Keep(new test::TestInfo("under", {9.0f, 9.0f, 9.0f}));
    CameraManager::GetSingleton().PushCameraInfo(1, under, 0.0f, 0);
    CameraManager::GetSingleton().PushCameraInfo(1, info, 0.0f, 0);
    CameraBlender& blender = *CameraManager::GetSingleton().GetBlender(1);
    auto* camera = static_cast<AnimCamera*>(blender.GetActiveCamera(blender.GetActiveCameraIndex()).camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetCurrentTime(), 0.0f);
    EXPECT_EQ(camera->GetEndTime(), 1.0f);
    EXPECT_NEAR(camera->GetPosition().y, 5.0f, 1e-6f);
    EXPECT_NEAR(camera->GetFieldOfView(), 0.901f, 1e-3f) << "the focal length's first key holds before it";
    // The half turn: no authored rotation looks down -Z.
    EXPECT_NEAR(std::fabs(camera->GetRotation().y), kPi, 1e-5f);

    camera->Update(0.25f);
    EXPECT_NEAR(camera->GetPosition().x, 0.0f, 1e-6f) << "the values of the time before the step";
    // The first step showed x at time 0 and moved the time to 0.25; this one shows x there, 2 *
    // 0.25 = 0.5.
    camera->Update(0.25f);
    EXPECT_NEAR(camera->GetPosition().x, 0.5f, 1e-6f);
    camera->Update(0.0f);
    EXPECT_NEAR(camera->GetPosition().x, 0.0f, 1e-6f) << "a zero step restarts the move";

    EXPECT_EQ(blender.GetStackEntry(uint32_t(blender.GetStackTop())), info);
    // Viewport 1 is not drawn with one local player: step the camera itself.
    int steps = 0;
    // The stack is looked at before each step, so the camera is not touched again once its
    // description has been popped. The limit of 100 ends the loop if the pop never comes.
    while (blender.GetStackEntry(uint32_t(blender.GetStackTop())) == info && steps < 100) {
        camera->Update(test::kFrame);
        ++steps;
    }
    // Counted from the restart above: the two quarter-second steps taken before it do not shorten
    // the run.
    EXPECT_EQ(steps, 61);
    EXPECT_EQ(blender.GetStackEntry(uint32_t(blender.GetStackTop())), under) << "popped from its own viewport";
    EXPECT_EQ(ends, 1);

    // A camera whose description died sends nothing and pops nothing.
    AnimCameraInfo* doomed = Placed(3, resource, "move_done", 1);
    std::unique_ptr<Camera> orphan(doomed->CreateCamera());
    orphan->Start(0, 1);
    delete doomed;
    // 70 steps go past the 61 that the same move took to end, so the camera does reach the point
    // where it needs its description.
    for (int i = 0; i < 70; ++i) orphan->Update(test::kFrame);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pInfo"}));
    listener.UnLinkMsg(listener.id);
    CEventHandler::UnRegisterMsg(listener.id);
}

}  // namespace
