// Coronas, the flares and screen effects attached to them, and the screen
// effect's own records.
#include "pyra/src/types/teffectcorona.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "pyra/src/types/teffectflare.h"
#include "pyra/src/types/teffectscreen.h"
#include "pyra/xbox/gluescreen.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/effectmix.h"

namespace {

using test::InitWriter;
using CoronaData = test::EffectData<TEffectCorona::kInitSize>;
using FlareData = test::EffectData<TEffectFlare::kInitSize>;
using ScreenData = test::EffectData<TEffectScreen::kInitSize>;

// Each test gets the corona, flare and screen types registered and the hub reset on both sides.
// Spawn builds a sequence from a list of events and runs one update, so that the effects exist and
// flares have had their chance to join a corona before the test looks at them.
class TEffectCoronaTest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be
        // checked here before anything is registered on a half-built fixture.
        if (HasFatalFailure()) return;
        SFXHub_Reset();
        ASSERT_TRUE(VFXRegisterEffectType(VFXCoronaType()));
        ASSERT_TRUE(VFXRegisterEffectType(VFXFlareType()));
        ASSERT_TRUE(VFXRegisterEffectType(VFXScreenType()));
    }
    void TearDown() override {
        test::PyraTest::TearDown();
        // Checked after the base teardown, so a corona that outlives its cleanup fails the test
        // that left it behind.
        EXPECT_EQ(TEffectCorona::First(), nullptr);
        SFXHub_Reset();
    }
    static CoronaData Corona(float alpha) {
        CoronaData d;
        d.Put(28, 1.0f).Put(32, 1.0f).Put(36, 1.0f).Put(40, 1.0f).Put(44, alpha);
        return d;
    }
    // Events in order, each {type, data, size}; spawned and updated once.
    struct Ev {
        uint32_t type;
        // Borrowed: the bytes must stay alive until Spawn returns.
        const void* data;
        uint32_t size;
    };
    TFXSequencer* Spawn(std::initializer_list<Ev> events, int32_t layer = 0) {
        InitWriter w;
        // The version comes from the registered type, so a type has to be registered before it can
        // be spawned here.
        for (const Ev& e : events) w.Event(w.Effect(e.type, GetType(e.type)->version, 0, e.size, e.data), 0, 0.0f);
        if (layer != 0) w.Layer(layer);
        mat44flt m;
        mat44flt_Identity(&m);
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        // The first update fires the events; until then Events() has no instances to examine. A
        // failed spawn skips it and hands the null on to the caller.
        if (seq != nullptr) TFXSequencer::UpdateAll(0.05f);
        return seq;
    }
    // Walks the corona's singly linked list from its head, so the result shows the order as well
    // as the members. For flares spawned here the argument equals the index of their event. A
    // corona with nothing attached gives an empty vector.
    static std::vector<uint16_t> AttachedArgs(const TEffectCorona* c) {
        std::vector<uint16_t> args;
        for (const TEffectScreenSpace* e = c->pAttached; e != nullptr; e = e->pNextAttached) args.push_back(e->argument);
        return args;
    }
};

// The id packs its four characters with the first in the highest byte: ".flc" is 0x2E666C63, the
// value the first test expects of the corona type.
constexpr uint32_t kCorona = VFXTypeId(".flc");
constexpr uint32_t kFlare = VFXTypeId(".flr");
constexpr uint32_t kScreen = VFXTypeId(".scr");

