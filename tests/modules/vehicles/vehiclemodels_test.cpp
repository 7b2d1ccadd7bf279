// The drivable vehicle models over a live physics world with players and
// pads: each model's locators, seats, entries and casts with their assertion
// texts; the entered and exited messages; damage that kills the occupants
// once; the settings packets and the player driver's steering, reverse and
// handbrake; the engine sounds' members as the audio script receives them;
// and a player driving the default car on the arena.
#include "modules/vehicles/vehiclemodels.h"
#include "modules/vehicles/assaultbuggy.h"
#include "modules/vehicles/valcourt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/resourcemanager/resourcemanager.h"
#include "common/hash.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "kori/korisystem.h"
#include "tests/kori/korifixture.h"
#include "tests/modules/player/playerfixture.h"
#include "tools/audiowriter/audioassetwriter.h"
#include "tools/audiowriter/koridefwriter.h"
#include "tools/streamwriter/controllerconfigwriter.h"
#include "tests/support/resourceload.h"
#include "framework/modules/controllermanager/controllerdatamanager.h"
#include "framework/modules/controllermanager/controllereventconfig.h"
#include "tests/support/kitcar.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/recording.h"
#include "tests/support/pyra/bynamecalls.h"
#include "tools/physgen/physgen.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/gun/projectile.h"
#include "modules/hud/debughud.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"

namespace {

using test::AttributePacketBuilder;
using test::KitCarSpec;
namespace cls = VehicleComponentClass;

// A model on the fixture's character, with an engine speed a test may set.
template <class Model>
class OnCharacter : public Model {
public:
    explicit OnCharacter(const AttributePacket* pPacket) : Model(pPacket) { this->m_pChrInfo = test::g_sentientCharacter; }
    float GetRPM() override { return rpm >= 0.0f ? rpm : Model::GetRPM(); }
    float rpm = -1.0f;
};

// An armed model whose weapon frames are fixed points in its own frame.
template <class Model>
class Armed : public OnCharacter<Model> {
public:
    using OnCharacter<Model>::OnCharacter;
    static constexpr const char* kFrames[5] = {"gun_l", "gun_r", "pod_l", "pod_r", "mount"};
    static constexpr QvV3d kOffsets[4] = {{-0.5f, 1.0f, 2.0f}, {0.5f, 1.0f, 2.0f}, {-1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    static constexpr uint32_t kFirstRef = 0x4000;
    void QueryFrame(FrameQuery& out, const char* name) override {
        for (uint32_t i = 0; i < 5; ++i)
            if (std::string(name) == kFrames[i]) {
                out = (kFirstRef + i) << Entity::FRAMEQUERY_INDEX_SHIFT;
                return;
            }
        OnCharacter<Model>::QueryFrame(out, name);
    }
    // The world point of a weapon frame.
    QvV3d Point(uint32_t i) {
        const QvMatrix& m = *this->GetMatrix();
        const QvV3d o = kOffsets[i];
        return QvV3dSum(m.pos, QvV3dSum(QvV3dScaled(m.right, o.x), QvV3dSum(QvV3dScaled(m.up, o.y), QvV3dScaled(m.at, o.z))));
    }
    void GetFramePosition(QvV3d& out, FrameQuery query) override {
        const uint32_t i = (query >> Entity::FRAMEQUERY_INDEX_SHIFT) - kFirstRef;
        if (i < 4) out = Point(i); else OnCharacter<Model>::GetFramePosition(out, query);
    }
    void GetFrameMatrixOrthoNormal(QvMatrix& out, FrameQuery query) override {
        const uint32_t i = (query >> Entity::FRAMEQUERY_INDEX_SHIFT) - kFirstRef;
        if (i > 4) return OnCharacter<Model>::GetFrameMatrixOrthoNormal(out, query);
        out = *this->GetMatrix();
        if (i < 4) {
            out.pos = Point(i);
            return;
        }
        // The mount: the body turned right by the yaw its rotator holds, as
        // the posed bone would be.
        const float yaw = mountYaw ? mountYaw() : 0.0f;
        const QvV3d at = out.at, right = out.right;
        out.at = QvV3dSum(QvV3dScaled(at, std::cos(yaw)), QvV3dScaled(right, std::sin(yaw)));
        out.right = QvV3dDifference(QvV3dScaled(right, std::cos(yaw)), QvV3dScaled(at, std::sin(yaw)));
    }
    std::function<float()> mountYaw;
};

// A projectile that the test can find again: the newest one made.
class SeenProjectile : public Projectile {
public:
    explicit SeenProjectile(const AttributePacket* pPacket) : Projectile(pPacket) { s_newest = this; }
    ~SeenProjectile() override {
        if (s_newest == this) s_newest = nullptr;
    }
    static inline SeenProjectile* s_newest = nullptr;
};

const Guid kMuzzleFx(0xEF, 0, 0, 1);
const Guid kTracerFx(0xEF, 0, 0, 2);
const Guid kLaunchFx(0xEF, 0, 0, 3);
const Guid kMissile(0x3155, 0, 0, 1);
bool FindArmedEffect(const Guid& guid, VFXGuid* pName) {
    const char* name = guid == kMuzzleFx ? "muzzle" : guid == kTracerFx ? "tracer" : guid == kLaunchFx ? "launch" : nullptr;
    if (name != nullptr) *pName = VFXName::FromText(name);
    return name != nullptr;
}

// What the audio script was handed, per instance: the last members.
struct MemberLog {
    static void OnMembers(void* members, uintptr_t user) {
        auto* log = reinterpret_cast<MemberLog*>(user);
        const auto* m = static_cast<const int32_t*>(members);
        log->last.assign(m, m + log->count);
        ++log->sends;
    }
    uint32_t count = 0;
    std::vector<int32_t> last;
    int sends = 0;
};

const Guid kCarModule(0xA0, 0, 0, 1);
const Guid kForkliftModule(0xA0, 0, 0, 2);
const Guid kNoModule(0xA0, 0, 0, 3);

class VehicleModelsTest : public test::PlayerFixture {
protected:
    // The by-name creations its tests read are recorded while it lives.
    test::RecordedByNameCalls byNameCalls;
    void SetUp() override {
        PlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("DefaultHaldenCar", CreateFromPacket<OnCharacter<DefaultHaldenCar>>,
                                sizeof(OnCharacter<DefaultHaldenCar>));
        CClassFactory::Register("Forklift", CreateFromPacket<OnCharacter<Forklift>>, sizeof(OnCharacter<Forklift>));
        CClassFactory::Register("DefaultHaldenMotorcycle", CreateFromPacket<OnCharacter<DefaultHaldenMotorcycle>>,
                                sizeof(OnCharacter<DefaultHaldenMotorcycle>));
        CClassFactory::Register("DefaultHaldenTruck", CreateFromPacket<OnCharacter<DefaultHaldenTruck>>,
                                sizeof(OnCharacter<DefaultHaldenTruck>));
        CClassFactory::Register("Valcourt", CreateFromPacket<Armed<Valcourt>>, sizeof(Armed<Valcourt>));
        CClassFactory::Register("AssaultBuggy", CreateFromPacket<Armed<AssaultBuggy>>, sizeof(Armed<AssaultBuggy>));
        CClassFactory::Register("Projectile", CreateFromPacket<SeenProjectile>, sizeof(SeenProjectile));
        previousNames = Pyra::SetInitFinder(FindArmedEffect);
        test::StartKori(&kori);
        DefaultWheeledPlayerDriver::GetDefaultSettings() = PlayerDriverSettings();
    }
    // The vehicles go with the fixture, releasing their script instances
    // while the registry still runs.
    void TearDown() override {
        for (Player* p : madePlayers) p->GetStateMachineTree().RemoveRoot();
        madePlayers.clear();
        for (test::TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        made.clear();
        sim.reset();
        for (CResource* r : records) delete r;
        modules.clear();
        assets.clear();
        Pyra::SetInitFinder(previousNames);
        PlayerFixture::TearDown();
        test::StopKori();
    }

    // A module resource whose interface file publishes the two engine
    // classes; its bank is never added (there is no sound provider), so the
    // test subscribes the interface file as loading would.
    void AddModule(const Guid& id) {
        const int16_t carCrc = int16_t(CommonHashConst("kx9_engine_loops") & 0xFFFF);
        const int16_t forkliftCrc = int16_t(CommonHashConst("forklift_all") & 0xFFFF);
        koriFile = test::Aligned(test::KoriDefWriter().Class("kx9_engine_loops", carCrc).Class("forklift_all", forkliftCrc).Build());
        ASSERT_EQ(Kori::System::Subscribe(koriFile.data(), koriFile.size() * 4), 0);
        image = test::AudioAssetWriter::Module(std::vector<uint8_t>(64, 0), std::vector<uint8_t>(8, 0));
        VelmModule::Layout layout;
        ASSERT_TRUE(VelmModule::Parse(image.data(), uint32_t(image.size()), "module", &layout));
        modules.push_back(std::make_unique<VelmModule>(image.data(), uint32_t(image.size()), layout, nullptr));
        records.push_back(CResourceManager::Add("module", &id, VelmModule::s_typeName, modules.back().get(), 0));
    }

    // A vehicle of the model's kind with the test car's components and
    // wheels; `more` adds sections.
    template <class Model>
    OnCharacter<Model>* Make(uint32_t n, const QvV3d& pos,
                             const std::function<void(AttributePacketBuilder&)>& more = nullptr) {
        using S = KitCarSpec;
        const char* kind = Model::s_classId;
        AttributePacketBuilder b;
        b.Create(kind).Instance(Guid(0x5E, 0, 0, n)).CreationFlags(1);
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section(cls::kSteering).F32(0, S::kMaxSteeringAngle * 45.0f).U32(1, 1).U32(2, 0)
            .Section(cls::kTransmission).F32(0, S::kDownshiftRPM).F32(1, S::kUpshiftRPM).F32(9, 0.6f)
            .Section(cls::kWheels).F32(0, S::kRadius).F32(1, S::kWidth).F32(2, S::kWheelMass)
            .Section(cls::kBrake).F32(0, 1500.0f).F32(1, 1500.0f).F32(2, 0.95f).F32(3, 0.95f).F32(4, 1.0f)
            .Section(cls::kChassis).F32(0, S::kMass)
            .Section(cls::kEngine).F32(0, 2500.0f).F32(1, 1000.0f).F32(2, 4000.0f).F32(3, 6500.0f).F32(4, 400.0f);
        const int wheels = Wheels(kind);
        b.Section(SuspensionClass(kind));
        for (int w = 0; w < wheels; ++w) {
            const float x = wheels == 2 ? 0.0f : (w & 1) ? -S::kHardpointX : S::kHardpointX;
            const float z = wheels == 2 ? (w == 0 ? 1.3f : -1.3f) : w < 2 ? 1.3f : (wheels == 6 && w >= 4 ? -1.6f : -0.8f);
            const float hp[3] = {x, S::kHardpointY, z};
            const float end[3] = {x, S::kHardpointY - S::kRestLength, z};
            b.Command(uint32_t(w), hp, sizeof(hp));
            b.Command(uint32_t(wheels + w), end, sizeof(end));
        }
        if (more) more(b);
        Create(b);
        auto* v = Find<OnCharacter<Model>>(Guid(0x5E, 0, 0, n));
        if (v != nullptr) CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, v);
        return v;
    }
    static int Wheels(const std::string& kind) {
        return kind == "DefaultHaldenMotorcycle" ? 2 : kind == "DefaultHaldenTruck" ? 6 : 4;
    }
    static const char* SuspensionClass(const std::string& kind) {
        return kind == "DefaultHaldenMotorcycle" ? Motorcycle::kSuspensionClass
               : kind == "DefaultHaldenTruck"    ? SixWheeledVehicle::kSuspensionClass
                                                 : Automobile::kSuspensionClass;
    }
    static VehicleLocatorRef Loc(uint32_t id) { return {id, 0}; }
    // Follows what the script of `instance` receives.
    void Follow(Kori::Class* instance, MemberLog& log, uint32_t count) {
        ASSERT_NE(instance, nullptr);
        log.count = count;
        logNodes.push_back(std::make_unique<Kori::Subscriber>(MemberLog::OnMembers, reinterpret_cast<uintptr_t>(&log)));
        ASSERT_EQ(Kori::Class::SubscribeMemberData(instance, logNodes.back().get()), 0);
    }
    // One frame: the world, the pads and players, then the vehicle's tick.
    void Frame(Entity* vehicle, float dt) {
        world->StepDeltaTime(dt);
        TickAll(dt);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), vehicle);
    }

