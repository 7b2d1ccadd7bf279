/*
 * Checks the game's side of the Sequa interface by making a call and then reading its effect where
 * it lands: on an entity, a screen effect track, a debug page or the stream queue. The fixture
 * sets up the menu, fade and stream managers, which the calls find without being handed them,
 * while the ray test creates the physics manager itself. Several tests pass a null entity or
 * remove a manager to pin down that the call then changes nothing. The interface object, the debug
 * flags and the time scale outlive a single test, so tests put back what they change.
 */
#include "modules/sequa/sequainterfaceproject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/streammanager/streammanager.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/videomanager/screenfademanager.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "rt_cct/highlevel/bonematrices.h"
#include "sequa/sequa.h"
#include "sequa/sequaactor.h"
#include "sequa/sequavfx.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/sequa/vtableslot.h"

namespace {

using test::TestAnimated;

vec4flt V(float x, float y, float z, float w = 1.0f) {
    vec4flt v;
    vec4flt_Set(x, y, z, w, &v);
    return v;
}

class SequaInterfaceProjectTest : public test::AnimatedTest {
protected:
    void SetUp() override {
        AnimatedTest::SetUp();
        if (HasFatalFailure()) return;
        menus = std::make_unique<DebugMenuManager>(&menuHeap);
        menus->SetTopMenu(new DebugMenu("Main"));
        fades = std::make_unique<ScreenFadeManager>();
        streams = std::make_unique<StreamManager>();
    }
    // The managers go in the reverse order of their creation and before the base fixture. Physics
    // is destroyed here and not in the ray test, so that it also goes when an assertion ends that
    // test early.
    void TearDown() override {
        streams.reset();
        fades.reset();
        menus.reset();
        if (PhysicsManager::GetSingletonPtr() != nullptr) PhysicsManager::Destroy();
        AnimatedTest::TearDown();
    }
    // The page's line names, "|" apart; "-" without the page.
    std::string Page(const char* title) const {
        DebugMenu* pPage = menus->FindSubMenu(title);
        if (pPage == nullptr) return "-";
        std::string out;
        for (uint32_t i = 0; i < pPage->GetNumItems(); ++i)
            out += (i != 0 ? "|" : "") + std::string(pPage->GetItem(i)->GetName().c_str());
        return out;
    }
    // Null stands for a missing page as well as a missing line, so one check by the caller covers
    // both. The item still belongs to its page.
    DebugMenuItem* Line(const char* page, const char* line) const {
        DebugMenu* pPage = menus->FindSubMenu(page);
        return pPage != nullptr ? pPage->FindItem(line) : nullptr;
    }
    // Every stream the manager knows, "name:value" in queue order.
    std::string Queued(const std::vector<std::string>& names) const {
        std::string out;
        for (const std::string& name : names) {
            // Walks the given names, so the text follows the order of that list, and a name
            // without a stream adds nothing.
            if (Stream* s = streams->GetStream(streams->FindStream(name.c_str())))
                out += std::string(s->GetName()) + ":" + std::to_string(s->GetPriority()) + " ";
        }
        return out;
    }

