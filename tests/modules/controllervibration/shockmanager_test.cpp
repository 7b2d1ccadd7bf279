/*
 * Plays vibration profiles through the shock manager and reads the result from the pad's motors.
 * Profiles are loaded by the profile manager, which makes them known to the shock manager by name;
 * a play request then takes one of 16 shared entries. Each update compares the game clock with the
 * commands' times and sets the motors. Tests move the clock by hand, so every level can be worked
 * out exactly.
 */
#include "modules/controllervibration/shockmanager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "framework/toolkits/time/gametime.h"
#include "modules/controllervibration/shockprofilemanager.h"
#include "tests/framework/core/input/padfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/resourceload.h"
#include "tests/support/shockprofilewriter.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/qvstream.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;
namespace pads = platform::input;

class Vibration : public test::PadFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        PadFixture::SetUp();
        // The clock starts at 1000, and TickAt counts its times from there.
        g_gameTime.gameMs = 1000;
        shock = std::make_unique<ShockManager>(&allocator);
        profiles = std::make_unique<ShockProfileManager>(&allocator);
        pads::InsertPad(0);
        // The pad was only just put in; a frame lets the input side notice it before a test
        // starts.
        Frame();
    }
    void TearDown() override {
        // Profiles are unloaded while both managers exist, since removing one also ends its
        // playbacks in the shock manager.
        for (void* p : loaded) profiles->Unload("SHK", p);
        profiles.reset();
        shock.reset();
        g_gameTime.gameMs = 0;
        PadFixture::TearDown();
        // Everything taken from the allocator must be back by now, profiles and managers included.
        EXPECT_TRUE(allocator.live.empty());
    }
    const ShockResource* Load(const Bytes& file, const char* name = "test.shk") {
        void* object = test::LoadResource(*profiles, file, name, "SHK");
        // A refused file gives null and leaves nothing to unload later.
        if (object != nullptr) loaded.push_back(object);
        return static_cast<const ShockResource*>(object);
    }
    void Unload(const ShockResource* profile) {
        // Forgotten first, so that TearDown does not unload it a second time.
        std::erase(loaded, static_cast<const void*>(profile));
        EXPECT_TRUE(profiles->Unload("SHK", const_cast<ShockResource*>(profile)));
    }
    // Advances the game clock and runs one tick; answers the pad's first motor.
    uint16_t TickAt(uint32_t ms) {
        g_gameTime.gameMs = 1000 + ms;
        shock->Update();
        return pads::GetPadRumble(0).left;
    }

    test::EngineStreamModules modules;
    test::RecordingAllocator allocator;
    std::unique_ptr<ShockManager> shock;
    std::unique_ptr<ShockProfileManager> profiles;
    std::vector<void*> loaded;
};

TEST_F(Vibration, AProfileRunsItsMotorUntilItsEndCommandWhichIsNeverFelt) {
    ASSERT_NE(Load(test::ShockProfileFile("pulse", {{0, 1, 200}, {500, 1, 0}})), nullptr);
    shock->PlayProfile(0, "Data\\Shock\\PULSE.shk");
    // A level of 200 becomes 200 x 257 = 51400 in the pad's 16-bit range.
    EXPECT_EQ(TickAt(0), 51400);  // 200 / 255 x 65535
    EXPECT_EQ(TickAt(499), 51400);
    // The last command ends the profile in the very update that reaches it, which also frees the
    // entry.
    EXPECT_EQ(TickAt(500), 0);
    EXPECT_EQ(shock->GetClient(0)->flags, 0u);
    EXPECT_EQ(shock->CountFreeEntries(), 16u);

    ASSERT_NE(Load(test::ShockProfileFile("once", {{100, 1, 255}})), nullptr);
    // The clock goes back to 1000 so that this playback's times count from the same start as
    // TickAt's.
    g_gameTime.gameMs = 1000;
    shock->PlayProfile(0, "once");
    EXPECT_EQ(TickAt(50), 0);
    // The only command is also the last one, so its level of 255 never reaches the motor.
    EXPECT_EQ(TickAt(100), 0);  // finished in the update that reached it
    EXPECT_EQ(shock->CountFreeEntries(), 16u);
    // The length is the time of the last command.
    EXPECT_EQ(shock->GetShockPlaybackLength("pulse"), 500);
}

TEST_F(Vibration, ProfilesOnOneClientTakeTheHighestLevelPerSlotAndSlotZeroDrivesNothing) {
    ASSERT_NE(Load(test::ShockProfileFile("low", {{0, 1, 100}, {0, 2, 250}, {0, 0, 255}, {900, 1, 0}})), nullptr);
    ASSERT_NE(Load(test::ShockProfileFile("high", {{0, 1, 200}, {0, 2, 10}, {900, 1, 0}})), nullptr);
    shock->PlayProfile(0, "low");
    shock->PlayProfile(0, "high");
    TickAt(10);
    // The higher of 100 and 200 drives the left motor. The right one gets the higher of 250 and
    // 10, which is 250 x 257 = 64250. The 255 on slot 0 shows up in neither.
    EXPECT_EQ(pads::GetPadRumble(0).left, 51400);
    EXPECT_EQ(pads::GetPadRumble(0).right, 64250);
    // Muting silences the motors but keeps the playbacks, so the same level returns once the mute
    // is lifted.
    shock->MuteClient(0, true);
    TickAt(20);
    EXPECT_EQ(pads::GetPadRumble(0).left, 0);
    shock->MuteClient(0, false);
    TickAt(30);
    EXPECT_EQ(pads::GetPadRumble(0).left, 51400);
    shock->StopClient(0);
    // Stopping sets the motor to 0 at once, without waiting for an update.
    EXPECT_EQ(pads::GetPadRumble(0).left, 0);
    EXPECT_EQ(shock->CountFreeEntries(), 16u);
}

