// Shots and explosions on the shooting range: the spread's draws, rays one by
// one and as a batch, damage to what a ray hits (never the shooter), impact
// effects by surface with their links, tracers to the ray's end, near misses,
// the lead-aim solver, the box phantoms, and splash damage by distance.
#include "modules/gun/weaponfire.h"

#include <algorithm>
#include <cmath>

#include "common/hash.h"
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"
#include "physics/physicsbinding.h"
#include "physics/zubinding.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "modules/gun/explosion.h"
#include "pyra/src/tfxsequencer.h"
#include "tests/modules/gun/weaponsfixture.h"
#include "tools/streamwriter/ismwriter.h"
#include "tests/support/configuration.h"
#include "tests/support/resourceload.h"

namespace {

using test::DamageProbe;
using test::TestCharacter;

const QvV3d kRight{0, 0, 1}, kUp{0, 1, 0}, kAlongX{1, 0, 0};

// A box with three bound parts on bones at fixed model positions.
class BonedProbe : public DamageProbe {
public:
    using DamageProbe::DamageProbe;
    static uint32_t Ref(uint32_t bone) { return (bone << 2) | 1u; }
    void GetFrameMatrix(QvMatrix& out, FrameQuery query) override {
        QvMatrixSetIdentity(&out);
        out.pos = Bone(query);
    }
    void GetFrameMatrixOrthoNormal(QvMatrix& out, FrameQuery query) override {
        QvMatrixSetIdentity(&out);
        const QvV3d b = Bone(query), p = GetPosition();
        out.pos = {p.x + b.x, p.y + b.y, p.z + b.z};
    }
    QvV3d Bone(FrameQuery query) const {
        if ((query & PhysicsBinding::kRootBoneInfo) != 0) return {0, 0, 0};
        const size_t i = query >> 2;
        return i < 3 ? kBones[i] : QvV3d{0, 0, 0};
    }
    static constexpr const char* kNames[3] = {"low", "mid", "top"};
    static constexpr QvV3d kBones[3] = {{0, 0.4f, 0}, {0, 1.0f, 0}, {0, 1.6f, 0}};
};

bool IsBoned(Entity* e) { return dynamic_cast<BonedProbe*>(e) != nullptr; }
void ResolveBone(Entity*, uint32_t& out, uint32_t hash) {
    out = PhysicsBinding::kRootBoneInfo;
    for (uint32_t i = 0; i < 3; ++i)
        if (CommonHash(BonedProbe::kNames[i]) == hash) out = BonedProbe::Ref(i);
}
const PhysicsBinding::AnimatedHooks kBoneHooks = {IsBoned, ResolveBone};

class WeaponFireTest : public test::WeaponsTest {
protected:
    BulletFireInfo Shot(Entity* owner, uint32_t count, const QvV3d& origin, const QvV3d& dir, float spread = 0.0f) {
        originStore = origin;
        return BulletFireInfo(owner, nullptr, count, 20.0f, 7.0f, 0, 0xFFFFFFFFu, &originStore, dir, &kRight, &kUp,
                              spread, spread, DAMAGE_TYPE_BULLET, 3, &tracer, &extra, soundA, soundB, 1.0f, 2.0f);
    }
    // The links of the running effects: tracers' and the others'.
    static std::vector<TracerEffectLink*> Tracers() {
        std::vector<TracerEffectLink*> out;
        for (TFXSequencer* s = TFXSequencer::First(); s != nullptr; s = s->next)
            if (auto* t = dynamic_cast<TracerEffectLink*>(s->pcontext.Get())) out.push_back(t);
        return out;
    }
    static std::vector<EntityEffectLink*> Impacts() {
        std::vector<EntityEffectLink*> out;
        for (TFXSequencer* s = TFXSequencer::First(); s != nullptr; s = s->next)
            if (auto* t = dynamic_cast<EntityEffectLink*>(s->pcontext.Get())) out.push_back(t);
        return out;
    }
    static void StopAll() {
        while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
    }
    QvV3d originStore{};
    VFXGuid tracer = VFXName::FromText("tracer");
    VFXGuid extra = VFXName::FromText("puff");
    uint32_t soundA = 11, soundB = 22;
};

// Draw order right radius, up radius, angle, each draw / 2^31 times its range.
TEST_F(WeaponFireTest, TheSpreadDrawsRightThenUpThenTheAngle) {
    const QvV3d origin{0, 0, 0};
    WeaponFireInfo info(MakeProbe(1, {50, 0, 0}), nullptr, 1, 10.0f, 1.0f, &origin, {2, 0, 0}, &kRight, &kUp, 2.0f,
                        4.0f, 0, 0);
    const uint32_t draws[] = {1u << 30, 1u << 29, 1u << 29};  // 0.5, 0.25, 0.25 of each range
    QpRandomTest::SupplyNext(draws, 3);
    const QvV3d offset = info.GetSpreadOffset();
    const float angle = 0.25f * 6.283185f;
    EXPECT_FLOAT_EQ(offset.x, 10.0f);  // the direction was normalised
    EXPECT_NEAR(offset.z, std::sin(angle) * 1.0f, 1e-5f);
    EXPECT_NEAR(offset.y, std::cos(angle) * 1.0f, 1e-5f);
}

// Three rays are cast one by one, four through one broad-phase box; for the
// same ends both give the same hits.
TEST_F(WeaponFireTest, RaysOneByOneAndAsABatchHitTheSame) {
    TestCharacter* shooter = MakeCharacter(1, {0, 0, 0});
    DamageProbe* near = MakeProbe(2, {6, 0, 0}, 0.5f);
    DamageProbe* far = MakeProbe(3, {12, 0, 2.5f}, 0.5f);
    ASSERT_TRUE(shooter && near && far);
    AddWall(15.0f, 7);
    std::vector<uint32_t> draws;
    // Per ray: right radius, up radius, angle. Ends: straight, +z by 4 at 20 m,
    // -z by 4, and once more straight.
    for (uint32_t a : {0u, 1u << 29, 3u << 29, 0u}) draws.insert(draws.end(), {1u << 30, 0, a});
    const auto fire = [&](uint32_t count) {
        near->damage.clear();
        far->damage.clear();
        QpRandomTest::SupplyNext(draws.data(), 3 * count);
        Shot(shooter, count, {0, 0, 0}, kAlongX, 8.0f).Fire();
        return std::to_string(near->damage.size()) + "/" + std::to_string(far->damage.size()) + " " + Effects();
    };
    const std::string three = fire(3);
    const std::string four = fire(4);
    // Rays 1 and 4 stop at the near probe, ray 2 reaches the far one, ray 3
    // the wall, which makes only the extra effect without a table.
    EXPECT_EQ(three, "1/1 tracer tracer puff tracer ");
    EXPECT_EQ(four, "2/1 tracer tracer puff tracer tracer ");
    ASSERT_EQ(near->damage.size(), 2u);
    const DamageData& d = near->damage[0];
    EXPECT_EQ(d.m_pInstigator.Get(), shooter);
    EXPECT_FLOAT_EQ(d.m_fDamage, 7.0f);
    EXPECT_EQ(d.m_damageType, uint32_t(DAMAGE_TYPE_BULLET));
    EXPECT_NEAR(d.m_hitPosition.x, 5.5f, 1e-4f);
    EXPECT_FLOAT_EQ(d.m_hitDirection.x, 1.0f);
    EXPECT_FLOAT_EQ(d.m_hitRight.z, 1.0f);
    EXPECT_EQ(d.m_hitPart, 0u);
}

// The struck part's bone reaches the damage as the binding's bone word / 4.
TEST_F(WeaponFireTest, ARayOnABoundBoxNamesThePartItHit) {
    DamageProbe* shooter = MakeProbe(1, {-30, 0, 0});
    ASSERT_NE(shooter, nullptr);
    CClassFactory::Register("BonedProbe", CreateFromPacket<BonedProbe>, sizeof(BonedProbe));
    test::AttributePacketBuilder b;
    b.Create("BonedProbe").Instance(Guid(0xB0, 0, 0, 1)).CreationFlags(1);
    const std::vector<uint8_t> m = test::LoadMatrix({8, 0, 0});
    b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
    Create(b);
    auto* box = Find<BonedProbe>(Guid(0xB0, 0, 0, 1));
    ASSERT_NE(box, nullptr);
    PhysicsBinding::SetAnimatedHooks(&kBoneHooks);
    test::PhysicsDataBuilder data(test::PhysicsDataBuilder::Format::kBinary, true);
    std::vector<BindingEntry> entries;
    for (uint32_t i = 0; i < 3; ++i) {
        const std::string part = std::string("part") + char('a' + i);
        data.Box(part, {0.5f, 0.2f, 0.5f, 0});
        BindingEntry e{CommonHash(part.c_str()), CommonHash(BonedProbe::kNames[i]), 0, 0,
                       PhysicsKit::Transform::Identity()};
        e.transform.translation = {0, BonedProbe::kBones[i].y, 0, 1};
        entries.push_back(e);
    }
    data.Box("cull", {1.0f, 2.0f, 1.0f, 0});
    entries.push_back({CommonHash("cull"), CommonHash("mid"), PhysicsBinding::kEntryCullingVolume, 0,
                       PhysicsKit::Transform::Identity()});
    entries.back().transform.translation = {0, 1.0f, 0, 1};
    std::sort(entries.begin(), entries.end(),
              [](const BindingEntry& x, const BindingEntry& y) { return x.boundNameHash < y.boundNameHash; });
    data.Binding("binding", entries);
    HavokResourceHeader* resource = test::LoadPhysicsResource(data.Build(), "HKO");
    ASSERT_NE(resource, nullptr);
    AnimViewInfo view{};
    view.scale = 1.0f;
    PhysicsBinding* binding = PhysicsBinding::CreateFromResource(box, &view, resource, 0, 14);
    ASSERT_NE(binding, nullptr);
    binding->Initialize();
    binding->Update();
    for (uint32_t part = 0; part < 3; ++part) {
        box->damage.clear();
        Shot(shooter, 1, {0, BonedProbe::kBones[part].y, 0}, kAlongX).Fire();
        ASSERT_EQ(box->damage.size(), 1u) << part;
        EXPECT_EQ(box->damage[0].m_hitPart, part);
    }
    EXPECT_EQ(Effects(), "tracer tracer tracer ") << "no impact effect on an entity";
    delete binding;
    test::UnloadPhysicsResource("HKO", resource);
    PhysicsBinding::SetAnimatedHooks(nullptr);
}

// The shooter's own body is in the way: the ray passes through it.
TEST_F(WeaponFireTest, BulletsNeverHitTheirShooter) {
    DamageProbe* shooter = MakeProbe(1, {0, 0, 0}, 1.0f);
    DamageProbe* target = MakeProbe(2, {5, 0, 0}, 0.5f);
    ASSERT_TRUE(shooter && target);
    Shot(shooter, 1, {0, 0, 0}, kAlongX).Fire();
    EXPECT_TRUE(shooter->damage.empty());
    EXPECT_EQ(target->damage.size(), 1u);
}

// Surface type 0 counts as 1; the table's effect and the extra one are made
// just off the wall, facing back along the normal, each with an entity link
// of bone -1; the tracer's link runs from the origin to the hit.
TEST_F(WeaponFireTest, ImpactsUseTheSurfaceTableAndTracersEndAtTheHit) {
    test::RecordingAllocator heap;
    ImpactSurfaceMatrix table(&heap);
    AddSparkingWall(table);
    DamageProbe* shooter = MakeProbe(1, {-30, 0, 0});
    ASSERT_NE(shooter, nullptr);
    Shot(shooter, 1, {0, 1, 0}, kAlongX).Fire();
    const std::vector<Pyra::ByNameCall> calls = Pyra::GetByNameCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_STREQ(calls[0].name, "spark");
    EXPECT_STREQ(calls[1].name, "puff");
    EXPECT_STREQ(calls[2].name, "tracer");
    EXPECT_NEAR(calls[0].pos[0], 9.99f, 1e-4f);  // 0.01 off the wall, toward the shooter
    EXPECT_FLOAT_EQ(calls[2].pos[0], 0.0f);      // tracers start at the origin
    ASSERT_EQ(Tracers().size(), 1u);
    vec4flt start, end;
    Tracers()[0]->GetStart(&start);
    Tracers()[0]->GetEnd(&end);
    EXPECT_FLOAT_EQ(start.y, 1.0f);
    EXPECT_NEAR(end.x, 10.0f, 1e-4f);
    ASSERT_EQ(Impacts().size(), 2u);
    for (EntityEffectLink* impact : Impacts()) {
        EXPECT_EQ(impact->GetAttachEntity(), nullptr);
        EXPECT_EQ(impact->GetAttachBone(), -1);
    }
    // A miss draws its tracer to the full range.
    StopAll();
    Pyra::GetByNameCalls().clear();
    Shot(shooter, 1, {0, 1, 0}, {-1, 0, 0}).Fire();
    ASSERT_EQ(Tracers().size(), 1u);
    vec4flt missEnd;
    Tracers()[0]->GetEnd(&missEnd);
    EXPECT_FLOAT_EQ(missEnd.x, -20.0f);
    EXPECT_EQ(Effects(), "tracer ");
}

TEST_F(WeaponFireTest, TheImpactFrameFacesTheNormalWithARightAcrossTheShot) {
    QvMatrix m;
    BuildImpactMatrix(m, {0, 0, 0}, {10, 0, 0}, {-1, 0, 0});  // head on: any right
    EXPECT_FLOAT_EQ(m.right.x, 1.0f);
    EXPECT_FLOAT_EQ(m.pos.x, 9.99f);
    BuildImpactMatrix(m, {0, 5, 0}, {10, 0, 0}, {-1, 0, 0});
    EXPECT_NEAR(QvV3dDot(m.right, m.at), 0.0f, 1e-6f);
    EXPECT_NEAR(QvV3dLengthOf(m.right), 1.0f, 1e-6f);
    EXPECT_NEAR(QvV3dDot(m.up, m.at), 0.0f, 1e-6f);
}

// A near miss counts strictly inside 4.572 m and strictly between the ends;
// each player hears one pair, placed before and beyond the closest point.
TEST_F(WeaponFireTest, NearMissesPlayOnePairForTheClosestPass) {
    TestCharacter* shooter = MakeCharacter(1, {0, 0, 0});
    TestCharacter* listener = MakeCharacter(2, {8, 0, 0});
    ASSERT_TRUE(shooter && listener);
    AddWall(15.0f, 7);
    AddPlayer(shooter);  // the shooter hears nothing of its own shots
    AddPlayer(listener);
    QvV3d centre{};
    listener->GetCentre(centre);
    // Two rays pass 2 m from the listener: one pair.
    originStore = {0, centre.y, centre.z - 2.0f};
    BulletFireInfo two(shooter, nullptr, 2, 20.0f, 1.0f, 0, 0, &originStore, kAlongX, &kRight, &kUp, 0, 0, 4, 3,
                       nullptr, nullptr, soundA, soundB, 1.0f, 2.0f);
    two.Fire();
    ASSERT_EQ(test::g_sounds.size(), 2u);
    EXPECT_EQ(test::g_sounds[0].id, soundA);
    EXPECT_EQ(test::g_sounds[1].id, soundB);
    EXPECT_NEAR(test::g_sounds[0].at.x, centre.x - 1.0f, 1e-4f);
    EXPECT_NEAR(test::g_sounds[1].at.x, centre.x + 2.0f, 1e-4f);
    struct Case {
        const char* what;
        float z;
        uint32_t a, b;
        size_t sounds;
    } cases[] = {
        {"only one sound set", centre.z - 2.0f, soundA, 0, 0},
        {"at exactly 4.572 m", centre.z - 4.572f, soundA, soundB, 0},
        {"just inside", centre.z - 4.5f, soundA, soundB, 2},
    };
    for (const Case& c : cases) {
        test::g_sounds.clear();
        originStore = {0, centre.y, c.z};
        BulletFireInfo shot(shooter, nullptr, 1, 20.0f, 1.0f, 0, 0, &originStore, kAlongX, &kRight, &kUp, 0, 0, 4, 3,
                            nullptr, nullptr, c.a, c.b, 1.0f, 2.0f);
        shot.Fire();
        EXPECT_EQ(test::g_sounds.size(), c.sounds) << c.what;
    }
    // A ray that misses makes no sound; one starting beyond the listener
    // (closest at t = 0) neither.
    test::g_sounds.clear();
    originStore = {0, centre.y, centre.z - 2.0f};
    Shot(shooter, 1, originStore, {-1, 0, 0}).Fire();
    Shot(shooter, 1, {centre.x + 12.0f, centre.y, centre.z - 1.0f}, kAlongX).Fire();
    EXPECT_TRUE(test::g_sounds.empty());
}

TEST_F(WeaponFireTest, AShotWithoutADirectionCastsNothing) {
    DamageProbe* shooter = MakeProbe(1, {0, 0, 0});
    DamageProbe* target = MakeProbe(2, {0, 0, 0}, 3.0f);
    ASSERT_TRUE(shooter && target);
    Shot(shooter, 4, {0, 0, 0}, {0, 0, 0}).Fire();
    Shot(shooter, 1, {0, 0, 0}, {NAN, 0, 0}).Fire();
    EXPECT_TRUE(target->damage.empty());
    EXPECT_EQ(Effects(), "");
}

TEST_F(WeaponFireTest, LeadAimMeetsTheTargetOrGivesUp) {
    QvV3d aim{9, 9, 9};
    EXPECT_FALSE(ComputeLeadAimPoint(aim, {10, 0, 0}, {0, 0, 10}, {0, 0, 0}, 10.0f, 9.8f));
    EXPECT_FLOAT_EQ(aim.x, 9.0f);  // untouched
    // A target 10 away moving across at 6: a speed-10 shot meets it after 1.25 s.
    ASSERT_TRUE(ComputeLeadAimPoint(aim, {6, 0, 0}, {0, 0, 10}, {0, 0, 0}, 10.0f, 9.8f));
    EXPECT_NEAR(aim.x, 7.5f, 1e-4f);
    EXPECT_NEAR(aim.z, 10.0f, 1e-4f);
    EXPECT_NEAR(aim.y, 0.5f * 9.8f * 1.25f * 1.25f, 1e-3f);
}

TEST_F(WeaponFireTest, ABoxPhantomFollowsItsEntityInAndOutOfTheWorld) {
    DamageProbe* owner = MakeProbe(1, {5, 0, 0});
    ASSERT_NE(owner, nullptr);
    QvV3d corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = {i & 1 ? 1.0f : -1.0f, i & 2 ? 2.0f : 0.0f, i & 4 ? 1.0f : -1.0f};
    PhysicsKit::AabbPhantom* phantom = nullptr;
    PhantomUtils::AddPhantomToWorld(&phantom);  // an empty slot does nothing
    PhantomUtils::CreateOrUpdateBoxPhantom(owner, &phantom, corners, 2);
    ASSERT_NE(phantom, nullptr);
    EXPECT_EQ(phantom->GetWorld(), nullptr);
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(phantom->GetCollidable()), owner);
    EXPECT_EQ(phantom->GetCollidable()->GetCollisionFilterInfo(), CollisionFilter::MakeFilterInfo(2, 31, 0));
    PhysicsKit::Vector4 lo, hi;
    phantom->GetAabb(lo, hi);
    EXPECT_FLOAT_EQ(lo.x, 4.0f);
    EXPECT_FLOAT_EQ(hi.y, 2.0f);
    PhantomUtils::AddPhantomToWorld(&phantom);
    EXPECT_EQ(phantom->GetWorld(), world);
    owner->SetPosition({7, 0, 0});
    PhysicsKit::AabbPhantom* same = phantom;
    PhantomUtils::CreateOrUpdateBoxPhantom(owner, &phantom, corners, 2);
    EXPECT_EQ(phantom, same);
    phantom->GetAabb(lo, hi);
    EXPECT_FLOAT_EQ(lo.x, 6.0f);
    PhantomUtils::RemovePhantomFromWorld(&phantom);
    EXPECT_EQ(phantom->GetWorld(), nullptr);
    phantom->RemoveReference();
}