    // Typed as the interface, so the tests' calls go through its virtual functions as a caller's
    // would.
    SequaInterface& game = SequaInterfaceProject::Get();
    // Declared before the menu manager that is given its address, so it is also destroyed after
    // it.
    test::RecordingAllocator menuHeap;
    std::unique_ptr<DebugMenuManager> menus;
    std::unique_ptr<ScreenFadeManager> fades;
    std::unique_ptr<StreamManager> streams;
};

TEST_F(SequaInterfaceProjectTest, TheGamesOwnQueryFollowsTheInterfaceSlots) {
    EXPECT_EQ(&game, &SequaInterfaceProject::Get());
    // Callers reach a virtual function by its slot, so one inserted or moved in the interface
    // shifts those behind it. The samples are spread from the first slot to the last, 43, and the
    // game's own query comes right after at 44.
    EXPECT_EQ(test::VirtualSlot(&SequaInterfaceProject::init), 0u);
    EXPECT_EQ(test::VirtualSlot(&SequaInterfaceProject::castRay), 6u);
    EXPECT_EQ(test::VirtualSlot(&SequaInterfaceProject::updateActor), 15u);
    EXPECT_EQ(test::VirtualSlot(&SequaInterfaceProject::addJawModifier), 23u);
    EXPECT_EQ(test::VirtualSlot(&SequaInterfaceProject::letterBoxIn), 27u);
    EXPECT_EQ(test::VirtualSlot(&SequaInterfaceProject::scriptEvent), 43u);
    EXPECT_EQ(test::VirtualSlot(&SequaInterfaceProject::query), 44u);
    EXPECT_FALSE(SequaInterfaceProject::Get().query(1, 2));
}

TEST_F(SequaInterfaceProjectTest, NullEntitiesAnswerTheDefaultsAndChangeNothing) {
    // The value 7 marks the outputs, w included, so that any write by a call that should do
    // nothing shows up.
    vec4flt p = V(7, 7, 7, 7);
    mat44flt m;
    for (float& f : m.m) f = 7.0f;
    ChrCntl_ModifierTransform jaw{};
    jaw.rotation.x = 7.0f;
    game.getActorPosition(nullptr, &p);
    game.getActorMatrix(nullptr, &m);
    game.setActorPosition(nullptr, p);
    game.setActorMatrix(nullptr, m);
    game.updateActor(nullptr, 1.0f, true, true);
    game.setMotionScale(nullptr, 2.0f);
    game.setAnimSpeed(nullptr, 2.0f);
    EXPECT_EQ(p.x, 7.0f);
    EXPECT_EQ(p.w, 7.0f);
    EXPECT_EQ(m.m[0], 7.0f);
    EXPECT_EQ(m.m[15], 7.0f);
    EXPECT_FALSE(game.isActorPossessed(nullptr));
    // The 2.0 set above went nowhere: a null entity reads back the neutral scale of 1.
    EXPECT_EQ(game.getMotionScale(nullptr), 1.0f);
    EXPECT_EQ(game.getAnimSpeed(nullptr), 1.0f);
    // A successful add resets the record, so the 7 still in it afterwards shows that the entity is
    // checked before the record is touched.
    EXPECT_FALSE(game.addJawModifier(nullptr, &jaw));
    EXPECT_FALSE(game.removeJawModifier(nullptr, &jaw));
    EXPECT_EQ(jaw.rotation.x, 7.0f);
    // Without a physics world nothing is hit and the outputs stay.
    vec4flt hit = p, normal = p;
    EXPECT_FALSE(game.castRay(V(0, 5, 0), V(0, -5, 0), &hit, &normal));
    EXPECT_EQ(hit.x, 7.0f);
}

TEST_F(SequaInterfaceProjectTest, InitBuildsThePagesAndShutdownRemovesThemByTitle) {
    DebugMenu* top = menus->GetTopMenu();
    const uint32_t before = top->GetNumItems();
    game.init();
    EXPECT_EQ(Page("Sequa"), "Display SequaInfo|Sequa Time Scale (<1 slow, >1 fast)|SequaActor|SequaVfx");
    EXPECT_EQ(Page("SequaActor"), "Display Transform Axis|Display Actor Axis|Display Target Position");
    EXPECT_EQ(Page("SequaVfx"), "Display Transform Axis");
    // The top page gains one line only, because the actor and vfx pages hang below the Sequa page.
    EXPECT_EQ(top->GetNumItems(), before + 1);

    // Each switch turns its own flag, the number keeps its range and step.
    struct Switch {
        const char* page;
        const char* line;
        bool* flag;
    };
    // A line is looked up together with its page, since "Display Transform Axis" appears on two
    // pages and must turn a different flag on each.
    for (const Switch& s : {Switch{"Sequa", "Display SequaInfo", &Sequa::smbDisplayInfo},
                            Switch{"SequaActor", "Display Transform Axis", &SequaActor::smbDisplayActorTransformAxis},
                            Switch{"SequaActor", "Display Actor Axis", &SequaActor::smbDisplayActorAxis},
                            Switch{"SequaActor", "Display Target Position", &SequaActor::smbDisplayTargetPosition},
                            Switch{"SequaVfx", "Display Transform Axis", &SequaVfx::smbDisplayVfxTransformAxis}}) {
        SCOPED_TRACE(std::string(s.page) + "/" + s.line);
        DebugMenuItem* item = Line(s.page, s.line);
        ASSERT_NE(item, nullptr);
        const bool was = *s.flag;
        // The first Select flips the flag and the second flips it back, which also leaves the
        // static as it was for later tests.
        EXPECT_TRUE(item->Select());
        EXPECT_NE(*s.flag, was);
        item->Select();
        EXPECT_EQ(*s.flag, was);
    }
    auto* scale = dynamic_cast<DebugMenuItemFloat*>(Line("Sequa", "Sequa Time Scale (<1 slow, >1 fast)"));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->GetStep(), 0.05f);
    const float kept = Sequa::smTimeScale;
    // 1000 is far more than the range can take in either direction, so the value stops at its
    // limits, 5 and 0.
    scale->Increment(1000);
    EXPECT_EQ(Sequa::smTimeScale, 5.0f);
    scale->Decrement(1000);
    EXPECT_EQ(Sequa::smTimeScale, 0.0f);
    Sequa::smTimeScale = kept;

