// Material events over a started engine: the extension's copy and destroy
// callbacks, the counted list, the shared node free list and the clump walk.
#include "framework/toolkits/world/materialevent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpmaterial.h"

namespace {

// Logs what it hears with the materials' names given by the test.
class LoggingEvent : public CMaterialEvent {
public:
    // The log is borrowed and has to outlive the object; the tests pass the fixture's string,
    // which outlives their locals.
    explicit LoggingEvent(std::string* log) : m_log(log) {}
    void OnCreate(QpMaterial*) override { *m_log += "create "; }
    void OnCopy(QpMaterial* pSource, QpMaterial* pCopy) override {
        sources.push_back(pSource);
        copies.push_back(pCopy);
        *m_log += "copy ";
    }
    void OnDestroy(QpMaterial* pMaterial) override {
        destroyed.push_back(pMaterial);
        *m_log += "destroy ";
    }
    std::vector<QpMaterial*> sources, copies, destroyed;

private:
    std::string* m_log;
};

// Answers -1 when there is no free list at all, so that a missing list cannot be mistaken for an
// existing one with no node in use, which gives 0.
int32_t NodesInUse() {
    QvFreeList* list = CMaterialEvent::GetNodeFreeList();
    if (list == nullptr) return -1;
    int32_t count = 0;
    QvFreeListForAllUsed(
        list, [](void* entry, void* data) -> void* { return ++*static_cast<int32_t*>(data), entry; }, &count);
    return count;
}

class MaterialEventTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { attached = CMaterialEvent::PluginAttach(); }
    void TearDown() override {
        // The materials go before the base closes the engine. By then the events of the test are
        // gone, so no material may still name one: destroying it would call into a dead object.
        for (QpMaterial* m : materials) QpMaterialDestroy(m);
        test::WorldEngineTest::TearDown();
    }
    // Materials made here are destroyed by TearDown; those a test creates or clones directly it
    // has to destroy itself.
    QpMaterial* Material() {
        materials.push_back(QpMaterialCreate());
        return materials.back();
    }
    bool attached = false;
    std::string log;
    std::vector<QpMaterial*> materials;
};

