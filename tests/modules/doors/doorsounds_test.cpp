// Doors heard over the started audio system: a start and an end sound for
// each motion (none for a forced start), each stopping the one before; and
// a level where the player walks through a trigger whose message opens one
// sliding door and then into the volume of another, both heard in the
// sound device's capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/asystem.h"
#include "audio/game/sys/audiosys.h"
#include "common/hash.h"
#include "framework/core/audio/audiodatamanager.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "modules/triggers/triggerfilter.h"
#include "tests/audio/game/audiofixture.h"
#include "tests/audio/game/trackfixture.h"
#include "tests/modules/doors/doorfixture.h"
#include "tools/audiowriter/audioassetwriter.h"
#include "tools/audiowriter/bankwriter.h"
#include "tools/audiowriter/soundbankassetwriter.h"
#include "tests/support/resourceload.h"

namespace {

using test::AttributePacketBuilder;

const Guid kBank(0xB2A2, 0, 0, 1);
// The four sounds of a door: opening, opened, closing, closed.
const Guid kSounds[4] = {{0xB2A2, 0, 0, 2}, {0xB2A2, 0, 0, 3}, {0xB2A2, 0, 0, 4}, {0xB2A2, 0, 0, 5}};
const char* const kSoundNames[4] = {"opening.emx", "opened.emx", "closing.emx", "closed.emx"};

// One positional tone of a second under each of the four names.
std::vector<uint8_t> DoorBank() {
    test::SoundBankAssetWriter a;
    test::SessionWriter session;
    session.Add(test::ToneBank(1, false));
    for (const char* name : kSoundNames) {
        test::SessionWriter::Emitter e = test::Track(
            CommonHash(name), {{0, TRACK_CMD_KEYON, 0, 127}, {48000, TRACK_CMD_END, 0, 0}}, 1, 0);
        e.flags = EMITTER_FLAG_POSITIONAL;
        e.radius = 50.0f;
        session.Add(e);
    }
    a.session = session.Build();
    a.bank = test::BankWriter().Add(test::PcmTone(48000, 8000, 48000)).Build();
    return a.Build();
}

class DoorSoundTest : public test::DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        if (HasFatalFailure()) return;
        audio = std::make_unique<test::AudioRig>();
        ASSERT_TRUE(audio->Start());
        data = std::make_unique<AudioDataManager>(&assets);
        ASSERT_NE(test::UpLoadResource(kBank, "SBK", DoorBank()), nullptr);
        for (uint32_t i = 0; i < 4; ++i)
            ASSERT_NE(test::UpLoadResource(kSounds[i], "EMX", test::AudioAssetWriter::Script(kSoundNames[i])), nullptr);
        Heard();  // the bank's load completes in the system's update
        int32_t mic = -1;
        ASSERT_TRUE(Audio_ClaimMicrophone(0, &mic));
        const float at[3] = {0.0f, 1.0f, 3.0f};
        const float ahead[3] = {0.0f, 0.0f, 1.0f};
        ASSERT_TRUE(Audio_SetMicrophone(static_cast<uint8_t>(mic), at, ahead, 1.0f));
        scheduler = std::make_unique<EventScheduler>(32);
        CClassFactory::Register("TriggerBox", CreateFromPacket<TriggerBox>, sizeof(TriggerBox));
    }
    void TearDown() override {
        Audio_StopAllSounds();
        for (Player* p : madePlayers) p->GetStateMachineTree().RemoveRoot();
        madePlayers.clear();
        sim.reset();
        scheduler.reset();
        CResourceManager::RemoveAll();
        data.reset();
        audio.reset();
        DoorTest::TearDown();
    }
    // The loudest of the next 10 ms of the capture.
    double Heard() { return audio->HeardAt(ms += 10); }
    static bool Playing(uint32_t handle) { return test::AudioRig::Playing(handle); }
    static void Sounds(AttributePacketBuilder& b) {
        for (uint32_t i = 0; i < 4; ++i) b.Command(Door::CMD_OpenStartSound + i, test::GuidBytes(kSounds[i]).data(), 16);
    }

    std::unique_ptr<test::AudioRig> audio;
    test::RecordingAllocator assets;
    std::unique_ptr<AudioDataManager> data;
    std::unique_ptr<EventScheduler> scheduler;
    uint32_t ms = 0;
};