    // A second init finds the page and builds nothing more.
    {
        // The handler lives in this block only, so the report expected from the second init is
        // caught here and kept apart from later ones.
        test::RecordingAssertHandler asserts;
        game.init();
        EXPECT_EQ(asserts.Expressions(), test::Reported({"0 == debugMenuManager.FindSubMenu(\"Sequa\")"}));
    }
    EXPECT_EQ(top->GetNumItems(), before + 1);

    game.shutdown();
    // One dash for each missing page: shutting down takes the two lower pages away together with
    // the Sequa page.
    EXPECT_EQ(Page("Sequa") + Page("SequaActor") + Page("SequaVfx"), "---");
    EXPECT_EQ(top->GetNumItems(), before);
    game.shutdown();  // nothing left to find
    EXPECT_EQ(top->GetNumItems(), before);

    // Without a top page the check reports and nothing is built.
    menus->SetTopMenu(nullptr);
    test::RecordingAssertHandler asserts;
    game.init();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pTopMenu"}));
    EXPECT_EQ(Page("Sequa"), "-");
}

TEST_F(SequaInterfaceProjectTest, TheWorldSwitchTurnsOnlyTheAnimatedMembersOfGroup4) {
    TestAnimated* animated = MakeAnimated(1);
    Entity* plain = Make(2);
    ASSERT_NE(plain, nullptr);
    auto receives = [](Entity* e) { return (e->GetFlags() & EVENTHANDLER_FLAG_RECEIVES) != 0; };
    ASSERT_TRUE(receives(animated));
    // The switch clears the receiving flag on animated members of the group. The plain entity
    // shows that being an entity is not enough.
    game.disableWorld();
    EXPECT_FALSE(receives(animated));
    EXPECT_TRUE(receives(plain));
    game.enableWorld();
    EXPECT_TRUE(receives(animated));
    // An animated entity outside the group is left alone.
    groups->RemoveFromGroup(animated, Entity::GROUP_ENTITY);
    // The entity was receiving again after enableWorld, so its flag staying set means that the
    // switch did not visit it.
    game.disableWorld();
    EXPECT_TRUE(receives(animated));
}

TEST_F(SequaInterfaceProjectTest, RaysHitWorldCollisionOnTheLayersLayer13Meets) {
    ASSERT_NE(PhysicsManager::Create(), nullptr);
    PhysicsKit::World* world = PhysicsManager::GetSingleton().GetWorld();
    ASSERT_NE(world, nullptr);
    // The ground (top at y = 0) on layer 1, a sphere above it on layer 2,
    // which layer 13 does not meet.
    test::AddGround(*world, CollisionFilter::MakeFilterInfo(1, 31, 0));
    test::AddSphere(*world, test::Point(0, 2, 0), 0.5f, CollisionFilter::MakeFilterInfo(2, 31, 0),
                    PhysicsKit::MOTION_FIXED);
    vec4flt hit = V(9, 9, 9), normal = hit;
    // The ray passes through the sphere, whose top is at y = 2.5, before it gets to the ground. A
    // hit at y = 0 therefore shows that layer 2 was skipped.
    ASSERT_TRUE(game.castRay(V(0, 5, 0), V(0, -5, 0), &hit, &normal));
    EXPECT_NEAR(hit.y, 0.0f, 1e-4f);
    EXPECT_EQ(hit.x, 0.0f);
    EXPECT_EQ(hit.w, 1.0f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-4f);
    // A segment that ends above the ground hits nothing and writes nothing.
    hit = V(9, 9, 9);
    // At x = 3 the segment is clear of the sphere and stops at y = 0.5, half a unit above the
    // ground, so the ray must not be carried on past its end point.
    EXPECT_FALSE(game.castRay(V(3, 5, 0), V(3, 0.5f, 0), &hit, &normal));
    EXPECT_EQ(hit.x, 9.0f);
}