TEST_F(TEffectCoronaTest, FlaresJoinTheFirstEarlierCoronaOfTheirSequenceInEventOrder) {
    EXPECT_EQ(VFXCoronaType()->type, 0x2E666C63u);
    EXPECT_EQ(VFXFlareType()->flags, kSFXTypeFlag_NoSubmit);
    EXPECT_EQ(VFXScreenType()->version, 2u);
    const CoronaData c = Corona(1.0f);
    const FlareData f;
    const Ev flare{kFlare, f.bytes, sizeof f.bytes};
    TFXSequencer* other = Spawn({{kCorona, c.bytes, sizeof c.bytes}});
    // Event 0 is a flare ahead of the corona, event 1 the corona, and events 2 to 5 are flares
    // after it.
    TFXSequencer* seq = Spawn({flare, {kCorona, c.bytes, sizeof c.bytes}, flare, flare, flare, flare});
    ASSERT_NE(seq, nullptr);
    ASSERT_NE(other, nullptr);
    auto* corona = static_cast<TEffectCorona*>(seq->Events()[1].pEffectInstance);
    ASSERT_NE(corona, nullptr);
    // The older sequence's corona heads the global list and the new one ends it. A flare that took
    // the first corona without comparing sequences would therefore join the wrong one.
    EXPECT_EQ(TEffectCorona::First()->pSeq, other);
    EXPECT_EQ(corona->Next(), nullptr);
    // Event 0 comes before the corona and never joins it.
    EXPECT_EQ(AttachedArgs(corona), (std::vector<uint16_t>{2, 3, 4, 5}));
    EXPECT_FALSE(static_cast<TEffectFlare*>(seq->Events()[0].pEffectInstance)->IsAttached());
    // A finished flare leaves on its next update; a restarted one comes back in order.
    auto* three = static_cast<TEffectFlare*>(seq->Events()[3].pEffectInstance);
    three->Stop();
    three->Update(0.05f);
    EXPECT_EQ(AttachedArgs(corona), (std::vector<uint16_t>{2, 4, 5}));
    // The flag is cleared by hand, and the next update has to put 3 back between 2 and 4; a plain
    // append would give 2, 4, 5, 3.
    three->effectFlags &= ~kSFXEffectFlag_Finished;
    three->Update(0.05f);
    EXPECT_EQ(AttachedArgs(corona), (std::vector<uint16_t>{2, 3, 4, 5}));
    // The corona's going detaches its flares, which run on unattached.
    TFXSequencer::Destroy(other);
    // The slot is emptied before the instance is released by hand, so that the sequence is not
    // left pointing at it.
    seq->Events()[1].pEffectInstance = nullptr;
    TEffect::Release(corona);
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
    for (int i = 2; i < 6; ++i) EXPECT_FALSE(static_cast<TEffectFlare*>(seq->Events()[i].pEffectInstance)->IsAttached());
}

TEST_F(TEffectCoronaTest, AlphaFollowsTheBindingAndAFinishedCoronaIsNoLongerSubmitted) {
    CoronaData c = Corona(1.7f);
    // The lifetime that the two steps of 0.1 below run past. The flag is still expected to be
    // clear after the first of them and set only after the second.
    c.Put(24, 0.1f);
    TFXSequencer* seq = Spawn({{kCorona, c.bytes, sizeof c.bytes}});
    ASSERT_NE(seq, nullptr);
    auto* corona = static_cast<TEffectCorona*>(seq->Events()[0].pEffectInstance);
    ASSERT_NE(corona, nullptr);
    EXPECT_EQ(corona->alpha, 1.0f);  // clamped
    corona->Update(0.1f);
    EXPECT_EQ(corona->effectFlags & kSFXEffectFlag_NoSubmit, 0u);
    corona->Update(0.1f);
    EXPECT_NE(corona->effectFlags & kSFXEffectFlag_NoSubmit, 0u);
}