TEST_F(MaterialEventTest, ACopyNamesTheSameObjectWhichHearsSourceFirstAndDestructionOfNamingMaterialsOnly) {
    ASSERT_TRUE(attached);
    LoggingEvent event(&log);
    QpMaterial* source = Material();
    // Never given an event, so destroying it must leave no trace in the log.
    QpMaterial* plain = QpMaterialCreate();
    CMaterialEvent::SetMaterialEvent(source, &event);
    QpMaterial* copy = QpMaterialClone(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(CMaterialEvent::GetMaterialEvent(copy), &event);
    EXPECT_EQ(event.sources, std::vector<QpMaterial*>{source});
    EXPECT_EQ(event.copies, std::vector<QpMaterial*>{copy});
    // The copy is not listed by the extension.
    EXPECT_EQ(event.GetMaterialCount(copy), 0u);
    QpMaterialDestroy(copy);
    QpMaterialDestroy(plain);
    EXPECT_EQ(event.destroyed, std::vector<QpMaterial*>{copy});
    // One copy and one destroy: the clone is not announced as a creation, and the plain material's
    // end is not heard.
    EXPECT_EQ(log, "copy destroy ");
    // The source names the event without being listed by it, so the link is cleared by hand before
    // the event goes out of scope.
    CMaterialEvent::SetMaterialEvent(source, nullptr);
}

TEST_F(MaterialEventTest, CountsRiseAndFallAndAnEmptiedNodeGoesBackToTheFreeList) {
    LoggingEvent event(&log);
    QpMaterial* a = Material();
    QpMaterial* b = Material();
    ASSERT_TRUE(event.AddMaterial(a));
    ASSERT_TRUE(event.AddMaterial(a));
    ASSERT_TRUE(event.AddMaterial(b));
    // Three additions but two nodes: adding a again raises the count in its node from 1 to 2. It
    // then takes two removals to bring it to 0 and free the node.
    EXPECT_EQ(NodesInUse(), 2);
    event.RemoveMaterial(a);
    EXPECT_EQ(event.GetMaterialCount(a), 1u);
    event.RemoveMaterial(a);
    EXPECT_EQ(event.GetMaterialCount(a), 0u);
    event.RemoveMaterial(a);  // unlisted: ignored
    std::vector<QpMaterial*> seen;
    // The callback is a plain function pointer with no data argument, so its lambda cannot
    // capture; a static pointer leads it to the local vector.
    static std::vector<QpMaterial*>* s_seen;
    s_seen = &seen;
    event.ForAllMaterials([](QpMaterial* m, CMaterialEvent*) { s_seen->push_back(m); });
    EXPECT_EQ(seen, std::vector<QpMaterial*>{b});
    // The last node, the head, unlinks and goes back like any other.
    event.RemoveMaterial(b);
    EXPECT_EQ(NodesInUse(), 0);
    ASSERT_TRUE(event.AddMaterial(a));
    ASSERT_TRUE(event.AddMaterial(b));
    event.ClearMaterials();
    // Zero and not -1, because the event is still alive and keeps the free list in being.
    EXPECT_EQ(NodesInUse(), 0);
}

TEST_F(MaterialEventTest, TheNodeFreeListLivesFromTheFirstEventObjectToTheLast) {
    // Null only if no event object is alive, so earlier tests must not leave one behind.
    EXPECT_EQ(CMaterialEvent::GetNodeFreeList(), nullptr);
    auto* first = new LoggingEvent(&log);
    QvFreeList* list = CMaterialEvent::GetNodeFreeList();
    ASSERT_NE(list, nullptr);
    auto* second = new LoggingEvent(&log);
    delete first;
    // The list belongs to all event objects together: deleting the one that brought it into being
    // does not free it while another lives.
    EXPECT_EQ(CMaterialEvent::GetNodeFreeList(), list);
    delete second;
    EXPECT_EQ(CMaterialEvent::GetNodeFreeList(), nullptr);
}

TEST_F(MaterialEventTest, AnObjectDestroyedWithListedMaterialsGivesTheirNodesBackAndIsForgottenByThem) {
    LoggingEvent keeper(&log);
    QpMaterial* listed = Material();
    QpMaterial* other = Material();
    {
        LoggingEvent going(&log);
        CMaterialEvent::SetMaterialEvent(listed, &going);
        CMaterialEvent::SetMaterialEvent(other, &keeper);
        going.AddMaterial(listed);
        // Being listed and being named are separate: going lists this material, which names
        // keeper. When going is destroyed it may clear only the links that point to itself.
        going.AddMaterial(other);
        EXPECT_EQ(NodesInUse(), 2);
    }
    // The keeper still holds the free list in being, so this is a true count of 0.
    EXPECT_EQ(NodesInUse(), 0);
    EXPECT_EQ(CMaterialEvent::GetMaterialEvent(listed), nullptr);
    EXPECT_EQ(CMaterialEvent::GetMaterialEvent(other), &keeper);
    // Keeper never listed this material, so its destructor would not find the link to clear.
    CMaterialEvent::SetMaterialEvent(other, nullptr);
    EXPECT_EQ(log, "");
}

TEST_F(MaterialEventTest, ASecondAttachAssertsAndRegistersNothing) {
    // Taken before the second attach, to show below that neither the class's own offset nor the
    // engine's lookup by id has changed.
    const int32_t offset = CMaterialEvent::GetPluginOffset();
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(CMaterialEvent::PluginAttach());
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) { EXPECT_EQ(asserts.reports[0].message, "!iCMaterialEventPlugin_Offset"); }
    EXPECT_EQ(CMaterialEvent::GetPluginOffset(), offset);
    EXPECT_EQ(QpMaterialGetPluginOffset(CMaterialEvent::PLUGIN_ID), offset);
}

TEST_F(MaterialEventTest, TheClumpWalkVisitsEveryMaterialOfEveryGeometryAndReportsAStop) {
    QpClump* clump = models::LargeClump(3, 4, 2);
    ASSERT_NE(clump, nullptr);
    int32_t calls = 0;
    ClumpForAllBaseMaterials(
        clump, [](QpMaterial* m, void* data) { return ++*static_cast<int32_t*>(data), m; }, &calls);
    // Every call returns its material, so the walk runs to the end and makes 3 times 2 visits.
    EXPECT_EQ(calls, 6);
    test::RecordingAssertHandler asserts;
    calls = 0;
    ClumpForAllBaseMaterials(
        clump, [](QpMaterial*, void* data) -> QpMaterial* { return ++*static_cast<int32_t*>(data), nullptr; },
        &calls);
    // The null returned for the first material stops the walk through the remaining geometries as
    // well, not just the one it was in.
    EXPECT_EQ(calls, 1);
    std::vector<std::string> messages;
    for (const auto& r : asserts.reports) messages.push_back(r.message);
    // The stop is asserted at both levels as it passes outward, the atomic's walk first and then
    // the clump's.
    EXPECT_EQ(messages, test::Reported({"AtomicCallForAllGeometry failed", "ClumpCallForAllBaseMaterials failed"}));
    QpClumpDestroy(clump);
}

}  // namespace
