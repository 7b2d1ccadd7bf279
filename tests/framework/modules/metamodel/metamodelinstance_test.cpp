/*
 * Drives metamodel instances through changes of their variables and checks which state shows and
 * in what order things are made and torn down. Lamp describes the model; the manager maps its
 * state class to MakeState, and Owner makes a Component for each supported part. Components,
 * states and both factories append to one shared log, which the tests compare as a string and
 * empty through Log. The manager must exist before an instance is made, and instances must be
 * destroyed before the model and manager go.
 */
#include "framework/modules/metamodel/metamodelinstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/modules/metamodel/entitycallback.h"
#include "framework/modules/metamodel/metamodelmgr.h"
#include "tests/support/configuration.h"
#include "tests/support/metamodelwriter.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvframe.h"

namespace {

// A global because components and states are created deep inside the instance, where the fixture
// can't be passed in. Entries are separated by a space, so an expected string ends with one too.
std::string g_log;

class Component : public IEntityCallback {
public:
    uint32_t GetTypeId() const override { return 0; }
    // A component owns a frame from the start and hangs it under the parent when one is given.
    // Without a parent, the instance has to attach it.
    Component(std::string name, QvFrame* parent) : m_name(std::move(name)), m_frame(QvFrameCreate()) {
        if (parent != nullptr) QvFrameAddChild(parent, m_frame);
    }
    ~Component() override {
        g_log += "destroy:" + m_name + " ";
        QvFrameDestroy(m_frame);
    }
    // The added apostrophe tells a cloned component from one the owner created, which is how the
    // clone test sees both in one log.
    IEntityCallback* Clone(QvFrame* parent) override {
        g_log += "clone:" + m_name + " ";
        return new Component(m_name + "'", parent);
    }
    void Update() override { g_log += "update:" + m_name + " "; }
    // Enabling and disabling are not logged, so they don't disturb the order strings; tests ask
    // IsEnabled through the instance instead.
    void Enable() override { m_enabled = true; }
    void Disable() override { m_enabled = false; }
    bool IsEnabled() const override { return m_enabled; }
    QvFrame* Frame() const { return m_frame; }

private:
    std::string m_name;
    QvFrame* m_frame;
    bool m_enabled = false;
};

class Owner : public IMetaModelOwner {
public:
    Entity* GetEntity() override { return nullptr; }
    IEntityCallback* Create(const MM_Part& part, QvFrame* parent) override {
        // Logged before the decision, so a refused part still leaves its trace.
        g_log += std::string("create:") + part.GetName() + " ";
        return refuse ? nullptr : new Component(part.GetName(), parent);
    }
    bool refuse = false;
};

class LoggingState : public MetaModelState {
public:
    using MetaModelState::MetaModelState;
    // The name is read from the record while the state is being deleted, so the model's block has
    // to outlive its states.
    ~LoggingState() override { g_log += std::string("delete:") + record.GetName() + " "; }
    void OnEnter(MetaModelInstance*) override { g_log += std::string("enter:") + record.GetName() + " "; }
    void OnExit(MetaModelInstance*) override { g_log += std::string("exit:") + record.GetName() + " "; }
};

MetaModelState* MakeState(const MM_State& record, IMetaModelOwner* owner) {
    g_log += std::string("new:") + record.GetName() + " ";
    return new LoggingState(record, owner);
}

const uint32_t kSpeed = CommonHash("speed");
const uint32_t kArmed = CommonHash("armed");
const uint32_t kDistance = CommonHash("distance");

// Near (distance < 10) shows two parts; far shows one; "Idle" (speed 0 and
// not armed) comes first. "Unbound" has no factory.
test::MMDesc Lamp() {
    test::MMDesc d;
    d.assets = {{"hi", "hi.msh", "TOVU_MESH"}, {"lo", "lo.msh", "TOVU_MESH"}};
    // "shadow" is given the hash of "speed" on purpose, to make two variables answer to one hash.
    d.variables = {{"speed", MM_TYPE_UINT32}, {"armed", MM_TYPE_BOOL}, {"distance", MM_TYPE_FLOAT},
                   {"shadow", MM_TYPE_UINT32, CommonHash("speed")}, {"label", MM_TYPE_STRING}};
    d.parts = {{"bulb", 0, 0}, {"shade", 0, 1}, {"glow", 2, 0}, {"stub", 0, 1}};
    // The order is the priority: the first state whose predicates all hold is chosen. With
    // everything at zero that is Idle, although Near (0 < 10) would hold as well.
    d.states = {{"Idle", "Lamp", {3}, {{0, MM_OP_EQUAL, 0}, {1, MM_OP_EQUAL, 0}}, {}},
                {"Text", "Lamp", {}, {{4, MM_OP_EQUAL, 0}}, {}},
                {"Unbound", "Nobody", {}, {{0, MM_OP_EQUAL, 7}}, {}},
                {"Near", "Lamp", {0, 1, 2}, {{2, MM_OP_LESS, test::FloatBits(10.0f)}}, {}},
                {"Far", "Lamp", {1}, {{2, MM_OP_GREATER_EQUAL, test::FloatBits(10.0f)}}, {}}};
    return d;
}

class MetaModelInstanceTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        ReportInit();
        ReportAddTarget(0, &reports);
        manager = std::make_unique<MetaModelMgr>(&allocator);
        // The hash must match the class name "Lamp" used by the states. "Nobody" is left without a
        // factory for the Unbound case.
        manager->RegisterStateFactory(CommonHash("Lamp"), MakeState);
        Use(Lamp());
        g_log.clear();
    }
    void TearDown() override {
        // The model and manager go first, so that the allocator check after them catches any
        // instance a test forgot to destroy.
        if (model != nullptr) MetaModel::Destroy(model);
        manager.reset();
        EXPECT_TRUE(allocator.live.empty());
        ReportInit();
        test::StartedEngineTest::TearDown();
    }
    void Use(const test::MMDesc& d) {
        // The old model reads the old block, so it is destroyed before the block is replaced.
        if (model != nullptr) MetaModel::Destroy(model);
        block = test::MetaModelBlock(d);
        model = MetaModel::FixupPointers(block.data(), static_cast<uint32_t>(block.size()));
        ASSERT_NE(model, nullptr);
    }
    std::string Log() {
        std::string out = g_log;
        g_log.clear();
        return out;
    }
    static const char* StateName(const MetaModelInstance* instance) {
        return instance->GetState() != nullptr ? instance->GetState()->record.GetName() : "-";
    }

    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    test::RecordingAllocator allocator;
    std::unique_ptr<MetaModelMgr> manager;
    std::vector<uint8_t> block;
    MetaModel* model = nullptr;
    Owner owner;
};