    // A sports car with every weapon value; `more` adds sections.
    Armed<Valcourt>* MakeValcourt(uint32_t n, const QvV3d& pos, uint32_t missiles = 4,
                                  const std::function<void(AttributePacketBuilder&)>& more = nullptr) {
        auto* car = Make<Valcourt>(n, pos, [&](AttributePacketBuilder& b) {
            b.Section("Valcourt").F32(8, 0.1f).F32(9, 6.0f).F32(10, 60.0f).F32(11, 0.0f).U32(12, 3)
                .Text(13, "gun_l").Text(14, "gun_r")
                .Command(15, test::GuidBytes(kMuzzleFx).data(), 16).Command(16, test::GuidBytes(kTracerFx).data(), 16)
                .Command(18, test::GuidBytes(kMissile).data(), 16).F32(19, 0.5f).F32(20, 1.5f).F32(21, 40.0f)
                .F32(22, 3.0f).F32(23, 30.0f).F32(24, 80.0f).U32(25, missiles).U32(26, 2).F32(27, 25.0f)
                .F32(28, 90.0f).Text(29, "pod_l").Text(30, "pod_r").Command(31, test::GuidBytes(kLaunchFx).data(), 16);
            if (more) more(b);
        });
        return dynamic_cast<Armed<Valcourt>*>(car);
    }
    // A buggy turning its cannon on `bone` at 90 degrees a second within
    // 45 either way, firing from "gun_l".
    Armed<AssaultBuggy>* MakeBuggy(uint32_t n, const QvV3d& pos, const char* bone = "mount") {
        auto* buggy = Make<AssaultBuggy>(n, pos, [&](AttributePacketBuilder& b) {
            b.Section("AssaultBuggy").F32(7, 0.25f).F32(8, 10.0f).F32(9, 60.0f).F32(10, 0.0f).U32(11, 1)
                .Text(12, bone).Text(13, "gun_l").F32(14, 90.0f).F32(15, 45.0f)
                .Command(16, test::GuidBytes(kMuzzleFx).data(), 16).Command(17, test::GuidBytes(kTracerFx).data(), 16);
        });
        auto* armed = dynamic_cast<Armed<AssaultBuggy>*>(buggy);
        if (armed != nullptr)
            armed->mountYaw = [armed] {
                float yaw = 0, pitch = 0, roll = 0;
                armed->GetGunRotator().GetAngles(yaw, pitch, roll);
                return yaw;
            };
        return armed;
    }
    // The effects made by name since the last call, as "name@attach".
    static std::vector<std::string> TakeEffects() {
        std::vector<std::string> out;
        for (const Pyra::ByNameCall& c : Pyra::GetByNameCalls()) out.push_back(std::string(c.name) + "@" + std::to_string(c.attachIndex));
        Pyra::GetByNameCalls().clear();
        return out;
    }
    // A targetable character `ahead` metres along the car's at axis.
    test::TestCharacter* TargetAhead(uint32_t n, Entity* car, float ahead) {
        const QvMatrix& m = *car->GetMatrix();
        test::TestCharacter* c = MakeCharacter(n, QvV3dSum(m.pos, QvV3dScaled(m.at, ahead)));
        if (c != nullptr) targeting->AddTarget(TargetingInfo(c), 0);
        return c;
    }

    // A configuration of single-button actions, loaded and recorded as `id`.
    ControllerEventConfig* LoadButtonConfig(ControllerDataManager& data, const char* name,
                                            const std::vector<std::pair<const char*, uint16_t>>& actions,
                                            const Guid& id) {
        std::vector<test::CecEvent> events;
        for (const auto& [action, button] : actions)
            events.push_back({action, {test::Buttons(button, uint16_t(~button))}});
        const std::vector<uint8_t> file = test::ControllerConfigFile(name, events);
        auto* config = static_cast<ControllerEventConfig*>(test::LoadResource(data, file, (std::string(name) + ".cec").c_str(), "CEC"));
        if (config != nullptr) records.push_back(CResourceManager::Add(name, &id, "CEC", config, 0));
        return config;
    }
    // A player in the driver's seat (entry 8), the driver attached.
    PlayerWheeledVehicleDriver* SeatPlayer(HaldenVehicleModel<Automobile>* car) {
        Player* player = MakePlayer(1, nullptr, {3, 0, 3});
        VehicleLocatorRef seat;
        if (player == nullptr || !car->Enter(player, true, Loc(8), seat)) return nullptr;
        car->GetPlayerDriver()->Attach();
        return car->GetPlayerDriver();
    }
    // One tick with the buttons held at game time `ms`: the pads, the
    // driver, the car; the effects made meanwhile.
    std::vector<std::string> Press(HaldenVehicleModel<Automobile>* car, uint16_t buttons, uint32_t ms) {
        platform::input::PadState pad;
        pad.buttons = buttons;
        EXPECT_TRUE(platform::input::SetPadState(0, pad));
        TickAll(0.05f);
        g_gameTime.gameMs = ms;
        TakeEffects();
        car->GetPlayerDriver()->Update(0.05f);
        car->Update(0.05f);
        return TakeEffects();
    }
    static long CountOf(const std::vector<std::string>& effects, const std::string& name) {
        return std::count_if(effects.begin(), effects.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; });
    }
    // Drops the configuration's references and record, then unloads it.
    bool UnloadConfig(ControllerDataManager& data, ControllerEventConfig* config) {
        while (config->GetReferenceCount() > 0) config->ReleaseReference();
        for (CResource*& r : records) {
            if (r->GetResource() != config) continue;
            delete r;
            r = nullptr;
        }
        std::erase(records, nullptr);
        return data.Unload("CEC", config);
    }

    Pyra::InitFinder previousNames = nullptr;
    test::RecordingAssertHandler recorded;
    test::RecordingCore kori;
    std::vector<uint32_t> koriFile;
    std::vector<uint8_t> image;
    std::vector<std::unique_ptr<VelmModule>> modules;
    std::vector<std::unique_ptr<TarvoObject>> assets;
    std::vector<CResource*> records;
    std::vector<std::unique_ptr<Kori::Subscriber>> logNodes;
};

