// The vehicle base over real animated entities: identity and messages, the
// placement from packets and its scale check, the seat rules (before and
// after the seats exist) and the four debug draws.
#include "modules/vehicles/basevehicle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/damagedata.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

// Recorded expressions are compared as whole strings, so this must match the text of the vehicle's
// check character for character, spaces included. The two literals join into one.
const char* const kScaleAssert =
    "(scale.x > 0.98f) && (scale.x < 1.02f) && (scale.y > 0.98f) && (scale.y < 1.02f) && (scale.z > 0.98f) && "
    "(scale.z < 1.02f)";
const char* const kNoSeatsAssert = "m_pOccupants";
const char* const kSeatRangeAssert = "index < m_numOccupants";
// Wider than the error the ortho-normalisation leaves, yet far narrower than the 0.02 that the
// scale check allows.
constexpr float kUnitTolerance = 1e-3f;

// Sizes are asserted first so that the loop cannot index past expected. A failed ASSERT leaves
// only this helper; the calling test goes on.
void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], kUnitTolerance) << "at " << i;
}

// Seats are locators 6 .. 6 + n - 1, entries the n after them; entry k's
// seat is k - n. Locator 99 is mapped to a seat index past the array, as a
// faulty vehicle might.
class TestVehicle : public BaseVehicle {
public:
    // With two seats the seats are locators 6 and 7 and the entries 8 and 9, so entry 9 leads to
    // seat 9 - 2 = 7, which has index 1.
    static constexpr uint32_t kFirstSeat = 6;
    static constexpr uint32_t kBadSeat = 99;
    // These are static because the constructor and the first packet already read them, before a
    // test has a pointer to the vehicle. They outlive a test, so SetUp puts the defaults back.
    static inline uint32_t s_numSeats = 2;
    static inline bool s_mapsEntries = true;
    static inline bool s_probeBeforePacket = false;

    explicit TestVehicle(const AttributePacket* pPacket) : BaseVehicle(pPacket) {
        // Taken from the fixture's global at construction; a test that wants a vehicle without a
        // character clears that global around the creation.
        m_pChrInfo = test::g_character;
        // The seats don't exist yet at this point, but the members of this class do, so the probe
        // can write to log. Virtual calls made from this body reach the overrides below.
        if (s_probeBeforePacket) ProbeSeats();
    }

    void OnMatrixSet() override {
        BaseVehicle::OnMatrixSet();
        log += "placed ";
    }
    void SetMatrix(const QvMatrix& matrix) override {
        // Recorded before the base class applies it, so tests see exactly the matrix that the
        // virtual call was given.
        placements.push_back(matrix);
        BaseVehicle::SetMatrix(matrix);
    }
    bool IsInWorld() override { return true; }
    void SetInWorld(bool) override {}
    float GetSpeedMph() override { return 0.0f; }
    float GetSpeedKmh() override { return 0.0f; }
    float GetSpeed() override { return 0.0f; }
    void GetLinearVelocity(QvV3d& out) override { out = {0.0f, 0.0f, 0.0f}; }
    float GetBrakingDistance() override { return 0.0f; }
    bool GetFirstEntryLocator(VehicleLocatorRef& out) override { return Locator(kFirstSeat + s_numSeats, out); }
    bool GetNextEntryLocator(const VehicleLocatorRef& current, VehicleLocatorRef& out) override {
        // The bound is one past the last entry. With two seats, 8 goes on to 9, while 9 + 1 = 10
        // is not below 10 and ends the walk with out untouched.
        return current.m_LocatorID + 1 < kFirstSeat + 2 * s_numSeats && Locator(current.m_LocatorID + 1, out);
    }
    bool GetFirstSeatLocator(VehicleLocatorRef& out) override { return s_numSeats > 0 && Locator(kFirstSeat, out); }
    bool GetNextSeatLocator(const VehicleLocatorRef& current, VehicleLocatorRef& out) override {
        return current.m_LocatorID + 1 < kFirstSeat + s_numSeats && Locator(current.m_LocatorID + 1, out);
    }
    uint32_t GetNumSeats() override { return s_numSeats; }
    void Update(float seconds) override { updates.push_back(seconds); }
    void OnDamage(DamageData* pDamage) override { damage.push_back(pDamage); }
    bool GetSeatIndex(const VehicleLocatorRef& seat, uint32_t& index) override {
        // Claims success with an index far beyond the array, so the base class's own range check
        // is the only thing between this locator and a read out of bounds.
        if (seat.m_LocatorID == kBadSeat) {
            index = 50;
            return true;
        }
        // The range is checked before subtracting because the ids are unsigned: locator 0 would
        // otherwise wrap to a huge index. Entry locators fall outside the range too and are
        // refused.
        if (seat.m_LocatorID < kFirstSeat || seat.m_LocatorID >= kFirstSeat + s_numSeats) return false;
        index = seat.m_LocatorID - kFirstSeat;
        return true;
    }
    bool GetSeatLocator(uint32_t index, VehicleLocatorRef& seat) override {
        return index < s_numSeats && Locator(kFirstSeat + index, seat);
    }
    bool GetSeatForEntry(const VehicleLocatorRef& entry, VehicleLocatorRef& seat) override {
        // With the mapping off, the base class's answer is used, which is the case of a vehicle
        // that does not tie its entries to seats.
        if (!s_mapsEntries) return BaseVehicle::GetSeatForEntry(entry, seat);
        // The locator is not checked here; an entry that leads to no real seat is turned away
        // later by GetSeatIndex.
        return Locator(entry.m_LocatorID - s_numSeats, seat);
    }
    bool GetEntryForSeat(const VehicleLocatorRef& seat, VehicleLocatorRef& entry) override {
        return Locator(seat.m_LocatorID + s_numSeats, entry);
    }

