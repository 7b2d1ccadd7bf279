/*
 * Checks that an event handler's address can be kept in a QpAtomic and read back, and what the
 * accessors do once registration has failed. The fixture registers the extension while the engine
 * starts, which gives a static offset that both accessors depend on. One test works with the good
 * offset, the other loses it by attaching again when the engine is already open.
 */
#include <gtest/gtest.h>

#include "framework/core/eventhandler/eventhandler.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

namespace {

class Owner : public CEventHandler {
public:
    void HandleEvents(const CMsg&) override {}
};

// The extension attached between the engine's init and its open, after the
// engine world, as the start-up plug-in table does.
class AtomicPluginTest : public test::StartedEngineTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        attached = CEventHandler::PluginAttach();
    }

    test::RecordingAssertHandler asserts;
    bool attached = false;
};

TEST_F(AtomicPluginTest, AnAtomicLeadsBackToItsOwnerAndClonesKeepIt) {
    ASSERT_TRUE(attached);
    EXPECT_EQ(CEventHandler::iPlugin_Offset, QpAtomicGetPluginOffset(EVENTHANDLER_ATOMIC_PLUGIN_ID));
    Owner owner;
    QpAtomic* atomic = QpAtomicCreate();
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(CEventHandler::GetAtomicEventHandler(atomic), nullptr);
    CEventHandler::SetAtomicEventHandler(atomic, &owner);
    EXPECT_EQ(CEventHandler::GetAtomicEventHandler(atomic), &owner);
    // The clone carries the same handler pointer, not a handler of its own, so `owner` has to
    // outlive both atomics.
    QpAtomic* clone = QpAtomicClone(atomic);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(CEventHandler::GetAtomicEventHandler(clone), &owner);
    EXPECT_TRUE(QpAtomicValidatePlugins(atomic));
    QpAtomicDestroy(atomic);
    QpAtomicDestroy(clone);
    EXPECT_TRUE(asserts.reports.empty());
}

// Registering once the engine is open fails; the accessors then refuse
// rather than write at a negative offset.
TEST_F(AtomicPluginTest, AFailedAttachLeavesTheAccessorsInert) {
    EXPECT_FALSE(CEventHandler::PluginAttach());
    // Zero doubles as "not attached": the failed call replaces the offset stored by the fixture's
    // attach.
    EXPECT_EQ(CEventHandler::iPlugin_Offset, 0);
    // A zeroed buffer is enough here, since a pointer written anywhere in it would show up as a
    // nonzero byte.
    unsigned char object[64] = {};
    Owner owner;
    CEventHandler::SetAtomicEventHandler(object, &owner);
    EXPECT_EQ(CEventHandler::GetAtomicEventHandler(object), nullptr);
    for (unsigned char byte : object) EXPECT_EQ(byte, 0);
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(asserts.reports.empty());
        EXPECT_EQ(asserts.reports.back().expression, "iPlugin_Offset");
    }
}

}  // namespace
