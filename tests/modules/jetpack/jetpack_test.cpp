// The jetpack entity over the player fixture's world: its commands and
// their conversions, the gun mounts and bones, the pickup target and its
// validity edges, lying and worn, and the sound companion's set-up, clamps
// and release as the audio script receives them, and the levels a flight
// hands it.
#include "modules/jetpack/jetpack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "kori/koriinterface.h"
#include "kori/korisystem.h"
#include "modules/player/jetpack/playerjetpacksm.h"
#include "modules/turret/bonerotator/bonerotator.h"
#include "platform/physics/kitworld.h"
#include "tests/kori/korifixture.h"
#include "tests/modules/player/playerfixture.h"
#include "tools/audiowriter/audioassetwriter.h"
#include "tools/audiowriter/koridefwriter.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using test::AttributePacketBuilder;
using test::AssertTexts;

// The jetpack's own toolkit character while a test runs: two gun mounts,
// a rocket mount, a thruster and the entry locator one metre in front.
ChrCntl_Character* g_jetpackCharacter = nullptr;

class TestJetpack : public Jetpack {
public:
    // The class factory passes nothing but the packet, so the character comes in through the
    // global. SetUp has to fill that global before the first packet is created.
    explicit TestJetpack(const AttributePacket* pPacket) : Jetpack(pPacket) { m_pChrInfo = g_jetpackCharacter; }
};

// What the audio script was handed: the last five members.
struct MemberLog {
    // The user value is the address of a MemberLog turned into an integer, so the log given to
    // Follow has to stay in place for as long as members can still be sent.
    static void OnMembers(void* members, uintptr_t user) {
        auto* log = reinterpret_cast<MemberLog*>(user);
        const auto* m = static_cast<const int32_t*>(members);
        // Each send replaces the five values of the one before. The vector is empty until the
        // first send, which lets a test tell "nothing sent" from "zeros sent".
        log->last.assign(m, m + 5);
        ++log->sends;
    }
    std::vector<int32_t> last;
    int sends = 0;
};

// A core allocator that refuses while asked to.
class FailingCore : public test::RecordingCore {
public:
    using RecordingCore::Alloc;
    // A refused request returns null before it reaches the recording base. The using declaration
    // keeps the base's other overloads visible, which this override would otherwise hide.
    void* Alloc(uint32_t size, const char* name, uint32_t flags) override {
        return refuse ? nullptr : RecordingCore::Alloc(size, name, flags);
    }
    bool refuse = false;
};

const Guid kModule(0xB0, 0, 0, 1);
// AddModule registers kModule alone, so a jetpack told to use this GUID ends up without a module.
const Guid kUnknownModule(0xB0, 0, 0, 2);