// Per model: seats, where each entry leads and back, the last seat, the
// casts, hostility, material, and the refusal texts of a bad entry.
TEST_F(VehicleModelsTest, EachModelsSeatsEntriesCastsAndRefusals) {
    struct Case {
        const char* kind;
        uint32_t seats;
        std::vector<std::pair<uint32_t, uint32_t>> entryToSeat;
        uint32_t seatsEntry;  // SeatToEntry of seat 6
    };
    const Case cases[] = {
        {"DefaultHaldenCar", 4, {{10, 6}, {11, 7}, {12, 8}, {13, 9}}, 10},
        {"Forklift", 1, {{7, 6}, {8, 6}}, 7},
        {"DefaultHaldenMotorcycle", 1, {{7, 6}, {8, 6}}, 7},
        {"DefaultHaldenTruck", 2, {{8, 6}, {9, 7}}, 8},
    };
    uint32_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        BaseVehicle* v = nullptr;
        const QvV3d at = {float(n) * 6.0f - 12.0f, 1.0f, 0.0f};
        const std::string kind = c.kind;
        if (kind == "DefaultHaldenCar") v = Make<DefaultHaldenCar>(n, at);
        if (kind == "Forklift") v = Make<Forklift>(n, at);
        if (kind == "DefaultHaldenMotorcycle") v = Make<DefaultHaldenMotorcycle>(n, at);
        if (kind == "DefaultHaldenTruck") v = Make<DefaultHaldenTruck>(n, at);
        ++n;
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetNumSeats(), c.seats);
        EXPECT_EQ(v->GetTickPriority(), 0xA001);
        EXPECT_EQ(v->GetHostility(nullptr), 1.0f);
        EXPECT_EQ(static_cast<WheeledVehicle*>(v)->GetCollisionMaterial(), 21u);
        for (const auto& [entry, seat] : c.entryToSeat) {
            VehicleLocatorRef out;
            ASSERT_TRUE(v->GetSeatForEntry(Loc(entry), out)) << entry;
            EXPECT_EQ(out.m_LocatorID, seat) << entry;
        }
        VehicleLocatorRef entry;
        ASSERT_TRUE(v->GetEntryForSeat(Loc(6), entry));
        EXPECT_EQ(entry.m_LocatorID, c.seatsEntry);
        VehicleLocatorRef last;
        EXPECT_TRUE(v->GetSeatLocator(c.seats - 1, last));
        EXPECT_FALSE(v->GetNextSeatLocator(last, last));
        // Walking the entries names each one once.
        uint32_t walked = 0;
        for (bool more = v->GetFirstEntryLocator(entry); more; more = v->GetNextEntryLocator(entry, entry)) ++walked;
        EXPECT_EQ(walked, c.entryToSeat.size());

        void* out = nullptr;
        EXPECT_TRUE(v->QueryInterface(c.kind, &out));
        EXPECT_EQ(out, static_cast<void*>(v));
        void* half = nullptr;
        ASSERT_TRUE(v->QueryInterface("HaldenVehicle", &half));
        EXPECT_EQ(static_cast<HaldenVehicle*>(half)->GetVehicle(), v);
        void* player = nullptr;
        void* byModel = nullptr;
        void* ai = nullptr;
        ASSERT_TRUE(v->QueryInterface("PlayerWheeledVehicleDriver", &player));
        ASSERT_TRUE(v->QueryInterface("DefaultWheeledPlayerDriver", &byModel));
        ASSERT_TRUE(v->QueryInterface("AIWheeledVehicleDriver", &ai));
        EXPECT_NE(player, nullptr);
        EXPECT_EQ(player, byModel);
        EXPECT_NE(ai, nullptr);
        EXPECT_NE(ai, player);
        EXPECT_TRUE(v->QueryInterface("WheeledVehicle", &out));

        // Outside their ranges the conversions refuse with the model's texts.
        recorded.reports.clear();
        VehicleLocatorRef untouched{99, 99};
        EXPECT_FALSE(v->GetSeatForEntry(Loc(6), untouched));
        EXPECT_FALSE(v->GetEntryForSeat(Loc(6 + c.seats), untouched));
        EXPECT_FALSE(v->GetSeatLocator(c.seats, untouched));
        EXPECT_EQ(untouched.m_LocatorID, 99u);
        if constexpr (test::kReportsChecks) {
            ASSERT_EQ(recorded.reports.size(), 3u);
            EXPECT_EQ(recorded.reports[0].expression, std::string("(entryLocator.m_LocatorID >= ") + c.kind +
                                                          "_Locator_Door_First) && (entryLocator.m_LocatorID <= " +
                                                          c.kind + "_Locator_Door_Last)");
            EXPECT_EQ(recorded.reports[0].message, std::string("Invalid entry locator for ") + c.kind);
            EXPECT_EQ(recorded.reports[1].message, std::string("Invalid seat locator for ") + c.kind);
            EXPECT_EQ(recorded.reports[2].expression, std::string("locatorID <= ") + c.kind + "_Locator_Seat_Last");
            EXPECT_EQ(recorded.reports[2].message,
                      std::string("Invalid seat locator for ") + (kind == "DefaultHaldenCar" ? "ADefaultHaldenCar" : c.kind));
        }
    }
}

// The model's own commands: locator frames resolved by name (an unknown
// name stays unresolved), enter animations by name (an unknown one stays
// -1); the enter animation plays on the door's secondary slot and its name
// is answered, "none" for a door without one.
TEST_F(VehicleModelsTest, LocatorFramesAndDoorAnimationsFromThePacket) {
    auto* forklift = Make<Forklift>(1, {0, 1, 0}, [](AttributePacketBuilder& b) {
        b.Section("Forklift").Text(0, "m_head").Text(1, "no_such_frame").Text(3, "unarmed_s_baseidle")
            .Text(4, "no_such_anim").Text(6, "unarmed_c_idle_alert");
    });
    ASSERT_NE(forklift, nullptr);
    const uint32_t unresolved = HaldenVehicleModel<Automobile>::kUnresolvedFrame;
    EXPECT_NE(forklift->GetLocatorFrame(6), unresolved);
    EXPECT_EQ(forklift->GetLocatorFrame(7), unresolved);
    EXPECT_EQ(forklift->GetLocatorFrame(8), unresolved) << "never named";
    VehicleLocatorRef seat;
    ASSERT_TRUE(forklift->GetFirstSeatLocator(seat));
    EXPECT_EQ(seat.m_FrameRef, forklift->GetLocatorFrame(6));
    const int32_t none = HaldenVehicleModel<Automobile>::kNoAnim;
    EXPECT_NE(forklift->GetEnterAnim(0), none);
    EXPECT_EQ(forklift->GetEnterAnim(1), none);
    EXPECT_EQ(forklift->GetExitAnim(0), none);
    EXPECT_NE(forklift->GetExitAnim(1), none);
    const char* name = forklift->PlayEnterAnim(0, Loc(7));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "unarmed_s_baseidle");
    EXPECT_TRUE(forklift->IsSecondaryAnimPlayingIndex(forklift->GetEnterAnim(0), 0));
    EXPECT_STREQ(forklift->PlayEnterAnim(0, Loc(8)), "none");
    EXPECT_STREQ(forklift->PlayExitAnim(0, Loc(8)), "unarmed_c_idle_alert");
    EXPECT_EQ(forklift->GetDriverAngle(), DefaultWheeledPlayerDriver::GetDefaultSettings().angle);
}

// Health 10: a hit for 4 leaves 6 and the occupants alone; a hit for 6
// sends each occupant twice its health from the attacker and deletes the
// vehicle; a further hit before the deletion sends nothing again. A vehicle
// without health dies at the first hit.
TEST_F(VehicleModelsTest, DamageKillsTheOccupantsOnceAndDeletesTheVehicle) {
    auto* truck = Make<DefaultHaldenTruck>(1, {0, 1, 0}, [](AttributePacketBuilder& b) {
        b.Section("HaldenVehicle").F32(2, 10.0f);
    });
    ASSERT_NE(truck, nullptr);
    EXPECT_EQ(truck->GetVehicleHealth(), 10.0f);
    test::TestCharacter* a = MakeCharacter(1, {5, 0, 5});
    test::TestCharacter* b = MakeCharacter(2, {6, 0, 5});
    test::TestCharacter* attacker = MakeCharacter(3, {7, 0, 5});
    ASSERT_TRUE(a && b && attacker);
    a->health = 80.0f;
    b->health = 30.0f;
    VehicleLocatorRef seat;
    ASSERT_TRUE(truck->Enter(a, true, Loc(8), seat));
    ASSERT_TRUE(truck->Enter(b, false, Loc(9), seat));
    EXPECT_EQ(seat.m_LocatorID, 7u);

    const auto hit = [&](float amount) {
        DamageData d(attacker, nullptr, amount, 3, nullptr, nullptr, nullptr, nullptr, 0);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, d.AsMsgData()), truck);
    };
    hit(4.0f);
    EXPECT_EQ(truck->GetVehicleHealth(), 6.0f);
    EXPECT_TRUE(a->damage.empty());
    hit(6.0f);
    EXPECT_TRUE(truck->IsDestroyed());
    ASSERT_EQ(a->damage.size(), 1u);
    EXPECT_EQ(a->damage[0].m_fDamage, 160.0f);
    EXPECT_EQ(a->damage[0].m_pInstigator.Get(), attacker);
    EXPECT_EQ(a->damage[0].m_damageType, 3u);
    ASSERT_EQ(b->damage.size(), 1u);
    EXPECT_EQ(b->damage[0].m_fDamage, 60.0f);
    hit(1.0f);
    EXPECT_EQ(a->damage.size(), 1u);
    EXPECT_EQ(b->damage.size(), 1u);

    auto* bike = Make<DefaultHaldenMotorcycle>(2, {6, 1, 0});
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(bike->GetVehicleHealth(), 0.0f);
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, DamageData().AsMsgData()), bike);
    EXPECT_TRUE(bike->IsDestroyed());
    // Both go at the end of the tick.
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    EXPECT_EQ(Find<DefaultHaldenTruck>(Guid(0x5E, 0, 0, 1)), nullptr);
    EXPECT_EQ(Find<DefaultHaldenMotorcycle>(Guid(0x5E, 0, 0, 2)), nullptr);
}

