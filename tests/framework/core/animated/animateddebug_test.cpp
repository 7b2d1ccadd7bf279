#include "framework/core/animated/animateddebug.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "tests/support/configuration.h"
#include "tests/support/debugmenuholder.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/recording.h"

namespace {

class AnimatedDebugTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        if (HasFatalFailure()) return;
        manager = std::make_unique<DebugMenuManager>(&allocator);
        manager->SetTopMenu(new DebugMenu("Main"));
    }
    void TearDown() override {
        manager.reset();
        test::FrameworkTest::TearDown();
    }
    test::RecordingAllocator allocator;
    std::unique_ptr<DebugMenuManager> manager;
};

// The switch starts on and turns blends off through the page; the page goes
// with the instance, also while it is open on the menu stack.
TEST_F(AnimatedDebugTest, TheCctPageSwitchesBlendsAndLeavesWithTheInstance) {
    auto debug = std::make_unique<AnimatedDebug>();
    EXPECT_TRUE(debug->GetEnableBlends());
    DebugMenu* page = manager->FindSubMenu("CCT");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetNumItems(), 1u);
    DebugMenuItem* item = page->GetItem(0);
    EXPECT_STREQ(item->GetName().c_str(), "Enable Blends");
    String value;
    item->GetValueString(value);
    EXPECT_STREQ(value.c_str(), "true");
    EXPECT_TRUE(item->Decrement(1));
    EXPECT_FALSE(debug->GetEnableBlends());

    manager->PushMenu(manager->GetTopMenu());
    manager->PushMenu(page);
    debug.reset();
    EXPECT_EQ(manager->FindSubMenu("CCT"), nullptr);
    EXPECT_EQ(manager->GetTopMenu()->GetNumItems(), 0u);
    EXPECT_EQ(manager->GetCurrMenu(), manager->GetTopMenu());
    EXPECT_EQ(AnimatedDebug::GetSingletonPtr(), nullptr);
    // A new instance starts with the switch on.
    AnimatedDebug again;
    EXPECT_TRUE(again.GetEnableBlends());
}

// The tree owns the page once its line is added: however the line goes
// first, the instance's end deletes nothing twice and leaves nothing.
TEST_F(AnimatedDebugTest, ThePageIsDeletedOnceWhateverDeletesItFirst) {
    std::unique_ptr<AnimatedDebug> debug;
    test::EachWayTheLineGoesFirst(
        manager, &allocator, "CCT", [&] { debug = std::make_unique<AnimatedDebug>(); }, [&] { debug.reset(); });
}

// Without a debug menu, or with one that has no top menu, the page would
// belong to no one: it is not made, nothing of it is left, and blends run.
TEST_F(AnimatedDebugTest, WithoutATopMenuNoPageIsBuiltAndNothingIsLeft) {
    manager.reset();
    for (bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "a debug menu without a top menu" : "no debug menu");
        if (withManager) manager = std::make_unique<DebugMenuManager>(&allocator);
        const size_t live = allocator.live.size();
        {
            AnimatedDebug debug;
            EXPECT_TRUE(debug.GetEnableBlends());
            if (manager != nullptr) {
                EXPECT_EQ(manager->FindSubMenu("CCT"), nullptr);
            }
        }
        EXPECT_EQ(allocator.live.size(), live);
        ASSERT_EQ(unexpectedAsserts.reports.size(), test::Reported(1));
        if constexpr (test::kReportsChecks) { EXPECT_EQ(unexpectedAsserts.reports[0].expression, "pTopMenu"); }
        unexpectedAsserts.reports.clear();
    }
}

}  // namespace
