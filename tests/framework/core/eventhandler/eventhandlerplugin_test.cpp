#include <gtest/gtest.h>

#include <vector>

#include "framework/core/eventhandler/eventhandler.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/world/qpclump.h"

namespace {

class Owner : public CEventHandler {
public:
    void HandleEvents(const CMsg&) override {}
};

// The extension attached between the engine's init and its open, as the
// start-up plug-in table does; atomics are stood in for by objects the
// atomic registry initialises.
class AtomicPluginTest : public test::StartedEngineTest {
protected:
    void RegisterExtensions() override { attached = CEventHandler::PluginAttach(); }

    std::vector<unsigned char> NewAtomic() {
        std::vector<unsigned char> atomic(static_cast<size_t>(atomicTKList.currentSize), 0xCD);
        EXPECT_NE(_qvPluginRegistryInitObject(&atomicTKList, atomic.data()), nullptr);
        return atomic;
    }

    test::RecordingAssertHandler asserts;
    bool attached = false;
};

TEST_F(AtomicPluginTest, AnAtomicLeadsBackToItsOwnerAndClonesKeepIt) {
    ASSERT_TRUE(attached);
    EXPECT_EQ(CEventHandler::iPlugin_Offset, QpAtomicGetPluginOffset(EVENTHANDLER_ATOMIC_PLUGIN_ID));
    Owner owner;
    std::vector<unsigned char> atomic = NewAtomic();
    std::vector<unsigned char> clone = NewAtomic();
    EXPECT_EQ(CEventHandler::GetAtomicEventHandler(atomic.data()), nullptr);
    CEventHandler::SetAtomicEventHandler(atomic.data(), &owner);
    EXPECT_EQ(CEventHandler::GetAtomicEventHandler(atomic.data()), &owner);
    _qvPluginRegistryCopyObject(&atomicTKList, clone.data(), atomic.data());
    EXPECT_EQ(CEventHandler::GetAtomicEventHandler(clone.data()), &owner);
    EXPECT_TRUE(_qvPluginRegistryValidateObject(&atomicTKList, atomic.data()));
    _qvPluginRegistryDeInitObject(&atomicTKList, atomic.data());
    _qvPluginRegistryDeInitObject(&atomicTKList, clone.data());
    EXPECT_TRUE(asserts.reports.empty());
}

// Registering once the engine is open fails; the accessors then refuse
// rather than write at a negative offset.
TEST_F(AtomicPluginTest, AFailedAttachLeavesTheAccessorsInert) {
    EXPECT_FALSE(CEventHandler::PluginAttach());
    EXPECT_EQ(CEventHandler::iPlugin_Offset, 0);
    unsigned char object[64] = {};
    Owner owner;
    CEventHandler::SetAtomicEventHandler(object, &owner);
    EXPECT_EQ(CEventHandler::GetAtomicEventHandler(object), nullptr);
    for (unsigned char byte : object) EXPECT_EQ(byte, 0);
    ASSERT_FALSE(asserts.reports.empty());
    EXPECT_EQ(asserts.reports.back().expression, "iPlugin_Offset");
}

}  // namespace