// The messages reach a linked handler with the entity, and only for a
// seating that succeeded.
TEST_F(VehicleModelsTest, EnteredAndExitedMessagesFollowSuccessfulSeating) {
    auto* bike = Make<DefaultHaldenMotorcycle>(1, {0, 1, 0}, [](AttributePacketBuilder& b) {
        b.Section("HaldenVehicle").Text(0, "BikeEntered").Text(1, "BikeLeft");
    });
    ASSERT_NE(bike, nullptr);
    test::TestCharacter* rider = MakeCharacter(1, {5, 0, 5});
    test::TestCharacter* other = MakeCharacter(2, {6, 0, 5});
    test::TestCharacter* listener = MakeCharacter(3, {7, 0, 5});
    std::vector<std::string> heard;
    listener->onMessage = [&](const CMsg& msg) {
        const char* which = msg.Id == GetMsgId(bike->GetEnteredMsg()) ? "entered"
                            : msg.Id == GetMsgId(bike->GetExitedMsg()) ? "left" : nullptr;
        if (which == nullptr) return;
        Base* who = BasePtrMsgData::FromMsg(msg)->m_pBase.Get();
        heard.push_back(std::string(which) + (who == rider ? " rider" : " other"));
    };
    CEventId entered, left;
    CEventHandler::RegisterMsg(entered, "BikeEntered", HaldenVehicle::kMsgFormat);
    CEventHandler::RegisterMsg(left, "BikeLeft", HaldenVehicle::kMsgFormat);
    listener->LinkMsg(entered, HaldenVehicle::kMsgFormat);
    listener->LinkMsg(left, HaldenVehicle::kMsgFormat);

    VehicleLocatorRef seat, entry;
    ASSERT_TRUE(bike->Enter(rider, true, Loc(8), seat));
    EXPECT_EQ(seat.m_LocatorID, 6u);
    EXPECT_FALSE(bike->Enter(other, false, Loc(7), seat));  // the one seat is taken
    EXPECT_FALSE(bike->Exit(other, entry));
    ASSERT_TRUE(bike->Exit(rider, entry));
    EXPECT_EQ(entry.m_LocatorID, 7u);
    EXPECT_EQ(heard, (std::vector<std::string>{"entered rider", "left rider"}));
    listener->UnLinkMsg(entered);
    listener->UnLinkMsg(left);
    CEventHandler::UnRegisterMsg(entered);
    CEventHandler::UnRegisterMsg(left);
}

// The settings packet: fields, the derived curve values, the camera angle
// as a cosine, the action hashes; a command without its data asserts with
// the field's name and leaves the field.
TEST_F(VehicleModelsTest, SettingsPacketFillsTheRecordAndDerivesTheCurve) {
    PlayerDriverSettings s;
    EXPECT_EQ(s.cameraValue1, 0.5f);
    EXPECT_EQ(s.cameraValue2, 10.0f);
    EXPECT_FLOAT_EQ(s.cameraAngle, std::cos(1.5707964f));
    const std::vector<uint8_t> bytes = AttributePacketBuilder()
                                           .Create("DefaultWheeledPlayerDriver")
                                           .Section("PlayerWheeledVehicleDriver")
                                           .F32(0, 0.2f).F32(1, 0.5f).F32(2, 0.6f).F32(3, 40.0f).F32(4, 3.0f)
                                           .F32(5, 2.0f).U32(6, 7).F32(8, 0.25f).F32(12, 60.0f)
                                           .Command(3, nullptr, 0)
                                           .Build();
    recorded.reports.clear();
    HandlePlayerDriverSettings(test::AsPacket(bytes), s);
    EXPECT_FLOAT_EQ(s.deadZone, 0.2f);
    EXPECT_FLOAT_EQ(s.valueAtSlopeChange, 0.2f);
    EXPECT_FLOAT_EQ(s.secondSlope, 2.0f);
    EXPECT_EQ(s.maxSpeed, 40.0f);
    EXPECT_EQ(s.autoReverse, 1.0f);
    EXPECT_EQ(s.angle, 0.25f);
    EXPECT_FLOAT_EQ(s.cameraAngle, 0.5f);
    EXPECT_EQ(s.steerRightHash, CommonHash("steerright"));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(recorded.Expressions(), std::vector<std::string>{"maxSpeed"});
    }
    const struct {
        float stick, target;
    } curve[] = {{0.4f, 0.1f}, {0.8f, 0.6f}, {1.0f, 1.0f}, {-0.8f, -0.6f}, {0.15f, 0.15f}};
    for (const auto& c : curve) {
        EXPECT_NEAR(PlayerWheeledVehicleDriver::SteeringCurve(c.stick, s), c.target, 1e-6f) << c.stick;
    }
}

// The player's driver: no player, no control; with the player in the
// driver seat the stick steers at the rate limit, holding the brake at rest
// reverses with the brake driving, the handbrake rests the car every other
// tick, and a steering angle of 0 takes the target at once.
TEST_F(VehicleModelsTest, PlayerDriverSteersReversesAndRests) {
    auto* car = Make<DefaultHaldenCar>(1, {0, 1, 0});
    ASSERT_NE(car, nullptr);
    PlayerWheeledVehicleDriver* driver = car->GetPlayerDriver();
    PlayerDriverSettings& s = DefaultWheeledPlayerDriver::GetDefaultSettings();
    const std::vector<uint8_t> bytes = AttributePacketBuilder()
                                           .Create("DefaultWheeledPlayerDriver")
                                           .Section("PlayerWheeledVehicleDriver")
                                           .F32(0, 0.2f).F32(1, 0.5f).F32(2, 0.6f).F32(3, 40.0f).F32(4, 3.0f)
                                           .F32(5, 2.0f).U32(6, 1)
                                           .Build();
    DefaultWheeledPlayerDriver::HandlePacket("DefaultWheeledPlayerDriver", Guid(), 0, test::AsPacket(bytes));
    ASSERT_FLOAT_EQ(s.secondSlope, 2.0f);

    driver->Attach();  // nobody drives
    EXPECT_EQ(driver->GetControllerIndex(), -1);
    driver->Update(0.05f);
    EXPECT_TRUE(driver->GetHandbrake());
    EXPECT_EQ(driver->GetAcceleration(), 0.0f);

    Player* player = MakePlayer(1, nullptr, {3, 0, 3});
    ASSERT_NE(player, nullptr);
    VehicleLocatorRef seat;
    ASSERT_TRUE(car->Enter(player, true, Loc(10), seat));
    recorded.reports.clear();
    driver->Attach();
    EXPECT_EQ(driver->GetControllerIndex(), 0);
    EXPECT_EQ(driver->GetPlayer(), player);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(recorded.reports.size(), 1u) << "no controller configuration: warned";
    }
    EXPECT_FALSE(driver->GetHandbrake());

    // Full right: 0.05 s x 3 x 10 / (0.6 x 45) per tick.
    Pad(0, false, 32767, 0);
    TickAll(0.05f);
    driver->Update(0.05f);
    const float step = 0.05f * 30.0f / (KitCarSpec::kMaxSteeringAngle * 45.0f);
    EXPECT_NEAR(driver->GetSteering(), step, 1e-5f);
    driver->Update(0.05f);
    EXPECT_NEAR(driver->GetSteering(), 2.0f * step, 1e-5f);

    // At rest with no input the handbrake alternates; holding the brake
    // (right stick down) engages reverse, the brake then accelerating.
    Pad(0, false, 0, 0);
    TickAll(0.05f);
    driver->Update(0.05f);
    const bool first = driver->GetHandbrake();
    driver->Update(0.05f);
    EXPECT_NE(driver->GetHandbrake(), first);
    platform::input::PadState brake;
    brake.thumbRY = -32767;
    ASSERT_TRUE(platform::input::SetPadState(0, brake));
    TickAll(0.05f);
    driver->Update(0.05f);
    EXPECT_TRUE(driver->GetReverse());
    driver->Update(0.05f);
    EXPECT_GT(driver->GetAcceleration(), 0.9f);
    EXPECT_EQ(driver->GetBraking(), 0.0f);
    driver->Detach();
    EXPECT_TRUE(driver->GetHandbrake());
    EXPECT_FALSE(driver->GetReverse());

    // No steering angle: straight to the target.
    auto* flat = Make<DefaultHaldenCar>(2, {6, 1, 0}, [](AttributePacketBuilder& b) {
        b.Section(cls::kSteering).F32(0, 0.0f);
    });
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->GetSteering()->GetMaxSteeringAngle(), 0.0f);
    VehicleLocatorRef entry;
    ASSERT_TRUE(car->Exit(player, entry));
    ASSERT_TRUE(flat->Enter(player, true, Loc(10), seat));
    flat->GetPlayerDriver()->Attach();
    Pad(0, false, 32767, 0);
    TickAll(0.05f);
    flat->GetPlayerDriver()->Update(0.05f);
    EXPECT_FLOAT_EQ(flat->GetPlayerDriver()->GetSteering(), 1.0f);
}