    // Returns true so that the lookups above can end their range conditions with it and fill out
    // only when the range holds. Only the id is written.
    static bool Locator(uint32_t id, VehicleLocatorRef& out) {
        out.m_LocatorID = id;
        return true;
    }

    // Every seat operation once, before the packet made the seats.
    void ProbeSeats() {
        VehicleLocatorRef seat{kFirstSeat, 0}, entry{kFirstSeat + s_numSeats, 0}, out;
        Entity* self = this;
        // Each answer becomes one digit. The language does not fix the order in which the operands
        // of + are evaluated, so the string is only dependable because every call here is refused
        // and none changes what another sees. GetOccupant is compared with null, so its digit is 1
        // when it finds nobody.
        log += std::to_string(GetOccupant(seat) == nullptr) + std::to_string(SetOccupant(self, seat)) +
               std::to_string(FindSeatOf(self, out)) + std::to_string(GetNumFreeSeats()) +
               std::to_string(HasFreeSeat(self)) + std::to_string(CanEnter(self, entry)) +
               std::to_string(Enter(self, true, entry, out)) + std::to_string(Exit(self, out)) +
               std::to_string(ChangeSeat(self, seat)) + std::to_string(IsInitialised()) + " ";
    }

    std::string log;
    std::vector<QvMatrix> placements;
    std::vector<float> updates;
    // Holds the senders' own pointers, not copies, so an entry may be read only while the sent
    // record still exists.
    std::vector<DamageData*> damage;
};

VehicleLocatorRef Seat(uint32_t k) { return {TestVehicle::kFirstSeat + k, 0}; }
// Reads the seat count at the time of the call. With no seats, Entry(0) is locator 6, the same as
// Seat(0).
VehicleLocatorRef Entry(uint32_t k) { return {TestVehicle::kFirstSeat + TestVehicle::s_numSeats + k, 0}; }

using Bytes = std::vector<uint8_t>;

// The 64 bytes of a matrix command: the three axes and the position, each
// padded to four words.
Bytes MatrixBytes(const QvV3d& right, const QvV3d& up, const QvV3d& at, const QvV3d& pos) {
    const float words[16] = {right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, at.x, at.y, at.z, 0,
                             pos.x,   pos.y,   pos.z,   0};
    Bytes bytes(sizeof(words));
    // The floats go in as they lie in memory, in the byte order of the machine running the test.
    std::memcpy(bytes.data(), words, sizeof(words));
    return bytes;
}

// Builds the matrix from the axes as given, without normalising them, so that a test can hand over
// axes of a chosen length. QvMatrixUpdate comes last, after the fields have been written directly.
QvMatrix Axes(const QvV3d& right, const QvV3d& up, const QvV3d& at, const QvV3d& pos = {0, 0, 0}) {
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = pos;
    QvMatrixUpdate(&m);
    return m;
}