class JetpackTest : public test::PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // A fatal assertion in the base's SetUp only returns from that function, so the failure
        // has to be checked here before anything is built on a half-made fixture.
        if (HasFatalFailure()) return;
        UseJetpackCharacter();
        // Packets that name the class "Jetpack" now build the test subclass. The factory is given
        // its size as well as its creator, and both must belong to the same type.
        CClassFactory::Register("Jetpack", CreateFromPacket<TestJetpack>, sizeof(TestJetpack));
        test::StartKori(&kori);
    }
    // The order matters. The players' state machines go while the simulation still exists, then
    // the simulation itself, then the resource records and only after them the modules they point
    // to. Kori stops last, when nothing made during the test is left to use it.
    void TearDown() override {
        for (Player* p : madePlayers) p->GetStateMachineTree().RemoveRoot();
        madePlayers.clear();
        sim.reset();
        for (CResource* r : records) delete r;
        modules.clear();
        // The character is null when SetUp stopped early. The name maps are given back to the same
        // heap they were created from.
        if (g_jetpackCharacter != nullptr) ChrCntl_DestroyNameMaps(g_jetpackCharacter, &cctHeap);
        g_jetpackCharacter = nullptr;
        PlayerFixture::TearDown();
        test::StopKori();
    }

    void UseJetpackCharacter() {
        using namespace test;
        CctCharacterDesc desc;
        CctSkeletonDesc skeleton;
        // The number after each name is the index of the parent bone, with -1 for the root.
        // gunPitch hangs from gunYaw (index 1), so turning the yaw bone carries the pitch bone
        // along, while rocketYaw turns on its own.
        skeleton.bones = {{"root", -1}, {"gunYaw", 0}, {"gunPitch", 1}, {"rocketYaw", 0}};
        CctLocatorDesc entry{"m_entry", 0};
        entry.offset[2] = 1.0f;
        // Here the number is the bone a locator sits on: the muzzle follows gunPitch (index 2),
        // while the entry and the thruster are fixed to the root.
        skeleton.locators = {entry, {"gunMuzzle", 2}, {"thrustL", 0}};
        desc.skeletons.push_back(skeleton);
        ChrCntl_Character* c = CctImageCharacter(Load(BuildCctCharacter(desc)));
        ASSERT_NE(c, nullptr);
        ChrCntl_CreateNameMaps(c, &cctHeap);
        // Set only after the name maps exist, because TearDown destroys the maps of whatever
        // character the global holds.
        g_jetpackCharacter = c;
    }

    // A module resource whose interface file publishes the jetpack class
    // under its name and checksum.
    void AddModule() {
        // The checksum is split across two 16-bit ids: the low half names the module and the high
        // half the class. A checksum of 0x12345678 would give module 0x5678 and class 0x1234.
        koriFile = test::Aligned(test::KoriDefWriter()
                                     .ModuleId(int16_t(JetpackAudio::kClassChecksum & 0xFFFF))
                                     .Class(JetpackAudio::kClassName, int16_t(JetpackAudio::kClassChecksum >> 16))
                                     .Build());
        // The file is held as 32-bit words to keep it aligned, while the size is wanted in bytes,
        // hence the factor of 4.
        ASSERT_EQ(Kori::System::Subscribe(koriFile.data(), koriFile.size() * 4), 0);
        image = test::AudioAssetWriter::Module(std::vector<uint8_t>(64, 0), std::vector<uint8_t>(8, 0));
        VelmModule::Layout layout;
        ASSERT_TRUE(VelmModule::Parse(image.data(), uint32_t(image.size()), "module", &layout));
        // The module is built over the bytes of the image member and the layout parsed from them,
        // so the image must not be changed or resized once the module exists.
        modules.push_back(std::make_unique<VelmModule>(image.data(), uint32_t(image.size()), layout, nullptr));
        records.push_back(CResourceManager::Add("module", &kModule, VelmModule::s_typeName, modules.back().get(), 0));
    }

    // A jetpack (instance {0x7E, 0, 0, n}) lying at the position, facing +z,
    // offered within 2 m and 45 degrees.
    Jetpack* MakeJetpack(uint32_t n, const QvV3d& pos, const std::function<void(AttributePacketBuilder&)>& more = nullptr) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Create("Jetpack").Instance(Guid(0x7E, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        // The caller's commands go in before the range and angle below, so a test cannot change
        // those two through this hook. It has to send a second packet instead.
        if (more) more(b);
        // The section is named again because the hook may have left another one open, such as
        // JetpackAudio.
        b.Section("Jetpack").F32(16, 2.0f).F32(17, 45.0f);
        Create(b);
        return Find<Jetpack>(Guid(0x7E, 0, 0, n));
    }
    void Follow(Kori::Class* instance, MemberLog& log) {
        ASSERT_NE(instance, nullptr);
        // The fixture owns the subscriber, since the instance is handed only a raw pointer to it.
        // The assertions here leave just this helper, so a failed subscription shows up in the
        // test as an empty log.
        logNodes.push_back(std::make_unique<Kori::Subscriber>(MemberLog::OnMembers, reinterpret_cast<uintptr_t>(&log)));
        ASSERT_EQ(Kori::Class::SubscribeMemberData(instance, logNodes.back().get()), 0);
    }
    bool Valid(Jetpack* j, Entity* user) { return Jetpack::IsValidTarget(j, user, nullptr, nullptr); }

    FailingCore kori;
    std::vector<uint32_t> koriFile;
    std::vector<uint8_t> image;
    std::vector<std::unique_ptr<VelmModule>> modules;
    std::vector<CResource*> records;
    std::vector<std::unique_ptr<Kori::Subscriber>> logNodes;
};