TEST_F(TEffectCoronaTest, FlareSidesAndMissingTextures) {
    // Shape 1 holds the stored count within 3 to 32: 2 gives 3, 40 gives 32 and 5 stays 5. Shape 2
    // comes out even and no lower than 4: 5 goes up to 6, 0 gives 4 and 33 ends at 32.
    struct Case {
        uint8_t shape, stored;
        int32_t sides;
    } cases[] = {{1, 2, 3}, {1, 40, 32}, {2, 5, 6}, {1, 5, 5}, {2, 33, 32}, {2, 0, 4}};
    for (const Case& c : cases) EXPECT_EQ(TEffectFlare::Sides(c.shape, c.stored), c.sides) << int(c.stored);

    // A flare or screen without its texture is discarded; a corona goes on without its sprite.
    const VFXGuid missing = VFXName::FromText("nosuch");
    FlareData f;
    std::memcpy(f.bytes, missing.u.ui8, 16);
    ScreenData s;
    // The screen record has its texture name at offset 8, behind the two floats of its detail
    // fade; the corona and flare records begin with theirs.
    std::memcpy(s.bytes + 8, missing.u.ui8, 16);
    CoronaData c = Corona(1.0f);
    std::memcpy(c.bytes, missing.u.ui8, 16);
    // The budgets are static and earlier tests may have spent them, so they are read before the
    // spawn. One warning takes 1 off, and a budget already at 0 stays at 0.
    const int32_t coronaBudget = TEffectCorona::WarningsLeft();
    const int32_t flareBudget = TEffectFlare::WarningsLeft();
    TFXSequencer* seq = Spawn({{kCorona, c.bytes, sizeof c.bytes}, {kFlare, f.bytes, sizeof f.bytes},
                               {kScreen, s.bytes, sizeof s.bytes}});
    ASSERT_NE(seq, nullptr);
    EXPECT_NE(seq->Events()[0].pEffectInstance, nullptr);
    EXPECT_EQ(seq->Events()[1].pEffectInstance, nullptr);
    EXPECT_EQ(seq->Events()[2].pEffectInstance, nullptr);
    EXPECT_EQ(TEffectCorona::WarningsLeft(), coronaBudget > 0 ? coronaBudget - 1 : 0);
    EXPECT_EQ(TEffectFlare::WarningsLeft(), flareBudget > 0 ? flareBudget - 1 : 0);
    bool screenWarned = false;
    for (const std::string& w : Warnings()) screenWarned |= w.find("TEffectScreen: cannot find texture nosuch") != std::string::npos;
    EXPECT_EQ(screenWarned, test::kReportsChecks);
}

TEST_F(TEffectCoronaTest, ScreenLayersDetailFadeAndModes) {
    // Only the selector's sign counts in these cases: below zero gives layer 5, zero 9 and above
    // zero 13. The screen spawned below with layer 4 therefore lands on 13.
    struct LayerCase {
        int32_t selector;
        uint16_t layer;
    } layers[] = {{-3, 5}, {-1, 5}, {0, 9}, {1, 13}, {4, 13}};
    for (const LayerCase& c : layers) EXPECT_EQ(TEffectScreen::ScreenLayer(c.selector), c.layer) << c.selector;

    ScreenData d;
    d.Put(0, 0.2f).Put(4, 0.6f).Put(36, 1.0f).Put(40, 0.5f).Put(44, 0.25f);
    d.Put(48, 1.0f).Put(56, 1.0f).Put(64, 0.0f).Put(68, 1.0f);  // value 1
    TFXSequencer* seq = Spawn({{kScreen, d.bytes, sizeof d.bytes}}, 4);
    ASSERT_NE(seq, nullptr);
    auto* screen = static_cast<TEffectScreen*>(seq->Events()[0].pEffectInstance);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->layer, 13);
    // The fade is a ramp between the floats at offsets 0 and 4, here 0.2 and 0.6: a detail of 0.4
    // gives (0.4 - 0.2) / (0.6 - 0.2) = 0.5, and 0.9 is held at 1.
    struct FadeCase {
        float detail, fade;
    } fades[] = {{0.2f, 0.0f}, {0.4f, 0.5f}, {0.9f, 1.0f}};
    for (const FadeCase& c : fades) EXPECT_NEAR(screen->DetailFade(c.detail), c.fade, 1e-6f) << c.detail;

    // The passes each mode calls draw on the device:
    // tests/pyra/xbox/gluescreenpasses_test.cpp.
}

// An owner holding a packed data block of float items.
class PackedOwner : public VFXRCBase {
public:
    explicit PackedOwner(std::initializer_list<std::pair<uint32_t, float>> items) {
        std::vector<SFXPackedNode> nodes;
        // All values go in before any address is taken, because a growing vector would move them
        // and leave the nodes pointing at freed memory.
        for (const auto& item : items) values.push_back(item.second);
        uint32_t i = 0;
        for (const auto& item : items) nodes.push_back({item.first, 4, &values[i++], nullptr});
        // Linked only once the vector is full, for the same reason. Writing n + 1 < size keeps an
        // empty list from wrapping below zero.
        for (size_t n = 0; n + 1 < nodes.size(); ++n) nodes[n].next = &nodes[n + 1];
        // The nodes end with the constructor, while the values they point to stay in the object
        // beside the block.
        block = SFXHub_BuildPackedData(nodes.empty() ? nullptr : nodes.data());
    }
    ~PackedOwner() override { SFXHub_FreePackedData(block); }
    const void* GetPackedData() override { return block; }
    std::vector<float> values;
    void* block = nullptr;
};