TEST_F(Vibration, TheSeventeenthRequestAndAnUnknownNameAreRefused) {
    ASSERT_NE(Load(test::ExplosionProfile()), nullptr);
    shock->PlayProfile(1, "missing");
    EXPECT_THAT(Reports(), HasSubstr("Shock_PlayProfile: Unable to allocate profile playing space or unable to find profile, skipping!!!"));
    EXPECT_EQ(shock->CountFreeEntries(), 16u);
    // The requests are spread over four clients to show that the 16 entries are one shared pool.
    for (int i = 0; i < 16; ++i) shock->PlayProfile(i % 4, "explosion");
    EXPECT_EQ(shock->CountFreeEntries(), 0u);
    reports.writes.clear();
    shock->PlayProfile(0, "explosion");
    EXPECT_THAT(Reports(), HasSubstr("Shock_AllocShockEntry:  NO FREE ENTRIES!!\n"));
    EXPECT_THAT(Reports(), HasSubstr("Shock_PlayProfile: Unable to allocate"));
    shock->PlayProfile(9, "explosion");  // silently nothing
    shock->PlayProfile(0, static_cast<const char*>(nullptr));
    EXPECT_THAT(Reports(), HasSubstr("ShockManager_PlayProfile Error: Requested profile name is NULL.\n"));
    shock->StopAll();
    EXPECT_EQ(shock->CountFreeEntries(), 16u);
}

TEST_F(Vibration, RemovingAProfileRemovesThatVeryOneAndEndsItsPlaybacks) {
    const ShockResource* first = Load(test::ShockProfileFile("boom", {{0, 1, 100}, {900, 1, 0}}));
    const ShockResource* second = Load(test::ShockProfileFile("boom", {{0, 1, 200}, {900, 1, 0}}));
    ASSERT_NE(second, nullptr);
    // Of two profiles with the same name, the one added last is found.
    EXPECT_EQ(shock->GetShockResource("boom"), second);
    shock->PlayProfile(0, "boom");
    shock->PlayProfile(0, "boom");
    // The profile is removed by identity and not by name: both playbacks of the second end, while
    // the first, hidden until now, can be found again.
    Unload(second);
    EXPECT_EQ(shock->GetShockResource("boom"), first);
    EXPECT_EQ(shock->GetProfileCount(), 1u);
    EXPECT_EQ(shock->CountFreeEntries(), 16u);
    EXPECT_EQ(pads::GetPadRumble(0).left, 0);
    shock->PlayProfile(0, "boom");
    // Now the first profile plays: 100 x 257 = 25700.
    EXPECT_EQ(TickAt(10), 25700);
}

TEST_F(Vibration, BadProfilesAreRefusedNamingTheFieldAndAWrongVersionIsNotPlayable) {
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes cut = test::ShockProfileFile("bad", {{0, 1, 1}, {5, 1, 0}});
    // The count still says two commands, but the last one is a byte short.
    cut.pop_back();
    // A count of 0x8000 is refused as below 1, since as a signed 16-bit number it is -32768.
    const Case cases[] = {
        {"the header is cut short", Bytes(11, 0)},
        {"the command count is below 1", test::ShockProfileFile("bad", {})},
        {"the command count is below 1", test::ShockProfileFile("bad", {{0, 1, 1}}, 1, 0x8000)},
        {"the command count runs past the end of the data", cut},
        {"a command's motor slot is not 0 to 2", test::ShockProfileFile("bad", {{0, 3, 1}})},
        {"a command's motor slot is not 0 to 2", test::ShockProfileFile("bad", {{0, -1, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases expect the same text, so an earlier case's report must not satisfy a later
        // one.
        reports.writes.clear();
        EXPECT_EQ(Load(c.file, "bad.shk"), nullptr);
        EXPECT_THAT(Reports(), HasSubstr(std::string("Shock profile bad.shk: ") + c.what));
    }
    EXPECT_TRUE(allocator.live.empty());
    // A wrong version still gives an object, which TearDown unloads, but it raises an assertion
    // and is not added to the playable profiles.
    EXPECT_NE(Load(test::ShockProfileFile("old", {{0, 1, 1}}, 2), "old.shk"), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // The message can be checked only in builds that report failed checks.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Error processing shock profile old.shk.");
    }
    EXPECT_EQ(shock->GetProfileCount(), 0u);
}

}  // namespace