class BaseVehicleTest : public test::AnimatedTest {
protected:
    void SetUp() override {
        test::AnimatedTest::SetUp();
        if (HasFatalFailure()) return;
        // Done before any vehicle is made, because vehicles link themselves to the damage message.
        RegisterDamageMsg();
        CClassFactory::Register("TestVehicle", CreateFromPacket<TestVehicle>, sizeof(TestVehicle));
        TestVehicle::s_numSeats = 2;
        TestVehicle::s_mapsEntries = true;
        TestVehicle::s_probeBeforePacket = false;
        ClearDebugDraw();
    }
    void TearDown() override {
        // The sim goes first, so its entities are gone before the damage message they are linked
        // to is unregistered. The base fixture comes last, since the steps before it still use
        // what it set up.
        sim.reset();
        UnregisterDamageMsg();
        ClearDebugDraw();
        SetSystemFlag(0, 0);
        test::AnimatedTest::TearDown();
    }
    TestVehicle* MakeVehicle(uint32_t n, const Bytes& matrix = {}) {
        test::AttributePacketBuilder b;
        b.Create("TestVehicle").Instance(Guid(0xB, 0, 0, n)).CreationFlags(1);
        // Without matrix bytes the packet has no placement command, so a vehicle made that way
        // starts with no recorded placement and an empty log.
        if (!matrix.empty()) b.Section("CSystemCommands").Command(1, matrix.data(), uint32_t(matrix.size()));
        Create(b);
        return Find<TestVehicle>(Guid(0xB, 0, 0, n));
    }
    void Replace(uint32_t n, const Bytes& matrix) {
        test::AttributePacketBuilder update;
        // No Create here: the guid alone addresses the existing vehicle, so the packet updates it
        // instead of making a second one.
        update.Instance(Guid(0xB, 0, 0, n));
        update.Section("CSystemCommands").Command(1, matrix.data(), uint32_t(matrix.size()));
        sim->UpdateEntityAttributes(test::AsPacket(update.Build()));
    }
    size_t Count(DebugDrawKind kind) const {
        size_t n = 0;
        for (const DebugDrawRecord& r : GetDebugDrawRecords()) n += r.shape == kind;
        return n;
    }
};

TEST_F(BaseVehicleTest, IsAGroupFiveVehicleThatAnswersItsCastAndLinksDamage) {
    TestVehicle* v = MakeVehicle(1);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsInitialised());
    EXPECT_TRUE(groups->IsGroupMember(v, BaseVehicle::GROUP_VEHICLE));
    EXPECT_TRUE(groups->IsGroupMember(v, Entity::GROUP_ENTITY));
    EXPECT_EQ(Base::QueryInterface(v, "BaseVehicle"), static_cast<void*>(v));
    // Cast to Animated before the comparison, because a base class part may lie at another address
    // than the whole object and the returned void pointer carries no type to adjust it.
    EXPECT_EQ(Base::QueryInterface(v, "Animated"), static_cast<void*>(static_cast<Animated*>(v)));
    EXPECT_EQ(v->GetLinkPriority(iMsgDamage), uint32_t{0x8000});
}

// The tick arrives once the level has spawned and carries the game's frame
// time; damage hands over the sender's record.
TEST_F(BaseVehicleTest, TheTickUpdatesWithTheFrameTimeAndDamageReachesOnDamage) {
    TestVehicle* v = MakeVehicle(1);
    ASSERT_NE(v, nullptr);
    Tick();
    // This tick came before the level had spawned and must leave no trace, so the two entries
    // expected below come from the later ticks alone.
    EXPECT_TRUE(v->updates.empty());
    PostSpawn();
    g_gameTime.gameDeltaSeconds = 0.025f;
    Tick();
    Tick();
    EXPECT_EQ(v->updates, (std::vector<float>{0.025f, 0.025f}));
    DamageData hit;
    hit.m_fDamage = 7.0f;
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, hit.AsMsgData()), v);
    ASSERT_EQ(v->damage.size(), 1u);
    // Comparing addresses shows that the record itself arrives and not a copy of it.
    EXPECT_EQ(v->damage[0], &hit);
    EXPECT_EQ(v->updates.size(), 2u);
}