TEST_F(JetpackTest, CommandsFillTheSettingsWithTheirConversions) {
    const Guid lockOn(0xC0, 0, 0, 7);
    const Guid projectile(0xC0, 0, 0, 8);
    Jetpack* j = MakeJetpack(1, {0, 0, 0}, [&](AttributePacketBuilder& b) {
        b.Section("Jetpack");
        // Every command gets a different value, so two fields swapped in the handler would fail
        // the comparison below.
        for (uint32_t c = 0; c <= 8; ++c) b.F32(c, 1.0f + float(c));
        b.U32(9, 7).F32(17, 60.0f).F32(21, 250.7f).F32(22, 0.125f).F32(38, 1.5f).F32(47, 90.0f);
        b.F32(34, 34.0f).F32(35, 35.0f).F32(36, 36.0f).F32(37, 37.0f).U32(51, 800).U32(55, 1).F32(59, 0.75f);
        b.Command(32, &projectile, sizeof(Guid)).Command(60, &lockOn, sizeof(Guid)).F32(67, 99.0f);
    });
    ASSERT_NE(j, nullptr);
    const JetpackSettings& s = *j->GetSettings();
    const float floats0[] = {s.verticalAcceleration, s.verticalDeceleration, s.maxClimbSpeed,
                             s.idleDescentSpeed,     s.maxDescentSpeed,      s.horizontalAcceleration,
                             s.horizontalDrag,       s.maxHorizontalSpeed,   s.thrustStickDamping};
    for (uint32_t c = 0; c <= 8; ++c) EXPECT_FLOAT_EQ(floats0[c], 1.0f + float(c)) << "command " << c;
    // Command 9 carried 7 and the field reads 1: any nonzero value is stored as a plain flag.
    EXPECT_EQ(s.hoverAllowed, 1u);
    // The packet's own command 17 comes last and wins: 45 degrees.
    EXPECT_FLOAT_EQ(s.pickupCosAngle, std::cos(45.0f * 0.017453292f));
    // Command 21 is already in the stored unit and loses its fraction, 250.7 becoming 250.
    // Commands 22 and 38 are scaled by 1000, so 0.125 becomes 125 and 1.5 becomes 1500.
    EXPECT_EQ(s.weaponSwitchDelay, 250);
    EXPECT_EQ(s.gunFireInterval, 125);
    EXPECT_EQ(s.rocketFireInterval, 1500);
    EXPECT_FLOAT_EQ(s.cameraPitch, 90.0f * 0.017453292f);
    // The stored order is not the command order: commands 35, 36, 34 and 37 fill elements 0 to 3.
    // Each was sent its own number as its value, which makes the order readable here.
    const float projectileValues[] = {35.0f, 36.0f, 34.0f, 37.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s.rocketProjectile[i], projectileValues[i]);
    EXPECT_EQ(s.cameraRecentreDelay, 800u);
    EXPECT_EQ(s.rightStickTurnsPlayer, 1u);
    EXPECT_FLOAT_EQ(s.cameraPushAsideDistance, 0.75f);
    EXPECT_EQ(s.m_projectileID, projectile);
    EXPECT_EQ(s.lockOnCamera, lockOn);
    EXPECT_EQ(Base::QueryInterface<Jetpack>(j, Jetpack::s_classId), j);

    // Intervals out of the integer range saturate instead of wrapping.
    AttributePacketBuilder b;
    b.Section("Jetpack").F32(21, 1e20f).F32(22, -1e20f).F32(38, std::nanf(""));
    const std::vector<uint8_t> bytes = b.Build();
    // s refers to the jetpack's live settings, so the effects of this second packet are seen
    // through it without fetching them again.
    j->HandleAttributes(test::AsPacket(bytes));
    EXPECT_EQ(s.weaponSwitchDelay, INT32_MAX);
    EXPECT_EQ(s.gunFireInterval, INT32_MIN);
    // NaN has no nearer bound to saturate to and becomes 0.
    EXPECT_EQ(s.rocketFireInterval, 0);
}