TEST_F(SequaInterfaceProjectTest, ActorOperationsReadAndWriteTheEntity) {
    TestAnimated* a = MakeAnimated(1);
    ASSERT_NE(a->GetAnimViewInfo(), nullptr);
    PostSpawn();
    // Stride with its root taken: its root motion moves the entity.
    ASSERT_TRUE(a->SetAnimation("stride", false, true));
    // The w of 0 given here does not come back: the position is read with w = 1.
    game.setActorPosition(a, V(1, 2, 3, 0));
    vec4flt p = V(0, 0, 0, 0);
    game.getActorPosition(a, &p);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(p.w, 1.0f);

    // A quarter turn about y at (4, 5, 6); the fourth column is 0, 0, 0, 1.
    mat44flt in{};
    // The fourth column holds 9s to show that it is ignored on the way in and filled with 0, 0, 0,
    // 1 on the way out. The third row is the facing and the fourth the position.
    const float rows[16] = {0, 0, -1, 9, 0, 1, 0, 9, 1, 0, 0, 9, 4, 5, 6, 9};
    std::memcpy(in.m, rows, sizeof rows);
    game.setActorMatrix(a, in);
    EXPECT_EQ(a->GetMatrix()->at.x, 1.0f);
    EXPECT_EQ(a->GetPosition().y, 5.0f);
    mat44flt out;
    game.getActorMatrix(a, &out);
    const float expected[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 4, 5, 6, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out.m[i], expected[i]) << i;

    game.setMotionScale(a, 0.5f);
    game.setAnimSpeed(a, 2.0f);
    EXPECT_EQ(game.getMotionScale(a), 0.5f);
    EXPECT_EQ(a->GetRootMotionScale(), 0.5f);
    EXPECT_EQ(game.getAnimSpeed(a), 2.0f);
    // Both scales return to 1 so that the stride below is neither shortened nor sped up.
    game.setMotionScale(a, 1.0f);
    game.setAnimSpeed(a, 1.0f);

    // Only the address matters: it identifies who holds update control, and the same address has
    // to be given to release it.
    int owner = 0;
    EXPECT_FALSE(game.isActorPossessed(a));
    ASSERT_TRUE(a->TakeUpdateControl(&owner));
    EXPECT_TRUE(game.isActorPossessed(a));

    // No step and no force: no tick. Force alone ticks (the view's root
    // motion of the frame appears) without moving; a step with root motion
    // carries the entity along its stride.
    const ChrCntl_RootMotion& motion = a->GetAnimViewInfo()->rootMotion;
    game.updateActor(a, 0.0f, true, false);
    EXPECT_EQ(motion.translation.x, 0.0f);
    EXPECT_EQ(a->GetPosition().x, 4.0f);
    // The tick fills in the root motion, but the flag for applying it is off, so the entity stays
    // at the x = 4 set by the matrix.
    game.updateActor(a, 0.0f, false, true);
    EXPECT_NE(motion.translation.x + motion.translation.z, 0.0f);
    EXPECT_EQ(a->GetPosition().x, 4.0f);
    const QvV3d before = a->GetPosition();
    game.updateActor(a, 1.0f / 60.0f, true, false);
    const QvV3d after = a->GetPosition();
    // Adds up the x and z parts because the quarter turn decides which axis the stride follows.
    EXPECT_GT(std::abs(after.x - before.x) + std::abs(after.z - before.z), 0.5f);
    // The owner is a local variable, so control has to be given back before its address stops
    // being valid.
    a->ReleaseUpdateControl(&owner);
}

