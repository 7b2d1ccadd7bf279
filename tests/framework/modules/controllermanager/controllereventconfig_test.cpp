#include "framework/modules/controllermanager/controllereventconfig.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hash.h"
#include "framework/modules/controllermanager/bitmask.h"
#include "tests/support/recording.h"

namespace {

class SharedConfigTypes : public ::testing::Test {
protected:
    std::string LastAssert() const { return asserts.reports.empty() ? "" : asserts.reports.back().message; }
    test::RecordingAssertHandler asserts;
};

TEST_F(SharedConfigTypes, BitmasksHoldTheirSizeAndRefuseWhatDoesNotFit) {
    Bitmask mask(20);
    EXPECT_EQ(mask.GetSize(), 20u);
    mask.Set(19);
    mask.Set(20);  // past the end: nothing
    EXPECT_TRUE(mask.Test(19));
    EXPECT_FALSE(mask.Test(20));
    Bitmask copy(20);
    copy.Set(mask);
    EXPECT_TRUE(copy.Test(19));
    Bitmask other(8);
    other.Set(mask);
    EXPECT_EQ(LastAssert(), "Bitmask::Set() - ERROR: Can not copy bitmask values.  The Bitmasks are different sizes!");
    EXPECT_FALSE(other.Test(3));
    copy.ClearAll();
    EXPECT_FALSE(copy.Test(19));
    Bitmask huge(65536);
    EXPECT_EQ(LastAssert(), "Bitmask: Error - Requested bitmask size: 65536 is beyond the current limit.");
    EXPECT_EQ(huge.GetSize(), 0u);
    EXPECT_EQ(Bitmask(65535).GetSize(), 65535u);
}

TEST_F(SharedConfigTypes, AConfigurationKeepsItsNameLocationReferencesAndEvents) {
    ControllerEventConfig config;
    EXPECT_EQ(config.GetConfigVersion(), 1);
    EXPECT_EQ(config.GetEventConfigSize(), 0);
    config.SetName("onfoot");
    EXPECT_EQ(config.GetNameHash(), CommonHash("onfoot"));
    config.SetName(std::string(33, 'x').c_str());
    EXPECT_EQ(LastAssert(), "strlen(name) <= cMaxConfigNameLength");
    EXPECT_STREQ(config.GetName(), "onfoot");
    config.SetLocation(std::string(142, 'l').c_str());
    EXPECT_EQ(std::string(config.GetLocation()).size(), 142u);
    config.SetLocation(std::string(143, 'l').c_str());
    EXPECT_EQ(LastAssert(), "strlen(location) <= cMaxConfigLocationLength");
    EXPECT_EQ(std::string(config.GetLocation()).size(), 142u);

    ControllerEventConfig::ControllerEventDesc descs[2] = {};
    descs[1].nameHash = 7;
    config.SetEventTable(descs, 0);
    EXPECT_EQ(LastAssert(), "eventDescSize > 0");
    config.SetEventTable(descs, 2);
    EXPECT_EQ(config.GetEventDesc(1)->nameHash, 7u);
    EXPECT_EQ(config.GetEventDesc(2), nullptr);
    EXPECT_EQ(LastAssert(), "index < m_EventConfigSize");

    config.AddReference();
    config.ReleaseReference();
    const size_t before = asserts.reports.size();
    EXPECT_EQ(config.GetRefCount(), 0);
    config.ReleaseReference();  // decremented, then checked
    EXPECT_EQ(asserts.reports.size(), before + 1);
    EXPECT_EQ(LastAssert(), "--m_ReferenceCount > -1");
    EXPECT_EQ(config.GetRefCount(), 0);
}

}  // namespace