TEST_F(JetpackTest, MissingDataAndBonesAreReportedAndLeaveTheirFields) {
    test::RecordingAssertHandler asserts;
    const Guid projectile(0xC0, 0, 0, 8);
    Jetpack* j = MakeJetpack(1, {0, 0, 0}, [&](AttributePacketBuilder& b) {
        // The valid GUID goes first so that the empty command 32 after it has something to spoil.
        // Had it come alone, an untouched field and a cleared one would look the same.
        b.Section("Jetpack").Command(32, &projectile, sizeof(Guid));
        b.Command(29, nullptr, 0).Command(32, nullptr, 0).Command(60, nullptr, 0);
        b.Text(27, "gunYaw").Text(28, "noSuchBone").Text(41, "rocketYaw").Text(26, "gunMuzzle");
        b.Text(65, "thrustL").Text(66, "noSuchThruster").Text(40, "noSuchMuzzle");
    });
    ASSERT_NE(j, nullptr);
    // The three empty GUID commands report in packet order. Of the unknown names only the
    // thruster's is reported; an unknown gun bone or muzzle silently leaves its mount at 0.
    EXPECT_EQ(AssertTexts(asserts), test::Reported({"pGUID", "pGuid", "pGuid", "Invalid thruster bone 2 name!"}));
    const JetpackSettings& s = *j->GetSettings();
    EXPECT_EQ(s.m_projectileID, projectile) << "a GUID command without data leaves the field";
    EXPECT_EQ(s.lockOnCamera, Guid());

    FrameQuery yaw = 0, muzzle = 0, thrust = 0;
    j->QueryFrame(yaw, "gunYaw");
    j->QueryFrame(muzzle, "gunMuzzle");
    j->QueryFrame(thrust, "thrustL");
    EXPECT_EQ(s.gunMount[JetpackSettings::GUN][JetpackSettings::MOUNT_ROTATOR_A], yaw);
    EXPECT_EQ(s.gunMount[JetpackSettings::GUN][JetpackSettings::MOUNT_ROTATOR_B], 0u);
    EXPECT_EQ(s.gunMount[JetpackSettings::GUN][JetpackSettings::MOUNT_MUZZLE], muzzle);
    EXPECT_EQ(s.gunMount[JetpackSettings::ROCKET][JetpackSettings::MOUNT_MUZZLE], 0u);
    EXPECT_EQ(s.m_vfxThrustBone[0], thrust);
    EXPECT_EQ(s.m_vfxThrustBone[1], 0u);

    BoneRotator* gunYaw = j->GetRotator(JetpackSettings::GUN, 0);
    ASSERT_NE(gunYaw, nullptr);
    EXPECT_EQ(gunYaw->GetBone(), yaw);
    EXPECT_FLOAT_EQ(gunYaw->GetRate(), 360.0f);
    // The packet gives no limits, so these are the defaults: a quarter turn to either side, at a
    // rate of 360.
    EXPECT_NEAR(gunYaw->GetMinAngle(), -1.5707964f, 1e-6f);
    EXPECT_NEAR(gunYaw->GetMaxAngle(), 1.5707964f, 1e-6f);
    EXPECT_EQ(j->GetRotator(JetpackSettings::GUN, 1), nullptr) << "no bone, no rotator";
    EXPECT_NE(j->GetRotator(JetpackSettings::ROCKET, 0), nullptr);
    // Index 2 lies past a mount's two rotator slots, A and B, and is answered with null.
    EXPECT_EQ(j->GetRotator(JetpackSettings::ROCKET, 2), nullptr);
}