// With a controller configuration named by the settings: attaching pushes
// it for the player's port and detaching pops it; "accelerate" floors the
// throttle and "reset" puts a car lying on its side upright where it is,
// its motion stopped.
TEST_F(VehicleModelsTest, DrivingConfigurationIsPushedAndResetPutsTheCarUpright) {
    ControllerDataManager data(&smHeap);
    constexpr uint16_t kUp = platform::input::kButtonDpadUp, kDown = platform::input::kButtonDpadDown;
    const std::vector<uint8_t> file = test::ControllerConfigFile(
        "driving", {{"accelerate", {test::Buttons(kUp, uint16_t(~kUp))}}, {"reset", {test::Buttons(kDown, uint16_t(~kDown))}}});
    auto* config = static_cast<ControllerEventConfig*>(test::LoadResource(data, file, "driving.cec", "CEC"));
    ASSERT_NE(config, nullptr);
    const Guid configId(0xCE, 0, 0, 1);
    records.push_back(CResourceManager::Add("driving", &configId, "CEC", config, 0));
    DefaultWheeledPlayerDriver::GetDefaultSettings().pGuid = configId;
    HandlePlayerDriverSettings(nullptr, DefaultWheeledPlayerDriver::GetDefaultSettings());

    auto* car = Make<DefaultHaldenCar>(1, {0, 1, 0});
    ASSERT_NE(car, nullptr);
    Player* player = MakePlayer(1, nullptr, {3, 0, 3});
    ASSERT_NE(player, nullptr);
    VehicleLocatorRef seat;
    ASSERT_TRUE(car->Enter(player, true, Loc(11), seat));
    const ControllerEventConfig* before = controllers->GetTopConfig(0);
    recorded.reports.clear();
    car->GetPlayerDriver()->Attach();
    EXPECT_EQ(controllers->GetTopConfig(0), config);
    EXPECT_TRUE(recorded.reports.empty());

    platform::input::PadState pad;
    pad.buttons = kUp;
    ASSERT_TRUE(platform::input::SetPadState(0, pad));
    TickAll(0.05f);
    car->GetPlayerDriver()->Update(0.05f);
    EXPECT_EQ(car->GetPlayerDriver()->GetAcceleration(), 1.0f);

    QvMatrix side;
    QvMatrixSetIdentity(&side);
    side.right = {0, 1, 0};
    side.up = {-1, 0, 0};
    side.pos = {2, 1.5f, 3};
    car->SetMatrix(side);
    car->GetChassis()->SetLinearVelocity({0, -2, 0, 0});
    pad.buttons = kDown;
    ASSERT_TRUE(platform::input::SetPadState(0, pad));
    TickAll(0.05f);
    car->GetPlayerDriver()->Update(0.05f);
    const QvMatrix* now = car->GetMatrix();
    EXPECT_FLOAT_EQ(now->up.y, 1.0f);
    EXPECT_FLOAT_EQ(now->right.x, 1.0f);
    EXPECT_FLOAT_EQ(now->at.z, 1.0f);
    EXPECT_FLOAT_EQ(now->pos.x, 2.0f);
    EXPECT_FLOAT_EQ(now->pos.z, 3.0f);
    EXPECT_EQ(car->GetSpeed(), 0.0f);

    car->GetPlayerDriver()->Detach();
    EXPECT_EQ(controllers->GetTopConfig(0), before);
    EXPECT_TRUE(UnloadConfig(data, config));
}

// The AI driver zeroes the inputs, the handbrake off when attached and on
// when detached; the setters write the driver input unchanged.
TEST_F(VehicleModelsTest, AIDriverAttachDetachAndSetters) {
    auto* forklift = Make<Forklift>(1, {0, 1, 0});
    ASSERT_NE(forklift, nullptr);
    AIWheeledVehicleDriver* ai = forklift->GetAIDriver();
    ai->SetAcceleration(0.7f);
    ai->SetSteeringDegrees(9.0f);
    EXPECT_FLOAT_EQ(forklift->GetDriverInput()->m_steering, 0.2f);
    EXPECT_FLOAT_EQ(ai->GetSteeringDegrees(), 0.2f * KitCarSpec::kMaxSteeringAngle * 45.0f);
    ai->Attach();
    EXPECT_EQ(ai->GetAcceleration(), 0.0f);
    EXPECT_EQ(ai->GetSteering(), 0.0f);
    EXPECT_FALSE(ai->GetHandbrake());
    ai->Detach();
    EXPECT_TRUE(ai->GetHandbrake());
}

// The car's engine sound: created on the module's instance with its
// initial members, started on the tick after a driver sits down and
// stopped on the tick after the seat empties, its writes clamped; a GUID
// naming no module leaves another car silent.
TEST_F(VehicleModelsTest, CarEngineSoundFollowsOccupancyOnTheNextTick) {
    AddModule(kCarModule);
    auto* car = Make<DefaultHaldenCar>(1, {0, 1, 0}, [](AttributePacketBuilder& b) {
        b.Section("HaldenCarAudio").Command(0, test::GuidBytes(kCarModule).data(), 16);
    });
    ASSERT_NE(car, nullptr);
    HaldenCarAudio& audio = car->GetAudio();
    ASSERT_TRUE(audio.GetScript().HasInstance());
    EXPECT_EQ(modules[0]->GetRefCount(), 1);
    EXPECT_EQ(audio.GetScript().Get(3), 800);
    EXPECT_EQ(audio.GetScript().Get(5), -32767);
    MemberLog log;
    Follow(audio.GetScript().GetInstance(), log, HaldenCarAudio::kMembers);

    test::TestCharacter* driver = MakeCharacter(1, {5, 0, 5});
    VehicleLocatorRef seat, entry;
    ASSERT_TRUE(car->Enter(driver, true, Loc(12), seat));
    EXPECT_EQ(seat.m_LocatorID, 8u);
    EXPECT_FALSE(audio.IsRunning()) << "not before the next tick";
    car->Update(1.0f / 60.0f);
    EXPECT_TRUE(audio.IsRunning());
    ASSERT_EQ(log.last.size(), 23u);
    EXPECT_EQ(log.last[0], 1);
    EXPECT_EQ(log.last[4], 0);
    EXPECT_EQ(log.last[15], 0);
    EXPECT_EQ(log.last[1], 1) << "gear 0 is written as 1";

    audio.SetRpm(12000);
    audio.SetGear(6);
    audio.SetSkid(200.0f);
    audio.Update();
    EXPECT_EQ(log.last[2], 10000);
    EXPECT_EQ(log.last[1], 4);
    EXPECT_EQ(log.last[22], 49);
    EXPECT_EQ(log.last[21], 16383);
    EXPECT_EQ(log.last[3], 0) << "the engine load's scale is 0";
    audio.SetSkid(800.0f);
    audio.Update();
    EXPECT_EQ(log.last[22], 99);
    EXPECT_EQ(log.last[21], 32767);

    ASSERT_TRUE(car->Exit(driver, entry));
    EXPECT_EQ(entry.m_LocatorID, 12u);
    car->Update(1.0f / 60.0f);
    EXPECT_FALSE(audio.IsRunning());
    EXPECT_EQ(log.last[0], 2);
    EXPECT_EQ(log.last[4], -32767);

    auto* silent = Make<DefaultHaldenCar>(2, {6, 1, 0}, [](AttributePacketBuilder& b) {
        b.Section("HaldenCarAudio").Command(0, test::GuidBytes(kNoModule).data(), 16);
    });
    ASSERT_NE(silent, nullptr);
    EXPECT_FALSE(silent->GetAudio().GetScript().HasInstance());
    EXPECT_EQ(silent->GetAudio().GetScript().GetModule(), nullptr);
}

// A granular resource whose image is no grain bank makes no player; the
// car's sound goes on without it.
TEST_F(VehicleModelsTest, AnInvalidGrainImageMakesNoGranularPlayer) {
    AddModule(kCarModule);
    const Guid grains(0xA1, 0, 0, 1);
    const std::vector<uint8_t> notABank = test::AudioAssetWriter::Generic(64);
    TarvoObject::Layout layout;
    ASSERT_TRUE(TarvoObject::Parse(notABank.data(), uint32_t(notABank.size()), "grains", &layout));
    assets.push_back(std::make_unique<TarvoObject>(notABank.data(), uint32_t(notABank.size()), layout));
    records.push_back(CResourceManager::Add("grains", &grains, TarvoObject::s_typeName, assets.back().get(), 0));
    auto* car = Make<DefaultHaldenCar>(1, {0, 1, 0}, [&](AttributePacketBuilder& b) {
        b.Section("HaldenCarAudio").Command(0, test::GuidBytes(kCarModule).data(), 16)
            .Command(1, test::GuidBytes(grains).data(), 16).F32(2, 0.0f).F32(3, 0.5f);
    });
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetAudio().GetGranularPlayer(), nullptr);
    test::TestCharacter* driver = MakeCharacter(1, {5, 0, 5});
    VehicleLocatorRef seat;
    ASSERT_TRUE(car->Enter(driver, true, Loc(10), seat));
    car->Update(1.0f / 60.0f);
    EXPECT_TRUE(car->GetAudio().IsRunning());
    EXPECT_EQ(car->GetAudio().GetGranularVoice(), 0u);
}