TEST_F(DoorSoundTest, EachMotionSoundsAtItsStartAndEndAndEachSoundStopsTheOneBefore) {
    SlidingDoor* door = MakeSliding(1, 1.0f, 0, [](AttributePacketBuilder& b) {
        Sounds(b);
        b.F32(Door::CMD_TravelTime, 0.2f);
    }, {0, 1, 3});
    ASSERT_NE(door, nullptr);
    EXPECT_LT(Heard(), 1.0);
    ASSERT_TRUE(door->Open(nullptr, false));
    EXPECT_TRUE(Playing(door->GetSoundHandle()));
    const double one = Heard();
    EXPECT_GT(one, 100.0);
    TickDoorFor(door, 0.3f);
    ASSERT_EQ(door->GetState(), Door::STATE_OPEN);
    const uint32_t opened = door->GetSoundHandle();
    EXPECT_TRUE(Playing(opened));
    // One tone is heard, not two: the end sound stopped the start sound.
    const double afterEnd = Heard();
    EXPECT_GT(afterEnd, 0.6 * one);
    EXPECT_LT(afterEnd, 1.5 * one);

    // A forced close starts without a sound and ends with the closed sound.
    ASSERT_TRUE(door->Close(true));
    EXPECT_EQ(door->GetSoundHandle(), opened);
    TickDoor(door);
    ASSERT_EQ(door->GetState(), Door::STATE_CLOSED);
    EXPECT_TRUE(Playing(door->GetSoundHandle()));
    const double afterClose = Heard();
    EXPECT_GT(afterClose, 0.6 * one);
    EXPECT_LT(afterClose, 1.5 * one);
    // Left to itself the closed sound ends.
    double last = 0.0;
    for (int i = 0; i < 120; ++i) last = Heard();
    EXPECT_LT(last, 1.0);
}

TEST_F(DoorSoundTest, InALevelATriggersMessageOpensOneSlidingDoorAndWalkingIntoAnothersVolumeOpensIt) {
    // Walking ahead (+z) the player passes a trigger box that sends
    // "gate.open", heard by a door to the side that ignores proximity, and
    // then walks into the volume of the door ahead.
    AttributePacketBuilder t;
    const float volume[16] = {4, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 1, 2, 0};
    t.Create("TriggerBox").Instance(Guid(0x7, 0, 0, 1)).CreationFlags(1);
    t.Section("CSystemCommands").Command(1, volume, sizeof volume);
    t.Section("TriggerBase").Text(TriggerBase::CMD_TriggerMsg, "gate.open").U32(TriggerBase::CMD_Flags, TriggerBase::FLAG_ENABLED);
    t.Section("TriggerFilter").U32(0, 0);
    Create(t);
    ASSERT_NE(Find<TriggerBox>(Guid(0x7, 0, 0, 1)), nullptr);
    SlidingDoor* side = MakeSliding(1, 1.0f, 1, [](AttributePacketBuilder& b) {
        Sounds(b);
        b.Text(Door::CMD_OpenMsg, "gate.open").U32(Door::CMD_NoProximityOpen, 1).F32(Door::CMD_TravelTime, 0.5f);
    }, {3, 1, 3});
    SlidingDoor* ahead = MakeSliding(2, 2.0f, 0, [](AttributePacketBuilder& b) {
        Sounds(b);
        b.F32(Door::CMD_TravelTime, 0.5f);
    }, {0, 1, 5});
    Player* p = MakePlayer(1, nullptr, {0, 0, 0});
    ASSERT_TRUE(side != nullptr && ahead != nullptr && p != nullptr);
    EXPECT_LT(Heard(), 1.0);

    double loudest = 0.0;
    bool sideHeard = false, aheadHeard = false;
    Pad(0, false, 0, 32767);
    for (int i = 0; i < 150 && ahead->GetState() == Door::STATE_CLOSED; ++i) {
        TickAll();
        for (Door* d : {side, ahead}) CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), d);
        world->StepDeltaTime(kFrame);
        const double heard = Heard();
        if (side->GetState() != Door::STATE_CLOSED && !sideHeard) sideHeard = heard > 100.0;
        loudest = std::max(loudest, heard);
    }
    Pad(0, false);
    EXPECT_NE(side->GetState(), Door::STATE_CLOSED) << "opened by the trigger's message";
    EXPECT_EQ(side->GetActivator(), p) << "the message names who set the trigger off";
    ASSERT_NE(ahead->GetState(), Door::STATE_CLOSED) << "opened by the player walking into its volume";
    EXPECT_EQ(ahead->GetActivator(), p);
    EXPECT_TRUE(sideHeard);
    for (int i = 0; i < 5; ++i) aheadHeard = aheadHeard || Heard() > 100.0;
    EXPECT_TRUE(aheadHeard);
    EXPECT_TRUE(Playing(ahead->GetSoundHandle()));
}

}  // namespace
