/*
 * Sends named trigger messages to an entity built from a packet and checks which shock profile it
 * starts on controller 0. The packet's text 0 names the trigger and text 1 the profile. Playback
 * is seen through the shock manager's free entries, 16 when nothing plays, with one taken by each
 * playback.
 */
#include "modules/controllervibration/playshockprofile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "modules/controllervibration/shockmanager.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/support/shockprofilewriter.h"

namespace {

using test::AttributePacketBuilder;

class PlayShockProfileTest : public test::SimManagerTest {
protected:
    void SetUp() override {
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        PlayShockProfile::RegisterClass();
        shock = std::make_unique<ShockManager>(&shockHeap);
        // The resource is given a pointer into block, which is declared before it and so outlives
        // it.
        profile = std::make_unique<ShockResource>(block.data(), static_cast<uint32_t>(block.size()));
        shock->AddProfile(profile.get());
        CEventHandler::RegisterMsg(oldTrigger, "old_trigger", nullptr);
    }
    void TearDown() override {
        CEventHandler::UnRegisterMsg(oldTrigger);
        // The entities go first, while the shock manager they play through still exists.
        sim.reset();
        shock.reset();
        test::SimManagerTest::TearDown();
    }
    PlayShockProfile* Make(const AttributePacketBuilder& packet) {
        // The bytes live only for this call, which is long enough to create the entity.
        const std::vector<uint8_t> bytes = packet.Build();
        return static_cast<PlayShockProfile*>(sim->CreateEntityFromPacket(test::AsPacket(bytes), 0));
    }
    static AttributePacketBuilder Packet(const Guid& id) {
        AttributePacketBuilder b;
        b.Create("PlayShockProfile").Instance(id).CreationFlags(1).Section("PlayShockProfile");
        return b;
    }
    // Registers the name under a local id, which reaches an entity listening for the same name.
    // The id must be unregistered before it goes out of scope.
    static void Send(const char* name) {
        CEventId id;
        CEventHandler::RegisterMsg(id, name, nullptr);
        CEventHandler::SendMsg(CMsg(id));
        CEventHandler::UnRegisterMsg(id);
    }

    // Full strength from 0 ms, ended by the command at 400 ms.
    const std::vector<uint8_t> block = test::ShockProfileFile("boom", {{0, 1, 255}, {400, 1, 0}});
    test::RecordingAllocator shockHeap;
    std::unique_ptr<ShockManager> shock;
    std::unique_ptr<ShockResource> profile;
    CEventId oldTrigger;
};

TEST_F(PlayShockProfileTest, ATriggerPlaysTheBareFileNamesProfileOnControllerZero) {
    EXPECT_EQ(CClassFactory::GetClassSize("PlayShockProfile"), sizeof(PlayShockProfile));
    PlayShockProfile* entity = Make(Packet(test::kGuidA).Text(0, "boom_now").Text(1, "Data\\Shock\\Boom.SHK"));
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->GetShockName(), "Data\\Shock\\Boom.SHK");
    // The hash matches that of the profile "boom", so folder, extension and letter case do not
    // count.
    EXPECT_EQ(entity->GetShockHash(), profile->GetNameHash());
    Send("boom_now");
    Send("boom_now");  // two triggers in a frame: two playbacks
    EXPECT_EQ(shock->CountFreeEntries(), 14u);
    EXPECT_NE(shock->GetClient(0)->pHead, nullptr);
    EXPECT_TRUE(Reported("PlayShockProfile::Profile played: Data\\Shock\\Boom.SHK"));
}

TEST_F(PlayShockProfileTest, WithoutAProfileNameEveryTriggerReportsTheError) {
    ASSERT_NE(Make(Packet(test::kGuidA).Text(0, "boom_now")), nullptr);
    Send("boom_now");
    Send("boom_now");
    int errors = 0;
    // The exact text is counted, so a report made at creation would also break the total of two.
    for (const test::RecordedReport& r : reports.writes)
        if (r.text == "PlayShockProfile \"boom_now\" could not find shock profile asset <null>\n") ++errors;
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(shock->CountFreeEntries(), 16u);
}

TEST_F(PlayShockProfileTest, ARepeatedCommandReplacesTheEarlierOne) {
    PlayShockProfile* entity =
        Make(Packet(test::kGuidA).Text(0, "old_trigger").Text(1, "nothing").Text(0, "boom_now").Text(1, "boom"));
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->GetShockName(), "boom");
    // The first trigger name was replaced, so this message must start nothing.
    CEventHandler::SendMsgIfLinked(CMsg(oldTrigger));
    EXPECT_EQ(shock->CountFreeEntries(), 16u);
    Send("boom_now");
    EXPECT_EQ(shock->CountFreeEntries(), 15u);
}

}  // namespace