// The forklift's sound: state 1 on entering and 2 on leaving, the RPM over
// the engine's range x 3200 only in state 1, clamped; a range of 0 gives 0.
TEST_F(VehicleModelsTest, ForkliftSoundStateAndNormalisedRpm) {
    AddModule(kForkliftModule);
    auto* forklift = Make<Forklift>(1, {0, 1, 0}, [](AttributePacketBuilder& b) {
        b.Section("ForkliftAudio").Command(0, test::GuidBytes(kForkliftModule).data(), 16);
    });
    ASSERT_NE(forklift, nullptr);
    ForkliftAudio& audio = forklift->GetAudio();
    ASSERT_TRUE(audio.GetScript().HasInstance());
    EXPECT_EQ(audio.GetLowestRpm(), 1000.0f);  // the engine's own range
    audio.SetRpmRange(1000.0f, 5000.0f);
    MemberLog log;
    Follow(audio.GetScript().GetInstance(), log, ForkliftAudio::kMembers);
    forklift->rpm = 3000.0f;
    audio.Update(*forklift);
    EXPECT_EQ(log.last[1], 0) << "state 0: the RPM is not written";

    test::TestCharacter* driver = MakeCharacter(1, {5, 0, 5});
    VehicleLocatorRef seat, entry;
    ASSERT_TRUE(forklift->Enter(driver, true, Loc(8), seat));
    EXPECT_EQ(seat.m_LocatorID, 6u);
    const struct {
        float rpm;
        int32_t member;
    } cases[] = {{3000.0f, 1600}, {5000.0f, 3200}, {800.0f, 0}};
    for (const auto& c : cases) {
        forklift->rpm = c.rpm;
        audio.Update(*forklift);
        EXPECT_EQ(log.last[0], 1);
        EXPECT_EQ(log.last[1], c.member) << c.rpm;
    }
    forklift->rpm = 4000.0f;
    ASSERT_TRUE(forklift->Exit(driver, entry));
    audio.Update(*forklift);
    EXPECT_EQ(log.last[0], 2);
    EXPECT_EQ(log.last[1], 0) << "kept from the last tick in state 1";
    audio.SetState(1);
    audio.SetRpmRange(2000.0f, 2000.0f);
    audio.Update(*forklift);
    EXPECT_EQ(log.last[1], 0);
}

// On the arena: a player enters the default car through entry 12 (seat 8)
// as its driver, the attached player driver drives forward for 2 s on the
// pad and then turns, and the player leaves through seat 8's entry; the
// engine sound's members follow throughout.
TEST_F(VehicleModelsTest, PlayerDrivesTheDefaultCarOnTheArena) {
    test::LoadedPhysicsData arena;
    for (const physgen::Sample& sample : physgen::BuildSamples())
        if (sample.name == "arena_terrain") {
            ASSERT_TRUE(arena.Load(sample.xml, 1)) << arena.error;
        }
    auto* terrain = static_cast<PhysicsKit::RigidBody*>(arena.Find("arena"));
    ASSERT_NE(terrain, nullptr);
    world->RemoveEntity(floor);
    ASSERT_TRUE(world->AddEntity(terrain));
    AddModule(kCarModule);
    auto* car = Make<DefaultHaldenCar>(1, {0, 1, -14.0f}, [](AttributePacketBuilder& b) {
        b.Section("HaldenCarAudio").Command(0, test::GuidBytes(kCarModule).data(), 16);
    });
    ASSERT_NE(car, nullptr);
    MemberLog log;
    Follow(car->GetAudio().GetScript().GetInstance(), log, HaldenCarAudio::kMembers);
    Player* player = MakePlayer(1, nullptr, {2, 0, -14.0f});
    ASSERT_NE(player, nullptr);
    for (int f = 0; f < 60; ++f) Frame(car, 1.0f / 60.0f);  // settles on its handbrake

    PlayerDriverSettings& s = DefaultWheeledPlayerDriver::GetDefaultSettings();
    s.deadZone = 0.2f;
    s.initialSlope = 0.5f;
    s.slopeChange = 0.6f;
    s.maxSpeed = 40.0f;
    s.rate = 3.0f;
    s.autoRest = 1.0f;
    HandlePlayerDriverSettings(nullptr, s);
    VehicleLocatorRef seat;
    ASSERT_TRUE(car->Enter(player, true, Loc(12), seat));
    EXPECT_EQ(seat.m_LocatorID, 8u);
    car->GetPlayerDriver()->Attach();
    ASSERT_EQ(car->GetPlayerDriver()->GetControllerIndex(), 0);

    const float dt = 1.0f / 60.0f;
    platform::input::PadState forward;
    forward.thumbRY = 32767;  // up on the stick: accelerate
    ASSERT_TRUE(platform::input::SetPadState(0, forward));
    const float startZ = car->GetPosition().z;
    for (int f = 0; f < 120; ++f) {
        car->GetPlayerDriver()->Update(dt);
        Frame(car, dt);
    }
    EXPECT_GT(car->GetPosition().z, startZ + 3.0f);
    EXPECT_GT(car->GetSpeed(), 2.0f);
    EXPECT_TRUE(car->GetAudio().IsRunning());
    EXPECT_EQ(log.last[0], 1);
    EXPECT_GT(log.last[2], 0) << "the RPM follows the engine";
    EXPECT_GE(log.last[1], 1);

    const QvV3d before = car->GetPosition();
    forward.thumbLX = 32767;
    ASSERT_TRUE(platform::input::SetPadState(0, forward));
    for (int f = 0; f < 60; ++f) {
        car->GetPlayerDriver()->Update(dt);
        Frame(car, dt);
    }
    EXPECT_GT(car->GetPlayerDriver()->GetSteering(), 0.5f);
    EXPECT_GT(std::fabs(car->GetPosition().x - before.x), 0.3f) << "it turned";

    car->GetPlayerDriver()->Detach();
    VehicleLocatorRef entry;
    ASSERT_TRUE(car->Exit(player, entry));
    EXPECT_EQ(entry.m_LocatorID, 12u);
    Frame(car, dt);
    EXPECT_FALSE(car->GetAudio().IsRunning());
    EXPECT_EQ(log.last[0], 2);
    EXPECT_EQ(log.last[4], -32767);
    world->RemoveEntity(terrain);
}

// The sports car's gun: blocked for its interval from creation, then a
// burst of one shot from each muzzle (left first, with its muzzle effect
// attached at the muzzle) at most once per interval; without a target the
// muzzles take the car's axes, with one held each aims at it with the
// unnormalised axes; axes that vanish fall back to the car's.
TEST_F(VehicleModelsTest, ValcourtGunBurstsFromBothMuzzlesOncePerInterval) {
    g_gameTime.gameMs = 5000;
    Armed<Valcourt>* car = MakeValcourt(1, {0, 1, 0});
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetNumSeats(), 2u);
    VehicleLocatorRef seat;
    ASSERT_TRUE(car->GetSeatForEntry(Loc(9), seat));
    EXPECT_EQ(seat.m_LocatorID, 7u);
    void* driver = nullptr;
    ASSERT_TRUE(car->QueryInterface("ValcourtPlayerDriver", &driver));
    EXPECT_NE(dynamic_cast<ValcourtPlayerDriver*>(static_cast<PlayerWheeledVehicleDriver*>(driver)), nullptr);
    Player* player = MakePlayer(1, nullptr, {3, 0, 3});
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(car->Enter(player, true, Loc(8), seat));

    g_gameTime.gameMs = 5099;
    EXPECT_FALSE(car->CanFireMachineGun());
    g_gameTime.gameMs = 5100;
    ASSERT_TRUE(car->CanFireMachineGun());
    TakeEffects();
    car->FireMachineGun();
    const std::string l = "@" + std::to_string(Armed<Valcourt>::kFirstRef), r = "@" + std::to_string(Armed<Valcourt>::kFirstRef + 1);
    const std::vector<std::string> effects = TakeEffects();
    ASSERT_GE(effects.size(), 2u);
    EXPECT_EQ(effects[0], "muzzle" + l);
    EXPECT_EQ(effects[1], "muzzle" + r);
    EXPECT_EQ(std::count(effects.begin(), effects.end(), "tracer@-1"), 2) << "one shot from each muzzle";
    EXPECT_FALSE(car->CanFireMachineGun());
    g_gameTime.gameMs = 5199;
    EXPECT_FALSE(car->CanFireMachineGun());
    g_gameTime.gameMs = 5200;
    EXPECT_TRUE(car->CanFireMachineGun());

    const QvMatrix body = *car->GetMatrix();
    QvMatrix m[2];
    car->ComputeGunMuzzles(m);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m[i].at.z, body.at.z);
        EXPECT_EQ(m[i].right.x, body.right.x);
        EXPECT_FLOAT_EQ(m[i].pos.x, car->Point(uint32_t(i)).x);
    }

    test::TestCharacter* target = TargetAhead(2, car, 30.0f);
    ASSERT_NE(target, nullptr);
    car->FireMachineGun();
    ASSERT_TRUE(car->GetGunTargeting().HasTarget());
    car->ComputeGunMuzzles(m);
    const QvV3d aim = car->GetGunTargeting().m_targetPosition;
    for (int i = 0; i < 2; ++i) {
        const QvV3d at = QvV3dDifference(aim, car->Point(uint32_t(i)));
        EXPECT_FLOAT_EQ(m[i].at.x, at.x);
        EXPECT_FLOAT_EQ(m[i].at.z, at.z);
        const QvV3d up = QvV3dCross(at, body.right);
        EXPECT_FLOAT_EQ(m[i].up.y, up.y);
        EXPECT_NEAR(QvV3dDot(m[i].right, QvV3dCross(at, up)), QvV3dDot(QvV3dCross(at, up), QvV3dCross(at, up)), 1e-2f);
    }
    // A target straight along the car's right axis gives no up axis.
    const_cast<TargetingState&>(car->GetGunTargeting()).m_targetPosition = QvV3dSum(car->Point(0), QvV3dScaled(body.right, 5.0f));
    car->ComputeGunMuzzles(m);
    EXPECT_EQ(m[0].at.z, body.at.z);
    EXPECT_EQ(m[0].up.y, body.up.y);
    targeting->RemoveTarget(target, 0);
}

