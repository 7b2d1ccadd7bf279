// A sequence master played through the front end with the game's own
// interface: its actor possesses a scriptable prop and moves it, the world
// around it is frozen, the screen fades and a script event queues a stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/core/streammanager/streammanager.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/videomanager/screenfademanager.h"
#include "modules/props/scriptableprop.h"
#include "modules/sequa/sequainterfaceproject.h"
#include "tests/sequa/sequafrontfixture.h"

namespace {

using test::sequa::BinWriter;
using test::sequa::Bytes;
using test::sequa::Words;
using test::sequa::Floats;
using test::sequa::Cat;
using test::sequa::GuidWords;


constexpr GuidWords kActor = {{0xA, 0, 0, 1}};

class SequaProjectPlaybackTest : public test::SequaFrontTest {
protected:
    void SetUp() override {
        SequaFrontTest::SetUp();
        if (HasFatalFailure()) return;
        menus = std::make_unique<DebugMenuManager>(&menuHeap);
        menus->SetTopMenu(new DebugMenu("Main"));
        fades = std::make_unique<ScreenFadeManager>();
        streams = std::make_unique<StreamManager>();
        CClassFactory::Register("ScriptableProp", CreateFromPacket<ScriptableProp>, sizeof(ScriptableProp));
        // The game services' order: the interface is set, then the front end made.
        delete front;
        SequaInterface::smpInterface = &SequaInterfaceProject::Get();
        front = new Sequa(GetDefaultAllocator());
    }
    void TearDown() override {
        delete front;
        front = nullptr;
        streams.reset();
        fades.reset();
        menus.reset();
        SequaInterface::smpInterface = &game;
        SequaFrontTest::TearDown();
    }
    static void RunningTicks(int count) {
        for (int i = 0; i < count; ++i) CEventHandler::SendMsg(CMsg(iMsgRunningTick, 0));
    }
    ScriptableProp* MakeProp(const GuidWords& id) {
        test::AttributePacketBuilder b;
        b.Create("ScriptableProp").Instance(Guid(id.w[0], id.w[1], id.w[2], id.w[3])).CreationFlags(1);
        Create(b);
        return Find<ScriptableProp>(Guid(id.w[0], id.w[1], id.w[2], id.w[3]));
    }
    static bool Receives(Entity* e) { return (e->GetFlags() & EVENTHANDLER_FLAG_RECEIVES) != 0; }

    test::RecordingAllocator menuHeap;
    std::unique_ptr<DebugMenuManager> menus;
    std::unique_ptr<ScreenFadeManager> fades;
    std::unique_ptr<StreamManager> streams;
};

TEST_F(SequaProjectPlaybackTest, AnActorMovesItsPropWhileTheScreenFadesAndAStreamIsQueued) {
    // The front end's init built the pages.
    EXPECT_NE(menus->FindSubMenu("Sequa"), nullptr);
    EXPECT_NE(menus->FindSubMenu("SequaActor"), nullptr);

    ScriptableProp* prop = MakeProp(kActor);
    Animated* bystander = MakeAnimated(2);
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(bystander, nullptr);
    PostSpawn();

    BinWriter w;
    w.id = 7;
    w.name = "e2e";
    w.Op(SequenceBin::OP_ACTOR_CREATE, Cat(BinWriter::Guid(kActor), Words({0, 0, 0, 0})));
    w.ActorTranslate(kActor, {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 5.0f, 0.0f, 2.0f}});
    w.Op(SequenceBin::OP_SCREEN_FADE, Cat(Words({1}), Floats({0.5f, 1.0f, 0.5f, 0.0f, 1.0f})));
    w.ScriptEvent(0, "town_a,3");
    w.Wait(1.5f);
    ASSERT_NE(Load(test::sequa::MasterWriter().Add(w).Build(), "e2e.seq"), nullptr);
    SequenceStartInfo info = ById(7);
    info.mFlags &= ~SEQSTART_KEEP_WORLD;
    Sequa::start(info);
    ASSERT_NE(Sequa::getSequence(0), nullptr);
    ASSERT_TRUE(Sequa::getSequence(0)->isActive());

    // Half a second in: the actor holds the prop and has moved it half way.
    RunningTicks(30);
    EXPECT_TRUE(SequaInterfaceProject::Get().isActorPossessed(prop));
    EXPECT_FALSE(prop->IsLinkedToMsg(iMsgRunningTick));
    EXPECT_NEAR(prop->GetPosition().x, 2.5f, 0.1f);
    EXPECT_NEAR(prop->GetPosition().z, 1.0f, 0.05f);
    EXPECT_TRUE(Receives(prop));
    EXPECT_FALSE(Receives(bystander));
    const ScreenEffect& fade = fades->GetFade();
    EXPECT_TRUE(fade.IsActive());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fade.GetColour()), 4), std::string("\xFF\x7F\x00\xFF", 4));
    const HStream stream = streams->FindStream("town_a");
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(streams->GetStream(stream)->GetPriority(), 3);

    // Past the end: the prop rests at the last key, free again (its own
    // tick back), and the world is back.
    RunningTicks(90);
    EXPECT_FALSE(Sequa::getSequence(0)->isActive());
    EXPECT_FALSE(SequaInterfaceProject::Get().isActorPossessed(prop));
    EXPECT_TRUE(prop->IsLinkedToMsg(iMsgRunningTick));
    EXPECT_NEAR(prop->GetPosition().x, 5.0f, 1e-3f);
    EXPECT_TRUE(Receives(bystander));
    // The fade holds: a sequence's stop leaves it as it stands.
    EXPECT_TRUE(fade.IsActive());
    EXPECT_TRUE(Messages().empty());

    // The pages go with the front end.
    delete front;
    front = nullptr;
    EXPECT_EQ(menus->FindSubMenu("Sequa"), nullptr);
    EXPECT_EQ(menus->FindSubMenu("SequaVfx"), nullptr);
}

}  // namespace