TEST_F(MetaModelInstanceTest, ConstructionEvaluatesAndTransitionsKeepTheirOrder) {
    MetaModelInstance* instance = MetaModelInstance::Create(&owner, model);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(StateName(instance), "Idle");
    // Parts are created and updated before the state is entered, so OnEnter can count on its
    // components being there.
    EXPECT_EQ(Log(), "new:Idle create:stub update:stub enter:Idle ");

    // Leaving Idle: distance 0 < 10 picks Near; the unsupported part is skipped.
    EXPECT_TRUE(instance->SetUInt32(kSpeed, 3));
    EXPECT_STREQ(StateName(instance), "Near");
    // The old state is fully gone before the new one is made. Updates run in the reverse of
    // creation, shade before bulb, and "glow" of type 2 never reaches the owner.
    EXPECT_EQ(Log(), "exit:Idle destroy:stub delete:Idle new:Near create:bulb create:shade "
                     "update:shade update:bulb enter:Near ");
    // A change that keeps the state, and a set to the same value, do nothing.
    EXPECT_TRUE(instance->SetFloat(kDistance, 5.0f));
    EXPECT_TRUE(instance->SetFloat(kDistance, 5.0f));
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(instance->SetFloat(kDistance, 30.0f));
    EXPECT_STREQ(StateName(instance), "Far");
    // A NaN fails both ordered predicates: nothing holds and nothing shows.
    Log();
    EXPECT_TRUE(instance->SetFloat(kDistance, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_STREQ(StateName(instance), "-");
    EXPECT_EQ(instance->GetComponents(), nullptr);
    EXPECT_FALSE(instance->IsAnyComponentEnabled());
    EXPECT_EQ(Log(), "exit:Far destroy:shade delete:Far ");
    MetaModelInstance::Destroy(instance);
    // No state was showing any more, so destroying the instance has nothing left to exit or
    // delete.
    EXPECT_EQ(Log(), "");
}

TEST_F(MetaModelInstanceTest, VariablesAreFoundByTheFirstHash) {
    MetaModelInstance* instance = MetaModelInstance::Create(&owner, model);
    ASSERT_NE(instance, nullptr);
    // "shadow" shares the hash of "speed": the first in variable order answers.
    EXPECT_EQ(instance->FindVariable(kSpeed)->var, model->GetVariable(0));
    EXPECT_TRUE(instance->SetUInt32(kSpeed, 9));
    uint32_t u = 0;
    EXPECT_TRUE(instance->GetUInt32(kSpeed, u));
    EXPECT_EQ(u, 9u);
    // Starts as true so that the false read below must have come from the instance. In the same
    // way, f further down keeps its 1.0 when the lookup fails.
    bool b = true;
    EXPECT_TRUE(instance->GetBool(kArmed, b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(instance->HasVariable(CommonHash("missing")));
    EXPECT_FALSE(instance->SetFloat(CommonHash("missing"), 1.0f));
    float f = 1.0f;
    EXPECT_FALSE(instance->GetFloat(CommonHash("missing"), f));
    EXPECT_EQ(f, 1.0f);
    MetaModelInstance::Destroy(instance);
}

TEST_F(MetaModelInstanceTest, AStringPredicateFailsAndAStateWithoutFactoryShowsNothing) {
    MetaModelInstance* instance = MetaModelInstance::Create(&owner, model);
    ASSERT_NE(instance, nullptr);
    // Idle fails; "Text" tests a string variable (asserts, fails); Unbound holds.
    instance->SetUInt32(kSpeed, 7);
    // Unbound holds because speed is 7, and the search ends there: the instance shows nothing
    // rather than falling through to Near, which would also hold at distance 0.
    EXPECT_STREQ(StateName(instance), "-");
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(asserts.reports.empty());
        // This is the first assert because Idle held at construction, so the string predicate
        // wasn't reached until speed changed.
        EXPECT_EQ(asserts.reports[0].message, "Unsupported value type.");
    }
    EXPECT_NE(reports.Text().find("No MetaModel State Factory found for mm state Unbound"), std::string::npos);
    MetaModelInstance::Destroy(instance);
}

TEST_F(MetaModelInstanceTest, AFirstStateWithoutPredicatesAlwaysShows) {
    test::MMDesc d = Lamp();
    // An empty predicate list holds by default. Speed 3 and armed would each have failed one of
    // the two predicates removed here.
    d.states[0].predicates.clear();
    Use(d);
    MetaModelInstance* instance = MetaModelInstance::Create(&owner, model);
    ASSERT_NE(instance, nullptr);
    instance->SetUInt32(kSpeed, 3);
    instance->SetBool(kArmed, true);
    EXPECT_STREQ(StateName(instance), "Idle");
    // The log shows a single entry although two variables changed, so choosing the same state
    // again doesn't rebuild it.
    EXPECT_EQ(Log(), "new:Idle create:stub update:stub enter:Idle ");
    MetaModelInstance::Destroy(instance);
}

TEST_F(MetaModelInstanceTest, ACloneShowsTheSameStateEnteredOnce) {
    MetaModelInstance* instance = MetaModelInstance::Create(&owner, model);
    ASSERT_NE(instance, nullptr);
    instance->SetUInt32(kSpeed, 2);
    // Drops the entries for the original instance, leaving only what Clone does for the comparison
    // below.
    Log();
    Owner other;
    MetaModelInstance* copy = instance->Clone(&other);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(StateName(copy), "Near");
    EXPECT_NE(copy->GetState(), instance->GetState());
    EXPECT_EQ(copy->GetState()->owner, &other);
    EXPECT_NE(copy->GetFrame(), instance->GetFrame());
    uint32_t u = 0;
    EXPECT_TRUE(copy->GetUInt32(kSpeed, u));
    EXPECT_EQ(u, 2u);
    // The cloned components go when the copy's state is built afresh.
    EXPECT_EQ(Log(), "clone:shade clone:bulb destroy:bulb' destroy:shade' new:Near create:bulb create:shade "
                     "update:shade update:bulb enter:Near ");
    MetaModelInstance::Destroy(copy);
    MetaModelInstance::Destroy(instance);
}

TEST_F(MetaModelInstanceTest, ASingleComponentInstanceKeepsItsComponentAndClonesIt) {
    auto* component = new Component("mesh", nullptr);
    MetaModelInstance* instance = MetaModelInstance::Create(&owner, component, component->Frame());
    ASSERT_NE(instance, nullptr);
    // Create hangs the given frame under the instance's own, so moving the instance moves the
    // component.
    EXPECT_EQ(QvFrameGetParent(component->Frame()), instance->GetFrame());
    EXPECT_FALSE(instance->IsAnyComponentEnabled());
    instance->EnableComponents();
    EXPECT_TRUE(instance->IsAnyComponentEnabled());
    instance->DisableComponents();
    EXPECT_FALSE(instance->IsAnyComponentEnabled());
    MetaModelInstance* copy = instance->Clone(&owner);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetComponents(), nullptr);
    // With no model there is no state to build afresh, so the cloned component is kept, unlike in
    // the test above.
    EXPECT_EQ(copy->GetState(), nullptr);
    MetaModelInstance::Destroy(copy);
    MetaModelInstance::Destroy(instance);
    // The instance took ownership of the component: each Destroy deletes its own, the copy's mesh'
    // first.
    EXPECT_EQ(Log(), "clone:mesh destroy:mesh' destroy:mesh ");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(MetaModelInstanceTest, WithoutAManagerNoInstanceIsMade) {
    // The instance finds the manager through a singleton, so dropping the fixture's manager is
    // enough to leave it without one.
    manager.reset();
    EXPECT_EQ(MetaModelInstance::Create(&owner, model), nullptr);
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(asserts.reports.empty());
        EXPECT_EQ(asserts.reports[0].message, "s_pSingleton");
    }
    // Creation gives up before it asks the owner or a factory for anything, so there is nothing to
    // undo.
    EXPECT_EQ(Log(), "");
}

}  // namespace