// The missile lock: a search (only with missiles left) finds the target,
// holds it for the lock time, 1.5 s, and is locked; the progress follows;
// losing the target ends the lock; a new search restarts it.
TEST_F(VehicleModelsTest, ValcourtMissileLockSearchesLocksAndLoses) {
    Armed<Valcourt>* empty = MakeValcourt(1, {-8, 1, 0}, 0);
    ASSERT_NE(empty, nullptr);
    empty->StartTargetSearch();
    EXPECT_EQ(empty->GetLockState(), uint32_t(Valcourt::LOCK_IDLE)) << "no missiles, no search";

    Armed<Valcourt>* car = MakeValcourt(2, {0, 1, 0});
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetMissileCount(), 4u);
    test::TestCharacter* target = TargetAhead(3, car, 25.0f);
    ASSERT_NE(target, nullptr);
    car->StartTargetSearch();
    EXPECT_EQ(car->GetLockState(), uint32_t(Valcourt::LOCK_SEARCHING));
    EXPECT_EQ(car->GetLockProgress(), 0.0f);
    car->Update(0.5f);
    ASSERT_EQ(car->GetLockState(), uint32_t(Valcourt::LOCK_LOCKING));
    EXPECT_TRUE(car->IsLockingOn());
    EXPECT_EQ(car->GetMissileTargeting().m_requests, 0u);
    const struct {
        uint32_t state;
        float progress;
    } steps[] = {{Valcourt::LOCK_LOCKING, 1.0f / 3.0f}, {Valcourt::LOCK_LOCKING, 2.0f / 3.0f}, {Valcourt::LOCK_LOCKED, 1.0f}};
    for (const auto& step : steps) {
        car->Update(0.5f);
        EXPECT_EQ(car->GetLockState(), step.state);
        EXPECT_NEAR(car->GetLockProgress(), step.progress, 1e-6f);
    }
    EXPECT_EQ(car->GetLockTimer(), 1.5f);
    // A search while locked starts over.
    car->StartTargetSearch();
    EXPECT_EQ(car->GetLockState(), uint32_t(Valcourt::LOCK_SEARCHING));
    EXPECT_EQ(car->GetLockTimer(), 0.0f);
    car->Update(0.5f);
    car->Update(2.0f);
    ASSERT_EQ(car->GetLockState(), uint32_t(Valcourt::LOCK_LOCKED));
    targeting->RemoveTarget(target, 0);
    car->Update(0.5f);
    EXPECT_EQ(car->GetLockState(), uint32_t(Valcourt::LOCK_IDLE));
    EXPECT_FALSE(car->IsLockingOn());
}