// --- explosions -------------------------------------------------------------------

TEST_F(WeaponFireTest, SplashDamageFallsOffWithTheSquareOfTheDistance) {
    EXPECT_FLOAT_EQ(SplashDamageFalloff(0.0f, 4.0f), 1.0f);
    EXPECT_FLOAT_EQ(SplashDamageFalloff(2.0f, 4.0f), 0.75f);
    EXPECT_FLOAT_EQ(SplashDamageFalloff(4.0f, 4.0f), 0.0f);
    asserts.reports.clear();
    EXPECT_FLOAT_EQ(SplashDamageFalloff(5.0f, 4.0f), 0.0f);
    EXPECT_FLOAT_EQ(SplashDamageFalloff(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(asserts.reports.size(), test::Reported(2));
}

TEST_F(WeaponFireTest, AnExplosionDamagesWhatIsInsideItsRadiusOncePerEntity) {
    DamageProbe* centre = MakeProbe(1, {0, 0, 0}, 0.2f);
    DamageProbe* half = MakeProbe(2, {2, 0, 0}, 0.2f);
    DamageProbe* rim = MakeProbe(3, {0, 0, -4}, 0.2f);
    DamageProbe* corner = MakeProbe(4, {3.5f, 0, 3.5f}, 0.2f);  // in the cube, beyond the sphere
    DamageProbe* outside = MakeProbe(5, {0, 0, 4.3f}, 0.2f);
    DamageProbe* wall = MakeProbe(6, {-2, 0, 0}, 0.2f, 1);     // the world layer is never found
    TestCharacter* c = MakeCharacter(7, {0, -1.0f, 0.3f});      // its capsule holds the centre
    ASSERT_TRUE(centre && half && rim && corner && outside && wall && c);
    // A second body of the half-way probe: still one message.
    auto* box = new PhysicsKit::BoxShape({0.2f, 0.2f, 0.2f, 0}, 0.0f);
    PhysicsKit::RigidBody* second = test::AddBody(*world, box, test::Point(2, 0.3f, 0), PhysicsKit::MOTION_FIXED,
                                                  CollisionFilter::MakeFilterInfo(14, 0, half->GetCollisionId()));
    box->RemoveReference();
    PhysicsProperty::SetEntityPtr(*second, half);
    // Scenery with a collision object but no entity is skipped.
    test::AddSphere(*world, test::Point(1, 1, 1), 0.3f, CollisionFilter::MakeFilterInfo(5, 0, 0),
                    PhysicsKit::MOTION_FIXED);

    const CollisionQueryFilter filter(kExplosionLayerMask, kExplosionMaterialMask, nullptr, 0);
    CreateExplosion(centre, c, {0, 0, 0}, 4.0f, 100.0f, CollisionFilter::MakeDetailedFilterInfo(filter), 9, nullptr, 0);
    ASSERT_EQ(centre->damage.size(), 1u);
    EXPECT_FLOAT_EQ(centre->damage[0].m_fDamage, 100.0f);
    EXPECT_EQ(centre->damage[0].m_pDamager.Get(), centre);
    EXPECT_EQ(centre->damage[0].m_pInstigator.Get(), c);
    EXPECT_EQ(centre->damage[0].m_damageType, 9u);
    ASSERT_EQ(half->damage.size(), 1u);
    EXPECT_FLOAT_EQ(half->damage[0].m_fDamage, 75.0f);
    ASSERT_EQ(rim->damage.size(), 1u);
    EXPECT_FLOAT_EQ(rim->damage[0].m_fDamage, 0.0f);
    EXPECT_TRUE(corner->damage.empty());
    EXPECT_TRUE(outside->damage.empty());
    EXPECT_TRUE(wall->damage.empty());
    ASSERT_EQ(c->damage.size(), 1u);
    EXPECT_FLOAT_EQ(c->damage[0].m_fDamage, 100.0f);

    centre->damage.clear();
    CreateExplosion(nullptr, nullptr, {0, 0, 0}, 0.0f, 100.0f, CollisionFilter::MakeDetailedFilterInfo(filter), 9,
                    nullptr, 0);
    CreateExplosionWithoutSource(nullptr, {0, 0, 0}, 4.0f, 0.0f, CollisionFilter::MakeDetailedFilterInfo(filter), 9,
                                 nullptr, 0);
    EXPECT_TRUE(centre->damage.empty());
    asserts.reports.clear();
    CreateExplosion(nullptr, nullptr, {0, 0, 0}, -1.0f, 100.0f, 0, 9, nullptr, 0);
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    EXPECT_TRUE(centre->damage.empty());
}

TEST_F(WeaponFireTest, ACharactersExplosionDistanceIsToItsCapsule) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    const float r = c->GetRadius(), h = c->GetHeight();
    EXPECT_FLOAT_EQ(ExplosionDistanceToSentient({0, 1, 0}, c), 0.0f);                 // inside
    EXPECT_NEAR(ExplosionDistanceToSentient({3, 1, 0}, c), 3.0f - r, 1e-5f);          // beside
    EXPECT_NEAR(ExplosionDistanceToSentient({0, r - 2.0f - r, 0}, c), 2.0f, 1e-5f);    // below the bottom
    EXPECT_NEAR(ExplosionDistanceToSentient({0, h + 2, 0}, c), 2.0f, 1e-5f);          // above the top
}

}  // namespace