// A packet's matrix reaches the virtual placement ortho-normalised, then
// OnMatrixSet; a later packet places again but keeps the seats as they are.
TEST_F(BaseVehicleTest, PacketMatricesArePlacedOrthoNormalAndLaterPacketsKeepTheSeats) {
    // Listening starts before the vehicle exists, because its first placement already happens
    // during creation.
    test::RecordingAssertHandler asserts;
    // Axes of length 2 and 1.5 would fail the scale check if they reached it raw. That no assert
    // is recorded by the end shows that the normalising comes before SetMatrix.
    TestVehicle* v = MakeVehicle(1, MatrixBytes({2, 0, 0}, {0, 1.5f, 0}, {0, 0, 1}, {4, 5, 6}));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->placements.size(), 1u);
    EXPECT_EQ(v->log, "placed ");
    const QvMatrix& placed = v->placements[0];
    // The engine's ortho-normalisation is exact to about 1e-4.
    EXPECT_NEAR(QvV3dLengthOf(placed.right), 1.0f, kUnitTolerance);
    EXPECT_NEAR(QvV3dLengthOf(placed.up), 1.0f, kUnitTolerance);
    EXPECT_NEAR(v->GetScale().x, 1.0f, kUnitTolerance);
    EXPECT_FLOAT_EQ(v->GetPosition().z, 6.0f);

    Entity* rider = Make(7);
    VehicleLocatorRef seat;
    ASSERT_TRUE(v->Enter(rider, false, Entry(1), seat));
    Replace(1, MatrixBytes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {9, 0, 0}));
    EXPECT_EQ(v->log, "placed placed ");
    EXPECT_FLOAT_EQ(v->GetPosition().x, 9.0f);
    // If a later packet built the occupants again, the rider would be gone and two seats would be
    // free.
    EXPECT_EQ(v->GetOccupant(Seat(1)), rider);
    EXPECT_EQ(v->GetNumFreeSeats(), 1u);
    EXPECT_TRUE(asserts.Expressions().empty());
}

// Axes of length exactly 0.98 or 1.02 fail, on any axis; the matrix is
// applied all the same. Both entry points check.
TEST_F(BaseVehicleTest, TheScaleCheckExcludesItsBoundsAndAppliesTheMatrixAnyway) {
    TestVehicle* v = MakeVehicle(1);
    ASSERT_NE(v, nullptr);
    struct Case {
        float length;
        int axis;
        bool passes;
    };
    const Case cases[] = {{0.98f, 0, false}, {0.9801f, 0, true}, {1.0f, 1, true},  {1.0199f, 1, true},
                          {1.02f, 1, false}, {0.98f, 2, false},  {1.02f, 2, false}, {0.5f, 0, false}};
    for (const Case& c : cases) {
        for (bool orientation : {false, true}) {
            QvV3d axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            // Only one axis is changed per case, so a failing case points to the term of the check
            // that went wrong. The comparisons are strict: 0.98 is not above 0.98, while 0.9801
            // passes.
            axes[c.axis] = QvV3dScaled(axes[c.axis], c.length);
            const QvMatrix m = Axes(axes[0], axes[1], axes[2], {1, 2, 3});
            // A new handler for each call, so each list holds the reports of one entry point and
            // one case only. A failing matrix is reported once, as the whole condition is a single
            // check.
            test::RecordingAssertHandler asserts;
            if (orientation)
                v->SetOrientation(m);
            else
                v->SetMatrix(m);
            EXPECT_EQ(asserts.Expressions(),
                      test::Reported(c.passes ? std::vector<std::string>{} : std::vector<std::string>{kScaleAssert}))
                << c.length << " on axis " << c.axis << (orientation ? " (orientation)" : " (matrix)");
            const QvMatrix* now = v->GetMatrix();
            ASSERT_NE(now, nullptr);
            const QvV3d& applied = c.axis == 0 ? now->right : c.axis == 1 ? now->up : now->at;
            // Only SetMatrix is held to keeping the axis length as given; for SetOrientation the
            // test looks at the check alone.
            if (!orientation) {
                EXPECT_FLOAT_EQ(QvV3dLengthOf(applied), c.length) << c.length;
            }
        }
    }
}