// A character of two bones, the second named as a jaw.
ChrCntl_Character* JawCharacter(test::RecordingAllocator& heap, std::vector<std::unique_ptr<test::LoadedImage>>& images) {
    test::CctCharacterDesc desc;
    test::CctSkeletonDesc skeleton;
    // The number is the parent's index, -1 for the root. The jaw is thus bone 1, the index used
    // later to look up its modifier.
    skeleton.bones = {{"root", -1}, {"JO_mandible", 0}};
    desc.skeletons.push_back(skeleton);
    // The caller's list keeps the image alive, because the character returned lies in its bytes.
    // Holding it by pointer keeps its address fixed when the list grows.
    images.push_back(std::make_unique<test::LoadedImage>());
    test::LoadedImage* loaded = images.back().get();
    loaded->bytes = test::BuildCctCharacter(desc);
    loaded->image.base = loaded->bytes.data();
    loaded->image.size = static_cast<uint32_t>(loaded->bytes.size());
    loaded->image.name = "jaw";
    // The pointers have to be fixed up before the character is taken from the image. This is an
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(ChrCntl_FixupPointers(&loaded->image), 1) << loaded->image.error;
    ChrCntl_Character* c = CctImageCharacter(&loaded->image);
    // The maps come from the caller's heap, and the caller must destroy them with that same heap
    // before the image goes.
    ChrCntl_CreateNameMaps(c, &heap);
    return c;
}

TEST_F(SequaInterfaceProjectTest, TheJawModifierNeedsTheJawBoneAndRegistersKind5) {
    TestAnimated* plain = MakeAnimated(1);
    ChrCntl_ModifierTransform jaw{};
    jaw.rotation.x = 7.0f;
    // This entity's skeleton has no jaw bone, so the call fails before it resets the record or
    // registers anything.
    EXPECT_FALSE(game.addJawModifier(plain, &jaw));
    EXPECT_EQ(ChrCntl_GetNumBoneModifiers(plain->GetAnimViewInfo()), 0);
    EXPECT_EQ(jaw.rotation.x, 7.0f);

    ChrCntl_Character* original = test::g_character;
    // Entities are built from this global character, so it is swapped before the second one is
    // made. The first keeps the character it was built on.
    test::g_character = JawCharacter(cctHeap, images);
    TestAnimated* talker = MakeAnimated(2);
    ASSERT_NE(talker->GetAnimViewInfo(), nullptr);
    // Together with the 7 still in the rotation, this gives the record something to lose in both
    // parts when it is reset.
    jaw.translation.y = 3.0f;
    ASSERT_TRUE(game.addJawModifier(talker, &jaw));
    // The record starts as no turn at all.
    EXPECT_EQ(jaw.rotation.x, 0.0f);
    EXPECT_EQ(jaw.rotation.w, 1.0f);
    EXPECT_EQ(jaw.translation.y, 0.0f);
    const ChrCntl_ModifierTransform* found = nullptr;
    uint32_t flags = 0;
    ChrCntl_FindBoneModifier(talker->GetAnimViewInfo(), 1, &found, &flags);
    // The modifier is held by address and not copied, so the caller's record must stay in place
    // until it is removed.
    EXPECT_EQ(found, &jaw);
    EXPECT_EQ(flags, 5u);
    EXPECT_TRUE(game.removeJawModifier(talker, &jaw));
    EXPECT_EQ(ChrCntl_GetNumBoneModifiers(talker->GetAnimViewInfo()), 0);

    // The order matters. The entities go first, while the jaw character they use still exists;
    // then its name maps go back to the heap they came from. The global is set back last, because
    // the destroy call still reads the jaw character through it.
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    sim.reset();
    ChrCntl_DestroyNameMaps(test::g_character, &cctHeap);
    test::g_character = original;
}

