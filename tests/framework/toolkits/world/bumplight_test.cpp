/*
 * Makes two entities of one class in turn and checks that the class's static instance pointer
 * names the newer one, that the second creation is asserted once, and that deleting attribute
 * handlers empties the pointer.
 */
#include "framework/toolkits/world/bumplight.h"

#include <gtest/gtest.h>

#include "tests/framework/core/entity/entityfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

class BumpLightTest : public test::EntityTest {
protected:
    void SetUp() override {
        test::EntityTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // looked for here before going on.
        if (HasFatalFailure()) return;
        BumpLight::Register();
    }
    test::RecordingAssertHandler asserts;
};

TEST_F(BumpLightTest, OneInstanceIsRecordedAndASecondReplacesIt) {
    BumpLight* first = MakeAs<BumpLight>(BumpLight::ClassName, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BumpLight::GetInstance(), first);
    EXPECT_TRUE(asserts.reports.empty());
    BumpLight* second = MakeAs<BumpLight>(BumpLight::ClassName, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(BumpLight::GetInstance(), second);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "s_pSingleton == 0");
        EXPECT_EQ(asserts.reports[0].message, "Only one BumpLight allowed");
    }
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 1));
    // Already null here, although the pointer last named the second instance.
    EXPECT_EQ(BumpLight::GetInstance(), nullptr);
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 2));
    EXPECT_EQ(BumpLight::GetInstance(), nullptr);
}

}  // namespace