TEST_F(BaseVehicleTest, SeatsFollowTheRulesForEnteringLeavingAndChanging) {
    TestVehicle* v = MakeVehicle(1);
    ASSERT_NE(v, nullptr);
    Entity* driver = Make(1);
    Entity* passenger = Make(2);
    Entity* other = Make(3);
    VehicleLocatorRef seat, entry;

    EXPECT_TRUE(v->CanEnter(driver, Entry(0)));
    ASSERT_TRUE(v->Enter(driver, true, Entry(0), seat));
    EXPECT_EQ(seat.m_LocatorID, Seat(0).m_LocatorID);
    EXPECT_EQ(v->GetDriver(), driver);
    EXPECT_TRUE(v->IsDriver(driver));
    // The seat behind entry 0 is taken, whoever asks.
    EXPECT_FALSE(v->CanEnter(other, Entry(0)));
    // Inside already; a second driver.
    EXPECT_FALSE(v->Enter(driver, false, Entry(1), seat));
    // The seat behind entry 1 is free, so it is the existing driver that makes this fail, not a
    // lack of room. The same entry works two lines on without the driver request.
    EXPECT_FALSE(v->Enter(passenger, true, Entry(1), seat));
    EXPECT_EQ(v->GetNumFreeSeats(), 1u);
    ASSERT_TRUE(v->Enter(passenger, false, Entry(1), seat));
    EXPECT_FALSE(v->HasFreeSeat(other));
    EXPECT_FALSE(v->CanEnter(other, Entry(1)));

    // Emptying an empty seat succeeds; an occupant is never overwritten.
    EXPECT_FALSE(v->SetOccupant(other, Seat(1)));
    EXPECT_EQ(v->GetOccupant(Seat(1)), passenger);
    EXPECT_TRUE(v->FindSeatOf(passenger, seat));
    EXPECT_EQ(seat.m_LocatorID, Seat(1).m_LocatorID);
    // Seat 0 is still held by the driver, and a move never pushes anybody out.
    EXPECT_FALSE(v->ChangeSeat(passenger, Seat(0)));

    // A passenger leaving keeps the driver; the driver leaving takes it.
    EXPECT_TRUE(v->Exit(passenger, entry));
    // Exit gives the entry that belongs to the seat being left: seat 7 leads to entry 7 + 2 = 9.
    EXPECT_EQ(entry.m_LocatorID, Entry(1).m_LocatorID);
    EXPECT_EQ(v->GetDriver(), driver);
    EXPECT_TRUE(v->SetOccupant(nullptr, Seat(1)));
    EXPECT_FALSE(v->Exit(passenger, entry));
    // Being the driver belongs to the entity and not to a seat, so it survives the move into seat
    // 1.
    EXPECT_TRUE(v->ChangeSeat(driver, Seat(1)));
    EXPECT_TRUE(v->IsSeatFree(Seat(0)));
    EXPECT_EQ(v->GetDriver(), driver);
    EXPECT_TRUE(v->Exit(driver, entry));
    // The driver came in by entry 0 but leaves by entry 1, because the way out follows the present
    // seat.
    EXPECT_EQ(entry.m_LocatorID, Entry(1).m_LocatorID);
    EXPECT_EQ(v->GetDriver(), nullptr);
    EXPECT_EQ(v->GetNumFreeSeats(), 2u);
    EXPECT_FALSE(v->IsOccupant(driver));
}

TEST_F(BaseVehicleTest, AVehicleWithoutSeatsTakesNobody) {
    // Must be set before the vehicle is made, since the first packet creates the seats from this
    // count.
    TestVehicle::s_numSeats = 0;
    TestVehicle* v = MakeVehicle(1);
    ASSERT_NE(v, nullptr);
    Entity* rider = Make(1);
    VehicleLocatorRef seat;
    EXPECT_TRUE(v->IsInitialised());
    EXPECT_EQ(v->GetNumFreeSeats(), 0u);
    EXPECT_FALSE(v->HasFreeSeat(rider));
    // Entry(0) is locator 6 here and maps to itself. GetSeatIndex refuses it, because 6 is not
    // below 6 + 0.
    EXPECT_FALSE(v->CanEnter(rider, Entry(0)));
    EXPECT_FALSE(v->Enter(rider, true, Entry(0), seat));
    EXPECT_EQ(v->GetDriver(), nullptr);
}

// Before the first packet there is no occupants array: every operation is
// checked and answers false, null or 0.
TEST_F(BaseVehicleTest, SeatOperationsBeforeTheFirstPacketAnswerFalse) {
    test::RecordingAssertHandler asserts;
    TestVehicle::s_probeBeforePacket = true;
    TestVehicle* v = MakeVehicle(1);
    ASSERT_NE(v, nullptr);
    // GetOccupant null, SetOccupant, FindSeatOf false, 0 free, HasFreeSeat,
    // CanEnter, Enter, Exit, ChangeSeat false, not initialised.
    EXPECT_EQ(v->log, "1000000000 ");
    // The probe also tried to enter as driver; that refusal must not leave a driver behind.
    EXPECT_EQ(v->GetDriver(), nullptr);
    // The number of reports is left open. Each must be about the absent array, and the line below
    // requires at least one exactly where the build reports checks.
    for (const std::string& e : asserts.Expressions()) EXPECT_EQ(e, kNoSeatsAssert);
    EXPECT_EQ(asserts.Expressions().empty(), !test::kReportsChecks);
}