TEST_F(JetpackTest, OfferedWithinRangeAndFlattenedAngleBothInclusive) {
    Jetpack* j = MakeJetpack(1, {0, 0, 0}, [](AttributePacketBuilder& b) { b.Section("Jetpack"); });
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(targeting->GetTargetCount(), 1u);
    QvMatrix entry;
    j->GetEntryMatrix(entry);
    EXPECT_FLOAT_EQ(entry.pos.z, 1.0f) << "the locator, carried into the world";
    // Starting from 9 makes a call that writes nothing fail the check.
    QvV3d point{9, 9, 9};
    Jetpack::GetTargetPosition(j, nullptr, TargetingInfo::POSITION_TEST, &point);
    EXPECT_FLOAT_EQ(point.z, 1.0f);

    // Range 2 from the entry at (0, 0, 1), angle 45 degrees about +z.
    struct Case {
        QvV3d user;
        bool valid;
        const char* what;
    } cases[] = {
        {{0, 0, 3}, true, "exactly at the range in front"},
        {{0, 0, 3.01f}, false, "just beyond the range"},
        {{0, 1.9f, 1.5f}, true, "height does not count in the angle"},
        {{0, 2.0f, 1.5f}, false, "but it does in the distance"},
        {{1.0f, 0, 1.2f}, false, "outside the angle"},
        {{0.5f, 0, 2.0f}, true, "inside the angle"},
        {{0, 0, 0.5f}, false, "behind the entry"},
    };
    // Distances count from the entry, not the origin. The user at (0, 1.9, 1.5) is offset by (0,
    // 1.9, 0.5), about 1.96 away and dead ahead once flattened; at height 2.0 it is 2.06 away. For
    // (1, 0, 1.2) the cosine is 0.2 / 1.02, about 0.2 and below the 0.707 of 45 degrees, while
    // (0.5, 0, 2) gives about 0.89.
    for (const Case& c : cases) {
        Player* user = MakePlayer(1, nullptr, c.user, false);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(Valid(j, user), c.valid) << c.what;
        // The list is emptied before the player is deleted, because TearDown walks it and would
        // otherwise reach a dead pointer.
        madePlayers.clear();
        delete user;
    }
}

TEST_F(JetpackTest, ExactlyAtTheAngleIsOffered) {
    Jetpack* j = MakeJetpack(1, {0, 0, 0}, [](AttributePacketBuilder& b) { b.Section("Jetpack"); });
    ASSERT_NE(j, nullptr);
    // An angle of 0 stores a cosine of exactly 1: only straight ahead, and it is allowed.
    AttributePacketBuilder b;
    b.Section("Jetpack").F32(17, 0.0f);
    const std::vector<uint8_t> bytes = b.Build();
    j->HandleAttributes(test::AsPacket(bytes));
    ASSERT_EQ(j->GetSettings()->pickupCosAngle, 1.0f);
    Player* ahead = MakePlayer(1, nullptr, {0, 0, 2}, false);
    // One hundredth to the side at a distance of 1 gives a cosine of about 0.99995, which is
    // already below 1.
    Player* aside = MakePlayer(2, nullptr, {0.01f, 0, 2}, false);
    ASSERT_TRUE(ahead != nullptr && aside != nullptr);
    EXPECT_TRUE(Valid(j, ahead));
    EXPECT_FALSE(Valid(j, aside));
}

