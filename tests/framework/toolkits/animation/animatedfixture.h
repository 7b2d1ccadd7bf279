#pragma once

// Animated entities over real entities and the character toolkit: a
// character with two bones and two locators, a looping "walk" and a
// ten-frame "wave" that sends "vfx: play" near its end.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/wrinklemap.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/time/gametime.h"
#include "pyra/src/vfxbyname.h"
#include "rt_cct/highlevel/bonematrices.h"
#include "rt_cct/highlevel/chrcntlupdate.h"
#include "rt_cct/highlevel/gamemovement.h"
#include "rt_cct/highlevel/secondaryanim.h"
#include "rt_cct/highlevel/eventsout.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/support/pyra/bynamecalls.h"
#include "tools/cctgen/cctimagebuilder.h"
#include "tools/cctgen/cctstride.h"
#include "tools/cctgen/curvewriter.h"
#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/tool/anim/qzanim.h"

namespace test {

inline ChrCntl_Character* g_character = nullptr;

// An animated entity that takes its character from the test and logs its
// initial-animation hook.
class TestAnimated : public Animated {
public:
    explicit TestAnimated(const AttributePacket* pPacket) : Animated(pPacket) { m_pChrInfo = g_character; }
    void OnInitialAnimation(const char* name) override { log += std::string(name != nullptr ? name : "null") + " "; }
    std::string log;
};

struct LoadedImage {
    std::vector<uint8_t> bytes;
    CctImage image;
};

class AnimatedTest : public EntityTest {
protected:
    // The by-name creations its tests read are recorded while it lives.
    test::RecordedByNameCalls byNameCalls;
    void RegisterExtensions() override {
        EntityTest::RegisterExtensions();
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
        // The views read a geometry's morph targets.
        ASSERT_TRUE(QpDMorphPluginAttach());
        // Model frames carry the names of the bones they follow.
        ASSERT_TRUE(QpUserDataPluginAttach());
        ASSERT_TRUE(GeometryRenderDataPluginAttach());
        // A clump's end gives back the id its bound view gave it.
        ASSERT_TRUE(QpAnimViewClumpPluginAttach());
    }
    void SetUp() override {
        EntityTest::SetUp();
        if (HasFatalFailure()) return;
        ChrCntl_SetAllocator(&cctHeap);
        CClassFactory::Register("Animated", CreateFromPacket<TestAnimated>, sizeof(TestAnimated));
        Animated::RegisterEventMessages();
        Pyra::GetByNameCalls().clear();
        g_gameTime.gameDeltaSeconds = 1.0f / 59.94f;
        g_character = Character();
    }
    void TearDown() override {
        sim.reset();
        Animated::UnregisterEventMessages();
        if (g_character != nullptr) ChrCntl_DestroyNameMaps(g_character, &cctHeap);
        g_character = nullptr;
        ChrCntl_SetAllocator(nullptr);
        EXPECT_TRUE(cctHeap.live.empty());
        EntityTest::TearDown();
    }
    LoadedImage* Load(std::vector<uint8_t> bytes) {
        images.push_back(std::make_unique<LoadedImage>());
        LoadedImage* loaded = images.back().get();
        loaded->bytes = std::move(bytes);
        loaded->image.base = loaded->bytes.data();
        loaded->image.size = static_cast<uint32_t>(loaded->bytes.size());
        loaded->image.name = "test";
        EXPECT_EQ(ChrCntl_FixupPointers(&loaded->image), 1) << loaded->image.error;
        return loaded;
    }
    // Bones "root" and "head"; locators "head" (also a bone's name) and
    // "muzzle" on bone 1. "walk" loops; "wave" plays 10 frames once and
    // sends "vfx: play" on its eighth frame (it finishes when it would reach
    // its last); "stride" loops over 4 frames, its root moving one unit along
    // x a frame.
    ChrCntl_Character* Character() {
        CctCharacterDesc desc;
        CctSkeletonDesc skeleton;
        skeleton.bones = {{"root", -1}, {"head", 0}};
        skeleton.locators = {{"head", 1}, {"muzzle", 1}};
        skeleton.locators[1].offset[2] = 2.0f;
        desc.skeletons.push_back(skeleton);
        ChrCntl_Character* c = CctImageCharacter(&Load(BuildCctCharacter(desc))->image);
        ChrCntl_CreateNameMaps(c, &cctHeap);
        CctAnimDesc walk{"walk"};
        walk.data = CctStillCurves(3);
        CctAnimDesc wave{"wave"};
        wave.looping = 0;
        wave.numFrames = 10;
        wave.data = CctStillCurves(3);
        CctEventDesc vfx{8.0f, "vfx: play"};
        vfx.params = {{2, 0, 0.0f, "spark"}, {2, 0, 0.0f, "muzzle"}};
        wave.events = {vfx};
        CctAnimDesc stride{"stride", 1, 4};
        stride.data = CctStillCurves(3, 1.0f);
        // Each state plays the whole of its own animation, with its events.
        std::vector<CctNodeDesc> trees;
        for (const CctAnimDesc* anim : {&walk, &wave, &stride}) {
            CctNodeDesc clip{22, 0};
            clip.anim = int32_t(trees.size());
            clip.params = {CctF(0.0f), CctF(float(anim->numFrames - 1)), CctF(1.0f)};
            trees.push_back(clip);
        }
        ChrCntl_BindMotionBank(
            CctImageMotionBank(
                &Load(BuildCctMotionBank({{"walk", "wave", "stride"}, {walk, wave, stride}, trees}))->image),
            c);
        return c;
    }
    TestAnimated* MakeAnimated(uint32_t n, const char* initial = nullptr) {
        AttributePacketBuilder b;
        b.Create("Animated").Instance(Guid(0xA, 0, 0, n)).CreationFlags(1);
        if (initial != nullptr) b.Section("Animated").Text(0, initial);
        Create(b);
        return Find<TestAnimated>(Guid(0xA, 0, 0, n));
    }
    static void Tick() { CEventHandler::SendMsg(CMsg(iMsgRunningTick, 0)); }
    static void PostSpawn() { CEventHandler::SendMsg(CMsg(iMsgPostSpawnInitialize, 0)); }
    static FrameQuery Ref(uint32_t index, bool bone) { return (index << 2) | (bone ? 1u : 0u); }
    static constexpr FrameQuery kUnresolved = 2;

    RecordingAllocator cctHeap;
    std::vector<std::unique_ptr<LoadedImage>> images;
};

}  // namespace test