// An entry the vehicle maps to no seat looks at a fresh reference (locator
// 0), which is no seat here: entering passes its checks and seats nobody,
// with a warning; a driver stays the driver.
TEST_F(BaseVehicleTest, EnteringAsDriverKeepsTheDriverWhenNoSeatIsTaken) {
    TestVehicle::s_mapsEntries = false;
    TestVehicle* v = MakeVehicle(1);
    ASSERT_NE(v, nullptr);
    Entity* driver = Make(1);
    VehicleLocatorRef seat;
    test::RecordingAssertHandler asserts;
    // Locator 0 lies below the first seat, so no occupant is found for it and nothing speaks
    // against entering.
    EXPECT_TRUE(v->CanEnter(driver, Entry(0)));
    EXPECT_TRUE(v->Enter(driver, true, Entry(0), seat));
    EXPECT_EQ(seat.m_LocatorID, 0u);
    EXPECT_EQ(v->GetDriver(), driver);
    EXPECT_FALSE(v->IsOccupant(driver));
    EXPECT_EQ(v->GetNumFreeSeats(), 2u);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // Builds that report nothing leave the list empty, so its first element may be read only here.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "Warning");
    }
}

// A vehicle whose seat numbering runs past its seats is caught, not read
// past the array; moving to a locator that is no seat keeps the occupant.
TEST_F(BaseVehicleTest, SeatsOutsideTheArrayAreRefusedAndChangingToNoSeatKeepsTheOccupant) {
    TestVehicle* v = MakeVehicle(1);
    ASSERT_NE(v, nullptr);
    Entity* rider = Make(1);
    VehicleLocatorRef seat;
    ASSERT_TRUE(v->Enter(rider, false, Entry(0), seat));
    test::RecordingAssertHandler asserts;
    const VehicleLocatorRef bad{TestVehicle::kBadSeat, 0};
    EXPECT_EQ(v->GetOccupant(bad), nullptr);
    EXPECT_FALSE(v->SetOccupant(rider, bad));
    // Index 50 is checked against two occupants, once by each of the two calls above, which gives
    // the same text twice.
    EXPECT_EQ(asserts.Expressions(), test::Reported({kSeatRangeAssert, kSeatRangeAssert}));
    // A new reference is locator 0. The move has to find the new seat usable before it gives up
    // the old one, or the rider would end up in neither.
    EXPECT_FALSE(v->ChangeSeat(rider, VehicleLocatorRef{}));
    EXPECT_EQ(v->GetOccupant(Seat(0)), rider);
    EXPECT_TRUE(v->IsOccupant(rider));
}

TEST_F(BaseVehicleTest, ThePositionMarkerIsAThreeMetreBlueLineUpOnlyInACameraUpdate) {
    // The vehicle lies turned so that its up axis points along world z. The line from (1, 2, 3)
    // must then end at (1, 2, 6), which tells the vehicle's up from the world's.
    TestVehicle* v = MakeVehicle(1, MatrixBytes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 2, 3}));
    ASSERT_NE(v, nullptr);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);  // debug drawing on
    QvCamera* camera = MainLoop::Render::GetCamera();
    MainLoop::Render::SetCamera(nullptr);
    v->DebugDrawPosition();
    EXPECT_TRUE(GetDebugDrawRecords().empty());
    // The camera is put back before anything that can end the test early, so later tests find it
    // as it was.
    MainLoop::Render::SetCamera(camera);
    v->DebugDrawPosition();
    ASSERT_EQ(GetDebugDrawRecords().size(), test::kDevelopmentTools ? 1u : 0u) << "Final draws nothing";
    // Stands before the record is read, because without the drawing tools there is none to read.
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    const DebugDrawRecord& line = GetDebugDrawRecords()[0];
    EXPECT_EQ(line.shape, DebugDrawKind::Line);
    ExpectNear({line.from.x, line.from.y, line.from.z, line.to.x, line.to.y, line.to.z}, {1, 2, 3, 1, 2, 6});
    EXPECT_EQ(std::vector<int>({line.red, line.green, line.blue}), std::vector<int>({0, 0, 255}));
}