TEST_F(JetpackTest, WornLeavesTargetingAndTheWorldAndComesBackWhereDropped) {
    Jetpack* j = MakeJetpack(1, {0, 0, 0});
    Player* owner = MakePlayer(1, nullptr, {0, 0, 2});
    Player* other = MakePlayer(2, nullptr, {3, 0, 0});
    ASSERT_TRUE(j != nullptr && owner != nullptr && other != nullptr);
    PhysicsKit::SimpleShapePhantom* phantom = j->GetPhantom();
    ASSERT_NE(phantom, nullptr);
    EXPECT_NE(phantom->GetWorld(), nullptr);
    EXPECT_EQ(targeting->GetTargetCount(), 1u);

    j->SetOwner(owner);
    EXPECT_EQ(j->GetOwner(), owner);
    EXPECT_EQ(phantom->GetWorld(), nullptr);
    EXPECT_EQ(targeting->GetTargetCount(), 0u);

    test::RecordingAssertHandler asserts;
    j->SetOwner(other);
    EXPECT_EQ(AssertTexts(asserts), test::Reported({"!m_pOwner"}));
    EXPECT_EQ(j->GetOwner(), owner) << "a second owner changes nothing";

    // Carried away and put down.
    j->SetPosition({5, 0, 5});
    // Dropping must use the position set while the jetpack was worn. A phantom put back where it
    // was picked up would still be at the origin and fail the checks on x and z.
    j->SetOwner(nullptr);
    EXPECT_EQ(j->GetOwner(), nullptr);
    EXPECT_EQ(targeting->GetTargetCount(), 1u);
    ASSERT_NE(phantom->GetWorld(), nullptr);
    EXPECT_FLOAT_EQ(phantom->GetTransform().translation.x, 5.0f);
    EXPECT_FLOAT_EQ(phantom->GetTransform().translation.z, 5.0f);
    j->SetOwner(nullptr);
    EXPECT_EQ(targeting->GetTargetCount(), 1u) << "no second registration";
}

TEST_F(JetpackTest, AimGunsNeedsAnOwnerAndTurnsTheMounts) {
    Jetpack* j = MakeJetpack(1, {0, 0, 0}, [](AttributePacketBuilder& b) {
        b.Section("Jetpack").Text(27, "gunYaw").Text(28, "gunPitch");
    });
    ASSERT_NE(j, nullptr);
    {
        // The handler lives only in this block, so assertions raised by the rest of the test are
        // not swallowed by it.
        test::RecordingAssertHandler asserts;
        j->AimGuns(false);
        EXPECT_EQ(AssertTexts(asserts), test::Reported({"m_pOwner"}));
    }
    Player* owner = MakePlayer(1, nullptr, {0, 0, 0});
    ASSERT_NE(owner, nullptr);
    j->SetOwner(owner);
    // No target held: 10 m ahead of the owner, wherever the aim point is.
    owner->SetAimPoint({10, 0, 0});
    j->AimGuns(true);
    float yaw = 0, pitch = 0, roll = 0;
    j->GetRotator(JetpackSettings::GUN, 0)->GetAngles(yaw, pitch, roll);
    // Following the aim point at (10, 0, 0) would have turned the yaw towards its 90 degree limit.
    EXPECT_NEAR(yaw, 0.0f, 1e-4f);
    j->SetOwner(nullptr);
}

TEST_F(JetpackTest, AudioSetUpClampsAndSendsAsTheScriptSeesIt) {
    // The class and the module must be published first, because the jetpack looks both up while
    // its packet is handled.
    AddModule();
    Jetpack* j = MakeJetpack(1, {0, 0, 0}, [](AttributePacketBuilder& b) {
        b.Section("JetpackAudio").Command(JetpackAudio::CMD_Module, &kModule, sizeof(Guid));
    });
    ASSERT_NE(j, nullptr);
    const JetpackAudio& audio = j->GetAudio();
    EXPECT_EQ(audio.GetModule(), modules[0].get());
    EXPECT_EQ(modules[0]->GetRefCount(), 1);
    ASSERT_NE(audio.GetSoundInstance(), nullptr);
    EXPECT_NE(audio.GetSoundInstance()->instance, 0u);
    MemberLog log;
    // The log is attached after the set-up, so the count of sends below covers the four updates
    // alone.
    Follow(audio.GetKoriInstance(), log);

    // Record order: mode, climb, horizontal, thrust, ground; member order:
    // mode, horizontal, climb, thrust, ground.
    struct Case {
        JetpackAudioRecord record;
        std::vector<int32_t> members;
        const char* what;
    } cases[] = {
        {{1, 100, 200, 300, 400}, {1, 200, 100, 300, 400}, "reordered"},
        {{5, -7, 40000, 32767, 0}, {2, 32767, 0, 32767, 0}, "clamped, never wrapped"},
        {{0, 9, 9, 9, 9}, {0, 32767, 0, 32767, 0}, "mode 0 keeps the levels"},
        {{-1, 1, 2, 3, 4}, {0, 2, 1, 3, 4}, "mode -1 is sent as 0 but updates the levels"},
    };
    // The cases share one companion and depend on their order. The third sends levels of 9 but
    // sees 32767, 0, 32767, 0, which are those left by the second; in the second, mode 5 is cut to
    // 2, climb -7 to 0 and horizontal 40000 to 32767.
    for (const Case& c : cases) {
        j->UpdateAudio(c.record);
        EXPECT_EQ(log.last, c.members) << c.what;
    }
    EXPECT_EQ(log.sends, 4);
}