// The driver's settings packet fills the sports cars' driving record and
// both targeting modes (degrees to radians, seconds to ms) and names the
// weapon actions. Driving: holding the gun button fires a burst per
// interval, "nexttarget" starts a lock that "targetlock" holds and its
// release cancels, and "firemissile" launches from the left, right, left,
// right launcher; the fifth press does nothing. The HUD shows the lock.
TEST_F(VehicleModelsTest, ValcourtDriverFiresTheGunLocksAndLaunchesMissiles) {
    const TargetingModeParameters gunBefore = Valcourt::s_gunMode, missileBefore = Valcourt::s_missileMode;
    EXPECT_FLOAT_EQ(gunBefore.maxHorizontalAngle, 0.08726647f);
    EXPECT_FLOAT_EQ(missileBefore.maxVerticalAngle, 0.34906587f);
    ControllerDataManager data(&smHeap);
    constexpr uint16_t kGun = platform::input::kButtonDpadUp, kNext = platform::input::kButtonDpadDown,
                       kHold = platform::input::kButtonDpadLeft, kFire = platform::input::kButtonDpadRight;
    const Guid configId(0xCE, 0, 0, 2);
    ControllerEventConfig* config = LoadButtonConfig(
        data, "sportscar", {{"firemachinegun", kGun}, {"nexttarget", kNext}, {"targetlock", kHold}, {"firemissile", kFire}},
        configId);
    ASSERT_NE(config, nullptr);
    const std::vector<uint8_t> bytes = AttributePacketBuilder()
                                           .Create("ValcourtPlayerDriver")
                                           .Section("PlayerWheeledVehicleDriver").F32(3, 40.0f)
                                           .Command(7, test::GuidBytes(configId).data(), 16)
                                           .Section("ValcourtPlayerDriver")
                                           .F32(0, 10.0f).F32(1, 8.0f).F32(2, 90.0f).F32(3, 30.0f).F32(4, 25.0f)
                                           .F32(5, 120.0f).F32(6, 2.5f)
                                           .Build();
    EXPECT_TRUE(HandleValcourtDriverSettings("ValcourtPlayerDriver", Guid(), 0, test::AsPacket(bytes)));
    EXPECT_EQ(ValcourtPlayerDriver::GetSettingsRecord().maxSpeed, 40.0f);
    EXPECT_FLOAT_EQ(Valcourt::s_gunMode.maxVerticalAngle, 10.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(Valcourt::s_gunMode.maxHorizontalAngle, 8.0f * 0.017453292f);
    EXPECT_EQ(Valcourt::s_gunMode.range, 90.0f);
    EXPECT_FLOAT_EQ(Valcourt::s_missileMode.maxVerticalAngle, 30.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(Valcourt::s_missileMode.maxHorizontalAngle, 25.0f * 0.017453292f);
    EXPECT_EQ(Valcourt::s_missileMode.range, 120.0f);
    EXPECT_EQ(Valcourt::s_missileMode.loseTargetTime, 2500u);
    EXPECT_EQ(ValcourtPlayerDriver::s_fireMissileHash, CommonHash("firemissile"));

    AttributePacketBuilder missile;
    missile.Create("Projectile").Instance(kMissile).CreationFlags(0);
    missile.Section("Projectile").F32(0, 10.0f);
    Create(missile);
    g_gameTime.gameMs = 1000;
    Armed<Valcourt>* car = MakeValcourt(1, {0, 1, 0});
    ASSERT_NE(car, nullptr);
    PlayerWheeledVehicleDriver* driver = SeatPlayer(car);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->GetControllerIndex(), 0);
    test::TestCharacter* target = TargetAhead(2, car, 30.0f);
    ASSERT_NE(target, nullptr);
    const auto press = [&](uint16_t buttons, uint32_t ms) { return Press(car, buttons, ms); };
    const auto count = [](const std::vector<std::string>& e, const std::string& name) { return CountOf(e, name); };
    // The gun: blocked until 1100, then a burst each 100 ms while held.
    EXPECT_EQ(count(press(kGun, 1050), "muzzle"), 0);
    EXPECT_EQ(count(press(kGun, 1100), "muzzle"), 2);
    EXPECT_EQ(count(press(kGun, 1150), "muzzle"), 0);
    EXPECT_EQ(count(press(kGun, 1200), "muzzle"), 2);
    EXPECT_EQ(count(press(0, 1300), "muzzle"), 0);

    // A search, held: locked after 1.5 s; the HUD marks the target.
    press(kNext | kHold, 1400);
    EXPECT_EQ(car->GetLockState(), uint32_t(Valcourt::LOCK_LOCKING));
    for (uint32_t t = 1450; t < 3100; t += 50) press(kHold, t);
    EXPECT_EQ(car->GetLockState(), uint32_t(Valcourt::LOCK_LOCKED));
    DebugHUDMarker* marker = DebugHUD::GetSingletonPtr() != nullptr ? DebugHUD::GetSingleton().GetPlayerHUD(0) : nullptr;
    if (marker != nullptr) {
        EXPECT_EQ(marker->active, 1u);
        EXPECT_FLOAT_EQ(marker->point.z, target->GetPosition().z);
    }

    // Four launches alternate; each needs the 0.5 s interval; the fifth
    // press has no missile left.
    const std::string pods[2] = {"launch@" + std::to_string(Armed<Valcourt>::kFirstRef + 2),
                                 "launch@" + std::to_string(Armed<Valcourt>::kFirstRef + 3)};
    uint32_t t = 3200;
    for (uint32_t shot = 0; shot < 4; ++shot, t += 600) {
        const std::vector<std::string> e = press(kHold | kFire, t);
        ASSERT_EQ(count(e, "launch"), 1) << shot;
        EXPECT_EQ(count(e, pods[shot % 2]), 1) << shot;
        EXPECT_EQ(car->GetMissileCount(), 3u - shot);
        // The missile homes on the locked target.
        const Projectile* missile = SeenProjectile::s_newest;
        ASSERT_NE(missile, nullptr) << shot;
        EXPECT_TRUE(missile->IsHomingActive()) << shot;
        EXPECT_EQ(missile->GetHomingTarget(), target) << shot;
        press(kHold, t + 50);
    }
    EXPECT_FALSE(car->CanFireMissile());
    EXPECT_EQ(count(press(kHold | kFire, t), "launch"), 0);
    car->StartTargetSearch();
    EXPECT_EQ(car->GetLockState(), uint32_t(Valcourt::LOCK_LOCKED)) << "no missiles: the search does not start";

    // Releasing the lock button cancels at once.
    press(0, t + 100);
    EXPECT_EQ(car->GetLockState(), uint32_t(Valcourt::LOCK_IDLE));

    targeting->RemoveTarget(target, 0);
    driver->Detach();
    Valcourt::s_gunMode = gunBefore;
    Valcourt::s_missileMode = missileBefore;
    EXPECT_TRUE(UnloadConfig(data, config));
}

// The buggy: one seat from both entries; the cannon's mount turns toward a
// locked target within its 45-degree limit and back toward straight ahead
// without one; a locked shot leaves the muzzle straight at the target, an
// unlocked one along the muzzle frame; an unresolved bone turns nothing.
TEST_F(VehicleModelsTest, AssaultBuggyTurnsItsCannonAndAimsLockedShots) {
    const TargetingModeParameters before = AssaultBuggy::s_buggyMode;
    const std::vector<uint8_t> bytes = AttributePacketBuilder()
                                           .Create("AssaultBuggyPlayerDriver")
                                           .Section("AssaultBuggyPlayerDriver")
                                           .F32(0, 60.0f).F32(1, 120.0f).F32(2, 80.0f).F32(3, 1.5f)
                                           .Build();
    EXPECT_TRUE(HandleBuggyDriverSettings("AssaultBuggyPlayerDriver", Guid(), 0, test::AsPacket(bytes)));
    EXPECT_FLOAT_EQ(AssaultBuggy::s_buggyMode.maxVerticalAngle, 60.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(AssaultBuggy::s_buggyMode.maxHorizontalAngle, 120.0f * 0.017453292f);
    EXPECT_EQ(AssaultBuggy::s_buggyMode.range, 80.0f);
    EXPECT_EQ(AssaultBuggy::s_buggyMode.loseTargetTime, 1500u);
    EXPECT_EQ(AssaultBuggyPlayerDriver::s_fireCannonHash, CommonHash("firecannon"));

    g_gameTime.gameMs = 2000;
    Armed<AssaultBuggy>* buggy = MakeBuggy(1, {0, 1, 0});
    ASSERT_NE(buggy, nullptr);
    EXPECT_EQ(buggy->GetNumSeats(), 1u);
    for (uint32_t entry : {7u, 8u}) {
        VehicleLocatorRef seat;
        ASSERT_TRUE(buggy->GetSeatForEntry(Loc(entry), seat));
        EXPECT_EQ(seat.m_LocatorID, 6u);
    }
    EXPECT_FALSE(buggy->CanFireCannon());
    g_gameTime.gameMs = 2250;
    EXPECT_TRUE(buggy->CanFireCannon());
    const BoneRotator& rotator = buggy->GetGunRotator();
    ASSERT_EQ(rotator.GetOwner(), buggy);
    EXPECT_FLOAT_EQ(rotator.GetRate(), 90.0f * 0.017453292f);

    // Unlocked, the shot takes the muzzle frame as it is.
    QvMatrix m;
    buggy->ComputeMuzzle(m);
    EXPECT_FLOAT_EQ(m.pos.x, buggy->Point(0).x);
    EXPECT_EQ(m.at.z, buggy->GetMatrix()->at.z);

    // A target 80 degrees to the side (just in front, where targeting looks):
    // the gun stops at the 45-degree limit.
    const QvMatrix& body = *buggy->GetMatrix();
    const float side = 20.0f * std::sin(80.0f * 0.017453292f), ahead = 20.0f * std::cos(80.0f * 0.017453292f);
    test::TestCharacter* target =
        MakeCharacter(2, QvV3dSum(body.pos, QvV3dSum(QvV3dScaled(body.right, side), QvV3dScaled(body.at, ahead))));
    ASSERT_NE(target, nullptr);
    targeting->AddTarget(TargetingInfo(target), 0);
    buggy->StartTargetSearch();
    buggy->Update(0.1f);
    ASSERT_TRUE(buggy->IsLockedOn());
    EXPECT_EQ(buggy->GetCannonTargeting().m_requests, 0u);
    for (int i = 0; i < 10; ++i) buggy->Update(0.1f);
    float yaw = 0, pitch = 0, roll = 0;
    rotator.GetAngles(yaw, pitch, roll);
    EXPECT_NEAR(std::fabs(yaw), 45.0f * 0.017453292f, 1e-4f);

    buggy->ComputeMuzzle(m);
    const QvV3d way = QvV3dDifference(buggy->GetLockTargetPosition(), buggy->Point(0));
    const QvV3d at = QvV3dScaled(way, 1.0f / QvV3dLengthOf(way));
    EXPECT_NEAR(m.at.x, at.x, 1e-5f);
    EXPECT_NEAR(m.at.z, at.z, 1e-5f);
    EXPECT_NEAR(QvV3dDot(m.right, m.at), 0.0f, 1e-5f);
    EXPECT_NEAR(QvV3dLengthOf(m.up), 1.0f, 1e-5f);

    // The lock lost: back toward straight ahead at the turn rate, 9 degrees
    // a tick.
    targeting->RemoveTarget(target, 0);
    buggy->Update(0.1f);
    EXPECT_FALSE(buggy->IsLockedOn());
    float after = 0;
    rotator.GetAngles(after, pitch, roll);
    EXPECT_NEAR(std::fabs(yaw) - std::fabs(after), 9.0f * 0.017453292f, 1e-4f);
    for (int i = 0; i < 10; ++i) buggy->Update(0.1f);
    rotator.GetAngles(yaw, pitch, roll);
    EXPECT_NEAR(yaw, 0.0f, 1e-4f);

    Armed<AssaultBuggy>* loose = MakeBuggy(3, {8, 1, 0}, "no_such_bone");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->GetGunRotator().GetOwner(), nullptr);
    loose->Update(0.1f);
    EXPECT_FALSE(loose->GetGunRotator().IsRegistered());
    AssaultBuggy::s_buggyMode = before;
}

// The buggy's driver: one shot per press of "firecannon" once the interval
// has passed; releasing "targetlock" while merely searching keeps the
// search, while locked it cancels.
TEST_F(VehicleModelsTest, AssaultBuggyDriverFiresOncePerPress) {
    ControllerDataManager data(&smHeap);
    constexpr uint16_t kFire = platform::input::kButtonDpadUp, kNext = platform::input::kButtonDpadDown,
                       kHold = platform::input::kButtonDpadLeft;
    const Guid configId(0xCE, 0, 0, 3);
    ControllerEventConfig* config =
        LoadButtonConfig(data, "buggy", {{"firecannon", kFire}, {"nexttarget", kNext}, {"targetlock", kHold}}, configId);
    ASSERT_NE(config, nullptr);
    const std::vector<uint8_t> bytes = AttributePacketBuilder()
                                           .Create("AssaultBuggyPlayerDriver")
                                           .Section("PlayerWheeledVehicleDriver")
                                           .Command(7, test::GuidBytes(configId).data(), 16)
                                           .Build();
    HandleBuggyDriverSettings("AssaultBuggyPlayerDriver", Guid(), 0, test::AsPacket(bytes));

    g_gameTime.gameMs = 1000;
    Armed<AssaultBuggy>* buggy = MakeBuggy(1, {0, 1, 0});
    ASSERT_NE(buggy, nullptr);
    PlayerWheeledVehicleDriver* driver = SeatPlayer(buggy);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->GetControllerIndex(), 0);
    const auto press = [&](uint16_t buttons, uint32_t ms) { return CountOf(Press(buggy, buttons, ms), "muzzle"); };
    EXPECT_EQ(press(kFire, 1100), 0) << "within the first interval";
    EXPECT_EQ(press(kFire, 1300), 0) << "still the same press";
    EXPECT_EQ(press(0, 1350), 0);
    EXPECT_EQ(press(kFire, 1400), 1);
    EXPECT_EQ(press(kFire, 1800), 0);
    EXPECT_EQ(press(0, 1850), 0);
    EXPECT_EQ(press(kFire, 1900), 1);

    // Nothing to find: the search stays on without the lock button.
    press(kNext, 2000);
    EXPECT_EQ(buggy->GetLockState(), uint32_t(AssaultBuggy::LOCK_SEARCHING));
    press(0, 2050);
    EXPECT_EQ(buggy->GetLockState(), uint32_t(AssaultBuggy::LOCK_SEARCHING));
    test::TestCharacter* target = TargetAhead(2, buggy, 20.0f);
    ASSERT_NE(target, nullptr);
    press(kHold, 2100);
    EXPECT_EQ(buggy->GetLockState(), uint32_t(AssaultBuggy::LOCK_LOCKED));
    press(0, 2150);
    EXPECT_EQ(buggy->GetLockState(), uint32_t(AssaultBuggy::LOCK_IDLE));
    targeting->RemoveTarget(target, 0);
    driver->Detach();
    EXPECT_TRUE(UnloadConfig(data, config));
}

}  // namespace
