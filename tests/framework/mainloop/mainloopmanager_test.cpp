#include "framework/mainloop/mainloopmanager.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// A loop that answers a scripted result and logs every call with its name.
class ScriptedLoop : public IMainLoop {
public:
    ScriptedLoop(std::string name, std::string* log, uint32_t next = 0)
        : IMainLoop(next), m_name(std::move(name)), m_log(log) {}
    void Enter(uint32_t previousId) override {
        *m_log += m_name + ".Enter(" + std::to_string(previousId) + ") ";
    }
    void Exit() override { *m_log += m_name + ".Exit "; }
    int32_t Update() override {
        *m_log += m_name + ".Update ";
        return result;
    }
    uint32_t GetNext() override { return m_nextId; }
    void SetNext(uint32_t nextId) override { m_nextId = nextId; }
    const char* GetMapName() override { return nullptr; }
    const char* GetStartStream() override { return nullptr; }
    void Init(void*, uint32_t) override {}
    int32_t result = MAINLOOP_STAY;

private:
    std::string m_name;
    std::string* m_log;
};

class MainLoopManagerTest : public ::testing::Test {
protected:
    test::RecordingAssertHandler asserts;
    MainLoopManager manager;
    std::string log;
};

TEST_F(MainLoopManagerTest, TableHoldsSixteenFirstEntryWins) {
    std::string unused;
    ScriptedLoop first("a", &unused), second("b", &unused);
    EXPECT_TRUE(manager.Register(7, &first));
    EXPECT_TRUE(manager.Register(7, &second));
    for (uint32_t id = 100; id < 114; ++id) EXPECT_TRUE(manager.Register(id, &second));
    EXPECT_FALSE(manager.Register(99, &first));
    EXPECT_EQ(manager.Find(99), nullptr);

    EXPECT_EQ(manager.Find(7), &first);
    EXPECT_EQ(manager.GetId(&second), 7u);
    manager.Unregister(7);
    EXPECT_EQ(manager.Find(7), &second);
    EXPECT_EQ(manager.GetId(&first), 0u);
    // The freed slot takes one more.
    EXPECT_TRUE(manager.Register(99, &first));
    EXPECT_EQ(manager.Find(99), &first);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(MainLoopManagerTest, IdsAreTheCaseBlindNameHash) {
    EXPECT_EQ(MainLoopManager::IdFromName("GameMainLoop"),
              MainLoopManager::IdFromName("gamemainloop"));
    EXPECT_NE(MainLoopManager::IdFromName("GameMainLoop"),
              MainLoopManager::IdFromName("DebugFEMainLoop"));
}

TEST_F(MainLoopManagerTest, RunSwitchesAtOnceAndKeepsOtherResults) {
    ScriptedLoop a("a", &log, 2), b("b", &log, 1);
    manager.Register(1, &a);
    manager.Register(2, &b);
    manager.Start(1);
    EXPECT_EQ(log, "a.Enter(0) ");

    struct Case {
        int32_t result;
        bool goesOn;
        const char* log;
    };
    const Case cases[] = {
        {MAINLOOP_STAY, true, "a.Update "},
        {3, true, "a.Update "},
        {-1, true, "a.Update "},
        {MAINLOOP_SWITCH, true, "a.Update a.Exit b.Enter(1) "},
    };
    for (const Case& c : cases) {
        log.clear();
        a.result = c.result;
        EXPECT_EQ(manager.Run(), c.goesOn) << c.result;
        EXPECT_EQ(log, c.log) << c.result;
    }
    EXPECT_EQ(manager.GetCurrent(), &b);

    // Quitting leaves the loop current and runs no Exit.
    log.clear();
    b.result = MAINLOOP_QUIT;
    EXPECT_FALSE(manager.Run());
    EXPECT_EQ(log, "b.Update ");
    EXPECT_EQ(manager.GetCurrent(), &b);
}

TEST_F(MainLoopManagerTest, SelfSwitchLeavesAndEntersInOneRun) {
    ScriptedLoop a("a", &log, 5);
    manager.Register(5, &a);
    manager.Start(5);
    log.clear();
    a.result = MAINLOOP_SWITCH;
    EXPECT_TRUE(manager.Run());
    EXPECT_EQ(log, "a.Update a.Exit a.Enter(5) ");
}

TEST_F(MainLoopManagerTest, EnteredFromAnUnregisteredLoopSeesZero) {
    ScriptedLoop loose("loose", &log, 3), target("t", &log);
    manager.Register(3, &target);
    manager.SetCurrent(&loose);
    loose.result = MAINLOOP_SWITCH;
    EXPECT_TRUE(manager.Run());
    EXPECT_EQ(log, "loose.Update loose.Exit t.Enter(0) ");
}

TEST_F(MainLoopManagerTest, FaultsAssertAndChangeNothing) {
    ScriptedLoop a("a", &log, 42);
    EXPECT_FALSE(manager.Register(1, nullptr));
    manager.Register(1, &a);

    // Nothing current yet.
    EXPECT_TRUE(manager.Run());
    manager.Start(9);
    EXPECT_EQ(manager.GetCurrent(), nullptr);

    manager.Start(1);
    log.clear();
    a.result = MAINLOOP_SWITCH;
    EXPECT_TRUE(manager.Run());
    EXPECT_EQ(log, "a.Update ");
    EXPECT_EQ(manager.GetCurrent(), &a);

    manager.SetCurrent(nullptr);
    EXPECT_EQ(manager.GetCurrent(), &a);

    EXPECT_EQ(asserts.Expressions(), test::Reported({"pLoop", "pLoop", "pNext", "pCurr"}));
}

}  // namespace