TEST_F(JetpackTest, AudioSetUpTwiceReleasesTheFirst) {
    AddModule();
    Jetpack* j = MakeJetpack(1, {0, 0, 0}, [](AttributePacketBuilder& b) {
        b.Section("JetpackAudio").Command(JetpackAudio::CMD_Module, &kModule, sizeof(Guid));
    });
    ASSERT_NE(j, nullptr);
    const KoriJetpackInstance* first = j->GetAudio().GetSoundInstance();
    const int freesBefore = kori.frees;
    AttributePacketBuilder b;
    b.Section("JetpackAudio").Command(JetpackAudio::CMD_Module, &kModule, sizeof(Guid));
    const std::vector<uint8_t> bytes = b.Build();
    // The same module is named again. Taking a new reference without giving the old one back would
    // leave the count at 2.
    j->HandleAttributes(test::AsPacket(bytes));
    EXPECT_EQ(modules[0]->GetRefCount(), 1) << "the first reference went";
    EXPECT_GT(kori.frees, freesBefore) << "the first record went";
    EXPECT_NE(j->GetAudio().GetSoundInstance(), nullptr);
    (void)first;
    // Deleted here, while the fixture still holds the module, so that the count can be read after
    // the destructor has dropped its reference.
    delete j;
    EXPECT_EQ(modules[0]->GetRefCount(), 0);
}

TEST_F(JetpackTest, AudioFailuresLeaveQuietCompanions) {
    // No class published: the record stays with handle 0 and nothing is sent.
    Jetpack* noClass = MakeJetpack(1, {0, 0, 0}, [](AttributePacketBuilder& b) {
        b.Section("JetpackAudio").Command(JetpackAudio::CMD_Module, &kUnknownModule, sizeof(Guid));
    });
    ASSERT_NE(noClass, nullptr);
    EXPECT_EQ(noClass->GetAudio().GetModule(), nullptr);
    ASSERT_NE(noClass->GetAudio().GetSoundInstance(), nullptr);
    EXPECT_EQ(noClass->GetAudio().GetSoundInstance()->instance, 0u);
    noClass->UpdateAudio({1, 5, 6, 7, 8});
    // The record is updated even though there is no instance to send it to.
    EXPECT_EQ(noClass->GetAudio().GetSoundInstance()->climbLevel, 5);

    // No record: the warning, and updates do nothing.
    ReportInit();
    test::RecordingReportTarget reports;
    ReportAddTarget(3, &reports);
    // Refusal covers the creation of this one jetpack, because the sound record comes from Kori's
    // allocator. It is switched off straight afterwards so that later allocations succeed.
    kori.refuse = true;
    Jetpack* noRecord = MakeJetpack(2, {3, 0, 0}, [](AttributePacketBuilder& b) {
        b.Section("JetpackAudio").Command(JetpackAudio::CMD_Module, &kUnknownModule, sizeof(Guid));
    });
    kori.refuse = false;
    ReportInit();
    ASSERT_NE(noRecord, nullptr);
    EXPECT_NE(reports.Text().find("WARNING: KORI Jetpack could not be constructed\n"), std::string::npos);
    EXPECT_EQ(noRecord->GetAudio().GetSoundInstance(), nullptr);
    noRecord->UpdateAudio({1, 5, 6, 7, 8});

    // Command 0 without its GUID.
    test::RecordingAssertHandler asserts;
    Jetpack* noGuid = MakeJetpack(3, {6, 0, 0}, [](AttributePacketBuilder& b) {
        b.Section("JetpackAudio").Command(JetpackAudio::CMD_Module, nullptr, 0);
    });
    ASSERT_NE(noGuid, nullptr);
    EXPECT_EQ(AssertTexts(asserts), test::Reported({"pGuid"}));
    // Unlike an unknown GUID, which still yields a record, a missing one stops the set-up before
    // any record is made.
    EXPECT_EQ(noGuid->GetAudio().GetSoundInstance(), nullptr);
}

}  // namespace