TEST_F(TEffectCoronaTest, ScreenOwnerValuesColourTheGradeAndGlowPasses) {
    ScreenData d;
    d.Put(0, 0.0f).Put(4, 0.0f).Put(36, 1.0f).Put(40, 0.5f).Put(44, 0.25f);
    d.Put(48, 0.4f).Put(56, 0.4f).Put(64, 0.0f).Put(68, 1.0f);  // value 0.4
    TFXSequencer* seq = Spawn({{kScreen, d.bytes, sizeof d.bytes}});
    ASSERT_NE(seq, nullptr);
    auto* screen = static_cast<TEffectScreen*>(seq->Events()[0].pEffectInstance);
    ASSERT_NE(screen, nullptr);
    screen->intensity = 0.5f;  // level alpha A
    // The order of the cases matters. The second sets the grade's alpha factor to 0.5, giving 0.5
    // x 0.5 = 0.25; the next two omit item 4 and still expect 0.25. With no owner the kept factor
    // is not applied, so the first glow case is back at 0.5. With item 18 the value 0.4 comes in,
    // and 0.4 x 0.5 = 0.2.
    struct Case {
        const char* what;
        uint8_t mode;
        // The list only refers to its items; bracing them directly into the array keeps them alive
        // as long as the array itself.
        std::initializer_list<std::pair<uint32_t, float>> items;  // empty: no owner
        vec4flt colour;
    };
    // Each case's owner follows the one before: what a block lacks keeps
    // the value the last one gave.
    const Case cases[] = {
        {"grade without an owner: the level alpha", 8, {}, {{1.0f, 0.5f, 0.25f}, 0.5f}},
        {"grade: the owner's alpha factor", 8, {{4, 0.5f}}, {{1.0f, 0.5f, 0.25f}, 0.25f}},
        {"grade: the owner's colour once item 5 is set",
         8,
         {{1, 0.2f}, {2, 0.3f}, {3, 0.4f}, {5, 1.0f}},
         {{0.2f, 0.3f, 0.4f}, 0.25f}},
        {"grade: item 5 cleared, the init colour again", 8, {{5, 0.0f}}, {{1.0f, 0.5f, 0.25f}, 0.25f}},
        {"glow without an owner: the level alpha", 2, {}, {{1.0f, 0.5f, 0.25f}, 0.5f}},
        {"glow: the owner's alpha factor", 2, {{17, 0.5f}}, {{1.0f, 0.5f, 0.25f}, 0.25f}},
        {"glow: item 18 takes the value", 2, {{18, 1.0f}}, {{1.0f, 0.5f, 0.25f}, 0.2f}},
        {"a flash reads no owner values", 0, {{4, 0.1f}, {17, 0.1f}}, {{1.0f, 0.5f, 0.25f}, 0.5f}},
    };
    for (const Case& c : cases) {
        // Byte 24 of the init data is the mode. It is changed in place so that one spawned screen,
        // with its intensity of 0.5, serves all the cases.
        std::memcpy(const_cast<uint8_t*>(screen->pInit) + 24, &c.mode, 1);
        seq->pcontext = c.items.size() != 0 ? new PackedOwner(c.items) : nullptr;
        const vec4flt colour = screen->RenderColour(nullptr);
        EXPECT_FLOAT_EQ(colour.x, c.colour.x) << c.what;
        EXPECT_FLOAT_EQ(colour.y, c.colour.y) << c.what;
        EXPECT_FLOAT_EQ(colour.z, c.colour.z) << c.what;
        EXPECT_FLOAT_EQ(colour.w, c.colour.w) << c.what;
    }
    // Leaves the sequence without an owner before the fixture tears it down.
    seq->pcontext = nullptr;
}

}  // namespace
