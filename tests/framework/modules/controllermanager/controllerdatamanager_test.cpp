/*
 * Builds controller configuration files as bytes in memory, loads them and checks what the manager
 * then holds. A file is a 192 byte header followed by 128 bytes for each event, and a test that
 * needs bad data alters those bytes or the event they are built from. Loading registers a
 * configuration under the name inside the file; a push by that name puts it on one controller's
 * stack and a pop takes it off again. The recorded reports, asserts and allocations show how a
 * load or unload went beyond its return value.
 */
#include "framework/modules/controllermanager/controllerdatamanager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "common/hash.h"
#include "tests/framework/modules/controllermanager/controllerfixture.h"
#include "tests/support/configuration.h"

namespace {

using ::testing::HasSubstr;
using test::CecEvent;
using test::CecStep;
using Bytes = std::vector<uint8_t>;

// Adds only a suite name: Load, Unload, the manager and the recorders come from the shared
// fixture.
class ControllerConfigs : public test::ControllerFixture {};

TEST_F(ControllerConfigs, AFileYieldsItsEventsReadFieldByFieldAndRegistersByName) {
    const Bytes file = test::VehicleConfig();
    ASSERT_EQ(file.size(), 192u + 128u * 5u);
    uint32_t handlerData = 0;
    ControllerEventConfig* config = Load(file, "vehicle.cec", -1, &handlerData);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(handlerData, 832u);  // 832 is already a multiple of 64
    EXPECT_STREQ(config->GetName(), "vehicle");
    EXPECT_STREQ(config->GetLocation(), "config\\vehicle.xml");
    EXPECT_EQ(config->GetNameHash(), CommonHash("vehicle"));
    EXPECT_EQ(config->GetReferenceCount(), 0);  // the file's byte is run time only
    ASSERT_EQ(config->GetEventConfigSize(), 5);
    const auto* steer = config->GetEventDesc(3);
    EXPECT_EQ(steer->m_NameHash, CommonHash("steerleft"));
    EXPECT_STREQ(steer->m_Name, "steerleft");
    EXPECT_EQ(steer->m_Length, 1);
    EXPECT_EQ(steer->m_Sequence[0].m_LeftMin, 6);
    EXPECT_EQ(steer->m_Sequence[0].m_LeftMax, 8);
    EXPECT_EQ(steer->m_Sequence[0].m_TimeMax, -1);
    EXPECT_EQ(steer->m_Sequence[0].m_ButtonsIgnored, 0xFFFF);
    EXPECT_EQ(config->GetEventDesc(4)->m_Sequence[0].m_TimeMin, 500);
    // The push finds the configuration by the name in its header, not by the resource name
    // "vehicle.cec", and takes the count from 0 to 1.
    EXPECT_TRUE(manager->PushEventConfig(0, "vehicle"));
    EXPECT_EQ(config->GetReferenceCount(), 1);
    EXPECT_TRUE(manager->PopEventConfig(0, nullptr));
}

TEST_F(ControllerConfigs, TheBlockIsRoundedTo64AndAWrongVersionStillLoads) {
    Bytes file = test::ControllerConfigFile("odd", {{"jump", {test::Buttons(0x20)}}}, 2);
    // Header and one event make 192 + 128 = 320 bytes; with the 10 trailing ones 330, which rounds
    // up to 6 * 64 = 384.
    file.resize(330, 0);  // trailing bytes belong to the resource too
    uint32_t handlerData = 0;
    ControllerEventConfig* config = Load(file, "odd.cec", -1, &handlerData);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(handlerData, 384u);
    // The block: 384 bytes aligned to 64.
    const auto request = std::find(allocator.sizes.begin(), allocator.sizes.end(), 384u);
    // Has to stop the test on failure, since the position found here is the index into the chains
    // below.
    ASSERT_NE(request, allocator.sizes.end());
    EXPECT_THAT(allocator.chains[request - allocator.sizes.begin()],
                ::testing::Contains(std::make_pair(2u, uintptr_t{64})));
    EXPECT_EQ(config->GetConfigVersion(), 2);
    ASSERT_EQ(Asserts().size(), test::Reported(1));
    // The list is indexed only in builds that report checks; the expected count above depends on
    // the build too.
    if constexpr (test::kReportsChecks) { EXPECT_THAT(Asserts()[0], HasSubstr("Invalid controller config version: 2.")); }
    EXPECT_EQ(Load(file, "empty.cec", 0), nullptr);
}

TEST_F(ControllerConfigs, ADuplicateNameIsReportedAndCannotBePushed) {
    ControllerEventConfig* first = Load(test::ControllerConfigFile("scheme", {{"jump", {test::Buttons(0x20)}}}));
    ControllerEventConfig* second =
        Load(test::ControllerConfigFile("scheme", {{"fire", {test::Buttons(0x40)}}, {"jump", {test::Buttons(0x20)}}}));
    // A taken name does not make the load fail: the second configuration exists and needs its own
    // unload, but the name keeps leading to the first.
    ASSERT_NE(second, nullptr);
    EXPECT_THAT(Reports(), HasSubstr("This controller configuration is already registered 'scheme'"));
    ASSERT_TRUE(manager->PushEventConfig(1, "scheme"));
    EXPECT_EQ(manager->GetTopConfig(1), first);
    manager->PopEventConfig(1, nullptr);
    // Unloading the refused one leaves the first registered.
    Unload(second);
    EXPECT_THAT(Reports(), HasSubstr("This controller configuration does NOT exist 'scheme'"));
    EXPECT_TRUE(manager->PushEventConfig(1, "scheme"));
    manager->PopEventConfig(1, nullptr);
}

TEST_F(ControllerConfigs, BadFilesAreRefusedNamingTheFieldAndChangeNothing) {
    ControllerEventConfig* good = Load(test::OnFootConfig());
    ASSERT_NE(good, nullptr);
    const size_t blocksBefore = allocator.live.size();
    const CecEvent jump{"jump", {test::Buttons(0x20)}};
    struct Case {
        const char* what;
        Bytes file;
    };
    // The single event is always number 0, which is why the expected messages say "event 0".
    auto withEvent = [](CecEvent e) { return test::ControllerConfigFile("bad", {e}); };
    auto patched = [&](size_t offset, uint8_t value) {
        Bytes file = test::ControllerConfigFile("bad", {jump});
        file[offset] = value;
        return file;
    };
    Bytes shortFile = test::ControllerConfigFile("bad", {jump, jump});
    // Two events need 192 + 256 = 448 bytes; at 447 the last one ends a single byte past the data.
    shortFile.resize(shortFile.size() - 1);
    CecEvent zeroHash = jump;
    zeroHash.hash = 0;
    CecEvent noSteps = jump;
    // 0 and 8 lie just outside the accepted 1 to 7, so both ends of the range are tried.
    noSteps.length = 0;
    CecEvent eightSteps = jump;
    eightSteps.length = 8;
    // 35 is the first code above the highest accepted one, 34.
    CecEvent badCode{"walk", {CecStep{35, test::kDirIgnored, test::kDirIgnored, test::kDirIgnored, 0, -1, 0, 0}}};
    Bytes longName = test::ControllerConfigFile("bad", {jump});
    // Overwrites the bytes at offsets 9 to 41, leaving no terminator within the name's field. The
    // two fills below do the same inside the first event, whose offsets count from the end of the
    // 192 byte header.
    std::fill(longName.begin() + 9, longName.begin() + 42, 'n');
    Bytes longEventName = patched(0, 1);
    std::fill(longEventName.begin() + 192 + 5, longEventName.begin() + 192 + 31, 'e');
    Bytes longCategory = patched(0, 1);
    std::fill(longCategory.begin() + 192 + 31, longCategory.begin() + 192 + 44, 'c');
    // Each text serves as trace label and as the message expected after the resource name, so a
    // change of the loader's wording has to be followed here.
    const Case cases[] = {
        {"the header is cut short", Bytes(191, 0)},
        {"the event count is 0", test::ControllerConfigFile("bad", {})},
        {"the event count runs past the end of the data", shortFile},
        {"event 0: the event name hash is 0", withEvent(zeroHash)},
        {"event 0: the step count is not 1 to 7", withEvent(noSteps)},
        {"event 0: the step count is not 1 to 7", withEvent(eightSteps)},
        {"event 0: a direction code is above 34", withEvent(badCode)},
        {"the configuration name does not end inside its field", longName},
        {"event 0: the event name does not end inside its field", longEventName},
        {"event 0: the category does not end inside its field", longCategory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this an earlier case's message could satisfy a later one; the two step count
        // cases expect the same text.
        reports.writes.clear();
        EXPECT_EQ(Load(c.file, "bad.cec"), nullptr);
        EXPECT_THAT(Reports(), HasSubstr(std::string("Controller config bad.cec: ") + c.what));
        // Whatever a refused load allocated has been given back by the time it returns.
        EXPECT_EQ(allocator.live.size(), blocksBefore);
    }
    // A resource larger than its stream is refused before anything is allocated.
    const size_t requests = allocator.sizes.size();
    EXPECT_EQ(Load(test::OnFootConfig(), "huge.cec", 1u << 30), nullptr);
    // Counts requests, not live blocks: a block allocated and then freed again would leave the
    // live count unchanged.
    EXPECT_EQ(allocator.sizes.size(), requests);
    // The configuration loaded before all the bad ones is still registered and still the same
    // object.
    EXPECT_TRUE(manager->PushEventConfig(0, "onfoot"));
    EXPECT_EQ(manager->GetTopConfig(0), good);
    manager->PopEventConfig(0, nullptr);
}

TEST_F(ControllerConfigs, UnloadingAStackedConfigurationReportsAndTakesItOffEveryStack) {
    ControllerEventConfig* onfoot = Load(test::OnFootConfig());
    ControllerEventConfig* vehicle = Load(test::VehicleConfig());
    ASSERT_TRUE(manager->PushEventConfig(0, "onfoot"));
    ASSERT_TRUE(manager->PushEventConfig(0, "vehicle"));
    ASSERT_TRUE(manager->PushEventConfig(2, "onfoot"));
    // One reference for each stack it is on, controllers 0 and 2.
    EXPECT_EQ(onfoot->GetReferenceCount(), 2);
    Unload(onfoot);
    if constexpr (test::kReportsChecks) {
        EXPECT_THAT(Asserts(), ::testing::Contains(HasSubstr(
                                   "ERROR: Attempting to unload controller config resource that is linked to a controller.")));
    }
    // On controller 0 the unloaded configuration lay beneath this one, so it has to be taken from
    // the middle of the stack and not just popped. Controller 2 held nothing else and ends up
    // empty.
    EXPECT_EQ(manager->GetTopConfig(0), vehicle);
    EXPECT_FALSE(manager->HasEventConfig(2));
    EXPECT_FALSE(manager->PushEventConfig(0, "onfoot"));
    manager->Update();  // nothing left points at the freed configuration
    EXPECT_TRUE(manager->PopEventConfig(0, nullptr));
}

}  // namespace