// Worn and flown, the jetpack hands the sound script the flight's mode and
// levels on every update: flying, then a full climb with full thrust.
TEST_F(JetpackTest, FlyingFeedsTheSoundScriptEachUpdate) {
    AddModule();
    Jetpack* j = MakeJetpack(1, {0, 0, 0}, [](AttributePacketBuilder& b) {
        b.Section("JetpackAudio").Command(JetpackAudio::CMD_Module, &kModule, sizeof(Guid));
        // With a vertical acceleration of 4 and a top climb speed of 3, full climb is due after
        // about 0.75 seconds. Lower the first or raise the second and the frames held below may no
        // longer reach the maximum level.
        b.Section("Jetpack").F32(0, 4.0f).F32(1, 2.0f).F32(2, 3.0f).F32(3, 1.0f).F32(4, 5.0f).F32(7, 8.0f);
    });
    Player* p = MakePlayer(1, nullptr, {0, 0, 2});
    ASSERT_TRUE(j != nullptr && p != nullptr);
    // The test's jetpack character has no animations: the "enter" it plays
    // as the player puts it on is told missing.
    test::RecordingAssertHandler asserts;
    MemberLog log;
    Follow(j->GetAudio().GetKoriInstance(), log);
    auto frames = [this](int n) {
        for (int i = 0; i < n; ++i) {
            TickAll();
            MainLoop::Render::CountFrame();
        }
    };
    auto flying = [p] {
        auto* m = FindMachine(p, TOVU::StateMachineSys::PlayerJetpackSM::kClassID);
        // A player without the machine, or one whose machine has no state name yet, counts as not
        // flying. The name is turned into a string so that the text is compared and not the
        // pointers.
        return m != nullptr && m->GetStateName() != nullptr && std::string(m->GetStateName()) == "idle";
    };
    // The player stands at (0, 0, 2), one metre straight ahead of the entry, so the jetpack is on
    // offer and a few frames are enough for it to be picked as the mountable entity.
    frames(5);
    ASSERT_EQ(p->GetMountableEntity(), j);
    Pad(0, true);
    frames(1);
    Pad(0, false);
    // The way into flight takes an unstated number of frames, so this waits for at most 120 and
    // leaves the assertion after it to report a flight that never began.
    for (int i = 0; i < 120 && !flying(); ++i) frames(1);
    ASSERT_TRUE(flying());
    ASSERT_FALSE(log.last.empty());
    EXPECT_EQ(log.last[0], KoriJetpackInstance::MODE_FLYING);

    platform::input::PadState climb;
    climb.analog[platform::input::kAnalogA] = 255;  // logical button 13
    ASSERT_TRUE(platform::input::SetPadState(0, climb));
    const int sends = log.sends;
    frames(30);
    // At least one send per frame is required. The levels alone would not show this, since the log
    // keeps the last send however old it is.
    EXPECT_GE(log.sends - sends, 30);
    // Members: mode, horizontal speed, climb, thrust, ground proximity.
    ASSERT_EQ(log.last.size(), 5u);
    EXPECT_EQ(log.last[0], KoriJetpackInstance::MODE_FLYING);
    EXPECT_EQ(log.last[2], KoriJetpackInstance::kMaxLevel);
    EXPECT_EQ(log.last[3], KoriJetpackInstance::kMaxLevel);
    // This compares every message of the flight, so it also shows that "enter" was tried exactly
    // once.
    EXPECT_EQ(asserts.Messages(), test::Reported({"Error: state enter doesn't exist in asset UNKNOWN.\n"}));
}