TEST_F(SequaInterfaceProjectTest, TheScreenEffectsDriveTheirTracks) {
    struct Case {
        const char* what;
        std::function<void()> call;
        // The return type is a reference, and the lambdas below spell it out, since a deduced type
        // would hand back a copy of the track.
        std::function<ScreenEffect&()> track;
        bool active;
        // 0 for an effect that comes on and 1 for one that goes off. The fades follow the same
        // rule for the dark screen: fading out is 0, fading in is 1.
        uint32_t direction;
        float duration;
    };
    ScreenFadeManager& f = *fades;
    // The rows run in order on shared tracks: each effect begins before it ends, and the colour of
    // the last fade is read after the loop. The focus calls drive the second bloom track.
    const std::vector<Case> cases = {
        {"letterBoxIn", [&] { game.letterBoxIn(0.5f); }, [&]() -> ScreenEffect& { return f.GetLetterbox(); }, true, 0, 0.5f},
        {"screenBlurBegin", [&] { game.screenBlurBegin(true, true, 0.25f); }, [&]() -> ScreenEffect& { return f.GetBlur(); }, true, 0, 0.25f},
        {"screenBloomBegin", [&] { game.screenBloomBegin(false, false, 0.0f); }, [&]() -> ScreenEffect& { return f.GetBloom(); }, true, 0, 0.0f},
        {"screenFocusBegin", [&] { game.screenFocusBegin(true, true, 1.5f); }, [&]() -> ScreenEffect& { return f.GetSecondBloom(); }, true, 0, 1.5f},
        {"letterBoxOut", [&] { game.letterBoxOut(2.0f); }, [&]() -> ScreenEffect& { return f.GetLetterbox(); }, true, 1, 2.0f},
        {"screenBlurEnd", [&] { game.screenBlurEnd(0.0f); }, [&]() -> ScreenEffect& { return f.GetBlur(); }, true, 1, 0.0f},
        {"screenBloomEnd", [&] { game.screenBloomEnd(0.75f); }, [&]() -> ScreenEffect& { return f.GetBloom(); }, true, 1, 0.75f},
        {"screenFocusEnd", [&] { game.screenFocusEnd(3.0f); }, [&]() -> ScreenEffect& { return f.GetSecondBloom(); }, true, 1, 3.0f},
        {"screenFadeOut", [&] { game.screenFadeOut(1.0f, 0.5f, 0.0f, 2.0f); }, [&]() -> ScreenEffect& { return f.GetFade(); }, true, 0, 2.0f},
        {"screenFadeIn", [&] { game.screenFadeIn(0.0f, 0.25f, 1.0f, 4.0f); }, [&]() -> ScreenEffect& { return f.GetFade(); }, true, 1, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        ScreenEffect& e = c.track();
        // Nothing updates the tracks between the call and this check, so an effect with a duration
        // of 0 still counts as active.
        EXPECT_EQ(e.IsActive(), c.active);
        EXPECT_EQ(e.GetDirection(), c.direction);
        EXPECT_EQ(e.GetDuration(), c.duration);
        if (std::string(c.what) == "screenFadeOut") {
            const uint8_t* rgba = e.GetColour();
            // Components are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and is stored as
            // 127. Alpha is always 255 here.
            EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{255, 127, 0, 255}));
        }
    }
    // The colour of the last row, screenFadeIn, where 0.25 gives 63.75 and is stored as 63.
    const uint8_t* faded = f.GetFade().GetColour();
    EXPECT_EQ(std::vector<int>(faded, faded + 4), (std::vector<int>{0, 63, 255, 255}));

    // Amounts and tints go to blur, bloom and focus alone; components
    // outside 0 to 1 keep the low byte of their truncation.
    game.setScreenBlurAmount(0.3f);
    game.setScreenBloomAmount(0.6f);
    game.setScreenFocusAmount(0.9f);
    game.setScreenBlurColour(0.2f, 0.4f, 0.6f);
    // 2.0 gives 510, whose low byte is 254; -1.0 gives -255, whose low byte is 1; and 0.999 gives
    // 254.7, cut to 254.
    game.setScreenBloomColour(2.0f, -1.0f, 0.999f);
    game.setScreenFocusColour(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(f.GetBlur().GetAmount(), 0.3f);
    EXPECT_EQ(f.GetBloom().GetAmount(), 0.6f);
    EXPECT_EQ(f.GetSecondBloom().GetAmount(), 0.9f);
    // The fade and the letterbox, checked here and below, show that the setters reach no track but
    // their own.
    EXPECT_EQ(f.GetFade().GetAmount(), 1.0f);
    auto colour = [](const ScreenEffect& e) { return std::vector<int>(e.GetColour(), e.GetColour() + 4); };
    EXPECT_EQ(colour(f.GetBlur()), (std::vector<int>{51, 102, 153, 255}));
    EXPECT_EQ(colour(f.GetBloom()), (std::vector<int>{254, 1, 254, 255}));
    EXPECT_EQ(colour(f.GetSecondBloom()), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(colour(f.GetLetterbox()), (std::vector<int>{0, 0, 0, 255}));

    // Without a fade manager the operations do nothing.
    fades.reset();
    game.screenFadeOut(1.0f, 1.0f, 1.0f, 1.0f);
    game.setScreenBlurColour(1.0f, 1.0f, 1.0f);
}

TEST_F(SequaInterfaceProjectTest, ScriptEventsLoadAndUnloadStreamsReadingOnlyTheirLength) {
    const std::vector<std::string> names = {"town_a", "town_b", "town_c"};
    struct Case {
        const char* what;
        std::string data;  // copied into a buffer of exactly its length
        int8_t size;
        const char* queued;
    };
    // The size alone decides what is read: 8 characters of "town_b,12" are "town_b,1", so the
    // value is 1. Without a comma the value is 0, and 65537 keeps its low 16 bits, which are 1. A
    // size of zero or less queues nothing.
    for (const Case& c : {Case{"name and value", "town_a,3", 8, "town_a:3 "},
                          Case{"no comma", "town_a", 6, "town_a:0 "},
                          Case{"length cuts the value", "town_b,12", 8, "town_b:1 "},
                          Case{"length cuts the name", "town_cXYZ", 6, "town_c:0 "},
                          Case{"value wraps to 16 bits", "town_a,65537", 12, "town_a:1 "},
                          Case{"negative length", "town_a,3", -5, ""},
                          Case{"zero length", "town_a,3", 0, ""}}) {
        SCOPED_TRACE(c.what);
        // No terminator after the data: a read past it is caught.
        std::unique_ptr<char[]> raw(new char[c.data.size()]);
        std::memcpy(raw.get(), c.data.data(), c.data.size());
        game.scriptEvent(SequaInterfaceProject::SCRIPT_EVENT_LOAD_STREAM, c.size, raw.get());
        EXPECT_EQ(Queued(names), c.queued);
        // Empties the queue, so that the next case cannot pass on a stream left by this one.
        streams->Reset();
    }

    // The longest event: 127 characters, all name.
    const std::string longest(127, 'n');
    std::unique_ptr<char[]> raw(new char[longest.size()]);
    std::memcpy(raw.get(), longest.data(), longest.size());
    game.scriptEvent(SequaInterfaceProject::SCRIPT_EVENT_LOAD_STREAM, 127, raw.get());
    EXPECT_NE(streams->FindStream(longest.c_str()), 0u);
    streams->Reset();

    // Type 1 unloads a queued stream of the name, and nothing else.
    ASSERT_NE(streams->QueueStream("town_a"), 0u);
    ASSERT_NE(streams->QueueStream("town_b"), 0u);
    // With size 9 the whole text is the name, and no such stream is queued. With size 6 the same
    // text names "town_a", which is removed. Both streams were queued without a priority, and the
    // 32768 shown is what they then get.
    game.scriptEvent(SequaInterfaceProject::SCRIPT_EVENT_UNLOAD_STREAM, 9, "town_axyz");
    EXPECT_EQ(Queued(names), "town_a:32768 town_b:32768 ");
    game.scriptEvent(SequaInterfaceProject::SCRIPT_EVENT_UNLOAD_STREAM, 6, "town_axyz");
    EXPECT_EQ(Queued(names), "town_b:32768 ");

    // Other types are reported and change nothing.
    for (int8_t type : {int8_t{2}, int8_t{-1}}) {
        test::RecordingAssertHandler asserts;
        game.scriptEvent(type, 6, "town_c");
        std::vector<std::string> messages;
        for (const test::RecordedAssert& a : asserts.reports) messages.push_back(a.message);
        EXPECT_EQ(messages, test::Reported({"Unsupported Sequa event " + std::to_string(type) + " found\n"}));
    }
    // The rejected events named "town_c", which must not appear in the queue, and "town_b" must
    // still be there.
    EXPECT_EQ(Queued(names), "town_b:32768 ");

    // Without a stream manager nothing happens.
    streams.reset();
    // Both types are tried, as each needs the manager; the test passes by getting through them.
    game.scriptEvent(SequaInterfaceProject::SCRIPT_EVENT_LOAD_STREAM, 8, "town_a,3");
    game.scriptEvent(SequaInterfaceProject::SCRIPT_EVENT_UNLOAD_STREAM, 6, "town_a");
}

}  // namespace