// Two bones and two locators (the muzzle two units along z from bone 1):
// three axes each, the bones' and the locators' apart.
TEST_F(BaseVehicleTest, BonesAndLocatorsDrawTheirOwnAxes) {
    TestVehicle* v = MakeVehicle(1);
    ASSERT_NE(v, nullptr);
    PostSpawn();
    ASSERT_TRUE(v->SetAnimation("walk", false, false));
    Tick();
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);  // debug drawing on
    auto starts = [] {
        std::vector<float> z;
        for (const DebugDrawRecord& r : GetDebugDrawRecords()) z.push_back(r.from.z);
        return z;
    };
    // Two bones, or two locators, with three axes each make 6 arrows.
    const size_t axes = test::kDevelopmentTools ? 6 : 0;  // Final draws nothing
    v->DebugDrawBones();
    EXPECT_EQ(Count(DebugDrawKind::Arrow), axes);
    ExpectNear(starts(), std::vector<float>(axes, 0.0f));
    // Records pile up until cleared, so without this the locators' count would include the bones'
    // arrows.
    ClearDebugDraw();
    v->DebugDrawLocators();
    EXPECT_EQ(Count(DebugDrawKind::Arrow), axes);
    // The first locator starts at z 0 and the muzzle at z 2, once for each of its three axes.
    ExpectNear(starts(), test::kDevelopmentTools ? std::vector<float>{0, 0, 0, 2, 2, 2} : std::vector<float>{});
}

// The main view's line, then one line per secondary view that plays a
// state, numbered by its place in the chain.
TEST_F(BaseVehicleTest, AnimInfoNumbersSecondaryViewsByChainPosition) {
    SetSystemFlag(0, 1);
    TestVehicle* v = MakeVehicle(1, MatrixBytes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 10, 0}));
    ASSERT_NE(v, nullptr);
    v->CreateSecondaryAnimViewInfo(3);
    PostSpawn();
    ASSERT_TRUE(v->SetAnimation("walk", false, false));
    // Slot 1 plays while slot 0 stays idle, so a label that merely counted the playing views would
    // show S0 here and not S1.
    ASSERT_TRUE(v->PlaySecondaryAnim("wave", 1, 0, false, true));
    for (int i = 0; i < 3; ++i) Tick();
    v->DebugDrawAnimInfo();
    ASSERT_EQ(Count(DebugDrawKind::Text3D), test::kDevelopmentTools ? 1u : 0u) << "Final draws nothing";
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    const AnimViewInfo* main = v->GetAnimViewInfo();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->nextViewInfo, nullptr);
    // The main view heads the chain, so the first link is slot 0 and the second is slot 1.
    const AnimViewInfo* slot1 = main->nextViewInfo->nextViewInfo;
    ASSERT_NE(slot1, nullptr);
    char expected[128];
    // Built from the views' current frames, so the expected text does not depend on how far three
    // ticks advance the animations.
    std::snprintf(expected, sizeof(expected), "Frame: %.2f Anim: walk\nS1 Frame: %.2f Anim: wave\n",
                  double(main->frame), double(slot1->frame));
    const DebugDrawRecord& label = GetDebugDrawRecords().back();
    EXPECT_EQ(label.text, expected);
    // The vehicle stands at height 10, and the label is drawn 1.5 above it.
    EXPECT_NEAR(label.from.y, 11.5f, kUnitTolerance);
}

TEST_F(BaseVehicleTest, AnimInfoWithoutACharacterAssertsAndDrawsNothing) {
    SetSystemFlag(0, 1);
    ChrCntl_Character* character = test::g_character;
    // The constructor copies this global, so it needs to be null only during creation. It is
    // restored before the ASSERT, which could otherwise leave the test with the character still
    // missing for whatever runs next.
    test::g_character = nullptr;
    TestVehicle* v = MakeVehicle(1);
    test::g_character = character;
    ASSERT_NE(v, nullptr);
    test::RecordingAssertHandler asserts;
    v->DebugDrawAnimInfo();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pAnimViewInfo"}));
    EXPECT_TRUE(GetDebugDrawRecords().empty());
}

}  // namespace
